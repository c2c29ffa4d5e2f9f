// Small services the whole renderer shares: the renderer's own module and
// folder, the string-resource library, the tests of the host process, the
// capability switches and model keys of the description data, and text and
// number utilities.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <windows.h>

namespace Kzpf {
class COemPDEVBase;
}

namespace kzr {

struct RendererContext;

// ---- The renderer's module --------------------------------------------------------------------
// Recorded at process attach (under lock 1).
void SetRendererModule(HMODULE module);
HMODULE GetRendererModule();
// The folder of the renderer's module, with its last backslash, into
// `buffer` (at most `size` characters with the terminator); 0 when the
// module's path cannot be read.
int GetModuleFolder(WCHAR* buffer, DWORD size);

// ---- Host process -------------------------------------------------------------------------------------
// The command line's first argument without its folder.
std::optional<std::u16string> GetHostProgramName();
// The 64-bit print host for 32-bit applications ("splwow64", any case, with
// or without ".exe").
int IsPrintThunkHost();
// The one configured host program that gets the extended hook table.
int IsSpecialHost();
// Scrambles `length` bytes (at most 19) and Base64-encodes them into
// `output` (at most `outputSize` characters, no terminator); the codec's
// statuses, -10 without work memory.
int ScrambleAndEncode(const BYTE* text, int length, char* output, int outputSize);
// Whether the process has a visible desktop to show a message box on. The
// spooler and the print host have none: the renderer then logs and fails
// instead of asking.
bool HasInteractiveDesktop();

// ---- Description data -------------------------------------------------------------------------------------
// 1 when the capability keyword of `code` reads "True".
int GetCapSupport(RendererContext* context, uint32_t code);
// 0 with the kind (1 "BW", 2 "COLOR", 18 "COLORONLY"), 1 when "*RMColorDevice:"
// is missing or not one of these (the output is left alone).
int GetColorKind(RendererContext* context, uint8_t* kind);
int GetDeviceModeKind(RendererContext* context, int* mode);
// The device mode plus 1 (1 to 4), 0 when unknown.
int GetDeviceModeCode(RendererContext* context);
int GetFontStreamSetting(RendererContext* context, int* value);
// which 1 "*RMNieDLL:", 4 "*RMNieIFDLL:", 5 "*RMMMRDLL:".
int GetImageLibraryName(RendererContext* context, int which, std::u16string* name);
int GetFeatureRange(Kzpf::COemPDEVBase* pdev, const char* feature, int* minimum, int* maximum);
// "DefaultOption" of "FormFolder" with a backslash appended; none without it.
std::optional<std::u16string> GetFormFolder(RendererContext* context);
// The per-user registry key of the printer with a backslash; empty when the
// path cannot be formed.
std::u16string GetUserStoreKeyPath(RendererContext* context);

// ---- Utilities -------------------------------------------------------------------------------------------------
// Decimal digits, or "0x"/"0X" and hexadecimal digits; 0 for anything else.
int ParseNumber(const WCHAR* text, uint32_t* value);
// The same rules for narrow text.
int ParseNumberA(const char* text, uint32_t* value);
DWORD GetFileSizeByName(const WCHAR* path);
// "<Windows drive>\DEBUG_LOG\WIN2000", made when missing, into `buffer`
// (MAX_PATH characters); 0 on failure.
int EnsureDebugLogFolder(WCHAR* buffer);
bool IsWindowsXPOrLater();
UINT GetUsableCodePage(UINT codePage);
// ANSI (system code page) to UTF-16 and back.
std::u16string AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::u16string& text);
// Converts into `count` characters, the last one always a terminator.
void AnsiToWideFixed(WCHAR* output, const char* text, int count);

}  // namespace kzr
