// Moves for the machine's next start. Windows NT keeps them where installers
// look for them, the Session Manager's REG_MULTI_SZ "PendingFileRenameOperations":
// pairs of "\??\<from>" and "\??\<to>" ("!\??\<to>" replacing an existing
// file; an empty text for a deletion). The Windows 95 family kept them in the
// [rename] section of the Windows folder's WININIT.INI as "<to>=<from>", "NUL"
// deleting. The machine's start (RunPendingFileMoves) carries out both.
#include <mutex>
#include <string>
#include <vector>

#include "internal/files.h"
#include "qvplat/files.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/files.h"
#include "win/ini.h"
#include "win/registry.h"

namespace {

constexpr const char16_t* kSessionManager = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char16_t* kPendingValue = u"PendingFileRenameOperations";
constexpr std::u16string_view kNtPrefix = u"\\??\\";

std::mutex g_pendingMovesLock;

// The value's texts, empty ones included (a deletion's target), in order.
std::vector<std::u16string> ReadPendingEntries(HKEY key) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, kPendingValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size < 2) return {};
  std::vector<char16_t> data(size / 2 + 1, 0);
  if (RegQueryValueExW(key, kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS)
    return {};
  size_t count = size / 2;
  // The block ends with the list's own terminator after the last text's.
  if (count > 0 && data[count - 1] == 0) --count;
  std::vector<std::u16string> entries;
  std::u16string current;
  for (size_t i = 0; i < count; ++i) {
    if (data[i] == 0) {
      entries.push_back(current);
      current.clear();
    } else {
      current += data[i];
    }
  }
  if (!current.empty()) entries.push_back(current);
  return entries;
}

LONG WritePendingEntries(HKEY key, const std::vector<std::u16string>& entries) {
  if (entries.empty()) {
    LONG rc = RegDeleteValueW(key, kPendingValue);
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
  }
  std::u16string block;
  for (auto& e : entries) block += e + u'\0';
  block += u'\0';
  return RegSetValueExW(key, kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(block.data()),
                        static_cast<DWORD>(block.size() * 2));
}

std::u16string WithoutNtPrefix(std::u16string_view path) {
  if (path.substr(0, kNtPrefix.size()) == kNtPrefix) path.remove_prefix(kNtPrefix.size());
  return std::u16string(path);
}

bool DeletePending(const std::u16string& path) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  if (attrs & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
  return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
}

// The Session Manager's record, cleared before it is carried out (a move that
// fails is not tried again at every start).
size_t RunSessionManagerMoves() {
  std::vector<std::u16string> entries;
  {
    std::lock_guard guard(g_pendingMovesLock);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS)
      return 0;
    entries = ReadPendingEntries(key);
    WritePendingEntries(key, {});
    RegCloseKey(key);
  }
  size_t done = 0;
  for (size_t i = 0; i + 1 < entries.size(); i += 2) {
    const std::u16string from = WithoutNtPrefix(entries[i]);
    std::u16string_view target = entries[i + 1];
    DWORD flags = MOVEFILE_COPY_ALLOWED;
    if (!target.empty() && target[0] == u'!') {
      flags |= MOVEFILE_REPLACE_EXISTING;
      target.remove_prefix(1);
    }
    const bool ok = target.empty() ? DeletePending(from) : MoveFileExW(from.c_str(), WithoutNtPrefix(target).c_str(), flags);
    if (ok) ++done;
  }
  return done;
}

// WININIT.INI's [rename]: each line "<to>=<from>" replaces <to> by <from>,
// "NUL=<from>" deletes <from>; the file is kept as WININIT.BAK.
size_t RunWininit() {
  const std::u16string ini = qvplat::WindowsDir() + u"\\WININIT.INI";
  if (GetFileAttributesW(ini.c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
  std::vector<char16_t> buffer(32768, 0);
  DWORD n = GetPrivateProfileSectionW(u"rename", buffer.data(), static_cast<DWORD>(buffer.size()), ini.c_str());
  size_t done = 0;
  for (const char16_t* line = buffer.data(); n && *line; line += std::char_traits<char16_t>::length(line) + 1) {
    std::u16string_view text(line);
    size_t eq = text.find(u'=');
    if (eq == std::u16string_view::npos) continue;
    std::u16string to(text.substr(0, eq)), from(text.substr(eq + 1));
    const bool ok = qvplat::EqualNoCase(to, u"NUL")
                        ? DeletePending(from)
                        : MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    if (ok) ++done;
  }
  const std::u16string bak = qvplat::WindowsDir() + u"\\WININIT.BAK";
  MoveFileExW(ini.c_str(), bak.c_str(), MOVEFILE_REPLACE_EXISTING);
  return done;
}

}  // namespace

namespace qvplat::files {

BOOL RecordPendingMove(const std::u16string& from, const std::u16string& to, DWORD flags) {
  std::lock_guard guard(g_pendingMovesLock);
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                            nullptr, &key, nullptr);
  if (rc == ERROR_SUCCESS) {
    std::vector<std::u16string> entries = ReadPendingEntries(key);
    entries.push_back(std::u16string(kNtPrefix) + from);
    entries.push_back(to.empty() ? std::u16string()
                                 : ((flags & MOVEFILE_REPLACE_EXISTING) ? u"!" : u"") + std::u16string(kNtPrefix) + to);
    rc = WritePendingEntries(key, entries);
    RegCloseKey(key);
  }
  if (rc != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return FALSE;
  }
  return TRUE;
}

}  // namespace qvplat::files

namespace qvplat {

size_t RunPendingFileMoves() { return RunSessionManagerMoves() + RunWininit(); }

}  // namespace qvplat
