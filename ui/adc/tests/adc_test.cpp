// The device-configuration back end and the rules that turn the printer's
// answers into the installed options of the P7410: the process's library
// path, the texts taken from the library, and the option each answer gives.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "AdcInterface.h"
#include "AdcRetrieval.h"
#include "HostFlag.h"
#include "MockDeviceModelMgr.h"
#include "adc_local.h"
#include "PrinterSim.h"
#include "installed_p7410.h"
#include "qvplat/devices.h"
#include "qvplat/machine.h"
#include "win/winspool.h"

namespace {

using namespace Kzpf;

// The library path is fixed by the first retrieval of the process; a path
// that does not fit, or names no absolute place, is never stored (a cut
// path would load another file).
TEST(AdcLibraryPath, OnlyAWholeAbsolutePathIsStoredAndItStays) {
  EXPECT_FALSE(SetAdcDllPath(""));
  EXPECT_FALSE(SetAdcDllPath("kzzadc.dll")) << "found by search, from wherever";
  // The path is 3 + 300 + 11 = 314 characters long, more than the 260 of MAX_PATH, so it stands
  // for the case that could only be stored cut.
  EXPECT_FALSE(SetAdcDllPath("C:\\" + std::string(300, 'a') + "\\kzzadc.dll")) << "would be cut";
  // The stored path is state of the whole process. It is still empty here only because the refused
  // calls left nothing behind and nothing stored a path earlier in the same process.
  EXPECT_EQ(AdcDllPath(), "");
  const std::string path = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kzzadc.dll";
  EXPECT_TRUE(SetAdcDllPath(path));
  EXPECT_TRUE(SetAdcDllPath(path)) << "the same library again";
  // Once a path is stored, acceptance depends on its being the same path again. A different one is
  // refused and must leave the stored one as it was, which the next check reads back.
  EXPECT_FALSE(SetAdcDllPath("C:\\Other\\kzzadc.dll")) << "a second library in the same process";
  EXPECT_EQ(AdcDllPath(), path);
  CADCIFNet back;
  // Failure has three forms in this interface: OpenLibrary returns 0, the value calls return
  // kAdcFailed, and OpenDevice returns a null handle.
  EXPECT_EQ(back.OpenLibrary("C:\\Other\\kzzadc.dll"), 0u);
  char text[8] = "kept";
  EXPECT_EQ(back.GetValueString(nullptr, "_KZZADC_NetworkAddress", 0, text, sizeof text), kAdcFailed)
      << "no device open";
  EXPECT_EQ(back.OpenDevice("", "", 0), nullptr) << "the library is not there";
}

// A printer that answers from a table: flags and integers by name, a
// missing name fails.
class ScriptedDevice final : public CADCInterface {
 public:
  // A name left out of either table stands for a question the device does not answer, which the
  // rules must tell apart from an answer of 0.
  std::map<std::string, WORD> flags;
  std::map<std::string, LONG> integers;
  WORD trays = 0;
  std::vector<InputTrayInfo> records;  // the extended records; none: not offered
  // Index of the record whose reading fails. With -1 none does, because a WORD index turned into
  // an int is never negative.
  int failingRecord = -1;

  // Success is 1 here, not kAdcOk, in line with OpenLibrary of the real back ends.
  DWORD OpenLibrary(const std::string&) override { return 1; }
  // The object serves as its own handle. The methods ignore the handle they are given, so the
  // tests can pass &device without opening anything.
  void* OpenDevice(const std::string&, const std::string&, DWORD) override { return this; }
  DWORD CloseDevice(void*) override { return kAdcOk; }
  DWORD SelectDevice(void*, HWND, const std::string&, const std::string&, const std::string&) override { return kAdcOk; }
  DWORD SetAttribute(void*, const char*, const void*) override { return kAdcOk; }
  // On a missing name the caller's variable is left untouched, so a rule that ignored the return
  // code would work with whatever the variable held before.
  DWORD GetValueBoolean(void*, const char* name, WORD, WORD* flag) override {
    auto found = flags.find(name);
    if (found == flags.end()) return kAdcFailed;
    *flag = found->second;
    return kAdcOk;
  }
  DWORD GetValueInteger(void*, const char* name, WORD, LONG* value) override {
    auto found = integers.find(name);
    if (found == integers.end()) return kAdcFailed;
    *value = found->second;
    return kAdcOk;
  }
  DWORD GetValueUInteger(void*, const char*, WORD, DWORD*) override { return kAdcFailed; }
  DWORD GetValueString(void*, const char*, WORD, char*, DWORD) override { return kAdcFailed; }
  DWORD GetNumberOfInputTrayInfo(void*, WORD* count) override {
    *count = trays;
    return kAdcOk;
  }
  // An empty table makes the count itself fail instead of giving 0 trays, which is how a device
  // without the extended records looks to the caller.
  DWORD GetNumberOfInputTrayInfoEx(void*, WORD* count) override {
    if (records.empty()) return kAdcFailed;
    *count = static_cast<WORD>(records.size());
    return kAdcOk;
  }
  // The plain record always fails, whatever `trays` says, so tray papers can come from the
  // extended records alone.
  DWORD GetInputTrayInfo(void*, WORD, InputTrayInfo*) override { return kAdcFailed; }
  DWORD GetInputTrayInfoEx(void*, WORD index, InputTrayInfo* info) override {
    // The index is noted before the checks, so a read that fails is listed too and `reads` shows
    // what was asked, not what was answered.
    reads.push_back(index);
    if (index >= records.size() || static_cast<int>(index) == failingRecord) return kAdcFailed;
    *info = records[index];
    return kAdcOk;
  }
  std::vector<WORD> reads;
};

// A model with the options the P7410 does not have: its features, option
// lists and attributes from tables; the current values of `values`; the
// wide texts written are kept.
// It holds its manager rather than deriving from it: a class of the test's
// own would make the mock's vtable, and so every mocked method, here again.
class OptionsModel {
 public:
  datamgrtest::TableManager manager;
  // A reference into the mock's own map: assigning to `values` replaces the current settings that
  // the manager answers from. It has to be declared after `manager`, which it is bound to.
  Kzpf::SettingsMap& values = manager.values;
  std::map<std::string, std::vector<std::string>> options;
  std::map<std::string, std::string> defaults;                                   // feature: DefaultOption
  // Keyed by feature, option and attribute name. The name must match to the letter, with the star
  // and colon where the rule asks for them: "*pfvMediumSize:" but "PaperDimension".
  std::map<std::tuple<std::string, std::string, std::string>, std::vector<std::string>> attributes;
  std::map<std::string, std::u16string> written;

  OptionsModel() {
    using ::testing::_;
    // ON_CALL sets an answer without demanding that the call happens, and A<...> picks one of the
    // overloads of the same name. The lambdas hold `this`, so the model must stay where it was
    // built.
    ON_CALL(manager, GetOptionList(_, ::testing::A<std::vector<std::string>&>(), _))
        .WillByDefault([this](const std::string& feature, std::vector<std::string>& list, int) -> HRESULT {
          auto found = options.find(feature);
          // An unknown feature fails and leaves the caller's list alone, unlike a feature with an
          // empty list, which would succeed.
          if (found == options.end()) return E_FAIL;
          list = found->second;
          return S_OK;
        });
    ON_CALL(manager, GetFeatureAttribute(_, _, ::testing::A<std::vector<std::string>&>()))
        .WillByDefault([this](const std::string& feature, const std::string& key, std::vector<std::string>& out) {
          auto found = defaults.find(feature);
          // DefaultOption is the one feature attribute the model knows; a request for another key
          // fails even when the feature has a default.
          if (key != "DefaultOption" || found == defaults.end()) return E_FAIL;
          out = {found->second};
          return S_OK;
        });
    ON_CALL(manager, GetOptionAttribute(_, _, _, ::testing::A<std::vector<std::string>&>()))
        .WillByDefault([this](const std::string& feature, const std::string& option, const std::string& key,
                              std::vector<std::string>& out) {
          auto found = attributes.find({feature, option, key});
          if (found == attributes.end()) return E_FAIL;
          out = found->second;
          return S_OK;
        });
    // Only the wide-text overload is caught here. A second write to the same feature replaces the
    // first, so `written` holds the last text of each.
    ON_CALL(manager, SetValue(_, ::testing::A<const std::u16string&>()))
        .WillByDefault([this](const std::string& feature, const std::u16string& text) {
          written[feature] = text;
          return S_OK;
        });
  }
  // Lets the model stand directly in the manager place of an AdcSource, although it does not
  // derive from the interface.
  operator Kzpf::IDeviceModelMgr&() { return manager; }
};

// Builds a tray record with sizes in micrometres: A4, 210 x 297 mm, is 210000 x 297000. With
// `medium` left at 0 the size has to be found from width and length.
InputTrayInfo Record(uint32_t width, uint32_t length, const char* type, const char* color, uint32_t medium = 0) {
  InputTrayInfo info{};
  info.kind = 3;
  info.width = width;
  info.length = length;
  // strncpy writes no terminator when the text fills the room. Copying one character less than the
  // room into a zeroed record keeps the last byte 0, so a long name is cut but still ends.
  std::strncpy(info.paperType, type, sizeof info.paperType - 1);
  std::strncpy(info.paperColor, color, sizeof info.paperColor - 1);
  info.mediumSize = medium;
  return info;
}

// Pairs the real P7410 description, loaded through the installed manager, with scripted answers,
// so the options expected below must exist in that description or come from its defaults.
class AdcMapping : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    // A fatal failure in the base's SetUp returns from that function only. Without this check the
    // manager would be started on a printer that was not installed.
    if (HasFatalFailure()) return;
    SetPscriptHostFlag(kHostUnidrv);
    ASSERT_NO_FATAL_FAILURE(core_.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
  }
  void TearDown() override {
    // The manager was started on the base's printer and description, so it is released before the
    // base takes them down.
    core_.Reset();
    kzfwtest::InstalledP7410::TearDown();
  }
  kzfwtest::InstalledManager core_;
};

TEST_F(AdcMapping, EachAnswerGivesItsOption) {
  // A keyword without a rule is passed along as well: "NoSuchKeyword" must leave no entry and must
  // not disturb the others.
  const std::vector<std::string> keywords = {"TrayComposition", "InstalledMemory", "DuplexOption", "HardDisk",
                                             "EnvelopeTraySetting", "SelectAccountingID", "NoSuchKeyword"};
  struct Case {
    const char* what;
    std::map<std::string, WORD> flags;
    std::map<std::string, LONG> integers;
    AdcResultMap expected;
  };
  // An entry may be missing for two reasons: the device did not answer, as with HardDisk in the
  // second case, or it answered with something that fits no option, as with 768 MB.
  // TrayComposition differs: without an answer it still gets the default, "2Tray".
  const Case cases[] = {
      {"the third tray and the largest memory",
       {{"InTrayEx1", 1}, {"InTrayEx2", 1}, {"DuplexModule", 1}, {"HardDisk", 0}},
       {{"MemorySizeInMByte", 1024}, {"EnvelopeTraySetting", 1}, {"UserPromptSetting", 7}},
       {{"TrayComposition", "3Tray"}, {"InstalledMemory", "1024MB"}, {"DuplexOption", "True"},
        {"HardDisk", "False"}, {"EnvelopeTraySetting", "True"}, {"SelectAccountingID", "Both"}}},
      {"the standard trays, no duplex unit, a memory no option has",
       {{"InTrayEx1", 1}, {"InTrayEx2", 0}, {"DuplexModule", 0}},
       {{"MemorySizeInMByte", 768}, {"EnvelopeTraySetting", 2}, {"UserPromptSetting", 1}},
       {{"TrayComposition", "2Tray"}, {"DuplexOption", "False"}, {"EnvelopeTraySetting", "False"},
        {"SelectAccountingID", "UserID"}}},
      {"a fourth tray is more than the P7410 offers options for", {{"InTrayEx3", 1}}, {},
       {{"TrayComposition", "4Tray"}}},
      {"nothing answered: the trays take the description's default, nothing else is written", {}, {},
       {{"TrayComposition", "2Tray"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDevice device;
    device.flags = c.flags;
    device.integers = c.integers;
    AdcResultMap result;
    MapInstallableOptions(device, &device, *core_.manager, keywords, &result);
    // The whole maps are compared, so an entry too many fails the case just as a missing one does.
    EXPECT_EQ(result, c.expected);
  }
}

// The rules of the options the P7410 lacks, on a model that has them.
TEST(AdcRules, EachRuleGivesItsOption) {
  struct Case {
    const char* what;
    std::vector<std::string> keywords;
    std::map<std::string, WORD> flags;
    std::map<std::string, LONG> integers;
    // Settings in force before the mapping, for rules that depend on another option: the creep
    // sizes look at TrimmerSquareFold.
    std::map<std::string, std::string> current;
    AdcResultMap expected;
  };
  // The rules differ in what silence means. An unread punch unit, feeder or offset tray is written
  // as "None" or "False", while an unread fax kit or booklet count leaves no entry. A change to
  // one rule must keep its own side of this.
  const Case cases[] = {
      {"a ROM equal to a limit takes the next option",
       {"ROMVersion"}, {}, {{"PrinterRomVersionMajor", 2}, {"PrinterRomVersionMinor", 0}, {"PrinterRomVersionRevision", 5}},
       {}, {{"ROMVersion", "Rom3"}}},
      {"a ROM below the first limit", {"ROMVersion"}, {},
       {{"PrinterRomVersionMajor", 1}, {"PrinterRomVersionMinor", 1}, {"PrinterRomVersionRevision", 0}}, {},
       {{"ROMVersion", "Rom1"}}},
      {"a ROM of 0, or one part unread, writes nothing", {"ROMVersion"}, {},
       {{"PrinterRomVersionMajor", 0}, {"PrinterRomVersionMinor", 0}, {"PrinterRomVersionRevision", 0}}, {}, {}},
      {"finisher 8 and 3", {"Finisher"}, {}, {{"FinisherType", 8}}, {}, {{"Finisher", "AFinisher"}}},
      {"finisher 3 is none", {"Finisher"}, {}, {{"FinisherType", 3}}, {}, {{"Finisher", "None"}}},
      {"finisher 5 with its folder", {"Finisher"}, {{"FinisherFolder", 1}}, {{"FinisherType", 5}}, {},
       {{"Finisher", "DFinisherFold"}, {"TriFoldOutputTray", "True"}}},
      {"punch: two and three holes, three and four, none",
       {"HolePunchingSettings"}, {{"FinisherPunchHole2", 1}, {"FinisherPunchHole3", 1}}, {}, {},
       {{"HolePunchingSettings", "2_3_Holes"}}},
      {"punch three and four", {"HolePunchingSettings"}, {{"FinisherPunchHole3", 1}, {"FinisherPunchHole4", 1}}, {},
       {}, {{"HolePunchingSettings", "3_4Holes"}}},
      {"nothing read: punch, high-capacity feeder and offset tray are written all the same",
       {"HolePunchingSettings", "HCFTray", "OffsetCatchTray", "FaxKit2", "MaxBookletNumber"}, {}, {}, {},
       {{"HolePunchingSettings", "None"}, {"HCFTray", "None"}, {"OffsetCatchTray", "False"}}},
      {"the first feeder that is there", {"HCFTray", "OffsetCatchTray"},
       {{"InTrayHCFA3", 1}, {"InTrayHCF3_1", 1}, {"OffsetCatch", 1}, {"Finisher", 0}}, {}, {},
       {{"HCFTray", "HCF1A3"}, {"OffsetCatchTray", "True"}}},
      {"fax kit, booklets, mailboxes, regions",
       {"FaxKit2", "MaxBookletNumber", "PermissionMailbox1", "PermissionMailbox3", "PermissionMailbox11",
        "RegionalPaperSetting", "SwitchPaperSize", "PhonebookExpansion"},
       {}, {{"FAXType", 2}, {"FinisherBookletImpression", 25}, {"MonopolyMailboxBin", 4}, {"PaperSizeGroupSetting", 3},
            {"PaperSize8KSetting", 0}, {"FAXMaxSpeedDial", 999}}, {},
       {{"FaxKit2", "True"}, {"MaxBookletNumber", "MaxBookletNum_25"}, {"PermissionMailbox1", "True"},
        {"PermissionMailbox3", "False"}, {"RegionalPaperSetting", "Legal13"}, {"SwitchPaperSize", "GCO"},
        {"PhonebookExpansion", "True"}}},
      {"values that do not fit their room, an unknown region", {"MaxBookletNumber", "MinDigitPasscode", "RegionalPaperSetting"},
       {}, {{"FinisherBookletImpression", 1000}, {"MinPasswordLength", 100}, {"PaperSizeGroupSetting", 9}}, {}, {}},
      {"creep: the device's while the trimmer is on", {"NormalPaperCreepSize", "ThickPaperCreepSize"}, {},
       {{"TrimmingShiftValueStationaryPaper", 15}}, {{"TrimmerSquareFold", "True"}},
       {{"NormalPaperCreepSize", "15"}, {"ThickPaperCreepSize", "3"}}},
      {"creep: the default while it is off", {"NormalPaperCreepSize"}, {},
       {{"TrimmingShiftValueStationaryPaper", 15}}, {{"TrimmerSquareFold", "False"}}, {{"NormalPaperCreepSize", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OptionsModel model;
    // The order of the ROM options matters, since the limits rise along the list. HCFTray and the
    // other features have no list here, so their rules must give a result without one.
    model.options = {{"ROMVersion", {"Rom1", "Rom2", "Rom3"}},
                     {"Finisher", {"None", "AFinisher", "DFinisher", "DFinisherFold"}}};
    // A limit is the first version an option no longer covers. 1.1.0 is below 1.2 and gives Rom1;
    // 2.0.5 is past 1.2 and equal to 2.0.5, so it goes on to Rom3, which has no limit and takes
    // the rest.
    model.attributes = {{{"ROMVersion", "Rom1", "*Vantor_ROMLimit:"}, {"1.2"}},
                        {{"ROMVersion", "Rom2", "*Vantor_ROMLimit:"}, {"2.0.5"}}};
    // The creep defaults differ from the device's 15, so the result shows its source: 15 is the
    // device's answer, 2 the default while the trimmer is off, and 3 the default for thick paper,
    // which the device did not answer.
    model.defaults = {{"NormalPaperCreepSize", "2"}, {"ThickPaperCreepSize", "3"}, {"DualColorPrint", "Off"}};
    model.values = c.current;
    ScriptedDevice device;
    device.flags = c.flags;
    device.integers = c.integers;
    AdcResultMap result;
    // The source is built without a data manager, so its `data` stays null and no constraints take
    // part in the choice.
    MapInstallableOptions(AdcSource{device, &device, model}, c.keywords, &result);
    EXPECT_EQ(result, c.expected);
  }
}

TEST(AdcRules, DualColourAndDiffusionValues) {
  OptionsModel model;
  model.defaults = {{"DualColorPrint", "Off"}};
  ScriptedDevice device;
  // Three of the nine diffusion values are answered, one for each outcome: a negative one, one
  // that fits and one too long. The six unanswered ones must leave no entry.
  device.integers = {{"PrintLimitedColorSetting", 3},
                     {"DiffusionValueOfInitialLightK", -1},
                     {"DiffusionValueOfInitialDarkM", 42},
                     {"DiffusionValueOfInitialNormalC", 123}};
  AdcResultMap result;
  const AdcSource source{device, &device, model};
  MapDualColorLimit(source, &result);
  // Both calls add to the same map, so the second must keep what the first wrote.
  MapDiffusionValues(source, &result);
  EXPECT_EQ(result, (AdcResultMap{{"DualColorPrint", "On"},
                                  {"Config_DiffusionValue_BlackLow", "0"},
                                  {"Config_DiffusionValue_MagentaHigh", "42"}}))
      << "-1 is 0; three digits do not fit";
  device.integers.clear();
  result.clear();
  MapDualColorLimit(source, &result);
  EXPECT_EQ(result, (AdcResultMap{{"DualColorPrint", "Off"}})) << "unread: the default";
}

// The paper of each tray: the keys skip the fifth record and follow the
// high-capacity feeder, sizes come from the model or are written as sizes,
// custom names are taken from the device's names.
TEST(AdcRules, TrayPapersAreKeyedAndNamed) {
  OptionsModel model;
  // SpecifySize comes first in the list and must still not be taken for a paper: the 500 x 1200
  // sheet is expected as "*Size:500,1200" and the 0 x 0 one as "*Undefined".
  model.options = {{"PaperSize", {"SpecifySize", "A4", "Letter"}}, {"PaperType", {"Plain", "Glossy2"}}};
  model.attributes = {{{"PaperSize", "SpecifySize", "PaperDimension"}, {"0", "999999"}},
                      {{"PaperSize", "A4", "PaperDimension"}, {"210000", "297000"}},
                      {{"PaperSize", "Letter", "PaperDimension"}, {"215900", "279400"}},
                      {{"PaperSize", "Letter", "*pfvMediumSize:"}, {"7"}},
                      {{"PaperType", "Glossy2", "*VantorName:"}, {"glossy2"}}};
  ScriptedDevice device;
  // The first record is 500 and 1000 micrometres off A4 and must still be found as A4. The sixth
  // is A4 turned round, found as the same size but with the other direction. The fourth has the
  // useless size 1 x 1 and is recognised by its medium-size code 7, which belongs to Letter.
  device.records = {Record(210500, 296000, "stationery", "white"),
                    Record(500, 1200, "customPaper3(Blue card)", "custom2(Sky)"),
                    Record(500, 2000, "customPaper3()", "blue"),
                    Record(1, 1, "glossy2", "nothing like it", 7),
                    Record(1, 1, "never read", "x"),
                    Record(297000, 210000, "", "other"),
                    Record(0, 0, "unknown", "white")};
  AdcResultMap trays;
  ASSERT_EQ(MapTrayPapers(AdcSource{device, &device, model}, {}, &trays), S_OK);
  EXPECT_EQ(device.reads, (std::vector<WORD>{0, 1, 2, 3, 5, 6})) << "the fifth record is never read";
  // Records 0 to 3 become trays 1 to 4, and records 5 and 6 become trays 7 and 8. Direction needs
  // a clear difference: a length 1500 above the width gives LEF (500 x 2000), one only 700 above
  // it still gives SEF (500 x 1200).
  const AdcResultMap expected = {
      {"PaperSize_Tray1", "A4"}, {"PaperDirection_Tray1", "LEF"}, {"PaperType_Tray1", "Plain"},
      {"PaperColor_Tray1", "White"}, {"PaperWidth_Tray1", "210500"}, {"PaperLength_Tray1", "296000"},
      {"PaperSize_Tray2", "*Size:500,1200"}, {"PaperDirection_Tray2", "SEF"},
      {"PaperType_Tray2", "Custom_PaperType03"}, {"PaperColor_Tray2", "Custom02"}, {"PaperWidth_Tray2", "500"},
      {"PaperLength_Tray2", "1200"},
      {"PaperSize_Tray3", "*Size:500,2000"}, {"PaperDirection_Tray3", "LEF"},
      {"PaperType_Tray3", "Custom_PaperType03"}, {"PaperColor_Tray3", "Blue"}, {"PaperWidth_Tray3", "500"},
      {"PaperLength_Tray3", "2000"},
      {"PaperSize_Tray4", "Letter"}, {"PaperDirection_Tray4", "SEF"}, {"PaperType_Tray4", "Glossy2"},
      {"PaperColor_Tray4", "*Undefined"}, {"PaperWidth_Tray4", "1"}, {"PaperLength_Tray4", "1"},
      {"PaperSize_Tray7", "A4"}, {"PaperDirection_Tray7", "SEF"}, {"PaperType_Tray7", "None"},
      {"PaperColor_Tray7", "Other"}, {"PaperWidth_Tray7", "297000"}, {"PaperLength_Tray7", "210000"},
      {"PaperSize_Tray8", "*Undefined"}, {"PaperDirection_Tray8", "SEF"}, {"PaperType_Tray8", "*Undefined"},
      {"PaperColor_Tray8", "White"}, {"PaperWidth_Tray8", "0"}, {"PaperLength_Tray8", "0"},
  };
  EXPECT_EQ(trays, expected);
  // Two records name customPaper3, the second with empty parentheses. Both map to the same option,
  // and the empty name must not wipe out "Blue card".
  EXPECT_EQ(model.written["Custom_PaperType03_CustomName"], u"Blue card") << "the last custom name";
  EXPECT_EQ(model.written["Custom02_CustomName"], u"Sky");
  EXPECT_EQ(model.written["Custom05_CustomName"], u"") << "cleared first";

  // With the high-capacity feeder the third and fourth trays move on.
  device.reads.clear();
  // The feeder is recognised from the results of the installable options, passed as `installed`,
  // not from the device. The map still holds the first run's trays, so the call must drop them or
  // trays 3 and 4 would show up among the keys.
  ASSERT_EQ(MapTrayPapers(AdcSource{device, &device, model}, {{"TrayComposition", "4TrayHC"}}, &trays), S_OK);
  std::vector<std::string> keys;
  // "PaperSize_Tray" has 14 characters, so what follows position 14 is the tray number. The map is
  // sorted by text, which for single digits is also the order of the numbers.
  for (const auto& [feature, option] : trays)
    if (feature.rfind("PaperSize_Tray", 0) == 0) keys.push_back(feature.substr(14));
  EXPECT_EQ(keys, (std::vector<std::string>{"1", "2", "5", "6", "7", "8"}));

  // A record that cannot be read: nothing of the trays is written.
  device.failingRecord = 2;
  EXPECT_EQ(MapTrayPapers(AdcSource{device, &device, model}, {}, &trays), E_FAIL);
  EXPECT_TRUE(trays.empty());
}

// A P7410 on a USB port is asked through the local library over its own
// device: the printer simulator plugged in as the printer of USB001.
class AdcLocal : public adctest::LocalP7410 {};

TEST_F(AdcLocal, TheInstalledOptionsComeOverTheUsbDevice) {
  qvsim::SimulatorOptions options;
  options.duplexUnit = false;
  // The printer gives its memory in kilobytes: 1048576 / 1024 = 1024 MB.
  options.configLines = {"IN TRAYS [2 ENUMERATED]", "\tINTRAY1", "\tINTRAY2", "MEMORY=1048576"};
  ASSERT_NO_FATAL_FAILURE(Plug(options));
  // The values before the retrieval are checked so that the ones after it prove a change. Both
  // differ from what the simulator will answer.
  ASSERT_EQ(Setting("InstalledMemory"), "256MB");
  ASSERT_EQ(Setting("DuplexOption"), "True");

  CADCInfomationControl retrieval(nullptr, core_.manager.get());
  EXPECT_TRUE(retrieval.UsesLocalAdc());
  // Filled beforehand to show that Retrieve overwrites the caller's text even when the address it
  // finds is empty.
  std::string address = "kept?";
  EXPECT_EQ(retrieval.Retrieve(1, &address), kAdcOk);
  EXPECT_EQ(address, "") << "a local printer has no network address";
  EXPECT_EQ(Setting("InstalledMemory"), "1024MB") << "32 units of 32 MB";
  EXPECT_EQ(Setting("DuplexOption"), "False");
  // The simulator's log of received commands shows that the answers came over the USB device: the
  // configuration was asked for, and then the size of a tray.
  const std::vector<std::string> lines = device_->PjlLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "@PJL INFO CONFIG"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "@PJL DINQUIRE INTRAY2SIZE"), lines.end());
}

// The local back end on its own: the tray table, its bounds, the texts it
// does not give, the ports it never selects.
TEST_F(AdcLocal, TheLocalBackEndsTableAndItsBounds) {
  qvsim::SimulatorOptions options;
  options.configLines = {"IN TRAYS [1 ENUMERATED]", "\tINTRAY2"};
  ASSERT_NO_FATAL_FAILURE(Plug(options));
  WCHAR folder[MAX_PATH] = {};
  DWORD needed = 0;
  // The size is passed in bytes, not characters. The call gives the folder of the platform; the
  // driver's files lie in its subfolder 3.
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &needed));
  const std::string library = qvplat::ToUtf8(std::u16string(folder)) + "\\3\\kzpii.dll";
  const std::string driver = "Quorvel Printer P7410 PCL6";

  CADCIFLocal local(core_.manager.get(), printer());
  EXPECT_EQ(local.OpenLibrary("kzpii.dll"), 0u) << "never found by search";
  ASSERT_EQ(local.OpenLibrary(library), 1u);
  // Opening names no device. SelectDevice then ties the handle to a printer by port and driver
  // name, and a refused selection leaves the handle usable, as the four attempts on the same one
  // show.
  void* handle = local.OpenDevice("", "", 0);
  EXPECT_EQ(local.SelectDevice(handle, nullptr, "U1", driver, ""), kAdcFailed) << "too short a port";
  EXPECT_EQ(local.SelectDevice(handle, nullptr, "USB002", driver, ""), kAdcFailed) << "no printer there";
  EXPECT_EQ(local.SelectDevice(handle, nullptr, "USB001", "Another Driver", ""), kAdcFailed) << "another model";
  ASSERT_EQ(local.SelectDevice(handle, nullptr, "USB001", driver, ""), kAdcOk);

  WORD count = 0;
  ASSERT_EQ(local.GetNumberOfInputTrayInfo(handle, &count), kAdcOk);
  // The printer's reply lists INTRAY2 alone; the back end adds the multi-purpose tray itself.
  EXPECT_EQ(count, 2) << "the multi-purpose tray and Tray 2";
  InputTrayInfo info{};
  // Indexes run from 0 to count - 1, so the count is the first index out of range.
  EXPECT_EQ(local.GetInputTrayInfo(handle, count, &info), kAdcFailed) << "one past the last";
  ASSERT_EQ(local.GetInputTrayInfo(handle, 0, &info), kAdcOk);
  EXPECT_EQ(info.kind, 5u);
  ASSERT_EQ(local.GetInputTrayInfo(handle, 1, &info), kAdcOk);
  EXPECT_EQ(info.kind, 3u);
  EXPECT_STREQ(info.paperType, "Anything") << "the P7410 names no paper codes";
  char text[8] = "";
  // No network address is a successful answer with an empty text, not a failure, and so the
  // retrieval hands an empty address back to its caller.
  EXPECT_EQ(local.GetValueString(handle, "_KZZADC_NetworkAddress", 0, text, sizeof text), kAdcOk);
  EXPECT_STREQ(text, "");
  // Starts at a value that is neither 0 nor 1, so the 1 below must have been written by the call.
  WORD flag = 7;
  EXPECT_EQ(local.GetValueBoolean(handle, "DuplexModule", 0, &flag), kAdcOk);
  EXPECT_EQ(flag, 1);
  // The local back end gives its trays through the tray table, so the tray flags that the rules
  // ask for by name fail here.
  EXPECT_EQ(local.GetValueBoolean(handle, "InTrayEx1", 0, &flag), kAdcFailed) << "not a local value";
  LONG megabytes = 0;
  EXPECT_EQ(local.GetValueInteger(handle, "MemorySizeInMByte", 0, &megabytes), kAdcFailed)
      << "the printer reported no memory";
  EXPECT_EQ(local.CloseDevice(handle), kAdcOk);

  // A model name longer than its 32 characters is taken cut, never past them.
  options.model = "Printer P7410 with a model name far longer than its room";
  ASSERT_NO_FATAL_FAILURE(Plug(options));
  ASSERT_EQ(local.OpenLibrary(library), 1u);
  EXPECT_EQ(local.SelectDevice(handle, nullptr, "USB001", driver, ""), kAdcFailed);
  // The first 32 characters are "Printer P7410 with a model name " with the space at the end. This
  // driver name contains them, space included, so it is accepted; the plain P7410 name does not
  // and was refused above.
  EXPECT_EQ(local.SelectDevice(handle, nullptr, "USB001", "Quorvel Printer P7410 with a model name (PCL6)", ""),
            kAdcOk)
      << "the first 32 characters";
  local.CloseDevice(handle);
}

// The lines of the printer's configuration reply: the trays it lists and its
// memory; a reply without them, or with them cut, gives neither.
TEST_F(AdcLocal, TheConfigurationRepliesLinesNameTheTraysAndTheMemory) {
  WCHAR folder[MAX_PATH] = {};
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &needed));
  const std::string library = qvplat::ToUtf8(std::u16string(folder)) + "\\3\\kzpii.dll";
  struct Case {
    std::vector<std::string> lines;
    WORD trays;  // with the multi-purpose tray
    std::optional<LONG> megabytes;
  } cases[] = {
      {{"IN TRAYS [3 ENUMERATED]", "\tINTRAY1", "MEMORY=524288"}, 2, 512},
      {{}, 1, std::nullopt},
      {{"IN TRAYS [x]", "\tINTRAY9", "MEMORY="}, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    // front() on an empty vector is undefined, hence the separate text for the case without lines.
    SCOPED_TRACE(c.lines.empty() ? "nothing but the duplex unit" : c.lines.front());
    qvsim::SimulatorOptions options;
    options.configLines = c.lines;
    ASSERT_NO_FATAL_FAILURE(Plug(options));
    // A new back end for each case, so that no answer of the printer before can carry over.
    CADCIFLocal local(core_.manager.get(), printer());
    ASSERT_EQ(local.OpenLibrary(library), 1u);
    void* handle = local.OpenDevice("", "", 0);
    ASSERT_EQ(local.SelectDevice(handle, nullptr, "USB001", "Quorvel Printer P7410 PCL6", ""), kAdcOk);
    WORD count = 0;
    EXPECT_EQ(local.GetNumberOfInputTrayInfo(handle, &count), kAdcOk);
    EXPECT_EQ(count, c.trays);
    LONG megabytes = 0;
    // `megabytes` counts only after a successful read; a failure becomes nullopt, so unreported
    // memory is not mistaken for 0 MB.
    const bool read = local.GetValueInteger(handle, "MemorySizeInMByte", 0, &megabytes) == kAdcOk;
    EXPECT_EQ(read ? std::optional<LONG>(megabytes) : std::nullopt, c.megabytes);
    local.CloseDevice(handle);
  }
}

// Which printers are asked through the local library: those on the first
// three parallel ports and on USB ports, by the port's exact spelling.
TEST_F(AdcLocal, OnlyParallelAndUsbPortsAreLocal) {
  const struct {
    const char16_t* port;
    bool local;
  } ports[] = {{u"USB001", true}, {u"LPT1:", true}, {u"LPT3:", true}, {u"COM1:", false}, {u"FILE:", false}, {u"IP_127.0.0.1", false}};
  for (const auto& p : ports) {
    SCOPED_TRACE(qvplat::ToUtf8(p.port));
    // Changes the port in the printer's own record. No simulator is plugged in during this test,
    // so the answer must come from the port's name without a printer to talk to.
    ASSERT_NO_FATAL_FAILURE(MovePrinterTo(p.port));
    // A new control for each port, because UsesLocalAdc keeps its first answer in the object and
    // would repeat it after the printer has moved.
    EXPECT_EQ(CADCInfomationControl(nullptr, core_.manager.get()).UsesLocalAdc(), p.local);
  }
}

}  // namespace
