/*
 * Loads one model's settings from an INI file into fixed-size text fields and two WSD numbers.
 * SetFile has to come before Read, because every value is fetched through the path the reader
 * keeps. Read follows one indirection: Printer in [Setting] names a key, and the value of that key
 * names the section holding the model record. The three printer name formats are kept only if
 * IsOneConversionFormat accepts them.
 */
#include "ModelSetup.h"

#include <cstring>

namespace qvdisc {

ModelSetupData::ModelSetupData() { std::memset(&model_, 0, sizeof model_); }

bool ModelSetupData::SetFile(const std::string& path) { return ini_.Open(path); }

void ModelSetupData::Read() {
  std::memset(&model_, 0, sizeof model_);
  ModelRecord& m = model_;
  std::string key;
  ini_.GetText("Setting", "Printer", &key);
  ini_.GetText("Setting", "Type", &type_);
  timeCountDown_ = ini_.GetInt("Setting", "TimeCountDown", 30);
  ini_.GetText("Setting", "3Click", &threeClick_);
  ini_.GetText("Setting", "3ClickParam", &threeClickParam_);
  webPack_ = ini_.GetInt("Setting", "WebPack", 0) != 0;
  if (!key.empty()) ini_.GetText("Setting", key.c_str(), m.section, kFieldChars);
  const char* s = m.section;
  // Without a section the texts stay empty, but the timeout still gets the default that a section
  // lacking WSD_SEARCH_TIMEOUT would give.
  if (*s == '\0') {
    m.wsdSearchTimeout = 60000;
    return;
  }
  char pdl[kFieldChars] = {};
  ini_.GetText(s, "PDL", pdl, kFieldChars);
  // The PDL value is searched for each name as a substring, so "PCL,FAX" reads the PCL and FAX
  // keys and leaves both PS fields empty.
  const std::string languages = pdl;
  struct {
    const char* name;
    char* field;
  } drivers[] = {{"PCL", m.pcl}, {"PS_COLOR", m.psColor}, {"PS_MONO", m.psMono}, {"FAX", m.fax}};
  for (const auto& d : drivers)
    if (languages.find(d.name) != std::string::npos) ini_.GetText(s, d.name, d.field, kFieldChars);
  ini_.GetText(s, "OID_PRINTER", m.oidPrinter, kFieldChars);
  ini_.GetText(s, "PRINTERNAME_NET", m.nameNet, kFieldChars);
  ini_.GetText(s, "PRINTERNAME_ADD", m.nameAdd, kFieldChars);
  ini_.GetText(s, "PRINTERNAME_SHARE", m.nameShare, kFieldChars);
  // Each name format is given one argument of its kind; a format that
  // would read more (or another kind) is refused here.
  if (!IsOneConversionFormat(m.nameNet, 's')) m.nameNet[0] = '\0';
  if (!IsOneConversionFormat(m.nameAdd, 'd')) m.nameAdd[0] = '\0';
  if (!IsOneConversionFormat(m.nameShare, 's')) m.nameShare[0] = '\0';
  ini_.GetText(s, "SETTING_TOOL_PATH", m.settingToolPath, kFieldChars);
  ini_.GetText(s, "WSD_PRINTERNAME", m.wsdPrinterName, kFieldChars);
  m.wsdSearchTimeout = static_cast<uint32_t>(ini_.GetInt(s, "WSD_SEARCH_TIMEOUT", 60000));
  m.wsdSearchRetry = static_cast<uint32_t>(ini_.GetInt(s, "WSD_SEARCH_RETRY", 0));
  ini_.GetText(s, "PRT_PNPKEY", m.pnpKey, kFieldChars);
  ini_.GetText(s, "PRT_NAME", m.pnpName, kFieldChars);
  ini_.GetText(s, "PRT_VID_PID", m.printerVidPid, kFieldChars);
  ini_.GetText(s, "SCN_VID_PID", m.scannerVidPid, kFieldChars);
  ini_.GetText(s, "USB_ID", m.usbId, kFieldChars);
  ini_.GetText(s, "LOCATION_INFO", m.locationInfo, kFieldChars);
}

bool IsOneConversionFormat(const char* format, char kind) {
  int conversions = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    const bool integer = kind == 'd' && (*p == 'd' || *p == 'i' || *p == 'u' || *p == 'x' || *p == 'X');
    // A format that ends inside a conversion, such as "%5", leaves p on the terminating zero. That
    // matches no kind, so the return comes before the loop's ++p could step past the end.
    if (*p != kind && !integer) return false;
    ++conversions;
  }
  return conversions == 1;
}

}  // namespace qvdisc
