// The tool's settings file (qvactool.ini beside the program): which
// functions and connections it offers, how printers are recognised, the
// time-outs, the installer's command lines and the fax value lists. Read
// once at start-up; nothing is written back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "windows.h"

namespace qvactool {

// SupportedFunctions bits.
enum : unsigned { kFunctionIp = 1, kFunctionWireless = 2, kFunctionFax = 4, kFunctionPanel = 8 };
// ConnectionTypes bits.
enum : unsigned { kConnectUsb = 1, kConnectNet = 2 };
// IpCompare and ConnectTest bits: wireless set over USB in a normal start,
// with /nocd, and the wired IP set over USB with /nocd (IpCompare only).
enum : unsigned { kCompareMusbWl = 1, kCompareLusbWl = 2, kCompareLusbLanIp = 4 };

struct FaxDefaults {
  bool valid = false;
  int country = -1, lineType = 1, dialType = 1, receiveMode = 2, drpdPattern = 4;
  std::u16string name, number;  // left empty by the reader
};

struct ToolSettings {
  std::u16string mutexName;
  unsigned supportedFunctions = 0;
  unsigned connectionTypes = 0;
  std::vector<std::u16string> locationInfos, usbIds, sysObjectIds;
  std::string snmpCommunity = "public";
  unsigned ipCompare = 0, connectTest = 0;
  DWORD checkIpTimeout = 0, checkIpWaitRestart = 40000, connectTestInterval = 5000;  // milliseconds
  bool changeToNewPort = false, executeInstaller = false;
  std::u16string installerCommand;
  std::vector<LANGID> utilityLanguages, panelLanguages;
  bool apUsbDiscovery = false, checkWlStick = false, checkWirelessSetting = false;
  DWORD wlTimeoutSend = 20000, wlStatusPollWait = 2000, wlTimeoutTotal = 90000, wlTimeoutInitial = 5000,
        wlTimeoutScanning = 30000, wlTimeoutConnecting = 40000;  // milliseconds
  std::u16string installerPath;  // the installer program qvinstaller
  int printerRestartWait = 15;   // seconds, as written
  std::vector<int> faxCountries, faxLineTypes, faxTonePulse, faxReceiveModes, faxDrpdPatterns;
  FaxDefaults faxDefaults;
};

// The settings file of a program: its module path with the text after the
// last "." replaced by "ini"; empty when there is no "."
std::u16string SettingsPathOf(const std::u16string& modulePath);

// A path of the settings taken as relative to the folder of the settings
// file: one leading "\" and then one ".\" dropped, each "..\" one folder
// up. False when the settings path has no folder or the value climbs above
// its root.
bool ResolveSettingPath(const std::u16string& iniPath, std::u16string value, std::u16string* out);

// Splits a comma list: empty pieces skipped, pieces not trimmed.
std::vector<std::u16string> SplitCommaList(const std::u16string& value);

class CAnalysisIni {
 public:
  // Whether the program has its frame's dialog template in a language: a
  // utility language without one is dropped.
  using TemplateCheck = std::function<bool(LANGID)>;

  explicit CAnalysisIni(std::u16string iniPath) : m_path(std::move(iniPath)) {}
  // The value (cut to 259 characters); false when empty or missing.
  bool ReadText(const char16_t* section, const char16_t* key, std::u16string* value) const;
  // Every entry in its order, stopping at the first invalid required one;
  // values read before a failure stay set in `settings`.
  bool LoadAll(ToolSettings& settings, const TemplateCheck& hasTemplate) const;
  const std::u16string& Path() const { return m_path; }

 private:
  bool ReadList(const char16_t* section, const char16_t* countKey, const char16_t* itemPattern,
                std::vector<std::u16string>* items) const;
  bool ReadSwitch(const char16_t* section, const char16_t* key, bool* value) const;
  bool ReadSeconds(const char16_t* section, const char16_t* key, DWORD* milliseconds) const;
  bool ReadPath(const char16_t* section, const char16_t* key, std::u16string* value) const;
  bool ReadCompareSet(const char16_t* key, bool lanIp, unsigned* bits) const;

  std::u16string m_path;
};

}  // namespace qvactool
