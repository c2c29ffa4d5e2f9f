// The installer dialog library's module-wide state and what its pages
// share: the web-pack flag, the dialog status and the result cells the
// modeless dialogs fill, the current modeless dialog with its thread, and
// the text slots read out of the caller's records.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "UXDialog.h"
#include "akapp.h"
#include "win/wincrypt.h"  // SecureZeroMemory
#include "qvinst/DialogRecords.h"

namespace qvdlg {

using namespace qvinst;

// The text of a slot: up to its NUL, never past the slot (a slot the caller
// left without one is read to its end).
template <size_t N>
CString Slot(const char16_t (&slot)[N]) {
  size_t n = 0;
  while (n < N && slot[n] != 0) ++n;
  return CString(slot, static_cast<int>(n));
}

// Copies a text into a slot, cut to fit with its NUL.
template <size_t N>
void ToSlot(char16_t (&slot)[N], const CString& text) {
  const size_t n = std::min<size_t>(static_cast<size_t>(text.GetLength()), N - 1);
  std::copy_n(text.GetString(), n, slot);
  std::fill(slot + n, slot + N, 0);
}

// Private messages of the modeless dialogs (WM_USER = 1024).
enum : UINT {
  kShowMessage = 1029,
  kShowError = 1030,
  kShowReboot = 1031,
  kSetFlowText = 1032,
  kCloseMessage = 1034,
  kHide = 1035,
  kShow = 1036,
  kAddRemotePc = 5000,
  kSetRemotePc = 5001,
  kRemoteMessage = 5002,
  kSetPosition = 5003,
  // The page's own: its banner drawn again once the page is up.
  kDrawBanner = 0x8000 + 1,
};

class CModelessPage;

// One modeless dialog: its object, the thread that runs it modally and the
// event set once its window is initialised (or its thread has ended).
struct ModelessRun {
  ModelessRun();
  ~ModelessRun();
  ModelessRun(const ModelessRun&) = delete;
  ModelessRun& operator=(const ModelessRun&) = delete;

  std::unique_ptr<CModelessPage> dialog;
  HANDLE thread = nullptr;
  HANDLE ready = nullptr;
  std::atomic<HWND> window{nullptr};
  // Records of posted 5000/5001 messages the dialog has not taken yet;
  // what is left when it ends goes with the run.
  std::mutex pendingLock;
  std::vector<std::unique_ptr<RemotePCData>> pending;
  std::unique_ptr<RemotePCData> TakePending(const RemotePCData* record);
};

struct ModuleState {
  int webPack = 0;
  std::atomic<int> status{0};
  std::atomic<int> position{0};
  std::atomic<ModelessRun*> current{nullptr};
  // The remote-PC data cell and the two answer cells: written by a dialog's
  // thread, copied out by the caller's.
  std::mutex cellLock;
  RemotePCData remoteCell{};
  TwoAnswers errorCell{};
  TwoAnswers rebootCell{};
  // Every modeless dialog started and not yet released.
  std::mutex runsLock;
  std::vector<std::unique_ptr<ModelessRun>> runs;
};

ModuleState& State();

// Clears the password of the remote-PC data cell.
void WipeRemotePassword();

// The drvinstdll.ini beside the executable of the process: the web-pack
// flag (Setting / WebPack above 0).
int ReadWebPack(const CString& iniPath);
CString SettingsIniPath();

}  // namespace qvdlg
