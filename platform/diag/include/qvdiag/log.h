// The log core. Every log of the suite (the framework's debug log, the
// renderer's trace log, the PostScript side's temporary-folder log, the SNMP
// library's channels) is a sink over it: each formats its own lines as it
// always has and hands the bytes to a LogFile, which writes each line whole,
// so lines of concurrent writers never mix.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include <windows.h>

namespace qvdiag {

// A log file name must stay inside its folder: one plain name, no separator,
// no drive, no wildcard or device characters, not "." or "..", no trailing
// dot or blank (Windows drops those and would open another name), and no
// device name ("NUL.txt" opens the device, whatever the extension).
bool IsPlainLogFileName(std::string_view name);
bool IsPlainLogFileName(std::u16string_view name);

// Control characters of a text taken from settings or devmodes replaced by
// '?', so the text cannot forge lines of its own.
std::string PrintableText(std::string text);

// The debug-log folders at the root of the drive that holds the Windows
// directory: "C:\DEBUG_LOG" and "C:\DEBUG_LOG\WIN2000". Made when missing;
// empty when the Windows directory is not on a drive or a folder cannot be
// made.
enum class DebugLogFolder { kRoot, kWin2000 };
std::u16string MakeDebugLogFolder(DebugLogFolder which);

// How a file is shared while a LogFile holds it.
enum class LogSharing {
  kReadWrite,  // other writers may append too (the debug and trace logs)
  kRead,       // readers only (the SNMP library's file sinks)
};
// What Write does with the line feeds of the bytes it is given.
enum class LineEnds { kAsGiven, kCrLf };

// One log file held open for appending. Move-only; closes at destruction.
class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(LogFile&& other) noexcept;
  LogFile& operator=(LogFile&& other) noexcept;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens (or, with `truncate`, empties) the file and goes to its end. False
  // when it cannot be opened; the object is then closed.
  bool Open(const std::u16string& path, LogSharing sharing, bool truncate = false);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  // The file's size when it was opened plus what was written since.
  uint64_t Size() const { return size_; }
  // Writes `bytes` in one write under the file's lock; with kCrLf every
  // "\n" goes out as "\r\n". `flush` hands the bytes to the disk at once.
  bool Write(std::string_view bytes, LineEnds ends, bool flush = false);

  // Opens `path` unshared, appends `bytes`, and closes it again: for a log
  // that several processes write one line at a time. A file another process
  // holds is retried `attempts` times, 2 ms apart.
  static bool AppendExclusive(const std::u16string& path, std::string_view bytes, int attempts);

 private:
  std::mutex lock_;
  HANDLE handle_ = nullptr;
  uint64_t size_ = 0;
};

// The bits of DEVMODE's dmFields with the names the dumps write for them, in
// the order they write them (the names are the logs' own spellings).
struct DmFieldName {
  DWORD bit;
  const char* name;
};
std::span<const DmFieldName> DmFieldNames();

}  // namespace qvdiag
