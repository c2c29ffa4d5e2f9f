/*
 * Answers the renderer's questions about its own module, the process it runs in and the printer
 * model, and converts text and numbers. The module handle and its folder are shared state under
 * lock 1: setting the module empties the folder, and the next request for the folder finds and
 * keeps it. Both host tests start from the program name on the command line. Most model settings
 * go through one reader that treats a null context like a missing keyword. Return values differ:
 * the readers of colour kind, device mode, font stream and library names give 0 for success, while
 * the folder, range and number functions give 1.
 */
#include "Support.h"

#include <cstring>
#include <vector>

#include "DllLocks.h"
#include "DxdSingleton.h"
#include "KzText.h"
#include "PdevJob.h"
#include "RendererContext.h"
#include "SystemEnv.h"
#include "UserRegistry.h"
#include "DeviceModelMgr.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvdiag/log.h"

namespace kzr {
namespace {

// Guarded by lock 1.
HMODULE g_module = nullptr;
// Empty means not found yet; otherwise the text ends with a backslash.
WCHAR g_folder[MAX_PATH] = {};

// The program of the extended hook table, lowered, cut to 8 characters,
// padded to 18 bytes of UTF-16, scrambled and Base64-encoded.
constexpr char kSpecialHostKey[] = "TaUox1+lP8dSpSjHXaUtxzyl";

// The buffer starts zeroed and the result is taken up to its first zero. On failure `value` keeps
// what it had, and callers need no null check of their own for the context.
bool ReadDeviceValue(RendererContext* context, const char* keyword, std::string* value, WORD size = 256) {
  if (context == nullptr) return false;
  std::vector<char> buffer(size, 0);
  if (!Kzpf::PdevGetDeviceValue(context->pdev, keyword, size, buffer.data())) return false;
  *value = buffer.data();
  return true;
}

}  // namespace

void SetRendererModule(HMODULE module) {
  // Handle and folder change under one lock, so no reader pairs the new module with the old
  // folder.
  DllLockGuard guard(1);
  g_module = module;
  g_folder[0] = 0;  // found again for this module
}

HMODULE GetRendererModule() {
  DllLockGuard guard(1);
  return g_module;
}

// A folder longer than the buffer is cut and still returns 1: with size 4, "C:\X\" arrives as
// "C:\". Callers that need the whole path must pass enough room.
int GetModuleFolder(WCHAR* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  DllLockGuard guard(1);
  if (g_folder[0] == 0) {
    WCHAR path[MAX_PATH] = {};
    // With a null module, Windows gives the path of the process's executable instead.
    const DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut. Returning before the cache is filled lets the
    // next call try again.
    if (n == 0 || n >= MAX_PATH) return 0;
    WCHAR* slash = nullptr;
    for (WCHAR* p = path; *p; ++p)
      if (*p == u'\\') slash = p;
    if (slash == nullptr) return 0;
    slash[1] = 0;
    std::memcpy(g_folder, path, sizeof(g_folder));
  }
  DWORD i = 0;
  for (; i + 1 < size && g_folder[i]; ++i) buffer[i] = g_folder[i];
  buffer[i] = 0;
  return 1;
}

std::optional<std::u16string> GetHostProgramName() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr) return std::nullopt;
  std::optional<std::u16string> name;
  if (count > 0) {
    // The name is copied because LocalFree below releases the argument strings together with their
    // array.
    std::u16string first = args[0];
    const size_t slash = first.find_last_of(u"\\/");
    name = slash == std::u16string::npos ? first : first.substr(slash + 1);
  }
  LocalFree(args);
  return name;
}

int IsPrintThunkHost() {
  std::optional<std::u16string> name = GetHostProgramName();
  if (!name) return 0;
  // The first argument is whatever the starting program wrote, so the extension may be absent and
  // both forms are tested.
  return qvplat::EqualNoCase(*name, u"splwow64") || qvplat::EqualNoCase(*name, u"splwow64.exe") ? 1 : 0;
}

int IsSpecialHost() {
  std::optional<std::u16string> name = GetHostProgramName();
  if (!name) return 0;
  std::u16string lowered = qvplat::ToLower(*name);
  // Only the first eight characters count, so "notepad.exe" becomes "notepad.". They take at most
  // 16 of the 18 bytes, and the rest stay zero as the key's padding requires.
  lowered.resize(std::min<size_t>(lowered.size(), 8));
  BYTE padded[18] = {};
  std::memcpy(padded, lowered.data(), lowered.size() * sizeof(WCHAR));
  char encoded[25] = {};
  if (ScrambleAndEncode(padded, sizeof(padded), encoded, 24) != 0) return 0;
  return std::memcmp(encoded, kSpecialHostKey, 24) == 0 ? 1 : 0;
}

int ScrambleAndEncode(const BYTE* text, int length, char* output, int outputSize) {
  if (length > 19) length = 19;
  std::vector<BYTE> work;
  try {
    // A failed allocation becomes the status -10 here, so the exception does not reach the caller.
    work.assign(19, 0);
  } catch (...) {
    return -10;
  }
  int scrambled = 0;
  int status = Kzpf::ScrambleBytes(text, length, work.data(), &scrambled, 19);
  if (status != 0) return status;
  int written = 0;
  return Kzpf::Base64Encode(work.data(), scrambled, output, &written, std::min(outputSize, 25));
}

bool HasInteractiveDesktop() { return Kzpf::HasVisibleDesktop(); }

// The codes in the switch have fixed answers and work without a context. Others are looked up in
// the table, and an unknown code gives 0.
int GetCapSupport(RendererContext* context, uint32_t code) {
  switch (code) {
    case 0x10000:
    case 0x20000:
    case 0x40000:
      return 1;
    case 0x2000:
      return 0;
    default:
      break;
  }
  struct Cap {
    uint32_t code;
    const char* keyword;
  };
  static constexpr Cap kCaps[] = {
      {0x00000400, "*CapSupport_BOOKLET_ORDER_FACEUP:"},
      {0x00000800, "*CapSupport_RYOBI_FONT:"},
      {0x00001000, "*CapSupport_HEISEI_FONT:"},
      {0x02000000, "*CapSupport_JBA:"},
      {0x04000000, "*CapSupport_XJCL_BKTP:"},
      {0x20000000, "*CapSupport_FONTHDR_WO_METRICS:"},
      {0xFFFF0024, "*CapSupport_ENABLE_TMB_INTERACTION:"},
      {0xFFFF0026, "*CapSupport_INTERPOSER_BY_PDL:"},
      {0xFFFF002A, "*CapSupport_CONST_BOXPRINT:"},
      {0xFFFF002D, "*CapSupport_COMBO_BKLT_FINISHING:"},
      {0xFFFF0035, "*CapSupport_SWITCH_BOOKLET_HEADERFOOTER:"},
      {0xFFFF003C, "*CapSupport_PCL_NEWSECTION_COMMAND:"},
  };
  for (const Cap& cap : kCaps) {
    if (cap.code != code) continue;
    std::string value;
    // The comparison is exact: "TRUE" or "true" counts as not supported.
    return ReadDeviceValue(context, cap.keyword, &value, 32) && value == "True" ? 1 : 0;
  }
  return 0;
}

int GetColorKind(RendererContext* context, uint8_t* kind) {
  std::string value;
  if (kind == nullptr || !ReadDeviceValue(context, "*RMColorDevice:", &value)) return 1;
  if (value == "BW") *kind = 1;
  else if (value == "COLOR") *kind = 2;
  else if (value == "COLORONLY") *kind = 18;
  else return 1;
  return 0;
}

int GetDeviceModeKind(RendererContext* context, int* mode) {
  std::string value;
  if (mode == nullptr || !ReadDeviceValue(context, "*RMDeviceMode:", &value)) return 1;
  // The position in this list is the mode itself, so the order must stay: "MF_MN" gives 3, and
  // GetDeviceModeCode turns that into 4, keeping 0 for unknown.
  static constexpr const char* kModes[] = {"PRINTER", "DIRECTFAX", "PRINTER_MN", "MF_MN"};
  for (int i = 0; i < 4; ++i)
    if (value == kModes[i]) {
      *mode = i;
      return 0;
    }
  return 1;
}

int GetDeviceModeCode(RendererContext* context) {
  int mode = 0;
  if (context == nullptr || GetDeviceModeKind(context, &mode) != 0) return 0;
  return mode + 1;
}

int GetFontStreamSetting(RendererContext* context, int* value) {
  std::string text;
  uint32_t number = 0;
  if (value == nullptr || !ReadDeviceValue(context, "*RMFontStream:", &text)) return 1;
  // ParseNumberA also takes hexadecimal, which is refused here: "0x10" parses as 16 but fails on
  // its "x".
  if (!ParseNumberA(text.c_str(), &number) || text.find_first_not_of("0123456789") != std::string::npos) return 1;
  *value = static_cast<int>(number);
  return 0;
}

int GetImageLibraryName(RendererContext* context, int which, std::u16string* name) {
  const char* keyword = which == 1 ? "*RMNieDLL:" : which == 4 ? "*RMNieIFDLL:" : which == 5 ? "*RMMMRDLL:" : nullptr;
  std::string value;
  if (keyword == nullptr || name == nullptr || !ReadDeviceValue(context, keyword, &value)) return 1;
  *name = AnsiToWide(value);
  return 0;
}

// Both limits are read before either output is written, so a missing one leaves both outputs
// alone. Text that does not start with a number counts as 0.
int GetFeatureRange(Kzpf::COemPDEVBase* pdev, const char* feature, int* minimum, int* maximum) {
  if (pdev == nullptr || feature == nullptr || minimum == nullptr || maximum == nullptr) return 0;
  char low[64] = {}, high[64] = {};
  if (!Kzpf::PdevGetFeatureKeywordValue(pdev, feature, "*MinValue:", sizeof(low), low) ||
      !Kzpf::PdevGetFeatureKeywordValue(pdev, feature, "*MaxValue:", sizeof(high), high))
    return 0;
  *minimum = std::atoi(low);
  *maximum = std::atoi(high);
  return 1;
}

std::optional<std::u16string> GetFormFolder(RendererContext* context) {
  if (context == nullptr || context->pdev == nullptr) return std::nullopt;
  Kzpf::IDeviceModelMgr* manager = context->pdev->GetDeviceModelMgr();
  if (manager == nullptr) return std::nullopt;
  std::vector<std::string> values;
  if (FAILED(manager->GetFeatureAttribute(std::string("FormFolder"), std::string("DefaultOption"), values)) ||
      values.empty())
    return std::nullopt;
  std::u16string folder = qvplat::FromUtf8(values.front()) + u"\\";
  // The longest folder accepted has 259 characters with its backslash, which leaves room for a
  // terminator in a MAX_PATH buffer.
  if (folder.size() >= MAX_PATH) return std::nullopt;
  return folder;
}

std::u16string GetUserStoreKeyPath(RendererContext* context) {
  if (context == nullptr) return {};
  std::u16string path = Kzpf::GetDriverRegKeyPath(context->printer);
  // An empty path stays empty, so callers can tell failure from a key; a lone backslash would hide
  // it.
  if (path.empty()) return {};
  return path + u"\\";
}

namespace {
// `value` is written only after every character has passed, so "12a" leaves it unchanged. The sum
// is kept modulo 2^32: "4294967296" succeeds with 0.
template <typename Char>
int ParseNumberOf(const Char* text, uint32_t* value) {
  if (text == nullptr || value == nullptr || text[0] == 0) return 0;
  uint32_t result = 0;
  const Char* p = text;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    // A bare "0x" has no digits and fails.
    if (*p == 0) return 0;
    for (; *p; ++p) {
      int digit;
      if (*p >= '0' && *p <= '9') digit = *p - '0';
      else if (*p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
      else if (*p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
      else return 0;
      // "0x1F" runs 1, then 1 * 16 + 15 = 31.
      result = result * 16 + static_cast<uint32_t>(digit);
    }
  } else {
    for (; *p; ++p) {
      if (*p < '0' || *p > '9') return 0;
      result = result * 10 + static_cast<uint32_t>(*p - '0');
    }
  }
  *value = result;
  return 1;
}
}  // namespace

int ParseNumber(const WCHAR* text, uint32_t* value) { return ParseNumberOf(text, value); }
int ParseNumberA(const char* text, uint32_t* value) { return ParseNumberOf(text, value); }

// 0 stands for an empty file as well as for one that cannot be opened, including one another
// process holds open for writing.
DWORD GetFileSizeByName(const WCHAR* path) {
  if (path == nullptr) return 0;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD high = 0;
  DWORD size = GetFileSize(file, &high);
  CloseHandle(file);
  return size == INVALID_FILE_SIZE ? 0 : size;
}

int EnsureDebugLogFolder(WCHAR* buffer) {
  if (buffer == nullptr) return 0;
  // The log core makes the folders every log of the suite shares.
  const std::u16string folder = qvdiag::MakeDebugLogFolder(qvdiag::DebugLogFolder::kWin2000);
  if (folder.empty()) return 0;
  std::memcpy(buffer, folder.c_str(), (folder.size() + 1) * sizeof(WCHAR));
  return 1;
}

bool IsWindowsXPOrLater() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExW(&info)) return false;
  // Windows XP is 5.1, so 5.0 (Windows 2000) gives false.
  return info.dwMajorVersion > 5 || (info.dwMajorVersion == 5 && info.dwMinorVersion >= 1);
}

// Code page 0 is replaced by the system's actual ANSI number, as is one that is not installed.
UINT GetUsableCodePage(UINT codePage) { return codePage != 0 && IsValidCodePage(codePage) ? codePage : GetACP(); }

std::u16string AnsiToWide(const std::string& text) {
  if (text.empty()) return {};
  // The first call only measures. Because the length is passed explicitly, `n` counts no
  // terminator.
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string WideToAnsi(const std::u16string& text) {
  if (text.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  // A character the ANSI code page lacks becomes the system's default character, so the way back
  // may not restore the text.
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

void AnsiToWideFixed(WCHAR* output, const char* text, int count) {
  if (output == nullptr || count <= 0) return;
  // Emptied first, so null text leaves an empty string.
  output[0] = 0;
  if (text == nullptr) return;
  std::u16string wide = AnsiToWide(text);
  // One place is kept for the terminator: with a count of 5, "Printer" becomes "Prin".
  const size_t n = std::min<size_t>(wide.size(), static_cast<size_t>(count - 1));
  std::memcpy(output, wide.data(), n * sizeof(WCHAR));
  output[n] = 0;
}

}  // namespace kzr
