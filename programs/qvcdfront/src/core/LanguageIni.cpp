#include "LanguageIni.h"

#include "FrontEnd.h"
#include "qvplat/text.h"

namespace qvcdfront {

namespace {

// A number written in base 16 ("0x" allowed), read as far as it goes.
unsigned long ReadHex(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) i += 2;
  unsigned long value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    int digit = -1;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    if (digit < 0) break;
    value = value * 16 + static_cast<unsigned long>(digit);
    if (value > 0xFFFFFFFFul) return 0xFFFFFFFFul;
  }
  return value;
}

}  // namespace

std::u16string LanguageKey(LANGID language) { return qvplat::Format(u"%4d", static_cast<int>(language)); }

BOOL LanguageIni::Open(const std::u16string& folder, BYTE osCode, bool wow64, LANGID systemLanguage) {
  m_osCode = osCode;
  m_open = FALSE;
  if (wow64 && osCode == 16) m_open = m_ini.Open(folder, u"LaXP64.ini");
  if (wow64 && osCode == 17) m_open = m_ini.Open(folder, u"La200364.ini");
  if (!m_open) m_open = m_ini.Open(folder, u"Language.ini");
  const LANGID system = MapPrimaryLanguage(systemLanguage);
  m_osFilter = IsLanguageListed(system) ? system : 1033;
  return m_open;
}

BOOL LanguageIni::IsLanguageListed(LANGID language) const {
  if (!m_open) return FALSE;
  std::u16string value;
  return m_ini.GetString(LanguageKey(language), LanguageKey(language), value);
}

BOOL LanguageIni::IsLanguageAllowedOnOs(const std::u16string& key) const {
  std::u16string value;
  if (!m_ini.GetString(LanguageKey(m_osFilter), key, value)) return FALSE;
  return ReadHex(value) <= m_osCode;
}

std::vector<LANGID> LanguageIni::OfferedLanguages(LANGID language) {
  std::vector<LANGID> offered;
  if (!m_open) return offered;
  const std::u16string section = LanguageKey(language);
  std::u16string key, value;
  for (BOOL more = m_ini.GetFirstKey(section, key); more; more = m_ini.GetNextKey(key)) {
    if (!IsLanguageAllowedOnOs(key) || !m_ini.GetString(section, key, value)) continue;
    unsigned number = 0;
    for (char16_t c : key) {
      if (c == u' ') continue;
      if (c < u'0' || c > u'9') break;
      number = number * 10 + (c - u'0');
    }
    offered.push_back(static_cast<LANGID>(number));
  }
  return offered;
}

UINT LanguageIni::ResourceId(LANGID language) const {
  if (!m_open) return 0;
  return m_ini.GetInt(u"Resource", LanguageKey(language), 0);
}

std::u16string LanguageIni::GetInstallShieldCode(LANGID language) const {
  std::u16string code;
  if (m_open) m_ini.GetString(u"InstallShield", qvplat::Format(u"%d", static_cast<int>(language)), code);
  return code;
}

}  // namespace qvcdfront
