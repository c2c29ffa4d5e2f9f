#include "UiTexts.h"

#include "XmlAccess.h"
#include "akstring.h"
#include "qvplat/text.h"
#include "win/shlwapi.h"

namespace qvinst {

std::vector<LanguageTable> g_LanguageTables;

const LanguageName g_LanguageNames[14] = {
    {1033, u"IDS_LANG_ENGLISH", 150},    {1036, u"IDS_LANG_FRENCH", 151},
    {1040, u"IDS_LANG_ITALIAN", 152},    {1031, u"IDS_LANG_GERMAN", 153},
    {3082, u"IDS_LANG_SPANISH", 154},    {1030, u"IDS_LANG_DANISH", 155},
    {1043, u"IDS_LANG_DUTCH", 156},      {1044, u"IDS_LANG_NORWEGIAN", 157},
    {1053, u"IDS_LANG_SWEDISH", 158},    {1041, u"IDS_LANG_JAPANESE", 7160},
    {2052, u"IDS_LANG_SIMPLIFIED_CHINESE", 195}, {1028, u"IDS_LANG_TRADITIONAL_CHINESE", 196},
    {1042, u"IDS_LANG_KOREAN", 197},     {0, u"", 0},
};

void LoadLanguageFile(const std::u16string& path) {
  if (path.empty() || !PathFileExistsW(path.c_str()) || PathIsDirectoryW(path.c_str())) return;
  XmlDocument doc;
  if (!doc.Open(path)) return;
  const XmlNodeListHandle languages = doc.GetRoot().GetChildren();
  const int count = languages.GetCount();
  for (int i = 0; i < count; ++i) {
    const XmlNodeHandle lan = languages.GetItem(i);
    if (lan.Empty()) {  // a list that changed under the walk
      g_LanguageTables.clear();
      return;
    }
    if (!qvplat::EqualNoCase(lan.GetName(), u"lan")) continue;
    LanguageTable table;
    const XmlNodeListHandle children = lan.GetChildren();
    for (int j = 0, n = children.GetCount(); j < n; ++j) {
      const XmlNodeHandle child = children.GetItem(j);
      const std::u16string name = child.GetName();
      if (name == u"code") {
        table.code = child.GetValueInt(0);
      } else if (name == u"item") {
        const XmlNodeListHandle parts = child.GetChildren();
        const int m = parts.GetCount();
        if (m < 2) continue;
        std::u16string key, text;
        for (int k = 0; k < m; ++k) {
          const XmlNodeHandle part = parts.GetItem(k);
          const std::u16string partName = part.GetName();
          if (partName == u"name") key = part.GetValue();
          else if (partName == u"localizeString") text = part.GetValue();
        }
        if (!key.empty() && !text.empty()) table.items.emplace_back(std::move(key), std::move(text));
      }
    }
    if (table.code != 0) g_LanguageTables.push_back(std::move(table));
  }
}

std::u16string GetTableText(int language, const std::u16string& key) {
  if (key.empty() || language == 0) return {};
  for (const LanguageTable& table : g_LanguageTables) {
    if (table.code != language) continue;
    for (const auto& [k, text] : table.items)
      if (k == key) return text;
    return {};
  }
  return {};
}

std::u16string EnglishString(UINT id) {
  CString text;
  if (!text.LoadString(GetModuleHandleW(nullptr), id, 1033)) return {};
  return std::u16string(text.GetString());
}

int GetLocalizedText(int language, const std::u16string& key, UINT id, std::u16string* out) {
  if (!out) return 0;
  *out = GetTableText(language, key);
  if (out->empty() && language != 1033) *out = GetTableText(1033, key);
  if (!out->empty()) return 1;
  *out = EnglishString(id);
  return out->empty() ? 0 : 1;
}

void SetDlgItemLocalizedText(HWND dialog, int language, int control, const std::u16string& key, UINT id) {
  std::u16string text;
  GetLocalizedText(language, key, id, &text);
  if (!text.empty()) SetDlgItemTextW(dialog, control, text.c_str());
}

std::u16string LoadLocalizedText(int language, const std::u16string& key, UINT id) {
  std::u16string text;
  GetLocalizedText(language, key, id, &text);
  return text;
}

LANGID NormalizeLangID(LANGID l) {
  const int primary = l & 0x3FF, sub = l >> 10;
  if (primary == 4) {
    if (sub == 2 || sub == 4) return 2052;
    if (sub == 1 || sub == 3 || sub == 5) return 1028;
    return l;
  }
  static const struct {
    int primary;
    LANGID result;
  } kTable[] = {{5, 1029},  {6, 1030},  {7, 1031},  {9, 1033},  {10, 3082}, {11, 1035}, {12, 1036},
                {14, 1038}, {16, 1040}, {17, 1041}, {18, 1042}, {19, 1043}, {20, 1044}, {21, 1045},
                {25, 1049}, {29, 1053}, {31, 1055}};
  for (const auto& row : kTable)
    if (row.primary == primary) return row.result;
  return l;
}

LANGID GetSystemUILangID() { return NormalizeLangID(GetSystemDefaultLangID()); }
LANGID GetUserUILangID() { return NormalizeLangID(GetUserDefaultLangID()); }

LANGID ChooseUILanguage() {
  auto has = [](LANGID language) {
    for (const LanguageTable& t : g_LanguageTables)
      if (t.code == language) return true;
    return false;
  };
  if (const LANGID user = GetUserUILangID(); has(user)) return user;
  if (const LANGID system = GetSystemUILangID(); has(system)) return system;
  return 1033;
}

}  // namespace qvinst
