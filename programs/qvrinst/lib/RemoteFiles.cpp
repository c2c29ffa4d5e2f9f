/*
 * Does the file work of the installation: lookups, deletion, folder trees, replacement of files
 * and comparison of their versions. FirstMatch underlies the existence tests, and ListFolder the
 * walks through folders. InstallFile joins most of the pieces: it copies to a free numbered name
 * beside the target and then moves that copy over it, so a failed copy leaves the old file
 * untouched. The functions share no state, and their codes differ: 0 is success in some and "not
 * there" in others.
 */
#include "RemoteFiles.h"

#include <cstdio>

#include "PathText.h"
#include "win/version.h"

namespace qvrinst {
namespace {

// The entries of a folder other than "." and "..": false when the search
// finds nothing at all.
bool ListFolder(const std::string& folder, std::vector<WIN32_FIND_DATAA>* entries) {
  // An ordinary empty folder still lists "." and "..", so it gives true with no entries.
  // RemoveFolderIfEmpty relies on this to tell empty from missing.
  std::string pattern = folder;
  AddTrailingBackslash(pattern);
  pattern += "*.*";
  WIN32_FIND_DATAA d{};
  HANDLE find = FindFirstFileA(pattern.c_str(), &d);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    if (std::string(d.cFileName) != "." && std::string(d.cFileName) != "..") entries->push_back(d);
  } while (FindNextFileA(find, &d));
  FindClose(find);
  return true;
}

// The search accepts wildcards and describes the first match. It fails on a path that ends in a
// backslash, which is why IsFolder strips it first.
bool FirstMatch(const std::string& path, WIN32_FIND_DATAA* d) {
  if (path.empty()) return false;
  HANDLE find = FindFirstFileA(path.c_str(), d);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

// "C:\a\b" gives "C:\a" and "C:\a" gives "C:", the bare drive at which CreateFolderTree stops
// climbing. A name without a backslash gives an empty text.
std::string ParentOf(const std::string& path) {
  const size_t at = FindLastChar(path, '\\');
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

}  // namespace

int FileExists(const std::string& path) {
  WIN32_FIND_DATAA d{};
  return FirstMatch(path, &d) ? 1 : 0;
}

int IsFolder(const std::string& path) {
  std::string p = path;
  RemoveTrailingBackslash(p);
  WIN32_FIND_DATAA d{};
  return FirstMatch(p, &d) && (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int IsPlainFile(const std::string& path) {
  std::string p = path;
  RemoveTrailingBackslash(p);
  if (p.empty()) return 0;
  // Attributes are asked for the literal name, so a wildcard that FileExists would match is not a
  // plain file here.
  const DWORD a = GetFileAttributesA(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int ForceDeleteFile(const std::string& path) {
  // A folder also passes this test, but DeleteFile refuses it and the answer is then -1.
  if (!FileExists(path)) return 0;
  const DWORD a = GetFileAttributesA(path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesA(path.c_str(), a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  return DeleteFileA(path.c_str()) ? 1 : -1;
}

bool KeepForAdministrators(const std::string& folder) {
  PSID system = nullptr, administrators = nullptr;
  bool kept = false;
  if (ConvertStringSidToSidW(u"S-1-5-18", &system) && ConvertStringSidToSidW(u"S-1-5-32-544", &administrators)) {
    // The entry structure already contains the first 4 bytes of its SID, hence the subtraction.
    // With an 8-byte header, two entries of 12 - 4 bytes and SIDs of 12 and 16 bytes this gives 8
    // + 16 + 28 = 52.
    const DWORD size = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + GetLengthSid(system) +
                       GetLengthSid(administrators);
    std::vector<BYTE> buffer(size);
    auto* acl = reinterpret_cast<PACL>(buffer.data());
    SECURITY_DESCRIPTOR descriptor{};
    kept = InitializeAcl(acl, size, ACL_REVISION) && AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, system) &&
           AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, administrators);
    // AddAccessAllowedAce takes no inheritance flags, so they are set in the finished entries.
    // Without them files and subfolders would not inherit these rights.
    for (DWORD i = 0; kept && i < acl->AceCount; ++i) {
      void* ace = nullptr;
      kept = GetAce(acl, i, &ace);
      if (kept) static_cast<ACE_HEADER*>(ace)->AceFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    }
    // The descriptor merely points to the list, so the buffer must live until the call returns.
    // The protected flag keeps the parent folder's entries from being inherited.
    kept = kept && InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
           SetFileSecurityA(folder.c_str(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            &descriptor);
  }
  // Each SID is freed on its own, since the first may exist when the second conversion failed.
  if (system) LocalFree(system);
  if (administrators) LocalFree(administrators);
  return kept;
}

int CreateFolderTree(const std::string& path) {
  if (path.empty()) return -2;
  std::string p = path;
  RemoveTrailingBackslash(p);
  if (p.size() == 2 && p[1] == ':') return -1;
  WIN32_FIND_DATAA d{};
  if (FirstMatch(p, &d) && !(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return -3;
  // The folder itself is tried first and its parents just when that fails. An existing name is
  // checked again, because a file may hold it.
  if (CreateDirectoryA(p.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return IsFolder(p) ? 0 : -3;
  const std::string parent = ParentOf(p);
  if (parent.empty()) return -2;
  const int up = CreateFolderTree(parent);
  // -1 stands for a bare drive, which needs no creating, so the climb ends there and the folder is
  // tried again. For "C:\a\b" with neither present, the call for "C:\a" makes it and this level
  // then makes b.
  if (up < -1) return up;
  return CreateDirectoryA(p.c_str(), nullptr) ? 0 : -2;
}

int DeleteFolderTree(const std::string& path) {
  std::vector<WIN32_FIND_DATAA> entries;
  // The listing is complete and its search closed before anything is deleted, so no open search
  // handle holds the folder.
  if (!ListFolder(path, &entries)) return -1;
  bool failed = false;
  std::string folder = path;
  AddTrailingBackslash(folder);
  for (const auto& e : entries) {
    const std::string child = folder + e.cFileName;
    const int r = (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? DeleteFolderTree(child) : ForceDeleteFile(child);
    // A file that vanished meanwhile gives 0 and is no failure. The loop goes on after a failure,
    // so as much as possible is removed.
    if (r == -1) failed = true;
  }
  if (failed) return -1;
  RemoveTrailingBackslash(folder);
  const DWORD a = GetFileAttributesA(folder.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesA(folder.c_str(), a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  return RemoveDirectoryA(folder.c_str()) ? 0 : -1;
}

int RemoveFolderIfEmpty(const std::string& path) {
  std::vector<WIN32_FIND_DATAA> entries;
  if (!ListFolder(path, &entries) || !entries.empty()) return -1;
  std::string folder = path;
  RemoveTrailingBackslash(folder);
  return RemoveDirectoryA(folder.c_str()) ? 0 : -1;
}

// The answer is 0 even when the folder cannot be listed, so callers must look at the list. Earlier
// contents of the list are kept.
int FindFilesByName(const std::string& folder, const std::string& name, std::vector<std::string>* found) {
  std::vector<WIN32_FIND_DATAA> entries;
  if (!ListFolder(folder, &entries)) return 0;
  std::string base = folder;
  AddTrailingBackslash(base);
  for (const auto& e : entries) {
    const std::string child = base + e.cFileName;
    if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) FindFilesByName(child, name, found);
    if (lstrcmpiA(e.cFileName, name.c_str()) == 0) found->push_back(child);
  }
  return 0;
}

bool MakeNumberedName(const std::string& path, std::string* out) {
  const size_t slash = FindLastChar(path, '\\');
  const size_t dot = FindLastChar(path, '.');
  // A dot counts just after the last backslash. "C:\x\drv.dll" gives "C:\x\drv.000", while
  // "C:\a.b\file" gives "C:\a.b\file.000".
  const std::string stem =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot + 1) : path + ".";
  for (int n = 0; n < 1000; ++n) {
    // Three digits and the closing zero fill the buffer exactly, so the count must stay below
    // 1000.
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03d", n);
    if (!FileExists(stem + digits)) {
      *out = stem + digits;
      return true;
    }
  }
  return false;
}

int CopyFileWithFolder(const std::string& source, const std::string& target) {
  if (source.empty() || target.empty()) return -5;
  if (!FileExists(source)) return -2;
  const std::string folder = ParentOf(target);
  // -1 is accepted because the parent of "C:\f.dll" is the bare drive.
  if (!folder.empty() && CreateFolderTree(folder) < -1) return -3;
  return CopyFileA(source.c_str(), target.c_str(), FALSE) ? 0 : -2;
}

int MoveOverFile(const std::string& source, const std::string& target) {
  if (!FileExists(source)) return -3;
  // MoveFile does not replace an existing file, so the old target has to go first.
  const int deleted = ForceDeleteFile(target);
  if (deleted == -1) return -1;
  if (!MoveFileA(source.c_str(), target.c_str())) return -2;
  return deleted == 1 ? 1 : 0;
}

int InstallFile(const std::string& source, const std::string& target) {
  if (!FileExists(target)) return CopyFileWithFolder(source, target);
  std::string numbered;
  if (!MakeNumberedName(target, &numbered)) return -2;
  // Any code other than 0 ends the work here, before the target has been touched.
  if (const int r = CopyFileWithFolder(source, numbered)) return r;
  if (MoveOverFile(numbered, target) >= 0) return 1;
  ForceDeleteFile(numbered);
  return -2;
}

int GetFileVersionNumbers(const std::string& path, FileVersion* version) {
  *version = FileVersion();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return 0;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return 0;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The pointer leads into the block, so the numbers are copied out before the block is released.
  if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
      length < sizeof(VS_FIXEDFILEINFO))
    return 0;
  version->high = fixed->dwFileVersionMS;
  version->low = fixed->dwFileVersionLS;
  return 1;
}

int GetLastWriteFileTime(const std::string& path, FILETIME* time) {
  WIN32_FIND_DATAA d{};
  if (!FirstMatch(path, &d)) return 0;
  *time = d.ftLastWriteTime;
  return 1;
}

int CompareVersionNumbers(FileVersion a, FileVersion b) {
  // The high half settles it when it differs: version 5.1 holds 0x00050001 and beats 4.9 with
  // 0x00040009, whatever the low halves are.
  if (a.high != b.high) return a.high > b.high ? 1 : 2;
  if (a.low != b.low) return a.low > b.low ? 1 : 2;
  return 0;
}

int CompareWriteTimes(const FILETIME& a, const FILETIME& b) {
  const LONG r = CompareFileTime(&a, &b);
  return r > 0 ? 1 : r < 0 ? 2 : 0;
}

// Two files without a version resource both count as version 0, so their times decide.
int CompareFileStamps(FileVersion va, const FILETIME& ta, FileVersion vb, const FILETIME& tb) {
  const int byVersion = CompareVersionNumbers(va, vb);
  return byVersion ? byVersion : CompareWriteTimes(ta, tb);
}

}  // namespace qvrinst
