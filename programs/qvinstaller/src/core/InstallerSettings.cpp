#include "InstallerSettings.h"

#include <climits>

#include "InstallerCore.h"
#include "akfilefind.h"
#include "qvplat/text.h"
#include "win/shlwapi.h"

namespace qvinst {

CInstallerSettings* g_pSetting = nullptr;

const LANGID kDocumentLanguages[13] = {1033, 1036, 1040, 1031, 3082, 1030, 1043, 1044, 1053, 2052, 1041, 1028, 1042};

namespace {

constexpr HRESULT kValueTooLong = static_cast<HRESULT>(0x80040311L);
constexpr HRESULT kFileMissing = static_cast<HRESULT>(0x80040312L);
// The reader's limit: no setting of the installer comes near it.
constexpr DWORD kMostCharacters = 1u << 16;
// What a missing key reads as: no settings file holds it.
constexpr char16_t kMissing[] = u"\x01\x02missing\x02\x01";

std::u16string Decimal(int n) {
  char16_t digits[16];
  wsprintfW(digits, u"%d", n);
  return digits;
}

bool IsOff(const std::u16string& value) { return qvplat::EqualNoCase(value, u"OFF"); }

}  // namespace

CProfileFile::CProfileFile(const std::u16string& path)
    : path_(path), exists_(GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {}

bool CProfileSection::Has(const std::u16string& key) { return GetString(key, kMissing) != kMissing; }

std::u16string CProfileSection::GetString(const std::u16string& key, const std::u16string& fallback) {
  if (GetFileAttributesW(file_.Path().c_str()) == INVALID_FILE_ATTRIBUTES) {
    error_ = kFileMissing;
    return fallback;
  }
  for (DWORD size = 1024;; size *= 2) {
    if (size > kMostCharacters) {
      error_ = kValueTooLong;
      return fallback;
    }
    std::u16string buffer(size, u'\0');
    const DWORD n = GetPrivateProfileStringW(name_.c_str(), key.c_str(), fallback.c_str(), buffer.data(), size,
                                             file_.Path().c_str());
    if (n == size - 1) continue;  // filled: it may be longer
    buffer.resize(n);
    return buffer;
  }
}

int CProfileSection::GetInt(const std::u16string& key, int fallback) {
  const std::u16string text = GetString(key, Decimal(fallback));
  if (error_ != S_OK) return fallback;
  // Out of range: the default, as a number that does not fit is no setting.
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > static_cast<long long>(INT_MAX) + 1) return fallback;
  }
  value = negative ? -value : value;
  if (value > INT_MAX || value < INT_MIN) return fallback;
  return static_cast<int>(value);
}

bool CInstallerSettings::ReadList(CProfileSection& section, const char16_t* count, const char16_t* format,
                                  std::vector<std::u16string>* list) {
  list->clear();
  const int n = section.GetInt(count, 0);
  // A list holds at most kMaxListEntries: a larger count is no list of a
  // settings file, and reading that many keys one by one never ends.
  if (n > kMaxListEntries) return false;
  for (int u = 0; u < n && section.Error() == S_OK; ++u) {
    char16_t key[64];
    wsprintfW(key, format, u);
    const std::u16string value = section.GetString(key, kMissing);
    if (value == kMissing) {
      list->push_back(u"NULL");
    } else if (value.empty()) {
      return false;
    } else {
      list->push_back(value);
    }
  }
  return section.Error() == S_OK;
}

bool CInstallerSettings::Load() {
  Path = InstallerFolder() + u"qvinstaller.ini";
  {
    CFileFind find;
    if (!find.FindFile(Path.c_str())) return false;
  }
  CProfileFile file(Path);
  if (!file.Exists()) return false;

  CProfileSection setting(file, u"Setting");
  auto flag = [&](const char16_t* key) { return !IsOff(setting.GetString(key, u"ON")); };
  auto text = [&](const char16_t* key) { return setting.GetString(key, u""); };
  SearchTimeOut = setting.GetInt(u"SearchTimeOut", SearchTimeOut);
  SetTimeOut = setting.GetInt(u"SetTimeOut", SetTimeOut);
  ModelName = text(u"ModelName");
  DefaultName = text(u"DefaultName");
  SupportWireless = flag(u"SupportWireless");
  {
    std::u16string pin = text(u"PinDummy");
    const size_t a = pin.find_first_not_of(u" \t\r\n");
    const size_t b = pin.find_last_not_of(u" \t\r\n");
    pin = a == std::u16string::npos ? std::u16string() : pin.substr(a, b - a + 1);
    // Bounded in bytes: the ANSI text must fit the 50-byte field with its end.
    const std::string ansi = qvplat::ToAnsi(pin);
    if (!ansi.empty() && ansi.size() < 50) PinDummy = ansi;
  }
  WebPack = setting.GetInt(u"WebPack", 0) > 0;
  SupportUSB = flag(u"SupportUSB");
  SupportEthernet = flag(u"SupportEthernet");
  InstallSoftware = text(u"InstallSoftware");
  InstallSoftware_Param = text(u"InstallSoftware_Param");
  ConfigurePrint = text(u"ConfigurePrint");
  ConfigurePrint_Param = text(u"ConfigurePrint_Param");
  InstallEthernet = text(u"InstallEthernet");
  InstallEthernet_Param = text(u"InstallEthernet_Param");
  InstallEthernetAdvanced = text(u"InstallEthernetAdvanced");
  InstallEthernetAdvanced_Param = text(u"InstallEthernetAdvanced_Param");
  InstallUSB = text(u"InstallUSB");
  InstallUSB_Param = text(u"InstallUSB_Param");
  InstallPrintManual = text(u"InstallPrintManual");
  InstallPrintManual_Param = text(u"InstallPrintManual_Param");
  InstallPrintManual_Param_NoSSID = text(u"InstallPrintManual_Param_NoSSID");
  SearchPrinter = text(u"SearchPrinter");
  SearchPrinter_Param = text(u"SearchPrinter_Param");
  PrinterFound = text(u"PrinterFound");
  PrinterFound_Param = text(u"PrinterFound_Param");
  OneClickSearch_Param = text(u"OneClickSearch_Param");
  TimeCountDown = setting.GetInt(u"TimeCountDown", TimeCountDown);
  InstallOneClick = text(u"InstallOneClick");
  InstallEthernetOneClick_Param = text(u"InstallEthernetOneClick_Param");
  InstallUSBOneClick_Param = text(u"InstallUSBOneClick_Param");
  DisableUPnP = setting.GetInt(u"DisableUPnP", 0) > 0;
  if (setting.Error() != S_OK) return false;

  auto documents = [&](const char16_t* section, DocumentPaths* paths) {
    CProfileSection s(file, section);
    paths->clear();
    const std::u16string base = s.GetString(u"Path", u"");
    paths->emplace_back(0, base);
    for (LANGID language : kDocumentLanguages) {
      char16_t key[32];
      wsprintfW(key, u"%s.%d", u"Path", language);
      paths->emplace_back(language, s.GetString(key, u""));
    }
    return s.Error() == S_OK;
  };
  if (!documents(u"IDC_USERS_GUIDE", &UsersGuide)) return false;

  CProfileSection usb(file, u"USB Prn Search");
  SearchUSBTimeOut = usb.GetInt(u"SearchUSBTimeOut", SearchUSBTimeOut);
  if (!ReadList(usb, u"LOCATION_INFO_NUM", u"LOCATION_INFO_%u", &LocationInfo)) return false;
  if (!ReadList(usb, u"USB_ID_NUM", u"USB_ID_%u", &UsbIds)) return false;

  if (!documents(u"IDC_TROUBLES_SHOOTING_GUIDE", &TroubleShootingGuide) ||
      !documents(u"IDC_STARTUP_LICENSE", &StartupLicense))
    return false;
  {
    CProfileSection video(file, u"IDC_INSTALLATION_VIDEO");
    InstallationVideo = video.GetString(u"Path", u"");
    if (video.Error() != S_OK) return false;
  }
  if (!documents(u"IDC_PRODUCT_FEATURES_GUIDE", &ProductFeaturesGuide) ||
      !documents(u"IDC_ENVIRONMENTAL_INFORMATION_NOTICE", &EnvironmentalNotice))
    return false;

  CProfileSection languages(file, u"LANGUAGE");
  Languages.clear();
  for (int i = 0;; ++i) {
    char16_t key[16];
    wsprintfW(key, u"lan%d", i);
    const std::u16string value = languages.GetString(key, u"");
    if (value.empty()) break;
    const int language = TextToInt(value);
    if (language > 0) Languages.push_back(language);
  }
  return languages.Error() == S_OK;
}

std::u16string DocumentFor(const DocumentPaths& paths, LANGID language) {
  auto find = [&](LANGID l) -> std::u16string {
    for (const auto& [code, path] : paths)
      if (code == l && !path.empty()) return path;
    return {};
  };
  if (std::u16string own = find(language); !own.empty() && language != 0) return own;
  if (std::u16string base = find(0); !base.empty()) return base;
  return find(1033);
}

}  // namespace qvinst
