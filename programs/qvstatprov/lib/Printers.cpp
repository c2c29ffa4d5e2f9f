/*
 * Keeps the list of monitored queues in step with the spooler and gives each entry a thread that
 * opens its manager handle, loads its model's window library and then pumps that window's
 * messages. Starting an entry blocks the caller until the thread has filled the node, and from
 * then on window functions reach the thread as posted tasks. Ending runs in reverse: window closed
 * by a task, handle released, thread joined, library unloaded. The index given on adding is the
 * offset in the printer's own messages, so it stays with the printer however the list is sorted or
 * shrinks.
 */
#include "Printers.h"

#include <algorithm>
#include <cstring>

#include "StatusMonitorTree.h"
#include "qvplat/text.h"

namespace qvstatprov {

namespace {

// A thread message the printer's thread answers by running the task.
constexpr UINT kRunTaskMessage = WM_APP + 0x10;
// How long removal and shut-down wait for a printer's thread to end.
constexpr DWORD kThreadEndWait = 10000;
constexpr UINT kToolBoxPrinterRemoved = 1126;

// Shared by the waiting caller and the printer's thread. The event is closed when the last of them
// lets go, so a task that finishes after the caller's wait ran out still signals a valid handle.
struct Task {
  std::function<void()> work;
  HANDLE done = nullptr;
  ~Task() {
    if (done) CloseHandle(done);
  }
};

// A bounded text value of a key (`maxChars` characters at most).
std::u16string ReadText(HKEY key, const char16_t* name, size_t maxChars) {
  // A value that is too long is refused, not cut: RegGetValueW fails when the text and its
  // terminator do not fit, and the caller gets an empty string, as for a missing value.
  std::vector<WCHAR> buffer(maxChars + 1, 0);
  DWORD size = static_cast<DWORD>(maxChars * sizeof(WCHAR));
  if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr, buffer.data(), &size) !=
      ERROR_SUCCESS)
    return {};
  buffer[maxChars] = 0;
  return buffer.data();
}

// The caller closes the key; null means it could not be opened.
HKEY OpenModelKey(const std::u16string& driver) {
  HKEY key = nullptr;
  std::u16string path = std::u16string(qvstatus::kPrintersKey) + u"\\" + driver;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS ? key : nullptr;
}

// A missing value, or one that is not a DWORD, counts as no bits set.
DWORD ReadAddFunc(HKEY key) {
  DWORD value = 0, size = 4;
  if (RegGetValueW(key, nullptr, u"ADDFUNC", RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) return 0;
  return value;
}

// The status window library of the printer's model, loaded and started.
void BindStatusWindow(MonitoredPrinter* p, HWND console) {
  HKEY key = OpenModelKey(p->driverName);
  if (!key) return;
  std::u16string path = ReadText(key, u"PSW", 260);
  p->addFunc = ReadAddFunc(key);
  RegCloseKey(key);
  if (path.empty()) return;
  p->library = LoadLibraryW(path.c_str());
  if (!p->library) return;
  p->initializeEx =
      reinterpret_cast<PFN_InitializeStatusWindowEx>(GetProcAddress(p->library, "InitializeStatusWindowEx"));
  p->initialize = reinterpret_cast<PFN_InitializeStatusWindow>(GetProcAddress(p->library, "InitializeStatusWindow"));
  p->display = reinterpret_cast<PFN_DisplayStatusWindow>(GetProcAddress(p->library, "DisplayStatusWindow"));
  p->close = reinterpret_cast<PFN_CloseStatusWindow>(GetProcAddress(p->library, "CloseStatusWindow"));
  p->destroy = reinterpret_cast<PFN_DestroyStatusWindow>(GetProcAddress(p->library, "DestroyStatusWindow"));
  // Display, close, destroy and one of the two initializers are all required. Without them
  // statusWindow stays null and the thread ends at once, while the library stays loaded until
  // EndPrinter.
  if (!p->destroy || !p->display || !p->close || (!p->initializeEx && !p->initialize)) return;
  std::string name = qvplat::ToAnsi(p->name);
  DWORD rc = 1;
  if (p->initializeEx) {
    // The extended initializer is called twice: first without an array, to learn how many dialog
    // windows there are, then with dialogWindows sized from that count.
    DWORD count = 0;
    rc = p->initializeEx(name.c_str(), "", console, &p->statusWindow, nullptr, &p->accelerators, &count);
    if (rc == 0) {
      // A library that asks for an absurd number is not believed.
      p->dialogWindows.assign(std::min<DWORD>(count, 64), nullptr);
      rc = p->initializeEx(name.c_str(), "", console, &p->statusWindow, p->dialogWindows.data(), &p->accelerators,
                           &count);
    }
  } else {
    rc = p->initialize(name.c_str(), "", console, &p->statusWindow, &p->singleDialogWindow, &p->accelerators);
  }
  // A failed start may still have left a window. It is destroyed here because this thread owns it,
  // and the null handle then keeps PrinterThread out of its message loop.
  if (rc != 0) {
    if (p->statusWindow) {
      p->close(p->statusWindow, 1);
      p->destroy(p->statusWindow);
    }
    p->dialogWindows.clear();
    p->statusWindow = nullptr;
  }
}

// MarkDualLm compares this name to tell whether queues of different drivers stand for the same
// device.
void ReadDeviceName(MonitoredPrinter* p) {
  HKEY key = OpenModelKey(p->driverName);
  if (!key) return;
  p->deviceName = ReadText(key, u"DeviceName", 520);
  if (p->deviceName.empty()) p->deviceName = ReadText(key, u"PrinterModel", 520);
  if (!p->addFunc) p->addFunc = ReadAddFunc(key);
  RegCloseKey(key);
}

void ReadPort(MonitoredPrinter* p) {
  std::vector<BYTE> value;
  // When the value cannot be read, the port keeps what it held before.
  if (p->manager && p->manager->Read(u"PortEx", &value, kPortExSize)) p->port = ParsePortEx(value);
}

struct ThreadStart {
  MonitoredPrinter* printer;
  HWND console;
  HANDLE ready;
};

// The printer's thread: fills its node, then carries its status window.
DWORD WINAPI PrinterThread(LPVOID param) {
  // Copied first, since the original lives on StartThread's stack and is gone soon after the ready
  // event is set.
  ThreadStart start = *static_cast<ThreadStart*>(param);
  MonitoredPrinter* p = start.printer;
  p->manager = ManagerHandle::Open(p->name);
  if (p->manager) {
    // The messages stand in the order of the names below. Index 2 gets 1126 for its name and 16027
    // for its port; the icon message is the same for every printer and carries no index.
    const UINT messages[3] = {kPrinterNameBase + p->index, kPortChangedBase + p->index, kIconUpdateMessage};
    QVSRM_HANDLE cookie = 0;
    if (Manager().notify(p->manager->get(), 3, u"PrinterName;PortEx;IconState;", start.console, messages, &cookie) ==
        QVSRM_OK)
      p->notification = cookie;
  }
  BindStatusWindow(p, start.console);
  ReadDeviceName(p);
  if (p->manager) p->manager->WriteDword(u"RunningPSW", p->statusWindow ? 1 : 0);
  ReadPort(p);
  // The queue exists before the console may hand this thread its first task.
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  // From the ready event on the thread uses only these local copies, never p: the console may then
  // change the node, or delete it when EndPrinter's wait for this thread runs out.
  HWND window = p->statusWindow;
  HACCEL accelerators = p->accelerators;
  std::vector<HWND> dialogs = p->dialogWindows;
  HWND single = p->singleDialogWindow;
  // Without a status window there is nothing to carry; the library stays
  // loaded until the printer goes.
  bool loop = p->library != nullptr && p->statusWindow != nullptr;
  SetEvent(start.ready);
  if (!loop) return 0;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Thread messages have no window. A message with the same number that is meant for a window
    // goes on to normal dispatch.
    if (!msg.hwnd && msg.message == kRunTaskMessage) {
      auto* task = reinterpret_cast<std::shared_ptr<Task>*>(msg.wParam);
      (*task)->work();
      SetEvent((*task)->done);
      // The posted heap copy of the shared pointer belongs to this thread. If the caller has
      // stopped waiting, this frees the task and its event.
      delete task;
      continue;
    }
    // Accelerators come first, then the dialog windows' keyboard handling, then normal dispatch; a
    // message taken by one step must not reach the next.
    if (window && accelerators && TranslateAcceleratorW(window, accelerators, &msg)) continue;
    bool handled = false;
    for (HWND d : dialogs)
      if (d && IsDialogMessageW(d, &msg)) {
        handled = true;
        break;
      }
    if (!handled && single && IsDialogMessageW(single, &msg)) handled = true;
    if (handled) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Tasks still queued are dropped with the queue.
  while (PeekMessageW(&msg, nullptr, kRunTaskMessage, kRunTaskMessage, PM_REMOVE))
    if (!msg.hwnd) delete reinterpret_cast<std::shared_ptr<Task>*>(msg.wParam);
  return 0;
}

bool StartThread(MonitoredPrinter* p, HWND console) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ready) return false;
  ThreadStart start{p, console, ready};
  p->thread = CreateThread(nullptr, 0, PrinterThread, &start, 0, &p->threadId);
  // No time limit here: a library that is slow to initialize holds up the caller for as long. The
  // wait also keeps `start` and the event alive until the thread no longer needs them.
  if (p->thread) WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
  return p->thread != nullptr;
}

// Ends a printer: its status window closed and destroyed on its own thread,
// its notifications and handle given back, its thread joined and only then
// its library unloaded.
void EndPrinter(MonitoredPrinter* p) {
  if (p->statusWindow) {
    HWND w = p->statusWindow;
    auto close = p->close;
    auto destroy = p->destroy;
    // The lambda holds copies of the window and the functions, not p, because the task may still
    // run after this wait has given up and the node is gone.
    p->RunOnOwner(
        [w, close, destroy] {
          close(w, 1);
          destroy(w);
        },
        kThreadEndWait);
    if (p->manager) p->manager->WriteDword(u"RunningPSW", 0);
  }
  // Cancelling needs the open handle, so it comes before the reset. The reset drops only this
  // node's reference; a PollGroup may still share the handle.
  if (p->notification && p->manager) Manager().kill(p->manager->get(), p->notification);
  p->notification = 0;
  p->manager.reset();
  bool ended = true;
  if (p->thread) {
    // Closing the thread handle does not end the thread, so the outcome of the wait is kept to
    // decide about the library.
    ended = WaitForSingleObject(p->thread, kThreadEndWait) == WAIT_OBJECT_0;
    CloseHandle(p->thread);
    p->thread = nullptr;
  }
  // A thread that still runs may still be inside the library's code.
  if (p->library && ended) FreeLibrary(p->library);
  p->library = nullptr;
  p->statusWindow = nullptr;
}

}  // namespace

// Must be called from another thread when `wait` is not zero, since the printer's own thread would
// wait for a loop it is itself holding up. After a time-out the work may still run later, so
// whatever it captures must outlive the call.
bool MonitoredPrinter::RunOnOwner(std::function<void()> work, DWORD wait) {
  if (!thread || WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) return false;
  auto task = std::make_shared<Task>();
  task->work = std::move(work);
  task->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!task->done) return false;
  auto* posted = new std::shared_ptr<Task>(task);
  if (!PostThreadMessageW(threadId, kRunTaskMessage, reinterpret_cast<WPARAM>(posted), 0)) {
    delete posted;
    return false;
  }
  // With no wait, true means only that the task was posted.
  if (wait == 0) return true;
  // Waiting on the thread as well ends the wait early if it exits without running the task. If
  // both are signalled the lower index is reported, so a finished task still counts as done.
  HANDLE waits[2] = {task->done, thread};
  return WaitForMultipleObjects(2, waits, FALSE, wait) == WAIT_OBJECT_0;
}

// Each attempt asks for the size and then fetches. If the list grew in between, the fetch fails
// and is tried again at once; other failures of the size call wait 500 ms, at most 20 times or 10
// seconds in all. Without `retry` the first failure returns false.
bool ListQueues(std::vector<Queue>* out, bool retry) {
  out->clear();
  for (int attempt = 0; attempt < 20; ++attempt) {
    DWORD needed = 0, count = 0;
    if (EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &needed, &count))
      return true;  // no printers
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      if (!retry) return false;
      Sleep(500);
      continue;
    }
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, buffer.data(), needed, &needed,
                       &count)) {
      if (!retry) return false;
      continue;
    }
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    // The names point into `buffer`, so they are copied before it goes. Null names become empty,
    // and Build and Update skip those.
    for (DWORD i = 0; i < count; ++i)
      out->push_back(Queue{info[i].pPrinterName ? info[i].pPrinterName : u"",
                           info[i].pDriverName ? info[i].pDriverName : u""});
    return true;
  }
  return false;
}

std::vector<std::u16string> ModelKeys() {
  std::vector<std::u16string> keys;
  HKEY printers = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, qvstatus::kPrintersKey, 0, KEY_READ, &printers) != ERROR_SUCCESS)
    return keys;
  for (DWORD i = 0;; ++i) {
    WCHAR name[521];
    DWORD length = 520;
    if (RegEnumKeyExW(printers, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::u16string path = std::u16string(name, length) + u"\\" + qvstatus::kStatusVariablesKey;
    HKEY variables = nullptr;
    if (RegOpenKeyExW(printers, path.c_str(), 0, KEY_READ, &variables) == ERROR_SUCCESS) {
      RegCloseKey(variables);
      keys.emplace_back(name, length);
    }
  }
  RegCloseKey(printers);
  return keys;
}

// The key "ABCDModel X" matches the driver "ABCDModel X" and also "Model X". The length test keeps
// a four-character key from matching an empty driver name. The first matching key wins.
bool MatchesModelKey(const std::u16string& driver, const std::vector<std::u16string>& keys, std::u16string* key) {
  for (const auto& k : keys) {
    if (driver == k || (k.size() > 4 && driver == std::u16string_view(k).substr(4))) {
      if (key) *key = k;
      return true;
    }
  }
  return false;
}

Printers::~Printers() { Clear(); }

// Only a thread that cannot start makes this fail. A printer without a manager handle or a status
// window is still listed.
bool Printers::Add(const Queue& queue, uint32_t index) {
  auto p = std::make_unique<MonitoredPrinter>();
  p->name = queue.name;
  p->driverName = queue.driver;
  p->index = index;
  if (!StartThread(p.get(), console_)) return false;
  list_.push_back(std::move(p));
  return true;
}

bool Printers::Build() {
  std::vector<Queue> queues;
  if (!ListQueues(&queues, true)) return false;
  std::vector<std::u16string> keys = ModelKeys();
  if (keys.empty() || queues.empty()) return false;
  bool any = false;
  for (const Queue& q : queues) {
    if (q.name.empty() || q.driver.empty() || !MatchesModelKey(q.driver, keys)) continue;
    uint32_t index = LowestFreeIndex();
    if (index >= kMaxPrinters) break;
    if (!Add(q, index)) break;
    any = true;
  }
  return any;
}

// Indices of removed printers are used again. A result of kMaxPrinters means that none is free,
// and the callers stop adding.
uint32_t Printers::LowestFreeIndex() const {
  std::vector<bool> used(kMaxPrinters, false);
  for (const auto& p : list_)
    if (p->index < kMaxPrinters) used[p->index] = true;
  uint32_t i = 0;
  while (i < kMaxPrinters && used[i]) ++i;
  return i;
}

void Printers::Remove(MonitoredPrinter* p) {
  // Posted while the node still exists, because its name is the window title the second call looks
  // for. After the erase below p is dangling.
  PostToClass(u"QVToolBoxWndClass", kToolBoxPrinterRemoved, 0, 0);
  PostToClass(u"QVLauncherClass", kToolBoxPrinterRemoved, 0, 0, &p->name);
  EndPrinter(p);
  list_.erase(std::remove_if(list_.begin(), list_.end(), [p](const auto& q) { return q.get() == p; }), list_.end());
}

// A failed listing leaves the printers as they are, so a spooler that does not answer removes
// nothing. A queue "Office" that goes from driver A to driver B is removed as (Office, A) and
// added again in the same call, with a new thread.
void Printers::Update() {
  std::vector<Queue> queues;
  if (!ListQueues(&queues, false)) return;
  // Collected first, because Remove erases from the list this loop walks.
  std::vector<MonitoredPrinter*> gone;
  for (const auto& p : list_) {
    bool found = std::any_of(queues.begin(), queues.end(),
                             [&](const Queue& q) { return q.name == p->name && q.driver == p->driverName; });
    if (!found) gone.push_back(p.get());
  }
  for (MonitoredPrinter* p : gone) Remove(p);
  std::vector<std::u16string> keys = ModelKeys();
  for (const Queue& q : queues) {
    if (q.name.empty() || q.driver.empty()) continue;
    if (std::any_of(list_.begin(), list_.end(), [&](const auto& p) { return p->name == q.name; })) continue;
    if (!MatchesModelKey(q.driver, keys)) continue;
    uint32_t index = LowestFreeIndex();
    if (index >= kMaxPrinters) break;
    Add(q, index);
  }
}

// Printers without the shared-port bit start as done, so they are neither written nor compared.
// Take one port and device with queues Q1 (driver A), Q2 (driver B) and Q3 (driver A): Q1 finds Q2
// and both get 1, then Q3 gets 1 as a queue of Q1's driver. If Q2 were absent, Q1 and Q3 would get
// 0, which also clears an earlier 1.
void Printers::MarkDualLm() {
  for (auto& p : list_) p->dualDone = !(p->addFunc & kAddSharedPort);
  auto write = [](MonitoredPrinter* p, DWORD value) {
    p->dualDone = true;
    if (p->manager) p->manager->WriteDword(u"DualLM", value);
  };
  for (size_t r = 0; r < list_.size(); ++r) {
    MonitoredPrinter* R = list_[r].get();
    if (R->dualDone) continue;
    DWORD value = 0;
    for (size_t s = r + 1; s < list_.size(); ++s) {
      MonitoredPrinter* S = list_[s].get();
      if (S->dualDone || !qvplat::EqualNoCase(S->port.port, R->port.port) || S->deviceName != R->deviceName ||
          S->driverName == R->driverName)
        continue;
      value = 1;
      write(S, 1);
    }
    write(R, value);
    // Queues of the same driver on this port take R's value now. Left for their own turn, they
    // would find the other driver's queue already done and get 0.
    for (size_t s = r + 1; s < list_.size(); ++s) {
      MonitoredPrinter* S = list_[s].get();
      if (!S->dualDone && qvplat::EqualNoCase(S->port.port, R->port.port) && S->driverName == R->driverName)
        write(S, value);
    }
  }
}

// Only the owning pointers move, so MonitoredPrinter pointers stay valid. Add appends, so the
// order lasts only until the next added queue.
void Printers::Sort() {
  std::stable_sort(list_.begin(), list_.end(),
                   [](const auto& a, const auto& b) { return qvplat::CompareNoCase(a->name, b->name) < 0; });
}

MonitoredPrinter* Printers::ByIndex(uint32_t index) const {
  for (const auto& p : list_)
    if (p->index == index) return p.get();
  return nullptr;
}

MonitoredPrinter* Printers::ByName(const std::u16string& name) const {
  for (const auto& p : list_)
    if (qvplat::EqualNoCase(p->name, name)) return p.get();
  return nullptr;
}

// A failed or empty read keeps the old name. Update compares names exactly with the spooler's, so
// a stale one would make it remove the printer and add it again.
void Printers::NameChanged(uint32_t index) {
  MonitoredPrinter* p = ByIndex(index);
  std::u16string name;
  if (p && p->manager && p->manager->ReadText(u"PrinterName", &name) && !name.empty()) p->name = name;
}

void Printers::PortChanged(uint32_t index) {
  MonitoredPrinter* p = ByIndex(index);
  if (!p) return;
  ReadPort(p);
  // The whole list is marked again, since a moved port can make or break a pair with other
  // printers.
  MarkDualLm();
}

void Printers::Clear() {
  // Every status window closes before any is destroyed.
  for (auto& p : list_) {
    if (!p->statusWindow) continue;
    HWND w = p->statusWindow;
    auto close = p->close;
    // EndPrinter calls close on the same window once more before it destroys it.
    p->RunOnOwner([w, close] { close(w, 1); }, kThreadEndWait);
  }
  for (auto& p : list_) EndPrinter(p.get());
  list_.clear();
}

void PostToClass(const char16_t* className, UINT message, WPARAM wParam, LPARAM lParam, const std::u16string* title) {
  struct Search {
    const char16_t* className;
    const std::u16string* title;
    std::vector<HWND> found;
  } search{className, title, {}};
  EnumWindows(
      [](HWND w, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        // A class name longer than 32 characters arrives cut and so cannot match in full.
        // Returning TRUE on a mismatch keeps the enumeration going.
        WCHAR name[33] = {};
        GetClassNameW(w, name, 33);
        if (std::u16string_view(name) != s->className) return TRUE;
        if (s->title) {
          WCHAR text[1041] = {};
          GetWindowTextW(w, text, 1041);
          if (*s->title != text) return TRUE;
        }
        s->found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  for (HWND w : search.found) PostMessageW(w, message, wParam, lParam);
}

}  // namespace qvstatprov
