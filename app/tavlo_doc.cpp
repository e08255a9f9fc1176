#include "app/tavlo_doc.h"

#include "app/player.h"
#include "app/tavlo_view.h"
#include "platform/framework/file_name.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace {

// The song's bars, from the file just loaded; 4/4 when it cannot be read again.
SongMeters ReadMeters(const char* path, uint16_t division) {
    // By the name's bytes: Qt would read a name that is not UTF-8 as another.
    std::ifstream file(path, std::ios::binary);
    if (!file) return SongMeters(division);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
    return SongMeters({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, division);
}

} // namespace

CTavloDoc::~CTavloDoc() {
    ReleaseTracks(tracks_);
}

bool CTavloDoc::OnOpenDocument(const QString& path) {
    if (!CDocument::OnOpenDocument(path)) return false;
    auto* view = static_cast<CTavloView*>(GetFirstView());
    if (!view) return false;
    if (Load(framework::FileNameBytes(path).constData(), view->Player())) return true;
    // Readable as a file, but not by the song file's reader.
    ReportOpenFailure(path, QStringLiteral("It is 4 GiB or larger, or another program is "
                                           "writing it."));
    return false;
}

bool CTavloDoc::Load(const char* path, CPlayer& player) {
    // The old queue would play on while its tracks go.
    player.Stop();
    COutPortWnd& output = player.Output();
    switch (LoadSong(songFile_, path, tracks_,
                     [&output](CSongTrack* track) { output.AddTrack(track); })) {
    case SongLoadResult::cannotOpen:
        return false;
    case SongLoadResult::notASong:
        songState_ = SongState::NotMidi;
        channels_.reset();
        tempoMap_.reset();
        meters_.reset();
        return true;
    case SongLoadResult::loaded:
        songState_ = SongState::Loaded;
        channels_ = AnalyseSongChannels(tracks_);
        tempoMap_.emplace(tracks_, GetDivision());
        meters_.emplace(ReadMeters(path, GetDivision()));
        return true;
    }
    return false;
}

uint64_t CTavloDoc::GetEventCount() const {
    uint64_t count = 0;
    for (const auto& track : tracks_) count += track->GetCount();
    return count;
}
