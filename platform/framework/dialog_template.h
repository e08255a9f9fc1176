#pragma once

// Dialog and form resources: controls with their numbers, texts and places in
// dialog units (a quarter of the form font's average character width across,
// an eighth of its height down).

#include <QString>
#include <vector>

namespace framework {

enum class ControlKind { Static, Icon, Edit, SpinButton, PushButton, ComboBox };

// Styles a control may carry.
inline constexpr unsigned SS_LEFT = 0x0000;
inline constexpr unsigned SS_CENTER = 0x0001;
inline constexpr unsigned SS_NOPREFIX = 0x0080;
inline constexpr unsigned WS_EX_DLGMODALFRAME = 0x10000; // a sunken frame around a text
inline constexpr unsigned ES_NUMBER = 0x2000;            // digits only
inline constexpr unsigned WS_BORDER = 0x00800000;
inline constexpr unsigned WS_TABSTOP = 0x00010000;
inline constexpr unsigned BS_DEFPUSHBUTTON = 0x0001;
inline constexpr unsigned UDS_SETBUDDYINT = 0x0002;  // writes its position into the buddy
inline constexpr unsigned UDS_AUTOBUDDY = 0x0010;    // the control before it is its buddy
inline constexpr unsigned UDS_ARROWKEYS = 0x0020;    // the buddy's arrow keys move it
inline constexpr unsigned CBS_DROPDOWNLIST = 0x0003; // a list to choose from, nothing typed

inline constexpr int IDC_STATIC = -1;

struct ControlTemplate {
    ControlKind kind;
    int id;
    QString text; // for an icon: the image's resource path
    int x, y, cx, cy;
    unsigned style = 0;
};

struct DialogTemplate {
    int cx, cy;
    QString caption;
    // The desktop's sans-serif face at this size stands in for the face the
    // form was drawn with.
    int pointSize;
    std::vector<ControlTemplate> controls;
};

} // namespace framework
