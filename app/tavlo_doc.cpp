#include "app/tavlo_doc.h"

#include "app/player.h"
#include "app/tavlo_view.h"

#include <QFile>
#include <new>

CTavloDoc::~CTavloDoc() {
    tracks_.clear();
}

bool CTavloDoc::OnOpenDocument(const QString& path) {
    if (!CDocument::OnOpenDocument(path)) return false;
    auto* view = static_cast<CTavloView*>(GetFirstView());
    if (!view) return false;
    Load(QFile::encodeName(path).constData(), view->Player());
    return true;
}

void CTavloDoc::ReleaseSong() {
    tracks_.clear();
    songState_ = SongState::Empty;
}

void CTavloDoc::Load(const char* path, CPlayer& player) {
    // The old queue would play on while its tracks go.
    player.Stop();
    ReleaseSong();
    (void)songFile_.Open(path, 'r', 1);
    try {
        for (int32_t place = 0; place < songFile_.GetTrackCount(); ++place) {
            tracks_.push_back(std::make_unique<CSongTrack>());
            songFile_.AddTrack(tracks_.back().get());
            player.Output().AddTrack(tracks_.back().get());
        }
    } catch (const std::bad_alloc&) {
        // A track count the memory cannot hold: no song, as with any broken file.
        ReleaseSong();
        (void)songFile_.Close();
        songState_ = SongState::NotMidi;
        return;
    }
    if (!songFile_.IsOpenForReading()) {
        songState_ = SongState::NotMidi;
        return;
    }
    (void)songFile_.ReadAll();
    songState_ = SongState::Loaded;
}

uint64_t CTavloDoc::GetEventCount() const {
    uint64_t count = 0;
    for (const auto& track : tracks_) count += track->GetCount();
    return count;
}
