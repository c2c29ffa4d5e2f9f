// The driver framework's debug log: a narrow text output stream onto one of
// the log files in the folder "DEBUG_LOG" at the root of the drive that holds
// the Windows directory. It is off unless the driver's customisation file
// sets a mask (section "Log", key "Log"; "0x..." hexadecimal, else decimal);
// the mask is read once per process, at the first construction of a CLog, so
// it only takes effect when the devmode handling recorded the customisation
// file's path before that (SetCustomizationFilePath, ProcessState.h).
//
//   DEBUG_LOG.txt          C:\DEBUG_LOG\DEBUG_LOG.txt (default constructor)
//   any other name         C:\DEBUG_LOG\WIN2000\<name> (named constructor;
//                          the call trace uses "DDI_UM_TRACE_LOG.txt")
//
// Files are opened for appending (line feeds written as CR LF) while a CLog
// on them lives and closed when the last one goes. A log file name is a plain
// file name: a name that would lead out of its folder (separators, "..", a
// drive) opens nothing, and a folder that cannot be made loses the output.
//
// Any thread may log. A CLog collects its text and hands it on a line at a
// time, so lines of concurrent writers never mix; each line is written whole
// under the log's one lock. Texts taken from devmodes and settings are
// written with control characters replaced, so they cannot forge lines, and
// the value of a protected feature (its description says "*Security:"
// "Encrypt") is never written, only a mask.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

#include <windows.h>

namespace qvdiag {
class LogFile;
}  // namespace qvdiag

namespace Kzpf {

// Mask bits (tested by the callers; any non-zero mask opens the log files).
inline constexpr DWORD kLogPublicDevmode = 0x00000001;       // CLog::DumpPublicDevmode
inline constexpr DWORD kLogDmFields = 0x00000002;            // CLog::DumpDmFields
inline constexpr DWORD kLogPrivateDevmode = 0x00000004;      // DumpPrivateDevmode (SettingsDump.h)
inline constexpr DWORD kLogAfterMerge = 0x01000000;          // dumps after the DevMode merge
inline constexpr DWORD kLogBeforeConvert = 0x02000000;       // dumps before the DevMode convert
inline constexpr DWORD kLogDocumentProperties = 0x04000000;  // dumps around the document property sheets
inline constexpr DWORD kLogCallTrace = 0x10000000;           // call trace to "DDI_UM_TRACE_LOG.txt"

inline constexpr char kDebugLogFileName[] = "DEBUG_LOG.txt";
inline constexpr char kCallTraceFileName[] = "DDI_UM_TRACE_LOG.txt";
// What a protected value is written as.
inline constexpr char kProtectedValueMask[] = "********";

// The edges of the named constructor.
inline constexpr int kLogEdgeIn = 0;   // writes "IN <<", starts the clock
inline constexpr int kLogEdgeOut = 1;  // writes "OUT>>", stops the clock

// The log's process-wide part: the switch, the open files, the clock. One
// instance per module (ProcessState.h); every member is guarded by its lock.
class CLogSharedStreams {
 public:
  CLogSharedStreams();
  CLogSharedStreams(const CLogSharedStreams&) = delete;
  CLogSharedStreams& operator=(const CLogSharedStreams&) = delete;
  // Closes whatever is still open.
  ~CLogSharedStreams();

 private:
  friend class CLog;
  struct File {
    std::unique_ptr<qvdiag::LogFile> file;  // closed when the open failed
    int users = 0;
  };

  std::recursive_mutex lock_;
  DWORD mask_ = 0;
  bool maskRead_ = false;
  bool traceFlagSet_ = false;
  bool traceFlag_ = false;
  std::map<std::string, File> files_;  // by log file name
  LONGLONG frequency_ = 0;
  LONGLONG inTime_ = 0;
  LONGLONG outTime_ = 0;
};

class CLog : public std::ostream {
 public:
  // On "DEBUG_LOG.txt".
  CLog();
  // On the named file of the folder "DEBUG_LOG\WIN2000"; then writes "IN <<"
  // (edge 0) or "OUT>>" (edge 1) and records the time of that edge: an IN
  // edge only when no IN time is recorded (nested IN edges measure from the
  // outermost), an OUT edge always. Other edges write nothing.
  CLog(const char* fileName, int edge);
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;
  // Writes what is left, restores the stream's own buffer and closes the
  // file when no other CLog uses it.
  ~CLog() override;

  // The mask of the customisation file (read on the first call in the
  // process; 0 when the file or the key is missing).
  static DWORD GetMask();
  // Whether the call trace is on: bit 0x10000000 of the mask, latched on the
  // first call (the UI entry's first DevMode call) and fixed afterwards.
  static bool IsTraceEnabled();
  // (OUT time - IN time) / counter frequency, 0 when no frequency was read;
  // resets both times.
  static float GetElapsedSeconds();
  // Forgets the switch, the trace flag, the cached root and the clock, so the
  // next CLog reads the customisation file again. For a module that starts
  // over (and for tests); no CLog may be alive.
  static void ResetSwitch();

  // Dump lines: a name left-aligned in 25 columns, "=  ", the value, a line
  // feed; the stream is flushed after each line. The dumps of the settings
  // that the feature model holds live beside the device models
  // (SettingsDump.h) and write through DumpLine.
  void DumpPublicDevmode(const DEVMODEW* devmode);
  void DumpDmFields(const DEVMODEW* devmode);
  void DumpLine(const char* name, const std::string& value);
  // A text from a devmode or a setting with every control character
  // replaced, so that it stays on its own line.
  static std::string Printable(std::string text);

 private:
  // Collects the stream's text and hands complete lines to the file.
  class LineBuffer : public std::streambuf {
   public:
    explicit LineBuffer(CLog* owner) : owner_(owner) {}
    // Hands on the unfinished rest, if any.
    void FlushRest();

   protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    CLog* owner_;
    std::string pending_;
  };

  void Open(const std::string& fileName);
  void WriteToFile(const std::string& text);

  std::streambuf* savedBuffer_ = nullptr;  // the stream's buffer before construction
  LineBuffer lineBuffer_;
  std::string fileName_;  // empty when nothing is written
};

}  // namespace Kzpf
