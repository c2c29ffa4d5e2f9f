// The remote installer's file primitives, on local and UNC paths alike
// (its temporary folder, the media, a PC's administrative shares): ANSI
// names, small result codes, the platform's error code not passed on.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvrinst {

// A file version: the resource's most- and least-significant halves.
struct FileVersion {
  uint32_t high = 0, low = 0;
};

// 1 when a first-match search finds anything for the (non-empty) path.
int FileExists(const std::string& path);
// One trailing backslash ignored.
int IsFolder(const std::string& path);
int IsPlainFile(const std::string& path);
// 0 nothing there, 1 deleted (read-only attribute cleared first), -1 failed.
int ForceDeleteFile(const std::string& path);
// 0 made or already a folder, -1 a bare drive ("C:"), -2 failure or empty,
// -3 a file of that name.
int CreateFolderTree(const std::string& path);
// Gives a folder (and what comes to lie in it) an access list of SYSTEM
// and the administrators alone, with every right: what the PC's
// administrators leave there to be started cannot be changed by its other
// users. False when the list cannot be set.
bool KeepForAdministrators(const std::string& folder);
// 0 removed whole; -1 something stayed (everything else is removed) or no folder.
int DeleteFolderTree(const std::string& path);
// 0 removed; -1 not empty, missing or not removable.
int RemoveFolderIfEmpty(const std::string& path);
// Appends the full path of every entry below the folder named `name`
// (ignoring case), a subfolder's matches before the subfolder itself; 0.
int FindFilesByName(const std::string& folder, const std::string& name, std::vector<std::string>* found);
// A free sibling: the path up to its file name's last '.', then "000" to
// "999" (a name without a dot gets "." and the number). False when all
// thousand are taken.
bool MakeNumberedName(const std::string& path, std::string* out);
// 0 copied, -2 source missing or copy failed, -3 the target's folder
// cannot be made, -5 an empty path.
int CopyFileWithFolder(const std::string& source, const std::string& target);
// 1 moved over an old target, 0 moved onto a free name, -1 the old target
// stays, -2 the move failed, -3 no source.
int MoveOverFile(const std::string& source, const std::string& target);
// 0 copied to a free target, 1 an existing target replaced (by a numbered
// copy moved over it, which never stays behind), -2 failure, -3 and -5 as
// CopyFileWithFolder.
int InstallFile(const std::string& source, const std::string& target);
// 1 read; 0 without a version resource (both halves 0).
int GetFileVersionNumbers(const std::string& path, FileVersion* version);
int GetLastWriteFileTime(const std::string& path, FILETIME* time);
// 1 a newer (or later), 2 a older, 0 equal; halves compared unsigned.
int CompareVersionNumbers(FileVersion a, FileVersion b);
int CompareWriteTimes(const FILETIME& a, const FILETIME& b);
// By version when they differ, else by time.
int CompareFileStamps(FileVersion va, const FILETIME& ta, FileVersion vb, const FILETIME& tb);

}  // namespace qvrinst
