/*
 * Checks how COutPortWnd merges its tracks into blocks of at most 512 events and feeds them to an
 * output port. The merge tests call Merge directly and compare deltas and first data bytes, for
 * random songs against the plain scan in ScanMerge. The linked tests add a CSyncWnd on a manual
 * timer: a timer step drains the port's queue, and a refill request travels as a window message,
 * so it is answered only when Pump runs. Playing a song there means adding its tracks, opening the
 * port, starting the clock and rewinding, then stepping with PlayOut.
 */
#include "midi/file/song_track.h"
#include "midi/out/out_port_wnd.h"
#include "midi/sync/sync_wnd.h"
#include "out_port_fixture.h"
#include "platform/timer/manual_timer.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <memory>
#include <random>

using namespace platform;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

// A track from events with absolute times, stored as deltas as the reader does.
std::unique_ptr<CSongTrack> TrackOf(const std::vector<MidiEvent>& absolute) {
    auto track = std::make_unique<CSongTrack>();
    // EventSlots gives a bare array, so the room must exist before the loop writes to it.
    EXPECT_TRUE(track->Reserve(uint32_t(absolute.size())));
    uint32_t previous = 0;
    for (size_t i = 0; i < absolute.size(); ++i) {
        MidiEvent event = absolute[i];
        // Times 100, 125, 150 are stored as 100, 25, 25. The input must not go back in time: the
        // subtraction is unsigned, and a fall would wrap to a huge delta.
        event.time = absolute[i].time - previous;
        previous = absolute[i].time;
        track->EventSlots()[i] = event;
    }
    track->SetCount(uint32_t(absolute.size()));
    return track;
}

// The tag goes into data1, the byte that MergeBlock keeps, so a merged block shows which track an
// event came from. A step of 0 puts all the notes at one time.
std::vector<MidiEvent> Notes(uint32_t count, uint32_t firstTime, uint32_t step, uint8_t tag) {
    std::vector<MidiEvent> notes;
    for (uint32_t i = 0; i < count; ++i) notes.push_back(Event(firstTime + i * step, 0x90, tag, 1));
    return notes;
}

// A system-exclusive message of size bytes whose bytes run from first to last.
std::vector<MidiEvent> SpreadSysex(uint32_t first, uint32_t last, size_t size) {
    std::vector<MidiEvent> bytes = SysexMessage(first, size);
    // Byte 0 already stands at first; the others are spaced evenly, rounded down, and the final
    // one lands exactly on last. From 100 to 150 with 3 bytes, byte 1 gets 100 + 50 * 1 / 2 = 125
    // and byte 2 gets 150. The size must be at least 2.
    for (size_t i = 1; i < size; ++i)
        bytes[i].time = uint32_t(first + (last - first) * i / (size - 1));
    return bytes;
}

std::vector<MidiEvent> Concat(std::vector<MidiEvent> a, const std::vector<MidiEvent>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Block {
    std::vector<uint32_t> deltas;
    std::vector<uint8_t> data1;
};

// Each call moves the wrapper on to its next block, so two calls never give the same events. An
// empty result means that the tracks have nothing more to give, which is what the loops in the
// tests stop on.
Block MergeBlock(COutPortWnd& wrapper) {
    const MidiEvent* events = wrapper.Merge();
    Block block;
    for (uint32_t i = 0; i < wrapper.GetMergedCount(); ++i) {
        block.deltas.push_back(events[i].time);
        block.data1.push_back(events[i].data1);
    }
    return block;
}

// Counts the refill hook's calls and the device's close messages. WindowProc passes every message
// on to COutPortWnd after counting, since the refill and the release of the port depend on its
// handling.
class RecordingOutPortWnd : public COutPortWnd {
public:
    unsigned outLowCalls = 0;
    unsigned closeNotices = 0;

protected:
    void OnOutLow() override { ++outLowCalls; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == MM_MOM_CLOSE) ++closeNotices;
        return COutPortWnd::WindowProc(message, wParam, lParam);
    }
};

// Posts to the window until the message queue refuses.
void FillMessageQueue(HWND window) {
    while (PostMessageA(window, WM_USER, 0, 0)) {
    }
}

} // namespace

class OutPortWndTest : public OutPortTest {
protected:
    void SetUp() override {
        OutPortTest::SetUp();
        ASSERT_TRUE(wrapper_.Create(nullptr));
    }
    RecordingOutPortWnd wrapper_;
};

TEST_F(OutPortWndTest, MergesInTimeOrderAndTheEarlierTrackWinsTies) {
    auto first = TrackOf({Event(0, 0x90, 1), Event(10, 0x90, 2), Event(20, 0x90, 3)});
    auto second = TrackOf({Event(10, 0x90, 11), Event(15, 0x90, 12)});
    wrapper_.AddTrack(first.get());
    wrapper_.AddTrack(second.get());
    const Block block = MergeBlock(wrapper_);
    // The merged times are 0, 10, 10, 15, 20, which gives the deltas below. Both tracks have an
    // event at 10, and the one added first supplies 2 before the other supplies 11.
    EXPECT_THAT(block.data1, ElementsAre(1, 2, 11, 12, 3));
    EXPECT_THAT(block.deltas, ElementsAre(0, 10, 0, 5, 5));
    EXPECT_EQ(first->GetOutput(), &wrapper_);
}

TEST_F(OutPortWndTest, BlocksHoldAtMost512AndContinueEachOther) {
    auto many = TrackOf(Notes(600, 1, 1, 1));
    auto few = TrackOf({Event(5, 0x90, 2), Event(300, 0x90, 2), Event(700, 0x90, 2)});
    wrapper_.AddTrack(many.get());
    wrapper_.AddTrack(few.get());
    std::vector<uint32_t> times;
    uint32_t now = 0;
    for (Block block = MergeBlock(wrapper_); !block.deltas.empty(); block = MergeBlock(wrapper_)) {
        EXPECT_LE(block.deltas.size(), 512u);
        // The running time is kept across blocks, because the first delta of a block counts from
        // the last event of the block before. Summed this way, the deltas give back the song's own
        // times, up to 700.
        for (uint32_t delta : block.deltas) times.push_back(now += delta);
    }
    ASSERT_EQ(times.size(), 603u);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_EQ(times.back(), 700u);
}

TEST_F(OutPortWndTest, SysexMessageIsNotCutByOtherTracks) {
    auto sysex = TrackOf(SpreadSysex(100, 150, 3)); // bytes at 100, 125, 150
    auto note = TrackOf({Event(120, 0x90, 60)});
    wrapper_.AddTrack(sysex.get());
    wrapper_.AddTrack(note.get());
    const Block block = MergeBlock(wrapper_);
    EXPECT_THAT(block.data1, ElementsAre(0xF0, 0x00, 0xF7, 60));
    EXPECT_THAT(block.deltas, ElementsAre(100, 25, 25, 0)) << "120 after 150 becomes 0";
}

TEST_F(OutPortWndTest, SysexCrossingABlockEndGoesOnFirstInTheNextBlock) {
    auto track = TrackOf(Concat(Notes(300, 0, 0, 1), SpreadSysex(5, 5, 400)));
    auto other = TrackOf({Event(3, 0x90, 2), Event(5, 0x90, 3)});
    wrapper_.AddTrack(track.get());
    wrapper_.AddTrack(other.get());
    const Block first = MergeBlock(wrapper_);
    ASSERT_EQ(first.data1.size(), 512u);
    EXPECT_EQ(first.data1[300], 2);
    // The sysex opens at 5, where the other track also has a note. The earlier track wins the tie,
    // so that note has to wait for the whole message.
    EXPECT_EQ(first.data1[301], 0xF0);
    const Block second = MergeBlock(wrapper_);
    // The first block took 300 notes, the note at 3 and 211 bytes of the message, 512 in all. That
    // leaves 400 - 211 = 189 bytes and the waiting note at 5.
    ASSERT_EQ(second.data1.size(), 400u - 211 + 1);
    EXPECT_EQ(second.data1[second.data1.size() - 2], 0xF7);
    EXPECT_EQ(second.data1.back(), 3);
    EXPECT_EQ(second.deltas.back(), 0u);
}

// A tempo of 0xF00000 microseconds per quarter (a held ending) and a stray
// note whose data byte is 0xF0 carry 0xF0 where a system-exclusive byte
// does; neither may keep the other tracks waiting.
TEST_F(OutPortWndTest, OnlySystemExclusiveBytesHoldTheOtherTracksBack) {
    auto tempo = TrackOf({Event(0, 0x00, 0xF0, 0x00, 0x00), Event(24, 0x00, 0x07, 0xA1, 0x20)});
    auto stray = TrackOf({Event(5, 0x90, 0xF0, 0x40), Event(30, 0x90, 0x40, 0x01)});
    auto notes = TrackOf({Event(0, 0x92, 60, 1), Event(10, 0x92, 61, 1), Event(20, 0x92, 62, 1)});
    auto sysex = TrackOf(SpreadSysex(25, 35, 3)); // bytes at 25, 30, 35
    for (CSongTrack* track : {tempo.get(), stray.get(), notes.get(), sysex.get()})
        wrapper_.AddTrack(track);
    const Block block = MergeBlock(wrapper_);
    // In time order up to 24, the two 0xF0 data bytes of the tempo and the stray note hold nothing
    // back. The real message opens at 25 and runs to 35, so the stray track's second note at 30
    // comes after it with a delta of 0.
    EXPECT_THAT(block.data1, ElementsAre(0xF0, 60, 0xF0, 61, 62, 0x07, 0xF0, 0x00, 0xF7, 0x40));
    EXPECT_THAT(block.deltas, ElementsAre(0, 0, 5, 5, 10, 4, 1, 5, 5, 0));
}

TEST_F(OutPortWndTest, FirstDeltaIsAgainstThePreviousBlockAndNeverNegative) {
    auto sysex = TrackOf(SpreadSysex(50, 300, 512)); // fills the first block alone
    auto note = TrackOf({Event(100, 0x90, 60)});
    wrapper_.AddTrack(sysex.get());
    wrapper_.AddTrack(note.get());
    EXPECT_EQ(MergeBlock(wrapper_).data1.size(), 512u);
    const Block second = MergeBlock(wrapper_);
    EXPECT_THAT(second.data1, ElementsAre(60));
    // The first block ended at 300 and this note belongs at 100, so the difference would be
    // negative and is given as 0.
    EXPECT_THAT(second.deltas, ElementsAre(0));
}

TEST_F(OutPortWndTest, TrackEndingInsideASysexNoLongerHoldsOthersBack) {
    auto cut = TrackOf({Event(0, 0xF0, 0xF0), Event(0, 0xF0, 0x01)});
    auto notes = TrackOf({Event(1, 0x90, 60), Event(2, 0x90, 61)});
    wrapper_.AddTrack(cut.get());
    wrapper_.AddTrack(notes.get());
    // The open message keeps the notes out, so the block ends after two events though it has room.
    // At the next block the cut track has nothing left and no longer counts as open.
    EXPECT_THAT(MergeBlock(wrapper_).data1, ElementsAre(0xF0, 0x01));
    EXPECT_THAT(MergeBlock(wrapper_).data1, ElementsAre(60, 61));
    EXPECT_THAT(MergeBlock(wrapper_).data1, IsEmpty());
}

// The merge as a scan of every track's next event per event, chunk by chunk
// of 512 events a track and block: what the heap must give, block for block.
std::vector<Block> ScanMerge(const std::vector<std::vector<MidiEvent>>& tracks) {
    // Position and sysexOpen last through the whole song, while begin and end mark the chunk of up
    // to 512 events that the track may give to the current block.
    struct Slot {
        size_t position = 0, begin = 0, end = 0;
        bool sysexOpen = false;
    };
    std::vector<Slot> slots(tracks.size());
    std::vector<Block> blocks;
    uint32_t lastTime = 0;
    for (;;) {
        // A message left open by the previous block goes first in this one, but only if its track
        // still has events; a track that ended inside a message is passed over.
        Slot* sysex = nullptr;
        for (size_t t = 0; t < tracks.size(); ++t) {
            slots[t].begin = slots[t].position;
            slots[t].end = std::min(tracks[t].size(), slots[t].position + 512);
            if (slots[t].begin < slots[t].end && slots[t].sysexOpen) sysex = &slots[t];
        }
        std::vector<MidiEvent> merged;
        while (merged.size() < 512) {
            Slot* taken = sysex;
            // The track with the open message has used up its chunk, so the block ends here, even
            // if it is short and other tracks have events.
            if (taken && taken->position == taken->end) break;
            if (!taken) {
                for (size_t t = 0; t < tracks.size(); ++t) {
                    Slot& slot = slots[t];
                    if (slot.position == slot.end) continue;
                    // While no track is chosen yet, the 0 is not used, as the test below stops at
                    // its first half. The strict comparison keeps the earlier track when times are
                    // equal.
                    const size_t best = taken ? size_t(taken - slots.data()) : 0;
                    if (!taken ||
                        tracks[t][slot.position].time < tracks[best][taken->position].time)
                        taken = &slot;
                }
                if (!taken) break;
            }
            const MidiEvent event = tracks[size_t(taken - slots.data())][taken->position++];
            merged.push_back(event);
            // Status decides, not data: a tempo or note event that carries 0xF0 or 0xF7 in data1
            // must not open or close a message.
            if (event.status != 0xF0) continue;
            if (event.data1 == 0xF0) {
                taken->sysexOpen = true;
                sysex = taken;
            } else if (event.data1 == 0xF7) {
                taken->sysexOpen = false;
                sysex = nullptr;
            }
        }
        if (merged.empty()) return blocks;
        Block block;
        for (const MidiEvent& event : merged) {
            // An event that waited behind a message can be earlier than the one before it, and
            // then gets 0. The last time still follows that event: after 150 and 120, one at 160
            // gets 40.
            block.deltas.push_back(event.time > lastTime ? event.time - lastTime : 0);
            block.data1.push_back(event.data1);
            lastTime = event.time;
        }
        blocks.push_back(block);
    }
}

// Random songs of many short tracks, many events at equal times, and
// system-exclusive messages, some cut off by their track's end.
TEST_F(OutPortWndTest, MergesExactlyAsAScanOfEveryTrackWouldTiesIncluded) {
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing song
    // number names the same song on the next run.
    std::mt19937 random(2027);
    for (int song = 0; song < 60; ++song) {
        SCOPED_TRACE(song);
        // The first 50 songs have up to 40 short tracks. The last ten have up to 700 tracks, long
        // enough to run over several chunks of 512 events.
        std::vector<std::vector<MidiEvent>> absolute(1 + random() % (song < 50 ? 40 : 700));
        std::vector<std::unique_ptr<CSongTrack>> tracks;
        for (std::vector<MidiEvent>& events : absolute) {
            uint32_t time = random() % 4;
            const size_t count = random() % (song < 50 ? 30 : 1500);
            while (events.size() < count) {
                if (random() % 20 == 0) {
                    std::vector<MidiEvent> sysex =
                        SpreadSysex(time, time + random() % 3, 2 + random() % 700);
                    // Without its 0xF7 the message stays open, so the track holds the others back
                    // until a later message of its own closes or its events run out.
                    if (random() % 4 == 0) sysex.pop_back(); // no end
                    events.insert(events.end(), sysex.begin(), sysex.end());
                    time = events.back().time;
                } else {
                    events.push_back(Event(time, 0x90, uint8_t(random() % 128), 1));
                }
                time += random() % 3;
            }
            tracks.push_back(TrackOf(events));
        }
        // No window is created, as merging alone needs none. The wrapper is declared after the
        // tracks, so it is destroyed before them.
        COutPortWnd wrapper;
        for (const auto& track : tracks) wrapper.AddTrack(track.get());
        std::vector<Block> blocks;
        for (Block block = MergeBlock(wrapper); !block.deltas.empty(); block = MergeBlock(wrapper))
            blocks.push_back(block);
        const std::vector<Block> expected = ScanMerge(absolute);
        // Equal block counts are required before the loop, which indexes both lists with the same
        // number.
        ASSERT_EQ(blocks.size(), expected.size());
        for (size_t b = 0; b < blocks.size(); ++b) {
            ASSERT_EQ(blocks[b].data1, expected[b].data1) << "block " << b;
            ASSERT_EQ(blocks[b].deltas, expected[b].deltas) << "block " << b;
        }
    }
}

TEST_F(OutPortWndTest, ClosedWrapperSwallowsTheWholeSong) {
    auto a = TrackOf(Notes(1500, 0, 1, 1));
    auto b = TrackOf(Notes(700, 0, 2, 2));
    wrapper_.AddTrack(a.get());
    wrapper_.AddTrack(b.get());
    wrapper_.Rewind();
    EXPECT_EQ(wrapper_.GetMergedCount(), 0u);
    // Rewind merged both tracks to their end although no port was open to take the events, so
    // nothing is left for a further merge.
    EXPECT_THAT(MergeBlock(wrapper_).data1, IsEmpty());
    EXPECT_THAT(ShortMessagesOf(device_), IsEmpty());
}

TEST_F(OutPortWndTest, UnlinkedOpenWrapperPlaysTheSongAtOnce) {
    auto track = TrackOf({Event(0, 0x90, 60, 100), Event(480, 0x80, 60, 0)});
    wrapper_.AddTrack(track.get());
    ASSERT_TRUE(wrapper_.Open(uint16_t(device_), kAppFlags));
    EXPECT_TRUE(wrapper_.Open(uint16_t(device_), kAppFlags)) << "already open";
    EXPECT_STREQ(wrapper_.GetDeviceName(), "Test Out");
    wrapper_.Rewind();
    // A short message holds the status in its low byte, then data1, then data2: 0x643C90 is status
    // 0x90, note 60 (0x3C), velocity 100 (0x64). Both events are out without any clock step,
    // though 480 ticks lie between them.
    EXPECT_THAT(ShortMessagesOf(device_), ElementsAre(0x643C90, 0x3C80));
    wrapper_.Close();
    EXPECT_FALSE(wrapper_.IsOpen());
}

TEST_F(OutPortWndTest, FailedOpenLeavesTheWrapperClosedWithoutAPort) {
    // Device numbers start at 0, so the number of devices is the first one that does not exist.
    EXPECT_FALSE(wrapper_.Open(uint16_t(midiOutGetNumDevs()), kAppFlags));
    EXPECT_FALSE(wrapper_.IsOpen());
    EXPECT_EQ(wrapper_.GetPort(), 0u);
}

TEST_F(OutPortWndTest, RemovingTracks) {
    auto a = TrackOf(Notes(3, 0, 1, 1));
    auto b = TrackOf(Notes(3, 0, 1, 2));
    wrapper_.AddTrack(a.get());
    EXPECT_FALSE(wrapper_.RemoveTrack(b.get()));
    EXPECT_TRUE(wrapper_.RemoveTrack(a.get()));
    EXPECT_FALSE(wrapper_.RemoveTrack(a.get()));
    EXPECT_EQ(wrapper_.GetTrackCount(), 0u);
    wrapper_.Fill();
    EXPECT_EQ(wrapper_.GetMergedCount(), 0u);
    a->SetOutput(nullptr);
    {
        wrapper_.AddTrack(b.get());
        b.reset(); // a destroyed track leaves the wrapper's list
    }
    EXPECT_EQ(wrapper_.GetTrackCount(), 0u);
}

// A track leaving between two blocks, the one whose message is open among
// them: the others go on from where they stood, in their order.
TEST_F(OutPortWndTest, TracksLeavingBetweenBlocksLeaveTheOthersWhereTheyStood) {
    auto first = TrackOf(Notes(400, 0, 1, 1));
    auto sysex = TrackOf(Concat(Notes(100, 0, 1, 2), SpreadSysex(100, 100, 300)));
    auto last = TrackOf(Notes(400, 0, 1, 3));
    for (CSongTrack* track : {first.get(), sysex.get(), last.get()}) wrapper_.AddTrack(track);
    const Block held = MergeBlock(wrapper_);
    ASSERT_EQ(held.data1.size(), 512u);
    // Times 0 to 99 give 3 * 100 = 300 events. At 100 the first track's note takes index 300 and
    // the message opens at 301, so 211 of its 300 bytes fit before the block is full.
    EXPECT_EQ(held.data1[301], 0xF0);
    EXPECT_NE(held.data1.back(), 0xF7) << "the message is open at the block's end";
    EXPECT_TRUE(wrapper_.RemoveTrack(sysex.get()));
    EXPECT_EQ(wrapper_.GetTrackCount(), 2u);
    const Block next = MergeBlock(wrapper_);
    // The last track's note at 100 waited behind the message; then the two
    // take turns, the first track first at each time.
    ASSERT_EQ(next.data1.size(), 512u);
    EXPECT_THAT(std::vector<uint8_t>(next.data1.begin(), next.data1.begin() + 5),
                ElementsAre(3, 1, 3, 1, 3));
    EXPECT_THAT(std::vector<uint32_t>(next.deltas.begin(), next.deltas.begin() + 5),
                ElementsAre(0, 1, 0, 1, 0));
    sysex->SetOutput(nullptr);
}

TEST(OutPortWndLifetime, DestroyedWrapperLetsGoOfEveryTrack) {
    // Declared outside the wrapper's scope, so the tracks outlive it and their links can be looked
    // at afterwards.
    std::vector<std::unique_ptr<CSongTrack>> tracks;
    {
        COutPortWnd wrapper;
        for (int i = 0; i < 5; ++i) {
            tracks.push_back(std::make_unique<CSongTrack>());
            wrapper.AddTrack(tracks.back().get());
        }
        EXPECT_EQ(wrapper.GetTrackCount(), 5u);
    }
    for (const auto& track : tracks) EXPECT_EQ(track->GetOutput(), nullptr);
    tracks.clear(); // must not reach the wrapper that is gone
}

class LinkedOutPortWndTest : public OutPortWndTest {
protected:
    void SetUp() override {
        OutPortWndTest::SetUp();
        // Manual timing is switched on before the clock opens, so that the clock moves only when a
        // test fires the timer.
        manual_timer::enable(true);
        ASSERT_TRUE(sync_.Create(nullptr));
        ASSERT_TRUE(sync_.Open(kSyncInternal, 10));
        wrapper_.SetSync(&sync_);
    }
    void TearDown() override {
        // The port is closed before the clock it is linked to, and the base class takes the device
        // down last.
        wrapper_.Close();
        sync_.Close();
        manual_timer::enable(false);
        OutPortWndTest::TearDown();
    }
    // Looked up anew on each call, because closing and opening the wrapper again gives it another
    // port.
    OutPort* Port() const { return MidiRecordOf<OutPort>(wrapper_.GetPort()); }
    // Steps the clock, answering what the port asks for, until the song is out.
    void PlayOut(unsigned steps) {
        for (unsigned i = 0; i < steps; ++i) {
            (void)manual_timer::fireAll();
            // This pump delivers the refill requests that the step caused. The one after the
            // completions delivers the buffers' return, so that the next step can send more long
            // messages.
            Pump();
            (void)virtual_midi::completeLongMessages(device_);
            Pump();
        }
    }
    CSyncWnd sync_;
};

TEST_F(LinkedOutPortWndTest, FillStopsAtAFullQueueAndResumesWithTheRefusedEvent) {
    std::vector<MidiEvent> song;
    for (uint32_t i = 0; i < 100; ++i) song.push_back(Event(i * 1000, 0x90, uint8_t(i), 1));
    auto track = TrackOf(song);
    wrapper_.AddTrack(track.get());
    ASSERT_TRUE(wrapper_.Open(uint16_t(device_), 0x30000)); // queue of 64
    wrapper_.Rewind();
    // The queue takes events 0 to 63 of the 100; the wrapper has already merged event 64 when the
    // port refuses it, and must keep it. The next Fill finds the queue still full and may neither
    // add nor lose anything.
    ASSERT_EQ(Port()->fillCount.load(), 64);
    wrapper_.Fill();
    EXPECT_EQ(Port()->fillCount.load(), 64);
    EXPECT_EQ(Port()->queue[63].data1, 63);
    // One slot is freed by hand, without a clock step, so exactly one more event fits.
    Port()->fillCount.fetch_sub(1); // as if the drain took one
    Port()->readIndex = 1;
    wrapper_.Fill();
    EXPECT_EQ(Port()->queue[64].data1, 64) << "the refused event comes first";
    Port()->fillCount.store(0);
    Port()->readIndex = Port()->writeIndex;
}

TEST_F(LinkedOutPortWndTest, RefillAnswersTheQuarterMarkAndCallsTheHook) {
    auto track = TrackOf(Notes(3000, 0, 1, 1));
    wrapper_.AddTrack(track.get());
    ASSERT_TRUE(wrapper_.Open(uint16_t(device_), kAppFlags));
    sync_.Start();
    wrapper_.Rewind();
    EXPECT_EQ(Port()->fillCount.load(), 3000);
    PlayOut(400);
    const std::vector<uint32_t> sent = ShortMessagesOf(device_);
    // The low byte is the status, and the mask drops its channel. Counting only note-ons keeps any
    // other message that the port sends out of the total.
    EXPECT_EQ(
        std::count_if(sent.begin(), sent.end(), [](uint32_t m) { return (m & 0xF0) == 0x90; }),
        3000);
    EXPECT_GE(wrapper_.outLowCalls, 1u);
    sync_.Stop();
}

// More system-exclusive data late in the song than the buffers can carry at
// once: the refill stops for want of credit and must start again when buffers
// come back, also below the quarter mark.
TEST_F(LinkedOutPortWndTest, SongWithMoreSysexThanCreditPlaysToTheEnd) {
    // The virtual device now keeps each long buffer until PlayOut completes it, so credit comes
    // back only between steps.
    virtual_midi::setLongCompletion(device_, virtual_midi::LongCompletion::Manual);
    std::vector<MidiEvent> song = Notes(100, 0, 2, 1);
    for (uint8_t m = 0; m < 12; ++m) song = Concat(song, SpreadSysex(200, 200, 10));
    song.push_back(Event(300, 0x90, 99, 1));
    auto track = TrackOf(song);
    wrapper_.AddTrack(track.get());
    // A queue of 64 and two buffers of 64 bytes.
    ASSERT_TRUE(wrapper_.Open(uint16_t(device_), 0x10002));
    sync_.Start();
    wrapper_.Rewind();
    PlayOut(200);
    EXPECT_EQ(LongMessagesOf(device_).size(), 12u);
    ASSERT_FALSE(ShortMessagesOf(device_).empty());
    // Note 99 is 0x63, with velocity 1: the song's last event at 300, after all twelve messages.
    // Its arrival shows that the refill started again each time credit ran out.
    EXPECT_EQ(ShortMessagesOf(device_).back(), 0x016390u);
    sync_.Stop();
}

// The refill request that the drain makes while the message queue is full,
// and the close notice the device sends then, must still arrive: the song
// plays to its end and the port's record is released.
TEST_F(LinkedOutPortWndTest, FullMessageQueueLosesNeitherTheRefillNorTheCloseNotice) {
    auto track = TrackOf(Notes(300, 0, 1, 1));
    wrapper_.AddTrack(track.get());
    ASSERT_TRUE(wrapper_.Open(uint16_t(device_), 0x30000)); // a queue of 64: many refills
    sync_.Start();
    wrapper_.Rewind();
    // Windows keeps one queue of posted messages per thread, so posts to the owner also leave no
    // room for messages to the wrapper's window.
    FillMessageQueue(owner_);
    // Without a Pump nobody answers the drain's request, so the queue falls from 64 to below 16,
    // its quarter mark.
    for (int step = 0; step < 6; ++step) (void)manual_timer::fireAll(); // past the quarter mark
    ASSERT_LT(Port()->fillCount.load(), 16);
    PlayOut(60);
    const std::vector<uint32_t> sent = ShortMessagesOf(device_);
    EXPECT_EQ(
        std::count_if(sent.begin(), sent.end(), [](uint32_t m) { return (m & 0xF0) == 0x90; }),
        300);
    sync_.Stop();
    // The queue is filled again, so that the device's close notice also meets a full one.
    FillMessageQueue(owner_);
    wrapper_.Close();
    Pump();
    EXPECT_EQ(wrapper_.closeNotices, 1u) << "the port's record was never released";
}

// The queue runs dry before the user-interface thread answers the refill
// request: the song has not ended while the tracks still hold events.
TEST_F(LinkedOutPortWndTest, AnEmptyQueueWaitingForItsRefillIsNotTheSongsEnd) {
    auto track = TrackOf(Notes(300, 0, 1, 1));
    wrapper_.AddTrack(track.get());
    ASSERT_TRUE(wrapper_.Open(uint16_t(device_), 0x30000)); // a queue of 64
    sync_.Start();
    wrapper_.Rewind();
    const auto endReported = [this] {
        return (MidiRecordOf<SyncClock>(sync_.GetClock())->flags.load() & kSyncEndReported) != 0;
    };
    // The queue drains with no Pump between steps, so the refill request stays unanswered. The cap
    // of 40 steps keeps a stalled clock from looping forever; the assertion below would then fail.
    for (int step = 0; step < 40 && Port()->fillCount.load() != 0; ++step)
        (void)manual_timer::fireAll();
    ASSERT_EQ(Port()->fillCount.load(), 0);
    (void)manual_timer::fireAll();
    // The extra step ran on an empty queue while 300 - 64 = 236 notes were still in the track, so
    // the end must not be reported yet. After PlayOut has sent them all, it must be.
    EXPECT_FALSE(endReported());
    PlayOut(60);
    const std::vector<uint32_t> sent = ShortMessagesOf(device_);
    EXPECT_EQ(
        std::count_if(sent.begin(), sent.end(), [](uint32_t m) { return (m & 0xF0) == 0x90; }),
        300);
    EXPECT_TRUE(endReported());
    sync_.Stop();
}

// A refill request still waiting when the clock stops (the drain asked just
// before the Stop, or the port that a device switch replaced did) has nothing
// to fill: filled then, the queue would hold the middle of the song in front
// of what the next Start primes.
TEST_F(LinkedOutPortWndTest, ARefillWaitingAtStopLeavesTheNextStartAtTheFirstNote) {
    std::vector<MidiEvent> song;
    // The first data byte gives the note's place in the song, modulo 128, so the first note sent
    // shows where the queue began.
    for (uint32_t i = 0; i < 300; ++i) song.push_back(Event(i, 0x90, uint8_t(i % 128), 1));
    auto track = TrackOf(song);
    wrapper_.AddTrack(track.get());
    for (const bool switchDevice : {false, true}) {
        SCOPED_TRACE(switchDevice ? "device switch" : "stop");
        ASSERT_TRUE(wrapper_.Open(uint16_t(device_), 0x30000)); // a queue of 64
        // The rewind is handed to Start as a callback, which primes the queue as part of starting.
        sync_.Start([&] { wrapper_.Rewind(); });
        for (int step = 0; step < 6; ++step) (void)manual_timer::fireAll(); // past the quarter
        ASSERT_LT(Port()->fillCount.load(), 16);
        sync_.Stop();
        if (switchDevice) {
            // The request was made for the old port, but it is delivered only by the Pump below,
            // when the new port is already open.
            wrapper_.Reset();
            wrapper_.Close();
            ASSERT_TRUE(wrapper_.Open(uint16_t(device_), 0x30000));
        }
        // The waiting request arrives now, with the clock stopped, and must leave the queue empty.
        Pump();
        EXPECT_EQ(Port()->fillCount.load(), 0);
        (void)virtual_midi::takeReceived(device_);
        sync_.Start([&] { wrapper_.Rewind(); });
        (void)manual_timer::fireAll();
        const std::vector<uint32_t> sent = ShortMessagesOf(device_);
        const auto firstNote =
            std::find_if(sent.begin(), sent.end(), [](uint32_t m) { return (m & 0xF0) == 0x90; });
        ASSERT_NE(firstNote, sent.end());
        // Status 0x90, note 0, velocity 1 is event 0. Had the late request filled the queue, a
        // note from further into the song would come first.
        EXPECT_EQ(*firstNote, 0x010090u);
        sync_.Stop();
        wrapper_.Close();
        Pump();
    }
}

// All ones is the port's "at once": a note that far away must wait.
TEST_F(LinkedOutPortWndTest, ANoteFourBillionTicksAwayIsQueuedNotSentAtOnce) {
    auto track = TrackOf({Event(0, 0x92, 60, 1), Event(0xFFFFFFFF, 0x82, 60, 0)});
    wrapper_.AddTrack(track.get());
    ASSERT_TRUE(wrapper_.Open(uint16_t(device_), kAppFlags & ~kPortRealTime));
    sync_.Start();
    wrapper_.Rewind();
    EXPECT_EQ(Port()->fillCount.load(), 2);
    // The time 0xFFFFFFFF is lowered by one on its way into the queue, so it cannot be taken for
    // the port's mark for sending at once.
    EXPECT_EQ(Port()->queue[1].time, 0xFFFFFFFEu);
    // No timer step has run, so even the note at tick 0 is still waiting in the queue.
    EXPECT_THAT(ShortMessagesOf(device_), IsEmpty());
    sync_.Stop();
}

TEST_F(LinkedOutPortWndTest, SongResolutionGoesToTheClock) {
    CTrackOutput& output = wrapper_;
    output.SetSongResolution(960);
    EXPECT_EQ(SyncGetResolution(sync_.GetClock()), 960);
    output.SetSongResolution(961);
    // The highest resolution accepted is 960; a larger one leaves the clock at the value it had.
    EXPECT_EQ(SyncGetResolution(sync_.GetClock()), 960) << "above 960 is ignored";
}
