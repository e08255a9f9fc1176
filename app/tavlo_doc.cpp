#include "app/tavlo_doc.h"

#include "app/player.h"
#include "app/status_texts.h"
#include "app/tavlo_view.h"
#include "platform/framework/file_name.h"

#include <fstream>
#include <memory>
#include <new>

namespace {

// The song's bars, from the bytes of the file just loaded, read again where
// the reader did not hold them whole; 4/4 when it cannot be read again.
SongMeters ReadMeters(const CSongFile& song, const char* path) {
    if (const std::span<const uint8_t> held = song.GetWholeFile(); !held.empty())
        return SongMeters(held, song.GetDivision());
    // By the name's bytes: Qt would read a name that is not UTF-8 as another.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = file ? std::streamoff(file.tellg()) : -1;
    if (size < 0 || !file.seekg(0)) return SongMeters(song.GetDivision());
    const std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size_t(size)]);
    if (bytes == nullptr) return SongMeters(song.GetDivision());
    file.read(reinterpret_cast<char*>(bytes.get()), size);
    return SongMeters({bytes.get(), size_t(file.gcount())}, song.GetDivision());
}

} // namespace

// Members are destroyed in reverse order, which would end songFile_ before tracks_. Releasing the
// tracks here lets them go while the file object still exists.
CTavloDoc::~CTavloDoc() {
    ReleaseTracks(tracks_);
}

bool CTavloDoc::OnOpenDocument(const QString& path) {
    if (!CDocument::OnOpenDocument(path)) return false;
    auto* view = static_cast<CTavloView*>(GetFirstView());
    if (!view) return false;
    switch (Load(framework::FileNameBytes(path).constData(), view->Player())) {
    case SongLoadResult::loaded:
        return true;
    case SongLoadResult::notASong:
        ReportOpenFailure(path, QStringLiteral("It is not a Standard MIDI File."));
        return false;
    case SongLoadResult::cannotOpen:
        // Readable as a file, but not by the song file's reader.
        ReportOpenFailure(path, QStringLiteral("It is 4 GiB or larger, or another program is "
                                               "writing it."));
        return false;
    }
    return false;
}

bool CTavloDoc::SaveModified() {
    auto* view = static_cast<CTavloView*>(GetFirstView());
    return !view || view->MayDropTake();
}

SongLoadResult CTavloDoc::Load(const char* path, CPlayer& player) {
    auto file = std::make_unique<CSongFile>();
    SongTracks tracks;
    const SongLoadResult result = LoadSong(*file, path, tracks);
    if (result != SongLoadResult::loaded) return result;
    // The old queue would play on while its tracks go.
    player.Stop();
    ReleaseTracks(tracks_);
    songFile_ = std::move(file);
    tracks_ = std::move(tracks);
    COutPortWnd& output = player.Output();
    for (const auto& track : tracks_) output.AddTrack(track.get());
    output.SetSongResolution(songFile_->GetDivision());
    channels_ = AnalyseSongChannels(tracks_);
    tempoMap_.emplace(tracks_, GetDivision());
    meters_.emplace(ReadMeters(*songFile_, path));
    return result;
}

QString CTavloDoc::WhyUnplayable(const CPlayer& player, const QString& name) const {
    if (!HasSong()) return QString();
    if (!HasEvents()) return status::NoEvents(name);
    if (!player.TookDivision(GetDivision())) return status::DivisionRefused(name, GetDivision());
    return QString();
}

uint64_t CTavloDoc::GetEventCount() const {
    uint64_t count = 0;
    for (const auto& track : tracks_) count += track->GetCount();
    return count;
}
