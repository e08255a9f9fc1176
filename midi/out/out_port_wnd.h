#pragma once

#include "midi/file/midi_event.h"
#include "midi/file/track_output.h"
#include "midi/handle.h"
#include "platform/window/wnd.h"

#include <cstdint>
#include <memory>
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

    void Rewind();
    void Fill();
    // The next block of at most kBlockSize events, times as deltas.
    const MidiEvent* Merge();

    MidiHandle GetPort() const { return port_; }
    bool IsOpen() const { return open_; }
    const char* GetDeviceName() const { return deviceName_; }
    uint32_t GetTrackCount() const { return uint32_t(slots_.size()); }
    uint32_t GetMergedCount() const { return mergedCount_; }

protected:
    // Called after every refill.
    virtual void OnOutLow() {}
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

private:
    struct TrackSlot {
        CSongTrack* track = nullptr;
        std::unique_ptr<MidiEvent[]> chunk;
        uint32_t chunkSize = kBlockSize;
        uint32_t consumed = 0;
        uint32_t position = 0;
        bool sysexOpen = false;
    };

    void SetSourcePending(bool pending);
    TrackSlot* TakeChunks();
    bool MergeNextEvent(TrackSlot*& sysexSlot);
    void MakeDeltas(uint32_t count);

    MidiHandle port_ = 0;
    uint32_t openFlags_ = 0;
    uint16_t deviceNumber_ = 0;
    bool open_ = false;
    char deviceName_[32] = {};
    platform::HWND parent_ = nullptr;
    uint32_t lastMergedTime_ = 0;
    CSyncWnd* sync_ = nullptr;
    std::vector<TrackSlot> slots_;
    std::unique_ptr<MidiEvent[]> mergeBuffer_;
    uint32_t mergedCount_ = 0;
    uint32_t fillPosition_ = 0;
};
