// The renderer's output to the spooler and its scratch files: WriteSpool
// (WritePrinter on the job's printer handle, at most 1,000,000 bytes per
// call), thin file primitives, unique temporary file names, and the
// temporary spool file, a random-access scratch file with a tracked
// position and size.
//
// A write the spooler takes only in part goes on with the rest, so no byte
// is sent twice and none is left out; a write that makes no progress fails
// and reports what did reach the job. Without a unique temporary name there
// is no scratch file (and no job that needs one). When a scratch write
// fails, the user is asked to free disk space only in a process that has a
// desktop; the spooler and the print host log the failure and stop the file.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

namespace kzr {

// ---- File primitives -------------------------------------------------------------------------
inline constexpr DWORD kFileCreate = 0x1;    // create, replacing a file that exists
inline constexpr DWORD kFileReadOnly = 0x2;  // read access only
HANDLE FileOpen(const WCHAR* name, DWORD flags);
int FileRead(HANDLE file, void* buffer, DWORD count, DWORD* read);
int FileWrite(HANDLE file, const void* data, DWORD count, DWORD* written);
// The new position (the file's length) or -1.
int64_t FileSeekEnd(HANDLE file);
// The whole file read-only into memory (both out places get its base);
// UnmapFileView gives it back. An empty file fails.
int MapFileForRead(const WCHAR* name, const void** view, const void** viewAgain, DWORD* size);
void UnmapFileView(const void* view);

// ---- Spool output ---------------------------------------------------------------------------------
inline constexpr DWORD kSpoolChunk = 1000000;
// 1 when every byte reached the job; `written` (when given) the bytes that did.
int WriteSpool(HANDLE printer, const void* data, DWORD length, DWORD* written);
// The call WriteSpool hands the spooler its pieces with (WritePrinter);
// tests stand in for a spooler that takes a piece in part. Null restores it.
using SpoolWriter = BOOL(WINAPI*)(HANDLE printer, LPVOID data, DWORD length, LPDWORD written);
void SetSpoolWriter(SpoolWriter writer);
// Drops the printer's job and what it holds (AbortPrinter), so that a job
// that failed on the way never reaches the printer half written. 1 when the
// spooler dropped it.
int AbortSpool(HANDLE printer);

// ---- Temporary files ---------------------------------------------------------------------------------
// A new empty file with a unique "KZP" name in the user's temporary folder,
// the Windows folder, the system folder or the current folder, the first
// that works, booked for the sweep (RegisterTempFile) from before it
// exists; 0 when none does (or for a null buffer of MAX_PATH characters).
int MakeTempFileName(WCHAR* name);

struct TempSpoolFile {
  HMODULE resourceModule;  // holds the retry prompt's texts (4123, 4124)
  HANDLE file;             // INVALID_HANDLE_VALUE when none is open
  WCHAR name[MAX_PATH];
  uint32_t size;      // the highest position any write reached
  uint32_t position;  // as tracked
  int32_t usable;     // 1 after Create; 0 after Init and after a stopped write
};

int TempSpoolFileInit(TempSpoolFile* file, int sweep, HMODULE resourceModule);
int TempSpoolFileCreate(TempSpoolFile* file);
int TempSpoolFileDelete(TempSpoolFile* file);
int64_t TempSpoolFileWrite(TempSpoolFile* file, const void* data, uint32_t count);
int64_t TempSpoolFileRead(TempSpoolFile* file, void* buffer, uint32_t count);
int64_t TempSpoolFileSeek(TempSpoolFile* file, int64_t offset);
int64_t TempSpoolFileSeekEnd(TempSpoolFile* file);
int64_t TempSpoolFileSize(TempSpoolFile* file);
// 1 (try again) or 2 (stop); 2 without a record and in a process without a
// desktop, where nobody could answer.
int AskRetryWrite(TempSpoolFile* file);

// The register of scratch files that a later job deletes when this one
// could not (TempFiles.cpp): a key per file under the renderer's registry
// path + "TempFile\", the path with '/' for '\'. 0 or -1.
int RegisterTempFile(const WCHAR* name);
int UnregisterTempFile(const WCHAR* name);
// Books a name not booked yet: 1 when booked now, 0 when it was booked
// already (left as it is), -1 when the register takes nothing.
int BookTempFile(const WCHAR* name);
// Deletes the booked files that are still there, only the renderer's own
// "KZP*.tmp" in its scratch folders, and drops their bookings.
int SweepTempFiles();
// The registry path the bookings go under (set at every document start).
void SetTempFileBasePath(const std::u16string& path);
void PathSlashesToSlash(WCHAR* path);
// Every missing folder of the path made; 0, -1 (a folder could not be made
// and the user was told), -2 (nobody could be told).
int CreateDirectories(HMODULE strings, const WCHAR* path);
int MakeDirectory(HMODULE strings, const WCHAR* path);

}  // namespace kzr
