// The installer's texts: the XML language file beside the program (tables
// of key and text per language), the English string table of the program
// as the last fallback, and the choice of the UI language.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "windows.h"

namespace qvinst {

struct LanguageTable {
  int code = 0;
  std::vector<std::pair<std::u16string, std::u16string>> items;
};
extern std::vector<LanguageTable> g_LanguageTables;

// Fills g_LanguageTables from the file; any fault leaves them empty.
void LoadLanguageFile(const std::u16string& path);
std::u16string GetTableText(int language, const std::u16string& key);
// The key's text in `language`, else in English (1033) of the file, else
// string `id` of the program's English string table. 1 when a text was
// found; 0 (and `out` empty) when none, or when `out` is null.
int GetLocalizedText(int language, const std::u16string& key, UINT id, std::u16string* out);
void SetDlgItemLocalizedText(HWND dialog, int language, int control, const std::u16string& key, UINT id);
std::u16string LoadLocalizedText(int language, const std::u16string& key, UINT id);
// String `id` of the program's string table in English; empty when none.
std::u16string EnglishString(UINT id);

LANGID NormalizeLangID(LANGID language);
LANGID GetSystemUILangID();
LANGID GetUserUILangID();
// The user's language when the file has it, else the system's, else 1033.
LANGID ChooseUILanguage();

// The languages the main menu offers: (LANGID, text key, string id).
struct LanguageName {
  LANGID language;
  const char16_t* key;
  UINT id;
};
extern const LanguageName g_LanguageNames[14];

}  // namespace qvinst
