#pragma once

// The framework's own command numbers, string numbers and window styles.

#include <cstdint>

namespace framework {

inline constexpr uint32_t ID_FILE_OPEN = 57601;
inline constexpr uint32_t ID_FILE_MRU_FILE1 = 57616;
inline constexpr uint32_t ID_FILE_MRU_FILE4 = 57619;
inline constexpr uint32_t ID_APP_ABOUT = 57664;
inline constexpr uint32_t ID_APP_EXIT = 57665;
inline constexpr uint32_t AFX_IDS_APP_TITLE = 57344;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Frame styles.
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
// The title shows the document's name with the application's.
inline constexpr uint32_t FWS_ADDTOTITLE = 0x00008000;

} // namespace framework
