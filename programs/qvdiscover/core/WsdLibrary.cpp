/*
 * Loads the WSD helper library and passes enumeration, filter and installation calls on to it, and
 * finds the port whose monitor reports a given PnP-X identifier. Load comes first; then SetFilter,
 * Enumerate, FirstDevice and NextDevice until null make up a search, with the position kept inside
 * the library. Without a loaded module these calls give 0, null or false, so a caller sees an
 * empty search and not an error. Install takes one of two roads, the separate program under WOW64
 * or the library's function otherwise, and both require a GUID. FindPnpxPort needs no helper
 * library: it asks the port monitors through the spooler.
 */
#include "WsdLibrary.h"

#include <algorithm>
#include <vector>

#include "OsInfo.h"
#include "Settings.h"
#include "qvplat/text.h"

namespace qvdisc {
namespace {

// Load refuses a library that lacks one of these. A function added to the class belongs here too,
// spelled as in its Function call.
constexpr const char* kWsdFunctions[] = {"EnumWSDPrinter", "GetFirstWSDData", "GetNextWSDData",
                                         "SetSearchWSDPrinterName", "InstallWSDPrinter"};

using EnumFn = int(WINAPI*)(int);
using DataFn = const WsdDeviceRecord*(WINAPI*)();
using FilterFn = void(WINAPI*)(const char16_t*);
using InstallFn = void(WINAPI*)(const char16_t*, int);

bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

}  // namespace

std::string WsdFieldText(const char16_t (&field)[260]) {
  size_t n = 0;
  while (n < 259 && field[n] != 0) ++n;
  return qvplat::ToAnsi(std::u16string_view(field, n));
}

std::string PnpxIdText(const BYTE* answer, size_t bytes) {
  std::u16string text;
  // Units are put together from bytes, low byte first, so the answer needs no alignment: 41 00
  // gives "A". With 5 bytes the loop reads two units and leaves the last byte.
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const char16_t unit = static_cast<char16_t>(answer[i] | (answer[i + 1] << 8));
    if (unit == 0) break;
    text += unit;
  }
  return qvplat::ToAnsi(text);
}

// After the prefix and braces are taken off, 36 units must remain in groups of 8-4-4-4-12. What
// passes holds no quote or space, which WsdRunCommandLine depends on because it escapes nothing.
bool IsGuidText(const std::u16string& text) {
  std::u16string_view s(text);
  if (s.substr(0, 9) == u"urn:uuid:") s.remove_prefix(9);
  if (s.size() == 38 && s.front() == u'{' && s.back() == u'}') s = s.substr(1, 36);
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != u'-' : !IsHex(s[i])) return false;
  }
  return true;
}

std::string WsdRunCommandLine(const std::string& program, const std::u16string& uuid, int waitMs) {
  return "\"" + program + "\" /uuid\"" + qvplat::ToAnsi(uuid) + "\" /wait\"" + std::to_string(waitMs) + "\"";
}

CWsdLibrary::~CWsdLibrary() {
  if (module_) FreeLibrary(module_);
}

// The directory must end in a backslash, since the file name is appended as it stands.
void CWsdLibrary::Load(const std::string& directory) {
  if (module_) FreeLibrary(module_);
  // Cleared before loading, so that no early return leaves a freed handle for the destructor to
  // free again.
  module_ = nullptr;
  // Kept even when loading fails: under WOW64, Install starts its program from here without
  // needing the module.
  directory_ = directory;
  HMODULE m = LoadLibraryW(qvplat::FromAnsi(directory + "wsdfind.dll").c_str());
  if (!m) return;
  // A library that lacks one of the functions is not the one this set-up
  // was made with: none of them is called.
  for (const char* name : kWsdFunctions)
    if (!GetProcAddress(m, name)) {
      FreeLibrary(m);
      return;
    }
  module_ = m;
}

FARPROC CWsdLibrary::Function(const char* name) const { return module_ ? GetProcAddress(module_, name) : nullptr; }

int CWsdLibrary::Enumerate(int timeoutMs) {
  auto fn = reinterpret_cast<EnumFn>(Function("EnumWSDPrinter"));
  return fn ? fn(timeoutMs) : 0;
}

const WsdDeviceRecord* CWsdLibrary::FirstDevice() {
  auto fn = reinterpret_cast<DataFn>(Function("GetFirstWSDData"));
  return fn ? fn() : nullptr;
}

const WsdDeviceRecord* CWsdLibrary::NextDevice() {
  auto fn = reinterpret_cast<DataFn>(Function("GetNextWSDData"));
  return fn ? fn() : nullptr;
}

bool CWsdLibrary::SetFilter(const char16_t* name) {
  auto fn = reinterpret_cast<FilterFn>(Function("SetSearchWSDPrinterName"));
  if (!fn) return false;
  fn(name);
  return true;
}

void CWsdLibrary::Install(const std::u16string& uuid, int waitMs) {
  if (!IsGuidText(uuid)) return;
  if (IsWow64()) {
    // The program by its full path as the application, the path quoted on
    // its command line; it may not hold the search longer than its own wait
    // and a margin.
    const std::string program = directory_ + "wsdrun.exe";
    std::string command = WsdRunCommandLine(program, uuid, waitMs);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // Makes wShowWindow count, so the new console starts hidden.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                        nullptr, &startup, &process))
      return;
    // A negative wait counts as 0. A wait of 1500 gives a limit of 1500 ms plus the paced 30 s.
    const DWORD limit = static_cast<DWORD>(waitMs > 0 ? waitMs : 0) + Paced(30000);
    if (WaitForSingleObject(process.hProcess, limit) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return;
  }
  auto fn = reinterpret_cast<InstallFn>(Function("InstallWSDPrinter"));
  if (fn) fn(uuid.c_str(), waitMs);
}

bool GetPortPnpxId(const std::string& port, std::string* id) {
  HANDLE xcv = nullptr;
  // Nothing stands before the comma, so the port is sought on this computer.
  std::string name = ",XcvPort " + port;
  if (!OpenPrinterA(name.data(), &xcv, nullptr)) return false;
  // The handle is closed on every road out.
  struct Closer {
    HANDLE h;
    ~Closer() { ClosePrinter(h); }
  } closer{xcv};
  DWORD needed = 0, status = 0;
  // The first call passes no buffer and asks for the size. A monitor that does not know this value
  // answers with another status, and the port counts as having no identifier.
  XcvDataW(xcv, u"PnPXID", nullptr, 0, nullptr, 0, &needed, &status);
  if (status != ERROR_INSUFFICIENT_BUFFER || needed == 0) return false;
  std::vector<BYTE> buffer(needed, 0);
  // Capped at the buffer's size below, so a count larger than the buffer cannot lead to a read
  // past its end.
  DWORD answered = 0;
  if (!XcvDataW(xcv, u"PnPXID", nullptr, 0, buffer.data(), needed, &answered, &status) || status != ERROR_SUCCESS)
    return false;
  *id = PnpxIdText(buffer.data(), std::min<size_t>(answered, buffer.size()));
  return true;
}

// The first match in the order of LocalPortNames wins, and `port` is left alone when none matches.
// Each port tried is opened through the spooler.
bool FindPnpxPort(const std::string& id, std::string* port) {
  for (const std::string& name : LocalPortNames(1)) {
    std::string pnpx;
    if (name.empty() || !GetPortPnpxId(name, &pnpx)) continue;
    // An empty identifier would be a prefix of each port's, so it is made to match nothing. The
    // comparison heeds case.
    if (!id.empty() && pnpx.compare(0, id.size(), id) == 0) {
      *port = name;
      return true;
    }
  }
  return false;
}

}  // namespace qvdisc
