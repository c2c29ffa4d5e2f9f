/*
 * Keeps the installer's shared state and the helpers that find its folder and read numbers. A
 * folder set explicitly takes precedence over the running program's own, and one lock covers
 * setting and reading it. Number text is never refused: what follows the digits is ignored and
 * large values are clamped.
 */
#include "InstallerCore.h"

#include <climits>
#include <mutex>

namespace qvinst {

InstallState g_InstallState;
CCriticalSection g_csInstaller;
int g_bStopSearch = 0;

namespace {

std::mutex g_folderLock;
std::u16string& Folder() {
  static std::u16string folder;
  return folder;
}

}  // namespace

std::u16string InstallerFolder() {
  std::lock_guard guard(g_folderLock);
  if (!Folder().empty()) return Folder();
  char16_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut short, so no folder is given.
  if (n == 0 || n >= MAX_PATH) return {};
  // A program run from a host folder (the build's, by hand) has a host
  // path, with '/'.
  std::u16string text(path, n);
  const size_t slash = text.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : text.substr(0, slash + 1);
}

void SetInstallerFolder(const std::u16string& folder) {
  std::lock_guard guard(g_folderLock);
  // An empty folder stays empty, which brings back the program's own; "/opt/qv" is kept as
  // "/opt/qv/".
  const char16_t separator = !folder.empty() && folder[0] == u'/' ? u'/' : u'\\';
  Folder() = folder.empty() || folder.back() == separator ? folder : folder + separator;
}

int TextToInt(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Stopping here keeps long digit runs from overflowing, yet lets "-2147483648" through
    // exactly; "99999999999" stops after ten digits and gives INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

qvplat::Pace& InstallerPace() {
  static qvplat::Pace pace(u"SOFTWARE\\Quorvel\\Installer");
  return pace;
}

}  // namespace qvinst
