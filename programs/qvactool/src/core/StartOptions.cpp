/*
 * Turns the command line, the tool's settings and the Windows version and languages into the
 * choices the tool starts with. ParseCommandLine fills a StartOptions record and refuses lines the
 * settings do not allow; ApplyStartOptions then merges that record with the settings into
 * connection kind, features and page flags. RestrictFeaturesByPort narrows the supported functions
 * and counts only if it runs before ApplyStartOptions. The rest picks a language that has a
 * template, maps Windows versions to the tool's codes and fills in the installer's command line.
 */
#include "StartOptions.h"

#include <algorithm>

#include "ConnectNames.h"
#include "qvplat/text.h"
#include "win/sysinfo.h"

namespace qvactool {

namespace {

// An option counts wherever its text occurs, even as the head of a longer word. A new option that
// began with "/ip" would therefore also switch on the IP feature.
bool Has(const std::u16string& line, std::u16string_view option) { return line.find(option) != std::u16string::npos; }

// The value after `option`: up to the next double quote when it starts with
// one, else up to the first blank or "/". False when the option is absent.
bool ValueOf(const std::u16string& line, std::u16string_view option, std::u16string* value) {
  // Only the first occurrence counts. "/mode:usb /nocd" gives "usb" for "/mode:"; a quoted value
  // may hold blanks and slashes, and one without its closing quote runs to the end of the line.
  const size_t at = line.find(option);
  if (at == std::u16string::npos) return false;
  size_t start = at + option.size();
  size_t end;
  if (start < line.size() && line[start] == u'"') {
    ++start;
    end = line.find(u'"', start);
  } else {
    end = line.find_first_of(u" /", start);
  }
  if (end == std::u16string::npos) end = line.size();
  *value = line.substr(start, end - start);
  return true;
}

// "41#42#43" as "ABC": each "#"-separated token a hexadecimal character
// code. False for a token that is no such code.
bool DecodeHexText(const std::u16string& value, std::u16string* text) {
  text->clear();
  size_t start = 0;
  // An empty token is skipped, so "41##42" is "AB", and an empty value succeeds with empty text.
  // The caller has to check for that.
  while (start <= value.size()) {
    size_t hash = value.find(u'#', start);
    if (hash == std::u16string::npos) hash = value.size();
    if (hash > start) {
      unsigned code = 0;
      for (size_t i = start; i < hash; ++i) {
        const char16_t c = value[i];
        unsigned digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else return false;
        code = code * 16 + digit;
        // Checked after every digit, so a long token stops before `code` can overflow.
        if (code > 0xFFFF) return false;
      }
      // Code 0 would put a terminator inside the text.
      if (code == 0) return false;
      text->push_back(static_cast<char16_t>(code));
    }
    start = hash + 1;
  }
  return true;
}

// Relies on each feature bit being its function bit moved up by one: functions 0101 give features
// 1010. Renumbering either set of constants breaks this.
unsigned ShiftedFunctions(unsigned supported) { return (supported & 0xF) << 1; }

int BitCount(unsigned bits) {
  int n = 0;
  // Each step clears the lowest set bit: 1010, 1000, 0 counts 2.
  for (; bits; bits &= bits - 1) ++n;
  return n;
}

// Exactly one function, or two of which one is the panel language.
bool SingleFunction(unsigned supported) {
  const int n = BitCount(supported & 0xF);
  return n == 1 || (n == 2 && (supported & kFunctionPanel));
}

int ConnectKindOf(unsigned types) {
  // Compared as a whole, so a printer offering both connections, or neither, falls through to the
  // choice.
  if (types == kConnectUsb) return kConnectKindUsb;
  if (types == kConnectNet) return kConnectKindNetwork;
  return kConnectChoose;
}

}  // namespace

bool ParseCommandLine(const std::u16string& commandLine, const ToolSettings& settings, StartOptions* out) {
  // The work is done on a copy that is written back at the end, so a refused line leaves `out` as
  // it was.
  StartOptions o = *out;
  if (commandLine.empty()) {
    out->optionsGiven = 0;
    out->noCd = 0;
    return true;
  }
  const std::u16string line = qvplat::ToLower(commandLine);
  // Ends the parsing at once: other options on the line are neither read nor checked.
  if (Has(line, u"/search_ethernet")) {
    out->searchOnly = 1;
    return true;
  }
  // Set by the options that steer the run. It becomes optionsGiven, which decides whether
  // ApplyStartOptions looks at the options at all.
  bool driven = false;
  std::u16string value;
  if (Has(line, u"/from3click")) o.from3Click = 1, driven = true;
  if (Has(line, u"/nocd")) o.noCd = 1, driven = true;
  if (ValueOf(line, u"/langid:", &value) && !value.empty()) {
    unsigned long number = 0;
    // Reading stops at the first non-digit or once the number passes 0xFFFF, so it cannot
    // overflow. Text without leading digits gives 0, which ChooseUiLanguage takes as no choice.
    for (size_t i = 0; i < value.size() && value[i] >= u'0' && value[i] <= u'9' && number <= 0xFFFF; ++i)
      number = number * 10 + (value[i] - u'0');
    o.langId = static_cast<LANGID>(number);
    driven = true;
  }
  if (ValueOf(line, u"/mode:", &value)) {
    // An unknown mode is ignored, while a known one the settings do not offer refuses the whole
    // line.
    if (value == u"select") o.connectType = 0, driven = true;
    else if (value == u"usb") {
      if (!(settings.connectionTypes & kConnectUsb)) return false;
      o.connectType = 1, driven = true;
    } else if (value == u"network") {
      if (!(settings.connectionTypes & kConnectNet)) return false;
      o.connectType = 2, driven = true;
    }
  }
  if (o.noCd && o.connectType != 1) return false;  // another program's start names a USB queue
  // "/select" wins over the single features, which are then not even checked against the supported
  // functions.
  if (Has(line, u"/select")) {
    o.setFeature |= kFeatureSelect;
    driven = true;
  } else {
    const struct {
      std::u16string_view option;
      unsigned feature, function;
    } functions[] = {{u"/ip", kFeatureIp, kFunctionIp},
                     {u"/wireless", kFeatureWireless, kFunctionWireless},
                     {u"/fax", kFeatureFax, kFunctionFax},
                     {u"/panel", kFeaturePanel, kFunctionPanel}};
    for (const auto& f : functions) {
      if (!Has(line, f.option)) continue;
      if (!(settings.supportedFunctions & f.function)) return false;
      o.setFeature |= f.feature;
      driven = true;
    }
    // The wired and the wireless set-up exclude each other; asking for both refuses the line.
    if ((o.setFeature & kFeatureIp) && (o.setFeature & kFeatureWireless)) return false;
  }
  if (Has(line, u"/no_backbtn")) o.backButton = 0, driven = true;
  if (ValueOf(line, u"/run:", &value)) {
    if (value == u"top") o.run = 0, driven = true;
    else if (value == u"flow") o.run = 1, driven = true;
  }
  if (Has(line, u"/check:wlan")) o.checkWlan = 1, driven = true;
  else o.checkWlan = settings.checkWlStick ? 1 : 0;
  // The name comes as character codes, so its letter case survives the lower-casing: "41#62" is
  // "Ab". A name that fails a check is ignored and does not refuse the line.
  std::u16string ssid;
  // A name with a control character or a double quote would end its PJL
  // value early and add lines of its own to the job: it is not taken.
  if (ValueOf(line, u"ssid:", &value) && DecodeHexText(value, &ssid) && !ssid.empty() && ssid.size() <= 32 &&
      SafePjlValue(ssid)) {
    o.ssid = ssid;
    driven = true;
  }
  // These two switches do not set `driven`: a line with nothing else still starts as if no options
  // were given.
  if (Has(line, u"/filemode")) o.fileMode = 1;
  if (Has(line, u"/ocec")) o.ocec = 1;
  // With "/nocd" both the port and the queue name are required; without it neither is read.
  if (o.noCd) {
    if (!ValueOf(line, u"/port:", &value)) return false;
    if (value == u"local") o.port = 0;
    else if (value == u"wired") o.port = 1;
    else if (value == u"wireless") o.port = 2;
    else return false;  // "net" included: only the three ports are taken
    driven = true;
    if (!ValueOf(line, u"/prtname:", &value) || value.empty()) return false;
    // The queue's name as given (the search ran on the lower-cased copy).
    const size_t at = line.find(u"/prtname:") + 9;
    const size_t start = at + (line[at] == u'"' ? 1 : 0);
    o.prtName = commandLine.substr(start, value.size());
    driven = true;
  }
  if (const size_t at = line.find(u"/inst_mode\"lot4_on\""); at != std::u16string::npos && at > 0) o.instMode = 1;
  // Looked for second, so "off" wins when both forms are present.
  if (const size_t at = line.find(u"/inst_mode\"lot4_off\""); at != std::u16string::npos && at > 0) o.instMode = 0;
  o.optionsGiven = driven ? 1 : 0;
  *out = o;
  return true;
}

int OsCodeOf(const OSVERSIONINFOEXW* v) {
  constexpr WORD kSuitePersonal = 0x200;
  // 0 stands for no version or one outside the table; 255 marks an unlisted minor version of the 5
  // and 6 families.
  if (!v) return 0;
  const DWORD major = v->dwMajorVersion, minor = v->dwMinorVersion;
  if (v->dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    if (major != 4) return 0;
    if (minor == 0) return 1;
    if (minor == 10) return HIWORD(v->dwBuildNumber) == 1114 ? 3 : 2;
    if (minor == 90) return 3;
    return 0;
  }
  if (v->dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
  const bool workstation = v->wProductType == VER_NT_WORKSTATION;
  if (major == 3) return minor == 51 ? 17 : 0;
  if (major == 4) return 18;
  if (major == 5) {
    if (minor == 0) return workstation ? 33 : 34;
    // 5.1 lands here whatever its product type, 5.2 only as a workstation; other 5.2 systems get
    // 37 below.
    if (minor == 1 || (minor == 2 && workstation)) return (v->wSuiteMask & kSuitePersonal) ? 35 : 36;
    if (minor == 2) return 37;
    return 255;
  }
  if (major == 6) {
    // Two codes per minor version, the workstation first: 6.1 gives 49 + 2 = 51 for a workstation
    // and 52 for a server.
    if (minor <= 2) return static_cast<int>(49 + 2 * minor) + (workstation ? 0 : 1);
    return 255;
  }
  return 0;
}

int GetOsCode() {
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!::GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&v))) {
    // The size field tells Windows which layout it gets. When the extended one is refused, the
    // shorter one is tried, and product type and suite mask stay zero, so OsCodeOf does not see a
    // workstation.
    v = {};
    v.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    if (!::GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&v))) return 0;
  }
  return OsCodeOf(&v);
}

int GetOsMajorVersion() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  return ::GetVersionExW(&v) ? static_cast<int>(v.dwMajorVersion) : 0;
}

LANGID MapLanguage(LANGID language) {
  // A LANGID holds the primary language in its low ten bits and the sublanguage above them: 0x0807
  // is primary 7, sublanguage 2, and maps to 1031.
  const int primary = language & 0x3FF, sub = language >> 10;
  switch (primary) {
    case 0x04:
      // Chinese is split by script: sublanguages 2 and 4 become simplified (0x804), while 1, 3 and
      // 5 become traditional (0x404). 0x0C04 has sublanguage 3 and gives 0x404.
      if (sub == 2 || sub == 4) return 0x804;
      if (sub == 1 || sub == 3 || sub == 5) return 0x404;
      return language;
    case 0x05: return 1029;
    case 0x06: return 1030;
    case 0x07: return 1031;
    case 0x09: return 1033;
    case 0x0A: return 3082;
    case 0x0B: return 1035;
    case 0x0C: return 1036;
    case 0x0E: return 1038;
    case 0x10: return 1040;
    case 0x11: return 1041;
    case 0x12: return 1042;
    case 0x13: return 1043;
    case 0x14: return 1044;
    case 0x15: return 1045;
    case 0x19: return 1049;
    case 0x1D: return 1053;
    case 0x1F: return 1055;
    // Unlisted languages keep their sublanguage: 0x0816 comes back as 0x0816.
    default: return language;
  }
}

LANGID ChooseDefaultLanguage(LANGID userDefault, LANGID systemDefault, const std::function<bool(LANGID)>& hasTemplate) {
  for (LANGID candidate : {MapLanguage(userDefault), MapLanguage(systemDefault)})
    if (hasTemplate && hasTemplate(candidate)) return candidate;
  // U.S. English is the last resort and is returned without asking hasTemplate.
  return 1033;
}

LANGID ChooseUiLanguage(const StartOptions& options, const ToolSettings& settings, LANGID userDefault,
                        LANGID systemDefault, const std::function<bool(LANGID)>& hasTemplate) {
  std::vector<LANGID> candidates;
  // The language from the command line goes first and is not mapped, so it must match an entry of
  // utilityLanguages exactly. If it fails, the user's and then the system's language are tried.
  if (options.langId != 0) candidates.push_back(options.langId);
  candidates.push_back(MapLanguage(userDefault));
  candidates.push_back(MapLanguage(systemDefault));
  for (LANGID c : candidates) {
    const auto& u = settings.utilityLanguages;
    if (std::find(u.begin(), u.end(), c) != u.end() && hasTemplate && hasTemplate(c)) return c;
  }
  return 1033;
}

void RestrictFeaturesByPort(int port, ToolSettings* settings) {
  // The ports are numbered as "/port:" stores them: 1 wired, 2 wireless. The local port and
  // unknown values lose both network functions.
  switch (port) {
    case 1: settings->supportedFunctions &= ~kFunctionWireless; break;
    case 2: settings->supportedFunctions &= ~kFunctionIp; break;
    default: settings->supportedFunctions &= ~(kFunctionIp | kFunctionWireless); break;
  }
}

StartChoice ApplyStartOptions(const StartOptions& o, const ToolSettings& s) {
  StartChoice c;
  const unsigned panel = (s.supportedFunctions & kFunctionPanel) ? unsigned{kFeaturePanel} : 0u;
  // Without driving options the settings alone decide, and a printer with a single function skips
  // the selection page and its back button.
  if (!o.optionsGiven) {
    c.connectKind = ConnectKindOf(s.connectionTypes);
    if (SingleFunction(s.supportedFunctions)) {
      c.features = ShiftedFunctions(s.supportedFunctions);
      c.backButton = 0;
    } else {
      c.features = kFeatureSelect | panel;
      c.backButton = 1;
    }
    c.checkWlan = s.checkWlStick ? 1 : 0;
    return c;
  }
  // -1 means that no mode was given; 0 is an explicit "select" and is kept.
  c.connectKind = o.connectType != -1 ? o.connectType : ConnectKindOf(s.connectionTypes);
  // Features named on the command line come first. Otherwise a single function or a "/nocd" start
  // goes straight to all supported functions, and the rest get the selection page.
  if (o.setFeature) c.features = o.setFeature;
  else if (SingleFunction(s.supportedFunctions) || o.noCd) c.features = ShiftedFunctions(s.supportedFunctions);
  else c.features = kFeatureSelect | panel;
  c.backButton = o.backButton;
  // The command line can ask for the check only where the settings allow it.
  c.checkWlan = s.checkWlStick ? o.checkWlan : 0;
  return c;
}

bool IsIpCompareWanted(const ToolSettings& s, const StartChoice& c, const StartOptions& o) {
  if (!s.ipCompare || c.connectKind != kConnectKindUsb) return false;
  // Wireless is decided here for good, so the IP rule below is reached only without it. "/nocd"
  // selects which bit of the setting counts.
  if (c.features & kFeatureWireless) return (s.ipCompare & (o.noCd ? kCompareLusbWl : kCompareMusbWl)) != 0;
  if ((c.features & kFeatureIp) && o.noCd) return (s.ipCompare & kCompareLusbLanIp) != 0;
  return false;
}

std::u16string ExpandInstallerCommand(const std::u16string& command, const std::u16string& macAddress,
                                      const std::u16string& installerLanguage, int instMode) {
  const struct {
    std::u16string_view placeholder;
    std::u16string value;
  } replacements[] = {{u"$MACAddress$", macAddress.empty() ? u"000000000000" : macAddress},
                      {u"$InstallerLang$", u"0x" + installerLanguage},
                      {u"$inst_mode$", instMode == 1 ? u"lot4_on" : u"lot4_off"}};
  std::u16string out = command;
  for (const auto& r : replacements) {
    // The search goes on behind the inserted value, so a value that contained its own placeholder
    // could not loop forever. With language "0409", "$InstallerLang$" becomes "0x0409".
    for (size_t at = out.find(r.placeholder); at != std::u16string::npos; at = out.find(r.placeholder, at + r.value.size()))
      out.replace(at, r.placeholder.size(), r.value);
  }
  return out;
}

}  // namespace qvactool
