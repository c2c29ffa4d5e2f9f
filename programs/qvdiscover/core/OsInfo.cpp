/*
 * Turns the running Windows version into numeric codes, reads string-table texts, checks IPv4
 * settings and reads INI files. CurrentOsVersion fills an OsVersion, and three functions without
 * side effects map it to codes, so a code can be worked out for any version by filling the struct
 * by hand. The text functions share one module handle. The address checks parse to network order
 * and switch to host order before doing mask arithmetic. CIniReader needs Open first, since its
 * reads use the stored path and file size.
 */
#include "OsInfo.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "qvplat/host_names.h"
#include "qvplat/text.h"

namespace qvdisc {
namespace {

constexpr WORD kPersonalSuite = 0x200;

bool IsWorkstation(const OsVersion& v) { return v.productType == VER_NT_WORKSTATION; }

std::atomic<HMODULE> g_textModule{nullptr};

}  // namespace

OsVersion CurrentOsVersion() {
  OsVersion v;
  OSVERSIONINFOEXA ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  // The larger structure is tried first. When only the basic one is accepted, productType and
  // suiteMask keep their defaults, so the system counts as a workstation without the personal
  // suite.
  if (GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex))) {
    v.productType = ex.wProductType;
    v.suiteMask = ex.wSuiteMask;
  } else {
    OSVERSIONINFOA basic{};
    basic.dwOSVersionInfoSize = sizeof basic;
    if (!GetVersionExA(&basic)) {
      v.readable = false;
      return v;
    }
    std::memcpy(&ex, &basic, sizeof basic);
  }
  v.platform = ex.dwPlatformId;
  v.major = ex.dwMajorVersion;
  v.minor = ex.dwMinorVersion;
  v.build = ex.dwBuildNumber;
  v.wow64 = IsWow64();
  return v;
}

int OsCodeOf(const OsVersion& v) {
  if (!v.readable) return 0;
  if (v.platform == VER_PLATFORM_WIN32_WINDOWS) {
    if (v.major != 4) return 0;
    if (v.minor == 0) return 1;
    if (v.minor == 10) return (v.build >> 16) == 0x045A ? 3 : 2;
    if (v.minor == 90) return 3;
    return 0;
  }
  if (v.platform != VER_PLATFORM_WIN32_NT) return 0;
  const bool ws = IsWorkstation(v);
  switch (v.major) {
    case 3: return v.minor == 51 ? 11 : 0;
    case 4: return 12;
    case 5:
      if (v.minor == 0) return ws ? 13 : 14;
      // The suite bit separates 15 from 16. A 5.2 workstation shares these codes with 5.1, while a
      // 5.2 server falls through to 17.
      if (v.minor == 1 || (v.minor == 2 && ws)) return (v.suiteMask & kPersonalSuite) ? 15 : 16;
      if (v.minor == 2) return 17;
      return 255;
    case 6: return ws ? 18 : 19;
    default:
      // A later system than the newest the codes name is that newest, never
      // "not recognised" (which would take the oldest systems' roads).
      return v.major > 6 ? (ws ? 18 : 19) : 0;
  }
}

// Only 6.1 and later differ from the basic code: 6.1 gives 20 or 21, anything newer 22 or 23, the
// odd one being the server. 6.0 still yields 18 or 19.
int OsCodeExtendedOf(const OsVersion& v) {
  if (v.readable && v.platform == VER_PLATFORM_WIN32_NT) {
    const int server = IsWorkstation(v) ? 0 : 1;
    if ((v.major == 6 && v.minor >= 2) || v.major > 6) return 22 + server;
    if (v.major == 6 && v.minor == 1) return 20 + server;
  }
  return OsCodeOf(v);
}

int OsCodeNodesOf(const OsVersion& v) {
  if (!v.readable || v.platform != VER_PLATFORM_WIN32_NT) return OsCodeOf(v);
  const bool ws = IsWorkstation(v);
  if (v.major == 5) {
    if (v.minor == 2) {
      // For 5.2 the process decides as well as the system: without WOW64 the code is 17 even on a
      // workstation, and under WOW64 it is 101 to 103.
      if (!v.wow64) return 17;
      if (!ws) return 103;
      return (v.suiteMask & kPersonalSuite) ? 101 : 102;
    }
    if (v.minor > 2) return 12;
    return OsCodeOf(v);
  }
  if (v.major == 6) {
    switch (v.minor) {
      case 0: return ws ? 107 : 108;
      case 1: return ws ? 109 : 110;
      default:
        // 6.2 and the later 6.x releases (8.1 says 6.3) take the newest codes.
        return ws ? 111 : 112;
    }
  }
  if (v.major > 6) return ws ? 111 : 112;
  return OsCodeOf(v);
}

int GetOsCode() { return OsCodeOf(CurrentOsVersion()); }
int GetOsCodeExtended() { return OsCodeExtendedOf(CurrentOsVersion()); }
int GetOsCodeNodes() { return OsCodeNodesOf(CurrentOsVersion()); }

bool IsWow64() {
  HMODULE kernel = LoadLibraryA("kernel32");
  if (!kernel) return false;
  using IsWow64Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
  // The function is looked up at run time, so a system whose kernel32 lacks it gets the answer
  // false instead of failing to load the program.
  auto fn = reinterpret_cast<IsWow64Fn>(GetProcAddress(kernel, "IsWow64Process"));
  BOOL wow = FALSE;
  const bool answer = fn && fn(GetCurrentProcess(), &wow) && wow;
  FreeLibrary(kernel);
  return answer;
}

void SetTextModule(HMODULE module) { g_textModule.store(module); }
HMODULE TextModule() { return g_textModule.load(); }

bool LoadLangStringW(LANGID language, UINT id, std::u16string* out) {
  HMODULE module = TextModule();
  // String resources are stored in blocks of 16 numbered from 1. Id 100 lies in block 100 / 16 + 1
  // = 7, at index 100 % 16 = 4.
  HRSRC found = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
  if (!found) return false;
  if (!out) return true;
  HGLOBAL loaded = LoadResource(module, found);
  const auto* units = static_cast<const char16_t*>(LockResource(loaded));
  const DWORD bytes = SizeofResource(module, found);
  if (!units) return false;
  const size_t count = bytes / sizeof(char16_t);
  size_t at = 0;
  // Each entry is a length in UTF-16 units followed by that many units without a terminator, so
  // earlier entries must be walked over. An unused id has length 0 and yields an empty text with
  // true.
  for (UINT skip = id % 16; skip > 0; --skip) {
    if (at >= count) return false;
    at += 1 + units[at];
  }
  if (at >= count || at + 1 + units[at] > count) return false;
  out->assign(units + at + 1, units[at]);
  return true;
}

bool LoadLangString(LANGID language, UINT id, std::string* out) {
  std::u16string wide;
  if (!LoadLangStringW(language, id, out ? &wide : nullptr)) return false;
  if (out) *out = qvplat::ToAnsi(wide);
  return true;
}

std::u16string LangText(LANGID language, UINT id) {
  std::u16string text;
  // An entry that exists but is empty in the wanted language is returned as it is; the neutral
  // text is used only when the first load fails.
  if (LoadLangStringW(language, id, &text)) return text;
  if (LoadLangStringW(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), id, &text)) return text;
  return {};
}

bool ParseIPv4(const std::string& text, uint32_t* networkOrder) { return qvplat::ParseIpv4(text, networkOrder); }

std::string DottedIPv4(uint32_t networkOrder) {
  uint8_t parts[4];
  // Copying the bytes in memory order gives the parts in network order on any machine: C0 A8 00 01
  // becomes 192.168.0.1.
  std::memcpy(parts, &networkOrder, 4);
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
         std::to_string(parts[3]);
}

bool NormalizeIPAddressText(std::string* text) {
  uint32_t value = 0;
  if (!text || !ParseIPv4(*text, &value) || value == 0 || value == 0xFFFFFFFFu) return false;
  *text = DottedIPv4(value);
  return true;
}

namespace {
uint32_t HostOrder(uint32_t networkOrder) {
  const auto* b = reinterpret_cast<const uint8_t*>(&networkOrder);
  return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}
}  // namespace

bool IsSubnetMask(const std::string& text) {
  uint32_t value = 0;
  if (!ParseIPv4(text, &value)) return false;
  const uint32_t mask = HostOrder(value);
  if (mask == 0 || mask == 0xFFFFFFFFu) return false;
  return (~mask & (~mask + 1)) == 0;  // the zero bits form one run at the bottom
}

bool IsGatewayInSubnet(const std::string& gateway, const std::string& address, const std::string& mask) {
  uint32_t g = 0, a = 0, m = 0;
  if (!ParseIPv4(gateway, &g) || !ParseIPv4(address, &a) || !IsSubnetMask(mask) || !ParseIPv4(mask, &m)) return false;
  const uint32_t hm = HostOrder(m), hg = HostOrder(g), ha = HostOrder(a);
  if ((hg & hm) != (ha & hm)) return false;
  const uint32_t host = hg & ~hm;
  return host != 0 && host != ~hm;
}

// ---- CIniReader ------------------------------------------------------------------------

bool CIniReader::Open(const std::string& path) {
  // The file is opened only to prove that it can be read and to take its size, then closed. The
  // path is kept even on failure.
  path_ = path;
  size_ = 0;
  HANDLE file = CreateFileW(qvplat::FromAnsi(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  size_ = GetFileSize(file, nullptr);
  if (size_ == INVALID_FILE_SIZE) size_ = 0;
  CloseHandle(file);
  return true;
}

int CIniReader::GetInt(const char* section, const char* key, int fallback) const {
  return static_cast<int>(GetPrivateProfileIntA(section, key, fallback, path_.c_str()));
}

bool CIniReader::GetText(const char* section, const char* key, std::string* out) const {
  out->clear();
  // A value is never longer than the file that holds it.
  std::vector<char> buffer(size_ + 2, '\0');
  // The default "error" marks a missing key, so a key whose value is literally that word counts as
  // missing too. An empty value also returns false.
  const DWORD n = GetPrivateProfileStringA(section, key, "error", buffer.data(), static_cast<DWORD>(buffer.size()),
                                           path_.c_str());
  if (n == 0 || std::strcmp(buffer.data(), "error") == 0) return false;
  out->assign(buffer.data(), n);
  return true;
}

bool CIniReader::GetText(const char* section, const char* key, char* out, size_t capacity) const {
  if (capacity == 0) return false;
  out[0] = '\0';
  std::string value;
  // One byte is reserved for the zero: with a capacity of 260, a value of 259 bytes fits and one
  // of 260 is refused.
  if (!GetText(section, key, &value) || value.size() >= capacity) return false;
  std::memcpy(out, value.c_str(), value.size() + 1);
  return true;
}

}  // namespace qvdisc
