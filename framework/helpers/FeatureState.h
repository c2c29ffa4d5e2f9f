// Small questions about the current settings that dialogs, controls, the
// constraint engine, the watermark and header-footer code, the document
// events and the renderer-data code ask (is a feature set to an option, may
// an option be chosen, is a watermark selected), a few changes of settings
// (a settings list received from the renderer, a mailbox choice moved into
// the output settings, a layout group reset to its defaults), and a few
// questions to the system (temporary folder, host program, the Winlogon
// default user).
//
// Nothing is kept between calls and nothing throws. A feature value that
// cannot be read counts as an empty text; a null manager reads nothing.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace Kzpf {

class IDataMgr;
class IDeviceModelMgr;

// The longest folder or name the system queries take, in characters with
// the terminator; and the largest Winlogon user name, in bytes.
inline constexpr DWORD kMaxSystemPath = 260;
inline constexpr DWORD kMaxDefaultUserNameBytes = 256;

// The Winlogon key and value of the default user.
inline constexpr const char16_t* kWinlogonKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\";
inline constexpr const char16_t* kDefaultUserNameValue = u"DefaultUserName";

// Writes every (keyword, value) pair of a settings list received from the
// renderer: NUL-terminated narrow texts keyword, value, keyword, value, ...
// ended by an empty keyword. The walk stops at the empty keyword, at the end
// of the buffer, and before a keyword or value whose terminator lies past
// the end of the buffer (a cut pair is never written).
void ApplyDeviceSettingsList(IDeviceModelMgr* manager, DWORD size, const void* buffer);

// The first of "%TMP%\", "%TEMP%\" and "%windir%\" that expands (for no
// user, within kMaxSystemPath characters) to something else than itself.
bool GetTempFolderForUser(std::u16string* folder);

// A feature's value through the device-model manager; empty when it cannot be read.
std::string ReadFeatureValue(IDeviceModelMgr* manager, const std::string& feature);

// "wmName" reads as a non-empty text.
bool IsWatermarkSelected(IDeviceModelMgr* manager);

// Any of the header and footer items ("HFUserNameToPrint", ...) is "On".
bool GetHeaderFooterItems(IDeviceModelMgr* manager);

// The global attribute (such as "*CapSupport_PSNEW_DRIVERCOLLATE:") reads
// "True".
bool IsFeatureValueTrue(IDeviceModelMgr* manager, const std::string& key);

// The feature's current value equals the option.
bool IsFeatureValue(IDataMgr* dataMgr, const std::string& feature, const std::string& option);

// The feature of the bidirectional communication that the feature set names
// ("GetTrayInfomation" for "KZ" and "WJQ", "BiDirectionalCommunication" for
// "RV"): S_OK with the keyword, else E_FAIL with `feature` untouched.
HRESULT GetBidiFeatureKeyword(IDataMgr* dataMgr, std::string* feature);

// "WarningDisplaying" is "Show".
bool IsWarningDisplayShown(IDeviceModelMgr* manager);

// The host program is the 32-bit application print bridge ("splwow64" or
// "splwow64.exe", any case).
bool IsSplwow64Process();

// The file name (after the last backslash) of the process command line's
// first argument; false when the command line cannot be read.
bool GetProcessExeName(std::u16string* name);

// "DefaultUserName" of the Winlogon key; false when the key or the value is
// missing, the value is empty, longer than kMaxDefaultUserNameBytes or not a
// text.
bool GetWinlogonDefaultUserName(std::u16string* name);

// False when a customised driver's locks forbid changing the feature to the
// option: the feature is locked to another option, a current setting that
// conflicts with the change is locked, or the change's resolution would move
// a locked feature off the option it is locked to. True on a driver that is
// not customised, and for the current option.
bool CanChangeToOption(IDataMgr* dataMgr, const std::string& feature, const std::string& option);

// Moves a mailbox choice (the "OutputMethod" value stored in a job's
// devmode) into the output settings: "OutputMethod" = bin and "OutputBin" =
// the bin with its fourth character made 'n' ("MailBin2" -> "MainBin2").
// Only when "SpecifyMailboxBin" is "System", the bin is a mailbox other than
// the current "OutputMethod", and the current output is a mailbox or the top
// or centre tray. True when both settings were written.
bool ApplyMailboxOutputBin(IDeviceModelMgr* manager, std::string bin);

// Appends the "*Description:" of every "ExePrefixInfo" option (the program
// names that applications put in front of their document names).
void GetExePrefixDescriptions(IDeviceModelMgr* manager, std::vector<std::u16string>* descriptions);

// With "RemoveAppNamefromDocName" "On", removes the first description of
// GetExePrefixDescriptions that the document name starts with from its
// front. Nothing with a null manager.
void GetDocNameWithoutAppName(IDeviceModelMgr* manager, std::u16string* docName);

// The constraint engine lists the option of the feature at level 5.
bool IsOptionInConstrainedList(IDataMgr* dataMgr, const std::string& feature, const std::string& option);

// The same for the feature's current option; false when it cannot be read.
bool IsCurrentOptionConstrained(IDataMgr* dataMgr, const std::string& feature);

// The feature's current option is among its available options.
bool IsCurrentOptionListed(IDataMgr* dataMgr, const std::string& feature);

// Sets every feature of the layout entry's items, depth first, to the first
// value of its "DefaultOption". An item met again below itself is not
// entered twice. Always true.
bool ResetGroupToDefaults(IDataMgr* dataMgr, const std::string& layoutEntry);

}  // namespace Kzpf
