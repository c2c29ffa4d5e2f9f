// The status window of one printer: its per-printer record, the window set
// on the host's thread, the status manager's variables it lives on, and the
// exported entry points' bodies (src/Exports.cpp exports them).
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Rules.h"
#include "StatusTable.h"
#include "qvsrm.h"

namespace qvstatwin {

// Window messages.
inline constexpr UINT kLaunchDone = 0x415;
inline constexpr UINT kRefreshDone = 0x465;
// The main window's timer that ends a refresh left unanswered.
inline constexpr UINT_PTR kRefreshLimitTimer = 0x465;
inline constexpr UINT kShowHelp = 0x4CA;
inline constexpr UINT kPollDone = 2024;

// The variables the window registers, in table order.
enum Var : int {
  kPort, kPrinterExtStatus, kSpoolerQueue, kSendingJobInfo, kPrintingJobInfo, kPrinterQueue, kPrinterBinConfig,
  kPrinterOptConfig, kUserAuthority, kPrinterName, kCurrentStatus, kCompulsivePolling, kLMStatus, kTonerRemain,
  kErrCoverOpen, kErrPaperJam, kErrSupplies, kErrPeriodicChange, kCurrentFeeder, kErrNoPaper2, kServiceTag,
  kDisplayLang, kErrHWError, kErrHWErrorDetail, kDualLM, kSpoolerStatus, kDrumRemain, kErrSupplies2,
  kErrConsumables, kErrJamZone, kVariableCount
};
struct VariableSpec {
  const char16_t* name;
  int32_t size;  // -1: as the manager reports it
  UINT message;
  uint16_t refresh;  // bits 1 and 2: named in a refresh of kind 1 or 2
};
extern const VariableSpec kVariables[kVariableCount];
// The message that announces a variable; -1 for none.
int VariableOfMessage(UINT message);

struct Variable {
  std::vector<BYTE> value;
  bool read = false;  // has a buffer (zeros until a read succeeded)
};

// The alert sounds: one worker per window, ended and joined with it. A
// new sound stops the beeping of the one before.
class SoundWorker {
 public:
  ~SoundWorker() { Stop(); }
  void Play(int mode);
  void Stop();
  bool beeping() const { return beeping_.load(); }

 private:
  void Run();
  std::mutex lock_;
  std::condition_variable wake_;
  std::thread thread_;
  int pending_ = 0;
  bool stop_ = false;
  std::atomic<bool> beeping_{false};
};

struct Context {
  HACCEL accelerators = nullptr;
  HWND main = nullptr, tabFrame = nullptr, tab = nullptr, statusPage = nullptr, guidePanel = nullptr,
       orderPanel = nullptr, recoveryPanel = nullptr, consumables = nullptr, buttonBar = nullptr,
       tonerAlert = nullptr;
  HWND lastFocus = nullptr, alertFocus = nullptr;
  std::u16string mainClass, pictureClass, logoClass, linkClass;
  HWND orderLink = nullptr, alertOrderLink = nullptr, recycleLink = nullptr;
  int left = -1, top = -1, previousLeft = -1, previousTop = -1, width = 0, height = 0;
  HWND picture = nullptr, logo = nullptr;
  int logoWidth = 0, logoHeight = 57;

  HMODULE managerModule = nullptr;
  QVSRM_HANDLE manager = 0;
  PFN_OpenManagerExW open = nullptr;
  PFN_CloseManager closeManager = nullptr;
  PFN_GetPrinterStatusW get = nullptr;
  PFN_SetPrinterStatusDirectW direct = nullptr;
  PFN_SetReqPrinterStatusMsgW request = nullptr;
  PFN_ResSetPrinterStatus response = nullptr;
  PFN_UpdatePrinterStatusW update = nullptr;
  PFN_SetNotificationMsgW notifyOne = nullptr;
  PFN_SetNotificationMsgExW notifyGroup = nullptr;
  PFN_KillNotificationMsg kill = nullptr;
  PFN_RegSetValueHKLM regSetHklm = nullptr;
  QVSRM_HANDLE refreshRequest = 0;
  QVSRM_HANDLE groups[3] = {};

  std::u16string printer;
  DWORD displayMode = 0;
  DWORD suppression = 0;
  bool minimiseOnPopUp = false;
  std::u16string user;
  std::string driver;  // ANSI, as the spooler reports it, at most 67 bytes
  std::u16string helpFile, guide, troubleFile, troubleFolder, phoneFolder;
  uint16_t current = kRowFallback, previous = kRowFallback;
  Variable vars[kVariableCount];
  DWORD popUp = 4, popUpEx = 8;
  JobCounts jobs;
  bool refreshPending = false;
  // A refresh asked of the monitor holds the polling mutex until its answer,
  // and no longer than this (the monitor may never answer).
  DWORD refreshLimitMs = 30000;
  LANGID language = 1033;
  bool reorderFound = false;
  std::u16string supplies;  // the supplies program
  ModelConfiguration configuration;
  bool configurationChanged = false;
  HICON icons[14] = {};
  int availability = 0;
  HANDLE pollingMutex = nullptr;
  bool launchBusy = false;
  HWND warning = nullptr;
  int warningMode = 0;
  bool com = false;

  LevelClasses toner, drums;
  bool tonerAttention = false, wasteAttention = false;
  uint32_t wasteClasses = 0;
  int alertState = 0;
  bool jobSound = false, errorSound = false;
  SoundWorker sounds;
  // Each window has its own palette: printers' windows run on threads of
  // their own.
  HPALETTE palette = nullptr;
  HFONT bold = nullptr, alertBold = nullptr, linkFont = nullptr;
  // The troubleshooting page's launch: joined before the next and at the end.
  std::thread launcher;
  bool layingOut = false;  // the layout's own moves do not lay it out again
  bool destroyed = false;

  // Value of a variable (zeros until read); 0 when too short.
  uint32_t Dword(int var) const;
  const BYTE* Bytes(int var, size_t* size) const;
  StatusWords Words() const;
};

// The module the resources come from (the library's own).
void SetModule(HINSTANCE module);
HINSTANCE Module();

// The exported entry points.
DWORD InitializeStatusWindowEx(LPCSTR printer, LPCSTR reserved, HWND owner, HWND* window, HWND* windows,
                               HACCEL* accelerators, DWORD* count);
DWORD DisplayStatusWindow(HWND window, DWORD mode);
DWORD CloseStatusWindow(HWND window, DWORD force);
DWORD DestroyStatusWindow(HWND window);

// The window and dialog procedures (each behind the entry guard).
LRESULT CALLBACK MainWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StsBmpWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK LogoBmpWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK LinkBtnWndProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK BaseDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK StsDlgProc01(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK StsDlgProc02(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK StsDlgProc03(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK StsDlgProc04(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK CsmDlgProc01(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK BtnDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK TonerAlertDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK UGNotInstWarDlgProc(HWND, UINT, WPARAM, LPARAM);

// What the window shows, for the host's tests and its own.
Context* ContextOf(HWND main);

}  // namespace qvstatwin
