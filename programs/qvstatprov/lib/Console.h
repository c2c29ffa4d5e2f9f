// The status console: the hidden top-level window of qvstatprov that runs
// everything on its thread: the two-stage start-up, the tray icon and its
// menu, the poll timer, the printers' notifications, the commands handed
// over by other programs, its dialogs, and the ordered shut-down.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "Commands.h"
#include "Language.h"
#include "Printers.h"

namespace qvstatprov {

inline constexpr const char16_t* kConsoleClass = u"QVSTATPROVWndClass";
inline constexpr const char16_t* kClosingClass = u"QVSTATPROVDesClass";
inline constexpr const char16_t* kConsoleTitle = u"Status Monitor Console";

// The console's messages (WM_USER based).
inline constexpr UINT kTrayMessage = 1025;
inline constexpr UINT kMenuCommandMessage = 1028;
inline constexpr UINT kWebPageDoneMessage = 1035;
inline constexpr UINT kRefreshMessage = 1036;
inline constexpr UINT kSelectionListClose = 1125;
inline constexpr UINT kToolBoxConsoleExit = 1127;
inline constexpr UINT kTrayIconId = 2000;
inline constexpr UINT_PTR kStartTimer = 1;

// Tray icon states: 0 ready, 1 error, 2 warning, 3 no icon.
inline constexpr DWORD kNoIcon = 3;

// What the console knows once its start-up is complete.
struct ConsoleState {
  LANGID language = 1033;
  HelpFiles help;
  DWORD iconState = kNoIcon;
  std::unique_ptr<Printers> printers;
};

class Console {
 public:
  // Registers the classes and makes the hidden window (after the wait for
  // the status database service); null when it cannot be made.
  static Console* Create(HINSTANCE instance, LANGID language, bool soundAlerts, ATOM ownCommand);
  static Console* Instance();
  ~Console();

  HWND window() const { return window_; }
  ConsoleState* state() const { return state_.get(); }
  bool starting() const { return starting_; }
  // Offers a message to the console's modeless dialogs.
  bool OfferToDialogs(MSG* msg);

  // The tray icon state the printers' "IconState" values give.
  DWORD ComputeIconState() const;
  // The tray menu: the File menu of the resources (`full`) or only the
  // printers; the caller destroys it.
  HMENU BuildTrayMenu(bool full) const;
  // A command text as a second instance or a program hands it over.
  void ProcessCommand(const std::u16string& text);
  // A printer's web page is being opened: a further request waits for it.
  bool OpeningWebPage() const { return webPageBusy_; }

  // The message kinds of the console's message box.
  enum class Message { kNoPrinters, kNotInstalled, kListNotInstalled, kListNoMemory };
  void ShowMessage(Message kind, const std::u16string& printer = {}, const std::u16string& device = {});

 private:
  explicit Console(HINSTANCE instance) : instance_(instance) {}
  static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

  void OnCreate();
  void StageTwo();
  void OnCommand(UINT id);
  void Poll(bool timed);
  void UpdateIcon(bool force);
  void SetTrayIcon(DWORD state);
  void ShowTrayMenu(bool full);
  void ShowPrinter(const std::u16string& name, unsigned mode);
  void OpenWebPage(const std::u16string& port, bool monitored);
  void ShowSettings();
  void ShowAbout();
  void ShowClosing();
  void ShutDown();
  void SessionChanged(WPARAM kind);
  void Display(MonitoredPrinter* p, unsigned mode);
  void LaunchFailed(int result);

  static INT_PTR CALLBACK SettingsProc(HWND, UINT, WPARAM, LPARAM);
  static INT_PTR CALLBACK AboutProc(HWND, UINT, WPARAM, LPARAM);
  static INT_PTR CALLBACK ClosingProc(HWND, UINT, WPARAM, LPARAM);
  HWND MakeDialog(UINT id, DLGPROC proc);

  HINSTANCE instance_;
  HWND window_ = nullptr;
  UINT taskbarCreated_ = 0;
  LANGID language_ = 1033;
  bool soundAlerts_ = false;
  ATOM ownCommand_ = 0;
  bool starting_ = true;
  bool sessionEnding_ = false;
  bool closing_ = false;
  bool iconAdded_ = false;
  std::atomic<bool> webPageBusy_{false};
  std::unique_ptr<ConsoleState> state_;
  HWND settings_ = nullptr;
  HWND about_ = nullptr;
  HWND closingDialog_ = nullptr;
  HFONT aboutFont_ = nullptr;
  // Set once the console is gone, which ends the shut-down's watchdog.
  HANDLE shutDownDone_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

// The centre of the work area for a dialog of this size.
POINT CentredOrigin(const RECT& work, int width, int height);

}  // namespace qvstatprov
