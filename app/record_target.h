#pragma once

// Where a take is to be written, looked at before anything plays: the
// performer learns of a take that cannot be kept before the song, not after.

#include <QString>

struct RecordTargetFault {
    QString message; // empty when the take can be written there
    bool overTheSong = false;
};

// The path as the system walks it ("nodir/../take.mid" needs nodir): its
// folder exists and may be written; the path is absent, or a regular file
// (through links) that may be written and is not the song itself (the same
// file by device and inode, so a hard link to it is refused too).
[[nodiscard]] RecordTargetFault CheckRecordTarget(const QString& path, const QString& song);
