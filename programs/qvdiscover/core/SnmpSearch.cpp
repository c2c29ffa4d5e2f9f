#include "SnmpSearch.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "OsInfo.h"
#include "Settings.h"
#include "SnmpClient.h"
#include "qvplat/text.h"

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

CSnmpSearch::~CSnmpSearch() = default;

void CSnmpSearch::RemoveRoute() {
  if (!routeAdded_) return;
  g_route.load()(RouteDeleteArguments(localAddress_));
  routeAdded_ = false;
}

int CSnmpSearch::Search(int families) {
  results_.clear();
  if (families & 1) Pass(1);
  if (families & 2) Pass(2);
  return static_cast<int>(results_.size());
}

int CSnmpSearch::Pass(int kind) {
  CSnmpClient client;
  const bool named = client.SetRequest(kind == 1 ? kBroadcast4 : kAllNodes6, kSysObjectId, kTagOid);
  if (kind == 1) {
    localAddress_ = named && client.localAddress() ? DottedIPv4(client.localAddress()) : "0.0.0.0";
    if (!routeAdded_) {
      g_route.load()(RouteAddArguments(localAddress_));
      routeAdded_ = true;
    }
  }
  if (!client.Run()) return 0;
  int added = 0;
  for (const SnmpReply& reply : client.replies()) {
    if (results_.size() >= kMaxSearchResults) break;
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
    results_.push_back(std::move(r));
    ++added;
  }
  return added;
}

}  // namespace qvdisc
