/*
 * Holds a mark for each song note, under the note's own index. Follow hands the results it has not
 * read yet to Apply, which finds the note and overwrites its mark; Reset must size the list for
 * the song first.
 */
#include "app/roll_marks.h"

void RollMarks::Reset(const RollSong& song) {
    marks_.assign(song.Notes().size(), RollMark{});
    followed_ = 0;
}

void RollMarks::Apply(const RollSong& song, const SoloResult& result) {
    const size_t note =
        song.Find(result.right ? RollPart::Right : RollPart::Left, result.noteTick, result.note);
    // The list may be shorter than the song's notes if the song was loaded again after the last
    // Reset.
    if (note == RollSong::kNone || note >= marks_.size()) return;
    RollMark& mark = marks_[note];
    mark.state = result.played ? RollMark::State::Played : RollMark::State::Missed;
    mark.offsetNs = result.offsetNs;
    mark.keyTick = result.keyTick;
}

void RollMarks::Follow(const RollSong& song, std::span<const SoloResult> take) {
    // A new take starts its list again.
    if (take.size() < followed_) Reset(song);
    for (; followed_ < take.size(); ++followed_) Apply(song, take[followed_]);
}
