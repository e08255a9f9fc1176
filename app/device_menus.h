#pragma once

// The "&Input Device" and "&Output Device" popups: one item per device of
// their direction that the system reported when they were built (with the
// mapper after them, when asked for), and the chosen device checked.

#include "platform/framework/menu.h"

#include <QString>
#include <cstdint>

class CPlayer;

class CDeviceMenu {
public:
    enum class Direction { Input, Output };
    // Whether Build adds the mapper's item after the devices.
    enum class Mapper { Without, With };

    explicit CDeviceMenu(Direction direction) : direction_(direction) {}
    virtual ~CDeviceMenu() = default;

    void Build(framework::CMenu& bar, int position, const QString& text, framework::UINT first,
               Mapper mapper = Mapper::Without);
    void Bind(CPlayer* player) { player_ = player; }
    // n is a device position or an item's command number: that device is
    // opened. 1 when n was the menu's, else 0.
    virtual int OnCommand(framework::UINT n);

    // Items, the mapper's among them.
    int32_t GetItemCount() const { return itemCount_; }
    // The mapper's item, 0 when there is none.
    uint16_t GetMapperCommand() const { return mapperCommand_; }
    framework::CMenu GetPopup() const { return popup_; }
    // The item of the last choice, 0 before any.
    framework::UINT Chosen() const { return chosen_; }
    // Whether the device of the last choice opened, and if not, why, in the
    // device's words (empty when it gave none).
    bool LastOpened() const { return lastOpened_; }
    const QString& LastFailure() const { return lastFailure_; }

private:
    bool Open(uint16_t device);

    const Direction direction_;
    framework::CMenu popup_;
    int32_t itemCount_ = 0;
    uint16_t mapperCommand_ = 0;
    framework::UINT first_ = 0;
    framework::UINT chosen_ = 0;
    CPlayer* player_ = nullptr;
    bool lastOpened_ = false;
    QString lastFailure_;
};
