#pragma once

// The program's resources: numbers, texts, the main menu and accelerators,
// the About box and the player's form.

#include "platform/framework/dialog_template.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/framework_ids.h"
#include "platform/framework/menu.h"

#include <QString>
#include <vector>

inline constexpr framework::UINT IDR_MAINFRAME = 128; // menu, accelerators, icon, document string
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_TAVLO_FORM = 101;
inline constexpr int IDC_SHIFT_EDIT = 1000;
inline constexpr int IDC_SHIFT_SPIN = 1002;
inline constexpr int IDC_RIGHT_HAND_TEXT = 1003;
inline constexpr int IDC_LEFT_HAND_TEXT = 1004;
inline constexpr int IDD_SOLO_CHANNELS = 102;
inline constexpr int IDC_RIGHT_CHANNEL = 1010;
inline constexpr int IDC_LEFT_CHANNEL = 1011;
inline constexpr framework::UINT ID_PLAY_START = 32771;
inline constexpr framework::UINT ID_PLAY_STOP = 32772;
inline constexpr framework::UINT ID_FIRST_INPUT_DEVICE = 102;
inline constexpr framework::UINT ID_FIRST_OUTPUT_DEVICE = 201;
// Input items end before the output's first number.
inline constexpr int kMaxInputItems = int(ID_FIRST_OUTPUT_DEVICE - ID_FIRST_INPUT_DEVICE);
// Far above every device item: the view hands each command number to the
// device menus first, and one below their item count selects a device.
inline constexpr framework::UINT ID_PLAY_SOLO_CHANNELS = 33000;
inline constexpr framework::UINT ID_PLAY_SLOWER = 33001;
inline constexpr framework::UINT ID_PLAY_FASTER = 33002;
inline constexpr framework::UINT ID_PLAY_NORMAL_TEMPO = 33003;
inline constexpr framework::UINT ID_FILE_SAVE_PERFORMANCE = 33004;
inline constexpr framework::UINT ID_VIEW_NOTES_AHEAD = 33100;
inline constexpr framework::UINT ID_VIEW_ZOOM_IN = 33101;
inline constexpr framework::UINT ID_VIEW_ZOOM_OUT = 33102;
inline constexpr framework::UINT ID_PLAY_TAKE_REVIEW = 33103;
inline constexpr framework::UINT ID_FILE_ASK_BEFORE_DISCARDING = 33020;
// Space in the window: Stop while a song plays, else Start.
inline constexpr framework::UINT ID_PLAY_START_STOP = 33021;
inline constexpr framework::UINT ID_PLAY_SET_LOOP_START = 33200;
inline constexpr framework::UINT ID_PLAY_SET_LOOP_END = 33201;
inline constexpr framework::UINT ID_PLAY_LOOP = 33202;
inline constexpr framework::UINT ID_PLAY_CLEAR_LOOP = 33203;
inline constexpr framework::UINT ID_PLAY_COUNT_IN = 33204;
inline constexpr framework::UINT ID_INPUT_KEYS_ANY_CHANNEL = 33205;

inline const QString kAppTitle = QStringLiteral("Varnel"); // string AFX_IDS_APP_TITLE
// The settings' organisation: ~/.config/Varnel/Varnel.conf. Settings kept
// under the old one are taken over once.
inline const QString kRegistryKey = QStringLiteral("Varnel");
inline const QString kOldRegistryKey = QStringLiteral("Local AppWizard-Generated Applications");

inline const QString kDocString =
    QStringLiteral("Varnel\n\nVarnel\nMidi Files(*.mid)\n.mid\nVarnel.Document\nVarnel Document");
inline const QString kAppIcon = QStringLiteral(":/icons/varnel.svg");
inline const QString kInputMenuText = QStringLiteral("&Input Device");
inline const QString kOutputMenuText = QStringLiteral("&Output Device");
inline const QString kKeysAnyChannelText = QStringLiteral("Keys From &Any Channel");

// The version and the project's page (where users suggest their ideas),
// both from CMake's project().
[[nodiscard]] QString ProgramVersion();
[[nodiscard]] QString ProjectPage();

[[nodiscard]] framework::FrameResources MainFrameResources();
[[nodiscard]] const framework::DialogTemplate& AboutBoxTemplate();
[[nodiscard]] const framework::DialogTemplate& PlayerFormTemplate();
[[nodiscard]] const framework::DialogTemplate& SoloChannelsTemplate();
