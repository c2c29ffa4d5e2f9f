// QVSETUP.INI through the profile functions.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qvez/helpers.h"
#include "qvez/ini.h"
#include "qvez/model.h"
#include "windows.h"

namespace {

// Handed to the profile functions as the default answer, so that an entry that is not there can be
// told from one with a value. The readers compare against it, which means a stored value spelled
// just like this counts as no value.
constexpr const char* kEmpty = "-+-+-+-";
constexpr const char* kDriverInfo = "DriverInfo";
constexpr const char* kTcpip = "TCP/IP";
constexpr const char* kDiskInfo = "DiskInfo";

// A list of names (keys, or sections for a null section), read whole
// however long it is.
std::vector<std::string> ReadNames(const char* section, const char* file) {
  std::vector<char> buffer(1024);
  DWORD got = 0;
  for (;;) {
    got = section ? GetPrivateProfileStringA(section, nullptr, kEmpty, buffer.data(), buffer.size(), file)
                  : GetPrivateProfileSectionNamesA(buffer.data(), buffer.size(), file);
    // A profile call that runs out of room answers with the buffer size less 2. A full 1024-byte
    // buffer gives 1022, and 1022 + 2 < 1024 is false, so the buffer doubles and the whole list is
    // read again. Growth stops at 4194304 bytes, where the list is taken as far as it fits.
    if (got + 2 < buffer.size() || buffer.size() >= (1u << 22)) break;
    buffer.resize(buffer.size() * 2);
  }
  std::vector<std::string> names;
  // The names lie end to end, each closed by a NUL, and an empty one closes the list. For an
  // absent section the profile call copies its default, so the result then holds kEmpty as its one
  // name.
  for (const char* p = buffer.data(); p < buffer.data() + got && *p; p += std::strlen(p) + 1) names.emplace_back(p);
  return names;
}

bool Contains(const std::vector<std::string>& names, const char* name) {
  // Case is ignored because the profile functions ignore it too: a key stored as "outport" must be
  // found when "OutPort" is asked for.
  for (const std::string& n : names)
    if (lstrcmpiA(n.c_str(), name) == 0) return true;
  return false;
}

// Digits only, at most 519 of them, and an int's range.
bool ParseNumber(const std::string& text, int* number) {
  // Signs, blanks and decimal points are refused here, before *number is touched: "-1" and " 5"
  // fail, while "007" reads as 7.
  if (text.empty() || text.size() > 519 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  long long value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    // Tested after each digit and not at the end: value is then at most INT_MAX when the next
    // digit comes, so the multiplication cannot overflow a long long. "2147483647" passes,
    // "2147483648" fails on its last digit.
    if (value > INT_MAX) return false;
  }
  *number = static_cast<int>(value);
  return true;
}

// A path inside the disk: names joined by "\" below its root, as the
// media's sub-folders give them; no drive, no root, no "/" and no "." or
// ".." component.
bool IsDiskPath(const std::string& path) {
  if (path.empty() || path.find_first_of("/:") != std::string::npos) return false;
  for (size_t start = 0;;) {
    const size_t slash = path.find('\\', start);
    const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // An empty name stands for a backslash at the start, at the end or doubled, so "\a.dll",
    // "sub\" and "sub\\a.dll" are refused. "sub\a.dll" is split into "sub" and "a.dll" and passes.
    if (name.empty() || name == "." || name == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

bool AllDiskPaths(const std::string& files) {
  size_t start = 0;
  for (;;) {
    const size_t comma = files.find(',', start);
    // Each piece between commas is tested as it stands, without trimming blanks, and one refusal
    // fails the whole list. An empty list counts as one empty path and fails, as do "a.dll,,b.dll"
    // and a list ending in a comma.
    if (!IsDiskPath(files.substr(start, comma == std::string::npos ? std::string::npos : comma - start)))
      return false;
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// The format must take exactly one int. With "Favorite%02d" 3 gives "Favorite03", with "Disk%d" it
// gives "Disk3". Setter, getter and counter of one kind must share the same format, or they miss
// each other's entries.
std::string Numbered(const char* format, int n) {
  char name[32];
  std::snprintf(name, sizeof name, format, n);
  return name;
}

}  // namespace

int CKZEzIni::SetDriverPath(const char* folder) { return SetDriverPath(folder, "QVSETUP.INI"); }

int CKZEzIni::SetDriverPath(const char* folder, const char* fileName) {
  // The file name must be bare, as the folder is given apart. The 2 counts the separator and the
  // closing NUL: with MAX_PATH at 260, folder and name may have 257 characters together.
  if (!folder || !fileName || !fileName[0] || std::strpbrk(fileName, "\\/:") || !KZEz_IsExistDir(folder) ||
      std::strlen(folder) + std::strlen(fileName) + 2 >= MAX_PATH)
    return 0;
  char ini[MAX_PATH];
  if (!KZEz_PathCat(folder, fileName, ini)) return 0;
  // The members change only after every check has passed, so a refused call leaves the earlier
  // folder and INI path in force.
  std::snprintf(driverPath_, sizeof driverPath_, "%s", folder);
  std::memcpy(iniPath_, ini, sizeof ini);
  return 1;
}

// Lends out the object's own buffer, which the next successful SetDriverPath overwrites. With no
// folder set, *folder keeps what it held.
int CKZEzIni::GetDriverPath(const char** folder) const {
  if (!driverPath_[0]) return 0;
  *folder = driverPath_;
  return 1;
}

int CKZEzIni::IsExistIniFile() const { return iniPath_[0] && KZEz_IsExistFile(iniPath_); }

// ---- Primitives ----------------------------------------------------------------------------------

int CKZEzIni::IsExistSection(const char* section) {
  return iniPath_[0] && Contains(ReadNames(nullptr, iniPath_), section);
}

int CKZEzIni::IsExistSectionKey(const char* section, const char* key) {
  // The key list is read afresh on each call, so keys written or removed in between are seen.
  // Without a path the answer is 0 and the profile functions are not asked.
  return iniPath_[0] && Contains(ReadNames(section, iniPath_), key);
}

// The caller's buffer must hold 520 characters. An absent key returns 0 and leaves text untouched;
// a key with an empty value returns 1 and an empty text.
int CKZEzIni::ReadIni(const char* section, const char* key, char* text) {
  if (!IsExistSectionKey(section, key)) return 0;
  text[0] = '\0';
  // Larger than the result buffers on purpose: a value cut at 1023 characters still measures over
  // the limit and is refused below.
  char value[1024] = {};
  GetPrivateProfileStringA(section, key, kEmpty, value, sizeof value, iniPath_);
  if (std::strcmp(value, kEmpty) == 0) return 1;
  // The result buffers hold 519 characters: a longer value is refused, not cut.
  if (std::strlen(value) >= 520) return 0;
  std::strcpy(text, value);
  return 1;
}

// An absent key returns 0 and leaves *number alone. A key without a value returns 1 with -1,
// digits return 1 with their number, and other text returns 0 with -1.
int CKZEzIni::ReadIni(const char* section, const char* key, int* number) {
  if (!IsExistSectionKey(section, key)) return 0;
  *number = -1;
  char value[1024] = {};
  GetPrivateProfileStringA(section, key, kEmpty, value, sizeof value, iniPath_);
  if (std::strcmp(value, kEmpty) == 0 || !value[0]) return 1;
  return ParseNumber(value, number);
}

int CKZEzIni::WriteIni(const char* section, const char* key, const char* text) {
  if (!iniPath_[0]) return 0;
  // A null text is stored as an empty value, because the profile function takes a null value as an
  // order to delete the key.
  const BOOL ok = WritePrivateProfileStringA(section, key, text ? text : "", iniPath_);
  // Three nulls ask Windows to flush its cached copy of the INI. The result does not count:
  // success is that of the write above.
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, iniPath_);
  return ok != FALSE;
}

int CKZEzIni::WriteIni(const char* section, const char* key, int number) {
  return WriteIni(section, key, std::to_string(number).c_str());
}

// Absent, empty and unreadable values all give the fallback, so a caller cannot tell them apart.
// This suits fields whose setter leaves out the default; where an empty value has a meaning of its
// own, use ReadIni.
int CKZEzIni::ReadSize(const char* section, const char* key, int fallback) {
  if (!IsExistSectionKey(section, key)) return fallback;
  char value[1024] = {};
  GetPrivateProfileStringA(section, key, kEmpty, value, sizeof value, iniPath_);
  int number = 0;
  if (std::strcmp(value, kEmpty) == 0 || !ParseNumber(value, &number)) return fallback;
  return number;
}

// ---- [DriverInfo] ---------------------------------------------------------------------------------

int CKZEzIni::SetOS(int os) { return WriteIni(kDriverInfo, "OS", os); }
int CKZEzIni::SetDriver(const char* text) { return WriteIni(kDriverInfo, "Driver", text); }
int CKZEzIni::SetPrinterName(const char* text) { return WriteIni(kDriverInfo, "PrinterName", text); }
int CKZEzIni::SetPort(const char* text) { return WriteIni(kDriverInfo, "OutPort", text); }
int CKZEzIni::SetPortMonitor(const char* text) { return WriteIni(kDriverInfo, "PortMonitor", text); }
int CKZEzIni::SetDefaultPrinterKZ(int choice) { return WriteIni(kDriverInfo, "DefaultPrinter", choice); }

int CKZEzIni::SetComment(const char* text) {
  std::string stored;
  for (const char* p = text ? text : ""; *p; ++p) {
    // An INI value is a single line, so a line break is stored as the four visible characters
    // \r\n. "A", break, "B" takes 4 characters in memory and 6 in the file, and GetComment turns
    // it back.
    if (p[0] == '\r' && p[1] == '\n') {
      stored += "\\r\\n";
      ++p;
    } else {
      stored += *p;
    }
  }
  return WriteIni(kDriverInfo, "Comment", stored.c_str());
}

int CKZEzIni::GetOS(int* os) { return ReadIni(kDriverInfo, "OS", os); }
// The result depends on the mapped kind, not on the read alone: a value that was read but maps
// below 0 returns 0 as well. An empty "OS" entry goes into the mapping as -1.
int CKZEzIni::GetSourceOsKind(int* osKind) {
  int value = -1;
  *osKind = GetOS(&value) ? CKZEzModel::OsKindOfValue(value) : -1;
  return *osKind >= 0;
}
int CKZEzIni::GetDefaultPrinterKZ(int* choice) { return ReadIni(kDriverInfo, "DefaultPrinter", choice); }

// *text is set even when the read fails, and an absent key leaves the buffer's earlier content, so
// only the result tells whether the text is current. Each text getter here has its own buffer; a
// later call of the same getter overwrites it.
int CKZEzIni::GetDriver(const char** text) {
  *text = driver_;
  return ReadIni(kDriverInfo, "Driver", driver_);
}
int CKZEzIni::GetPrinterName(const char** text) {
  *text = printerName_;
  return ReadIni(kDriverInfo, "PrinterName", printerName_);
}
int CKZEzIni::GetPort(const char** text) {
  *text = outPort_;
  return ReadIni(kDriverInfo, "OutPort", outPort_);
}
int CKZEzIni::GetPortMonitor(const char** text) {
  *text = portMonitor_;
  return ReadIni(kDriverInfo, "PortMonitor", portMonitor_);
}

int CKZEzIni::GetComment(const char** text) {
  *text = comment_;
  if (!ReadIni(kDriverInfo, "Comment", comment_)) return 0;
  std::string lines;
  for (const char* p = comment_; *p; ++p) {
    if (std::strncmp(p, "\\r\\n", 4) == 0) {
      lines += "\r\n";
      // Skips three characters here and the fourth through the loop's own step.
      p += 3;
    } else {
      lines += *p;
    }
  }
  std::strcpy(comment_, lines.c_str());  // never longer than the stored form
  return 1;
}

// ---- Sizes ----------------------------------------------------------------------------------------

int CKZEzIni::SetFileSizeInfo(const _KZEZ_FILESIZE_INFO* info) {
  // The table pairs each key with a member pointer, so setter and getter follow the same fields.
  // Zeros are not written, since GetFileSizeInfo gives 0 for an absent key. A failed write stops
  // the loop with the earlier fields already stored.
  for (const auto& f : qvez::kFileSizeFields)
    if (info->*f.field != 0 && !WriteIni("FileInfo", f.name, info->*f.field)) return 0;
  return 1;
}

int CKZEzIni::GetFileSizeInfo(_KZEZ_FILESIZE_INFO* info) {
  for (const auto& f : qvez::kFileSizeFields) info->*f.field = ReadSize("FileInfo", f.name, 0);
  return 1;
}

int CKZEzIni::SetFavoriteInfo(int index, const KZEZ_FAVORITE_INFO* info) {
  // Callers count from 0, the sections from 1: index 0 is "Favorite01". GetFavoriteInfo and
  // GetFavoriteInfoNum rely on the same shift.
  const std::string section = Numbered("Favorite%02d", index + 1);
  const std::pair<const char*, int> fields[] = {
      {"FAVORITE", info->FAVORITE}, {"DEVMODE", info->DEVMODE}, {"PAPERMARGIN", info->PAPERMARGIN}};
  for (const auto& [key, value] : fields)
    if (value != 0 && !WriteIni(section.c_str(), key, value)) return 0;
  return 1;
}

int CKZEzIni::GetFavoriteInfo(int index, KZEZ_FAVORITE_INFO* info) {
  const std::string section = Numbered("Favorite%02d", index + 1);
  info->FAVORITE = ReadSize(section.c_str(), "FAVORITE", 0);
  info->DEVMODE = ReadSize(section.c_str(), "DEVMODE", 0);
  info->PAPERMARGIN = ReadSize(section.c_str(), "PAPERMARGIN", 0);
  return 1;
}

int CKZEzIni::SetUserSettingInfo(int index, const KZEZ_USERSETTING_INFO* info) {
  const std::string section = Numbered("UserSetting%02d", index + 1);
  const std::pair<const char*, int> fields[] = {{"USERSETTING", info->USERSETTING},
                                                {"DEVMODE", info->DEVMODE},
                                                {"PRINTERDATA", info->PRINTERDATA},
                                                {"FONT", info->FONT}};
  for (const auto& [key, value] : fields)
    if (value != 0 && !WriteIni(section.c_str(), key, value)) return 0;
  return 1;
}

int CKZEzIni::GetUserSettingInfo(int index, KZEZ_USERSETTING_INFO* info) {
  const std::string section = Numbered("UserSetting%02d", index + 1);
  info->USERSETTING = ReadSize(section.c_str(), "USERSETTING", 0);
  info->DEVMODE = ReadSize(section.c_str(), "DEVMODE", 0);
  info->PRINTERDATA = ReadSize(section.c_str(), "PRINTERDATA", 0);
  info->FONT = ReadSize(section.c_str(), "FONT", 0);
  return 1;
}

int CKZEzIni::GetFavoriteInfoNum(int* count) {
  // The section names are read once and then searched for 01, 02 and so on up to the first gap:
  // with 01, 02 and 04 present the count is 2. Without an INI path the list is empty and the count
  // 0.
  const auto sections = iniPath_[0] ? ReadNames(nullptr, iniPath_) : std::vector<std::string>();
  *count = 0;
  while (Contains(sections, Numbered("Favorite%02d", *count + 1).c_str())) ++*count;
  return 1;
}

int CKZEzIni::GetUserSettingInfoNum(int* count) {
  const auto sections = iniPath_[0] ? ReadNames(nullptr, iniPath_) : std::vector<std::string>();
  *count = 0;
  while (Contains(sections, Numbered("UserSetting%02d", *count + 1).c_str())) ++*count;
  return 1;
}

// ---- [TCP/IP] -------------------------------------------------------------------------------------

int CKZEzIni::SetTcpipInfo(const _KZEZ_TCPIP_INFO* info, bool dpuForm) {
  const int os = KZEz_GetOS();
  // The two forms use different keys, "SvrPort" against "PortNumber" and "PrtQName" against
  // "Queue", so GetTcpipInfo has to choose by the same rule to find what was written. Kinds other
  // than 0, 1 and 3 return 0 unless dpuForm is set.
  if (dpuForm || os == 0 || os == 1) return SetTcpipInfo_95(info);
  if (os == 3) return SetTcpipInfo_2000(info);
  return 0;
}

int CKZEzIni::GetTcpipInfo(_KZEZ_TCPIP_INFO* info, bool dpuForm) {
  const int os = KZEz_GetOS();
  if (dpuForm || os == 0 || os == 1) return GetTcpipInfo_95(info);
  if (os == 3) return GetTcpipInfo_2000(info);
  return 0;
}

int CKZEzIni::SetTcpipInfo_95(const _KZEZ_TCPIP_INFO* info) {
  // The address is written even when empty, because GetTcpipInfo_95 fails without this key. The
  // other fields are left out at their defaults, which the getter puts back.
  if (!WriteIni(kTcpip, "IPAddress", info->IPAddress)) return 0;
  if (info->Protocol != qvez::kDpuDefaultProtocol && !WriteIni(kTcpip, "Protocol", info->Protocol)) return 0;
  if (info->PortNumber != qvez::kDpuDefaultPort && !WriteIni(kTcpip, "SvrPort", info->PortNumber)) return 0;
  if (info->Queue[0] && !WriteIni(kTcpip, "PrtQName", info->Queue)) return 0;
  return 1;
}

int CKZEzIni::GetTcpipInfo_95(_KZEZ_TCPIP_INFO* info) {
  // A value longer than its 260-character field reads as missing: copied,
  // it would run on into the fields after it.
  char text[520];
  if (!ReadIni(kTcpip, "IPAddress", text) || std::strlen(text) >= sizeof info->IPAddress) return 0;
  std::memcpy(info->IPAddress, text, std::strlen(text) + 1);
  info->Protocol = ReadSize(kTcpip, "Protocol", qvez::kDpuDefaultProtocol);
  info->PortNumber = ReadSize(kTcpip, "SvrPort", qvez::kDpuDefaultPort);
  // Cleared first, so a queue that is absent or too long reads as empty and does not fail the
  // call, as a bad address does.
  info->Queue[0] = '\0';
  if (ReadIni(kTcpip, "PrtQName", text) && std::strlen(text) < sizeof info->Queue)
    std::memcpy(info->Queue, text, std::strlen(text) + 1);
  return 1;
}

int CKZEzIni::SetTcpipInfo_2000(const _KZEZ_TCPIP_INFO* info) {
  using namespace qvez;
  if (info->IPAddress[0] && !WriteIni(kTcpip, "IPAddress", info->IPAddress)) return 0;
  if (info->HostName[0] && !WriteIni(kTcpip, "HostName", info->HostName)) return 0;
  if (info->Protocol != kStdDefaultProtocol && !WriteIni(kTcpip, "Protocol", info->Protocol)) return 0;
  if (info->PortNumber != kStdDefaultPort && !WriteIni(kTcpip, "PortNumber", info->PortNumber)) return 0;
  // Compared with the default and not with empty: an empty queue that differs from the default is
  // written as an empty value and reads back as empty. The community below follows the same rule.
  if (std::strcmp(info->Queue, kStdDefaultQueue) != 0 && !WriteIni(kTcpip, "Queue", info->Queue)) return 0;
  if (info->DoubleSpool != kStdDefaultDoubleSpool && !WriteIni(kTcpip, "Double Spool", info->DoubleSpool)) return 0;
  if (info->SnmpEnabled != kStdDefaultSnmpEnabled && !WriteIni(kTcpip, "SNMP Enabled", info->SnmpEnabled)) return 0;
  if (std::strcmp(info->SnmpCommunity, kStdDefaultCommunity) != 0 &&
      !WriteIni(kTcpip, "SNMP Community", info->SnmpCommunity))
    return 0;
  if (info->SnmpIndex != kStdDefaultSnmpIndex && !WriteIni(kTcpip, "SNMP Index", info->SnmpIndex)) return 0;
  if (info->HWAddress[0] && !WriteIni(kTcpip, "HWAddress", info->HWAddress)) return 0;
  return 1;
}

int CKZEzIni::GetTcpipInfo_2000(_KZEZ_TCPIP_INFO* info) {
  using namespace qvez;
  // Each text into its 260-character field, or the fallback when absent or too long.
  auto text = [&](const char* key, char* field, const char* fallback) {
    char value[520];
    if (ReadIni(kTcpip, key, value) && std::strlen(value) < kKzEzTextChars) std::strcpy(field, value);
    else std::strcpy(field, fallback);
  };
  text("IPAddress", info->IPAddress, "");
  text("HostName", info->HostName, "");
  // Either an address or a host name is enough; with neither there is no printer to reach, and the
  // remaining fields are left unfilled.
  if (!info->IPAddress[0] && !info->HostName[0]) return 0;
  // Absent: the default; present but empty: -1; not a number: the default.
  auto number = [&](const char* key, int fallback) {
    if (!IsExistSectionKey(kTcpip, key)) return fallback;
    int value = -1;
    char raw[1024] = {};
    GetPrivateProfileStringA(kTcpip, key, kEmpty, raw, sizeof raw, iniPath_);
    if (!raw[0] || std::strcmp(raw, kEmpty) == 0) return -1;
    return ParseNumber(raw, &value) ? value : fallback;
  };
  info->Protocol = number("Protocol", kStdDefaultProtocol);
  info->PortNumber = number("PortNumber", kStdDefaultPort);
  text("Queue", info->Queue, kStdDefaultQueue);
  info->DoubleSpool = number("Double Spool", kStdDefaultDoubleSpool);
  info->SnmpEnabled = number("SNMP Enabled", kStdDefaultSnmpEnabled);
  text("SNMP Community", info->SnmpCommunity, kStdDefaultCommunity);
  info->SnmpIndex = number("SNMP Index", kStdDefaultSnmpIndex);
  text("HWAddress", info->HWAddress, "");
  return 1;
}

// ---- [DiskInfo] -----------------------------------------------------------------------------------

int CKZEzIni::SetDiskInfo(int disk, const char* files) {
  // The reader on the disk joins each path to its own folder: a drive, a
  // root or ".." would reach past the disk.
  if (!files || !AllDiskPaths(files)) return 0;
  // The number goes into the key as given; GetDiskNum counts from "Disk1".
  return WriteIni(kDiskInfo, Numbered("Disk%d", disk).c_str(), files);
}

int CKZEzIni::GetDiskInfo(int disk, const char** files) {
  *files = disk_;
  if (!ReadIni(kDiskInfo, Numbered("Disk%d", disk).c_str(), disk_)) return 0;
  // Checked again on reading, since the file may have changed since SetDiskInfo wrote it. An empty
  // value is let through and returns 1 with no files. The buffer serves every disk, so the list of
  // disk 1 is gone once disk 2 is read.
  if (disk_[0] && !AllDiskPaths(disk_)) {
    disk_[0] = '\0';
    return 0;
  }
  return 1;
}

int CKZEzIni::GetDiskNum(int* count) {
  // Disks are keys of one section, not sections of their own. Counting ends at the first missing
  // number or at 99.
  const auto keys = iniPath_[0] ? ReadNames(kDiskInfo, iniPath_) : std::vector<std::string>();
  *count = 0;
  while (*count < 99 && Contains(keys, Numbered("Disk%d", *count + 1).c_str())) ++*count;
  return 1;
}
