#pragma once

#include "midi/file/midi_event.h"
#include "midi/file/track_output.h"
#include "midi/handle.h"
#include "midi/song/song_loop.h"
#include "platform/window/wnd.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class CSongTrack;
class CSyncWnd;

// The output port's object wrapper and the source of everything it plays:
// merges the attached tracks in time order into blocks and feeds the port
// whenever it asks for more. User-interface thread only.
class COutPortWnd : public platform::CWnd, public CTrackOutput {
public:
    static constexpr uint32_t kBlockSize = 512;

    COutPortWnd() = default;
    ~COutPortWnd() override;

    bool Create(platform::HWND parent);
    // Takes effect at the next Open, which links the port to that clock.
    void SetSync(CSyncWnd* sync) { sync_ = sync; }
    bool Open(uint16_t device, uint32_t portFlags);
    void Close();
    void Reset();
    // False when the port refused the event; a closed wrapper takes and loses it.
    bool Put(const MidiEvent& event);

    void AddTrack(CSongTrack* track);
    bool RemoveTrack(CSongTrack* track) override;
    void SetSongResolution(uint16_t division) override;

    // Where the song starts from the next Rewind, and the passage it plays
    // again and again (none: it plays through). Changed while playing, the
    // loop holds from the pass not yet queued: the queue runs at most one
    // beat into the pass after the one playing. A loop set while the song
    // plays through holds once the song comes to its end, or from the next
    // start when it is past it.
    void SetLoop(const SongLoop& loop) { loop_ = loop; }
    const SongLoop& GetLoop() const { return loop_; }
    // The loop is on but what is queued is past its end already, playing
    // through: it holds from the next start.
    bool LoopWaitsForNextStart() const {
        return loop_.IsOn() && !passLoop_.IsOn() && lastSongTime_ >= loop_.end;
    }
    // While playing: drops what is queued past where the song stands and ends
    // the pass there, so that the loop's first pass follows at once.
    void JumpToLoop();

    // From the next Rewind, a bar of side-stick clicks on channel 10 before
    // the song (or the loop's first pass), the accent on its first beat, at
    // the song's opening tempo; no beats: none.
    void SetCountIn(uint16_t beats, uint32_t beatTicks) {
        countInBeats_ = beats;
        countInBeatTicks_ = beatTicks;
    }

    void Rewind();
    void Fill();
    // The next block of at most kBlockSize events, times as deltas.
    const MidiEvent* Merge();

    MidiHandle GetPort() const { return port_; }
    bool IsOpen() const { return open_; }
    const char* GetDeviceName() const { return deviceName_; }
    uint32_t GetTrackCount() const { return uint32_t(slots_.size()) - removedSlots_; }
    uint32_t GetMergedCount() const { return mergedCount_; }

protected:
    // Called after every refill.
    virtual void OnOutLow() {}
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

private:
    // Where the merge stands in one track: the next event's index and the
    // absolute time of the events before it.
    struct TrackSlot {
        CSongTrack* track = nullptr; // none once removed, until the list is compacted
        uint32_t position = 0;
        uint32_t timeBefore = 0;
        uint32_t nextTime = 0; // of the event at position, while there is one
        bool sysexOpen = false;
    };
    static constexpr uint32_t kNoSlot = UINT32_MAX;

    bool HasNext(const TrackSlot& slot) const;
    void ReadNextTime(TrackSlot& slot) const;
    uint64_t KeyOf(uint32_t slot) const;
    void CompactSlots();
    void BuildHeap();
    void PushSlot(uint32_t slot);
    void PopEarliest();
    void SiftDownFirst(uint64_t key);
    bool MergeNextEvent();
    void MakeDeltas(uint32_t count);
    void SetSourcePending(bool pending);

    // The loop's side of the merge (out_port_loop.cpp).
    uint32_t Unrolled(uint32_t songTime) const { return songTime - passStart_ + passBase_; }
    bool PassEndsBefore(const MidiEvent* next) const;
    bool HeldPastLoopEnd(uint32_t songTime) const;
    bool EndsBeforeThePass(const MidiEvent& event) const;
    void EndPass();
    void BeginPass(uint32_t at);
    void TakeInserts();
    void QueueCountIn();
    uint32_t LoopEndsTaken() const;

    MidiHandle port_ = 0;
    uint32_t openFlags_ = 0;
    uint16_t deviceNumber_ = 0;
    bool open_ = false;
    char deviceName_[32] = {};
    platform::HWND parent_ = nullptr;
    uint32_t lastMergedTime_ = 0;
    CSyncWnd* sync_ = nullptr;
    std::vector<TrackSlot> slots_;
    // The slot of each listed track, and how many slots are removed but not
    // yet compacted away: a removal costs no search and no shift.
    std::unordered_map<const CSongTrack*, uint32_t> slotOf_;
    uint32_t removedSlots_ = 0;
    // Slots with events left, earliest next event first and the earlier
    // track among equal times, as keys; rebuilt when the list or the positions change
    // from outside the merge. The slot whose system-exclusive message is
    // open is taken out of it until the message ends.
    std::vector<uint64_t> heap_; // KeyOf each slot

    bool heapStale_ = true;
    uint32_t sysexSlot_ = kNoSlot;
    std::unique_ptr<MidiEvent[]> mergeBuffer_;
    uint32_t mergedCount_ = 0;
    uint32_t fillPosition_ = 0;

    uint16_t division_ = 0;
    SongLoop loop_;
    // The loop the pass being queued belongs to; none while playing through.
    SongLoop passLoop_;
    // Song times of the pass being queued become passBase_ + (t - passStart_).
    uint32_t passStart_ = 0;
    uint32_t passBase_ = 0;
    // The song time of the last event merged.
    uint32_t lastSongTime_ = 0;
    bool passEnded_ = false;
    // Marks and chased state that go before the next pass, times unrolled.
    std::vector<MidiEvent> inserts_;
    size_t insertsTaken_ = 0;
    uint32_t loopEndsQueued_ = 0;
    uint32_t holdAfter_ = 0;
    std::vector<MidiEvent> chase_;
    SongLoop chaseFor_;
    uint16_t countInBeats_ = 0;
    uint32_t countInBeatTicks_ = 0;
};
