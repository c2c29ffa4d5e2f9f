// What the discovery library needs to know of the system it runs on: the OS
// code of the running Windows in its three variants (the basic one most code
// asks, the extended one that tells 6.1 and 6.2 apart, the one the
// plug-and-play node scan asks), whether the process runs under WOW64, texts
// of the library's own string tables in a chosen language, and the check of
// a typed IPv4 address.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace qvdisc {

// The version fields the codes are made from.
struct OsVersion {
  DWORD platform = 0;  // VER_PLATFORM_WIN32_WINDOWS (1) or VER_PLATFORM_WIN32_NT (2)
  DWORD major = 0, minor = 0, build = 0;
  BYTE productType = 1;  // VER_NT_WORKSTATION: a workstation; anything else a server
  WORD suiteMask = 0;    // 0x200: the personal suite
  bool wow64 = false;
  bool readable = true;
};

// The running system's version.
OsVersion CurrentOsVersion();

int OsCodeOf(const OsVersion& v);
int OsCodeExtendedOf(const OsVersion& v);
int OsCodeNodesOf(const OsVersion& v);

int GetOsCode();
int GetOsCodeExtended();
int GetOsCodeNodes();
bool IsWow64();

// The module whose string tables and dialog templates the library reads
// (its own; set by the module when it loads, the process's main module
// until then).
void SetTextModule(HMODULE module);
HMODULE TextModule();

// Text `id` of the string tables in exactly `language`; false when the
// language has no block with it. A null `out` only asks.
bool LoadLangString(LANGID language, UINT id, std::string* out);
bool LoadLangStringW(LANGID language, UINT id, std::u16string* out);
// The text in `language`, else the neutral one, else empty.
std::u16string LangText(LANGID language, UINT id);

// A typed IPv4 address in canonical dotted form: four decimal parts of 0 to
// 255 without leading zeros (so "192.168.001.010" is refused rather than
// read as octal); neither 0.0.0.0 nor 255.255.255.255. False leaves the text
// unchanged.
bool NormalizeIPAddressText(std::string* text);
// The address as a 32-bit value in network byte order (the check above
// first); false when it is none.
bool ParseIPv4(const std::string& text, uint32_t* networkOrder);
std::string DottedIPv4(uint32_t networkOrder);

// A subnet mask: a valid address whose one bits are contiguous from the
// top, neither 0 nor all ones.
bool IsSubnetMask(const std::string& text);
// A gateway inside the subnet of `address` and `mask`, and not the
// subnet's own or broadcast address.
bool IsGatewayInSubnet(const std::string& gateway, const std::string& address, const std::string& mask);

// The model INI and its kin: a value that reads "error" is a missing one.
class CIniReader {
 public:
  bool Open(const std::string& path);
  int GetInt(const char* section, const char* key, int fallback) const;
  // At most `capacity` - 1 bytes and the terminating zero; a value that
  // does not fit is refused (empty out, false) rather than cut.
  bool GetText(const char* section, const char* key, char* out, size_t capacity) const;
  bool GetText(const char* section, const char* key, std::string* out) const;
  const std::string& path() const { return path_; }
  size_t size() const { return size_; }

 private:
  std::string path_;
  size_t size_ = 0;
};

}  // namespace qvdisc
