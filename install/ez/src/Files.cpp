// Files, folders, media and the operations left for the next restart. The
// rules of names, folders and compressed copies are the driver install's
// (qvinst); this file adds the tool's messages, exit codes and sizes.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "internal.h"
#include "qvez/helpers.h"
#include "qvez/records.h"
#include "qvinst/InfFiles.h"
#include "windows.h"
#include "win/msgbox.h"

using qvez::Text;

namespace {

std::string NameOf(const std::string& path) {
  std::string name;
  qvinst::SplitPath(path, nullptr, &name);
  return name;
}

// The format must hold exactly one %s, which receives the bare file name without its folder. A
// text longer than the buffer is cut, not refused.
void ShowAbout(const char* format, const std::string& path) {
  char text[MAX_PATH + 64];
  std::snprintf(text, sizeof text, format, NameOf(path).c_str());
  KZEz_MessageBox(nullptr, text, MB_ICONERROR);
}

qvinst::Expander ExpanderOfOs() {
  const int os = KZEz_GetOS();
  return KZEz_IsNtKind(os) ? qvinst::Expander::kExpandTool : qvinst::Expander::kLz32;
}

// The source or, when it is missing, its compressed twin; empty for neither.
std::string FoundSource(const std::string& source) {
  if (qvinst::FileExists(source)) return source;
  std::string folder, name;
  qvinst::SplitPath(source, &folder, &name);
  const std::string twin = folder + "\\" + qvinst::CompressedName(name);
  return qvinst::FileExists(twin) ? twin : "";
}

// Returns 1 for a finished copy and 0 otherwise. With silent set a failure becomes an exit code, 2
// for a missing source and 6 for a failed copy; without it the user sees a message. FoundSource
// only decides whether there is anything to copy: the copy itself gets the plain source name, even
// when just the compressed twin exists.
int CopyWith(const char* source, const char* target, int silent, qvinst::Expander expander) {
  const std::string from = Text(source), to = Text(target);
  if (FoundSource(from).empty()) {
    if (silent)
      KZEz_SetExitCode(2);
    else
      ShowAbout("The file %s cannot be found.", from);
    return 0;
  }
  if (!qvinst::CopyCompressedFile(from, to, expander)) {
    if (silent)
      KZEz_SetExitCode(6);
    else
      ShowAbout("Unable to copy file %s.", from);
    return 0;
  }
  return 1;
}

// The root "X:\" of a drive-letter path; empty for any other.
std::string DriveRoot(const char* path) {
  const std::string p = Text(path);
  // The length is tested first so that p[0] and p[1] exist, and the cast keeps isalpha defined for
  // bytes above 127. "c:\x" gives "c:\", while "\\srv\x" and "x" give empty.
  if (p.size() < 2 || !std::isalpha(static_cast<unsigned char>(p[0])) || p[1] != ':') return "";
  return p.substr(0, 2) + "\\";
}

// An empty root fails without a system call. The product is taken in 64 bits, for example 8
// sectors of 512 bytes give 4096, so that the callers can multiply it by a cluster count without
// overflow.
bool DiskClusters(const std::string& root, uint64_t* bytesPerCluster, DWORD* freeClusters, DWORD* totalClusters) {
  DWORD sectors = 0, bytes = 0;
  if (root.empty() || !GetDiskFreeSpaceA(root.c_str(), &sectors, &bytes, freeClusters, totalClusters)) return false;
  *bytesPerCluster = uint64_t{sectors} * bytes;
  return true;
}

bool IsFloppy(const std::string& root) {
  if (GetDriveTypeA(root.c_str()) != DRIVE_REMOVABLE) return false;
  uint64_t cluster = 0;
  DWORD freeClusters = 0, total = 0;
  if (!DiskClusters(root, &cluster, &freeClusters, &total)) return false;
  // The size is rounded down to whole kilobytes before the comparison: 2847 clusters of 512 bytes
  // are 1,457,664 bytes, or 1423.5 KB, and count as 1,457,152.
  return (cluster * total) / 1024 * 1024 <= static_cast<uint64_t>(kKzEzFloppyBytes);
}

}  // namespace

int KZEz_IsExistFile(const char* path) { return qvinst::FileExists(Text(path)); }

// The attributes are read from the folder entry, so the file itself need not be opened. 0 stands
// for failure; a root such as "C:\" has no entry to find and gives 0 too.
unsigned long KZEz_GetPathAttributes(const char* path) {
  const std::string p = Text(path);
  if (p.size() >= MAX_PATH) return 0;
  WIN32_FIND_DATAA found{};
  HANDLE h = FindFirstFileA(p.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  return found.dwFileAttributes;
}

int KZEz_IsWritableFile(const char* path) { return qvinst::IsFileWritable(Text(path)); }

int KZEz_RmFile(const char* path) { return qvinst::DeleteFileIfExists(Text(path)); }

// With neither flag an existing file is opened for reading. When both are set overwrite wins, and
// the old contents are lost. Failure is returned as null, not INVALID_HANDLE_VALUE, because the
// read, write and close functions below test for null.
HANDLE KZEz_OpenFile(const char* path, int overwrite, int append) {
  DWORD access = GENERIC_READ, disposition = OPEN_EXISTING;
  if (overwrite) {
    access |= GENERIC_WRITE;
    disposition = CREATE_ALWAYS;
  } else if (append) {
    access |= GENERIC_WRITE;
    disposition = OPEN_ALWAYS;
  }
  HANDLE h = CreateFileA(Text(path).c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  // OPEN_ALWAYS leaves the position at the start, so without this move the first write would go
  // over the existing contents. If the move fails the handle is closed here, since the caller gets
  // null and could not close it.
  if (append && SetFilePointer(h, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
    CloseHandle(h);
    return nullptr;
  }
  return h;
}

// A short write counts as a failure, although part of the bytes may already be in the file.
int KZEz_WriteFile(HANDLE file, const void* bytes, unsigned long count) {
  if (!file) return 0;
  DWORD written = 0;
  return WriteFile(file, bytes, static_cast<DWORD>(count), &written, nullptr) && written == count;
}

int KZEz_ReadFile(HANDLE file, void* buffer, unsigned long count) {
  if (!file || count > 0xFFFFFFFFul) return 0;
  // A recorded size larger than the file would leave the rest of the
  // caller's buffer as it was and pass it on as data: the file must hold
  // every byte asked for.
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || static_cast<uint64_t>(size.QuadPart) < count) return 0;
  // Reading starts at the beginning of the file on each call, so two calls return the same leading
  // bytes and not consecutive pieces.
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return 0;
  DWORD got = 0;
  return ReadFile(file, buffer, static_cast<DWORD>(count), &got, nullptr) && got == count;
}

int KZEz_CloseFile(HANDLE file) { return file ? CloseHandle(file) != FALSE : 0; }

// The size is rounded up to whole kilobytes: 0 bytes give 0, 1 and 1024 give 1, 1025 gives 2. On
// failure a message has been shown and kilobytes is left as it was.
int KZEz_GetFileSize(const char* path, unsigned long* kilobytes) {
  const std::string p = Text(path);
  if (!qvinst::FileExists(p)) {
    ShowAbout("The file %s cannot be found.", p);
    return 0;
  }
  // Access 0 asks for the file's metadata alone, which is enough to read its size.
  HANDLE h = CreateFileA(p.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  LARGE_INTEGER size{};
  const bool ok = h != INVALID_HANDLE_VALUE && GetFileSizeEx(h, &size);
  if (h != INVALID_HANDLE_VALUE) {
    // CloseHandle may change the thread's last error, so the code of the failed size query is kept
    // across it for the message below.
    const DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(error);
  }
  if (!ok) {
    KZEz_LastErrorMessageBox(nullptr);
    return 0;
  }
  *kilobytes = static_cast<unsigned long>((static_cast<uint64_t>(size.QuadPart) + 1023) / 1024);
  return 1;
}

int KZEz_CopyFile(const char* source, const char* target, int silent) {
  return CopyWith(source, target, silent, ExpanderOfOs());
}

// The expanded size is found by really expanding the file into the temporary folder, measuring the
// result and deleting it, so the call needs room there for the whole expanded file.
int KZEz_GetExpandFileSize(const char* path, unsigned long* kilobytes) {
  const std::string p = Text(path);
  if (!qvinst::FileExists(p)) {
    ShowAbout("The file %s cannot be found.", p);
    return 0;
  }
  char folder[MAX_PATH] = {}, temp[MAX_PATH] = {};
  const DWORD n = GetTempPathA(sizeof folder, folder);
  if (n == 0 || n >= sizeof folder || !GetTempFileNameA(folder, "KZ$", 0, temp)) {
    KZEz_LastErrorMessageBox(nullptr);
    return 0;
  }
  // GetTempFileNameA has created an empty file to reserve the name. Only the name is wanted, and
  // the copy starts with no file in its way.
  DeleteFileA(temp);
  const int copied = CopyWith(p.c_str(), temp, 0, ExpanderOfOs());
  const int measured = copied && KZEz_GetFileSize(temp, kilobytes);
  // The partly written expansion goes too.
  qvinst::DeleteFileIfExists(temp);
  return measured;
}

int KZEz_IsValidDir(const char* path) { return qvinst::IsValidPath(Text(path)); }

int KZEz_IsExistDir(const char* path) {
  const std::string p = Text(path);
  if (p.empty() || p.size() >= MAX_PATH) return 0;
  // KZEz_CheckMedia comes first: a path without a drive letter or a leading "\\", or on a
  // removable drive with no disk in it, is unknown and counts as no folder.
  if (KZEz_CheckMedia(p.c_str()) == KZEZ_DRIVE_UNKNOWN || !qvinst::IsValidPath(p)) return 0;
  return qvinst::FolderExists(p);
}

int KZEz_MkDir(const char* path) { return qvinst::CreateFolderTree(Text(path)); }

// A folder that KZEz_IsExistDir does not find counts as already removed. RemoveDirectoryA takes
// empty folders only, so one with contents gives 0.
int KZEz_RmDir(const char* path) {
  if (!KZEz_IsExistDir(path)) return 1;
  return RemoveDirectoryA(path) != FALSE;
}

int KZEz_IsDriveReady(const char* path) {
  const std::string p = Text(path);
  if (p.size() >= MAX_PATH) return 0;
  if (p.rfind("\\\\", 0) == 0 || !qvinst::IsValidPath(p)) return 1;
  uint64_t cluster = 0;
  DWORD freeClusters = 0, total = 0;
  // The first three characters are the root, "A:\" for "A:\DATA". A drive without a disk fails the
  // query and is reported as not ready.
  return DiskClusters(p.substr(0, 3), &cluster, &freeClusters, &total);
}

int KZEz_CheckMedia(const char* path) {
  const std::string p = Text(path);
  if (p.rfind("\\\\", 0) == 0) return KZEZ_DRIVE_REMOTE;
  const std::string root = DriveRoot(path);
  if (root.empty()) return KZEZ_DRIVE_UNKNOWN;
  switch (GetDriveTypeA(root.c_str())) {
    case DRIVE_REMOVABLE: {
      uint64_t cluster = 0;
      DWORD freeClusters = 0, total = 0;
      // IsFloppy answers false both for a large disk and for an unreadable one, so the query is
      // made here first; otherwise an empty drive would be reported as a removable disk.
      if (!DiskClusters(root, &cluster, &freeClusters, &total)) return KZEZ_DRIVE_UNKNOWN;
      return IsFloppy(root) ? KZEZ_DRIVE_FLOPPY : KZEZ_DRIVE_REMOVABLE;
    }
    case DRIVE_FIXED: return KZEZ_DRIVE_FIXED;
    case DRIVE_REMOTE: return KZEZ_DRIVE_REMOTE;
    case DRIVE_CDROM: return KZEZ_DRIVE_CDROM;
    case DRIVE_RAMDISK: return KZEZ_DRIVE_RAMDISK;
    default: return KZEZ_DRIVE_UNKNOWN;
  }
}

int KZEz_GetDiskFreeSpace(const char* path, unsigned long* kilobytes) {
  uint64_t cluster = 0;
  DWORD freeClusters = 0, total = 0;
  // The root is cut from the path, "C:\" from "C:\DATA". The result is rounded down: 3 free
  // clusters of 512 bytes are 1536 bytes and give 1.
  if (!DiskClusters(Text(path).substr(0, 3), &cluster, &freeClusters, &total)) return 0;
  *kilobytes = static_cast<unsigned long>(cluster * freeClusters / 1024);
  return 1;
}

int KZEz_GetDiskTotalSpace(const char* path, unsigned long* kilobytes) {
  uint64_t cluster = 0;
  DWORD freeClusters = 0, total = 0;
  if (!DiskClusters(Text(path).substr(0, 3), &cluster, &freeClusters, &total)) return 0;
  *kilobytes = static_cast<unsigned long>(cluster * total / 1024);
  return 1;
}

int KZEz_GetTempDir(char* out) {
  char program[MAX_PATH];
  if (!KZEz_GetProgramDir(program)) return 0;
  return qvez::TempDirFor(program, out);
}

// out must hold MAX_PATH characters. The folder is created here, and its removal is left to the
// caller; the prefix of its name tells whether the program runs from a floppy.
int qvez::TempDirFor(const char* program, char* out) {
  const std::string root = DriveRoot(program);
  const char* prefix = !root.empty() && IsFloppy(root) ? "KZZ" : "KZE";
  char folder[MAX_PATH] = {}, temp[MAX_PATH] = {};
  const DWORD n = GetTempPathA(sizeof folder, folder);
  if (n == 0 || n >= sizeof folder || !GetTempFileNameA(folder, prefix, 0, temp)) return 0;
  // The file was made just to reserve a unique name. It is deleted, and the folder takes the name
  // without its extension: "KZE1A2B.tmp" becomes the folder "KZE1A2B".
  if (!qvinst::DeleteFileIfExists(temp)) return 0;
  std::string made = temp;
  const char* dot = KZEz_Strrchr(made.c_str(), '.');
  if (dot) made.resize(dot - made.c_str());
  if (!KZEz_MkDir(made.c_str())) return 0;
  std::snprintf(out, MAX_PATH, "%s", made.c_str());
  return 1;
}

int KZEz_RmFileOnReboot(const char* path) {
  const std::string p = Text(path);
  if (!qvinst::FileExists(p)) return 1;
  // Takes off a read-only mark, which would make the deletion fail.
  SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
  const int os = KZEz_GetOS();
  // In WININIT.INI a rename to NUL means deletion at the restart.
  if (KZEz_Is9xKind(os)) return qvinst::AppendWininitRename("NUL", p);
  // Off its name at once, so that a new copy can take it now; the renamed
  // file goes at the restart.
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char aside[MAX_PATH + 16];
  // The suffix is the local time: "A.DLL" at 14:05:09.870 becomes "A.DLL.14050987".
  std::snprintf(aside, sizeof aside, "%s.%02d%02d%02d%02d", p.c_str(), now.wHour, now.wMinute, now.wSecond,
                now.wMilliseconds / 10);
  // The buffer is larger than MAX_PATH so that an overlong name is noticed here and refused.
  // Without flags the move does not replace an existing file of that name.
  if (std::strlen(aside) >= MAX_PATH || !MoveFileExA(p.c_str(), aside, 0)) return 0;
  return MoveFileExA(aside, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

// Returns 1 without doing anything when there is no source or no target to replace; a missing
// target is not created.
int KZEz_MoveFileOnReboot(const char* source, const char* target) {
  const std::string from = FoundSource(Text(source)), to = Text(target);
  if (from.empty() || !qvinst::FileExists(to)) return 1;
  // The copy waits beside the target under the first free ".NNN" name.
  std::string folder, name;
  qvinst::SplitPath(to, &folder, &name);
  const size_t dot = name.find_last_of('.');
  // Only the last extension is dropped: for "X.DLL" the names tried are "X.001", "X.002" and so
  // on.
  const std::string stem = folder + "\\" + (dot == std::string::npos ? name : name.substr(0, dot));
  std::string side;
  for (int i = 1; i <= 998; ++i) {
    char extension[8];
    std::snprintf(extension, sizeof extension, ".%03d", i);
    side = stem + extension;
    if (!qvinst::FileExists(side)) break;
  }
  if (side.size() >= MAX_PATH || !CopyWith(from.c_str(), side.c_str(), 0, qvinst::Expander::kLz32)) return 0;
  // The NT kinds never read WININIT.INI: their restart takes the delayed moves.
  const int os = KZEz_GetOS();
  if (KZEz_Is9xKind(os)) return qvinst::AppendWininitRename(to, side);
  // The restart carries out delayed operations in the order they were recorded. The old target
  // must be deleted first: its name has to be free for the rename, and in the other order the new
  // file would be the one deleted.
  return MoveFileExA(to.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) &&
         MoveFileExA(side.c_str(), to.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT);
}
