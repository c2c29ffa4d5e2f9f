#include "ToolSettings.h"

#include <algorithm>

#include "ToolTables.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/ini.h"

namespace qvactool {

namespace {

constexpr const char16_t* kGeneral = u"General Setting";
constexpr DWORD kValueBuffer = 260;

// The C library's wtoi: leading blanks, a sign, then the digits; junk after
// them is ignored and no digit gives 0.
long long LeadingNumber(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;  // as the library saturates
  }
  return negative ? -value : value;
}

std::u16string Numbered(const char16_t* pattern, unsigned index) {
  std::u16string p = pattern;
  const size_t at = p.find(u"%u");
  if (at == std::u16string::npos) return p;
  return p.substr(0, at) + qvplat::FromUtf8(std::to_string(index)) + p.substr(at + 2);
}

}  // namespace

std::u16string SettingsPathOf(const std::u16string& modulePath) {
  // The extension of the file name only: a program without one (started
  // from a host folder) gets ".ini" added.
  const size_t name = modulePath.find_last_of(u"\\/");
  const size_t dot = modulePath.rfind(u'.');
  if (modulePath.empty() || modulePath.back() == u'\\' || modulePath.back() == u'/') return {};
  if (dot == std::u16string::npos || (name != std::u16string::npos && dot < name)) return modulePath + u".ini";
  return modulePath.substr(0, dot + 1) + u"ini";
}

bool ResolveSettingPath(const std::u16string& iniPath, std::u16string value, std::u16string* out) {
  // A settings file in a host folder ("/...") takes its values' folders with
  // '/' too.
  const char16_t separator = !iniPath.empty() && iniPath[0] == u'/' ? u'/' : u'\\';
  if (separator == u'/') std::replace(value.begin(), value.end(), u'\\', u'/');
  size_t slash = iniPath.rfind(separator);
  if (slash == std::u16string::npos) return false;
  std::u16string folder = iniPath.substr(0, slash);
  const std::u16string here = std::u16string(u".") + separator, up = std::u16string(u"..") + separator;
  if (!value.empty() && value[0] == separator) value.erase(0, 1);
  if (value.rfind(here, 0) == 0) value.erase(0, 2);
  while (value.rfind(up, 0) == 0) {
    value.erase(0, 3);
    slash = folder.rfind(separator);
    if (slash == std::u16string::npos) return false;
    folder.erase(slash);
  }
  *out = folder + separator + value;
  return true;
}

std::vector<std::u16string> SplitCommaList(const std::u16string& value) {
  std::vector<std::u16string> pieces;
  size_t start = 0;
  while (start <= value.size()) {
    size_t comma = value.find(u',', start);
    if (comma == std::u16string::npos) comma = value.size();
    if (comma > start) pieces.push_back(value.substr(start, comma - start));
    start = comma + 1;
  }
  return pieces;
}

bool CAnalysisIni::ReadText(const char16_t* section, const char16_t* key, std::u16string* value) const {
  if (m_path.empty()) return false;
  WCHAR buffer[kValueBuffer] = {};
  const DWORD n = ::GetPrivateProfileStringW(section, key, u"", buffer, kValueBuffer, m_path.c_str());
  if (n == 0) return false;
  value->assign(buffer, n);
  return true;
}

bool CAnalysisIni::ReadList(const char16_t* section, const char16_t* countKey, const char16_t* itemPattern,
                            std::vector<std::u16string>* items) const {
  if (m_path.empty()) return false;
  const UINT count = ::GetPrivateProfileIntW(section, countKey, 0, m_path.c_str());
  if (count == 0) return false;
  items->clear();
  for (UINT i = 0; i < count; ++i) {
    std::u16string item;
    if (!ReadText(section, Numbered(itemPattern, i).c_str(), &item)) return false;
    items->push_back(std::move(item));
  }
  return true;
}

bool CAnalysisIni::ReadSwitch(const char16_t* section, const char16_t* key, bool* value) const {
  std::u16string text;
  if (!ReadText(section, key, &text)) return false;
  if (qvplat::EqualNoCase(text, u"ON")) *value = true;
  else if (qvplat::EqualNoCase(text, u"OFF")) *value = false;
  else return false;
  return true;
}

bool CAnalysisIni::ReadSeconds(const char16_t* section, const char16_t* key, DWORD* milliseconds) const {
  std::u16string text;
  if (!ReadText(section, key, &text)) return false;
  const long long ms = LeadingNumber(text) * 1000;
  if (ms <= 0 || ms > 0xFFFFFFFFll) return false;
  *milliseconds = static_cast<DWORD>(ms);
  return true;
}

bool CAnalysisIni::ReadPath(const char16_t* section, const char16_t* key, std::u16string* value) const {
  std::u16string text;
  return ReadText(section, key, &text) && ResolveSettingPath(m_path, text, value);
}

bool CAnalysisIni::ReadCompareSet(const char16_t* key, bool lanIp, unsigned* bits) const {
  std::u16string text;
  if (!ReadText(u"Check IP Setting", key, &text)) return false;
  const auto pieces = SplitCommaList(text);
  if (pieces.empty()) return false;
  *bits = 0;
  for (const auto& piece : pieces) {
    if (qvplat::EqualNoCase(piece, u"NONE")) {
      *bits = 0;
      return true;
    }
    if (qvplat::EqualNoCase(piece, u"MUSBWL")) *bits |= kCompareMusbWl;
    else if (qvplat::EqualNoCase(piece, u"LUSBWL")) *bits |= kCompareLusbWl;
    else if (lanIp && qvplat::EqualNoCase(piece, u"LUSBLANIP")) *bits |= kCompareLusbLanIp;
    else {
      *bits = 0;
      return false;
    }
  }
  return true;
}

bool CAnalysisIni::LoadAll(ToolSettings& s, const TemplateCheck& hasTemplate) const {
  std::u16string text;
  // 1. The functions and the connections.
  if (!ReadText(kGeneral, u"SUPPORT_FEATURE", &text)) return false;
  s.supportedFunctions = 0;
  for (const auto& piece : SplitCommaList(text)) {
    if (qvplat::EqualNoCase(piece, u"IP")) s.supportedFunctions |= kFunctionIp;
    else if (qvplat::EqualNoCase(piece, u"Wireless")) s.supportedFunctions |= kFunctionWireless;
    else if (qvplat::EqualNoCase(piece, u"FAX")) s.supportedFunctions |= kFunctionFax;
    else if (qvplat::EqualNoCase(piece, u"Panel")) s.supportedFunctions |= kFunctionPanel;
  }
  if (s.supportedFunctions == 0 || s.supportedFunctions == kFunctionPanel) return false;
  if (!ReadText(kGeneral, u"SUPPORT_CONNECTIONTYPE", &text)) return false;
  s.connectionTypes = 0;
  for (const auto& piece : SplitCommaList(text)) {
    if (qvplat::EqualNoCase(piece, u"USB")) s.connectionTypes |= kConnectUsb;
    else if (qvplat::EqualNoCase(piece, u"NET")) s.connectionTypes |= kConnectNet;
    else return false;
  }
  if (s.connectionTypes == 0) return false;

  // 2. How printers are recognised.
  if (s.connectionTypes & kConnectUsb) {
    if (!ReadList(u"USB Prn Search", u"LOCATION_INFO_NUM", u"LOCATION_INFO_%u", &s.locationInfos)) return false;
    if (!ReadList(u"USB Prn Search", u"USB_ID_NUM", u"USB_ID_%u", &s.usbIds)) return false;
  }
  if ((s.connectionTypes & kConnectNet) &&
      !ReadList(u"Net Prn Search", u"SYSOBJECTID_NUM", u"SYSOBJECTID_%u", &s.sysObjectIds))
    return false;
  // The community the search asks with; optional, "public" by default. A
  // community with a character outside printable ASCII is not used.
  if (std::u16string community; ReadText(u"Net Prn Search", u"SNMP_COMMUNITY", &community)) {
    bool printable = community.size() <= 32;
    for (char16_t c : community) printable = printable && c > 0x20 && c < 0x7F;
    if (printable) s.snmpCommunity.assign(community.begin(), community.end());
  }

  // 3. The read-back check.
  if (!ReadCompareSet(u"SUPPORT_IP_COMPARE", true, &s.ipCompare)) return false;
  if (!ReadCompareSet(u"SUPPORT_CONNECT_TEST", false, &s.connectTest)) return false;
  if (s.ipCompare || s.connectTest) {
    if (!ReadSeconds(u"Check IP Setting", u"CHECK_IP_TIMEOUT", &s.checkIpTimeout)) return false;
    if (!ReadSeconds(u"Check IP Setting", u"CHECK_IP_WAITRESTART_TIME", &s.checkIpWaitRestart)) return false;
  }
  if (s.connectTest && !ReadSeconds(u"Check IP Setting", u"CONNECTTEST_INTERVAL", &s.connectTestInterval))
    return false;

  // 4. The end of the run.
  if (!ReadSwitch(u"Finaly", u"CHANGETO_NEWPORT", &s.changeToNewPort)) return false;
  if (!ReadSwitch(u"Finaly", u"EXECUTE_INSTALLER", &s.executeInstaller)) return false;
  if (s.executeInstaller && !ReadPath(u"Finaly", u"INSTALLER_COMMAND", &s.installerCommand)) return false;

  // 5, 6. The languages: only those the program and the panel have.
  std::vector<std::u16string> items;
  if (!ReadList(u"Utility Language Setting", u"SUPPORT_UTIL_LANG_NUM", u"UTIL_LANG_%u", &items)) return false;
  s.utilityLanguages.clear();
  for (const auto& item : items) {
    const auto language = static_cast<LANGID>(LeadingNumber(item));
    if (hasTemplate && hasTemplate(language)) s.utilityLanguages.push_back(language);
  }
  if (s.supportedFunctions & kFunctionPanel) {
    if (!ReadList(u"Panel Language Setting", u"SUPPORT_PANEL_LANG_NUM", u"PANEL_LANG_%u", &items)) return false;
    s.panelLanguages.clear();
    for (const auto& item : items) {
      const auto language = static_cast<LANGID>(LeadingNumber(item));
      if (FindPanelLanguage(language)) s.panelLanguages.push_back(language);
    }
  }

  // 7. Wireless.
  if (s.supportedFunctions & kFunctionWireless) {
    constexpr const char16_t* kWireless = u"Wireless Setting";
    if (!ReadSwitch(kWireless, u"AP_USB_DISCOVERY", &s.apUsbDiscovery)) return false;
    if (!ReadSwitch(kWireless, u"CHECK_WLSTICK", &s.checkWlStick)) return false;
    if (!ReadSwitch(kWireless, u"CHECK_WIRELESS_SETTING", &s.checkWirelessSetting)) return false;
    if (s.checkWirelessSetting) {
      const struct {
        const char16_t* key;
        DWORD* value;
      } timeouts[] = {{u"CHECK_WIRELSEE_TIMEOUT_SEND", &s.wlTimeoutSend},
                      {u"WAITTIME_FOR_GET_PREWLSTATUS", &s.wlStatusPollWait},
                      {u"CHECK_WIRELSEE_TIMEOUT_TOTAL", &s.wlTimeoutTotal},
                      {u"CHECK_WIRELSEE_TIMEOUT_INITIAL", &s.wlTimeoutInitial},
                      {u"CHECK_WIRELSEE_TIMEOUT_SCANNING", &s.wlTimeoutScanning},
                      {u"CHECK_WIRELSEE_TIMEOUT_CONNECTING", &s.wlTimeoutConnecting}};
      for (const auto& t : timeouts)
        if (!ReadSeconds(kWireless, t.key, t.value)) return false;
    }
    if (!ReadPath(kWireless, u"3CLICK_COMMAND", &s.installerPath)) return false;
    // The installer named as a command names a program (the sample's
    // ".\qvinstaller"): its file, and the image of its process, is the
    // name with ".exe", as Windows starts it.
    const size_t name = s.installerPath.find_last_of(u"\\/");
    const size_t dot = s.installerPath.rfind(u'.');
    if (dot == std::u16string::npos || (name != std::u16string::npos && dot < name)) s.installerPath += u".exe";
    if (!ReadText(kGeneral, u"WAITING_PRINTER_RESTART_TIME", &text)) return false;
    const long long wait = LeadingNumber(text);
    if (wait < 1) return false;
    s.printerRestartWait = static_cast<int>(wait);
  }

  // 8. Fax: only the values the tables know.
  if (s.supportedFunctions & kFunctionFax) {
    constexpr const char16_t* kFax = u"Fax Setting";
    if (!ReadList(kFax, u"FAX_COUNTRY_NUM", u"COUNTRY_%u", &items)) return false;
    s.faxCountries.clear();
    for (const auto& item : items) {
      const int code = static_cast<int>(LeadingNumber(item));
      if (FindFaxCountry(code)) s.faxCountries.push_back(code);
    }
    const struct {
      const char16_t* key;
      FaxValue kind;
      std::vector<int>* values;
    } lists[] = {{u"FAX_LINE_TYPE", FaxValue::LineType, &s.faxLineTypes},
                 {u"FAX_TONE_PULSE", FaxValue::DialType, &s.faxTonePulse},
                 {u"FAX_RECIEVE_MODE", FaxValue::ReceiveMode, &s.faxReceiveModes},
                 {u"FAX_DRPD_PATTERN", FaxValue::DrpdPattern, &s.faxDrpdPatterns}};
    for (const auto& l : lists) {
      if (!ReadText(kFax, l.key, &text)) return false;
      const auto pieces = SplitCommaList(text);
      if (pieces.empty()) return false;
      l.values->clear();
      for (const auto& piece : pieces) {
        const int v = static_cast<int>(LeadingNumber(piece));
        if (IsValidFaxValue(l.kind, v)) l.values->push_back(v);
      }
    }
    // Each default: its key when that value is kept, else the first kept
    // entry, else the built-in value.
    const struct {
      const char16_t* key;
      const std::vector<int>* kept;
      int* value;
    } defaults[] = {{u"FAX_COUNTRY_DEFAULT", &s.faxCountries, &s.faxDefaults.country},
                    {u"FAX_LINETYPE_DEFAULT", &s.faxLineTypes, &s.faxDefaults.lineType},
                    {u"FAX_TONEPULSE_DEFAULT", &s.faxTonePulse, &s.faxDefaults.dialType},
                    {u"FAX_RECIEVEMODE_DEFAULT", &s.faxReceiveModes, &s.faxDefaults.receiveMode},
                    {u"FAX_DRPDPATTERN_DEFAULT", &s.faxDrpdPatterns, &s.faxDefaults.drpdPattern}};
    for (const auto& d : defaults) {
      int wanted = 0;
      const bool given = ReadText(kFax, d.key, &text);
      if (given) wanted = static_cast<int>(LeadingNumber(text));
      if (given && std::find(d.kept->begin(), d.kept->end(), wanted) != d.kept->end()) *d.value = wanted;
      else if (!d.kept->empty()) *d.value = d.kept->front();
    }
    s.faxDefaults.valid = true;
  }
  return true;
}

}  // namespace qvactool
