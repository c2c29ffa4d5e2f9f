// The printers the status console monitors: every queue whose driver has a
// model key with status variables. Each has its status-manager handle, its
// notifications, and, when its model names a status window library, a
// thread of its own that carries the status window.
//
// The status window's functions run only on that thread (it owns the
// window); the console hands them over as thread messages. The library is
// unloaded only once the thread has ended.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StatusManager.h"

namespace qvstatprov {

// "ADDFUNC" bits of a model key.
inline constexpr DWORD kAddModelTool = 1u << 0;
inline constexpr DWORD kAddAlwaysStatusWindow = 1u << 1;
inline constexpr DWORD kAddSharedPort = 1u << 2;
inline constexpr DWORD kAddSoundAlerts = 1u << 3;

// Per-printer messages of the console: the base plus the printer's index.
inline constexpr UINT kPrinterNameBase = 1124;   // up to 2023
inline constexpr UINT kPortChangedBase = 16025;  // up to 21024
inline constexpr UINT kIconUpdateMessage = 1033;
inline constexpr UINT kPrinterMenuBase = 10000;  // up to 15000
// The indices every per-printer message and menu id has room for.
inline constexpr uint32_t kMaxPrinters = 900;

// The status window library's entry points.
extern "C" {
typedef DWORD(WINAPI* PFN_InitializeStatusWindowEx)(LPCSTR printer, LPCSTR reserved, HWND owner, HWND* window,
                                                    HWND* windows, HACCEL* accelerators, DWORD* count);
typedef DWORD(WINAPI* PFN_InitializeStatusWindow)(LPCSTR printer, LPCSTR reserved, HWND owner, HWND* window,
                                                  HWND* dialogWindow, HACCEL* accelerators);
typedef DWORD(WINAPI* PFN_DisplayStatusWindow)(HWND window, DWORD mode);
typedef DWORD(WINAPI* PFN_CloseStatusWindow)(HWND window, DWORD force);
typedef DWORD(WINAPI* PFN_DestroyStatusWindow)(HWND window);
}

struct MonitoredPrinter {
  std::u16string name;
  std::u16string driverName;
  std::u16string deviceName;
  uint32_t index = 0;
  DWORD addFunc = 0;
  PortData port;
  std::shared_ptr<ManagerHandle> manager;
  QVSRM_HANDLE notification = 0;

  HMODULE library = nullptr;
  HWND statusWindow = nullptr;
  PFN_InitializeStatusWindowEx initializeEx = nullptr;
  PFN_InitializeStatusWindow initialize = nullptr;
  PFN_DisplayStatusWindow display = nullptr;
  PFN_CloseStatusWindow close = nullptr;
  PFN_DestroyStatusWindow destroy = nullptr;
  HACCEL accelerators = nullptr;
  std::vector<HWND> dialogWindows;
  HWND singleDialogWindow = nullptr;

  HANDLE thread = nullptr;
  DWORD threadId = 0;
  bool dualDone = false;

  // Runs `work` on the printer's own thread and waits at most `wait` ms
  // for it; false when the thread is gone or did not take it in time.
  bool RunOnOwner(std::function<void()> work, DWORD wait);
};

using PrinterList = std::vector<std::unique_ptr<MonitoredPrinter>>;

// The queue of the spooler that a driver name matches.
struct Queue {
  std::u16string name;
  std::u16string driver;
};
// Local and connected queues; false when the spooler does not answer.
bool ListQueues(std::vector<Queue>* out, bool retry);
// Names of the model keys that have "Status Variables".
std::vector<std::u16string> ModelKeys();
// A driver name matches a model key exactly or the key from its fifth
// character on (case-sensitive both).
bool MatchesModelKey(const std::u16string& driver, const std::vector<std::u16string>& keys,
                     std::u16string* key = nullptr);

class Printers {
 public:
  explicit Printers(HWND console) : console_(console) {}
  ~Printers();

  // The start-up list; false when no queue matched.
  bool Build();
  // Takes up added and removed queues.
  void Update();
  // "DualLM" of every printer that shares its port with a queue of another
  // driver for the same device.
  void MarkDualLm();
  // By queue name, ignoring case; equal names keep their order.
  void Sort();

  MonitoredPrinter* ByIndex(uint32_t index) const;
  MonitoredPrinter* ByName(const std::u16string& name) const;
  const PrinterList& list() const { return list_; }
  bool empty() const { return list_.empty(); }

  // The notifications: "PrinterName" and "PortEx" of one printer.
  void NameChanged(uint32_t index);
  void PortChanged(uint32_t index);

  // Shut-down: every status window closed and destroyed, every printer gone.
  void Clear();

 private:
  bool Add(const Queue& queue, uint32_t index);
  void Remove(MonitoredPrinter* p);
  uint32_t LowestFreeIndex() const;

  HWND console_;
  PrinterList list_;
};

// Posts `message` to every top-level window of `className` (compared
// exactly); with a title, only to windows of that title.
void PostToClass(const char16_t* className, UINT message, WPARAM wParam, LPARAM lParam,
                 const std::u16string* title = nullptr);

}  // namespace qvstatprov
