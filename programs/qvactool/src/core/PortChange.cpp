/*
 * Calls an export of portedit.dll to re-point a printer queue. ProgramFolder names the folder: the
 * one given to SetProgramFolder, otherwise that of the running executable. Both share one static
 * string, so a new folder holds for later calls.
 */
#include "PortChange.h"

#include "ConnectNames.h"
#include "windows.h"

namespace qvactool {

namespace {

std::u16string& FolderSetting() {
  static std::u16string folder;
  return folder;
}

using ChangeFn = int (*)(const char*, const char*, const char*);

}  // namespace

std::u16string ProgramFolder() {
  if (!FolderSetting().empty()) return FolderSetting();
  char16_t path[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::u16string text(path, n);
  const size_t slash = text.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : text.substr(0, slash + 1);
}

void SetProgramFolder(const std::u16string& folder) {
  // An empty folder brings back the executable's own.
  FolderSetting() = folder;
  if (!folder.empty() && folder.back() != u'\\') FolderSetting() += u'\\';
}

int ChangePortSetting(const std::u16string& queue, const std::u16string& second, const std::u16string& address) {
  std::string q, s, a;
  // WideToAnsi refuses empty text, so an empty argument skips it and goes to the module as an
  // empty string.
  auto ansi = [](const std::u16string& text, std::string* out) { return text.empty() || WideToAnsi(text, out); };
  if (!ansi(queue, &q) || !ansi(second, &s) || !ansi(address, &a)) return 1;
  // By full path: a portedit.dll elsewhere on the search path is never
  // the one loaded.
  const std::u16string path = ProgramFolder() + u"portedit.dll";
  HMODULE module = ::LoadLibraryW(path.c_str());
  if (!module) return 100;
  auto change = reinterpret_cast<ChangeFn>(::GetProcAddress(module, "ChangePrinterPortSetting"));
  // Called before FreeLibrary, after which the function's code may be unmapped.
  const int result = change ? change(q.c_str(), s.c_str(), a.c_str()) : 100;
  ::FreeLibrary(module);
  return result;
}

}  // namespace qvactool
