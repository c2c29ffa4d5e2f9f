// The accounting prompts of a print job: whether the printer's accounting
// asks the user for the job owner's details when a job starts, the driver's
// own user-details dialog, the check of the stored account values, and the
// accounting web page opened after the job was handed over. The document
// events of a printer DC and the form registration run them.
#pragma once

#include <string>

#include <windows.h>

namespace Kzpf {

class IDataMgr;
class IDeviceModelMgr;
class JobAttributeTable;
struct UserDetails;

// The pop-up of the account mode ("AccountMode" "Administrator", else the
// user's) is "On" and the account-ID selection leaves something to ask for
// a job of `jobType`.
bool IsAccountPopupRequired(IDeviceModelMgr& manager, const std::string& jobType);

// The user-details dialog ("DLG_D030_EnterUserDetails") over `data`, owned
// by `owner`: 1 confirmed (what was entered is saved for the printer), 2
// cancelled or not shown, after message 76.
int PromptEnterUserDetails(IDataMgr& data, HWND owner);

// The stored account values of a job whose pop-up is off: 1, or -1 after
// message 55 (a billing password shorter than the minimum) or 75 (no owner
// name and no usable account ID selection).
int CheckAccountValues(IDataMgr& data, HWND owner);

// The job's accounting record (entry 16) with details entered at print
// time: first marked (flag bit 31, so that no override text replaces them),
// then, once the record was collected from the settings, given the entered
// user ID, account ID and protected password, with empty billing fields.
// The details are wiped afterwards.
void MarkAccountingRecordEntered(JobAttributeTable* table);
void StoreEnteredUserDetails(JobAttributeTable* table, UserDetails* details);

// The accounting web page for the user: "SpecifyURL" followed by "?kzid="
// and the form-encoded UTF-8 name (`UrlEncode`). Empty when the setting is no absolute
// http or https address (a file, a program or a relative path is never
// opened), or when the name is empty or "UnknownUser".
std::u16string AccountingWebAddress(const std::u16string& specifiedUrl, const std::u16string& userName);

}  // namespace Kzpf
