/*
 * Asks the system whether a take could be written to a path, without creating or opening anything.
 * An existing target is examined first, through any link, and then the folder that would receive
 * the file. The first failing test supplies the message and ends the check. The answer describes
 * the moment of the call, so the later write still needs its own error check.
 */
#include "app/record_target.h"

#include "app/status_texts.h"
#include "platform/framework/file_name.h"

#include <QByteArray>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The folder a new file at path goes into, unresolved.
QByteArray FolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    // Cutting before the slash would leave an empty path for a file directly under the root.
    if (slash == 0) return QByteArrayLiteral("/");
    return path.left(slash);
}

// A written file replaces the file a link leads to, beside it.
QByteArray Resolved(const QByteArray& path) {
    // Given a null buffer, realpath allocates the result, which has to be released with free; on
    // failure the path is used as it came.
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.constData(), nullptr),
                                                           &std::free);
    return real ? QByteArray(real.get()) : path;
}

} // namespace

RecordTargetFault CheckRecordTarget(const QString& path, const QString& song) {
    RecordTargetFault fault;
    const auto refuse = [&](const QString& message) {
        fault.message = message;
        return fault;
    };
    QByteArray target = framework::FileNameBytes(path);
    if (target.endsWith('/')) return refuse(status::RecordIntoFolder(path));
    struct stat link {};
    // lstat looks at the link itself, so a link that leads nowhere counts as existing here and
    // fails at the stat below instead of passing for a new file.
    if (::lstat(target.constData(), &link) == 0) {
        struct stat info {};
        if (::stat(target.constData(), &info) != 0) {
            return refuse(status::CannotRecordInto(path, status::LinkToNothing()));
        }
        struct stat played {};
        // This comes before the type and permission tests so that overTheSong is set even for a
        // read-only song. A song that cannot be looked up matches nothing.
        if (::stat(framework::FileNameBytes(song).constData(), &played) == 0 &&
            played.st_dev == info.st_dev && played.st_ino == info.st_ino) {
            fault.overTheSong = true;
            return refuse(status::RecordOverSong(path));
        }
        if (S_ISDIR(info.st_mode)) return refuse(status::RecordIntoFolder(path));
        if (!S_ISREG(info.st_mode)) {
            return refuse(status::CannotRecordInto(path, status::NotARegularFile()));
        }
        if (::access(target.constData(), W_OK) != 0) {
            return refuse(status::CannotRecordInto(path, SystemReason(errno)));
        }
        // From here the folder that counts is the one of the real file: a link /a/take.mid to
        // /b/real.mid has /b tested.
        if (S_ISLNK(link.st_mode)) target = Resolved(target);
    } else if (errno != ENOENT) {
        return refuse(status::CannotRecordInto(path, SystemReason(errno)));
    }
    // A missing folder also gives ENOENT above, so an absent path is accepted only once its folder
    // has been found.
    const QByteArray folder = FolderOf(target);
    struct stat place {};
    if (::stat(folder.constData(), &place) != 0) {
        return refuse(status::CannotRecordInto(path, SystemReason(errno)));
    }
    if (!S_ISDIR(place.st_mode))
        return refuse(status::CannotRecordInto(path, SystemReason(ENOTDIR)));
    // Adding a file to a folder takes both write and search permission on it.
    if (::access(folder.constData(), W_OK | X_OK) != 0) {
        return refuse(status::CannotRecordInto(path, SystemReason(errno)));
    }
    return fault;
}
