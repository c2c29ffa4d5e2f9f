/*
 * Starts other programs after checking their signature and, on request, their hash, and reads what
 * is needed to drive the firmware tool. RunAndWait combines the signature check, FileSha256 and
 * the wait for the exit code, and reports through Refuse why it did not start a program. The
 * firmware helpers work from the tool's path: its file version decides between silent and
 * interactive use, and an ini file next to it names the firmware file. FirmwareRestartWaitMs
 * yields a wait in milliseconds of the sort WaitForPrinterRestart takes, which ends early on the
 * stop flag.
 */
#include "qvupd/Programs.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "qvplat/files.h"
#include "qvplat/text.h"
#include "qvupd/Pace.h"
#include "qvupd/Scramble.h"
#include "win/bcrypt.h"
#include "win/files.h"
#include "win/ini.h"
#include "win/processes.h"
#include "win/version.h"
#include "win/wintrust.h"

namespace qvupd {

namespace {

// Only A to F are folded, which is all that hex digits need. Texts of unequal length never match,
// so the empty result of a failed FileSha256 cannot equal a full digest.
bool EqualHexNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'F') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'F') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

LONG VerifySignature(const std::u16string& path) {
  WINTRUST_FILE_INFO file{sizeof file, path.c_str(), nullptr, nullptr};
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  // Revocation is checked for the whole certificate chain, which may need the network and take a
  // while.
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = WinVerifyTrust(nullptr, &action, &data);
  // The verify call leaves state behind that only a second call with this action releases. The
  // result was saved before it, and file must still be alive here because data points to it.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(nullptr, &action, &data);
  return status;
}

// The result is always false, so a caller can note the reason and leave in one statement; in
// RunAndWait it becomes 0. A null refusal is allowed.
bool Refuse(RunRefusal* refusal, RunRefusal why) {
  if (refusal) *refusal = why;
  return false;
}

}  // namespace

std::u16string FileSha256(HANDLE file) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return {};
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::u16string hex;
  if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
    LARGE_INTEGER zero{};
    // Rewinds first, so the hash covers the whole file wherever the handle stood before.
    bool ok = SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) != 0;
    std::vector<UCHAR> block(1 << 16);
    // A good read of zero bytes is the end of the file and leaves ok true. A failed read or hash
    // step clears it, and the function then returns empty text instead of the hash of a part.
    while (ok) {
      DWORD got = 0;
      if (!ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) ok = false;
      else if (!got) break;
      else if (BCryptHashData(hash, block.data(), got, 0) != 0) ok = false;
    }
    UCHAR digest[32];
    if (ok && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0) {
      static const char kDigits[] = "0123456789abcdef";
      for (UCHAR b : digest) {
        // The high half comes first: byte 0xA7 becomes a7, which makes 64 characters for the 32
        // bytes.
        hex += static_cast<char16_t>(kDigits[b >> 4]);
        hex += static_cast<char16_t>(kDigits[b & 15]);
      }
    }
    BCryptDestroyHash(hash);
  }
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return hex;
}

bool QuoteArgument(const std::u16string& text, std::u16string* quoted) {
  for (char16_t c : text)
    if (c < 0x20 || c == 0x7F || c == u'"') return false;
  if (!text.empty() && text.find_first_of(u" \t") == std::u16string::npos) {
    *quoted = text;
    return true;
  }
  // Inside quotes only the backslashes before the closing quote are doubled.
  size_t trailing = 0;
  while (trailing < text.size() && text[text.size() - 1 - trailing] == u'\\') ++trailing;
  *quoted = u"\"" + text + std::u16string(trailing, u'\\') + u"\"";
  return true;
}

int RunAndWait(const std::u16string& program, const std::u16string& arguments, const std::u16string& folder,
               DWORD* exitCode, const ProgramCheck& check, RunRefusal* refusal) {
  if (refusal) *refusal = kRunStarted;
  if (program.empty()) return Refuse(refusal, kRunNoProgram);
  std::u16string line = program.find_first_of(u" \t") == std::u16string::npos ? program : u"\"" + program + u"\"";
  if (!arguments.empty()) line += u" " + arguments;
  if (line.size() > kMaxCommandLine) return Refuse(refusal, kRunLineTooLong);
  // Asking for a hash check without giving a hash is an error of its own, not a request to skip
  // the check.
  if (check.requireHash && check.sha256.empty()) return Refuse(refusal, kRunNoHash);
  // Held open against writers from the checks to the start, so that the
  // file that runs is the file that was checked.
  HANDLE held = CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return Refuse(refusal, kRunNoProgram);
  if (VerifySignature(program) != 0) {
    CloseHandle(held);
    return Refuse(refusal, kRunUnsigned);
  }
  if (check.requireHash && !EqualHexNoCase(FileSha256(held), check.sha256)) {
    CloseHandle(held);
    return Refuse(refusal, kRunHashMismatch);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets a writable copy with its own
  // terminator.
  std::vector<char16_t> buffer(line.begin(), line.end());
  buffer.push_back(0);
  // The program is passed apart from the line as well, so Windows does not have to guess where its
  // path ends.
  const BOOL started = CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      folder.empty() ? nullptr : folder.c_str(), &si, &pi);
  CloseHandle(held);
  if (!started) return Refuse(refusal, kRunNotStarted);
  WaitForInputIdle(pi.hProcess, INFINITE);
  DWORD code = STILL_ACTIVE;
  // Looks again after each paced second, or as soon as the process ends. There is no limit on the
  // total time.
  while (GetExitCodeProcess(pi.hProcess, &code) && code == STILL_ACTIVE)
    WaitForSingleObject(pi.hProcess, UpdaterPace().Paced(1000));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (exitCode) *exitCode = code;
  return 1;
}

bool GetFileVersion(const std::u16string& path, Version4* version) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (!size) return false;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return false;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &length) || !fixed ||
      length < sizeof *fixed)
    return false;
  // Each 32-bit value packs two parts: 0x0001003D gives 1 and 61.
  version->part[0] = HIWORD(fixed->dwFileVersionMS);
  version->part[1] = LOWORD(fixed->dwFileVersionMS);
  version->part[2] = HIWORD(fixed->dwFileVersionLS);
  version->part[3] = LOWORD(fixed->dwFileVersionLS);
  return true;
}

// Reads the product version, which can differ from the file version in the same block. Installed
// drivers are judged by this one and the firmware tool by GetFileVersion.
int GetFileProductVersion(const std::u16string& path, Version4* version) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (!size) return 0;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return 0;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &length) || !fixed ||
      length < sizeof *fixed)
    return 0;
  version->part[0] = HIWORD(fixed->dwProductVersionMS);
  version->part[1] = LOWORD(fixed->dwProductVersionMS);
  version->part[2] = HIWORD(fixed->dwProductVersionLS);
  version->part[3] = LOWORD(fixed->dwProductVersionLS);
  return 1;
}

int GetFirmwareToolKind(const std::u16string& toolPath) {
  Version4 v;
  // A tool that is missing or has no version is treated as interactive.
  if (!GetFileVersion(toolPath, &v)) return kToolInteractive;
  const Version4 first{{1, 0, 61, 212}};
  return CompareVersion(v, first) == 2 ? kToolInteractive : kToolSilent;
}

// Upper-cases the path, strips every E and X from its end and adds ini: c:\fw\tool.exe becomes
// C:\FW\TOOL. and then C:\FW\TOOL.ini. The dot is what stops the stripping, so the path is
// expected to end in .exe.
std::u16string FirmwareToolIni(const std::u16string& toolPath) {
  std::u16string stem;
  for (char16_t c : toolPath) stem += qvplat::UpperChar(c);
  while (!stem.empty() && (stem.back() == u'E' || stem.back() == u'X')) stem.pop_back();
  return stem + u"ini";
}

int ReadFirmwareFileName(const std::u16string& toolPath, std::u16string* fileName) {
  std::u16string name = ReadScrambledProfileString(u"UPDATE", u"File1", u"", FirmwareToolIni(toolPath));
  if (name.size() >= MAX_PATH) return 0;
  // Only the text before the first comma is the name: fw.bin,1 gives fw.bin.
  const size_t comma = name.find(u',');
  if (comma != std::u16string::npos) name.resize(comma);
  // The name goes into the tool's command line and names a file of the
  // unpacked package: a plain name only.
  if (name.empty() || !qvplat::IsPlainFileName(name) || name.find(u'"') != std::u16string::npos) return 0;
  *fileName = name;
  return 1;
}

DWORD FirmwareRestartWaitMs(const std::u16string& timeoutIni, const char16_t* key) {
  // A time-out of its own in the package, when it is one a printer could take.
  char16_t text[32] = {};
  GetPrivateProfileStringW(u"Timeout", key, u"", text, 32, timeoutIni.c_str());
  const std::u16string value = text;
  // At most two digits get through, so the conversion below can neither throw nor overflow. A 5
  // within the limit gives 300000 ms; 0, or more than kMostRestartMinutes, gives the default.
  if (value.empty() || value.size() > 2 || value.find_first_not_of(u"0123456789") != std::u16string::npos)
    return kDefaultRestartMs;
  const int minutes = std::stoi(std::string(value.begin(), value.end()));
  return minutes >= 1 && minutes <= kMostRestartMinutes ? static_cast<DWORD>(minutes) * 60000u : kDefaultRestartMs;
}

// Sleeps in slices of at most kCheckpointMs, so a stop is noticed after one slice at the latest,
// and the last slice is cut to what remains. waited adds up the requested milliseconds, not
// measured time, as the pace may change how long a sleep really takes.
bool WaitForPrinterRestart(const RunFlags& flags, DWORD ms) {
  for (DWORD waited = 0; waited < ms; waited += kCheckpointMs) {
    if (flags.stop.load()) return false;
    UpdaterPace().PacedSleep(std::min<DWORD>(kCheckpointMs, ms - waited));
  }
  // A stop set during the last slice still counts, and so does one set before a wait of zero.
  return !flags.stop.load();
}

}  // namespace qvupd
