/*
 * Checks two sides of a track: the event array it owns, and the links that tie it to a song file
 * and an output. The array tests write through EventSlots, set the count, and read back capacity,
 * shrunken contents and copies whose stored deltas have become absolute times. The list tests
 * attach tracks to a CSongFile or a ListOutput and then move, remove or destroy one side. They
 * expect that neither side still points at the other once it has gone, whichever is destroyed
 * first.
 */
#include "midi/file/song_file.h"
#include "midi/file/song_track.h"
#include "tests/midi/file/list_output.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Writes straight into the slots and sets the count last. Nothing here grows the array, so the
// deltas must fit the track's capacity, 8192 for a default track.
void Fill(CSongTrack& track, std::initializer_list<uint32_t> deltas) {
    uint32_t i = 0;
    for (uint32_t delta : deltas) track.EventSlots()[i++] = MidiEvent{delta, 0x90, 60, 64, 0};
    track.SetCount(i);
}

std::vector<uint32_t> Times(const MidiEvent* events, uint32_t count) {
    std::vector<uint32_t> times;
    for (uint32_t i = 0; i < count; ++i) times.push_back(events[i].time);
    return times;
}

// The slots past the count hold no meaning, and are not cleared.
TEST(SongTrack, StartsEmptyWithRoomFor8192Events) {
    CSongTrack track;
    EXPECT_EQ(track.GetCount(), 0u);
    EXPECT_EQ(track.GetCapacity(), 8192u);
    EXPECT_EQ(track.GetName(), nullptr);
    EXPECT_NE(track.GetEvents(), nullptr);
}

TEST(SongTrack, CopyEventsMakesTimesAbsolute) {
    CSongTrack track;
    Fill(track, {10, 0, 5, 20});
    uint32_t count = 2;
    // The count goes in as the number wanted and comes back as the number copied. The deltas 10,
    // 0, 5, 20 stand for times 10, 10, 15, 35, so two events from index 1 are at 10 and 15: the
    // delta before the first copied event still counts.
    auto copy = track.CopyEvents(1, count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(Times(copy.get(), count), (std::vector<uint32_t>{10, 15}));
    EXPECT_EQ(copy[0].status, 0x90);

    count = 512;
    copy = track.CopyEvents(0, count);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(Times(copy.get(), count), (std::vector<uint32_t>{10, 10, 15, 35}));
    EXPECT_EQ(track.GetEventTime(3), 35u);
    EXPECT_EQ(track.GetEventTime(4), 0u);
    EXPECT_EQ(track.GetEvents()[3].time, 20u) << "the track keeps its deltas";
}

TEST(SongTrack, CopyEventsPastTheEndOrOfNothingGivesNone) {
    CSongTrack empty;
    CSongTrack track;
    Fill(track, {10, 0, 5, 20});
    struct Case {
        CSongTrack* track;
        uint32_t first;
        uint32_t count;
    };
    // The start may equal the event count (4) or lie beyond it (9), and the request may be for
    // nothing. Each time the result is null and the count is set to 0, so a caller can loop until
    // it gets none.
    for (const Case c : {Case{&track, 4, 512}, Case{&track, 0, 0}, Case{&track, 9, 1},
                         Case{&empty, 0, 512}, Case{&empty, 0, 0}}) {
        uint32_t count = c.count;
        EXPECT_EQ(c.track->CopyEvents(c.first, count), nullptr);
        EXPECT_EQ(count, 0u);
    }
}

// A loaded track gives back the slots it did not fill where they lie on the
// heap; a mapping's pages cost nothing unwritten, and it keeps its size.
TEST(SongTrack, ShrinkKeepsTheFirstSlotsAndOneAtLeast) {
    struct Case {
        uint32_t capacity;
        uint32_t shrunkTo;
        uint32_t expected;
    };
    for (const Case c :
         {Case{100, 10, 10}, Case{100, 0, 1}, Case{100, 200, 100}, Case{20000, 10, 20000}}) {
        CSongTrack track(c.capacity);
        for (uint32_t i = 0; i < std::min(c.capacity, 10u); ++i) track.EventSlots()[i].time = i;
        track.Shrink(c.shrunkTo);
        EXPECT_EQ(track.GetCapacity(), c.expected) << c.capacity << " to " << c.shrunkTo;
        // Only slots that survive may be read: after a shrink to 0 the one remaining slot is
        // checked, otherwise the first ten.
        for (uint32_t i = 0; i < std::min(c.expected, 10u); ++i)
            EXPECT_EQ(track.GetEvents()[i].time, i);
    }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SONG_TRACK_TEST_ADDRESS_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// Where both tests hold, the name is defined twice with the same value, which the preprocessor
// allows.
#define SONG_TRACK_TEST_ADDRESS_SANITIZED 1
#endif

#ifdef SONG_TRACK_TEST_ADDRESS_SANITIZED
// The reader writes straight into the track's array; a slot past its capacity
// must be caught, at a page boundary and inside a page, before and after the
// array has grown.
TEST(SongTrackDeathTest, ASlotPastTheCapacityIsCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const uint32_t capacity : {8192u, 8192u + 100u, 3u * 8192u}) {
        CSongTrack track;
        ASSERT_TRUE(track.Reserve(capacity));
        // Volatile keeps the compiler from dropping writes whose values are never read, which
        // would leave nothing to catch.
        volatile MidiEvent* slots = track.EventSlots();
        slots[capacity - 1].time = 1;
        EXPECT_DEATH(slots[capacity].time = 1, "use-after-poison") << capacity;
        EXPECT_DEATH(slots[capacity + 511].time = 1, "use-after-poison") << capacity;
    }
    CSongTrack shrunk(100);
    // Slots 0 to 4 remain after the shrink, so a write to slot 4 must pass and one to slot 5 must
    // die, although the array once held 100.
    shrunk.Shrink(5);
    volatile MidiEvent* slots = shrunk.EventSlots();
    slots[4].time = 1;
    EXPECT_DEATH(slots[5].time = 1, "use-after-poison");
}
#endif

TEST(SongFileList, InsertAtTheFrontAndTheFormatField) {
    CSongFile file;
    CSongTrack a, b, t;
    file.AddTrack(&a);
    EXPECT_EQ(file.GetFormat(), 0) << "a first track leaves the format alone";
    file.AddTrack(&b);
    EXPECT_EQ(file.GetFormat(), 1);
    file.InsertTrack(&t, 0);
    ASSERT_EQ(file.GetAttachedCount(), 3);
    EXPECT_EQ(file.GetTrack(0), &t);
    EXPECT_EQ(file.GetTrack(1), &a);
    EXPECT_EQ(file.GetTrack(2), &b);
    EXPECT_EQ(t.GetFile(), &file);
}

TEST(SongFileList, ATrackInsertedIntoAnotherFileLeavesItsFirst) {
    CSongTrack kept;
    auto first = std::make_unique<CSongFile>();
    {
        // Declared before the second file, so that file is destroyed first and the track
        // afterwards, while the first file is still alive.
        CSongTrack moved;
        first->AddTrack(&kept);
        first->AddTrack(&moved);
        CSongFile second;
        // The insertion also takes the track off the first file's list, whose count falls from 2
        // to 1.
        second.InsertTrack(&moved, 0);
        EXPECT_EQ(first->GetAttachedCount(), 1);
        EXPECT_EQ(first->GetTrack(0), &kept);
        EXPECT_EQ(second.GetTrack(0), &moved);
        EXPECT_EQ(moved.GetFile(), &second);
        second.AddTrack(&moved);
        EXPECT_EQ(second.GetAttachedCount(), 1) << "listed once";
    }
    // The moved track is gone; the first file must not reach it when it goes.
    first.reset();
    EXPECT_EQ(kept.GetFile(), nullptr);
}

TEST(SongFileList, RemovingTheOnlyTrackTwice) {
    CSongFile file;
    CSongTrack track;
    file.AddTrack(&track);
    EXPECT_TRUE(file.RemoveTrack(&track));
    EXPECT_EQ(file.GetAttachedCount(), 0);
    EXPECT_FALSE(file.RemoveTrack(&track));
    EXPECT_EQ(track.GetFile(), &file) << "removal leaves the track's own link";
    track.ReleaseFile(&file);
}

TEST(SongFileList, DestroyedTrackLeavesBothLists) {
    CSongFile file;
    ListOutput output;
    CSongTrack keep;
    file.AddTrack(&keep);
    output.Add(&keep);
    {
        CSongTrack gone;
        file.AddTrack(&gone);
        output.Add(&gone);
    }
    EXPECT_EQ(file.GetAttachedCount(), 1);
    EXPECT_EQ(file.GetTrack(0), &keep);
    EXPECT_EQ(output.tracks, std::vector<CSongTrack*>{&keep});
    // Detach does for a living track what the destructor did for the other one: it leaves both
    // lists, and it clears both links. The second call below finds no links and must do nothing.
    keep.Detach();
    EXPECT_EQ(file.GetAttachedCount(), 0);
    EXPECT_TRUE(output.tracks.empty());
    EXPECT_EQ(keep.GetFile(), nullptr);
    EXPECT_EQ(keep.GetOutput(), nullptr);
    keep.Detach();
}

TEST(SongFileList, ADestroyedFileIsNotReachedThroughItsTracks) {
    CSongTrack track;
    {
        CSongFile file;
        file.AddTrack(&track);
    }
    EXPECT_EQ(track.GetFile(), nullptr);
    EXPECT_EQ(track.GetName(), nullptr);
}

} // namespace
