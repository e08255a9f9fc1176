/*
 * Builds the main menu, its shortcuts and the layouts of two dialogs and a form as plain data for
 * the framework. The numbers from the header tie each command or control to the code that answers
 * it, so ID_PLAY_LOOP, for example, has to be the same in the menu and in the shortcut list. The
 * frame's resources are put together anew on each call. The dialog templates are built once, on
 * first use, and then handed out by reference, so callers share one unchanging copy of each.
 */
#include "app/resources.h"

using namespace framework;

namespace {

// An ampersand marks the letter that picks an entry from the keyboard, and no letter is used twice
// within one popup; a new entry needs a free one, which is why some marks sit inside a word, as in
// "Loo&p". The key named after a tab is only text here. The Ctrl keys with a letter, digit or sign
// are bound in MainFrameResources, so a changed shortcut has to be changed in both places.
std::vector<MenuItemTemplate> MainMenu() {
    MenuItemTemplate file{QStringLiteral("&File"), 0, MF_POPUP, {}};
    file.popup = {
        {QStringLiteral("&Open...\tCtrl+O"), ID_FILE_OPEN, MF_STRING, {}},
        {QStringLiteral("Save &Performance As..."), ID_FILE_SAVE_PERFORMANCE, MF_STRING, {}},
        {{}, 0, MF_SEPARATOR, {}},
        {QStringLiteral("Recent File"), ID_FILE_MRU_FILE1, MF_STRING | MF_GRAYED, {}},
        {{}, 0, MF_SEPARATOR, {}},
        {QStringLiteral("As&k Before Discarding a Take"), ID_FILE_ASK_BEFORE_DISCARDING,
         MF_STRING, {}},
        {QStringLiteral("E&xit"), ID_APP_EXIT, MF_STRING, {}},
    };
    // Space is no letter key: it toggles Start and Stop in the window.
    MenuItemTemplate play{QStringLiteral("&Play"), 0, MF_POPUP, {}};
    play.popup = {
        {QStringLiteral("&Start\tSpace"), ID_PLAY_START, MF_STRING, {}},
        {QStringLiteral("S&top\tSpace"), ID_PLAY_STOP, MF_STRING, {}},
        {{}, 0, MF_SEPARATOR, {}},
        {QStringLiteral("Solo &Channels..."), ID_PLAY_SOLO_CHANNELS, MF_STRING, {}},
        {{}, 0, MF_SEPARATOR, {}},
        {QStringLiteral("Slo&wer\tCtrl+-"), ID_PLAY_SLOWER, MF_STRING, {}},
        {QStringLiteral("&Faster\tCtrl++"), ID_PLAY_FASTER, MF_STRING, {}},
        {QStringLiteral("&Normal Tempo\tCtrl+0"), ID_PLAY_NORMAL_TEMPO, MF_STRING, {}},
        {{}, 0, MF_SEPARATOR, {}},
        {QStringLiteral("Set Loop St&art"), ID_PLAY_SET_LOOP_START, MF_STRING, {}},
        {QStringLiteral("Set Loop &End"), ID_PLAY_SET_LOOP_END, MF_STRING, {}},
        {QStringLiteral("&Loop\tCtrl+L"), ID_PLAY_LOOP, MF_STRING, {}},
        {QStringLiteral("Clear Loo&p"), ID_PLAY_CLEAR_LOOP, MF_STRING, {}},
        {QStringLiteral("Count-&In"), ID_PLAY_COUNT_IN, MF_STRING, {}},
        {{}, 0, MF_SEPARATOR, {}},
        {QStringLiteral("Take &Review..."), ID_PLAY_TAKE_REVIEW, MF_STRING, {}},
    };
    MenuItemTemplate view{QStringLiteral("&View"), 0, MF_POPUP, {}};
    // Notes Ahead is checked from the start, so whatever it switches has to start switched on for
    // the mark to be true.
    view.popup = {
        {QStringLiteral("Notes &Ahead"), ID_VIEW_NOTES_AHEAD, MF_STRING | MF_CHECKED, {}},
        {{}, 0, MF_SEPARATOR, {}},
        {QStringLiteral("Zoom &In\tCtrl+Wheel Up"), ID_VIEW_ZOOM_IN, MF_STRING, {}},
        {QStringLiteral("Zoom &Out\tCtrl+Wheel Down"), ID_VIEW_ZOOM_OUT, MF_STRING, {}},
    };
    MenuItemTemplate help{QStringLiteral("&Help"), 0, MF_POPUP, {}};
    help.popup = {{QStringLiteral("&About Varnel..."), ID_APP_ABOUT, MF_STRING, {}}};
    return {file, play, view, help};
}

} // namespace

QString ProgramVersion() {
    // QStringLiteral takes a literal at compile time, so the build has to define VARNEL_VERSION
    // with its quotes; the same holds for VARNEL_HOMEPAGE below.
    return QStringLiteral(VARNEL_VERSION);
}

QString ProjectPage() {
    return QStringLiteral(VARNEL_HOMEPAGE);
}

FrameResources MainFrameResources() {
    FrameResources resources;
    resources.menu = MainMenu();
    // Each key sends the same number as a menu entry, so both reach the same command. Space and
    // Ctrl with the wheel, though named in the menu, are not bound by this list.
    resources.accelerators = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), ID_FILE_OPEN},
        {QKeySequence(Qt::CTRL | Qt::Key_Minus), ID_PLAY_SLOWER},
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), ID_PLAY_FASTER},
        // The + shares its key with = on most keyboards.
        {QKeySequence(Qt::CTRL | Qt::Key_Equal), ID_PLAY_FASTER},
        {QKeySequence(Qt::CTRL | Qt::Key_0), ID_PLAY_NORMAL_TEMPO},
        {QKeySequence(Qt::CTRL | Qt::Key_L), ID_PLAY_LOOP},
    };
    resources.iconPath = kAppIcon;
    return resources;
}

const DialogTemplate& AboutBoxTemplate() {
    // The first call builds the template from global strings such as kAppTitle, so it must not
    // come from the initialiser of a global in another source file, which may run before those
    // strings exist.
    static const DialogTemplate about{
        240,
        85,
        QStringLiteral("About ") + kAppTitle,
        8,
        {
            {ControlKind::Icon, IDC_STATIC, kAppIcon, 11, 17, 21, 20},
            {ControlKind::Static, IDC_STATIC, kAppTitle + QStringLiteral(", Version ") +
             ProgramVersion(), 40, 10, 119, 8, SS_LEFT | SS_NOPREFIX},
            {ControlKind::PushButton, IDOK, QStringLiteral("OK"), 183, 7, 50, 14, BS_DEFPUSHBUTTON},
            {ControlKind::Static, IDC_STATIC,
             QStringLiteral("Suggest your own ideas on realtime midi control at\n") + ProjectPage(),
             14, 55, 210, 15, SS_CENTER | WS_EX_DLGMODALFRAME},
        }};
    return about;
}

const DialogTemplate& PlayerFormTemplate() {
    // The two hand lines have numbers of their own so that code can reword them; their first texts
    // match what practice::HandLabel gives for the default channels 1 and 2. The spin button must
    // stay directly after the edit field, because UDS_AUTOBUDDY pairs it with the control before
    // it, and UDS_SETBUDDYINT then writes its value there. The two also touch on screen: the edit
    // starts at 59 and is 18 wide, so the spin starts at 77.
    static const DialogTemplate form{
        234,
        112,
        QString(),
        8,
        {
            {ControlKind::Static, IDC_STATIC, QStringLiteral("1. Select midi devices"), 21, 7, 70,
             8},
            {ControlKind::Static, IDC_STATIC, QStringLiteral("2. Load a midi file"), 21, 17, 56, 8},
            {ControlKind::Static, IDC_STATIC, QStringLiteral("3. Start playing the midi file."),
             111, 7, 86, 8},
            {ControlKind::Static, IDC_STATIC,
             QStringLiteral("4. Press any keys on your midi keyboard to produce solo"), 111, 17,
             104, 17},
            {ControlKind::Static, IDC_RIGHT_HAND_TEXT,
             QStringLiteral("Right Hand (right of note C3) - MIDI Channel 1"), 33, 45, 146, 8},
            {ControlKind::Static, IDC_LEFT_HAND_TEXT,
             QStringLiteral("Left Hand (left of note C3) - MIDI Channel 2"), 33, 56, 140, 8},
            {ControlKind::Edit, IDC_SHIFT_EDIT, QString(), 59, 79, 18, 14,
             ES_NUMBER | WS_BORDER | WS_TABSTOP},
            {ControlKind::SpinButton, IDC_SHIFT_SPIN, QString(), 77, 79, 11, 14,
             UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ARROWKEYS},
            {ControlKind::Static, IDC_STATIC,
             QStringLiteral("Allowed time shift for solo notes (% of quarter note)"), 95, 78, 80,
             19},
        }};
    return form;
}

const DialogTemplate& SoloChannelsTemplate() {
    // CBS_DROPDOWNLIST lets a channel be picked but not typed, so a choice can only be one of the
    // listed entries, and the template itself lists none. The order of the controls is also the
    // order Tab walks them: right hand, left hand, OK, Cancel. The buttons end at 231 + 47 = 278,
    // as does the explanation at 7 + 271, which leaves the same margin of 7 on both sides of the
    // 285 wide dialog.
    static const DialogTemplate dialog{
        285,
        76,
        QStringLiteral("Solo Channels"),
        8,
        {
            {ControlKind::Static, IDC_STATIC, QStringLiteral("Right hand:"), 7, 9, 44, 8},
            {ControlKind::ComboBox, IDC_RIGHT_CHANNEL, QString(), 54, 7, 170, 12,
             CBS_DROPDOWNLIST | WS_TABSTOP},
            {ControlKind::Static, IDC_STATIC, QStringLiteral("Left hand:"), 7, 27, 44, 8},
            {ControlKind::ComboBox, IDC_LEFT_CHANNEL, QString(), 54, 25, 170, 12,
             CBS_DROPDOWNLIST | WS_TABSTOP},
            {ControlKind::PushButton, IDOK, QStringLiteral("OK"), 231, 7, 47, 14,
             BS_DEFPUSHBUTTON | WS_TABSTOP},
            {ControlKind::PushButton, IDCANCEL, QStringLiteral("Cancel"), 231, 25, 47, 14,
             WS_TABSTOP},
            {ControlKind::Static, IDC_STATIC,
             QStringLiteral("Keys from C3 up play the right hand, keys below it the left; one "
                            "channel for both is split at C3. A hand set to None leaves every "
                            "key to the other."),
             7, 46, 271, 24},
        }};
    return dialog;
}
