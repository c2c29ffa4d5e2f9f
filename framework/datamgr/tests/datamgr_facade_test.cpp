// The whole facade for an installed P7410 queue: the real device-model
// manager over the description model, the stand-in core driver and the
// public DEVMODE, the layout handler and the resource libraries, reached
// only through IDataMgr. The queue's driver is customised the way an
// administrator does it: a pre-configured default in the customisation file
// and a customised default and a locked feature in the description.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>
#include <windows.h>

#include "DataMgr.h"
#include "DeviceModelMgr.h"
#include "DevmodeHandler.h"
#include "qvdrvinst/DriverInstall.h"
#include "DxdSingleton.h"
#include "FakeCstHandler.h"
#include "LayoutHandler.h"
#include "ResourceHandler.h"
#include "fresh_machine.h"
#include "installed_p7410.h"
#include "qvcoredrv/CoreDriver.h"
#include "qvplat/machine.h"
#include "win/printcore.h"
#include "win/winspool.h"

namespace fs = std::filesystem;
using namespace Kzpf;

namespace {

using Strings = std::vector<std::string>;

// What the administrator changed: the customisation file pre-configures the
// TrueType handling, the description marks the driver customised, gives the
// output bin a customised default and locks pages-per-sheet to 2-up.
const char kPreConfiguration[] = "\r\n[DEFAULT]\r\nFont_subst.default=1\r\n";
const char kCustomisedFeatures[] =
    "\r\n*CustomizedDriver: True\r\n"
    "*Feature: OutputBin\r\n{\r\n    *CustomizeFlag: DefaultOption\r\n    *CustomizedDefault: RearTray\r\n}\r\n"
    "*Feature: MultipleUp\r\n{\r\n    *CustomizeFlag: NotChange\r\n    *CustomizedDefault: 2Up\r\n}\r\n";

fs::path ShippedData() {
  std::error_code ec;
  return qvdrvinst::FindShippedData(fs::read_symlink("/proc/self/exe", ec).parent_path());
}

std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The option the core driver keeps for a feature in its current DEVMODE.
std::string CoreOption(const qvcoredrv::CoreDriverInstance& core, const char* feature) {
  PCSTR option = nullptr;
  if (core.Helper()->GetOption(nullptr, 0, feature, &option) != S_OK || option == nullptr) return "<none>";
  return option;
}

// The services one UI session wires into its data manager, in the order an
// owner makes them; the core driver outlives the manager.
// The DEVMODE is the one saved with the queue, as the print system hands it
// over, when the core driver and the plug-ins take it (fromQueue); else a new
// one with the plug-ins' private block, as the UI plug-in's DevMode entry
// makes it.
struct Facade {
  Facade(const fs::path& coreFile, HANDLE printer)
      : handler(printer, CDevmodeHandler::kUiPlugIn),
        core(kzfwtest::MakeSessionCore(printer, qvplat::FromUtf8(coreFile.string()), u"P7410", handler, &fromQueue)) {
    EXPECT_TRUE(core->Ok()) << core->Error();
  }

  void Wire(CDeviceDescription_PlugIn_bin* description, HANDLE printer) {
    resources = std::make_unique<CResourceHandler>(description->GetSourcePath());
    data.SetDeviceModelMgr(&manager);  // first: the next setters reach it
    data.SetLayoutHandler(&layout);
    data.SetCstHandler(&cst);
    data.SetResourceHandler(resources.get());
    data.SetCoreUI(core->UI(), core->UIObject());
    if (core->PS() != nullptr) data.SetCoreHelperPS(core->PS());
    if (core->Uni() != nullptr) data.SetCoreHelperUni(core->Uni());
    data.SetDeviceDescription(description);
    data.SetPublicDevmode(core->Devmode());
    data.SetPrinterHandle(printer);
    ASSERT_EQ(manager.Initialize(0, 0, 0), S_OK);
    PrivateDevmodeBlock* block = nullptr;
    if (fromQueue) {
      block = TakeHandedInBlock(handler, core->Devmode(), core->DevmodeSize(), static_cast<int>(core->Data()->Kind()));
    } else {
      data.LoadSettings(printer, 0, true, false);
      block = AnswerDefaultRequest(handler, core->Devmode(), &manager);
    }
    ASSERT_NE(block, nullptr);
    data.SetPrivateDevmode(block);
    ASSERT_EQ(manager.Initialize(0, 0, 0), S_OK);
    ASSERT_TRUE(layout.Initialize(description, &manager));
    data.LoadSettings(printer, 0, true, false);
  }

  std::string Value(const std::string& feature) {
    std::string value;
    return SUCCEEDED(data.GetValue(feature, value)) ? value : "<failed>";
  }

  // Saves the session's DEVMODE with the queue, as the sheets' OK does.
  void StoreDevmode(HANDLE printer) {
    ASSERT_EQ(qvcoredrv::StoreQueueDevmode(printer, core->Devmode()), 0u) << "storing the queue's DEVMODE";
  }

  CDevmodeHandler handler;
  bool fromQueue = false;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core;
  CDeviceModelMgr manager;
  CLayoutHandler layout;
  cstfake::FakeCstHandler cst;
  std::unique_ptr<CResourceHandler> resources;
  CDataMgr data;
};

class DataMgrFacadeTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    if (HasFatalFailure()) return;
    // The shipped description files with the administrator's changes, in a
    // host folder of the test's own.
    const fs::path shipped = ShippedData();
    std::error_code ec;
    data_ = root() / "host-data";  // inside the test's machine, removed with it
    fs::remove_all(data_, ec);
    ASSERT_TRUE(fs::create_directories(data_, ec)) << ec.message();
    for (const fs::directory_entry& entry : fs::directory_iterator(shipped)) {
      if (entry.is_regular_file()) fs::copy_file(entry.path(), data_ / entry.path().filename());
    }
    std::ofstream(data_ / "P7410.dxd", std::ios::app | std::ios::binary) << kCustomisedFeatures;
    std::string cfg = ReadHostFile(data_ / "P7410.cfg");
    const size_t section = cfg.rfind("\n[DEFAULT]");  // the section, not the comment naming it
    ASSERT_NE(section, std::string::npos);
    cfg.replace(section + 1, std::string::npos, kPreConfiguration + 2);
    std::ofstream(data_ / "P7410.cfg", std::ios::trunc | std::ios::binary) << cfg;

    qvdrvinst::InstallOptions options;
    options.dataDir = data_;
    for (const char* module : qvdrvinst::kResourceModules) options.modules.push_back(qvplat::ModuleOutputDir() / module);
    try {
      installed_ = qvdrvinst::InstallP7410(options);
    } catch (const std::exception& e) {
      FAIL() << "installing the P7410 driver: " << e.what();
    }
    ASSERT_TRUE(installed_.skippedModules.empty());
    // As the administrator who installed it: the printer-wide settings are
    // saved into the printer's data.
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(installed_.printerName.data(), &printer_, &access)) << GetLastError();
    try {
      description_ = CDXDSingleton::GetInstance()->GetDeviceDescription(printer_);
    } catch (const std::exception& e) {
      FAIL() << "loading the description: " << e.what();
    }
    ASSERT_NE(description_, nullptr);
    // The administrator's printing defaults, saved with the queue: what the
    // print system hands every later session.
    Facade first(CoreFile("P7410.gpd"), printer_);
    ASSERT_FALSE(first.fromQueue) << "a new queue has no DEVMODE of its own";
    ASSERT_NO_FATAL_FAILURE(first.Wire(description_, printer_));
    ASSERT_NO_FATAL_FAILURE(first.StoreDevmode(printer_));
  }

  void TearDown() override {
    if (printer_ != nullptr) ClosePrinter(printer_);
    std::error_code ec;
    if (!data_.empty()) fs::remove_all(data_, ec);
    qvtest::FreshMachine::TearDown();
  }

  fs::path CoreFile(const char* name) const { return data_ / name; }

  fs::path data_;
  qvdrvinst::InstallResult installed_;
  HANDLE printer_ = nullptr;
  CDeviceDescription_PlugIn_bin* description_ = nullptr;
};

}  // namespace

TEST_F(DataMgrFacadeTest, EveryControlOfBothSheetsReadsItsFeature) {
  Facade f(CoreFile("P7410.gpd"), printer_);
  // The session works on the DEVMODE saved with the queue.
  ASSERT_TRUE(f.fromQueue);
  EXPECT_EQ(qvcoredrv::QueueDevmode(printer_),
            std::vector<BYTE>(reinterpret_cast<const BYTE*>(f.core->Devmode()),
                              reinterpret_cast<const BYTE*>(f.core->Devmode()) + f.core->DevmodeSize()));
  ASSERT_NO_FATAL_FAILURE(f.Wire(description_, printer_));
  IDataMgr& data = f.data;

  Strings features;
  ASSERT_EQ(data.GetFeatureList(features), S_OK);
  const std::set<std::string> known(features.begin(), features.end());

  // Each template comes from the library of its kind: the P7410's own tabs and its page layout, poster and booklet,
  // header and footer, margins and watermark editor dialogs from its layouts, the other dialogs from the job,
  // special pages and favorites libraries; the tree tabs are drawn in code and the paper menus are no template.
  const std::map<std::string, std::u16string> libraryOf = {
      {"DLG_D003_SamplePrint", u"kzjobdlgl.dll"},
      {"DLG_D035_AddCovers", u"kzspdlgl.dll"},      {"DLG_D036_AddInserts", u"kzspdlgl.dll"},
      {"DLG_D037_AddExceptions", u"kzspdlgl.dll"},  {"DLG_D039_SPAdvancedPaperSelection", u"kzspdlgl.dll"},
      {"DLG_D045_SpecialPages", u"kzjobdlgl.dll"},  {"DLG_D048_EditSetting", u"kzfavl.dll"},
      {"DLG_D052_CustomForm", u"kzjobdlgl.dll"},    {"DLG_D058_SaveSetting", u"kzfavl.dll"},
      {"DLG_D220_Zoom", u"kzjobdlgl.dll"},          {"TAB_T007_Advanced", u""},
      {"TAB_T008_AdvancedConfiguration", u""},      {"MN_CoverSelectPaper", u""},
      {"MN_BackCoverSelectPaper", u""},             {"MN_InsertSelectPaper", u""},
      {"MN_ExceptionSelectPaper", u""},
  };
  // Summaries, previews and the about box's texts show what other features hold and keep no value of their own.
  const std::set<std::string> displayOnly = {"FrontCoverPaper", "BackCoverPaper",    "InsertPaper",
                                             "ExceptionPaper",  "JobPaperReference", "PageLayoutPreview",
                                             "AboutText"};

  int controls = 0;
  for (const char* sheet : {"DOCPROP", "DEVPROP"}) {
    StringList items;
    ASSERT_TRUE(data.EnumTopLevels(sheet, items));
    ASSERT_FALSE(items.empty()) << sheet;
    for (const std::string& item : items) {
      const auto named = libraryOf.find(item);
      const std::u16string expected = named == libraryOf.end() ? u"kzp7410l.dll" : named->second;
      std::u16string library;
      DWORD id = 0;
      EXPECT_EQ(data.GetLayoutResource(item, "Resource", library, id), !expected.empty()) << item;
      EXPECT_EQ(library, expected) << item;
      StringList children;
      ASSERT_TRUE(data.EnumLayout(item, children, true));
      for (const std::string& control : children) {
        SCOPED_TRACE(control);
        std::string feature;
        // A tree lists features on its nodes, not its own; a menu's separator shows none.
        if (control.rfind("TV_", 0) == 0 || control.rfind("MS_", 0) == 0) {
          EXPECT_FALSE(data.GetLayoutFeature(control, feature));
          continue;
        }
        ASSERT_TRUE(data.GetLayoutFeature(control, feature));
        ++controls;
        std::u16string name;
        EXPECT_TRUE(data.GetFeatureDisplayName(feature, name)) << feature;
        EXPECT_FALSE(name.empty()) << feature;
        if (known.count(feature) == 0) continue;  // a button's pseudo-feature
        Strings action;
        data.GetFeatureAttribute(feature, "*Action:", action);
        if (!action.empty()) continue;  // a button: it opens a dialog or is handled in code and keeps no value
        std::string value;
        if (displayOnly.count(feature)) {
          EXPECT_FALSE(SUCCEEDED(data.GetValue(feature, value))) << feature;
          continue;
        }
        ASSERT_EQ(data.GetValue(feature, value), S_OK) << feature;
        Strings options;
        if (SUCCEEDED(data.GetOptionList(feature, options, 0)) && !options.empty()) {
          EXPECT_GE(data.IsOptionAvailable(feature, value), 0) << feature << " = " << value;
          EXPECT_LT(data.IsOptionAvailable(feature, value), static_cast<int>(options.size()))
              << feature << " = " << value;
        }
      }
    }
  }
  EXPECT_EQ(controls, 183);
}

TEST_F(DataMgrFacadeTest, ChangesReachTheirStoresFeatureByFeature) {
  Facade f(CoreFile("P7410.gpd"), printer_);
  ASSERT_NO_FATAL_FAILURE(f.Wire(description_, printer_));
  IDataMgr& data = f.data;

  // A feature the core driver keeps: the change goes through the caller's
  // constraint handler and ends in the core driver's DEVMODE.
  EXPECT_EQ(f.Value("Duplex"), "None");
  EXPECT_TRUE(data.ChangeOptionSilently("Duplex", "DuplexLongEdge", &f.cst));
  EXPECT_EQ(f.Value("Duplex"), "DuplexLongEdge");
  EXPECT_EQ(CoreOption(*f.core, "Duplex"), "VERTICAL");

  // A feature of the plug-in's private part.
  EXPECT_EQ(f.Value("TonerSave"), "Off");
  DWORD result = 0;
  EXPECT_EQ(data.SetValue("TonerSave", "On", &result), S_OK);
  EXPECT_EQ(f.Value("TonerSave"), "On");

  // A number.
  EXPECT_EQ(data.SetValue("Copies", 3), S_OK);
  int copies = 0;
  EXPECT_EQ(data.GetValue("Copies", copies), S_OK);
  EXPECT_EQ(copies, 3);

  std::unique_ptr<SettingsMap> all = data.GetAllSettings();
  ASSERT_NE(all, nullptr);
  EXPECT_EQ((*all)["Duplex"], "DuplexLongEdge");
  EXPECT_EQ((*all)["TonerSave"], "On");
  EXPECT_TRUE(data.SaveSettings(printer_, 0));

  // Saved with the queue, the DEVMODE is what the print system hands the
  // next session: it sees what the core driver and the plug-ins keep in it.
  ASSERT_NO_FATAL_FAILURE(f.StoreDevmode(printer_));
  Facade second(CoreFile("P7410.gpd"), printer_);
  ASSERT_TRUE(second.fromQueue);
  ASSERT_NO_FATAL_FAILURE(second.Wire(description_, printer_));
  EXPECT_EQ(second.Value("Duplex"), "DuplexLongEdge");
  EXPECT_EQ(second.Value("TonerSave"), "On") << "the private block came with the DEVMODE";
}

TEST_F(DataMgrFacadeTest, CustomisedDefaultsAndLocksTakeEffect) {
  Facade f(CoreFile("P7410.gpd"), printer_);
  ASSERT_NO_FATAL_FAILURE(f.Wire(description_, printer_));
  IDataMgr& data = f.data;

  // The pre-configured default of the customisation file is the feature's
  // default and so its first value.
  EXPECT_EQ(f.Value("TrueTypeFont"), "UseTrueTypeFont");

  // A customised default is what the feature reports as its default.
  Strings defaults;
  ASSERT_EQ(data.GetFeatureAttribute("OutputBin", "DefaultOption", defaults), S_OK);
  EXPECT_EQ(defaults, Strings{"RearTray"});

  // A locked feature answers its customised default and refuses others.
  EXPECT_EQ(f.Value("MultipleUp"), "2Up");
  DWORD result = 0;
  EXPECT_EQ(data.SetValue("MultipleUp", "4Up", &result), S_FALSE);
  EXPECT_EQ(data.SetValue("MultipleUp", std::string("6Up")), S_FALSE);
  EXPECT_EQ(f.Value("MultipleUp"), "2Up");
  EXPECT_EQ(data.SetValue("MultipleUp", "2Up", &result), S_OK);
  Strings flag;
  ASSERT_EQ(data.GetFeatureAttribute("MultipleUp", "*CustomizeFlag:", flag), S_OK);
  EXPECT_EQ(flag, Strings{"NotChange"});
}

TEST_F(DataMgrFacadeTest, MemoryOfThePostScriptCoreIsWrittenThroughItsCallback) {
  Facade f(CoreFile("P7410.ppd"), printer_);
  EXPECT_FALSE(f.fromQueue) << "the queue's DEVMODE is the other core driver's";
  ASSERT_NO_FATAL_FAILURE(f.Wire(description_, printer_));
  IDataMgr& data = f.data;

  EXPECT_EQ(f.Value("%PSMemory"), "4096");
  DWORD result = 99;
  EXPECT_EQ(data.SetValue("UsedPSMemory", "8192", &result), S_OK);
  EXPECT_EQ(result, SETOPTIONS_RESULT_NO_CONFLICT);
  EXPECT_EQ(f.Value("%PSMemory"), "8192");
  // Longer than the core driver's option buffer: refused, nothing changed.
  EXPECT_EQ(data.SetValue(std::string("UsedPSMemory"), std::string(60, '1')), E_INVALIDARG);
  EXPECT_EQ(f.Value("%PSMemory"), "8192");
}
