// The Shell's path helpers: text operations on MAX_PATH buffers.
#include <cstring>
#include <string>
#include <vector>

#include "qvplat/text.h"
#include "win/files.h"
#include "win/shlwapi.h"

namespace {

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

bool HasDrive(std::u16string_view p) { return p.size() >= 2 && p[1] == u':'; }
bool IsUnc(std::u16string_view p) { return p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\'; }

// Resolves "." and ".." components without climbing above the root; keeps a
// trailing backslash.
std::u16string Canonicalize(std::u16string_view path) {
  size_t rootLen = 0;
  if (IsUnc(path)) rootLen = 2;
  else if (HasDrive(path)) rootLen = path.size() >= 3 && path[2] == u'\\' ? 3 : 2;
  else if (!path.empty() && path[0] == u'\\') rootLen = 1;
  std::u16string root(path.substr(0, rootLen));
  std::u16string_view rest = path.substr(rootLen);
  std::vector<std::u16string> parts;
  size_t start = 0;
  bool trailing = !rest.empty() && rest.back() == u'\\';
  while (start < rest.size()) {
    size_t end = rest.find(u'\\', start);
    if (end == std::u16string_view::npos) end = rest.size();
    std::u16string comp(rest.substr(start, end - start));
    if (comp == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (comp != u"." && !comp.empty()) {
      parts.push_back(comp);
    }
    start = end + 1;
  }
  std::u16string out = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += u'\\';
    out += parts[i];
  }
  if (trailing && !parts.empty()) out += u'\\';
  if (out.empty()) out = u"\\";
  return out;
}

// Copies a result into a MAX_PATH buffer, or empties it and fails.
bool Store(LPWSTR dest, const std::u16string& text) {
  if (text.size() >= MAX_PATH) {
    dest[0] = 0;
    return false;
  }
  std::memcpy(dest, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return true;
}

std::u16string Combined(LPCWSTR dir, LPCWSTR file) {
  std::u16string_view d = dir ? std::u16string_view(dir) : std::u16string_view();
  std::u16string_view f = file ? std::u16string_view(file) : std::u16string_view();
  std::u16string text;
  if (!f.empty() && (IsUnc(f) || HasDrive(f))) {
    text = f;
  } else if (!f.empty() && f[0] == u'\\') {
    // Rooted: the drive (or share) of the folder, then the file.
    if (HasDrive(d)) text = std::u16string(d.substr(0, 2)) + std::u16string(f);
    else text = f;
  } else if (d.empty()) {
    text = f;
  } else if (f.empty()) {
    text = d;
  } else {
    text = d;
    if (!IsSep(text.back())) text += u'\\';
    text += f;
  }
  return Canonicalize(text);
}

}  // namespace

extern "C" {

BOOL WINAPI PathFileExistsW(LPCWSTR path) {
  return path && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE;
}

BOOL WINAPI PathIsDirectoryW(LPCWSTR path) {
  if (!path) return FALSE;
  DWORD attrs = GetFileAttributesW(path);
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) ? FILE_ATTRIBUTE_DIRECTORY : FALSE;
}

BOOL WINAPI PathIsRelativeW(LPCWSTR path) {
  if (!path || !*path) return TRUE;
  return path[0] == u'\\' || HasDrive(path) ? FALSE : TRUE;
}

LPWSTR WINAPI PathCombineW(LPWSTR dest, LPCWSTR dir, LPCWSTR file) {
  if (!dest) return nullptr;
  if (!dir && !file) {
    dest[0] = 0;
    return nullptr;
  }
  return Store(dest, Combined(dir, file)) ? dest : nullptr;
}

BOOL WINAPI PathAppendW(LPWSTR path, LPCWSTR more) {
  if (!path || !more) return FALSE;
  std::u16string_view m(more);
  if (!IsUnc(m) && !HasDrive(m))
    while (!m.empty() && m[0] == u'\\') m.remove_prefix(1);
  std::u16string text = Combined(path, std::u16string(m).c_str());
  if (text.size() >= MAX_PATH) return FALSE;
  return Store(path, text) ? TRUE : FALSE;
}

BOOL WINAPI PathRemoveFileSpecW(LPWSTR path) {
  if (!path) return FALSE;
  std::u16string_view p(path);
  size_t rootLen = 0;
  if (IsUnc(p)) rootLen = 2;
  else if (HasDrive(p)) rootLen = p.size() >= 3 && p[2] == u'\\' ? 3 : 2;
  else if (!p.empty() && p[0] == u'\\') rootLen = 1;
  size_t last = p.find_last_of(u'\\');
  if (last != std::u16string_view::npos && last >= rootLen) {
    path[last] = 0;
    return TRUE;
  }
  if (p.size() > rootLen) {
    path[rootLen] = 0;
    return TRUE;
  }
  return FALSE;
}

LPWSTR WINAPI PathAddBackslashW(LPWSTR path) {
  if (!path) return nullptr;
  size_t n = qvplat::WLen(path);
  if (n > 0 && path[n - 1] != u'\\') {
    if (n + 1 >= MAX_PATH) return nullptr;
    path[n++] = u'\\';
    path[n] = 0;
  }
  return path + n;
}

LPWSTR WINAPI PathRemoveBackslashW(LPWSTR path) {
  if (!path) return nullptr;
  size_t n = qvplat::WLen(path);
  if (n == 0) return path;
  bool root = (n == 3 && path[1] == u':') || n == 1;
  if (path[n - 1] == u'\\' && !root) {
    path[n - 1] = 0;
    return path + n - 1;
  }
  return path + n - 1;
}

LPWSTR WINAPI PathFindFileNameW(LPCWSTR path) {
  if (!path) return nullptr;
  const WCHAR* result = path;
  for (const WCHAR* p = path; *p; ++p) {
    if ((IsSep(*p) || *p == u':') && p[1] && !IsSep(p[1])) result = p + 1;
  }
  return const_cast<LPWSTR>(result);
}

LPWSTR WINAPI PathGetArgsW(LPCWSTR path) {
  if (!path) return nullptr;
  bool quoted = false;
  const WCHAR* p = path;
  for (; *p; ++p) {
    if (*p == u'"') quoted = !quoted;
    else if (*p == u' ' && !quoted) return const_cast<LPWSTR>(p + 1);
  }
  return const_cast<LPWSTR>(p);
}

LPWSTR WINAPI PathFindExtensionW(LPCWSTR path) {
  if (!path) return nullptr;
  const WCHAR* dot = nullptr;
  const WCHAR* p = path;
  for (; *p; ++p) {
    if (IsSep(*p) || *p == u' ') dot = nullptr;
    else if (*p == u'.') dot = p;
  }
  return const_cast<LPWSTR>(dot ? dot : p);
}

void WINAPI PathRemoveExtensionW(LPWSTR path) {
  if (path) *PathFindExtensionW(path) = 0;
}

BOOL WINAPI PathRenameExtensionW(LPWSTR path, LPCWSTR ext) {
  if (!path || !ext) return FALSE;
  LPWSTR at = PathFindExtensionW(path);
  size_t keep = static_cast<size_t>(at - path);
  size_t n = qvplat::WLen(ext);
  if (keep + n >= MAX_PATH) return FALSE;
  std::memmove(at, ext, (n + 1) * sizeof(WCHAR));
  return TRUE;
}

void WINAPI PathStripPathW(LPWSTR path) {
  if (!path) return;
  LPWSTR name = PathFindFileNameW(path);
  if (name != path) std::memmove(path, name, (qvplat::WLen(name) + 1) * sizeof(WCHAR));
}

}  // extern "C"
