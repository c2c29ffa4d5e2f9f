/*
 * Writes diagnostic lines to a log file or to the debugger, as directed by a switch mask read from
 * an INI-style configuration file. SetConfigFilePath or FindConfigFile names that file, and
 * ReadLogSwitches turns it into the mask and a list of extra parameter numbers. Trace and dump
 * functions send their lines through LogWrite to LogWriteLine, which opens the log for a single
 * line unless a caller already holds it open. A traced call needs TraceIn, TraceOut and TraceTime
 * in that order, since the last works from the clock readings of the other two. All of them share
 * the one TraceState.
 */
#include "TraceLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "DeviceDataSet.h"
#include "DeviceParams.h"
#include "ProcessState.h"
#include "RendererContext.h"
#include "Support.h"
#include "qvdiag/log.h"
#include "qvplat/text.h"
#include "win/winspool.h"

namespace kzr {
namespace {

struct TraceState {
  std::u16string configPath;
  bool read = false;
  int32_t mask = 0;
  std::vector<uint16_t> extra;
  bool decision = true;
  uint32_t calls = 0;
  std::u16string filePath;
  qvdiag::LogFile file;
  bool openFailed = false;  // no line reaches the file for the rest of the process
  int nesting = 0;
  LONGLONG frequency = 0;
  LONGLONG start = 0, end = 0;
};

TraceState& State() {
  // Module-wide; freed at exit or when the module is unloaded.
  return *Kzpf::ProcessObject<TraceState>::Get([] { return std::make_unique<TraceState>(); });
}

uint32_t Mask() { return static_cast<uint32_t>(State().mask); }

// Opens the log, or counts one more user when it is already open. With logging off or the debugger
// as target it reports success without opening a file. A failed open is remembered and not tried
// again until ResetTraceLog, while a failure to get the folder is tried again at the next line.
bool LogOpen() {
  TraceState& s = State();
  if (!IsLogOn() || (Mask() & kLogDebugger)) return true;
  if (s.openFailed) return false;
  if (s.filePath.empty()) {
    WCHAR folder[MAX_PATH] = {};
    if (!EnsureDebugLogFolder(folder)) return false;
    s.filePath = std::u16string(folder) + u"\\DDI_UM_TRACE_LOG.txt";
  }
  if (s.file.IsOpen()) {
    ++s.nesting;
    return true;
  }
  if (!s.file.Open(s.filePath, qvdiag::LogSharing::kReadWrite)) {
    s.openFailed = true;
    return false;
  }
  return true;
}

// Undoes one LogOpen: an inner user just lowers the count, and the outermost one closes the file.
// False means that no file was open, as after a LogOpen that had nothing to open.
bool LogClose() {
  TraceState& s = State();
  if (s.nesting > 0) {
    --s.nesting;
    return true;
  }
  if (!s.file.IsOpen()) return false;
  s.file.Close();
  return true;
}

int LogWriteLine(const std::string& line) {
  if (Mask() & kLogDebugger) {
    OutputDebugStringA((line + "\n").c_str());
    return 1;
  }
  // A file line holds at most 513 characters and its line end; the debugger gets the line uncut.
  std::string bytes = line.substr(0, 513) + "\n";
  TraceState& s = State();
  auto write = [&] { return s.file.Write(bytes, qvdiag::LineEnds::kAsGiven); };
  if (s.file.IsOpen()) return write() ? 1 : 0;
  if (!LogOpen()) return 0;
  const bool ok = write();
  LogClose();
  return ok ? 1 : 0;
}

bool TraceEnabled() {
  TraceState& s = State();
  // The first call settles the answer until ResetTraceLog, so a later change of the mask cannot
  // separate an IN line from its OUT line.
  if (s.calls++ == 0) s.decision = IsLogOn() && (Mask() & kLogTrace) != 0;
  return s.decision;
}

bool Format(std::string* out, size_t limit, const char* format, va_list args) {
  char buffer[1024];
  const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
  // vsnprintf returns the length the full text needs, so a text that is too long is refused, not
  // cut. The limit must not exceed the buffer's 1024 bytes, or the assign would read past it.
  if (n < 0 || static_cast<size_t>(n) >= limit) return false;
  out->assign(buffer, static_cast<size_t>(n));
  return true;
}

int TraceEdge(const char* edge, bool isIn, const char* format, va_list args) {
  if (!TraceEnabled()) return 1;
  std::string message;
  if (!Format(&message, 514, format, args)) return 0;
  TraceState& s = State();
  if (s.frequency == 0) {
    LARGE_INTEGER f{};
    if (QueryPerformanceFrequency(&f)) s.frequency = f.QuadPart;
  }
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  if (isIn) {
    // The first IN sets the start and each OUT moves the end, so with nested calls the two span
    // the outermost one. Zero marks a start not yet taken; TraceTime puts it back.
    if (s.start == 0) s.start = now.QuadPart;
  } else {
    s.end = now.QuadPart;
  }
  // The edge text takes 5 characters, and 508 + 5 = 513 is the longest line LogWrite accepts. The
  // clock was read before this test, so a refused message still counts in the timing.
  if (message.size() > 508) return 0;
  return LogWrite("%s%s", edge, message.c_str());
}

bool ParseSwitch(const std::u16string& text, uint32_t* value) { return ParseNumber(text.c_str(), value) != 0; }

}  // namespace

void SetConfigFilePath(const std::u16string& path) {
  State().configPath = path;
  ReadLogSwitches();
}

int FindConfigFile(HANDLE printer) {
  std::vector<BYTE> info = GetDriverInfo(printer, 3);
  if (!info.empty()) {
    const auto* driver = reinterpret_cast<const DRIVER_INFO_3W*>(info.data());
    std::u16string found;
    bool tooLong = false;
    // The list holds NUL-ended names and closes with an empty one. The first name ending in .cfg
    // settles the search, even when it is too long to use.
    for (const WCHAR* p = driver->pDependentFiles; p != nullptr && *p; p += qvplat::WLen(p) + 1) {
      std::u16string file = p;
      const size_t dot = file.find_last_of(u'.');
      if (dot == std::u16string::npos || !qvplat::EqualNoCase(file.substr(dot), u".cfg")) continue;
      if (file.size() > 259) tooLong = true;
      else found = file;
      break;
    }
    // A name over 259 characters leaves the former path in place, whereas a list without a .cfg
    // file clears it.
    if (!tooLong) State().configPath = found;
  } else {
    State().configPath.clear();
  }
  ReadLogSwitches();
  return 1;
}

int ReadLogSwitches() {
  TraceState& s = State();
  if (s.configPath.empty()) return 0;
  WCHAR value[262] = {};
  GetPrivateProfileStringW(u"LOG", u"Log", u"0", value, 262, s.configPath.c_str());
  const std::u16string text = value;
  uint32_t mask = 0;
  // Set only once there is a path to read; until then IsLogOn comes back here at each call.
  s.read = true;
  // Ten characters are enough for the largest 32-bit number, 4294967295.
  if (text.empty() || text.size() > 10 || !ParseSwitch(text, &mask)) {
    s.mask = 0;
    return 0;
  }
  s.mask = static_cast<int32_t>(mask);
  s.extra.clear();
  const std::u16string section = ReadIniSection(s.configPath.c_str(), u"LOG");
  const std::u16string prefix = u"LOGOUT.DDMID=";
  int line = 1;
  // Each pass resumes one line after the last match. The limit of 256 also counts matches that do
  // not parse or that repeat a number.
  for (size_t taken = 0; taken < 256; ++taken) {
    std::u16string number;
    line = FindIniLine(line, false, section, prefix, &number);
    if (line == 0) break;
    ++line;
    uint32_t parsed = 0;
    if (!ParseSwitch(number, &parsed)) continue;
    const uint16_t id = static_cast<uint16_t>(parsed);
    if (std::find(s.extra.begin(), s.extra.end(), id) == s.extra.end()) s.extra.push_back(id);
  }
  return 1;
}

int IsLogOn() {
  TraceState& s = State();
  if (!s.read) ReadLogSwitches();
  return (Mask() & kLogOn) ? 1 : 0;
}

uint32_t LogSwitchMask() { return Mask(); }

int TraceIn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = TraceEdge("IN <<", true, format, args);
  va_end(args);
  return r;
}

int TraceOut(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = TraceEdge("OUT>>", false, format, args);
  va_end(args);
  return r;
}

int TraceTime(const char* name) {
  if (!TraceEnabled()) return 1;
  TraceState& s = State();
  // Without a frequency the division below would be by zero.
  if (s.frequency == 0) return 0;
  const LONGLONG ticks = s.end - s.start;
  // Ticks divided by ticks per second, scaled to nanoseconds: 50 ticks at 10,000,000 per second
  // give 5000.
  const auto nanoseconds = static_cast<int32_t>(static_cast<double>(ticks) * 1e9 / static_cast<double>(s.frequency));
  char time[80];
  if (nanoseconds == 0)
    std::snprintf(time, sizeof(time), " -> Calling Time is less than 1 nanosecond.");
  else
    std::snprintf(time, sizeof(time), " -> Calling Time is %d nanoseconds.", nanoseconds);
  s.start = 0;
  s.end = 0;
  return LogWrite("OUT>>%s%s\n", name, time);
}

int LogWrite(const char* format, ...) {
  std::string line;
  va_list args;
  va_start(args, format);
  // Formatting comes before the switch test, so a text of 514 characters or more returns 0 even
  // with logging off.
  const bool ok = Format(&line, 514, format, args);
  va_end(args);
  if (!ok) return 0;
  if (!IsLogOn()) return 1;
  return LogWriteLine(line);
}

int DumpDevmodeFields(RendererContext* context) {
  if (!IsLogOn() || !(Mask() & kLogDevmodeFields)) return 1;
  if (context == nullptr) {
    LogWrite("lpDevmode = NULL");
    return 0;
  }
  // Holding the file open over the whole list saves an open and a close per line; a file that a
  // caller already holds stays open.
  const bool opened = !State().file.IsOpen();
  if (opened && !LogOpen()) return 0;
  const uint32_t fields = GetParamDmFields(context);
  LogWrite("\nDEVMODE(dmFields)");
  for (const qvdiag::DmFieldName& f : qvdiag::DmFieldNames()) LogWrite("%s = %s", f.name, (fields & f.bit) ? "ON" : "OFF");
  if (opened) LogClose();
  return 1;
}

namespace {
int DumpParam(uint16_t number, RendererContext* context) {
  if (number == 0) return 1;
  uint16_t type = 0;
  uint32_t length = 0;
  uint8_t buffer[8] = {};
  if (GetDeviceParam(number, context, &type, &length, buffer) != kParamOk) return 0;
  uint32_t value = 0;
  // The value fills the low bytes of a zeroed word: two for types 2 and 3, one for type 8,
  // otherwise four. Type 6 takes a pointer from the buffer instead.
  const size_t width = (type == 2 || type == 3) ? 2 : type == 8 ? 1 : 4;
  std::memcpy(&value, buffer, width);
  switch (type) {
    case 1: case 2: case 10:
      return LogWrite("[0x%04x] = [%d]", number, static_cast<int>(value));
    case 3:
      return LogWrite("[0x%04x] = [0x%02x]", number, value);
    case 4:
      return LogWrite("[0x%04x] = [%ld]", number, static_cast<long>(value));
    case 5:
      return LogWrite("[0x%04x] = [0x%04x]", number, value);
    case 6: {
      const WCHAR* text = nullptr;
      std::memcpy(&text, buffer, sizeof(text));
      return LogWrite("[0x%04x] = [%s]", number, WideToAnsi(text != nullptr ? text : u"").c_str());
    }
    case 8:
      return LogWrite("[0x%04x] = [0x%x]", number, value);
    default:
      return LogWrite("???");
  }
}
}  // namespace

int DumpParams(uint32_t pointBit, const char* title, RendererContext* context) {
  const uint32_t mask = Mask();
  if (context == nullptr || !IsLogOn()) return 1;
  if (!(mask & (kLogAllParams | kLogDevmodeFields | kLogPublicParams | kLogPrivateParams)) && State().extra.empty())
    return 1;
  // With no dump point bit in the mask every point dumps; with some, just the chosen ones do. A
  // mask of 0x10011 dumps parameters 1 to 25 at kDumpEnable and at no other point.
  if ((mask & 0x1F0000) != 0 && !(mask & pointBit)) return 1;
  const std::string rule(69, '-');
  if (title != nullptr) LogWrite("%s", title);
  LogWrite("%s", rule.c_str());
  // The range stays empty when the mask asks for no parameter block, leaving the field flags and
  // the extra numbers.
  int from = 0, to = -1;
  if (mask & kLogAllParams) {
    from = 1, to = 483;
  } else if (mask & kLogPublicParams) {
    from = 1, to = (mask & kLogPrivateParams) ? 483 : 25;
  } else if (mask & kLogPrivateParams) {
    from = 257, to = 483;
  }
  for (int n = from; n <= to; ++n)
    if ((n >= 1 && n <= 25) || (n >= 257 && n <= 483)) DumpParam(static_cast<uint16_t>(n), context);
  if (mask & kLogDevmodeFields) DumpDevmodeFields(context);
  for (uint16_t n : State().extra) DumpParam(n, context);
  LogWrite("%s", rule.c_str());
  return 1;
}

void ResetTraceLog() {
  State() = TraceState();
}

std::u16string ReadIniSection(const WCHAR* file, const WCHAR* section) {
  const DWORD size = GetFileSizeByName(file);
  if (size == 0) return {};
  std::vector<WCHAR> buffer(static_cast<size_t>(size) + 1, 0);
  const DWORD n = GetPrivateProfileSectionW(section, buffer.data(), static_cast<DWORD>(buffer.size()), file);
  if (n == 0) return {};
  // The returned count leaves out the final NUL; n + 1 keeps it, so the list still ends with the
  // empty line that stops FindIniLine.
  return std::u16string(buffer.data(), n + 1);
}

int FindIniLine(int first, bool takeLast, const std::u16string& section, const std::u16string& prefix,
                std::u16string* value) {
  // The result string must come in empty, so a caller that loops needs a fresh one for each
  // search.
  if (value == nullptr || !value->empty()) return 0;
  int number = 0, found = 0;
  std::u16string text;
  for (size_t at = 0; at < section.size();) {
    const size_t end = section.find(u'\0', at);
    const std::u16string line = section.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
    if (line.empty()) break;
    ++number;
    // A line with nothing after the prefix is counted but does not match. With the lines Log=1 and
    // LOGOUT.DDMID=20, a search from 1 for LOGOUT.DDMID= returns 2 and the text 20.
    if (number >= first && line.size() > prefix.size() &&
        qvplat::EqualNoCase(std::u16string_view(line).substr(0, prefix.size()), prefix)) {
      found = number;
      text = line.substr(prefix.size());
      if (!takeLast) break;
    }
    if (end == std::u16string::npos) break;
    at = end + 1;
  }
  if (found != 0) *value = text;
  return found;
}

}  // namespace kzr
