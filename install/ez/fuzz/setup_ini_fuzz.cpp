// A set-up disk's QVSETUP.INI as its installer reads it: every value of
// [DriverInfo], the sizes of the data files, favourites and user settings,
// both [TCP/IP] forms and the disks' file lists. Every text ends inside its
// buffer, every text field of the TCP/IP record inside its 260 characters
// (the fields the DPU form lacks as they were), and every disk list that
// reads holds paths inside the disk only.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_machine.h"
#include "qvez/ini.h"

namespace {

void CheckText(int ok, const char* text) {
  if (!text || (ok && !std::memchr(text, 0, 520))) __builtin_trap();
}

void CheckField(const char* field) {
  if (!std::memchr(field, 0, kKzEzTextChars)) __builtin_trap();
}

void CheckDiskPaths(const char* files) {
  const std::string list = files;
  if (list.find_first_of("/:") != std::string::npos) __builtin_trap();
  for (size_t at = 0; at <= list.size();) {
    const size_t comma = std::min(list.find(',', at), list.size());
    const std::string path = list.substr(at, comma - at);
    if (path.empty() || path.front() == '\\' || path.back() == '\\' || path.find("\\\\") != std::string::npos ||
        path == ".." || path.rfind("..\\", 0) == 0 || path.find("\\..\\") != std::string::npos ||
        (path.size() >= 3 && path.compare(path.size() - 3, 3, "\\..") == 0))
      __builtin_trap();
    at = comma + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 15) return 0;
  qvfuzz::WriteInput(u"QVSETUP.INI", data, size);
  CKZEzIni ini;
  if (!ini.SetDriverPath("C:\\fuzz") || !ini.IsExistIniFile()) __builtin_trap();
  const char* text = nullptr;
  for (int (CKZEzIni::*get)(const char**) : {&CKZEzIni::GetDriver, &CKZEzIni::GetPrinterName, &CKZEzIni::GetPort,
                                             &CKZEzIni::GetPortMonitor, &CKZEzIni::GetComment}) {
    text = nullptr;
    CheckText((ini.*get)(&text), text);
  }
  int number = 0;
  ini.GetOS(&number);
  ini.GetDefaultPrinterKZ(&number);
  ini.GetSourceOsKind(&number);
  _KZEZ_FILESIZE_INFO sizes;
  ini.GetFileSizeInfo(&sizes);
  int favourites = 0, settings = 0, disks = 0;
  ini.GetFavoriteInfoNum(&favourites);
  ini.GetUserSettingInfoNum(&settings);
  if (favourites < 0 || settings < 0) __builtin_trap();
  for (int i = 0; i < favourites && i < 8; ++i) {
    KZEZ_FAVORITE_INFO favourite;
    ini.GetFavoriteInfo(i, &favourite);
  }
  for (int i = 0; i < settings && i < 8; ++i) {
    KZEZ_USERSETTING_INFO setting;
    ini.GetUserSettingInfo(i, &setting);
  }
  for (bool dpu : {false, true}) {
    _KZEZ_TCPIP_INFO t;
    std::memset(&t, 'k', sizeof t);
    t.HostName[0] = t.SnmpCommunity[0] = t.HWAddress[0] = '\0';
    const int ok = ini.GetTcpipInfo(&t, dpu);
    if (!ok) continue;
    CheckField(t.IPAddress);
    CheckField(t.Queue);
    if (dpu) {
      // Not the DPU form's: left as they were.
      if (t.HostName[0] || t.SnmpCommunity[0] || t.HWAddress[0] || t.HostName[1] != 'k') __builtin_trap();
    } else {
      CheckField(t.HostName);
      CheckField(t.SnmpCommunity);
      CheckField(t.HWAddress);
    }
  }
  ini.GetDiskNum(&disks);
  if (disks < 0 || disks > 99) __builtin_trap();
  for (int d = 1; d <= disks + 1; ++d) {
    const char* files = nullptr;
    const int ok = ini.GetDiskInfo(d, &files);
    CheckText(ok, files);
    if (ok && files[0]) CheckDiskPaths(files);
  }
  return 0;
}
