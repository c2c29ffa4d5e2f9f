/*
 * Asks a printer, through a device library found beside the driver's own files, what units,
 * settings and papers it has, and turns the answers into feature and option pairs for the device
 * model. Retrieve drives a run: PrepareRetrieval gathers names, paths and addresses, ConnectDevice
 * opens and selects the device with them, ReadDeviceIdentity settles the address, and
 * ApplyDeviceConfiguration calls the mapping functions and writes their results to the model. The
 * mapping functions share an AdcSource and fill an AdcResultMap; an answer that cannot be read
 * often leaves its key out, so that setting is not overwritten. Tray papers come last, because
 * their numbering depends on the tray composition found before.
 */
#include "AdcRetrieval.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "CstRecords.h"
#include "CustomizeRecords.h"
#include "DataMgr.h"
#include "FeatureState.h"
#include "ValueConversions.h"
#include "qvplat/text.h"
#include "win/msgbox.h"
#include "DeviceModelMgr.h"
#include "KzText.h"
#include "win/winspool.h"

namespace Kzpf {

namespace {

// A null pointer gives an empty string, so string fields of the printer and driver records can be
// passed in unchecked.
std::string Narrow(const WCHAR* text) { return text != nullptr ? WideToUtf8(text) : std::string(); }

// A failed read comes back as an empty string, so callers cannot tell it from an empty setting.
// The clear drops whatever the failed call may have left in value.
std::string Value(IDeviceModelMgr& manager, const char* feature) {
  std::string value;
  if (FAILED(manager.GetValue(std::string(feature), value))) value.clear();
  return value;
}

// Follows the same empty-on-failure rule as Value, for keys of the model as a whole; these are
// passed with their leading asterisk and closing colon.
std::string Global(IDeviceModelMgr& manager, const char* key) {
  std::string value;
  if (FAILED(manager.GetGlobalAttribute(std::string(key), value))) value.clear();
  return value;
}

// Gives only the first value. The empty-list test must come before front(), which is undefined on
// an empty vector.
std::string FirstAttribute(IDeviceModelMgr& manager, const std::string& feature, const std::string& option,
                           const char* key) {
  std::vector<std::string> values;
  if (FAILED(manager.GetOptionAttribute(feature, option, std::string(key), values)) || values.empty()) return {};
  return values.front();
}

// The boolean text of a device flag: "True", "False", or empty when it
// cannot be read.
std::string Flag(CADCInterface& device, void* handle, const char* name) {
  // The empty result matters to callers: those that compare with "True" treat an unreadable flag
  // as off, while the flag table and the folder flag then write no entry.
  WORD flag = 0;
  if (!AdcSucceeded(device.GetValueBoolean(handle, name, 0, &flag))) return {};
  return flag != 0 ? "True" : "False";
}

// The number in value counts only when this returns true; callers start it at 0 and test the
// result first.
bool Integer(CADCInterface& device, void* handle, const char* name, LONG* value) {
  return AdcSucceeded(device.GetValueInteger(handle, name, 0, value));
}

// Rows whose device flag is written as it reads.
struct FlagRow {
  // Compared with the requested keyword and also used as the key in the result.
  const char* keyword;
  // The name the device knows the flag by, which often differs from the keyword: "Stacker" is
  // answered by "OutTrayHCS".
  const char* flag;
};
// "TriFoldOutputTray" can also be written by MapFinisher. Both read "FinisherFolder", so the order
// of the keywords does not change the source of the answer.
constexpr FlagRow kFlagRows[] = {
    {"HardDisk", "HardDisk"},          {"RamDisk", "RamDisk"},
    {"DuplexOption", "DuplexModule"},  {"SeparatorsCoversTray", "FinisherInterposer"},
    {"SideOutputTray", "OutTraySide"}, {"BookletTray", "FinisherBooklet"},
    {"TriFoldOutputTray", "FinisherFolder"}, {"TrimmerSquareFold", "TrimmerSquareFold"},
    {"CoilPunch", "BindPuncher"},      {"InnerOutputTray", "OutTrayCenter2"},
    {"MailboxTray", "OutTrayMailBox"}, {"FaxModule", "FAXUnit"},
    {"Stacker", "OutTrayHCS"},         {"PerfectBinder", "PerfectBinder"},
};

// Rows whose device integer gives "True" when it is 1 (or, for the
// nonzero rows, any value but 0).
struct IntegerRow {
  const char* keyword;
  const char* integer;
  // With a device value of 2, a row set to true here gives "True" and a row set to false gives
  // "False".
  bool anyNonzero;
};
constexpr IntegerRow kIntegerRows[] = {
    {"EnvelopeTraySetting", "EnvelopeTraySetting", false},
    {"EnvelopeFuser", "UseEnvelopeAsPaperType", false},
    {"SmallSizeFeederSetting", "SmallTraySetting", false},
    {"CancelGlossLimitation", "PrintLimitedOffCoating1", true},
    {"SpeedModeSetting", "SpeedModeSetting", true},
};

// The memory option whose "*DdmMap:" number is the device's megabytes.
void MapMemory(CADCInterface& device, void* handle, IDeviceModelMgr& manager, AdcResultMap* result) {
  // Leaves the result untouched when the size cannot be read or no option carries the same number.
  LONG megabytes = 0;
  if (!Integer(device, handle, "MemorySizeInMByte", &megabytes)) return;
  std::vector<std::string> options;
  if (FAILED(manager.GetOptionList(std::string("InstalledMemory"), options, 0))) return;
  for (const std::string& option : options) {
    const std::string map = FirstAttribute(manager, "InstalledMemory", option, "*DdmMap:");
    char* end = nullptr;
    // An empty map text leaves end null, so the test below fails and the -1 is never compared. The
    // check for the end of the text accepts "512" but skips "512 MB", where parsing stops at the
    // space. The first matching option wins.
    const long number = map.empty() ? -1 : std::strtol(map.c_str(), &end, 10);
    if (end != nullptr && *end == '\0' && number == megabytes) {
      (*result)["InstalledMemory"] = option;
      return;
    }
  }
}

// Empty both when the attribute cannot be read and when it holds no value.
std::string DefaultOption(IDeviceModelMgr& manager, const char* feature) {
  std::vector<std::string> values;
  if (FAILED(manager.GetFeatureAttribute(std::string(feature), std::string("DefaultOption"), values)) ||
      values.empty())
    return {};
  return values.front();
}

// An option the constraints prohibit (level 10) in the current settings;
// without the data manager nothing is prohibited.
bool IsOptionProhibited(IDataMgr* data, const std::string& feature, const std::string& option) {
  // The null test comes first so that the lookup is never made without a data manager. A failed
  // lookup also counts as not prohibited, as does an entry for the option at another level.
  CCstOptionsInfo options;
  if (data == nullptr || !data->GetConstrainedOptions(nullptr, 0, feature, options)) return false;
  for (const CstOptionLevel& entry : options.GetList())
    if (entry.option == option && entry.level == 10) return true;
  return false;
}

// Works in one of two ways: from the number of trays for one value of "pfsst_DevicePF", otherwise
// from the flags of the extra trays.
void MapTrayComposition(const AdcSource& source, AdcResultMap* result) {
  CADCInterface& device = source.device;
  void* handle = source.handle;
  IDeviceModelMgr& manager = source.manager;
  if (Value(manager, "pfsst_DevicePF") == "Morvane") {
    WORD count = 0;
    if (!AdcSucceeded(device.GetNumberOfInputTrayInfo(handle, &count))) return;
    // The device's count is one above the number in the option name: a count of 3 gives index 1,
    // "2Tray". Counts outside 2 to 5 would index past the table, so they take the feature's
    // default, if there is one.
    static constexpr const char* kByCount[] = {"1Tray", "2Tray", "3Tray", "4Tray"};
    if (count >= 2 && count <= 5)
      (*result)["TrayComposition"] = kByCount[count - 2];
    else if (std::string fallback = DefaultOption(manager, "TrayComposition"); !fallback.empty())
      (*result)["TrayComposition"] = fallback;
    return;
  }
  // An unreadable flag is empty here and therefore counts as not fitted in the comparisons below.
  const std::string ex1 = Flag(device, handle, "InTrayEx1"), ex2 = Flag(device, handle, "InTrayEx2");
  const std::string ex2Hcf = Flag(device, handle, "InTrayEx2HCF"), ex3 = Flag(device, handle, "InTrayEx3");
  const std::string ex3Hcf = Flag(device, handle, "InTrayEx3HCF");
  std::vector<std::string> options;
  // The call's result is not tested; an empty list simply leaves threeTrayOffered false.
  manager.GetOptionList(std::string("TrayComposition"), options, 0);
  // Decides how a second extra tray is named: "3Tray" when the model lists that option and the
  // constraints allow it, otherwise "4Tray".
  bool threeTrayOffered = false;
  for (const std::string& option : options)
    if (option == "3Tray" && !IsOptionProhibited(source.data, "TrayComposition", option)) threeTrayOffered = true;
  std::string option;
  // The order is a priority, from the high-capacity trays down to the first extra tray. With
  // InTrayEx1 and InTrayEx2 both "True" and the others off, the InTrayEx2 branch wins and "2Tray"
  // is not reached.
  if (ex2Hcf == "True" || ex3Hcf == "True")
    option = "4TrayHC";
  else if (ex3 == "True")
    option = "4Tray";
  else if (ex2 == "True")
    option = threeTrayOffered ? "3Tray" : "4Tray";
  else if (ex1 == "True")
    option = "2Tray";
  else
    option = DefaultOption(manager, "TrayComposition");
  (*result)["TrayComposition"] = option;
}

// A version "major.minor.revision" packed as the device's is: missing
// fields count 0; nothing when the text is no such version.
std::optional<uint32_t> PackedVersion(const std::string& text) {
  // Takes one to three fields of one to three digits each, separated by single dots.
  if (text.empty() || text.size() > 31) return std::nullopt;
  uint32_t fields[3] = {0, 0, 0};
  size_t field = 0, digits = 0;
  for (char c : text) {
    if (c == '.') {
      if (digits == 0 || ++field >= 3) return std::nullopt;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < 3) {
      // The limit of three digits keeps a field at 999 or less, so the sum cannot overflow.
      fields[field] = fields[field] * 10 + static_cast<uint32_t>(c - '0');
      ++digits;
    } else {
      return std::nullopt;
    }
  }
  // Refuses a text that ends in a dot, such as "1.".
  if (digits == 0) return std::nullopt;
  // "1.2.3" becomes 0x010203, or 66051, so packed versions compare as plain numbers. The second
  // and third fields keep only their low eight bits: 256 there counts as 0.
  return (fields[0] << 16) | ((fields[1] & 0xFF) << 8) | (fields[2] & 0xFF);
}

// Walks the options in list order and takes the first whose limit lies above the device's version,
// so the list has to run from the lowest limit to the highest. Nothing is written unless all three
// parts of the version can be read.
void MapRomVersion(const AdcSource& source, AdcResultMap* result) {
  LONG major = 0, minor = 0, revision = 0;
  if (!Integer(source.device, source.handle, "PrinterRomVersionMajor", &major) ||
      !Integer(source.device, source.handle, "PrinterRomVersionMinor", &minor) ||
      !Integer(source.device, source.handle, "PrinterRomVersionRevision", &revision))
    return;
  // Must pack the fields exactly as PackedVersion does, or the comparison with the limits below
  // loses its meaning.
  const uint32_t version = (static_cast<uint32_t>(major) << 16) | ((static_cast<uint32_t>(minor) & 0xFF) << 8) |
                           (static_cast<uint32_t>(revision) & 0xFF);
  // A version of 0.0.0 is taken as no answer.
  if (version == 0) return;
  std::vector<std::string> options;
  if (FAILED(source.manager.GetOptionList(std::string("ROMVersion"), options, 0))) return;
  for (size_t i = 0; i < options.size(); ++i) {
    // The last option needs no limit and takes every version the earlier ones did not. With limits
    // 1.2.0 and 2.0.0 on the first two of three options, version 1.2.0 gets the second, since a
    // limit itself is excluded, and 2.0.0 gets the third.
    if (i + 1 == options.size()) {
      (*result)["ROMVersion"] = options[i];
      return;
    }
    const std::optional<uint32_t> limit =
        PackedVersion(FirstAttribute(source.manager, "ROMVersion", options[i], "*Vantor_ROMLimit:"));
    // Without a usable limit the version cannot be placed in the order, so the search ends with no
    // result instead of trying later options.
    if (!limit || *limit == 0) return;
    if (*limit > version) {
      (*result)["ROMVersion"] = options[i];
      return;
    }
  }
}

// Translates the device's finisher number, and on models that list "DFinisherFold" also reports
// the folder.
void MapFinisher(const AdcSource& source, AdcResultMap* result) {
  LONG type = 0;
  if (!Integer(source.device, source.handle, "FinisherType", &type)) return;
  std::vector<std::string> options;
  source.manager.GetOptionList(std::string("Finisher"), options, 0);
  // Stays empty when the model does not list "DFinisherFold" or the flag cannot be read; then no
  // "TriFoldOutputTray" entry is written here.
  std::string folder;
  for (const std::string& option : options)
    if (option == "DFinisherFold") folder = Flag(source.device, source.handle, "FinisherFolder");
  // Kept for numbers the switch does not name, such as 0, 1 or 3.
  const char* option = "None";
  switch (type) {
    case 2: option = "BFinisher"; break;
    case 4: option = "CFinisher"; break;
    // One finisher number stands for two options; the folder flag tells them apart.
    case 5: option = folder == "True" ? "DFinisherFold" : "DFinisher"; break;
    case 6:
    case 8: option = "AFinisher"; break;
    case 7: option = "SBFinisher"; break;
    default: break;
  }
  (*result)["Finisher"] = option;
  if (!folder.empty()) (*result)["TriFoldOutputTray"] = folder;
}

// Reduces the punch flags to one option, testing combinations before single counts so that a more
// specific answer is not hidden.
std::string PunchOption(CADCInterface& device, void* handle) {
  const bool two = Flag(device, handle, "FinisherPunchHole2") == "True";
  const bool three = Flag(device, handle, "FinisherPunchHole3") == "True";
  const bool four = Flag(device, handle, "FinisherPunchHole4") == "True";
  // The device's own combined flags come before pairs of single flags. If all three single flags
  // are "True" and neither combined flag is, the two-and-three test below is met first and gives
  // "2_3_Holes".
  if (Flag(device, handle, "FinisherPunchHole2_4") == "True") return "2_4_Holes";
  if (Flag(device, handle, "FinisherPunchHole2_3") == "True") return "2_3_Holes";
  if (two && three) return "2_3_Holes";
  if (two && four) return "2_4_Holes";
  if (two) return "2_Holes";
  if (three && four) return "3_4Holes";
  if (three) return "3_Holes";
  if (four) return "4_Holes";
  return "None";
}

std::string HcfOption(CADCInterface& device, void* handle) {
  // The order is a priority: the first flag that reads "True" decides, even if several do.
  // Unreadable flags are passed over, so a device that answers none of them gives "None".
  static constexpr std::pair<const char*, const char*> kHcf[] = {
      {"InTrayHCF", "HCF1"}, {"InTrayHCF2", "HCF2"}, {"InTrayHCFA3", "HCF1A3"},
      {"InTrayHCFA3_2", "HCF2A3"}, {"InTrayHCF3_1", "HCF1A3_31"}};
  for (const auto& [flag, option] : kHcf)
    if (Flag(device, handle, flag) == "True") return option;
  return "None";
}

// The creep of a paper kind: the device's value while the square-fold
// trimmer is on, else the feature's default.
void MapCreep(const AdcSource& source, const std::string& keyword, const char* integer, AdcResultMap* result) {
  // The trimmer setting is taken from the model, not from the device or from result. An integer
  // that cannot be read leads to the default just as a trimmer that is off does.
  LONG value = 0;
  if (Value(source.manager, "TrimmerSquareFold") == "True" && Integer(source.device, source.handle, integer, &value))
    (*result)[keyword] = std::to_string(value);
  else
    (*result)[keyword] = DefaultOption(source.manager, keyword.c_str());
}

// A decimal text of at most `room` characters; a value that needs more is
// not written.
void PutDecimal(AdcResultMap* result, const std::string& keyword, const std::string& prefix, LONG value,
                size_t room) {
  // The limit applies to the number without its prefix, but a minus sign counts. With room for 3
  // and the prefix "MaxBookletNum_", 100 gives "MaxBookletNum_100" and 1000 writes nothing.
  const std::string text = std::to_string(value);
  if (text.size() <= room) (*result)[keyword] = prefix + text;
}

}  // namespace

// Only the bit worth 2 is looked at, so settings 2 and 3 give "On" while 1 and 4 give "Off". If
// the setting cannot be read, the feature's default is used unless it is empty.
void MapDualColorLimit(const AdcSource& source, AdcResultMap* result) {
  LONG setting = 0;
  if (Integer(source.device, source.handle, "PrintLimitedColorSetting", &setting))
    (*result)["DualColorPrint"] = (setting & 2) != 0 ? "On" : "Off";
  else if (std::string fallback = DefaultOption(source.manager, "DualColorPrint"); !fallback.empty())
    (*result)["DualColorPrint"] = fallback;
}

// Copies nine device integers to their features; each is independent, so one that cannot be read
// leaves only its own feature out.
void MapDiffusionValues(const AdcSource& source, AdcResultMap* result) {
  static constexpr std::pair<const char*, const char*> kDiffusion[] = {
      {"DiffusionValueOfInitialLightK", "Config_DiffusionValue_BlackLow"},
      {"DiffusionValueOfInitialLightC", "Config_DiffusionValue_CyanLow"},
      {"DiffusionValueOfInitialLightM", "Config_DiffusionValue_MagentaLow"},
      {"DiffusionValueOfInitialNormalK", "Config_DiffusionValue_BlackMid"},
      {"DiffusionValueOfInitialNormalC", "Config_DiffusionValue_CyanMid"},
      {"DiffusionValueOfInitialNormalM", "Config_DiffusionValue_MagentaMid"},
      {"DiffusionValueOfInitialDarkK", "Config_DiffusionValue_BlackHigh"},
      {"DiffusionValueOfInitialDarkC", "Config_DiffusionValue_CyanHigh"},
      {"DiffusionValueOfInitialDarkM", "Config_DiffusionValue_MagentaHigh"},
  };
  for (const auto& [integer, feature] : kDiffusion) {
    LONG value = 0;
    // A device value of -1 is written as "0". The room of two characters admits -9 to 99, and
    // anything longer leaves the feature out.
    if (Integer(source.device, source.handle, integer, &value)) PutDecimal(result, feature, "", value == -1 ? 0 : value, 2);
  }
}

// ---- Tray papers ---------------------------------------------------------------------

namespace {

// Pairs a name the device reports with the option it selects. MapPaperName compares names exactly,
// case included, and takes the first match.
struct NameRow {
  const char* device;
  const char* option;
};
// The device's paper-type names and the options they give ("" gives "None").
constexpr NameRow kPaperTypes[] = {
    {"", "None"},
    {"fineQuality", "Bond"}, {"fineQuality(reverse)", "BondBackside"},
    {"fineQuality(heavyWeight2)", "FineThick2"}, {"stationery", "Plain"}, {"stationeryS1", "PlainS1"},
    {"stationery(reverse)", "PlainBackside"}, {"stationeryS1(reverse)", "PlainBacksideS1"},
    {"recycled", "Recycled"}, {"recycledS1", "RecycledS1"}, {"recycled(reverse)", "RecycledBackside"},
    {"lightWeight", "Thin"}, {"heavyWeight", "Thick1"}, {"heavyWeight(reverse)", "Thick1Backside"},
    {"heavyWeightS1", "Thick1S1"}, {"heavyWeightA", "Thick1A"}, {"heavyWeightA(reverse)", "Thick1ABackside"},
    {"heavyWeightB", "Thick1B"}, {"heavyWeightB(reverse)", "Thick1BBackside"}, {"heavyWeightC", "Thick1C"},
    {"heavyWeightC(reverse)", "Thick1CBackside"}, {"heavyWeightS", "Thick1S"},
    {"heavyWeightS(reverse)", "Thick1SBackside"}, {"heavyWeight2", "Thick2"},
    {"heavyWeight2(reverse)", "Thick2Backside"}, {"heavyWeight2S1", "Thick2S1"}, {"heavyWeight2A", "Thick2A"},
    {"heavyWeight2A(reverse)", "Thick2ABackside"}, {"heavyWeight2B", "Thick2B"},
    {"heavyWeight2B(reverse)", "Thick2BBackside"}, {"heavyWeight2C", "Thick2C"},
    {"heavyWeight2C(reverse)", "Thick2CBackside"}, {"heavyWeight2D", "Thick2D"},
    {"heavyWeight2D(reverse)", "Thick2DBackside"}, {"heavyWeight2S", "Thick2S"},
    {"heavyWeight2S(reverse)", "Thick2SBackside"}, {"heavyWeight3", "Thick3"}, {"roughSurface", "Thick3"},
    {"heavyWeight3(reverse)", "Thick3Backside"}, {"heavyWeight1F", "Thick_F"}, {"heavyWeightFA", "Thick_FA"},
    {"heavyWeightFB", "Thick_FB"}, {"heavyWeightFC", "Thick_FC"}, {"heavyWeightFS", "Thick_FS"},
    {"transparency", "OHP"}, {"pre-punched", "Punched"}, {"letterhead", "LetterHead"},
    {"stationery(letterhead)", "LetterHead"}, {"preprinted", "PrePrinted"}, {"labels", "Label"},
    {"labels1", "Label1"}, {"labels2", "Label2"}, {"labels3", "Label3"}, {"tabHeavyWeight1", "Tab1"},
    {"tabHeavyWeight2", "Tab2"}, {"coated", "Coated1"}, {"coated(reverse)", "Coated1Backside"},
    {"coatedA", "Coated1A"}, {"coatedB", "Coated1B"}, {"coated2", "Coated2"},
    {"coated2(reverse)", "Coated2Backside"}, {"coated3", "Coated3"}, {"coated3(reverse)", "Coated3Backside"},
    {"coated1F", "Coated_F"}, {"tackFilm", "TackFilm"}, {"envelope", "Envelope"}, {"postCard", "Hagaki"},
    {"postCard(reverse)", "HagakiBackside"}, {"xxxxx", "Glossy"}, {"stationery(color)", "Colored"},
    {"stationery(color reverse)", "ColoredBackside"}, {"special", "Special"},
    {"customPaper", "Custom_PaperType01"}, {"customPaper2", "Custom_PaperType02"},
    {"customPaper3", "Custom_PaperType03"}, {"customPaper4", "Custom_PaperType04"},
    {"customPaper5", "Custom_PaperType05"}, {"preprintedS1", "PlainS1_PrePrinted"},
    {"preprintedLightWeight", "Thin_PrePrinted"}, {"preprintedHeavyWeight1", "Thick1_PrePrinted"},
    {"preprintedHeavyWeight2", "Thick2_PrePrinted"}, {"preprintedHeavyWeight1S1", "Thick1S1_PrePrinted"},
    {"preprintedHeavyWeight2S1", "Thick2S1_PrePrinted"}, {"other", "Other"},
};
// The same device name can mean something else in each table: "xxxxx" gives "Auto" here but
// "Glossy" among the paper types.
constexpr NameRow kPaperColors[] = {
    {"white", "White"}, {"blue", "Blue"}, {"yellow", "Yellow"}, {"green", "Green"}, {"pink", "Pink"},
    {"transparent", "Clear"}, {"ivory", "Ivory"}, {"gray", "Gray"}, {"buff", "Buff"},
    {"goldenrod", "Goldenrod"}, {"red", "Red"}, {"orange", "Orange"}, {"custom1", "Custom01"},
    {"custom2", "Custom02"}, {"custom3", "Custom03"}, {"custom4", "Custom04"}, {"custom5", "Custom05"},
    {"other", "Other"}, {"xxxxx", "Auto"},
};

// The first option of `feature` whose "*VantorName:" is `name`.
std::string FindOptionByVantorName(IDeviceModelMgr& manager, const std::string& feature, const std::string& name) {
  // Empty when the list cannot be read or no option matches; MapPaperName turns that into
  // "*Undefined".
  std::vector<std::string> options;
  if (FAILED(manager.GetOptionList(feature, options, 0))) return {};
  for (const std::string& option : options)
    if (FirstAttribute(manager, feature, option, "*VantorName:") == name) return option;
  return {};
}

// A decimal number that is the whole text.
std::optional<long> Decimal(const std::string& text) {
  // The empty text must be refused first, since strtol would read it as 0 and the end test would
  // accept it.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  // Any character left over refuses the text, so "210mm" is no number.
  if (end == nullptr || *end != '\0') return std::nullopt;
  return number;
}

// Finds the option for a device paper name, first in the given table and then among the model's
// own names. A custom name in parentheses is taken off first and stored in the model:
// "customPaper2(Gloss)" gives the option "Custom_PaperType02" and sets
// "Custom_PaperType02_CustomName" to "Gloss".
std::string MapPaperName(const AdcSource& source, const std::string& deviceName, const char* customPrefix,
                         const NameRow* rows, size_t count, const char* feature) {
  std::string name = deviceName, custom;
  const size_t open = name.find('(');
  // Only names with the custom prefix are split. In "stationery(reverse)" the parentheses are part
  // of the table key and must stay.
  if (name.rfind(customPrefix, 0) == 0 && open != std::string::npos) {
    const size_t close = name.rfind(')');
    // Runs from the first opening to the last closing parenthesis, so "customPaper(A(1))" yields
    // "A(1)". Without a closing one the rest of the text is taken.
    custom = name.substr(open + 1, close != std::string::npos && close > open ? close - open - 1 : std::string::npos);
    name.resize(open);
  }
  for (size_t i = 0; i < count; ++i) {
    if (name != rows[i].device) continue;
    if (!custom.empty()) {
      bool ok = true;
      // The name comes in the model's code page and is stored as UTF-16. If it cannot be decoded
      // it is not stored, but the option is still returned.
      const std::u16string text = qvplat::Decode(GetDxdCodePage(&source.manager), custom, &ok);
      if (ok) source.manager.SetValue(std::string(rows[i].option) + "_CustomName", text);
    }
    return rows[i].option;
  }
  // The fallback compares the shortened name, without any custom text in parentheses.
  const std::string found = FindOptionByVantorName(source.manager, feature, name);
  return found.empty() ? "*Undefined" : found;
}

}  // namespace

// Besides returning the option this may set a custom name in the model, so MapTrayPapers blanks
// the old ones before it calls here.
std::string MapPaperTypeName(const AdcSource& source, const std::string& name) {
  return MapPaperName(source, name, "customPaper", kPaperTypes, std::size(kPaperTypes), "PaperType");
}

// Uses the shorter prefix "custom", which fits the colour names "custom1" to "custom5". It has the
// same effect on the model as MapPaperTypeName.
std::string MapPaperColorName(const AdcSource& source, const std::string& name) {
  return MapPaperName(source, name, "custom", kPaperColors, std::size(kPaperColors), "PaperColor");
}

// Looks for a paper size option in one of two ways: a positive mediumSize is compared with each
// option's code, and 0 compares dimensions. If nothing fits, the dimensions themselves are
// returned as a "*Size:" text.
std::string FindPaperSizeOption(const AdcSource& source, LONG width, LONG length, LONG mediumSize) {
  std::vector<std::string> options;
  if (width <= 0 || FAILED(source.manager.GetOptionList(std::string("PaperSize"), options, 0))) return "*Undefined";
  // Sorting the sides makes the match independent of how the paper lies; the option's dimensions
  // are compared with the short side first.
  const LONG small = std::min(width, length), large = std::max(width, length);
  for (const std::string& option : options) {
    // A negative mediumSize passes over every option, so the result is the "*Size:" text.
    // "SpecifySize" is never returned as a match.
    if (option == "SpecifySize" || mediumSize < 0) continue;
    bool candidate = false;
    if (mediumSize > 0) {
      // When a code is given the dimensions are not compared at all, and an option without a
      // readable code is no candidate.
      const std::optional<long> code = Decimal(FirstAttribute(source.manager, "PaperSize", option, "*pfvMediumSize:"));
      candidate = code && *code == mediumSize;
    } else {
      std::vector<std::string> dimension;
      if (SUCCEEDED(source.manager.GetOptionAttribute(std::string("PaperSize"), option, std::string("PaperDimension"),
                                                      dimension)) &&
          dimension.size() >= 2) {
        const std::optional<long> first = Decimal(dimension[0]), second = Decimal(dimension[1]);
        // Each side may differ by up to 1000 either way. A sheet of 297000 by 210000 is compared
        // as 210000 and 297000, so an option of 210000 and 297500 fits.
        candidate = first && second && std::labs(*first - small) <= 1000 && std::labs(*second - large) <= 1000;
      }
    }
    // A prohibited option does not end the search; a later one of the same size can still be
    // taken.
    if (candidate && !IsOptionProhibited(source.data, "PaperSize", option)) return option;
  }
  char text[40];
  // MapTrayPapers recognises an unmatched size by this "*Size:" prefix, so the two must stay in
  // step.
  std::snprintf(text, sizeof text, "*Size:%ld,%ld", static_cast<long>(small), static_cast<long>(large));
  return text;
}

// Fills six entries for each input tray: size, direction, type, color, width and length. On
// failure the map is empty; a device that reports no trays gives an empty map with S_OK.
HRESULT MapTrayPapers(const AdcSource& source, const AdcResultMap& installed, AdcResultMap* trays) {
  trays->clear();
  IDeviceModelMgr& manager = source.manager;
  // Blanks all ten custom names first, so a name from an earlier run does not remain for a custom
  // paper that is no longer reported. The two-digit numbers match the option names in the tables:
  // "Custom01", "Custom_PaperType01".
  for (int i = 1; i <= 5; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "Custom%02d_CustomName", i);
    manager.SetValue(std::string(name), std::u16string());
    std::snprintf(name, sizeof name, "Custom_PaperType%02d_CustomName", i);
    manager.SetValue(std::string(name), std::u16string());
  }
  // Prefers the composition just read from the device over the model's, which is used only when
  // that entry is missing or empty.
  const auto composition = installed.find("TrayComposition");
  const std::string trayComposition = composition != installed.end() && !composition->second.empty()
                                          ? composition->second
                                          : Value(manager, "TrayComposition");
  const bool highCapacity = trayComposition == "4TrayHC";
  WORD count = 0;
  // This one answer chooses the calls for the whole function: the count and every tray record come
  // from the same family, extended or plain.
  const bool extended = AdcSucceeded(source.device.GetNumberOfInputTrayInfoEx(source.handle, &count));
  if (!extended && !AdcSucceeded(source.device.GetNumberOfInputTrayInfo(source.handle, &count))) return E_FAIL;
  // Read as a signed 16-bit number, so a count of 0x8000 or more is negative and ends in the
  // no-trays return below.
  const int trayCount = static_cast<int16_t>(count);
  if (trayCount <= 0) return S_OK;
  const bool morvane = Value(manager, "pfsst_DevicePF") == "Morvane";
  int running = 1;
  for (int j = 0; j < trayCount; ++j) {
    // The fifth entry is left out here, so n runs 1 to 4 and then goes on from 6.
    if (!morvane && j == 4) continue;
    InputTrayInfo info{};
    const DWORD rc = extended ? source.device.GetInputTrayInfoEx(source.handle, static_cast<WORD>(j), &info)
                              : source.device.GetInputTrayInfo(source.handle, static_cast<WORD>(j), &info);
    // One unreadable tray discards those already mapped, so the caller never gets a partial set.
    if (!AdcSucceeded(rc)) {
      trays->clear();
      return E_FAIL;
    }
    // The names are read as texts: each ends within its field.
    info.paperType[sizeof info.paperType - 1] = '\0';
    info.paperColor[sizeof info.paperColor - 1] = '\0';
    // The plain record gives no medium size to use; 0 makes FindPaperSizeOption compare dimensions
    // instead.
    const LONG mediumSize = extended ? static_cast<LONG>(info.mediumSize) : 0;
    int n = j + 1;
    if (morvane) {
      // A tray of kind 5 takes number 5 wherever it stands in the list. The others are numbered in
      // order as 1, 2, 3, 4, 6 and so on, with 5 kept free for it.
      if (info.kind == 5) {
        n = 5;
      } else {
        n = running++;
        if (running == 5) running = 6;
      }
    }
    // Turns the tray number into the number used in the feature names. Number 3 stays 3 normally
    // but becomes 5 with "4TrayHC", and 4 then becomes 6; numbers from 5 up move on by one, so 6
    // becomes 7.
    int k = n;
    if (n == 0)
      k = 1;
    else if (highCapacity && (n == 3 || n == 4))
      k = n + 2;
    else if (n >= 5)
      k = n + 1;
    const LONG width = static_cast<LONG>(info.width), length = static_cast<LONG>(info.length);
    const std::string size = FindPaperSizeOption(source, width, length, mediumSize);
    // "SEF" is given when the width is at least the length, or when a size without an option is
    // square to within 1000. So 210000 by 297000 is "LEF", but an unmatched 210000 by 210800 is
    // "SEF".
    const bool sef =
        width >= length || (size.rfind("*Size:", 0) == 0 && std::labs(static_cast<long>(width) - length) <= 1000);
    const std::string key = std::to_string(k);
    (*trays)["PaperSize_Tray" + key] = size;
    (*trays)["PaperDirection_Tray" + key] = sef ? "SEF" : "LEF";
    (*trays)["PaperType_Tray" + key] = MapPaperTypeName(source, info.paperType);
    (*trays)["PaperColor_Tray" + key] = MapPaperColorName(source, info.paperColor);
    (*trays)["PaperWidth_Tray" + key] = std::to_string(width);
    (*trays)["PaperLength_Tray" + key] = std::to_string(length);
  }
  return S_OK;
}

// Answers each requested keyword from the two tables first and then from the chain of special
// cases. A keyword known to neither is ignored.
void MapInstallableOptions(const AdcSource& source, const std::vector<std::string>& keywords, AdcResultMap* result) {
  CADCInterface& device = source.device;
  void* handle = source.handle;
  for (const std::string& keyword : keywords) {
    // Set as soon as a table knows the keyword, even if the device gave no answer, so the special
    // cases are not tried for it.
    bool done = false;
    for (const FlagRow& row : kFlagRows)
      if (keyword == row.keyword) {
        if (std::string text = Flag(device, handle, row.flag); !text.empty()) (*result)[keyword] = text;
        done = true;
      }
    for (const IntegerRow& row : kIntegerRows)
      if (!done && keyword == row.keyword) {
        LONG value = 0;
        if (Integer(device, handle, row.integer, &value))
          (*result)[keyword] = (row.anyNonzero ? value != 0 : value == 1) ? "True" : "False";
        done = true;
      }
    if (done) continue;
    LONG value = 0;
    if (keyword == "ROMVersion") {
      MapRomVersion(source, result);
    } else if (keyword == "InstalledMemory") {
      MapMemory(device, handle, source.manager, result);
    } else if (keyword == "TrayComposition") {
      MapTrayComposition(source, result);
    } else if (keyword == "OffsetCatchTray") {
      const bool offset = Flag(device, handle, "OffsetCatch") == "True";
      // Needs an explicit "False": if the finisher flag cannot be read, the tray is reported as
      // "False" too.
      const bool finisher = Flag(device, handle, "Finisher") == "False";
      (*result)[keyword] = offset && finisher ? "True" : "False";
    } else if (keyword == "HCFTray") {
      (*result)[keyword] = HcfOption(device, handle);
    } else if (keyword == "Finisher") {
      MapFinisher(source, result);
    } else if (keyword == "HolePunchingSettings") {
      (*result)[keyword] = PunchOption(device, handle);
    } else if (keyword == "MaxBookletNumber") {
      if (Integer(device, handle, "FinisherBookletImpression", &value))
        PutDecimal(result, keyword, "MaxBookletNum_", value, 3);
    } else if (keyword.rfind("PermissionMailbox", 0) == 0) {
      // 17 is the length of "PermissionMailbox"; what follows should be the bin number.
      const std::string number = keyword.substr(17);
      // Refuses an empty text, a leading zero and more than two characters, so "07" gives bin 0
      // and is dropped below.
      const int bin = number.size() <= 2 && !number.empty() && number[0] != '0' ? std::atoi(number.c_str()) : 0;
      // Comparing the number written back with the text drops what atoi tolerates, such as "1a".
      // Bin 1 is the lowest bit, and a set bit gives "False": a value of 4 makes bin 3 "False" and
      // all others "True".
      if (bin >= 1 && bin <= 10 && number == std::to_string(bin) && Integer(device, handle, "MonopolyMailboxBin", &value))
        (*result)[keyword] = (static_cast<DWORD>(value) >> (bin - 1) & 1) != 0 ? "False" : "True";
    } else if (keyword == "FaxKit2") {
      // A readable type decides alone. Only when it cannot be read, and only for this one
      // "pfsst_DevicePF" value, does the general fax flag stand in.
      if (Integer(device, handle, "FAXType", &value))
        (*result)[keyword] = value == 2 ? "True" : "False";
      else if (Value(source.manager, "pfsst_DevicePF") == "Morvane")
        if (std::string text = Flag(device, handle, "FAXUnit"); !text.empty()) (*result)[keyword] = text;
    } else if (keyword == "PhonebookExpansion") {
      if (Integer(device, handle, "FAXMaxSpeedDial", &value)) (*result)[keyword] = value >= 999 ? "True" : "False";
    } else if (keyword == "RegionalPaperSetting") {
      static constexpr const char* kRegions[] = {"Mm", "Inch", "Legal13", "Kai", "Legal"};
      // Values 1 to 5 select entries 0 to 4, so 3 gives "Legal13". The range test guards the
      // index; other values write nothing.
      if (Integer(device, handle, "PaperSizeGroupSetting", &value) && value >= 1 && value <= 5)
        (*result)[keyword] = kRegions[value - 1];
    } else if (keyword == "SwitchPaperSize") {
      if (Integer(device, handle, "PaperSize8KSetting", &value)) (*result)[keyword] = value == 1 ? "Taiwan" : "GCO";
    } else if (keyword == "MinDigitPasscode") {
      // Written only from 0 to 99, because the text may have at most two characters.
      if (Integer(device, handle, "MinPasswordLength", &value) && value >= 0) PutDecimal(result, keyword, "", value, 2);
    } else if (keyword == "SelectAccountingID") {
      // Every value other than 0, 1 and 2 gives "Both".
      if (Integer(device, handle, "UserPromptSetting", &value))
        (*result)[keyword] = value == 0 ? "None" : value == 1 ? "UserID" : value == 2 ? "AccountID" : "Both";
    } else if (keyword == "NormalPaperCreepSize") {
      MapCreep(source, keyword, "TrimmingShiftValueStationaryPaper", result);
    } else if (keyword == "ThickPaperCreepSize") {
      MapCreep(source, keyword, "TrimmingShiftValueThickPaper", result);
    }
  }
}

// Passes no data manager, so constraints are not consulted and a listed "3Tray" always counts as
// available.
void MapInstallableOptions(CADCInterface& device, void* handle, IDeviceModelMgr& manager,
                           const std::vector<std::string>& keywords, AdcResultMap* result) {
  MapInstallableOptions(AdcSource{device, handle, manager, nullptr}, keywords, result);
}

// Keeps only the address of data and the manager it hands out, so data must outlive this object.
CADCInfomationControl::CADCInfomationControl(HWND owner, IDataMgr& data)
    : owner_(owner), manager_(data.GetDeviceModelMgr()), data_(&data) {}

// Covers a device still open when the object goes; Retrieve normally closes it and sets device_ to
// null.
CADCInfomationControl::~CADCInfomationControl() {
  if (device_ != nullptr && backEnd_ != nullptr) backEnd_->CloseDevice(device_);
}

bool CADCInfomationControl::UsesLocalAdc() {
  // A negative local_ means not yet decided; 0 is network and 1 is local. The port is looked up
  // once, but a model without the capability returns below without storing an answer.
  if (local_ >= 0) return local_ == 1;
  if (manager_ == nullptr || Global(*manager_, "*CapSupport_LOCAL_ADC:") != "True") return false;
  // A printer on a parallel port or a USB port is asked through the local
  // library; a port that cannot be read is taken as a network one.
  local_ = 0;
  HANDLE printer = manager_->GetPrinterHandle();
  DWORD needed = 0;
  // The first call passes no buffer and only fetches the size needed; the second fills the buffer.
  if (printer != nullptr) GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  if (needed != 0 && GetPrinterW(printer, 2, info.data(), needed, &needed)) {
    const std::string port = Narrow(reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pPortName);
    // "USB" need only start the port name, so "USB001" counts, while the parallel ports must match
    // in full.
    if (port == "LPT1:" || port == "LPT2:" || port == "LPT3:" || port.rfind("USB", 0) == 0) local_ = 1;
  }
  return local_ == 1;
}

// Collects everything ConnectDevice needs in the member fields. It returns false at the first
// missing piece, and fields set up to then keep their new values.
bool CADCInfomationControl::PrepareRetrieval() {
  if (manager_ == nullptr) return false;
  HANDLE printer = manager_->GetPrinterHandle();
  if (printer == nullptr) return false;
  // An empty setting does not replace the address already held, which is how an address set by
  // RetrieveFromAddress survives a model without this setting. The community name below follows
  // the same rule.
  if (std::string address = Value(*manager_, "NetworkAddress"); !address.empty()) networkAddress_ = address;
  // The device library answers in the language of the model's string 8308
  // (a number; none without the string). With a data manager, a model
  // without string libraries is not asked.
  languageId_ = 0;
  std::u16string libraries;
  if (data_ != nullptr && !data_->GetResourceDllName(std::string("String"), libraries)) return false;
  if (std::u16string text; data_ != nullptr && data_->LoadString(libraries, 8308, text)) {
    const std::string digits = qvplat::ToAnsi(text);
    const long number = std::strtol(digits.c_str(), nullptr, 10);
    // Only 1 to 65535 fits a WORD. Otherwise the id stays 0 and ConnectDevice sends no language.
    if (number > 0 && number <= 0xFFFF) languageId_ = static_cast<WORD>(number);
  }
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  if (needed == 0 || !GetPrinterW(printer, 2, info.data(), needed, &needed)) return false;
  // The record's strings lie inside info, so they are copied out while that buffer exists.
  const auto* record = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
  driverName_ = Narrow(record->pDriverName);
  portName_ = Narrow(record->pPortName);
  needed = 0;
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> driver(needed);
  if (needed == 0 || !GetPrinterDriverW(printer, nullptr, 3, driver.data(), needed, &needed)) return false;
  const auto* files = reinterpret_cast<const DRIVER_INFO_3W*>(driver.data());
  // The dependent files form a list of strings, each ended by a null; reading it as one string
  // takes just the first, whose folder is used.
  const std::string first = files->pDependentFiles != nullptr ? Narrow(files->pDependentFiles) : std::string();
  const size_t slash = first.find_last_of("\\/");
  const std::string library = Global(*manager_, UsesLocalAdc() ? "*DriverLocalADCDLL:" : "*DriverADCDLL:");
  // Only a plain file name joins the driver's folder: a name with a folder
  // of its own would load from elsewhere.
  if (slash == std::string::npos || library.empty() || library.find_first_of("\\/:") != std::string::npos)
    return false;
  // Keeps the slash: a first file "C:\drv\a.dll" and the library "adc.dll" give "C:\drv\adc.dll".
  adcPath_ = first.substr(0, slash + 1) + library;
  addResoDll_ = Global(*manager_, "*AddResoDLL:");
  deviceDll_ = Global(*manager_, "*DeviceDLL:");
  sysObjectId_ = Global(*manager_, "*SysObjectID:");
  if (std::string community = Value(*manager_, "CommunityName"); !community.empty()) communityName_ = community;
  return true;
}

// Opens the library and the device, sets the attributes and then selects the device. Each step
// runs only while the earlier ones succeeded, and device_ is set only when all did.
DWORD CADCInfomationControl::ConnectDevice() {
  device_ = nullptr;
  if (backEnd_->OpenLibrary(adcPath_) == 0) return kRetrievalFailed;
  void* handle = backEnd_->OpenDevice(addResoDll_, deviceDll_, 0);
  if (handle == nullptr) return kRetrievalFailed;
  DWORD rc = kAdcOk;
  if (languageId_ != 0) rc = backEnd_->SetAttribute(handle, "_KZZADC_LangId", &languageId_);
  if (AdcSucceeded(rc)) rc = backEnd_->SetAttribute(handle, "_KZZADC_Mode", &mode_);
  // The address to try is sent only in modes 2 and 3, and only if one is known.
  if (AdcSucceeded(rc) && (mode_ == 2 || mode_ == 3) && !networkAddress_.empty())
    rc = backEnd_->SetAttribute(handle, "_KZZADC_EWSTryAddress", networkAddress_.c_str());
  if (AdcSucceeded(rc)) rc = backEnd_->SetAttribute(handle, "_KZZADC_CommunityName", communityName_.c_str());
  if (AdcSucceeded(rc)) rc = backEnd_->SelectDevice(handle, owner_, portName_, driverName_, sysObjectId_);
  if (!AdcSucceeded(rc)) {
    // The handle is not yet in device_, so neither Retrieve nor the destructor would close it.
    backEnd_->CloseDevice(handle);
    return rc;
  }
  device_ = handle;
  return rc;
}

// Takes over the address the device reports, and in mode 1 also its community name. After a failed
// connection in a mode other than 2 it still returns true, with an empty address that replaces
// networkAddress_ and, in mode 1, the model's setting.
bool CADCInfomationControl::ReadDeviceIdentity(DWORD connection) {
  std::string address;
  // Mode 2 accepts nothing but kAdcOk; the other modes go on with whatever AdcSucceeded accepts.
  if (mode_ == 2 && connection != kAdcOk) return false;
  if (AdcSucceeded(connection)) {
    char text[256] = {};
    if (!AdcSucceeded(backEnd_->GetValueString(device_, "_KZZADC_NetworkAddress", 0, text, sizeof text))) return false;
    address = text;
    if (mode_ == 1) {
      char community[32] = {};
      if (!AdcSucceeded(backEnd_->GetValueString(device_, "_KZZADC_CommunityName", 0, community, sizeof community)))
        return false;
      if (communityName_ != community) {
        communityName_ = community;
        manager_->SetValue(std::string("CommunityName"), communityName_);
      }
    }
  }
  if (mode_ == 1) manager_->SetValue(std::string("NetworkAddress"), address);
  networkAddress_ = address;
  return true;
}

// Shows nothing without a data manager or its string libraries. A single string that cannot be
// loaded is left empty and the box still appears.
void CADCInfomationControl::ShowLockedMessage() {
  std::u16string libraries, caption, text;
  if (data_ == nullptr || !data_->GetResourceDllName(std::string("String"), libraries)) return;
  if (!data_->LoadString(libraries, 4162, caption)) caption.clear();
  if (!data_->LoadString(libraries, 4163, text)) text.clear();
  MessageBoxW(owner_, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// Maps everything into results_ first and writes to the model only after the lock check. It
// returns false only when a lock stopped it; unreadable trays do not make it fail.
bool CADCInfomationControl::ApplyDeviceConfiguration() {
  std::vector<std::string> keywords;
  manager_->GetOptionList(std::string("InstallableOptionList"), keywords, 0);
  results_.clear();
  const AdcSource source{*backEnd_, device_, *manager_, data_};
  MapInstallableOptions(source, keywords, &results_);
  MapDualColorLimit(source, &results_);
  MapDiffusionValues(source, &results_);
  // A feature the driver's customisation locks takes no other option from
  // the device: then nothing is applied.
  CCustomizeInfo customized(manager_);
  // All results are checked before the first is written, so a lock leaves none of them applied. A
  // locked feature is no obstacle if the device reports the very option it is locked to.
  for (const auto& [feature, option] : results_)
    if (customized.IsNotChange(feature.c_str()) && !customized.IsLockedTo(feature.c_str(), option.c_str())) {
      ShowLockedMessage();
      results_.clear();
      return false;
    }
  for (const auto& [feature, option] : results_) manager_->SetValue(feature, option);
  trays_.clear();
  // Runs after the lock check because MapTrayPapers itself writes custom names to the model, which
  // must not happen when nothing is to be applied.
  if (MapTrayPapers(source, results_, &trays_) == S_OK)
    for (const auto& [feature, option] : trays_) manager_->SetValue(feature, option);
  // Comes after all values are set, so the constraints are resolved on the new configuration and
  // the options they give are written over it.
  if (mode_ == 1 && data_ != nullptr) {
    CFinalSolutionsInfo solutions;
    data_->ResolveChange(nullptr, 0, std::string("AllProp"), std::string("OPEN"), solutions);
    for (const CstFeatureOption& solution : solutions.GetSolutions())
      manager_->SetValue(solution.feature, solution.option);
  }
  return true;
}

// Runs one whole retrieval and returns the connection's code, or kRetrievalFailed when preparation
// or applying fails. Mode 2 only finds the address, mode 3 can use the caller's, and mode 1 also
// updates the model's address and community name.
DWORD CADCInfomationControl::Retrieve(WORD mode, std::string* address) {
  // Created once, so the choice between local and network holds for the life of the object.
  if (backEnd_ == nullptr) {
    if (UsesLocalAdc())
      backEnd_ = std::make_unique<CADCIFLocal>(manager_, manager_->GetPrinterHandle());
    else
      backEnd_ = std::make_unique<CADCIFNet>();
  }
  mode_ = mode;
  const bool given = mode == 3 && address != nullptr && !address->empty();
  if (given) networkAddress_ = *address;
  DWORD result = kRetrievalFailed;
  if (PrepareRetrieval()) {
    // Set again because PrepareRetrieval may have replaced it with the model's address. The first
    // assignment covers the case where preparation fails, so the caller gets the same address
    // back.
    if (given) networkAddress_ = *address;
    result = ConnectDevice();
  }
  // A given address skips the identity step, so neither the device's own address nor an empty one
  // replaces it.
  if (given || ReadDeviceIdentity(result)) {
    if (address != nullptr) *address = networkAddress_;
    // Only kAdcOk lets the configuration be applied; any other code is returned with the model's
    // options untouched.
    if (result == kAdcOk && mode != 2 && device_ != nullptr && !ApplyDeviceConfiguration()) result = kRetrievalFailed;
  }
  if (device_ != nullptr) {
    backEnd_->CloseDevice(device_);
    // Set to null so that the destructor does not close the same handle again.
    device_ = nullptr;
  }
  return result;
}

// Uses manager_ without a test; both callers return early when it is null.
void CADCInfomationControl::SetChangeFlags() {
  for (const char* flag : {"CapsOtherChanged", "CapsPapersChanged", "CapsInputBinsChanged", "CapsExtentChanged"})
    manager_->SetValue(std::string(flag), std::string("On"));
}

void CADCInfomationControl::RetrieveAndReport(std::string* address) {
  if (manager_ == nullptr) return;
  const DWORD result = Retrieve(1, address);
  if (result == kAdcOk) SetChangeFlags();
  // A partial result also counts as "On", although the change flags and the success text 30107 are
  // kept for kAdcOk.
  const bool on = result == kAdcOk || result == kAdcPartly;
  if (data_ == nullptr) return;
  if (std::string feature; SUCCEEDED(GetBidiFeatureKeyword(data_, &feature)))
    manager_->SetValue(feature, std::string(on ? "On" : "Off"));
  std::u16string text;
  if (data_->LoadString(result == kAdcOk ? 30107u : 30108u, text)) manager_->SetValue(std::string("ADCResult"), text);
}

// Tries a device under a given address and community name by putting both into the model for the
// length of the run. The address stays only if the run gives kAdcOk; the old community name is put
// back either way.
DWORD CADCInfomationControl::RetrieveFromAddress(const std::string& address, const std::string& community) {
  if (manager_ == nullptr) return kRetrievalFailed;
  // Both old settings must be read before the new ones are written, or there would be nothing to
  // restore.
  const std::string oldAddress = Value(*manager_, "NetworkAddress");
  const std::string oldCommunity = Value(*manager_, "CommunityName");
  // The community name arrives in the ANSI code page, while the model and the fields hold UTF-8.
  const std::string utf8Community = AnsiToUtf8(community);
  manager_->SetValue(std::string("NetworkAddress"), address);
  manager_->SetValue(std::string("CommunityName"), utf8Community);
  // Kept here too: a description without the two settings still asks the
  // device at the given address.
  networkAddress_ = address;
  communityName_ = utf8Community;
  // A copy, because Retrieve writes the address back through its pointer and the parameter is
  // const.
  std::string tried = address;
  const DWORD result = Retrieve(3, &tried);
  if (result != kAdcOk)
    manager_->SetValue(std::string("NetworkAddress"), oldAddress);
  else
    SetChangeFlags();
  manager_->SetValue(std::string("CommunityName"), oldCommunity);
  return result;
}

}  // namespace Kzpf
