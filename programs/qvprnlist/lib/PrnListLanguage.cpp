#include "PrnListLanguage.h"

#include <cstring>

#include "PrnListResources.h"
#include "StatusMonitorTree.h"

namespace qvprnlist {

namespace {

// Character sets the platform's headers do not name.
constexpr BYTE kEastEuropeCharset = 238, kRussianCharset = 204, kTurkishCharset = 162;

struct LanguageRow {
  LANGID lang;
  BYTE charset;
};
// Searched in this order.
constexpr LanguageRow kLanguages[] = {
    {1041, SHIFTJIS_CHARSET}, {1033, ANSI_CHARSET}, {1036, ANSI_CHARSET},       {1040, ANSI_CHARSET},
    {1031, ANSI_CHARSET},     {3082, ANSI_CHARSET}, {1030, ANSI_CHARSET},       {1043, ANSI_CHARSET},
    {1035, ANSI_CHARSET},     {1044, ANSI_CHARSET}, {1045, kEastEuropeCharset}, {2070, ANSI_CHARSET},
    {1053, ANSI_CHARSET},     {1049, kRussianCharset}, {2052, GB2312_CHARSET},  {1055, kTurkishCharset},
    {1046, ANSI_CHARSET},
};

// The installed "LangID"; false when the key or the value cannot be read.
bool InstalledLanguage(DWORD* value) {
  DWORD size = sizeof(DWORD);
  return RegGetValueW(HKEY_LOCAL_MACHINE, qvstatus::kTreeKey, u"LangID", RRF_RT_REG_DWORD, nullptr, value, &size) ==
         ERROR_SUCCESS;
}

// The resource in exactly `lang`, or the English one for a language the
// program's resources do not hold (their dialog of the list stands for the
// whole set).
HRSRC FindIn(LANGID lang, LPCWSTR type, LPCWSTR name) {
  HRSRC found = FindResourceExW(nullptr, type, name, lang);
  if (!found && lang != 1033 && !FindResourceExW(nullptr, RT_DIALOG, MAKEINTRESOURCEW(IDD_SELECTION), lang))
    found = FindResourceExW(nullptr, type, name, 1033);
  return found;
}

}  // namespace

int CharsetOf(LANGID lang) {
  for (const LanguageRow& row : kLanguages)
    if (row.lang == lang) return row.charset;
  return -1;
}

LANGID ChooseLanguage() {
  DWORD installed = 0;
  if (InstalledLanguage(&installed) && (installed & 0xFFFF) != 0 && CharsetOf(static_cast<LANGID>(installed)) >= 0)
    return static_cast<LANGID>(installed);
  const LANGID system = GetSystemDefaultLangID();
  return CharsetOf(system) >= 0 ? system : 1033;
}

std::u16string LoadText(LANGID lang, UINT id) {
  HRSRC block = FindIn(lang, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1));
  HGLOBAL loaded = block ? LoadResource(nullptr, block) : nullptr;
  const auto* p = static_cast<const WCHAR*>(loaded ? LockResource(loaded) : nullptr);
  if (!p) return {};
  const DWORD bytes = SizeofResource(nullptr, block);
  const WCHAR* end = p + bytes / sizeof(WCHAR);
  // Sixteen counted strings; each count is checked against the block's end.
  for (UINT i = 0; i < id % 16; ++i) {
    if (p >= end) return {};
    p += 1 + *p;
  }
  if (p >= end || p + 1 + *p > end) return {};
  return std::u16string(p + 1, *p);
}

LPCDLGTEMPLATEW LoadTemplate(LANGID lang, UINT id) {
  HRSRC found = FindIn(lang, RT_DIALOG, MAKEINTRESOURCEW(id));
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  return static_cast<LPCDLGTEMPLATEW>(loaded ? LockResource(loaded) : nullptr);
}

std::u16string FillPrinterName(std::u16string_view text, std::u16string_view name) {
  std::u16string shown(name.substr(0, 31));
  if (name.size() > 31) shown += u"...";
  std::u16string out(text);
  if (size_t at = out.find(u"%s"); at != std::u16string::npos) out.replace(at, 2, shown);
  return out;
}

LOGFONTW UiFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  LOGFONTW font{};
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) font = metrics.lfMessageFont;
  DWORD installed = 0;
  const LANGID lang = InstalledLanguage(&installed) ? static_cast<LANGID>(installed) : GetSystemDefaultLangID();
  int charset = CharsetOf(lang);
  // The screen's text is in the ANSI character set here.
  if (charset < 0) charset = ANSI_CHARSET;
  font.lfCharSet = static_cast<BYTE>(charset);
  std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
  std::memcpy(font.lfFaceName, u"MS Shell Dlg", sizeof(u"MS Shell Dlg"));
  return font;
}

}  // namespace qvprnlist
