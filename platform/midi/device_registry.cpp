#include "platform/midi/device_registry.h"

#include "platform/midi/backend_factory.h"
#include "platform/midi/client_name.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform::midi_registry {
namespace {

// The built-in synthesizer leads the outputs so that a fresh start makes sound;
// a real keyboard leads the inputs, ahead of the computer keyboard.
constexpr std::array<std::string_view, 4> kOutputOrder{"synth", "alsa", "jack", "virtual"};
constexpr std::array<std::string_view, 4> kInputOrder{"alsa", "jack", "keyboard", "virtual"};

constexpr std::string_view kThroughPortName = "Midi Through";

// An unset variable gives the four defaults, which leave out "virtual"; one that is set but empty
// enables no backend at all.
std::vector<std::string> backendsFromEnvironment() {
    const char* chosen = std::getenv("VARNEL_MIDI_BACKENDS");
    if (chosen == nullptr) return {"synth", "alsa", "jack", "keyboard"};
    return parseBackendList(chosen);
}

class Registry {
public:
    uint32_t count(Direction direction) {
        std::lock_guard lock(mutex_);
        listOnce();
        return static_cast<uint32_t>(devices(direction).size());
    }

    std::optional<ListedDevice> device(Direction direction, uint32_t number) {
        std::lock_guard lock(mutex_);
        listOnce();
        const auto& list = devices(direction);
        if (number >= list.size()) return std::nullopt;
        // Returned as a copy, since a later refresh clears the list.
        return list[number];
    }

    std::optional<uint32_t> number(Direction direction, const midi_backend::MidiBackend* backend,
                                   size_t index) {
        std::lock_guard lock(mutex_);
        listOnce();
        const auto& list = devices(direction);
        for (size_t n = 0; n < list.size(); ++n) {
            if (list[n].backend.get() == backend && list[n].index == index) {
                return static_cast<uint32_t>(n);
            }
        }
        return std::nullopt;
    }

    void refresh() {
        std::lock_guard lock(mutex_);
        list();
    }

    void enableOnly(const std::vector<std::string>& backends) {
        std::lock_guard lock(mutex_);
        enabled_ = backends;
        // Keeps the environment from being read later and replacing this choice. The order of the
        // given names has no effect on numbering: the two order tables decide it.
        chosen_ = true;
        list();
    }

    bool isEnabled(std::string_view backend) {
        std::lock_guard lock(mutex_);
        chooseOnce();
        return std::find(enabled_.begin(), enabled_.end(), backend) != enabled_.end();
    }

private:
    std::vector<ListedDevice>& devices(Direction direction) {
        return direction == Direction::Output ? outputs_ : inputs_;
    }

    // Kept apart from listing so that isEnabled can answer without starting a backend.
    void chooseOnce() {
        if (!chosen_) enabled_ = backendsFromEnvironment();
        chosen_ = true;
    }

    void listOnce() {
        if (!listed_) list();
    }

    // Every backend starts afresh at every listing: a JACK server may have been
    // started since, or stopped, leaving the old clients listing ports of the
    // dead server. Open devices keep clients of their own.
    void list() {
        chooseOnce();
        Backends started;
        outputs_.clear();
        inputs_.clear();
        for (auto name : kOutputOrder) {
            if (auto backend = enabledBackend(started, name))
                append(outputs_, backend, backend->outputNames());
        }
        for (auto name : kInputOrder) {
            if (auto backend = enabledBackend(started, name))
                append(inputs_, backend, backend->inputNames());
        }
        throughPortsLast(outputs_);
        throughPortsLast(inputs_);
        ownPortsLast(outputs_);
        ownPortsLast(inputs_);
        listed_ = true;
    }

    // ALSA's "Midi Through" port (and a JACK bridge of it) only passes on what
    // other programs send it: it must never be device 0 ahead of a real
    // keyboard, or ahead of the computer keyboard on a machine without one.
    static void throughPortsLast(std::vector<ListedDevice>& list) {
        (void)std::stable_partition(list.begin(), list.end(), [](const ListedDevice& device) {
            return device.name.find(kThroughPortName) == std::string::npos;
        });
    }

    // Another Varnel's ports play or listen to that player, never a device
    // of the performer's: a second player must not take the first one's
    // output as its keyboard.
    static void ownPortsLast(std::vector<ListedDevice>& list) {
        (void)std::stable_partition(list.begin(), list.end(), [](const ListedDevice& device) {
            return !midi_backend::isOwnPortName(device.name);
        });
    }

    using Backends = std::map<std::string, std::shared_ptr<midi_backend::MidiBackend>, std::less<>>;

    std::shared_ptr<midi_backend::MidiBackend> enabledBackend(Backends& started,
                                                              std::string_view name) {
        if (std::find(enabled_.begin(), enabled_.end(), name) == enabled_.end()) return nullptr;
        // The new slot holds null and is filled on the first request only. A backend that could
        // not be made stays null and is not tried again for the inputs of the same listing.
        auto [slot, made] = started.try_emplace(std::string(name));
        if (made) slot->second = midi_backend::makeBackend(name);
        return slot->second;
    }

    static void append(std::vector<ListedDevice>& list,
                       const std::shared_ptr<midi_backend::MidiBackend>& backend,
                       std::vector<std::string> names) {
        for (size_t index = 0; index < names.size(); ++index) {
            list.push_back({backend, index, std::move(names[index])});
        }
    }

    std::mutex mutex_;
    bool chosen_ = false;
    bool listed_ = false;
    std::vector<std::string> enabled_;
    std::vector<ListedDevice> outputs_;
    std::vector<ListedDevice> inputs_;
};

Registry& registry() {
    // Built on first use; the language guarantees a single initialisation even when several
    // threads arrive here at once.
    static Registry instance;
    return instance;
}

} // namespace

// The list " alsa,,jack " gives "alsa" and "jack": spaces around a name are trimmed and empty
// names dropped. Names are not checked, so an unknown one is kept; it adds no devices, though
// isEnabled reports it as enabled.
std::vector<std::string> parseBackendList(std::string_view list) {
    std::vector<std::string> names;
    std::string_view rest(list);

    while (!rest.empty()) {
        auto comma = rest.find(',');
        auto name = rest.substr(0, comma);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (!name.empty()) names.emplace_back(name);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return names;
}

uint32_t deviceCount(Direction direction) {
    return registry().count(direction);
}

std::optional<ListedDevice> listedDevice(Direction direction, uint32_t number) {
    return registry().device(direction, number);
}

std::optional<uint32_t> deviceNumber(Direction direction, const midi_backend::MidiBackend* backend,
                                     size_t index) {
    return registry().number(direction, backend, index);
}

void refresh() {
    registry().refresh();
}

void enableOnly(const std::vector<std::string>& backends) {
    registry().enableOnly(backends);
}

bool isEnabled(std::string_view backend) {
    return registry().isEnabled(backend);
}

} // namespace platform::midi_registry
