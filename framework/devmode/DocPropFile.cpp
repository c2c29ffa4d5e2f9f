#include "DocPropFile.h"

#include <string_view>

#include <windows.h>

#include "qvplat/text.h"

namespace Kzpf {

namespace {

std::u16string FullPath(const std::u16string& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::u16string full(needed, u'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return {};
  full.resize(written);
  return full;
}

std::u16string TempFolder() {
  WCHAR buffer[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return {};
  std::u16string folder = FullPath(std::u16string(buffer, length));
  if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
  return folder;
}

}  // namespace

// A name that leads anywhere but into the temporary folder (another folder,
// "..", a device or share, an alternate stream, a bare name that the INI
// functions would put in the Windows folder) is not used.
std::u16string CheckedDocPropFilePath(const std::u16string& name) {
  if (name.size() < 3 || name[1] != u':' || (name[2] != u'\\' && name[2] != u'/')) return {};
  if (name.find(u':', 2) != std::u16string::npos) return {};
  const std::u16string folder = TempFolder();
  const std::u16string full = FullPath(name);
  if (folder.empty() || full.size() <= folder.size()) return {};
  if (!qvplat::EqualNoCase(std::u16string_view(full).substr(0, folder.size()), folder)) return {};
  if (full.find(u'\\', folder.size()) != std::u16string::npos) return {};
  return full;
}

}  // namespace Kzpf
