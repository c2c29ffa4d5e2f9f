// What every part of the installer shares: the screen ids, the private
// messages, the values launched programs receive, the lock of the search
// state, the installer's folder and the pace of its fixed waits.
#pragma once

#include <string>

#include "akmt.h"
#include "qvplat/pace.h"
#include "windows.h"

namespace qvinst {

// The screens of the loop; a screen leaves the id of the next one.
enum ScreenId : int {
  SCR_EXIT = 0,
  SCR_MAIN_MENU = 1,
  SCR_SELECT_CONNECTION = 2,
  SCR_CONNECT_TO_NETWORK = 3,
  SCR_SEARCH_PRINTER = 4,
  SCR_PRINTER_FOUND = 5,
  SCR_PRINTER_FOUND_SETUP_NG = 6,
  SCR_CONNECT_VIA_WPS = 7,
  SCR_WIRELESS_CONNECTION = 8,
  SCR_CONFIRM_EULA = 9,
  SCR_CONNECT = 10,
  SCR_DISCONNECT = 11,
  SCR_CONFIRM_WIFI_STATUS = 12,
  SCR_SPLASH = 13,
  SCR_TOP = 14,
};

// The messages the installer and the configuration tool exchange (their
// numbers are fixed by the peer).
enum : UINT {
  WM_TOP_SCREEN_QUERY = 1124,
  WM_SHOW_TOP_SCREEN = 1125,
  WM_PEER_EXIT = 1126,
  WM_SHOW_WELCOME = 1127,  // to the tool; from the tool's search: WM_SEARCH_RESULT
  WM_SEARCH_RESULT = 1127,
  WM_SHOW_CONNECT_TO_NETWORK = 1128,
};

// The installer's own messages between its threads and screens, numbered
// from WM_APP so that none is taken for a dialog's own message.
enum : UINT {
  WM_WCN_RESULT = WM_APP + 10,
  WM_ETHERNET_SEARCH_RESULT = WM_APP + 11,
  WM_SEARCH_KIND = WM_APP + 13,
  WM_USB_SEARCH_RESULT = WM_APP + 12,  // the search screen's USB poll: the count
  WM_USB_COUNT = WM_APP + 20,          // the USB watch's count of the model's printers
  WM_CONNECT_WAIT_TICK = WM_APP + 30,  // the connect dialog's wait thread
  WM_CONNECT_WAIT_DONE = WM_APP + 31,
};
// The skinned links' Space key posts this to their dialog (the id in wParam).
inline constexpr UINT WM_LINK_KEY = 1234;

inline constexpr const char16_t* kHiddenTopScreenTitle = u"HIDE_3CLICK_TOP_SCREEN_TITLE";
inline constexpr const char16_t* kHiddenConnectTitle = u"HIDE_3CLICK_CONNECT_TO_NETWORK";
inline constexpr const char16_t* kToolHiddenTitle = u"HIDE_WELCOME_TITLE";
inline constexpr const char16_t* kMutexName = u"QVINST_WIRELESS_WAKEUP_2012";

// What launched programs receive through their placeholders.
struct InstallState {
  int LangID = 1033;
  std::u16string SSID;
  std::u16string PrinterName;
  std::u16string ModelName;
  std::u16string MacAddress;  // twelve lower-case hexadecimal digits, or empty
  std::u16string Mode = u"Lot4_On";
};
extern InstallState g_InstallState;

// Guards the search state the workers and the screens share: the stop
// request, the running search and printer-found screens, the wireless
// engine's waiting sinks and their events.
extern CCriticalSection g_csInstaller;
extern int g_bStopSearch;

// The installer's folder with its trailing backslash: where its settings,
// language file, programs and documents are. The program's own folder
// unless a test set another.
std::u16string InstallerFolder();
void SetInstallerFolder(const std::u16string& folder);

// The C library's wide-text-to-int reading: white space skipped, a sign,
// the digits up to the first other character; 0 without digits, the
// range's end for a number beyond it.
int TextToInt(const std::u16string& text);

// The pace of the installer's fixed waits (HKLM\SOFTWARE\Quorvel\Installer
// "PacePercent").
qvplat::Pace& InstallerPace();

}  // namespace qvinst
