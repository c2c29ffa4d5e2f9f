// "QVSRM.DLL", the status manager (include/qvsrm.h).
//
// The variables live in the machine's registry, so every process sees them:
// HKLM\SOFTWARE\Quorvel\QVSRM\Printers\<printer>, one REG_BINARY value per
// variable, holding an 8-byte stamp of the write (writer's process id and a
// counter) and then the value.
//
// Notifications: a process with registrations lists itself under
// HKLM\SOFTWARE\Quorvel\QVSRM\Listeners (a value named by its process id) and
// waits on the named event "QVSRM:CHANGE:<pid>" in a watcher thread. A write
// signals the registrations of its own process at once and sets the event of
// every other listening process, whose watcher compares the stamps of the
// variables it watches and signals those whose stamp moved. A listener whose
// event is gone (its process ended) is dropped from the list.
//
// No exception leaves an export (a client's notification callback runs inside
// the write that signals it): each export runs behind the entry guard and
// answers QVSRM_E_UNEXPECTED for one.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qvsrm.h"
#include "qvplat/accounts.h"
#include "qvplat/guard.h"
#include "win/modules.h"
#include "win/registry.h"
#include "win/memory.h"
#include "win/sddl.h"
#include "win/sync.h"
#include "win/text.h"
#include "win/winspool.h"
#include "qvplat/text.h"

namespace {

constexpr const char16_t* kStoreKey = u"SOFTWARE\\Quorvel\\QVSRM\\Printers";
constexpr const char16_t* kListenersKey = u"SOFTWARE\\Quorvel\\QVSRM\\Listeners";
constexpr DWORD kStampSize = 8;
constexpr DWORD kPortSize = 516;

std::u16string Wide(LPCSTR text) {
  if (!text) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

std::u16string Upper(const std::u16string& s) { return qvplat::ToUpper(s); }

std::vector<std::u16string> SplitNames(const std::u16string& names) {
  std::vector<std::u16string> out;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(u';', start);
    if (end == std::u16string::npos) end = names.size();
    if (end > start) out.push_back(names.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// ---- Clients ---------------------------------------------------------------------
struct Client {
  std::u16string printer;
  int kind = 0;
};

struct Registration {
  QVSRM_HANDLE cookie = 0;
  QVSRM_HANDLE client = 0;
  std::u16string printer;             // upper case
  std::vector<std::u16string> names;  // as given
  std::vector<HANDLE> events;         // one per name (event registrations)
  HWND window = nullptr;
  std::vector<UINT> messages;         // one per name (message registrations)
  QVSRM_CALLBACK callback = nullptr;
  void* context = nullptr;
  std::vector<std::string> stamps;    // last stamp seen, per name
};

struct Request {
  QVSRM_HANDLE client = 0;
  bool direct = false;  // nobody asks for the answer: dropped once answered
  std::thread worker;
  std::atomic<bool> answered{false};
  std::atomic<int> result{0};
};

std::mutex g_lock;
QVSRM_HANDLE g_next = 1;
std::map<QVSRM_HANDLE, Client> g_clients;
std::map<QVSRM_HANDLE, Registration> g_registrations;
std::map<QVSRM_HANDLE, std::shared_ptr<Request>> g_requests;
std::atomic<uint32_t> g_writes{0};

// The watcher of this process (started with the first registration).
HANDLE g_changeEvent = nullptr;
HANDLE g_stopEvent = nullptr;
std::thread g_watcher;

bool ClientOf(QVSRM_HANDLE handle, Client* out) {
  std::lock_guard guard(g_lock);
  auto it = g_clients.find(handle);
  if (it == g_clients.end()) return false;
  *out = it->second;
  return true;
}

HKEY OpenPrinterKey(const std::u16string& printer, bool create) {
  HKEY key = nullptr;
  std::u16string path = std::u16string(kStoreKey) + u"\\" + printer;
  LONG rc = create ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                     nullptr)
                   : RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key);
  return rc == ERROR_SUCCESS ? key : nullptr;
}

// The stored bytes of a variable (stamp first); false when it has none.
bool ReadStored(const std::u16string& printer, const std::u16string& name, std::vector<BYTE>* out) {
  HKEY key = OpenPrinterKey(printer, false);
  if (!key) return false;
  bool found = false;
  for (int attempt = 0; attempt < 4 && !found; ++attempt) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    out->resize(size);
    LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, out->data(), &size);
    if (rc == ERROR_MORE_DATA) continue;
    found = rc == ERROR_SUCCESS && size >= kStampSize;
    out->resize(size);
  }
  RegCloseKey(key);
  return found;
}

// The queue's jobs (id, status, owner, document) as the spooler lists them;
// empty when the printer cannot be opened.
struct SpoolerJob {
  DWORD id = 0, status = 0;
  std::u16string owner, document;
};
std::vector<SpoolerJob> QueueJobs(const std::u16string& printer) {
  std::vector<SpoolerJob> jobs;
  std::u16string name = printer;
  HANDLE h = nullptr;
  if (!OpenPrinterW(name.data(), &h, nullptr)) return jobs;
  DWORD needed = 0, count = 0;
  EnumJobsW(h, 0, 0xFFFFFFFF, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (needed && EnumJobsW(h, 0, 0xFFFFFFFF, 1, buffer.data(), needed, &needed, &count)) {
    const auto* list = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
      jobs.push_back({list[i].JobId, list[i].Status, list[i].pUserName ? list[i].pUserName : u"",
                      list[i].pDocument ? list[i].pDocument : u""});
  }
  ClosePrinter(h);
  return jobs;
}

bool FollowsTheQueue(const std::u16string& name) { return name == u"SpoolerQueue" || name == u"LMStatus"; }

// The queue's jobs as a stamp. Taken outside the manager's lock: the
// spooler may be inside a monitor that writes to the manager.
std::string QueueStamp(const std::u16string& printer) {
  std::string stamp = "Q";
  for (const SpoolerJob& j : QueueJobs(printer)) stamp += std::to_string(j.id) + ":" + std::to_string(j.status) + ";";
  return stamp;
}

// `queue` is the queue's stamp for the values worked out from its jobs.
std::string StampOf(const std::u16string& printer, const std::u16string& name, const std::string& queue = {}) {
  std::vector<BYTE> stored;
  if (ReadStored(printer, name, &stored)) return std::string(reinterpret_cast<const char*>(stored.data()), kStampSize);
  // The values the manager works out change with what they come from: the
  // status with the monitor's "PrinterStatus", the spooler queue with its jobs.
  if (name == u"CurrentStatus") return StampOf(printer, u"PrinterStatus");
  if (FollowsTheQueue(name)) return queue;
  return {};
}

// Whether a registration of the printer names a value that follows its queue.
bool AnyFollowsTheQueue(const std::u16string& printerUpper) {
  std::lock_guard guard(g_lock);
  for (auto& [cookie, r] : g_registrations)
    if (r.printer == printerUpper)
      for (const auto& n : r.names)
        if (FollowsTheQueue(n)) return true;
  return false;
}

// The printer's queue record (level 2) and its driver's (level 3); false
// when the printer cannot be opened.
struct QueueFacts {
  std::u16string port;
  std::u16string portMonitor;  // the monitor of the port, as EnumPorts names it
  std::u16string languageMonitor;
  DWORD attributes = 0;
  DWORD jobs = 0;
};

bool ReadQueue(const std::u16string& printer, QueueFacts* out) {
  std::u16string name = printer;
  HANDLE h = nullptr;
  if (!OpenPrinterW(name.data(), &h, nullptr)) return false;
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  if (needed && GetPrinterW(h, 2, info.data(), needed, &needed)) {
    const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    out->port = p2->pPortName ? p2->pPortName : u"";
    out->attributes = p2->Attributes;
    out->jobs = p2->cJobs;
  }
  needed = 0;
  GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> driver(needed);
  if (needed && GetPrinterDriverW(h, nullptr, 3, driver.data(), needed, &needed)) {
    const auto* d3 = reinterpret_cast<const DRIVER_INFO_3W*>(driver.data());
    out->languageMonitor = d3->pMonitorName ? d3->pMonitorName : u"";
  }
  ClosePrinter(h);
  if (out->port.empty()) return true;
  needed = 0;
  DWORD count = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> ports(needed);
  if (needed && EnumPortsW(nullptr, 2, ports.data(), needed, &needed, &count)) {
    const auto* list = reinterpret_cast<const PORT_INFO_2W*>(ports.data());
    for (DWORD i = 0; i < count; ++i)
      if (list[i].pPortName && out->port == list[i].pPortName)
        out->portMonitor = list[i].pMonitorName ? list[i].pMonitorName : u"";
  }
  return true;
}

bool IsNetworkMonitor(const std::u16string& monitor) {
  return qvplat::EqualNoCase(monitor, u"TCPMON.DLL") || qvplat::EqualNoCase(monitor, u"QV TCP/IP DPU Monitor") ||
         qvplat::ToUpper(monitor).find(u"WSD") != std::u16string::npos;
}

void PutWord(std::vector<BYTE>* value, size_t at, uint32_t word) { std::memcpy(value->data() + at, &word, 4); }

// The values the manager works out from the spooler when nobody wrote
// them: the status programs read them, and no program of the suite
// produces them. A written value is kept and read back instead.
bool Derived(const Client& client, const std::u16string& name, std::vector<BYTE>* value) {
  static const char16_t* const kNames[] = {u"SpoolerStatus", u"PortEx",           u"CurrentStatus",
                                           u"UserAuthority", u"LMStatus",         u"CompulsivePolling",
                                           u"DisStatus",     u"SpoolerQueue",     u"PrintingJobInfo"};
  if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) return false;
  QueueFacts queue;
  bool known = ReadQueue(client.printer, &queue);
  // A queue whose driver names a language monitor and whose port is
  // bidirectional has its status read back: it takes part in polls.
  bool bidi = known && !queue.languageMonitor.empty() && !queue.port.empty();
  bool network = bidi && IsNetworkMonitor(queue.portMonitor);
  if (name == u"SpoolerStatus") {
    value->assign(4, 0);
    PutWord(value, 0, bidi ? 8u : 0u);
  } else if (name == u"PortEx") {
    // A word the status programs do not use, the flag word (bit 0 a status
    // window can be shown, bit 2 the printer has a web page) and the
    // port's name in single-byte text.
    value->assign(264, 0);
    PutWord(value, 0, queue.port.empty() ? 0u : 1u);
    PutWord(value, 4, (bidi ? 1u : 0u) | (network ? 4u : 0u));
    std::string port = qvplat::ToAnsi(queue.port);
    std::memcpy(value->data() + 8, port.data(), std::min<size_t>(port.size(), 255));
  } else if (name == u"CurrentStatus") {
    // Six words: the monitor's three status words, then three the monitor
    // has no reading for.
    value->assign(24, 0);
    std::vector<BYTE> stored;
    if (ReadStored(client.printer, u"PrinterStatus", &stored))
      std::memcpy(value->data(), stored.data() + kStampSize, std::min<size_t>(stored.size() - kStampSize, 12));
  } else if (name == u"UserAuthority") {
    value->assign(4, 0);
    PutWord(value, 0, 1u);  // every user may see the status
  } else if (name == u"LMStatus") {
    // Bit 0: the queue's language monitor is at work on a job: the spooler
    // sends one through it, or it follows one the printer has not yet
    // reported printed.
    value->assign(4, 0);
    bool busy = false;
    if (bidi)
      for (const SpoolerJob& j : QueueJobs(client.printer))
        busy = busy || ((j.status & (JOB_STATUS_PRINTING | JOB_STATUS_COMPLETE)) && !(j.status & JOB_STATUS_PRINTED));
    PutWord(value, 0, busy ? 1u : 0u);
  } else if (name == u"CompulsivePolling" || name == u"DisStatus") {
    value->assign(4, 0);
  } else if (name == u"SpoolerQueue") {
    // The job count and a 580-byte record per job: the document's name from
    // byte 0 and the owner's from byte 512, UTF-16, cut to fit.
    std::vector<SpoolerJob> jobs = QueueJobs(client.printer);
    value->assign(4 + jobs.size() * 580, 0);
    PutWord(value, 0, static_cast<uint32_t>(jobs.size()));
    for (size_t i = 0; i < jobs.size(); ++i) {
      BYTE* record = value->data() + 4 + i * 580;
      std::memcpy(record, jobs[i].document.c_str(), std::min<size_t>(jobs[i].document.size(), 255) * 2);
      std::memcpy(record + 512, jobs[i].owner.c_str(), std::min<size_t>(jobs[i].owner.size(), 33) * 2);
    }
  } else {
    value->assign(584, 0);
  }
  return true;
}

// What the manager supplies itself; false for any other name.
bool Supplied(const Client& client, const std::u16string& name, std::vector<BYTE>* value) {
  if (name == u"TerminateManager") {
    value->assign(4, 0);
    return true;
  }
  if (name == u"PrinterName") {
    value->assign(reinterpret_cast<const BYTE*>(client.printer.c_str()),
                  reinterpret_cast<const BYTE*>(client.printer.c_str() + client.printer.size() + 1));
    return true;
  }
  if (name == u"Port") {
    value->assign(kPortSize, 0);
    std::u16string printer = client.printer;
    HANDLE h = nullptr;
    if (!OpenPrinterW(printer.data(), &h, nullptr)) return true;
    DWORD needed = 0;
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    if (needed && GetPrinterW(h, 2, info.data(), needed, &needed)) {
      const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
      std::u16string port = p2->pPortName ? p2->pPortName : u"";
      if (!port.empty()) {
        DWORD one = 1;
        std::memcpy(value->data(), &one, 4);
        std::memcpy(value->data() + 4, port.c_str(), std::min<size_t>(port.size(), 127) * 2);
      }
    }
    ClosePrinter(h);
    return true;
  }
  return false;
}

int GetStatus(QVSRM_HANDLE handle, const std::u16string& name, void* buffer, DWORD size, DWORD* outSize) {
  Client client;
  if (!ClientOf(handle, &client)) return QVSRM_E_HANDLE;
  if (name.empty()) return QVSRM_E_INVALIDARG;
  std::vector<BYTE> value;
  if (!Supplied(client, name, &value)) {
    std::vector<BYTE> stored;
    if (ReadStored(client.printer, name, &stored)) value.assign(stored.begin() + kStampSize, stored.end());
    else if (!Derived(client, name, &value)) return QVSRM_E_NOVALUE;
  }
  if (outSize) *outSize = static_cast<DWORD>(value.size());
  if (!buffer || size == 0) return QVSRM_E_NOBUFFER;
  if (size < value.size()) return QVSRM_E_MOREDATA;
  if (!value.empty()) std::memcpy(buffer, value.data(), value.size());
  return QVSRM_OK;
}

using PostMessageProc = BOOL(WINAPI*)(HWND, UINT, ULONG_PTR, LONG_PTR);

// The window system's PostMessageW, when the platform has one.
PostMessageProc PostMessageFn() {
  HMODULE user32 = GetModuleHandleW(u"user32.dll");
  return user32 ? reinterpret_cast<PostMessageProc>(GetProcAddress(user32, "PostMessageW")) : nullptr;
}

void Signal(const Registration& r, size_t index) {
  if (index < r.events.size() && r.events[index]) SetEvent(r.events[index]);
  if (index < r.messages.size() && r.window)
    if (auto post = PostMessageFn()) post(r.window, r.messages[index], 0, 0);
  if (r.callback) {
    char name[256] = {};
    WideCharToMultiByte(CP_ACP, 0, r.names[index].c_str(), -1, name, sizeof(name) - 1, nullptr, nullptr);
    r.callback(r.client, name, r.context);
  }
}

// Signals this process's registrations of (printer, name) whose stamp moved;
// a writer's own registrations are not told of its writes.
void SignalChanged(const std::u16string& printerUpper, const std::u16string* onlyName, QVSRM_HANDLE writer) {
  std::vector<std::pair<Registration, size_t>> due;
  const std::string queue = AnyFollowsTheQueue(printerUpper) ? QueueStamp(printerUpper) : std::string();
  {
    std::lock_guard guard(g_lock);
    for (auto& [cookie, r] : g_registrations) {
      if (r.printer != printerUpper) continue;
      bool own = writer != 0 && r.client == writer;
      for (size_t i = 0; i < r.names.size(); ++i) {
        // A write may also move what is worked out from it.
        if (onlyName && r.names[i] != *onlyName &&
            !(r.names[i] == u"CurrentStatus" && *onlyName == u"PrinterStatus") && !FollowsTheQueue(r.names[i]))
          continue;
        std::string stamp = StampOf(r.printer, r.names[i], queue);
        if (stamp == r.stamps[i]) continue;
        r.stamps[i] = stamp;
        if (!own) due.emplace_back(r, i);
      }
    }
  }
  for (auto& [r, i] : due) Signal(r, i);
}

void WatchOtherProcesses() {
  HANDLE waits[2] = {g_stopEvent, g_changeEvent};
  for (;;) {
    DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (w != WAIT_OBJECT_0 + 1) return;
    std::vector<std::u16string> printers;
    {
      std::lock_guard guard(g_lock);
      for (auto& [cookie, r] : g_registrations) printers.push_back(r.printer);
    }
    for (auto& p : printers) SignalChanged(p, nullptr, 0);
  }
}

void EnsureWatcher() {
  if (g_changeEvent) return;
  std::u16string name = u"QVSRM:CHANGE:" + Wide(std::to_string(GetCurrentProcessId()).c_str());
  g_changeEvent = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
  g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kListenersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    DWORD one = 1;
    RegSetValueExW(key, Wide(std::to_string(GetCurrentProcessId()).c_str()).c_str(), 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&one), 4);
    RegCloseKey(key);
  }
  g_watcher = std::thread(WatchOtherProcesses);
}

// Wakes the watchers of the other listening processes.
void WakeOthers() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kListenersKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  std::u16string self = Wide(std::to_string(GetCurrentProcessId()).c_str());
  std::vector<std::u16string> gone;
  for (DWORD i = 0;; ++i) {
    WCHAR name[64];
    DWORD len = 64;
    if (RegEnumValueW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::u16string pid(name, len);
    if (pid == self) continue;
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, (u"QVSRM:CHANGE:" + pid).c_str());
    if (!event) {
      gone.push_back(pid);
      continue;
    }
    SetEvent(event);
    CloseHandle(event);
  }
  for (auto& pid : gone) RegDeleteValueW(key, pid.c_str());
  RegCloseKey(key);
}

int Store(QVSRM_HANDLE handle, const std::u16string& name, const void* value, DWORD size, bool notify) {
  Client client;
  if (!ClientOf(handle, &client)) return QVSRM_E_HANDLE;
  if (name.empty() || (!value && size)) return QVSRM_E_INVALIDARG;
  if (name == u"Port" || name == u"PrinterName" || name == u"TerminateManager") return QVSRM_E_INVALIDARG;
  std::vector<BYTE> stored(kStampSize + size);
  DWORD pid = GetCurrentProcessId(), count = ++g_writes;
  std::memcpy(stored.data(), &pid, 4);
  std::memcpy(stored.data() + 4, &count, 4);
  if (size) std::memcpy(stored.data() + kStampSize, value, size);
  HKEY key = OpenPrinterKey(client.printer, true);
  if (!key) return QVSRM_E_STORE;
  LONG rc = RegSetValueExW(key, name.c_str(), 0, REG_BINARY, stored.data(), static_cast<DWORD>(stored.size()));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return QVSRM_E_STORE;
  if (notify) {
    SignalChanged(Upper(client.printer), &name, handle);
    WakeOthers();
  }
  return QVSRM_OK;
}

QVSRM_HANDLE Register(Registration r) {
  Client client;
  if (!ClientOf(r.client, &client)) return 0;
  bool followsQueue = false;
  for (const auto& n : r.names) followsQueue = followsQueue || FollowsTheQueue(n);
  const std::string queue = followsQueue ? QueueStamp(client.printer) : std::string();
  std::lock_guard guard(g_lock);
  auto it = g_clients.find(r.client);
  if (it == g_clients.end()) return 0;
  r.printer = Upper(it->second.printer);
  r.cookie = g_next++;
  r.stamps.clear();
  for (auto& n : r.names) r.stamps.push_back(StampOf(it->second.printer, n, queue));
  EnsureWatcher();
  QVSRM_HANDLE cookie = r.cookie;
  g_registrations[cookie] = std::move(r);
  return cookie;
}

int Kill(QVSRM_HANDLE handle, QVSRM_HANDLE cookie) {
  std::lock_guard guard(g_lock);
  auto it = g_registrations.find(cookie);
  if (it == g_registrations.end() || it->second.client != handle) return QVSRM_E_HANDLE;
  g_registrations.erase(it);
  return QVSRM_OK;
}

int Open(const std::u16string& printer, int kind, QVSRM_HANDLE* handle) {
  if (!handle) return QVSRM_E_INVALIDARG;
  *handle = 0;
  std::u16string name = printer;
  HANDLE h = nullptr;
  if (name.empty() || !OpenPrinterW(name.data(), &h, nullptr)) return QVSRM_E_NOPRINTER;
  ClosePrinter(h);
  std::lock_guard guard(g_lock);
  *handle = g_next++;
  g_clients[*handle] = Client{printer, kind};
  return QVSRM_OK;
}

bool LetterOrDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// A string value's text as the suite's programs hand it over (UTF-16, up to
// its terminator); nullopt for data that is no such text.
std::optional<std::u16string> TextOf(const void* data, DWORD size) {
  if (!data || size < 2 || size % 2) return std::nullopt;
  std::u16string text(size / 2, u'\0');
  std::memcpy(text.data(), data, size);
  size_t end = text.find(u'\0');
  if (end == std::u16string::npos) return std::nullopt;
  text.resize(end);
  return text;
}

constexpr const char16_t* kReorderKey = u"SOFTWARE\\Quorvel\\Reorder";

// The order site chosen: the name of one of the sites the installation
// listed ("URL01", "URL02" ...), never another value of the key.
bool NamesAnOrderSite(const void* data, DWORD size) {
  std::optional<std::u16string> name = TextOf(data, size);
  // An empty text chooses no site: the status window writes it when the
  // machine lists none.
  if (name && name->empty()) return true;
  if (!name || name->size() < 5 || !qvplat::EqualNoCase(name->substr(0, 3), u"URL")) return false;
  for (size_t i = 3; i < name->size(); ++i)
    if ((*name)[i] < u'0' || (*name)[i] > u'9') return false;
  DWORD type = 0;
  return RegGetValueW(HKEY_LOCAL_MACHINE, kReorderKey, name->c_str(), RRF_RT_REG_SZ, &type, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

// The status window keeps the order options of a printer under its service
// tag: letters and digits, as long as the status window takes one.
bool IsServiceTagName(const std::u16string& name) {
  return !name.empty() && name.size() <= 31 && std::all_of(name.begin(), name.end(), LetterOrDigit);
}

// The machine-wide values the status programs and the supplies program
// have the manager write: their key, their value name (empty: any name of
// that key, as `valid` says) and their type; `data` checks what is written.
bool MachineValueAllowed(const std::u16string& key, const std::u16string& valueName, DWORD type, const void* data,
                         DWORD size) {
  struct Allowed {
    const char16_t* key;
    const char16_t* name;
    DWORD type;
    bool (*valid)(const std::u16string& name);
    bool (*data)(const void* data, DWORD size);
  };
  static const Allowed kAllowed[] = {
      {u"SOFTWARE\\Quorvel\\Status Monitor", u"PortNumber", REG_DWORD, nullptr, nullptr},
      {u"SOFTWARE\\Quorvel\\Status Monitor\\PSP", u"PSPAutoRun", REG_DWORD, nullptr, nullptr},
      {u"SOFTWARE\\Quorvel\\Status Monitor\\PSP", u"PSPAutoRunTime", REG_BINARY, nullptr, nullptr},
      {u"SOFTWARE\\Quorvel\\Status Monitor\\Community", u"SelectCN", REG_SZ, nullptr, nullptr},
      {u"SOFTWARE\\Quorvel\\Status Monitor\\Community", u"ChangeCN00", REG_BINARY, nullptr, nullptr},
      {u"SOFTWARE\\Quorvel\\Status Monitor\\Community", u"DefaultCN", REG_BINARY, nullptr, nullptr},
      // Of the order settings, which the installation writes, only the site
      // the user chose and the options the status window keeps per printer.
      {kReorderKey, u"SelectedURL", REG_SZ, nullptr, NamesAnOrderSite},
      {u"SOFTWARE\\Quorvel\\Reorder\\ServiceTag", u"", REG_SZ, IsServiceTagName, nullptr},
  };
  if (valueName.empty()) return false;
  for (const Allowed& a : kAllowed) {
    if (!qvplat::EqualNoCase(key, a.key) || type != a.type) continue;
    if (*a.name ? !qvplat::EqualNoCase(valueName, a.name) : !(a.valid && a.valid(valueName))) continue;
    return !a.data || a.data(data, size);
  }
  return false;
}

}  // namespace

extern "C" {

QV_EXPORT int WINAPI OpenManagerExW(LPCWSTR printer, LPCWSTR, int clientKind, QVSRM_HANDLE* handle) {
  return qvplat::Guarded<int>("OpenManagerExW", QVSRM_E_UNEXPECTED, [&]() -> int {
    return Open(printer ? printer : u"", clientKind, handle);
  });
}

QV_EXPORT int WINAPI OpenManagerExA(LPCSTR printer, LPCSTR, int clientKind, QVSRM_HANDLE* handle) {
  return qvplat::Guarded<int>("OpenManagerExA", QVSRM_E_UNEXPECTED, [&]() -> int {
    return Open(Wide(printer), clientKind, handle);
  });
}

QV_EXPORT int WINAPI CloseManager(QVSRM_HANDLE handle) {
  return qvplat::Guarded<int>("CloseManager", QVSRM_E_UNEXPECTED, [&]() -> int {
    std::vector<std::shared_ptr<Request>> requests;
    {
      std::lock_guard guard(g_lock);
      if (!g_clients.erase(handle)) return QVSRM_E_HANDLE;
      for (auto it = g_registrations.begin(); it != g_registrations.end();)
        it = it->second.client == handle ? g_registrations.erase(it) : std::next(it);
      for (auto it = g_requests.begin(); it != g_requests.end();) {
        if (it->second->client == handle) {
          requests.push_back(it->second);
          it = g_requests.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& r : requests)
      if (r->worker.joinable()) r->worker.join();
    return QVSRM_OK;
  });
}

QV_EXPORT int WINAPI GetPrinterStatusA(QVSRM_HANDLE handle, LPCSTR name, void* buffer, DWORD size, DWORD* outSize) {
  return qvplat::Guarded<int>("GetPrinterStatusA", QVSRM_E_UNEXPECTED, [&]() -> int {
    return GetStatus(handle, Wide(name), buffer, size, outSize);
  });
}

QV_EXPORT int WINAPI GetPrinterStatusW(QVSRM_HANDLE handle, LPCWSTR name, void* buffer, DWORD size, DWORD* outSize) {
  return qvplat::Guarded<int>("GetPrinterStatusW", QVSRM_E_UNEXPECTED, [&]() -> int {
    return GetStatus(handle, name ? name : u"", buffer, size, outSize);
  });
}

QV_EXPORT int WINAPI UpdatePrinterStatusA(QVSRM_HANDLE handle, LPCSTR name, const void* value, DWORD size) {
  return qvplat::Guarded<int>("UpdatePrinterStatusA", QVSRM_E_UNEXPECTED, [&]() -> int {
    return Store(handle, Wide(name), value, size, true);
  });
}

QV_EXPORT int WINAPI UpdatePrinterStatusW(QVSRM_HANDLE handle, LPCWSTR name, const void* value, DWORD size) {
  return qvplat::Guarded<int>("UpdatePrinterStatusW", QVSRM_E_UNEXPECTED, [&]() -> int {
    return Store(handle, name ? name : u"", value, size, true);
  });
}

// Runs the request through the printer's language monitor on a thread of
// its own; `post` tells the caller it was answered. The names are stored
// first unless the caller stored them itself (`stored`).
static int StartRequest(QVSRM_HANDLE handle, const std::u16string& names, std::function<void(QVSRM_HANDLE)> post,
                        QVSRM_HANDLE* request, bool stored = false) {
  Client client;
  if (!ClientOf(handle, &client)) return QVSRM_E_HANDLE;
  if (!request && !stored) return QVSRM_E_INVALIDARG;
  if (!stored) {
    int rc = Store(handle, u"RefreshStatus", names.c_str(), static_cast<DWORD>((names.size() + 1) * 2), false);
    if (rc != QVSRM_OK) return rc;
  }
  auto r = std::make_shared<Request>();
  r->client = handle;
  r->direct = request == nullptr;
  QVSRM_HANDLE id;
  std::vector<std::shared_ptr<Request>> finished;
  {
    std::lock_guard guard(g_lock);
    // Answered requests nobody collects end here, so a client that polls
    // for hours keeps no thread per poll.
    for (auto it = g_requests.begin(); it != g_requests.end();) {
      if (it->second->direct && it->second->answered) {
        finished.push_back(it->second);
        it = g_requests.erase(it);
      } else {
        ++it;
      }
    }
    id = g_next++;
    g_requests[id] = r;
  }
  for (auto& done : finished)
    if (done->worker.joinable()) done->worker.join();
  if (request) *request = id;
  std::u16string printer = client.printer;
  r->worker = std::thread([r, printer, post, id] {
    std::u16string name = printer, command = u"Refresh:" + printer;
    HANDLE h = nullptr;
    int32_t answer = -19;
    if (OpenPrinterW(name.data(), &h, nullptr)) {
      DWORD needed = 0;
      GetPrinterDataW(h, command.data(), nullptr, reinterpret_cast<LPBYTE>(&answer), sizeof answer, &needed);
      ClosePrinter(h);
    }
    r->result = answer;
    r->answered = true;
    post(id);
  });
  return QVSRM_OK;
}

// A request variable stored directly; "RefreshStatus" also has the
// monitor refresh the names, as a timed poll of the status programs wants.
static int StoreDirect(QVSRM_HANDLE handle, const std::u16string& name, const void* value, DWORD size) {
  int rc = Store(handle, name, value, size, false);
  if (rc != QVSRM_OK || name != u"RefreshStatus") return rc;
  return StartRequest(handle, {}, [](QVSRM_HANDLE) {}, nullptr, true);
}

QV_EXPORT int WINAPI SetPrinterStatusDirectA(QVSRM_HANDLE handle, LPCSTR name, const void* value, DWORD size) {
  return qvplat::Guarded<int>("SetPrinterStatusDirectA", QVSRM_E_UNEXPECTED, [&]() -> int {
    return StoreDirect(handle, Wide(name), value, size);
  });
}

QV_EXPORT int WINAPI SetPrinterStatusDirectW(QVSRM_HANDLE handle, LPCWSTR name, const void* value, DWORD size) {
  return qvplat::Guarded<int>("SetPrinterStatusDirectW", QVSRM_E_UNEXPECTED, [&]() -> int {
    return StoreDirect(handle, name ? name : u"", value, size);
  });
}

QV_EXPORT int WINAPI SetReqPrinterStatusMsgW(QVSRM_HANDLE handle, LPCWSTR name, LPCWSTR names, DWORD, HWND window,
                                             UINT message, QVSRM_HANDLE* request) {
  return qvplat::Guarded<int>("SetReqPrinterStatusMsgW", QVSRM_E_UNEXPECTED, [&]() -> int {
    if (!name || std::u16string(name) != u"RefreshStatus") return QVSRM_E_INVALIDARG;
    return StartRequest(
        handle, names ? names : u"",
        [window, message](QVSRM_HANDLE id) {
          if (auto postMessage = PostMessageFn()) postMessage(window, message, static_cast<ULONG_PTR>(id), 0);
        },
        request);
  });
}

QV_EXPORT int WINAPI SetReqPrinterStatusEventA(QVSRM_HANDLE handle, LPCSTR name, LPCSTR names, DWORD, HANDLE event,
                                               QVSRM_HANDLE* request) {
  return qvplat::Guarded<int>("SetReqPrinterStatusEventA", QVSRM_E_UNEXPECTED, [&]() -> int {
    if (!name || std::string(name) != "RefreshStatus") return QVSRM_E_INVALIDARG;
    return StartRequest(
        handle, Wide(names),
        [event](QVSRM_HANDLE) {
          if (event) SetEvent(event);
        },
        request);
  });
}

QV_EXPORT int WINAPI ResSetPrinterStatus(QVSRM_HANDLE handle, QVSRM_HANDLE request, int* result) {
  return qvplat::Guarded<int>("ResSetPrinterStatus", QVSRM_E_UNEXPECTED, [&]() -> int {
    std::shared_ptr<Request> r;
    {
      std::lock_guard guard(g_lock);
      auto it = g_requests.find(request);
      if (it == g_requests.end() || it->second->client != handle) return QVSRM_E_HANDLE;
      if (!it->second->answered) return QVSRM_E_NOVALUE;
      r = it->second;
      g_requests.erase(it);
    }
    if (r->worker.joinable()) r->worker.join();
    if (result) *result = r->result;
    return QVSRM_OK;
  });
}

QV_EXPORT int WINAPI SetNotificationMsgW(QVSRM_HANDLE handle, LPCWSTR name, HWND window, UINT message,
                                         QVSRM_HANDLE* cookie) {
  return qvplat::Guarded<int>("SetNotificationMsgW", QVSRM_E_UNEXPECTED, [&]() -> int {
    if (!name || !cookie) return QVSRM_E_INVALIDARG;
    if (!PostMessageFn()) return QVSRM_E_NOTSUPPORTED;
    Registration r;
    r.client = handle;
    r.names = {name};
    r.window = window;
    r.messages = {message};
    *cookie = Register(std::move(r));
    return *cookie ? QVSRM_OK : QVSRM_E_HANDLE;
  });
}

QV_EXPORT int WINAPI SetNotificationMsgExW(QVSRM_HANDLE handle, DWORD count, LPCWSTR names, HWND window,
                                           const UINT* messages, QVSRM_HANDLE* cookie) {
  return qvplat::Guarded<int>("SetNotificationMsgExW", QVSRM_E_UNEXPECTED, [&]() -> int {
    if (!names || !messages || !cookie) return QVSRM_E_INVALIDARG;
    if (!PostMessageFn()) return QVSRM_E_NOTSUPPORTED;
    Registration r;
    r.client = handle;
    r.names = SplitNames(names);
    if (r.names.size() != count) return QVSRM_E_INVALIDARG;
    r.window = window;
    r.messages.assign(messages, messages + count);
    *cookie = Register(std::move(r));
    return *cookie ? QVSRM_OK : QVSRM_E_HANDLE;
  });
}

QV_EXPORT int WINAPI SetNotificationEventA(QVSRM_HANDLE handle, LPCSTR name, HANDLE event, QVSRM_HANDLE* cookie) {
  return qvplat::Guarded<int>("SetNotificationEventA", QVSRM_E_UNEXPECTED, [&]() -> int {
    if (!name || !event || !cookie) return QVSRM_E_INVALIDARG;
    Registration r;
    r.client = handle;
    r.names = {Wide(name)};
    r.events = {event};
    *cookie = Register(std::move(r));
    return *cookie ? QVSRM_OK : QVSRM_E_HANDLE;
  });
}

QV_EXPORT int WINAPI SetNotificationEventExA(QVSRM_HANDLE handle, DWORD count, LPCSTR names, const HANDLE* events,
                                             QVSRM_HANDLE* cookie) {
  return qvplat::Guarded<int>("SetNotificationEventExA", QVSRM_E_UNEXPECTED, [&]() -> int {
    if (!names || !events || !cookie) return QVSRM_E_INVALIDARG;
    Registration r;
    r.client = handle;
    r.names = SplitNames(Wide(names));
    if (r.names.size() != count) return QVSRM_E_INVALIDARG;
    r.events.assign(events, events + count);
    *cookie = Register(std::move(r));
    return *cookie ? QVSRM_OK : QVSRM_E_HANDLE;
  });
}

QV_EXPORT int WINAPI SetNotificationCallbackExA(QVSRM_HANDLE handle, DWORD count, LPCSTR names,
                                                QVSRM_CALLBACK callback, void* context, QVSRM_HANDLE* cookie) {
  return qvplat::Guarded<int>("SetNotificationCallbackExA", QVSRM_E_UNEXPECTED, [&]() -> int {
    if (!names || !callback || !cookie) return QVSRM_E_INVALIDARG;
    Registration r;
    r.client = handle;
    r.names = SplitNames(Wide(names));
    if (r.names.size() != count) return QVSRM_E_INVALIDARG;
    r.callback = callback;
    r.context = context;
    *cookie = Register(std::move(r));
    return *cookie ? QVSRM_OK : QVSRM_E_HANDLE;
  });
}

QV_EXPORT int WINAPI KillNotificationMsg(QVSRM_HANDLE handle, QVSRM_HANDLE cookie) {
  return qvplat::Guarded<int>("KillNotificationMsg", QVSRM_E_UNEXPECTED, [&]() -> int { return Kill(handle, cookie); });
}
QV_EXPORT int WINAPI KillNotificationEvent(QVSRM_HANDLE handle, QVSRM_HANDLE cookie) {
  return qvplat::Guarded<int>("KillNotificationEvent", QVSRM_E_UNEXPECTED, [&]() -> int {
    return Kill(handle, cookie);
  });
}
QV_EXPORT int WINAPI KillNotificationCallback(QVSRM_HANDLE handle, QVSRM_HANDLE cookie) {
  return qvplat::Guarded<int>("KillNotificationCallback", QVSRM_E_UNEXPECTED, [&]() -> int {
    return Kill(handle, cookie);
  });
}

QV_EXPORT int WINAPI RegSetValueHKLM(LPCSTR key, LPCSTR valueName, DWORD type, const void* data, DWORD size) {
  return qvplat::Guarded<int>("RegSetValueHKLM", QVSRM_E_UNEXPECTED, [&]() -> int {
    if (!key || !*key || (!data && size)) return QVSRM_E_INVALIDARG;
    // The manager writes as SYSTEM for any caller, so it writes only the
    // values of the suite's settings, never another machine-wide key.
    if (!MachineValueAllowed(Wide(key), Wide(valueName), type, data, size)) return QVSRM_E_INVALIDARG;
    // The status manager writes the machine's settings for users who may not,
    // as its service does: as SYSTEM.
    qvplat::RunAs service(qvplat::kSystemAccount);
    HKEY k = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                        &disposition) != ERROR_SUCCESS)
      return QVSRM_E_STORE;
    // A key made here gets the machine's usual protection: every account
    // reads it, only administrators and SYSTEM change it.
    if (disposition == REG_CREATED_NEW_KEY && !qvplat::EqualNoCase(Wide(key), u"SOFTWARE\\Quorvel\\Status Monitor\\Community")) {
      PSECURITY_DESCRIPTOR sd = nullptr;
      if (ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;WD)",
                                                               SDDL_REVISION_1, &sd, nullptr)) {
        RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, sd);
        LocalFree(sd);
      }
    }
    std::u16string value = Wide(valueName);
    LONG rc = RegSetValueExW(k, valueName ? value.c_str() : nullptr, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS ? QVSRM_OK : QVSRM_E_STORE;
  });
}

// The watcher and the request workers end with the library: the listener's
// mark goes, every thread is joined.
void EndThreads() {
  if (g_stopEvent) {
    SetEvent(g_stopEvent);
    if (g_watcher.joinable()) g_watcher.join();
    CloseHandle(g_stopEvent);
    CloseHandle(g_changeEvent);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kListenersKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, Wide(std::to_string(GetCurrentProcessId()).c_str()).c_str());
      RegCloseKey(key);
    }
    g_stopEvent = g_changeEvent = nullptr;
  }
  std::vector<std::shared_ptr<Request>> requests;
  {
    std::lock_guard guard(g_lock);
    for (auto& [id, r] : g_requests) requests.push_back(r);
    g_requests.clear();
  }
  for (auto& r : requests)
    if (r->worker.joinable()) r->worker.join();
}

// A process that ends with the library still loaded (the loader then calls
// no detach) ends them too, before the globals they use go: a joinable
// thread destroyed at exit ended the whole process with std::terminate.
struct EndedWithTheProcess {
  ~EndedWithTheProcess() { EndThreads(); }
} g_endedWithTheProcess;

QV_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  return qvplat::Guarded<BOOL>("qvsrm DllMain", FALSE, [&]() -> BOOL {
    if (reason == DLL_PROCESS_DETACH) EndThreads();
    return TRUE;
  });
}

}  // extern "C"
