/*
 * Finds the tool box's texts, dialog templates and help file in the right language. Each
 * CUiResources reads the language anew from the registry when it is constructed, with the system
 * language or 1033 as its fallback. LoadText and HelpFilePath build a short-lived one for each
 * call, so a changed setting shows at the next text. Texts and templates missing in the chosen
 * language come from the 1033 resources.
 */
#include "ui/UiResources.h"

#include "akapp.h"
#include "ui/resource.h"
#include "win/shellapi.h"

namespace qvtb {

namespace {

// Whole LANGIDs are compared, sublanguage included: a system language of 2057 is not listed and
// falls back to 1033.
constexpr LANGID kLanguages[] = {1033, 1036, 1040, 1031, 3082, 1030, 1043, 1044, 1053};

bool ReadLanguage(HKEY root, const std::u16string& path, REGSAM extra, DWORD* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | extra, &key) != ERROR_SUCCESS) return false;
  DWORD size = sizeof *value;
  bool ok = RegQueryValueExW(key, u"LangID", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

HINSTANCE Resources() {
  HINSTANCE h = AfxGetResourceHandle();
  return h ? h : GetModuleHandleW(nullptr);
}

}  // namespace

bool CUiResources::Supported(LANGID language) {
  for (LANGID l : kLanguages)
    if (l == language) return true;
  return false;
}

CUiResources::CUiResources() {
  const LANGID system = GetSystemDefaultLangID();
  const LANGID fallback = Supported(system) ? system : 1033;
  language_ = fallback;
  const std::u16string printers = u"SOFTWARE\\Quorvel\\Status Monitor\\Printers\\";
  HKEY model = nullptr;
  // Without the model's key the fallback stands. With it, its own LangID comes first and the
  // general one is read when that is missing.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (printers + kModelKey).c_str(), 0, KEY_READ, &model) != ERROR_SUCCESS) return;
  DWORD value = 0, size = sizeof value;
  bool read = RegQueryValueExW(model, u"LangID", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) ==
              ERROR_SUCCESS;
  RegCloseKey(model);
  if (!read && !ReadLanguage(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Status Monitor", 0, &value)) return;
  const LANGID chosen = static_cast<LANGID>(value & 0xFFFF);
  if (chosen != 0 && Supported(chosen)) language_ = chosen;
}

std::u16string CUiResources::Text(UINT id, LANGID language) const {
  // 0xFFFF asks for the chosen language; a caller that names a language gets no 1033 fallback.
  const bool chosen = language == 0xFFFF;
  if (chosen) language = language_;
  // String resources are stored in blocks of 16, numbered from 1: id 7825 is in block 490 (7825 /
  // 16 = 489, plus 1) at index 1.
  HRSRC block = FindResourceExW(Resources(), RT_STRING, MAKEINTRESOURCEW((id >> 4) + 1), language);
  // A language the tool box has no texts in yet shows the English ones,
  // not empty windows.
  if (!block && chosen && language != 1033)
    block = FindResourceExW(Resources(), RT_STRING, MAKEINTRESOURCEW((id >> 4) + 1), 1033);
  if (!block) return {};
  HGLOBAL data = LoadResource(Resources(), block);
  auto* p = static_cast<const char16_t*>(LockResource(data));
  if (!p) return {};
  // Each entry is a length followed by that many characters, with no terminator, so the ones
  // before it are stepped over; an unused id in the block has length 0 and gives an empty text.
  for (UINT i = 0; i < (id & 15); ++i) p += 1 + *p;
  return std::u16string(p + 1, *p);
}

LPCDLGTEMPLATE CUiResources::FindDialogTemplate(UINT id) const {
  HRSRC found = FindResourceExW(Resources(), RT_DIALOG, MAKEINTRESOURCEW(id), language_);
  if (!found && language_ != 1033) found = FindResourceExW(Resources(), RT_DIALOG, MAKEINTRESOURCEW(id), 1033);
  if (!found) return nullptr;
  // Points into the loaded module's resource data: the caller must not free it.
  return static_cast<LPCDLGTEMPLATE>(LockResource(LoadResource(Resources(), found)));
}

const char16_t* HelpFileName(LANGID language) {
  static constexpr struct {
    LANGID language;
    const char16_t* file;
  } kHelpFiles[] = {{1033, u"QVTOOLBOXE.CHM"}, {1036, u"QVTOOLBOXF.chm"},  {1040, u"QVTOOLBOXI.chm"},
                    {1031, u"QVTOOLBOXG.chm"}, {3082, u"QVTOOLBOXS.chm"},  {1043, u"QVTOOLBOXNL.chm"},
                    {1030, u"QVTOOLBOXDA.chm"}, {1044, u"QVTOOLBOXNO.chm"}, {1053, u"QVTOOLBOXSV.chm"}};
  for (const auto& row : kHelpFiles)
    if (row.language == language) return row.file;
  return u"QVTOOLBOXE.CHM";
}

std::u16string HelpFilePath() {
  char16_t module[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
  // A result of MAX_PATH means the path was cut off; the empty return makes OpenHelp show its
  // message.
  if (n == 0 || n >= MAX_PATH) return {};
  std::u16string folder(module, n);
  const size_t slash = folder.find_last_of(u'\\');
  folder.erase(slash == std::u16string::npos ? 0 : slash);
  while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
  return folder + u"\\Help\\" + HelpFileName(CUiResources().Language());
}

void OpenHelp(HWND owner) {
  const std::u16string path = HelpFilePath();
  if (!path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
    HtmlHelpW(GetDesktopWindow(), path.c_str(), HH_DISPLAY_TOPIC, 0);
  else
    ToolBoxMessage(owner, IDS_NO_FILE);
}

std::u16string LoadText(UINT id) { return CUiResources().Text(id); }

int ToolBoxMessage(HWND owner, const std::u16string& text, UINT type) {
  return MessageBoxW(owner, text.c_str(), LoadText(7824).c_str(), type);
}

int ToolBoxMessage(HWND owner, UINT textId, UINT type) { return ToolBoxMessage(owner, LoadText(textId), type); }

}  // namespace qvtb
