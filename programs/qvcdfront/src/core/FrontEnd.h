// What the media's front end decides before it shows anything: the system's
// class, the language ids it maps, its command line, its program folder and
// the installer's mutex it holds while a menu is open.
#pragma once

#include <string>
#include <string_view>

#include "windows.h"

namespace qvcdfront {

// The class of the running Windows version (0 when it is none the front end
// knows).
BYTE ClassifyOs(const OSVERSIONINFOEXW& version, bool extended);
BYTE FrontEndOsCode();

// A language id mapped by its primary language to the one full id the menu
// knows it by; any other id unchanged.
LANGID MapPrimaryLanguage(LANGID language);

struct StartOptions {
  bool hasLanguage = false;
  LANGID language = 0;
  std::u16string installMode = u"noMode";
};
// The options of a whole command line (its first character, the program's
// path, never starts one), found without regard to case.
StartOptions ParseStartOptions(std::u16string_view commandLine);

// The folder of this program, with its last backslash.
std::u16string ProgramFolder();
// The main INI's name for a program file name: everything after its last "."
// replaced by "ini".
std::u16string MainIniName(std::u16string_view programFileName);

// The installer's single-instance mutex, created owned while a menu is open.
inline constexpr const char16_t* kInstallerMutex = u"QVINST_WIRELESS_WAKEUP_2012";
// Null when it already exists (the installer runs) or cannot be made. Others
// may only wait on it; this account keeps every right.
HANDLE CreateSharedMutex(const std::u16string& name, BYTE osCode);

// The front end's own single-instance event.
inline constexpr const char16_t* kWakeupEvent = u"QUORVEL::QVCDFRONT-WAKEUP";

// True when a Plug and Play installation is pending (the program then ends).
bool DeviceInstallPending();

}  // namespace qvcdfront
