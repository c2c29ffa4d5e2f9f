// The shortcut clean-up: shortcuts read through the shell's link object,
// COM set up and ended around each one on the caller's thread.
#include "Shortcuts.h"

#include <cstdio>

#include "qvplat/text.h"
#include "windows.h"
#include "win/shelllink.h"
#include "win/shlwapi.h"

namespace qvshortcuts {

namespace {

std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Collect(const std::string& folder, const std::string& extension, std::vector<std::string>* out) {
  const std::string pattern = folder + "\\*.*";
  if (pattern.size() > kLongestText) return;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "\\" + name;
    if (path.size() > kLongestText) continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Collect(path, extension, out);
    else if (extension.empty() || qvplat::EqualNoCase(ExtensionOf(name), extension)) out->push_back(path);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

// COM on this thread for one shortcut: ended again only when this started it.
class ComScope {
 public:
  ComScope() : hr_(CoInitialize(nullptr)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  // Usable also when the thread runs COM in another mode already.
  bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT hr_;
};

}  // namespace

std::vector<std::string> FindFilesByExtension(const std::string& folder, const std::string& extension) {
  std::vector<std::string> out;
  Collect(folder, extension, &out);
  return out;
}

Target ShortcutTarget(const std::string& shortcut, std::string* path) {
  path->clear();
  if (!PathFileExistsA(shortcut.c_str()) || PathIsDirectoryA(shortcut.c_str())) return Target::kNone;
  ComScope com;
  if (!com.usable()) return Target::kUnknown;
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link))))
    return Target::kUnknown;
  Target result = Target::kNone;
  IPersistFile* persist = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
    const std::u16string wide = qvplat::FromAnsi(shortcut);
    if (wide.size() < MAX_PATH && SUCCEEDED(persist->Load(wide.c_str(), STGM_READ))) {
      char target[MAX_PATH] = {};
      if (link->GetPath(target, MAX_PATH, nullptr, SLGP_SHORTPATH) == S_OK && target[0]) {
        *path = target;
        result = Target::kPath;
      }
    }
    persist->Release();
  }
  link->Release();
  return result;
}

bool OutOfReachOnly(const std::string& target) {
  if (target.size() >= 2 && target[0] == '\\' && target[1] == '\\') return true;
  if (target.size() < 3 || target[1] != ':') return false;
  const char root[] = {target[0], ':', '\\', '\0'};
  const UINT type = GetDriveTypeA(root);
  return type == DRIVE_REMOTE || type == DRIVE_REMOVABLE || type == DRIVE_CDROM;
}

std::vector<std::string> ModelWords(const std::string& models) {
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    if (!word.empty() && word.size() <= kLongestText && word.find_first_of("0123456789") != std::string::npos)
      words.push_back(word);
    word.clear();
  };
  for (char c : models) {
    if (c == ' ' || c == '\\') flush();
    else word += c;
  }
  flush();
  return words;
}

void RemoveInvalidShortcuts(const std::string& folder) {
  for (const auto& shortcut : FindFilesByExtension(folder, "lnk")) {
    std::string target;
    const Target kind = ShortcutTarget(shortcut, &target);
    if (kind == Target::kUnknown) continue;
    if (kind == Target::kPath && PathFileExistsA(target.c_str())) continue;
    // A share or a medium that is not there now: the user's shortcut stays.
    if (kind == Target::kPath && OutOfReachOnly(target)) continue;
    DeleteFileA(shortcut.c_str());
    const size_t slash = shortcut.rfind('\\');
    if (slash == std::string::npos) continue;
    const std::string holder = shortcut.substr(0, slash);
    if (FindFilesByExtension(holder, "").empty()) RemoveDirectoryA(holder.c_str());
  }
}

void RemoveModelShortcuts(const std::string& folder, const std::string& suffix, const std::string& models) {
  for (const auto& word : ModelWords(models)) {
    const std::string name = "Quorvel " + word + " - " + suffix + ".lnk";
    if (name.size() > kLongestText) continue;
    for (const auto& shortcut : FindFilesByExtension(folder, "lnk"))
      if (qvplat::EqualNoCase(NameOf(shortcut), name) && PathFileExistsA(shortcut.c_str()))
        DeleteFileA(shortcut.c_str());
  }
}

}  // namespace qvshortcuts
