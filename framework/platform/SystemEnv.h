// Queries about the Windows environment the UI plug-in runs in: which kind of
// window opened the driver's property sheet (an application, or the printers
// folder's printing-preferences or printing-defaults dialog), the Windows
// version, and whether the process runs in Internet Explorer's protected
// mode. None of them reports an error: failures answer false, 0 or an empty
// title. Libraries loaded here are freed before returning.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

#include "win/window.h"

namespace Kzpf {

// The kinds of property-sheet request the UI plug-in passes in.
inline constexpr int kSheetRequestDevice = 0;
inline constexpr int kSheetRequestDocument = 1;

// Invocation-source codes (also the storage kinds of the UI's settings
// loads): 1 the printers folder's dialogs (see the detail), 2 an
// application, 10 an unknown request kind.
inline constexpr int kInvokedFromPrintersFolder = 1;
inline constexpr int kInvokedFromApplication = 2;
inline constexpr int kInvokedUnknown = 10;

// Details of kInvokedFromPrintersFolder.
inline constexpr int kDetailNone = 0;
inline constexpr int kDetailNoTitle = 1;         // no dialog title found
inline constexpr int kDetailPrintingDefaults = 2;
inline constexpr int kDetailPrintingPreferences = 3;

// The string ids of the printing-preferences title in printui.dll: the
// title itself (older Windows, MUI fallback folders) and the format that
// holds it (Windows Vista and later).
inline constexpr UINT kPrintUiTitleId = 18026;
inline constexpr UINT kPrintUiTitleFormatId = 15382;

// The source of the request: kind 0 gives 0; 1 gives 2 (an application) or
// 1 (a printers-folder dialog, `detail` 2 or 3); 2, 3 and 4 give 3, 4 and 5;
// any other kind 10. On Windows older than 5.1 a sheet whose owner is not
// the shell counts as kind 2 and a shell-owned kind 2 as kind 1. `detail`
// (may be null) is set to 0 first.
int DetermineInvocationSource(HWND owner, const WCHAR* driverName, int kind, int* detail);

// True when the module that made the window's topmost ancestor has the base
// name "SHELL32" (exact case). False for a null window.
bool IsShellOwnerWindow(HWND window);

// Looks for the printers folder's dialog titles in the title of the owner's
// last ancestor below the top: false with `detail` 3 (printing preferences)
// or 2 (printing defaults) when one is found, else true with `detail` 1.
bool FindPrintersFolderTitle(HWND owner, const WCHAR* driverName, int* detail);

// The printing-preferences title as the operating system's own resources
// give it in the user's language; false (title emptied) when it cannot be
// read. A title that does not fit 260 characters is refused, never cut.
bool GetPrintUiPreferencesTitle(std::u16string* title);

// Whether a match of `pattern` at `position` in `text` counts: always when
// the driver name is null or does not contain the pattern; otherwise only
// when the pattern occurs again after the end of that match.
bool TitleMatchOutsideDriverName(std::u16string_view text, std::u16string_view pattern, const WCHAR* driverName,
                                 size_t position);

// True when the running Windows is at least major.minor.
bool IsOSVersionAtLeast(DWORD major, DWORD minor);
// At least 6.0; worked out once per process.
bool IsVistaOrLater();
// 0 older or unknown, 1 Windows 2000 (5.0), 2 XP (5.1), 3 Server 2003
// (5.2), 4 the 6.x generation, 5 Windows 10 or later.
int GetWindowsVersionKind();

// Whether this process has a desktop the user sees: a print host without
// one (a service despooling a job) shows no message box, as nobody could
// answer it.
bool HasVisibleDesktop();

// Whether the process runs in Internet Explorer's protected mode (asked of
// "ieframe.dll"); false without that library or its function.
bool IsProtectedModeProcess();

}  // namespace Kzpf
