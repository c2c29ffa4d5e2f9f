/*
 * Moves print data out of the renderer, either straight to the spooler or into a scratch file that
 * can be read back. WriteSpool feeds the spooler piece by piece through a replaceable writer. A
 * TempSpoolFile must go through TempSpoolFileInit before anything else; TempSpoolFileCreate then
 * books a name and opens the file, and the write, read and seek calls keep its recorded position
 * and size in step with the file. A failed write asks the user whether to try again, and a refusal
 * bars further use until the file is created anew. TempSpoolFileDelete closes and removes the file
 * and resets the record.
 */
#include "SpoolOutput.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "Support.h"
#include "TraceLog.h"
#include "qvplat/text.h"
#include "win/winspool.h"

namespace kzr {

// Opens without sharing, so a second open fails while the handle lives. Without kFileCreate a
// missing file is created empty, even for reading only; with it, existing content is discarded.
HANDLE FileOpen(const WCHAR* name, DWORD flags) {
  if (name == nullptr) return INVALID_HANDLE_VALUE;
  const DWORD access = (flags & kFileReadOnly) ? GENERIC_READ : (GENERIC_READ | GENERIC_WRITE);
  const DWORD disposition = (flags & kFileCreate) ? CREATE_ALWAYS : OPEN_ALWAYS;
  return CreateFileW(name, access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reaching the end of the file is a success with *read below count, so callers that need all the
// bytes must compare the two.
int FileRead(HANDLE file, void* buffer, DWORD count, DWORD* read) {
  if (file == INVALID_HANDLE_VALUE) return 0;
  if (count == 0) {
    if (read) *read = 0;
    return 1;
  }
  if (buffer == nullptr) return 0;
  DWORD n = 0;
  const BOOL ok = ReadFile(file, buffer, count, &n, nullptr);
  if (read) *read = ok ? n : 0;
  return ok ? 1 : 0;
}

int FileWrite(HANDLE file, const void* data, DWORD count, DWORD* written) {
  if (count == 0) {
    if (written) *written = 0;
    return 1;
  }
  if (data == nullptr) return 0;
  DWORD n = 0;
  const BOOL ok = WriteFile(file, data, count, &n, nullptr);
  // A failed write reports 0 bytes even if some reached the disk. TempSpoolFileWrite relies on
  // this: its position stays at the start of the data, and it goes back there before trying again.
  if (written) *written = ok ? n : 0;
  return ok ? 1 : 0;
}

int64_t FileSeekEnd(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE) return -1;
  const DWORD at = SetFilePointer(file, 0, nullptr, FILE_END);
  // 0xFFFFFFFF can also be a real position, so only the last error tells a failure apart.
  if (at == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
  return at;
}

// Reads the whole file into a heap buffer instead of mapping it. Both view pointers receive the
// same buffer, so UnmapFileView must be called once, with either of them. Empty files and files of
// 4 GB or more are refused, and on failure the outputs stay untouched.
int MapFileForRead(const WCHAR* name, const void** view, const void** viewAgain, DWORD* size) {
  if (name == nullptr || view == nullptr || viewAgain == nullptr) return 0;
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD high = 0;
  const DWORD length = GetFileSize(file, &high);
  if (length == INVALID_FILE_SIZE || high != 0 || length == 0) {
    CloseHandle(file);
    return 0;
  }
  auto* copy = new (std::nothrow) uint8_t[length];
  DWORD read = 0;
  const bool ok = copy != nullptr && ReadFile(file, copy, length, &read, nullptr) && read == length;
  CloseHandle(file);
  if (!ok) {
    delete[] copy;
    return 0;
  }
  if (size) *size = length;
  *view = copy;
  *viewAgain = copy;
  return 1;
}

void UnmapFileView(const void* view) { delete[] static_cast<const uint8_t*>(view); }

namespace {
// Null stands for WritePrinter. WriteSpool loads the pointer afresh for each piece, so a new
// writer takes effect at the next piece.
std::atomic<SpoolWriter> g_spoolWriter{nullptr};
}  // namespace

void SetSpoolWriter(SpoolWriter writer) { g_spoolWriter = writer; }

int WriteSpool(HANDLE printer, const void* data, DWORD length, DWORD* written) {
  if (length == 0) {
    if (written) *written = 0;
    return 1;
  }
  if (data == nullptr) return 0;
  const auto* bytes = static_cast<const BYTE*>(data);
  DWORD total = 0;
  while (total < length) {
    const DWORD piece = std::min<DWORD>(kSpoolChunk, length - total);
    DWORD taken = 0;
    SpoolWriter writer = g_spoolWriter.load();
    if (writer == nullptr) writer = &WritePrinter;
    // Success with nothing taken counts as failure too, or the loop would never end.
    if (!writer(printer, const_cast<BYTE*>(bytes + total), piece, &taken) || taken == 0) {
      // What the spooler took stays in the job and is not sent again.
      if (written) *written = total;
      LogWrite("WriteSpool: the spooler took %lu of %lu bytes", static_cast<unsigned long>(total),
               static_cast<unsigned long>(length));
      return 0;
    }
    // A piece may be taken in part: if 4 of 10 bytes go, the next call starts at byte 4. The
    // minimum keeps total within length even when a writer reports more than it was offered.
    total += std::min(taken, piece);
  }
  if (written) *written = total;
  return 1;
}

int AbortSpool(HANDLE printer) {
  if (printer == nullptr) return 0;
  if (AbortPrinter(printer)) return 1;
  LogWrite("AbortSpool: the spooler did not drop the job (error %lu)", static_cast<unsigned long>(GetLastError()));
  return 0;
}

// Tries the temporary, Windows, system and current folders in turn and leaves behind an empty,
// closed file. The name buffer needs room for MAX_PATH characters.
int MakeTempFileName(WCHAR* name) {
  if (name == nullptr) return 0;
  // The name is booked before the file exists: a print killed at any
  // moment leaves no scratch file that the next sweep does not know of. A
  // name booked already (a file another print made, or left) is passed by.
  static std::atomic<UINT> next{static_cast<UINT>(GetTickCount() ^ (GetCurrentProcessId() << 4))};
  WCHAR folder[MAX_PATH] = {};
  for (int step = 0; step < 4; ++step) {
    UINT length = 0;
    switch (step) {
      case 0: length = GetTempPathW(MAX_PATH, folder); break;
      case 1: length = GetWindowsDirectoryW(folder, MAX_PATH); break;
      case 2: length = GetSystemDirectoryW(folder, MAX_PATH); break;
      default: length = GetCurrentDirectoryW(MAX_PATH, folder); break;
    }
    if (length == 0 || length >= MAX_PATH) continue;
    for (UINT tries = 0; tries < 0x10000; ++tries) {
      const UINT number = next.fetch_add(1) & 0xFFFF;
      // With a number other than 0, GetTempFileNameW only composes the name; with 0 it would
      // create the file itself, before the name is booked.
      if (number == 0) continue;
      if (GetTempFileNameW(folder, u"KZP", number, name) == 0) break;  // no folder
      const int booked = BookTempFile(name);
      if (booked < 0) break;
      if (booked == 0) continue;
      // CREATE_NEW refuses a file that already exists, so one that is not in the register is not
      // overwritten.
      HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return 1;
      }
      // Saved before the name is released, because that call may change the last error. A name
      // clash moves on to the next number, and other errors to the next folder.
      const DWORD error = GetLastError();
      UnregisterTempFile(name);
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;  // the folder takes none
    }
  }
  name[0] = 0;
  LogWrite("MakeTempFileName: no folder takes a temporary file");
  return 0;
}

// Overwrites the handle and name without closing or deleting anything, so a record that still has
// a file must go through TempSpoolFileDelete instead.
int TempSpoolFileInit(TempSpoolFile* file, int sweep, HMODULE resourceModule) {
  if (file == nullptr) return -1;
  if (sweep) SweepTempFiles();
  file->resourceModule = resourceModule;
  file->file = INVALID_HANDLE_VALUE;
  file->name[0] = 0;
  file->size = 0;
  file->position = 0;
  file->usable = 0;
  return 0;
}

int TempSpoolFileCreate(TempSpoolFile* file) {
  if (file == nullptr) return -1;
  if (file->file != INVALID_HANDLE_VALUE || file->name[0] != 0) TempSpoolFileDelete(file);
  if (!MakeTempFileName(file->name)) return -1;
  file->file = FileOpen(file->name, kFileCreate);
  if (file->file == INVALID_HANDLE_VALUE) {
    // The name leaves the register only when the file is really gone; otherwise a later sweep can
    // still find it.
    if (DeleteFileW(file->name)) UnregisterTempFile(file->name);
    file->name[0] = 0;
    return -1;
  }
  file->size = 0;
  file->position = 0;
  file->usable = 1;
  return 0;
}

int TempSpoolFileDelete(TempSpoolFile* file) {
  if (file == nullptr) return -1;
  int result = 0;
  // The handle must be closed first: the file was opened without sharing, so DeleteFileW would
  // fail while it is open.
  if (file->file != INVALID_HANDLE_VALUE) {
    if (!CloseHandle(file->file)) result = -1;
    file->file = INVALID_HANDLE_VALUE;
  }
  if (file->name[0] != 0 && DeleteFileW(file->name)) {
    UnregisterTempFile(file->name);
  } else {
    result = -1;  // the register keeps the name for a later sweep
  }
  TempSpoolFileInit(file, 0, file->resourceModule);
  return result;
}

int64_t TempSpoolFileWrite(TempSpoolFile* file, const void* data, uint32_t count) {
  if (file == nullptr || file->file == INVALID_HANDLE_VALUE || (data == nullptr && count != 0) || !file->usable)
    return -1;
  if (count == 0) return 0;
  for (;;) {
    DWORD written = 0;
    const int ok = FileWrite(file->file, data, count, &written);
    file->position += written;
    // Overwriting inside the file leaves the size alone. With size 100, writing 30 bytes at 20
    // keeps 100, while writing them at 90 makes it 120.
    if (file->position > file->size) file->size = file->position;
    if (ok) return written;
    // 1 is IDOK. After any other answer usable is cleared, and reads, writes and seeks on this
    // file return -1.
    if (AskRetryWrite(file) != 1) {
      file->usable = 0;
      return -1;
    }
    // The failed write may have moved the file pointer, so it is set back before the whole block
    // is written again.
    if (SetFilePointer(file->file, static_cast<LONG>(file->position), nullptr, FILE_BEGIN) != file->position)
      return -1;
  }
}

int64_t TempSpoolFileRead(TempSpoolFile* file, void* buffer, uint32_t count) {
  if (file == nullptr || file->file == INVALID_HANDLE_VALUE || (buffer == nullptr && count != 0) || !file->usable)
    return -1;
  // A read past the end fails as a whole instead of coming back short: at 90 of 100 bytes, asking
  // for 20 gives -1 and moves nothing. The sum is made in 64 bits so that it cannot wrap.
  if (static_cast<uint64_t>(file->position) + count > file->size) return -1;
  if (count == 0) return 0;
  DWORD read = 0;
  if (!FileRead(file->file, buffer, count, &read)) return -1;
  file->position += read;
  return read;
}

// An offset equal to the size is allowed, so writing can go on at the end; anything beyond is
// refused, which keeps gaps out of the file.
int64_t TempSpoolFileSeek(TempSpoolFile* file, int64_t offset) {
  if (file == nullptr || file->file == INVALID_HANDLE_VALUE || offset < 0 || offset > file->size || !file->usable)
    return -1;
  const DWORD at = SetFilePointer(file->file, static_cast<LONG>(offset), nullptr, FILE_BEGIN);
  if (at == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
  file->position = at;
  return at;
}

int64_t TempSpoolFileSeekEnd(TempSpoolFile* file) {
  if (file == nullptr || file->file == INVALID_HANDLE_VALUE || !file->usable) return -1;
  const int64_t at = FileSeekEnd(file->file);
  if (at < 0) return -1;
  file->position = static_cast<uint32_t>(at);
  return at;
}

int64_t TempSpoolFileSize(TempSpoolFile* file) {
  if (file == nullptr || file->file == INVALID_HANDLE_VALUE || !file->usable) return -1;
  return file->size;
}

int AskRetryWrite(TempSpoolFile* file) {
  if (file == nullptr) return IDCANCEL;
  WCHAR drive = u' ';
  // Only a name that begins with a drive letter and colon yields a letter; for others the message
  // shows a blank.
  if (file->name[0] != 0 && file->name[1] == u':') {
    drive = qvplat::UpperChar(file->name[0]);
  }
  if (!HasInteractiveDesktop()) {
    // Nobody could answer: the spooler and the print host stop the file.
    LogWrite("AskRetryWrite: cannot write to the print file on drive %c; stopped", static_cast<char>(drive));
    return IDCANCEL;
  }
  WCHAR caption[256] = {};
  WCHAR format[256] = {};
  if (file->resourceModule != nullptr) {
    LoadStringW(file->resourceModule, 4123, caption, 256);
    LoadStringW(file->resourceModule, 4124, format, 256);
  }
  std::u16string text = format[0] != 0 ? std::u16string(format)
                                         : std::u16string(
                                               u"Unable to write to print file. \nCheck that you have sufficient disk "
                                               u"space on %c drive. \n\nClick \"OK\" to try again or \n\"Cancel\" to "
                                               u"stop printing.");
  const size_t at = text.find(u"%c");
  // The letter is put in by hand, not by a formatting call, so other percent signs in a resource
  // text do no harm. Only the first %c is replaced.
  if (at != std::u16string::npos) text = text.substr(0, at) + drive + text.substr(at + 2);
  if (caption[0] == 0) std::memcpy(caption, u"Print file", sizeof(u"Print file"));
  const int answer =
      MessageBoxW(GetActiveWindow(), text.c_str(), caption, MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND);
  // Any result but IDOK, including the 0 of a message box that could not be shown, counts as
  // Cancel, so a failure here cannot keep the write loop going.
  return answer == IDOK ? IDOK : IDCANCEL;
}

}  // namespace kzr
