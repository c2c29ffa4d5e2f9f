// The language INI of the media: which languages the menu may show, which it
// offers from each, which of them the running system is new enough for,
// their display names' string ids and their set-up language codes.
#pragma once

#include <string>
#include <vector>

#include "IniFile.h"

namespace qvcdfront {

class LanguageIni {
 public:
  // `Language.ini`, or on a 64-bit system seen from the 32-bit program the
  // variant of Windows XP x64 (16) or Server 2003 x64 (17) when there is one.
  // `osFilterFrom` is the system language the filter section is picked by.
  BOOL Open(const std::u16string& folder, BYTE osCode, bool wow64, LANGID systemLanguage);
  BOOL IsOpen() const { return m_open; }
  const std::u16string& Path() const { return m_ini.Path(); }

  BOOL IsLanguageListed(LANGID language) const;
  BOOL IsLanguageAllowedOnOs(const std::u16string& key) const;
  // The languages offered while the menu shows `language`, in file order.
  std::vector<LANGID> OfferedLanguages(LANGID language);
  int CountLanguages(LANGID language) { return static_cast<int>(OfferedLanguages(language).size()); }
  UINT ResourceId(LANGID language) const;
  std::u16string GetInstallShieldCode(LANGID language) const;
  LANGID OsFilterLanguage() const { return m_osFilter; }

 private:
  CIniFile m_ini;
  BOOL m_open = FALSE;
  BYTE m_osCode = 0;
  LANGID m_osFilter = 1033;
};

// A LANGID as the INI's section and key names write it ("%4d").
std::u16string LanguageKey(LANGID language);

}  // namespace qvcdfront
