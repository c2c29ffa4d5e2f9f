// The levelled diagnostic log of the PostScript side: time-stamped lines
// appended to "<log base name>.log" in the temporary folder. Logging is off
// until a plug-in sets a threshold above 0.
#pragma once

#include <string>

namespace Kzps {

// Levels; a message is written when its level is at least the threshold.
enum KzpsLogLevel : int {
  kLogNone = 0,
  kLogInfo = 1,
  kLogNotice = 2,
  kLogWarn = 3,
  kLogError = 4,
  kLogAssert = 5,
};

// The module-level settings (one copy per plug-in). The base name is a plain
// file name: one holding a path separator, a drive colon or naming "." or
// ".." is refused (false) and the setting kept, so the log never lands
// outside the temporary folder.
void SetLogThreshold(int level);
int GetLogThreshold();
bool SetLogBaseName(const std::u16string& baseName);
std::u16string GetLogBaseName();

// Composes "KZPS[<level name>]: [<file>(<line>): ][<function>: ]<message>",
// at most 255 characters (the rest is cut), and appends it. `file` is cut
// after its last path separator. The format is printf's as on Windows: %s
// and %c narrow, %S and %C wide (UTF-16), %ls/%hs as they say; %ld 32 bits.
// Returns -1 for a null format, 0 when nothing is to be written (threshold 0
// or level below it) and after writing.
int KzpsLog(int level, const char* file, int line, const char* function, const char* format, ...);

// Appends one line: the local time "YYYY/MM/DD hh:mm:ss ", the line without
// a final line feed (and a carriage return before it), then CR LF. Nothing
// is written when the temporary folder is unknown or too long, or the file
// cannot be opened. Lines of several threads never interleave; a file held
// open by another process is retried for a short while.
void WriteTempLog(const char* line);

}  // namespace Kzps

#define KZPS_LOG(level, ...) ::Kzps::KzpsLog((level), __FILE__, __LINE__, __func__, __VA_ARGS__)
