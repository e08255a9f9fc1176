#pragma once

// The "&Input Device" and "&Output Device" popups: one item per device the
// system reported when they were built (the output's with the mapper after
// them), and the chosen device checked.

#include "platform/framework/menu.h"

#include <QString>
#include <cstdint>

class CPlayer;

class CInDeviceMenu {
public:
    virtual ~CInDeviceMenu() = default;

    void Build(framework::CMenu& bar, int position, const QString& text, framework::UINT first);
    void Bind(CPlayer* player) { player_ = player; }
    // n is a device position or an item's command number: that device is
    // opened. 1 when n was the menu's, else 0.
    virtual int OnCommand(framework::UINT n);

    int32_t GetDeviceCount() const { return deviceCount_; }
    framework::CMenu GetPopup() const { return popup_; }
    // Whether the device of the last choice opened, and if not, why, in the
    // device's words (empty when it gave none).
    bool LastOpened() const { return lastOpened_; }
    const QString& LastFailure() const { return lastFailure_; }

private:
    framework::CMenu popup_;
    int32_t deviceCount_ = 0;
    framework::UINT first_ = 0;
    CPlayer* player_ = nullptr;
    bool lastOpened_ = false;
    QString lastFailure_;
};

class COutDeviceMenu {
public:
    virtual ~COutDeviceMenu() = default;

    void Build(framework::CMenu& bar, int position, const QString& text, framework::UINT first);
    void Bind(CPlayer* player) { player_ = player; }
    virtual int OnCommand(framework::UINT n);

    int32_t GetItemCount() const { return itemCount_; }
    uint16_t GetMapperCommand() const { return mapperCommand_; }
    framework::CMenu GetPopup() const { return popup_; }
    bool LastOpened() const { return lastOpened_; }
    const QString& LastFailure() const { return lastFailure_; }

private:
    framework::CMenu popup_;
    int32_t itemCount_ = 0;
    uint16_t mapperCommand_ = 0;
    framework::UINT first_ = 0;
    CPlayer* player_ = nullptr;
    bool lastOpened_ = false;
    QString lastFailure_;
};
