#include "KzpsLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <windows.h>

#include "qvdiag/log.h"
#include "qvplat/text.h"

namespace Kzps {

namespace {

constexpr size_t kMaxLine = 255;
constexpr DWORD kMaxTempPath = 259;
const char* const kLevelNames[] = {"NONE", "INFO", "NOTICE", "WARN", "ERROR", "ASSERT"};

struct LogSettings {
  std::mutex lock;
  int threshold = 0;
  std::u16string baseName;
};

LogSettings& Settings() {
  static LogSettings* settings = new LogSettings;  // used until the process ends, also by late callers
  return *settings;
}

// Serialises the lines of this process's threads.
std::mutex& WriteLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// The layer's formatter reads %s as wide and %S as narrow, the other way
// round from the narrow printf of Windows that log formats are written for:
// swap the letters of the conversions that carry no size.
std::u16string WindowsNarrowFormat(const char* format) {
  std::u16string f = qvplat::FromAnsi(format);
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != u'%') continue;
    if (i + 1 < f.size() && f[i + 1] == u'%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < f.size() && std::u16string_view(u"-+ #0").find(f[j]) != std::u16string_view::npos) ++j;
    while (j < f.size() && ((f[j] >= u'0' && f[j] <= u'9') || f[j] == u'*' || f[j] == u'.')) ++j;
    bool sized = false;
    while (j < f.size() && std::u16string_view(u"hlLIjztw0123456789").find(f[j]) != std::u16string_view::npos) {
      sized = true;
      ++j;
    }
    if (j >= f.size()) break;
    if (!sized) {
      switch (f[j]) {
        case u's': f[j] = u'S'; break;
        case u'S': f[j] = u's'; break;
        case u'c': f[j] = u'C'; break;
        case u'C': f[j] = u'c'; break;
        default: break;
      }
    }
    i = j;
  }
  return f;
}

// The file the base name gives must be one plain name in the temporary
// folder; "." and ".." name folders, whatever follows them.
bool IsLogBaseName(const std::u16string& baseName) {
  return baseName != u"." && baseName != u".." && qvdiag::IsPlainLogFileName(baseName + u".log");
}

std::string LevelName(int level) {
  if (level >= 0 && level < static_cast<int>(std::size(kLevelNames))) return kLevelNames[level];
  return std::to_string(level);
}

}  // namespace

void SetLogThreshold(int level) {
  auto& s = Settings();
  std::lock_guard guard(s.lock);
  s.threshold = level;
}

int GetLogThreshold() {
  auto& s = Settings();
  std::lock_guard guard(s.lock);
  return s.threshold;
}

bool SetLogBaseName(const std::u16string& baseName) {
  if (!baseName.empty() && !IsLogBaseName(baseName)) return false;
  auto& s = Settings();
  std::lock_guard guard(s.lock);
  s.baseName = baseName;
  return true;
}

std::u16string GetLogBaseName() {
  auto& s = Settings();
  std::lock_guard guard(s.lock);
  return s.baseName;
}

int KzpsLog(int level, const char* file, int line, const char* function, const char* format, ...) {
  if (!format) return -1;
  int threshold = GetLogThreshold();
  if (threshold == 0 || level < threshold) return 0;

  std::string text = "KZPS[" + LevelName(level) + "]: ";
  if (file) {
    const char* name = file;
    for (const char* p = file; *p; ++p)
      if (*p == '\\' || *p == '/') name = p + 1;
    text += std::string(name) + "(" + std::to_string(line) + "): ";
  }
  if (function && *function) text += std::string(function) + ": ";
  va_list args;
  va_start(args, format);
  std::u16string wideFormat = WindowsNarrowFormat(format);
  text += qvplat::ToAnsi(qvplat::FormatV(wideFormat.c_str(), args));
  va_end(args);
  if (text.size() > kMaxLine) text.resize(kMaxLine);
  WriteTempLog(text.c_str());
  return 0;
}

void WriteTempLog(const char* line) {
  if (!line) return;
  WCHAR temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > kMaxTempPath) return;
  std::u16string baseName = GetLogBaseName();
  if (!IsLogBaseName(baseName)) return;
  std::u16string path = std::u16string(temp, n) + baseName + u".log";

  SYSTEMTIME now{};
  GetLocalTime(&now);
  char stamp[64];
  std::snprintf(stamp, sizeof(stamp), "%04d/%02d/%02d %02d:%02d:%02d ", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  std::string record = stamp;
  std::string body = line;
  // The line's own line end gives way to the log's CR LF.
  if (!body.empty() && body.back() == '\n') {
    body.pop_back();
    if (!body.empty() && body.back() == '\r') body.pop_back();
  }
  record += body + "\r\n";

  std::lock_guard guard(WriteLock());
  // The file is opened unshared; another process's writer holds it only for
  // one line.
  qvdiag::LogFile::AppendExclusive(path, record, 50);
}

}  // namespace Kzps
