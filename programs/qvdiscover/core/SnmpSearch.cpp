#include "SnmpSearch.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "OsInfo.h"
#include "Settings.h"
#include "SnmpClient.h"
#include "qvplat/text.h"
#include "win/processes.h"

namespace qvdisc {
namespace {

constexpr char kSysObjectId[] = "1.3.6.1.2.1.1.2.0";
constexpr char kIfPhysAddress1[] = "1.3.6.1.2.1.2.2.1.6.1";
constexpr char kInputTypePrefix[] = "1.3.6.1.2.1.43.8.2.1.2.1.";

// The trays whose type the search checks: bit to set, input number, the
// prtInputType it must have. Only the first is in use.
struct TrayRow {
  int bit;
  int input;
  int type;
};
constexpr TrayRow kTrays[5] = {{0x10, 3, 3}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}};

std::atomic<RouteRunner> g_route{&RunRouteProgram};

}  // namespace

void SetRouteRunner(RouteRunner runner) { g_route.store(runner ? runner : &RunRouteProgram); }

std::string RouteAddArguments(const std::string& localAddress) {
  return "add 169.254.0.0 MASK 255.255.0.0 " + localAddress;
}
std::string RouteDeleteArguments(const std::string& localAddress) {
  return "delete 169.254.0.0 MASK 255.255.0.0 " + localAddress;
}

void RunRouteProgram(const std::string& arguments) {
  // The system's own program by its full path: a route.exe in the current
  // folder or on the path is not the system's.
  WCHAR dir[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  const std::string program = qvplat::ToAnsi(std::u16string(dir, n)) + "\\route.exe";
  std::string command = "\"" + program + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                      &startup, &process))
    return;
  // A route program that hangs does not hold the search. Not paced: a
  // program's start takes its own time, however fast the search's waits go.
  if (WaitForSingleObject(process.hProcess, 10000) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

std::string MacText(const std::string& bytes) {
  if (bytes.size() != 6) return {};
  char text[13] = {};
  for (int i = 0; i < 6; ++i) std::snprintf(text + 2 * i, 3, "%.02X", static_cast<unsigned char>(bytes[i]));
  return text;
}

// ---- the record of the route -------------------------------------------------------------

namespace {

constexpr char16_t kRoutesKey[] = u"SOFTWARE\\Quorvel\\Discovery\\Routes";

ULONGLONG ProcessStart(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Whether the process a record names still runs (and is that process: an
// id taken again later has another start). Starts are compared to within
// half a second: two readings of one start need not agree to the last
// hundred nanoseconds.
bool StillRuns(DWORD pid, ULONGLONG start) {
  if (pid == GetCurrentProcessId()) return true;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false;
  DWORD code = 0;
  const ULONGLONG now = ProcessStart(process);
  const ULONGLONG apart = now > start ? now - start : start - now;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE && now != 0 && apart < 5000000;
  CloseHandle(process);
  return running;
}

std::u16string OwnRecordKey() {
  return std::u16string(kRoutesKey) + u"\\" + qvplat::FromAnsi(std::to_string(GetCurrentProcessId()));
}

void WriteRouteRecord(const std::string& address) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, OwnRecordKey().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  const std::u16string text = qvplat::FromAnsi(address);
  const ULONGLONG start = ProcessStart(GetCurrentProcess());
  RegSetValueExW(key, u"Address", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegSetValueExW(key, u"Start", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&start), sizeof start);
  RegCloseKey(key);
}

// The record's key, and the key of the records when it holds no other
// (a key with subkeys is not deleted): nothing of the route stays.
void DeleteRouteRecord(const std::u16string& key) {
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kRoutesKey);
}

// Only an IPv4 address of dotted digits goes on the route program's line.
bool IsDottedAddress(const std::string& text) {
  uint32_t value = 0;
  return ParseIPv4(text, &value);
}

}  // namespace

void RemoveLeftRoutes() {
  HKEY routes = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRoutesKey, 0, KEY_READ, &routes) != ERROR_SUCCESS) return;
  std::vector<std::u16string> names;
  WCHAR name[32];
  for (DWORD i = 0;; ++i) {
    DWORD length = 32;
    if (RegEnumKeyExW(routes, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  for (const std::u16string& n : names) {
    HKEY record = nullptr;
    if (RegOpenKeyExW(routes, n.c_str(), 0, KEY_QUERY_VALUE, &record) != ERROR_SUCCESS) continue;
    WCHAR text[64] = {};
    ULONGLONG start = 0;
    DWORD type = 0, size = sizeof text - sizeof(WCHAR);
    const bool named = RegQueryValueExW(record, u"Address", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
                           ERROR_SUCCESS &&
                       type == REG_SZ;
    size = sizeof start;
    if (RegQueryValueExW(record, u"Start", nullptr, &type, reinterpret_cast<BYTE*>(&start), &size) != ERROR_SUCCESS ||
        type != REG_QWORD)
      start = 0;
    RegCloseKey(record);
    const std::string pid = qvplat::ToAnsi(n);
    const bool digits = !pid.empty() && pid.size() <= 10 && pid.find_first_not_of("0123456789") == std::string::npos;
    if (digits && StillRuns(static_cast<DWORD>(std::stoul(pid)), start)) continue;
    const std::string address = named ? qvplat::ToAnsi(text) : std::string();
    if (IsDottedAddress(address)) g_route.load()(RouteDeleteArguments(address));
    RegDeleteKeyW(routes, n.c_str());
  }
  RegCloseKey(routes);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kRoutesKey);  // when none is left
}

// ---- the search ---------------------------------------------------------------------------

CSnmpSearch::~CSnmpSearch() = default;

void CSnmpSearch::RemoveRoute() {
  if (!routeAdded_) return;
  g_route.load()(RouteDeleteArguments(localAddress_));
  DeleteRouteRecord(OwnRecordKey());
  routeAdded_ = false;
}

int CSnmpSearch::Search(int families) {
  results_.clear();
  // The two passes at the same time: each ends in two silent seconds of
  // its own, which now pass together.
  std::vector<SnmpSearchResult> four, six;
  std::thread second;
  if (families & 2) second = std::thread([&] { six = Pass(2); });
  if (families & 1) four = Pass(1);
  if (second.joinable()) second.join();
  for (auto* pass : {&four, &six})
    for (SnmpSearchResult& r : *pass)
      if (results_.size() < kMaxSearchResults) results_.push_back(std::move(r));
  return static_cast<int>(results_.size());
}

std::vector<SnmpSearchResult> CSnmpSearch::Pass(int kind) {
  std::vector<SnmpSearchResult> found;
  CSnmpClient client;
  const bool named = client.SetRequest(kind == 1 ? kBroadcast4 : kAllNodes6, kSysObjectId, kTagOid);
  if (kind == 1) {
    localAddress_ = named && client.localAddress() ? DottedIPv4(client.localAddress()) : "0.0.0.0";
    if (!routeAdded_) {
      // A route a killed search left goes first; this one is recorded
      // before it is added, so a kill after the add leaves its record.
      RemoveLeftRoutes();
      WriteRouteRecord(localAddress_);
      g_route.load()(RouteAddArguments(localAddress_));
      routeAdded_ = true;
    }
  }
  if (!client.Run()) return found;
  for (const SnmpReply& reply : client.replies()) {
    if (found.size() >= kMaxSearchResults) break;
    if (reply.value != expected_) continue;
    SnmpSearchResult r;
    r.configBits = 1;
    r.queryAddress = reply.address;
    r.address = reply.address.substr(0, reply.address.find('%'));
    r.objectId = reply.value;
    r.configBits |= 0x10000;
    r.fixedValue = 0x40000;
    {
      CSnmpClient mac;
      mac.SetRequest(r.queryAddress, kIfPhysAddress1, kTagOctets);
      if (mac.Run()) r.mac = MacText(mac.replies().front().value);
    }
    for (int row = 4; row >= 0; --row) {
      if (kTrays[row].bit == -1) continue;
      CSnmpClient tray;
      tray.SetRequest(r.queryAddress, kInputTypePrefix + std::to_string(kTrays[row].input), kTagInteger);
      if (tray.Run() && tray.replies().front().integer == kTrays[row].type)
        r.configBits |= static_cast<uint32_t>(kTrays[row].bit);
    }
    r.kind = static_cast<uint32_t>(kind);
    found.push_back(std::move(r));
  }
  return found;
}

}  // namespace qvdisc
