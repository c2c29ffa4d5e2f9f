// The plain records the start-up tool core's classes and functions pass to
// each other and to the set-up disk dialogs: a TCP/IP port's settings, the
// sizes of a printer's saved data files, of one saved favourite and of one
// saved user setting, the kind of medium behind a path, and the file names a
// driver's INF names for a model. Callers own them (stack or member); only
// _KZPRTINS_INFO owns storage, in its text members.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>

inline constexpr int kKzEzTextChars = 260;  // MAX_PATH: every text of these records

// One TCP/IP printer port in its Standard TCP/IP form or the DPU monitor's
// form (which uses IPAddress, Protocol, PortNumber and Queue only). The
// defaults are the readers' fallbacks for a missing value; the settings INI
// leaves a value equal to its default out.
struct _KZEZ_TCPIP_INFO {
  char IPAddress[kKzEzTextChars];
  char HostName[kKzEzTextChars];
  int32_t Protocol;    // 1 raw, 2 LPR (Standard TCP/IP); the DPU monitor's number
  int32_t PortNumber;  // TCP port / the DPU server port
  char Queue[kKzEzTextChars];
  int32_t DoubleSpool;
  int32_t SnmpEnabled;
  char SnmpCommunity[kKzEzTextChars];
  int32_t SnmpIndex;
  char HWAddress[kKzEzTextChars];
};
static_assert(sizeof(_KZEZ_TCPIP_INFO) == 5 * kKzEzTextChars + 5 * 4);

namespace qvez {

// Standard TCP/IP form's defaults: LPR, 515, "lp", byte counting and SNMP on,
// "public", index 1.
inline constexpr int32_t kStdDefaultProtocol = 2, kStdDefaultPort = 515, kStdDefaultDoubleSpool = 1,
                         kStdDefaultSnmpEnabled = 1, kStdDefaultSnmpIndex = 1;
inline constexpr const char* kStdDefaultQueue = "lp";
inline constexpr const char* kStdDefaultCommunity = "public";
// DPU form's defaults: protocol 1, server port 9100, no queue name.
inline constexpr int32_t kDpuDefaultProtocol = 1, kDpuDefaultPort = 9100;

}  // namespace qvez

// The byte sizes of one printer's saved data files, each named after its
// file and its [FileInfo] key; 0: no such file.
struct _KZEZ_FILESIZE_INFO {
  int32_t DEVMODE, NONDEV, SPINFO, TMBINFO, PAPERMARGIN, DEVMODE_USER, NONDEV_USER, SPINFO_USER, TMBINFO_USER,
      PAPERMARGIN_USER, PRINTERDATA, FONT, PRIVATEENV, FAX, USERINFO, USERINFO2, STAMPS, FAXSENDLIST, DEFINEPAPER,
      SENDERINFO, FAVORITE, CUSTOMFORMS, DRIVERSETTINGS, DRIVERSETTINGS_USER, COMMON_CUSTOMFORMS;
};
static_assert(sizeof(_KZEZ_FILESIZE_INFO) == 25 * 4);

namespace qvez {

// The record's fields with their file and key names, in the record's order,
// so that the writers, readers and sizers walk one list.
struct FileSizeField {
  const char* name;
  int32_t _KZEZ_FILESIZE_INFO::*field;
};
inline constexpr FileSizeField kFileSizeFields[] = {
    {"DEVMODE", &_KZEZ_FILESIZE_INFO::DEVMODE},
    {"NONDEV", &_KZEZ_FILESIZE_INFO::NONDEV},
    {"SPINFO", &_KZEZ_FILESIZE_INFO::SPINFO},
    {"TMBINFO", &_KZEZ_FILESIZE_INFO::TMBINFO},
    {"PAPERMARGIN", &_KZEZ_FILESIZE_INFO::PAPERMARGIN},
    {"DEVMODE_USER", &_KZEZ_FILESIZE_INFO::DEVMODE_USER},
    {"NONDEV_USER", &_KZEZ_FILESIZE_INFO::NONDEV_USER},
    {"SPINFO_USER", &_KZEZ_FILESIZE_INFO::SPINFO_USER},
    {"TMBINFO_USER", &_KZEZ_FILESIZE_INFO::TMBINFO_USER},
    {"PAPERMARGIN_USER", &_KZEZ_FILESIZE_INFO::PAPERMARGIN_USER},
    {"PRINTERDATA", &_KZEZ_FILESIZE_INFO::PRINTERDATA},
    {"FONT", &_KZEZ_FILESIZE_INFO::FONT},
    {"PRIVATEENV", &_KZEZ_FILESIZE_INFO::PRIVATEENV},
    {"FAX", &_KZEZ_FILESIZE_INFO::FAX},
    {"USERINFO", &_KZEZ_FILESIZE_INFO::USERINFO},
    {"USERINFO2", &_KZEZ_FILESIZE_INFO::USERINFO2},
    {"STAMPS", &_KZEZ_FILESIZE_INFO::STAMPS},
    {"FAXSENDLIST", &_KZEZ_FILESIZE_INFO::FAXSENDLIST},
    {"DEFINEPAPER", &_KZEZ_FILESIZE_INFO::DEFINEPAPER},
    {"SENDERINFO", &_KZEZ_FILESIZE_INFO::SENDERINFO},
    {"FAVORITE", &_KZEZ_FILESIZE_INFO::FAVORITE},
    {"CUSTOMFORMS", &_KZEZ_FILESIZE_INFO::CUSTOMFORMS},
    {"DRIVERSETTINGS", &_KZEZ_FILESIZE_INFO::DRIVERSETTINGS},
    {"DRIVERSETTINGS_USER", &_KZEZ_FILESIZE_INFO::DRIVERSETTINGS_USER},
    {"COMMON_CUSTOMFORMS", &_KZEZ_FILESIZE_INFO::COMMON_CUSTOMFORMS},
};
static_assert(std::size(kFileSizeFields) == sizeof(_KZEZ_FILESIZE_INFO) / 4);

}  // namespace qvez

// The byte sizes of one saved favourite's files ([FavoriteNN]).
struct KZEZ_FAVORITE_INFO {
  int32_t FAVORITE, DEVMODE, PAPERMARGIN;
};
static_assert(sizeof(KZEZ_FAVORITE_INFO) == 3 * 4);

// The byte sizes of one saved user setting's files ([UserSettingNN]).
struct KZEZ_USERSETTING_INFO {
  int32_t USERSETTING, DEVMODE, PRINTERDATA, FONT;
};
static_assert(sizeof(KZEZ_USERSETTING_INFO) == 4 * 4);

// The medium behind a path.
enum KZEZ_DRIVETYPE : int {
  KZEZ_DRIVE_UNKNOWN = 0,    // no drive path or drive, unknown type, removable without a readable medium
  KZEZ_DRIVE_FLOPPY = 1,     // removable, at most 1,457,152 bytes
  KZEZ_DRIVE_REMOVABLE = 2,  // a larger removable medium
  KZEZ_DRIVE_FIXED = 3,
  KZEZ_DRIVE_REMOTE = 4,  // network drive or UNC path
  KZEZ_DRIVE_CDROM = 5,
  KZEZ_DRIVE_RAMDISK = 6,
};
static_assert(sizeof(KZEZ_DRIVETYPE) == sizeof(int));
inline constexpr int64_t kKzEzFloppyBytes = 1457152;

// The file names a model's install section and data section name.
struct _KZPRTINS_INFO {
  std::string DriverFile;       // "DriverFile" of the data section; else the install section's name
  std::string DataFile;         // "DataFile" of the install section; else the install section's name
  std::string ConfigFile;       // "ConfigFile" of the data section; else DriverFile
  std::string HelpFile;         // "HelpFile" of the data section
  std::string DefaultDataType;  // "DefaultDataType" of the data section
  std::string MonitorName;      // "LanguageMonitor" before its comma (empty without one)
  std::string MonitorFile;      // "LanguageMonitor" after its comma (empty without one)
};
