/*
 * Settles the console's language and finds its strings, menus, dialog templates and help files.
 * ChooseLanguage takes the machine's setting or the user's interface language and puts it through
 * MapLanguage, whose result is the LANGID that LoadText, LoadTemplate and FindHelpFiles look up.
 * The two loaders search the running executable's own resources. Nothing is kept between calls, so
 * the caller holds on to the chosen language.
 */
#include "Language.h"

#include "qvplat/text.h"
#include "StatusMonitorTree.h"

namespace qvstatprov {

namespace {

struct LanguageRow {
  WORD primary;
  LANGID lang;
};
// Searched in this order.
constexpr LanguageRow kLanguages[] = {
    {9, 1033},  {12, 1036}, {16, 1040}, {7, 1031},  {10, 3082}, {4, 2052},  {17, 1041}, {6, 1030},
    {19, 1043}, {11, 1035}, {20, 1044}, {21, 1045}, {22, 2070}, {29, 1053}, {25, 1049}, {31, 1055},
};

struct HelpRow {
  LANGID lang;
  const char16_t* stem;
};
constexpr HelpRow kHelp[] = {
    {1033, u"QVHSMIE"},  {1036, u"QVHSMIF"},  {1040, u"QVHSMII"},  {1031, u"QVHSMIG"},  {3082, u"QVHSMIS"},
    {2052, u"QVHSMISC"}, {1041, u"QVHSMIJA"}, {1030, u"QVHSMIDA"}, {1043, u"QVHSMINL"}, {1035, u"QVHSMIFI"},
    {1044, u"QVHSMINO"}, {1045, u"QVHSMIPL"}, {2070, u"QVHSMIPT"}, {1053, u"QVHSMISV"}, {1055, u"QVHSMITR"},
    {1049, u"QVHSMIRU"}, {1046, u"QVHSMIBP"},
};

bool ReadMachineText(const char16_t* name, std::u16string* out) {
  // Bounded as the folder paths the set-up writes: 260 characters.
  WCHAR buffer[261] = {};
  // One WCHAR is held back for the final zero. A longer value makes the call fail instead of being
  // cut, and `out` then keeps what it had.
  DWORD size = sizeof(buffer) - sizeof(WCHAR);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, qvstatus::kTreeKey, name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
      ERROR_SUCCESS)
    return false;
  buffer[260] = 0;
  *out = buffer;
  return true;
}

// Tests by opening, so a file the user has no right to read counts as absent too.
bool Readable(const std::u16string& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace

LANGID MapLanguage(LANGID lang) {
  // 1046 has primary language 22, the same as 2070, so without this line the table would turn it
  // into 2070.
  if (lang == 1046) return 1046;
  // The low ten bits are the primary language: 2057 (0x809) gives 9 and so 1033, 3084 (0xC0C)
  // gives 12 and so 1036.
  for (const LanguageRow& row : kLanguages)
    if (row.primary == (lang & 0x3FF)) return row.lang;
  return 1033;
}

LANGID ChooseLanguage() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, qvstatus::kTreeKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD value = 0, size = 4, type = 0;
  // A value of another type or size counts as not set, and the user's language is taken.
  bool set = RegQueryValueExW(key, u"LangID", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                 ERROR_SUCCESS &&
             type == REG_DWORD && size == 4;
  RegCloseKey(key);
  return MapLanguage(set ? static_cast<LANGID>(value) : GetUserDefaultUILanguage());
}

namespace {

// The resource in exactly `lang`; English stands in for a language that has
// none of the console's resources (its menu stands for the whole set), so
// that a language left out of the resources still gets a menu and texts.
HRSRC FindIn(LANGID lang, LPCWSTR type, LPCWSTR name) {
  HRSRC found = FindResourceExW(nullptr, type, name, lang);
  if (!found && lang != 1033 && !FindResourceExW(nullptr, RT_MENU, MAKEINTRESOURCEW(300), lang))
    found = FindResourceExW(nullptr, type, name, 1033);
  return found;
}

}  // namespace

std::u16string LoadText(LANGID lang, UINT id) {
  // String resources are stored in blocks of 16, numbered from 1: text 300 is entry 12 of block
  // 19.
  HRSRC found = FindIn(lang, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1));
  if (!found) return {};
  const auto* data = static_cast<const char16_t*>(LockResource(LoadResource(nullptr, found)));
  DWORD bytes = SizeofResource(nullptr, found);
  if (!data) return {};
  const char16_t* end = data + bytes / 2;
  // Each entry is a length word followed by that many characters without a final zero; an unused
  // entry is a lone 0, so the step is 1.
  for (UINT i = 0; i < id % 16 && data < end; ++i) data += 1 + *data;
  if (data >= end || data + 1 + *data > end) return {};
  return std::u16string(data + 1, *data);
}

const void* LoadTemplate(LANGID lang, LPCWSTR type, UINT id) {
  HRSRC found = FindIn(lang, type, MAKEINTRESOURCEW(id));
  return found ? LockResource(LoadResource(nullptr, found)) : nullptr;
}

std::u16string FillInserts(std::u16string_view text, std::initializer_list<std::u16string_view> inserts,
                           size_t maxInsert) {
  std::u16string out;
  auto next = inserts.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    size_t length = 0;
    if (text.compare(i, 3, u"%hs") == 0) length = 3;
    else if (text.compare(i, 2, u"%s") == 0 || text.compare(i, 2, u"%d") == 0) length = 2;
    if (!length) {
      out.push_back(text[i]);
      continue;
    }
    // Inserts are copied and not scanned again, so a "%s" inside a printer's name stays as it is.
    // A placeholder left without an insert vanishes.
    if (next != inserts.end()) {
      std::u16string_view insert = *next++;
      if (insert.size() > maxInsert) {
        // The dots count towards the limit: at 440, 437 characters and "..." remain. `maxInsert`
        // must be at least 3.
        out.append(insert.substr(0, maxInsert - 3));
        out.append(u"...");
      } else {
        out.append(insert);
      }
    }
    i += length - 1;
  }
  return out;
}

HelpFiles FindHelpFiles(LANGID lang) {
  HelpFiles files;
  std::u16string folder;
  if (!ReadMachineText(u"HELPPATH", &folder)) return files;
  for (const HelpRow& row : kHelp) {
    if (row.lang != lang) continue;
    // No separator is added, so "HELPPATH" has to end with a backslash.
    std::u16string html = folder + row.stem + u".chm", win = folder + row.stem + u".HLP";
    if (Readable(html)) files.htmlHelp = html;
    else if (Readable(win)) files.winHelp = win;
  }
  return files;
}

}  // namespace qvstatprov
