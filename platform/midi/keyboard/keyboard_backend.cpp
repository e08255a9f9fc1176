/*
 * Turns key presses and releases into MIDI note messages and offers them as one input device. Key
 * events enter through the platform::computer_keyboard functions at the end, are looked up in the
 * key rows under one mutex, and leave as tasks for the service thread, which calls the sink. One
 * shared keyboard object holds the open route and the keys that are down. The connection openInput
 * returns has no state of its own; destroying it closes that route.
 */
#include "platform/timer/timer.h"
#include "platform/midi/keyboard/keyboard_backend.h"

#include "platform/midi/computer_keyboard.h"
#include "platform/midi/keyboard/key_rows.h"
#include "platform/midi/service_thread.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform::keyboard_backend {
namespace {

constexpr uint32_t kNoteOn = 0x90; // channel 1
constexpr uint32_t kNoteOff = 0x80;
constexpr uint32_t kVelocity = 90;
constexpr uint32_t kAccentVelocity = 120;
constexpr uint32_t kReleaseVelocity = 64;

// Where an open device's messages go. `open` is read and cleared on the service
// thread only, so a message queued before the close never reaches the sink
// after it.
struct Route {
    explicit Route(midi_backend::InputSink& target) : sink(target) {}
    midi_backend::InputSink& sink;
    bool open = true;
};

// Keys are in down_ only while route_ is set: press adds none without a route, and close clears
// both under one lock.
class ComputerKeyboard {
public:
    std::shared_ptr<Route> open(midi_backend::InputSink& sink) {
        std::lock_guard lock(mutex_);
        if (route_) return nullptr;
        route_ = std::make_shared<Route>(sink);
        return route_;
    }

    void close() {
        std::shared_ptr<Route> closed;
        {
            std::lock_guard lock(mutex_);
            closed = std::move(route_);
            down_.clear();
        }
        // The flag belongs to this route alone, so a device opened anew after the unlock is not
        // affected. Waiting outside the lock lets key events go on meanwhile.
        midi_service::runAndWait([closed] { closed->open = false; });
    }

    // True when the key is taken, even if it sounds nothing; false for a closed device, a key
    // outside the rows or a new press with a shortcut modifier.
    bool press(computer_keyboard::Key key, uint32_t modifiers, bool autoRepeat) {
        std::lock_guard lock(mutex_);
        const RowKey* row = findRowKey(key);
        if (!route_ || row == nullptr) return false;
        // Tested before the shortcuts, so a held note's key stays taken when Ctrl joins it, and
        // its repeats send no second note-on.
        if (isDown(row)) return true;
        constexpr uint32_t kShortcut =
            computer_keyboard::kControl | computer_keyboard::kAlt | computer_keyboard::kMeta;
        if ((modifiers & kShortcut) != 0) return false;
        if (autoRepeat)
            return true; // its first press went elsewhere: before the open, or a shortcut
        down_.push_back(row);
        const bool accent = (modifiers & computer_keyboard::kShift) != 0;
        // Status in the low byte, then note, then velocity: H (note 60) gives 0x5A3C90, with Shift
        // 0x783C90.
        send(kNoteOn | uint32_t{row->note} << 8 | (accent ? kAccentVelocity : kVelocity) << 16);
        return true;
    }

    bool release(computer_keyboard::Key key, bool autoRepeat) {
        std::lock_guard lock(mutex_);
        const RowKey* row = findRowKey(key);
        if (!route_ || row == nullptr) return false;
        // A release marked as auto-repeat leaves the note sounding, since the key is still held.
        if (!autoRepeat && isDown(row)) {
            down_.erase(std::find(down_.begin(), down_.end(), row));
            sendNoteOff(*row);
        }
        return true;
    }

    void releaseAll() {
        std::lock_guard lock(mutex_);
        // Needs no check of route_, as down_ is empty without one. The key's own release later
        // finds it gone from down_ and sends no second note-off.
        for (const RowKey* row : down_) sendNoteOff(*row);
        down_.clear();
    }

private:
    bool isDown(const RowKey* row) const {
        // Comparing addresses is enough: every row comes from findRowKey, which points into one
        // constant table.
        return std::find(down_.begin(), down_.end(), row) != down_.end();
    }

    void sendNoteOff(const RowKey& row) {
        send(kNoteOff | uint32_t{row.note} << 8 | kReleaseVelocity << 16);
    }

    // Stamped now, delivered on the service thread like any device's input.
    void send(uint32_t message) {
        // Callers hold mutex_ with route_ set. Both times are read here, not in the task, so a
        // busy service thread does not shift the note. The task shares ownership of the route,
        // whose flag it must still read after a close.
        const uint32_t stamp = route_->sink.millisecondsSinceStart();
        const int64_t arrival = timeGetTimeNs();
        midi_service::post([route = route_, message, stamp, arrival] {
            if (route->open) (void)route->sink.receivedShort(message, stamp, arrival);
        });
    }

    std::mutex mutex_;
    std::shared_ptr<Route> route_;    // null while closed
    std::vector<const RowKey*> down_; // in the order they went down
};

ComputerKeyboard& keyboard() {
    static ComputerKeyboard instance;
    return instance;
}

class KeyboardInput final : public midi_backend::InputConnection {
public:
    ~KeyboardInput() override { keyboard().close(); }
};

} // namespace

std::vector<std::string> KeyboardBackend::outputNames() {
    return {};
}

std::vector<std::string> KeyboardBackend::inputNames() {
    return {computer_keyboard::kDeviceName};
}

std::unique_ptr<midi_backend::OutputConnection>
KeyboardBackend::openOutput(size_t /*index*/, const std::string& /*name*/,
                            midi_backend::LongMessageSink& /*sink*/) {
    return nullptr;
}

std::unique_ptr<midi_backend::InputConnection>
KeyboardBackend::openInput(size_t /*index*/, const std::string& /*name*/,
                           midi_backend::InputSink& sink) {
    if (!keyboard().open(sink)) return nullptr;
    return std::make_unique<KeyboardInput>();
}

std::shared_ptr<KeyboardBackend> backend() {
    static auto instance = std::make_shared<KeyboardBackend>();
    return instance;
}

} // namespace platform::keyboard_backend

namespace platform::computer_keyboard {

bool keyPressed(Key key, uint32_t modifiers, bool autoRepeat) {
    return keyboard_backend::keyboard().press(key, modifiers, autoRepeat);
}

bool keyReleased(Key key, bool autoRepeat) {
    return keyboard_backend::keyboard().release(key, autoRepeat);
}

void releaseAll() {
    keyboard_backend::keyboard().releaseAll();
}

std::string mappingText() {
    std::string right;
    std::string left;
    for (const keyboard_backend::RowKey& row : keyboard_backend::rowKeys()) {
        // Split by pitch: note 60 and above goes to the right hand, so H (60) lands there and T
        // (59) on the left.
        std::string& hand = row.note >= keyboard_backend::kFirstRightHandNote ? right : left;
        if (!hand.empty()) hand.push_back(' ');
        hand.push_back(row.label);
    }
    return "Keys: right hand " + right + ", left hand " + left + ", Shift for accents";
}

} // namespace platform::computer_keyboard
