// The renderer's own trace log: a trace of the hooked entry points with each
// call's result and duration, and dumps of the numbered device parameters
// and of the DEVMODE field flags at fixed points of a job. Off unless the
// "Log" key of section "LOG" of the driver's configuration file (the
// dependent file ending ".cfg") switches it on. Lines go to
// "<Windows drive>\DEBUG_LOG\WIN2000\DDI_UM_TRACE_LOG.txt" or, with bit 31,
// to the debugger output. Every failure here is silent and never changes a
// result of the renderer. All state is module-wide.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

namespace kzr {

struct RendererContext;

// Switch mask bits.
inline constexpr uint32_t kLogOn = 0x1;
inline constexpr uint32_t kLogTrace = 0x2;
inline constexpr uint32_t kLogAllParams = 0x4;
inline constexpr uint32_t kLogDevmodeFields = 0x8;
inline constexpr uint32_t kLogPublicParams = 0x10;
inline constexpr uint32_t kLogPrivateParams = 0x20;
// The trace comments of the page stream (milliseconds since the document
// started, the time, the document and the port): with them a job's bytes
// differ from run to run, so they are written only when asked for.
inline constexpr uint32_t kLogStreamComments = 0x40;
inline constexpr uint32_t kLogDebugger = 0x80000000u;
// Dump points.
inline constexpr uint32_t kDumpEnable = 0x10000;
inline constexpr uint32_t kDumpReset = 0x20000;
inline constexpr uint32_t kDumpStartDoc = 0x80000;
inline constexpr uint32_t kDumpStartPage = 0x100000;

// Finds the configuration file among the printer driver's dependent files
// and reads the switches; 1.
int FindConfigFile(HANDLE printer);
// Uses `path` as the configuration file (empty for none) and reads it.
void SetConfigFilePath(const std::u16string& path);
int ReadLogSwitches();
int IsLogOn();
uint32_t LogSwitchMask();

int TraceIn(const char* format, ...) __attribute__((format(printf, 1, 2)));
int TraceOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
int TraceTime(const char* name);
int LogWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));
int DumpParams(uint32_t pointBit, const char* title, RendererContext* context);
int DumpDevmodeFields(RendererContext* context);

// For a process that starts over (and tests): forgets the switches, the
// trace decision, the file and the clock.
void ResetTraceLog();

// Section reading that allows several lines of one key: the section's lines
// ("key=value", each ended by a NUL, the list by an empty line), or empty.
std::u16string ReadIniSection(const WCHAR* file, const WCHAR* section);
// The number (from 1) of the first line at or after `first` that is longer
// than `prefix` and starts with it (any case); with `takeLast` the last
// such line. The text after the prefix goes to `value`. 0 for none.
int FindIniLine(int first, bool takeLast, const std::u16string& section, const std::u16string& prefix,
                std::u16string* value);

}  // namespace kzr
