// FindFirstFileW/FindNextFileW and the Windows wildcard rules.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "internal/files.h"
#include "internal/files_remote.h"
#include "internal/kobject.h"
#include "qvplat/files.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace qvplat {
namespace {

// Windows turns a search pattern into these tokens: '?' never matches a dot
// but may match nothing before one or at the end; '*' before a dot stops at
// the name's last dot; a dot before wildcards (or at the end) may match the
// end of the name.
enum class Tok { kLiteral, kQuestion, kStar, kStarToLastDot, kDotOrEnd };

struct Token {
  Tok kind;
  char16_t c;
};

std::vector<Token> Tokenize(std::u16string_view pattern) {
  std::vector<Token> tokens;
  if (pattern == u"*.*") pattern = u"*";
  for (size_t i = 0; i < pattern.size(); ++i) {
    char16_t c = pattern[i];
    char16_t next = i + 1 < pattern.size() ? pattern[i + 1] : u'\0';
    if (c == u'?') tokens.push_back({Tok::kQuestion, 0});
    else if (c == u'*') tokens.push_back({next == u'.' ? Tok::kStarToLastDot : Tok::kStar, 0});
    else if (c == u'.' && (next == u'\0' || next == u'*' || next == u'?')) tokens.push_back({Tok::kDotOrEnd, 0});
    else tokens.push_back({Tok::kLiteral, UpperChar(c)});
  }
  return tokens;
}

class FindObject : public KernelObject {
 public:
  std::vector<WIN32_FIND_DATAW> entries;
  size_t next = 0;
};

bool WindowsCanName(std::u16string_view name) {
  if (name.empty() || name.size() >= MAX_PATH) return false;
  for (char16_t c : name)
    if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) return false;
  return true;
}

// `known`: the entry's lstat when the caller has it already.
WIN32_FIND_DATAW Describe(const std::string& hostDir, int dirFd, const std::string& entry, std::u16string_view shown,
                          const struct stat* known = nullptr) {
  WIN32_FIND_DATAW data;
  std::memset(&data, 0, sizeof(data));
  struct stat st {};
  if (known && !S_ISLNK(known->st_mode)) st = *known;
  else if (fstatat(dirFd, entry.c_str(), &st, 0) != 0) fstatat(dirFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW);
  std::string full = entry == "." ? hostDir : hostDir + "/" + entry;
  data.dwFileAttributes = files::AttributesOf(full, st);
  struct stat link {};
  if (entry != "." && entry != ".." && fstatat(dirFd, entry.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(link.st_mode))
    data.dwFileAttributes = (data.dwFileAttributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_REPARSE_POINT;
  files::Times t = files::TimesOf(dirFd, entry.c_str(), -1);
  data.ftCreationTime = t.creation;
  data.ftLastAccessTime = t.access;
  data.ftLastWriteTime = t.write;
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size);
  std::memcpy(data.cFileName, shown.data(), std::min(shown.size(), size_t{MAX_PATH - 1}) * sizeof(WCHAR));
  return data;
}

}  // namespace

bool WildcardMatch(std::u16string_view pattern, std::u16string_view name) {
  const std::vector<Token> tokens = Tokenize(pattern);
  const size_t p = tokens.size(), n = name.size();
  const size_t lastDot = name.find_last_of(u'.');
  // The tokens matched so far, as a set of states (state i: the tokens
  // before i matched the name up to here), carried one character at a time:
  // time of the pattern's length for each character, whatever the name.
  std::vector<char> now(p + 1, 0), next(p + 1, 0);
  now[0] = 1;
  for (size_t j = 0;; ++j) {
    const bool atEnd = j == n;
    // The moves that take no character, in order (they lead to higher states only).
    for (size_t i = 0; i < p; ++i) {
      if (!now[i]) continue;
      switch (tokens[i].kind) {
        case Tok::kQuestion:
          if (atEnd || name[j] == u'.') now[i + 1] = 1;
          break;
        case Tok::kStar:
        case Tok::kStarToLastDot: now[i + 1] = 1; break;
        case Tok::kDotOrEnd:
          if (atEnd) now[i + 1] = 1;
          break;
        case Tok::kLiteral: break;
      }
    }
    if (atEnd) return now[p] != 0;
    const char16_t c = name[j];
    const char16_t upper = UpperChar(c);
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (size_t i = 0; i < p; ++i) {
      if (!now[i]) continue;
      switch (tokens[i].kind) {
        case Tok::kLiteral:
          if (upper == tokens[i].c) next[i + 1] = 1;
          break;
        case Tok::kQuestion:
          if (c != u'.') next[i + 1] = 1;
          break;
        case Tok::kStar: next[i] = 1; break;
        case Tok::kStarToLastDot:
          // A star before a dot runs up to the name's last dot, or on to the
          // end once past it.
          if (lastDot == std::u16string_view::npos || j > lastDot || j + 1 <= lastDot) next[i] = 1;
          break;
        case Tok::kDotOrEnd:
          if (c == u'.') next[i + 1] = 1;
          break;
      }
    }
    for (char v : next) any = any || v;
    if (!any) return false;
    now.swap(next);
  }
}

}  // namespace qvplat

extern "C" {

HANDLE WINAPI FindFirstFileW(LPCWSTR name, LPWIN32_FIND_DATAW data) {
  using namespace qvplat;
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (!name || !*name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string input(name);
  bool hostPath = input[0] == u'/';
  if (!hostPath)
    for (auto& c : input)
      if (c == u'/') c = u'\\';
  char16_t sep = hostPath ? u'/' : u'\\';
  if (input.back() == sep) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  size_t cut = input.find_last_of(sep);
  std::u16string dirText, pattern;
  if (cut != std::u16string::npos) {
    dirText = input.substr(0, cut + 1);
    pattern = input.substr(cut + 1);
  } else if (input.size() >= 2 && input[1] == u':') {
    dirText = input.substr(0, 2);
    pattern = input.substr(2);
  } else {
    dirText.assign(1, u'.');  // the current directory
    pattern = input;
  }
  if (!files::ValidName(pattern, true) || pattern.find(u':') != std::u16string::npos ||
      !files::ValidName(dirText, false)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string dirFull = hostPath ? dirText : files::FullPathText(dirText);
  if (!hostPath && net::IsRemoteFilePath(dirFull)) {
    // A folder of another computer: its entries as its share lists them.
    auto find = std::make_shared<FindObject>();
    std::u16string folder = dirFull;
    while (folder.size() > 2 && folder.back() == u'\\') folder.pop_back();
    if (!files::RemoteFindEntries(folder, pattern, &find->entries)) return INVALID_HANDLE_VALUE;
    std::sort(find->entries.begin(), find->entries.end(), [](const auto& a, const auto& b) {
      return CompareNoCase(a.cFileName, b.cFileName) < 0;
    });
    if (find->entries.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    *data = find->entries[0];
    find->next = 1;
    SetLastError(NO_ERROR);
    return RegisterHandle(find);
  }
  std::string hostDir = ToHostPath(dirFull);
  int dirFd = hostDir.empty() ? -1 : open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    int err = errno;
    if (hostDir.empty() || err == ENOENT || err == ENOTDIR) SetLastError(ERROR_PATH_NOT_FOUND);
    else files::SetErrorFromErrno(err, hostDir);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindObject>();
  if (pattern.find_first_of(u"*?") == std::u16string::npos) {
    // One name, found without regard to case; the entry shows its own spelling.
    std::string entryHost = ToHostPath(dirFull + (hostPath ? u"/" : u"\\") + pattern);
    std::string entry = entryHost.substr(entryHost.find_last_of('/') + 1);
    struct stat es {};
    if (fstatat(dirFd, entry.c_str(), &es, AT_SYMLINK_NOFOLLOW) == 0 && entry != "." && entry != "..")
      find->entries.push_back(Describe(hostDir, dirFd, entry, FromUtf8(entry), &es));
  } else {
    std::vector<std::pair<std::u16string, std::string>> names;
    if (DIR* dir = opendir(hostDir.c_str())) {
      while (dirent* e = readdir(dir)) {
        std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        std::u16string shown = FromUtf8(entry);
        if (WindowsCanName(shown) && ToUtf8(shown) == entry && WildcardMatch(pattern, shown))
          names.emplace_back(std::move(shown), std::move(entry));
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
      int r = CompareNoCase(a.first, b.first);
      return r != 0 ? r < 0 : a.first < b.first;
    });
    if (!files::IsDriveRoot(hostDir)) {
      if (WildcardMatch(pattern, u".")) find->entries.push_back(Describe(hostDir, dirFd, ".", u"."));
      if (WildcardMatch(pattern, u"..")) find->entries.push_back(Describe(hostDir, dirFd, "..", u".."));
    }
    for (auto& [shown, entry] : names) find->entries.push_back(Describe(hostDir, dirFd, entry, shown));
  }
  close(dirFd);
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = find->entries[0];
  find->next = 1;
  SetLastError(NO_ERROR);
  return RegisterHandle(find);
}

BOOL WINAPI FindNextFileW(HANDLE h, LPWIN32_FIND_DATAW data) {
  auto find = qvplat::ResolveHandleAs<qvplat::FindObject>(h);
  if (!find) return FALSE;
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = find->entries[find->next++];
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE h) {
  if (!qvplat::ResolveHandleAs<qvplat::FindObject>(h)) return FALSE;
  return qvplat::UnregisterHandle(h) ? TRUE : FALSE;
}

}  // extern "C"
