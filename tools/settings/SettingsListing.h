// The settings of an installed P7410 queue as the driver's data manager
// answers them: the host side plays the core printer driver (the stand-in
// over the driver's data file) and wires one data manager the way the UI
// plug-in does when the core driver creates its object.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

namespace Kzpf {
class CDeviceDescription_PlugIn_bin;
class IDataMgr;
}  // namespace Kzpf

namespace p7410main {

struct FeatureSetting {
  std::string keyword;
  std::string displayName;  // UTF-8
  bool readOk = false;      // the data manager answered a value
  std::string value;        // the option keyword (or the number, the text)
  std::string valueName;    // the option's display name, UTF-8; empty when it has none
  size_t optionCount = 0;
  int position = -1;          // the value's place in the option list; -1 when there is no list
  std::string customizeFlag;  // "None", "DefaultOption", "NotChange"
  std::string enforced;       // the option the administrator's pre-configuration enforces; empty: none
  int printerProperty = 0;    // 2 printer property, 1 document property, 0 neither
  bool action = false;        // a button's feature ("*Action:")
  bool opensWindow = false;   // its action opens a dialog or a menu: its button's text ends in "..."
  bool hidden = false;        // the printer's rules hide its control (constraint level 10)
  // Every option's keyword and display name (UTF-8), in the list's order.
  std::vector<std::pair<std::string, std::string>> options;
};

// Every feature of the data manager's feature list, in its order.
std::vector<FeatureSetting> ReadSettings(Kzpf::IDataMgr& data);

struct SettingsSource {
  std::string printer;
  std::string driver;
  std::string machine;      // the machine's folder, and whether it was made or reused
  std::string description;  // how the description was loaded
  std::string coreDriver;   // "Unidrv" or "Pscript", with the data file
};

void PrintSettings(const std::vector<FeatureSetting>& settings, const SettingsSource& source, std::ostream& out);

// A setting's value as the dialogs show it: the option's display name, a
// length kept in tenths of a millimetre in millimetres ("210.0 mm"), text
// in quotes, another number as it is.
std::string ShownValue(const FeatureSetting& setting);

// Wires the data manager for the queue (description, the stand-in core driver
// over the driver's data file, the queue's DEVMODE with the plug-ins' private
// block (a new default one when the queue keeps none), the layout and
// resource handlers), loads the queue's default settings and prints them: the features the
// driver's dialogs show, sheet by sheet and tab by tab as the layout
// description places them, or, with `all`, every feature of the data
// manager with its keyword and value. Throws std::runtime_error naming the
// step that failed.
void ListQueueSettings(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description, SettingsSource source,
                       std::ostream& out, bool all);

// A setting the listing shows (the printing preferences' and the printer
// properties' tabs and the dialogs they open): where (the layout's tab or
// dialog) and its feature.
struct ShownFeature {
  std::string place;
  std::string feature;
  std::string name;  // the label the sheet gives it (UTF-8)
};
// Every setting the listing shows, in its order (a feature once per tab or
// dialog that shows it).
std::vector<ShownFeature> ShownFeatures(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description);

// The texts (UTF-8, without access-key marks) of the buttons whose feature
// opens a dialog ("*Action: OpenDialog"), in the language the sheets show:
// what a picture of every dialog clicks besides the buttons marked "...".
std::vector<std::string> DialogButtonTexts(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description);

// The dialog item id of the first control of the printing preferences'
// tabs that shows `feature` (its "*Resource:" number); 0 when none does.
int LayoutControlId(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description, const std::string& feature);

// One "--set FEATURE=OPTION" request.
struct SettingChange {
  std::string feature;
  std::string option;
};

// Changes the queue's default settings through the data manager and stores
// them: the printer's and the per-user data, and the DEVMODE kept with the
// queue. Every change is checked first (the feature is one of the data
// manager's, the option one of its options), then made as a property sheet
// makes it, through the printer's rules: what each change showed and every
// setting that moved with it is printed to `out`. A change that fails or
// that the rules refuse throws std::invalid_argument naming it, and nothing
// is stored. Other failures throw std::runtime_error.
void ChangeQueueSettings(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description,
                         const std::vector<SettingChange>& changes, std::ostream& out);

// The same changes made on the queue's DEVMODE for one document only: the
// changed DEVMODE is handed back and nothing of the queue is stored. What
// the model keeps outside the DEVMODE (the special pages' record) is
// stored as an application's document settings sheet stores it: in a new
// document-property file of the user's temporary folder, whose path the
// DEVMODE carries to the job (and the user's own document settings, as
// that sheet saves them). Throws std::runtime_error when that file cannot
// be made or written.
std::vector<BYTE> ChangedDevmode(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description,
                                 const std::vector<SettingChange>& changes, std::ostream& out);


}  // namespace p7410main
