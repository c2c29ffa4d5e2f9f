// The update run's programs: a downloaded package, its installer and its
// firmware sending tool run only when their signature verifies against the
// machine's pinned publishers and, where the description gives one, their
// SHA-256 matches; file versions decide how a sending tool is started.
#pragma once

#include <windows.h>

#include <string>

#include "qvupd/Engine.h"
#include "qvupd/Versions.h"

namespace qvupd {

// The longest command line a run starts; a longer one is refused, not cut.
inline constexpr size_t kMaxCommandLine = 780;

// Why RunAndWait did not start a program.
enum RunRefusal : int {
  kRunStarted = 0,
  kRunNoProgram = 1,      // empty, missing or not readable
  kRunUnsigned = 2,       // no signature, or not of a trusted publisher
  kRunHashMismatch = 3,   // the file is not the one the description names
  kRunNoHash = 4,         // a hash was required and the description gave none
  kRunLineTooLong = 5,    // the command line is over kMaxCommandLine
  kRunNotStarted = 6,     // the system could not start it
  kRunBadName = 7         // its name is no plain file name of the work folder
};

// What a program must be to run: signed by a pinned publisher always; when
// `requireHash` is set, also of the SHA-256 `sha256` (64 hexadecimal
// digits; an empty one refuses).
struct ProgramCheck {
  bool requireHash = false;
  std::u16string sha256;
};

// Starts `program` (a full path, its application name) with `arguments`
// (the command line is the quoted path, a blank and the arguments) in
// `folder` (the current folder when empty) and waits for its end: idle for
// input, then its exit code every 1000 ms while it runs. The file is held
// open against writing from the check to the start, and the program
// inherits no handle. 1 started and ended (*exitCode set), 0 not started
// (*refusal says why).
int RunAndWait(const std::u16string& program, const std::u16string& arguments, const std::u16string& folder,
               DWORD* exitCode, const ProgramCheck& check = {}, RunRefusal* refusal = nullptr);

// The argument quoted by the Windows rules (CommandLineToArgvW reads it
// back as it is); false for a text with a control character or a quote.
bool QuoteArgument(const std::u16string& text, std::u16string* quoted);

// The file version of the file's version resource (VS_FIXEDFILEINFO's file
// version, major first); false when the file or the resource is missing.
bool GetFileVersion(const std::u16string& path, Version4* version);
// Its product version: 1 read, 0 missing.
int GetFileProductVersion(const std::u16string& path, Version4* version);

// The sending tool's start: 8 (arguments, silent) for a file version of
// 1.0.61.212 or later, 4 (no arguments, interactive) for an older one or
// none.
inline constexpr int kToolInteractive = 4;
inline constexpr int kToolSilent = 8;
int GetFirmwareToolKind(const std::u16string& toolPath);

// The INI beside a sending tool: its path in upper case without the final
// run of "E" and "X", followed by "ini" (a tool SETUP.EXE gives SETUP.ini).
std::u16string FirmwareToolIni(const std::u16string& toolPath);
// File1 of that INI, a scrambled data file (ReadScrambledProfileString),
// up to its first ","; 0 when it is empty, or is no plain file name (a
// path, "..", a device name, a quote, a control character).
int ReadFirmwareFileName(const std::u16string& toolPath, std::u16string* fileName);

// The wait for the printer's restart after its firmware went: [Timeout]
// `key` of the package's time-out file, in minutes; a value of 0, none, or
// one outside 1 to kMostRestartMinutes is the default 8 minutes.
inline constexpr DWORD kDefaultRestartMs = 480000;
inline constexpr int kMostRestartMinutes = 60;
DWORD FirmwareRestartWaitMs(const std::u16string& timeoutIni, const char16_t* key);

// Waits `ms` (by the pace setting) for the printer to restart; false at
// once when the run is stopped meanwhile.
bool WaitForPrinterRestart(const RunFlags& flags, DWORD ms);

// The SHA-256 of a file as 64 lower-case hexadecimal digits; empty when the
// file cannot be read.
std::u16string FileSha256(HANDLE file);

}  // namespace qvupd
