// INF reading and driver file copying of the driver install and update
// libraries: an INF read as a profile file, a driver's install data, path
// and file rules, the version and newer-file rules, the decompressing copies
// (the system's expand tool or LZ32) and the replacement of a file in use at
// the next restart. Texts are ANSI; a path is at most 259 characters, and a
// longer one is refused (the function fails), never cut.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "windows.h"

namespace qvinst {

inline constexpr size_t kMaxPathChars = MAX_PATH - 1;

// ---- Profile-style reading -------------------------------------------------------------
// A value read with the platform's profile call (at most 259 characters);
// with a key the text is trimmed: from the first ';' on dropped, then
// leading and trailing blanks, then one enclosing pair of double quotes.
std::string ReadInfValue(const std::string& infPath, const std::string& section, const std::string& key,
                         const std::string& fallback = "");
// The keys of a section, untrimmed, in order.
std::vector<std::string> ReadInfKeys(const std::string& infPath, const std::string& section);
// The items of a comma-separated list: split at each comma (items trimmed
// when `trim`); an empty item ends the list.
std::vector<std::string> SplitList(const std::string& text, bool trim = false);
// Whether an INF's file name names a file of one folder: not empty, no '\',
// '/', ':' or "..", nothing below 32 (a NUL inside would end the name for
// every later step: "a" of "a\0b.dll").
bool IsPlainFileName(const std::string& name);
// "%key%" replaced by the key's value in [Strings] when that is not empty.
std::string ResolveInfString(const std::string& text, const std::string& infPath);
// The first key of [Manufacturer], resolved.
std::string GetInfManufacturer(const std::string& infPath);
// The manufacturer line's entries: the base name, then base + "." + each
// decoration of its value; empty when [Manufacturer] or its value is empty.
std::vector<std::string> GetModelsEntries(const std::string& infPath);
// The models section for the system (SelectModelsSection over the entries).
std::string GetModelsSection(const std::string& infPath, int osCode, int environmentKind);
// The install section of a model: the value of "<model>" in quotes in the
// models section, up to the first comma.
std::string GetInstallSection(const std::string& infPath, const std::string& modelsSection, const std::string& model);

// One driver's install data, read from its INF.
struct DriverSetupInfo {
  std::string driverFile, dataFile, configFile, helpFile, defaultDataType, monitorName, monitorFile;
};
// Fails on a missing install section or "DataSection".
bool ReadDriverSetupInfo(const std::string& infPath, const std::string& modelsSection, const std::string& model,
                         DriverSetupInfo* info);
// The "OEM URLS" value of the manufacturer; empty when none.
std::string ReadOemUrl(const std::string& manufacturer, const std::string& infPath);
// Every file of the model's install section's CopyFiles (an "@file" item, or
// the lines of a named section; "MONITOR" left out), trimmed, in order.
std::vector<std::string> ReadCopyFiles(const std::string& infPath, const std::string& installSection);

// ---- Paths and files ------------------------------------------------------------------
void SplitPath(const std::string& path, std::string* folder, std::string* name);
// base + relative: a leading '\' and ".\" of the relative part skipped, each
// leading "..\" removes the base's last folder (a base with no folder left
// keeps the whole relative part), then '\' and the rest.
std::string JoinPath(const std::string& base, const std::string& relative);
// As JoinPath, but a relative part with a drive ("D:...") replaces the base.
std::string JoinRelativePath(const std::string& base, const std::string& relative);
// A path an installation INI names (JoinRelativePath against the INI's
// folder) that stays inside the media: below that folder, no "." or ".."
// component left, shorter than 260; else empty.
std::string PathInsideMedia(const std::string& mediaFolder, const std::string& value);
// Shorter than 260, found, no folder, and the found name is the path's own
// (no wildcard matches).
bool FileExists(const std::string& path);
bool DeleteFileIfExists(const std::string& path);
bool IsFileWritable(const std::string& path);
// Two backslashes or "X:\" first, at least 3 characters, no component of
// blanks only.
bool IsValidPath(const std::string& path);
bool FolderExists(const std::string& path);
bool CreateFolderTree(const std::string& path);
// "x.dll" -> "x.dl_".
std::string CompressedName(const std::string& name);
// A new "$$$" temporary file in `folder` (the temporary folder when empty);
// empty on failure.
std::string MakeTempFileName(const std::string& folder = "");
// Whether a text may stand in a quoted part of a command line.
bool QuotableText(const std::string& text);

// ---- Versions ---------------------------------------------------------------------------
// 0 equal (ignoring case); else items split at '.' or ',' compared as decimal
// numbers, a missing item 0: 1 when a is greater, -1 when b is.
int CompareVersionText(const std::string& a, const std::string& b);

// How the copies expand compressed files: the system's expand tool (NT
// family) or LZ32.
enum class Expander { kExpandTool, kLz32 };

// "\StringFileInfo\<first translation>\FileVersion" of a file, read from a
// decompressed temporary copy; empty when any step fails.
std::string GetFileVersionText(const std::string& path, Expander expander);
// By extension: ".dll" decompressed and asked; ".drv" and ".exe" have one.
// False in *ok only when the temporary copy could not be made.
bool HasVersionInfo(const std::string& path, Expander expander, bool* ok);
bool GetLastWriteTime(const std::string& path, Expander expander, FILETIME* time);

// Whether the media's file is newer than the installed one. The destination
// folder gets the driver version subfolder of the environment kind ("2",
// "3"; none for a "color" folder) unless the file is the language monitor's
// or `plain` is set. A missing destination: copy. False on a failed read.
bool IsSourceNewer(const std::string& sourceFolder, const std::string& destinationFolder, const std::string& name,
                   bool plain, const DriverSetupInfo& info, int environmentKind, Expander expander, bool* copy);

// The same for two paths (names may differ): a missing installed file is
// copied; both versioned: the media's version must be greater; else its
// last-write time must be later.
bool IsFileNewer(const std::string& media, const std::string& installed, Expander expander, bool* copy);

// ---- Copies ------------------------------------------------------------------------------
// Copies (expanding when compressed) source to destination; a missing
// source is looked for under its compressed name. The expand tool is the
// system folder's expand.exe, run by full path and waited for.
bool CopyCompressedFile(const std::string& source, const std::string& destination, Expander expander);
// Copies folder\name into the destination folder (a new temporary file when
// empty); the written file's path, or empty.
std::string DecompressToFolder(const std::string& sourceFolder, const std::string& destinationFolder,
                               const std::string& name, Expander expander);
// Moves an existing file away and back (so that a file held open shows).
bool RefreshFile(const std::string& folder, const std::string& name);
bool CanReplaceFile(const std::string& folder, const std::string& name, bool ntFamily);
// The file in use replaced at the next restart: Windows 9x through
// WININIT.INI [rename], the NT family through the delayed moves.
bool ReplaceAtRestart9x(const std::string& sourceFolder, const std::string& destinationFolder, const std::string& name,
                        Expander expander);
// One line "target=source" appended to WININIT.INI's [rename] section
// (target "NUL" deletes the source); false when the write fails.
bool AppendWininitRename(const std::string& target, const std::string& source);
bool ReplaceAtRestartNt(const std::string& sourceFolder, const std::string& destinationFolder, const std::string& name,
                        Expander expander);

// The Windows 98 and Me pre-copy of a driver's files into the spooler's
// driver folder (newer files only; one in use replaced at restart).
bool PreCopyDriver9x(const std::string& infPath, const std::string& modelsSection, const std::string& model,
                     const std::string& driverFolder, int environmentKind);

// ---- Restart ------------------------------------------------------------------------------
// The entries of "PendingFileRenameOperations" (empty without the value);
// false when the Session Manager key cannot be opened.
bool ReadPendingRenames(std::vector<std::string>* entries);

// True when "PendingFileRenameOperations" holds an entry that `before` (read
// by ReadPendingRenames when a step began) does not, or cannot be read: the
// step queued renames of its own and a restart is pending.
bool RenamesQueuedSince(const std::vector<std::string>& before);

}  // namespace qvinst
