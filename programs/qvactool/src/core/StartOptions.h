// What the tool's start decides before any window shows: the command line,
// the operating-system code, the user-interface language, what the wizard
// configures and how it reaches the printer, and the installer's command.
#pragma once

#include <functional>
#include <string>

#include "ToolSettings.h"
#include "windows.h"

namespace qvactool {

// Features bits: 0 the user chooses on the welcome page, then the four
// functions (IP, wireless, fax, panel language).
enum : unsigned { kFeatureSelect = 1, kFeatureIp = 2, kFeatureWireless = 4, kFeatureFax = 8, kFeaturePanel = 16 };
// ConnectKind values.
enum : int { kConnectUndecided = -1, kConnectChoose = 0, kConnectKindUsb = 1, kConnectKindNetwork = 2 };

struct StartOptions {
  int optionsGiven = 0;  // 1: a driven start
  LANGID langId = 0;
  int connectType = -1;  // 0 select, 1 usb, 2 network
  unsigned setFeature = 0;
  int backButton = 1;
  int run = -1;  // 0 top, 1 flow
  int checkWlan = 0;
  int fileMode = 0;
  int ocec = 0;
  int from3Click = 0;
  std::u16string prtName;
  int port = 0;  // 0 local, 1 wired, 2 wireless
  int noCd = 0;
  std::u16string ssid;
  int instMode = 0;
  int searchOnly = 0;  // /search_ethernet: answer the installer's search only
};

// Reads the command line (without the program's path) as the tool does:
// lower-cased, options found as substrings anywhere. False refuses the
// start; `options` then keeps optionsGiven 0.
bool ParseCommandLine(const std::u16string& commandLine, const ToolSettings& settings, StartOptions* options);

// The operating-system code of a version record (0 for none).
int OsCodeOf(const OSVERSIONINFOEXW* version);
// GetVersionExW asked with the extended record, then the plain one.
int GetOsCode();
int GetOsMajorVersion();

// A system language as one the tool has texts for (the primary language
// decides; Chinese by its region).
LANGID MapLanguage(LANGID language);
// The user default, then the system default, mapped, when the program has
// its frame in it; else 1033.
LANGID ChooseDefaultLanguage(LANGID userDefault, LANGID systemDefault, const std::function<bool(LANGID)>& hasTemplate);
// The command line's language, the user default, the system default: the
// first that is a utility language of the settings with a frame; else 1033.
LANGID ChooseUiLanguage(const StartOptions& options, const ToolSettings& settings, LANGID userDefault,
                        LANGID systemDefault, const std::function<bool(LANGID)>& hasTemplate);

// With /nocd: narrows the supported functions to what the port allows.
void RestrictFeaturesByPort(int port, ToolSettings* settings);

struct StartChoice {
  int connectKind = kConnectUndecided;
  unsigned features = 0;
  int backButton = 1;
  int checkWlan = 0;
};
StartChoice ApplyStartOptions(const StartOptions& options, const ToolSettings& settings);

// Whether the IP comparison applies to this run.
bool IsIpCompareWanted(const ToolSettings& settings, const StartChoice& choice, const StartOptions& options);

// The installer command of the settings with its placeholders filled:
// $MACAddress$ (twelve zeros when unknown), $InstallerLang$ ("0x" and the
// language's installer code), $inst_mode$.
std::u16string ExpandInstallerCommand(const std::u16string& command, const std::u16string& macAddress,
                                      const std::u16string& installerLanguage, int instMode);

}  // namespace qvactool
