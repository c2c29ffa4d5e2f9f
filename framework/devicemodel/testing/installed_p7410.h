// Test fixture: the shipped P7410 driver and its queue installed into the
// test's fresh machine as the installer does (once per test program, then
// copied into each test's machine) (description files from the
// data folder, resource libraries from the build's output folder), the queue
// opened, and its description loaded through the driver's own loader.
//
//   class MyTest : public kzfwtest::InstalledP7410 {};
//   TEST_F(MyTest, ...) { Kzpf::CDeviceModel_PlugIn model(description(), nullptr, printer()); ... }
//
// The loader keeps one description per driver for the whole process, so
// every test of a program gets the same description object; the printer
// handle is the test's own and is closed when the test ends.
// ShippedDataFile("P7410.gpd") names a shipped data file for a test's own
// stand-in core driver; InstalledManager is a device-model manager of the
// queue over such a core driver, as the plug-ins wire one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include <system_error>

#include <windows.h>

#include "DataMgr.h"
#include "DeviceDescription.h"
#include "DeviceModelMgr.h"
#include "DevmodeHandler.h"
#include "qvdrvinst/DriverInstall.h"
#include "DxdSingleton.h"
#include "fresh_machine.h"
#include "qvcoredrv/CoreDriver.h"
#include "qvplat/machine.h"
#include "SettingsSession.h"
#include "win/printcore.h"
#include "win/winspool.h"

namespace kzfwtest {

// A shipped data file of the P7410 (say "P7410.gpd"), as a host path: the
// test runner's QV_DATA_DIR, the program folder as the fallback.
inline std::u16string ShippedDataFile(const char* name) {
  std::error_code ec;
  const std::filesystem::path dir =
      qvdrvinst::FindShippedData(std::filesystem::read_symlink("/proc/self/exe", ec).parent_path());
  return qvplat::FromUtf8((dir / name).string());
}

// The data file `name` among the files of the queue's installed driver, as
// the print system hands it to the core driver: a test model's edits of its
// data reach the session. The shipped file when the driver has none of
// that name (a test's own data file).
inline std::u16string SessionDataFile(HANDLE printer, const char* name) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  if (needed != 0 && GetPrinterDriverW(printer, nullptr, 3, buffer.data(), needed, &needed)) {
    const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
    if (info->pDataFile != nullptr) {
      std::u16string file(reinterpret_cast<const char16_t*>(info->pDataFile));
      const size_t slash = file.find_last_of(u"\\/");
      file = (slash == std::u16string::npos ? std::u16string() : file.substr(0, slash + 1)) + qvplat::FromUtf8(name);
      if (GetFileAttributesW(reinterpret_cast<LPCWSTR>(file.c_str())) != INVALID_FILE_ATTRIBUTES) return file;
    }
  }
  return ShippedDataFile(name);
}

// One text edit of a shipped data file: the first `from` becomes `to`.
struct DataEdit {
  const char* file;
  std::string from, to;
};

// The installed machine is made once per test program (driver, queue and the
// description's compiled cache) and every test gets a copy of it. The loader
// keeps one description per driver in the process: a program uses either the
// shipped driver or the customised one.
class InstalledTemplate {
 public:
  static const InstalledTemplate& Get() {
    static const InstalledTemplate made({});
    return made;
  }
  // The P7410 as an administrator customises it: "*CustomizedDriver: True";
  // locked to their customised defaults: two-sided printing (long-edge
  // flipping), the paper type ("Thick1"), the paper source ("Tray2") and
  // the new plug-in setting "DriverResolution" ("dpi300"); the new settings
  // "PaperTraySelectionMethod" ("Application") and "JobTimeOut" (customised
  // default "T60").
  static const InstalledTemplate& Customized() {
    static const std::string kAdded =
        "*Feature: DriverResolution\n{\n    *rcNameID: RESDLL.STRRES.41610\n    *Name: \"Driver Resolution\"\n"
        "    *OEMDataType: OEMDM_MUST\n    *DataType: BYTE\n    *DMOrder: 090\n    *InputType: PickOne\n"
        "    *DefaultOption: dpi300\n    *CustomizeFlag: NotChange\n"
        "    *Option: dpi300\n    {\n        *Name: \"300 dpi\"\n        *Value: 0\n    }\n"
        "    *Option: dpi600\n    {\n        *Name: \"600 dpi\"\n        *Value: 1\n    }\n}\n\n"
        "*Feature: PaperTraySelectionMethod\n{\n    *rcNameID: RESDLL.STRRES.41610\n    *Name: \"Tray Selection\"\n"
        "    *OEMDataType: OEMDM_MUST\n    *DataType: BYTE\n    *DMOrder: 091\n    *InputType: PickOne\n"
        "    *DefaultOption: Application\n"
        "    *Option: Application\n    {\n        *Name: \"Application\"\n        *Value: 0\n    }\n"
        "    *Option: Driver\n    {\n        *Name: \"Driver\"\n        *Value: 1\n    }\n}\n\n";
    // The job time-out: a stored pick-one setting with a customised
    // default (the shipped P7410, a PCL XL printer, has none).
    static const std::string kTimeOut =
        "*Feature: JobTimeOut\n{\n    *rcNameID: RESDLL.STRRES.41610\n    *Name: \"Job Time-out\"\n"
        "    *OEMDataType: OEMDM_MUST\n    *DataType: BYTE\n    *DMOrder: 092\n    *InputType: PickOne\n"
        "    *DefaultOption: T60\n    *CustomizeFlag: DefaultOption\n"
        "    *Option: T0\n    {\n        *Name: \"None\"\n        *Value: 0\n    }\n"
        "    *Option: T60\n    {\n        *Name: \"60 s\"\n        *Value: 1\n    }\n}";
    static const InstalledTemplate made({
        {"P7410.dxd", "*CustomizedDriver: False", "*CustomizedDriver: True"},
        {"P7410_Features.dxi", "*Feature: WarningDisplaying", kAdded + kTimeOut + "\n\n*Feature: WarningDisplaying"},
        {"P7410_Paper.dxi", "*DdmMap: 0x000D\n    *InputType: PickOne\n    *DefaultOption: Auto",
         "*DdmMap: 0x000D\n    *InputType: PickOne\n    *DefaultOption: Tray2\n    *CustomizeFlag: NotChange"},
        {"P7410_Features.dxi", "*DdmMap: 0x0010\n    *InputType: PickOne\n    *DefaultOption: None",
         "*DdmMap: 0x0010\n    *InputType: PickOne\n    *DefaultOption: DuplexLongEdge\n    *CustomizeFlag: NotChange"},
        {"P7410_Paper.dxi", "*DMOrder: 030\n    *InputType: PickOne\n    *DefaultOption: None",
         "*DMOrder: 030\n    *InputType: PickOne\n    *DefaultOption: Thick1\n    *CustomizeFlag: NotChange"},
    });
    return made;
  }
  // The P7410 with more description files (a test model's ".dxdt") copied
  // beside the shipped data and more modules (its resource libraries)
  // installed with the shipped ones; a program keeps one such driver.
  InstalledTemplate(const std::vector<DataEdit>& edits, const std::vector<std::filesystem::path>& moreFiles,
                    const std::vector<std::filesystem::path>& moreModules)
      : InstalledTemplate(edits, &moreFiles, &moreModules) {}
  ~InstalledTemplate() {
    std::error_code ec;
    if (!root.empty() && !std::getenv("QV_KEEP_MACHINE")) std::filesystem::remove_all(root, ec);
    if (!dataCopy.empty() && !std::getenv("QV_KEEP_MACHINE")) std::filesystem::remove_all(dataCopy, ec);
  }

  std::filesystem::path root;
  std::filesystem::path dataCopy;  // the edited data files, when edited
  qvdrvinst::InstallResult installed;
  std::string error;  // why it could not be made

 private:
  explicit InstalledTemplate(const std::vector<DataEdit>& edits,
                             const std::vector<std::filesystem::path>* moreFiles = nullptr,
                             const std::vector<std::filesystem::path>* moreModules = nullptr) {
    root = qvplat::CreateFreshMachine("p7410");
    if (root.empty()) {
      error = "no folder for the installed machine";
      return;
    }
    qvdrvinst::InstallOptions options;
    // The test runner sets QV_DATA_DIR; the program folder is the fallback.
    std::error_code ec;
    options.dataDir = qvdrvinst::FindShippedData(std::filesystem::read_symlink("/proc/self/exe", ec).parent_path());
    if (!edits.empty() || (moreFiles != nullptr && !moreFiles->empty())) {
      // The edited copy lives in a fresh folder of its own, gone with the
      // template; the installing machine is made the one in use again.
      dataCopy = qvplat::CreateFreshMachine("p7410-data");
      qvplat::UseMachine(root);
      if (dataCopy.empty()) {
        error = "no folder for the edited data";
        return;
      }
      const std::filesystem::path copy = dataCopy / "data";
      std::filesystem::copy(options.dataDir, copy, std::filesystem::copy_options::recursive, ec);
      if (ec) {
        error = "copying the shipped data: " + ec.message();
        return;
      }
      for (const DataEdit& edit : edits) {
        const std::filesystem::path file = copy / edit.file;
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The edits are written with "\n"; the files may end their lines with CR LF.
        auto lines = [&](std::string t) {
          if (text.find("\r\n") == std::string::npos) return t;
          for (size_t at = t.find('\n'); at != std::string::npos; at = t.find('\n', at + 2)) t.insert(at, "\r");
          return t;
        };
        const std::string from = lines(edit.from), to = lines(edit.to);
        const size_t at = text.find(from);
        if (at == std::string::npos) {
          error = std::string("the data edit does not apply to ") + edit.file + ": " + edit.from;
          return;
        }
        text.replace(at, from.size(), to);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
      }
      if (moreFiles != nullptr) {
        for (const std::filesystem::path& file : *moreFiles) {
          std::filesystem::copy_file(file, copy / file.filename(), std::filesystem::copy_options::overwrite_existing,
                                     ec);
          if (ec) {
            error = "copying " + file.string() + ": " + ec.message();
            return;
          }
        }
      }
      options.dataDir = copy;
    }
    for (const char* module : qvdrvinst::kResourceModules) options.modules.push_back(qvplat::ModuleOutputDir() / module);
    if (moreModules != nullptr) options.modules.insert(options.modules.end(), moreModules->begin(), moreModules->end());
    try {
      installed = qvdrvinst::InstallP7410(options);
    } catch (const std::exception& e) {
      error = std::string("installing the P7410 driver: ") + e.what();
      return;
    }
    if (!installed.skippedModules.empty()) {
      error = "resource library not built: " + installed.skippedModules.front().string();
      return;
    }
    // Loaded once here, so that every copy finds the compiled cache.
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(installed.printerName.data(), &printer, &access)) {
      error = "OpenPrinterW " + qvplat::ToUtf8(installed.printerName) + ": " + std::to_string(GetLastError());
      return;
    }
    try {
      Kzpf::CDXDSingleton::GetInstance()->GetDeviceDescription(printer);
    } catch (const std::exception& e) {
      error = std::string("loading the P7410 description: ") + e.what();
    }
    ClosePrinter(printer);
  }
};

class InstalledP7410 : public qvtest::FreshMachine {
 protected:
  // The driver the machine has installed.
  virtual const InstalledTemplate& Template() const { return InstalledTemplate::Get(); }

  void SetUp() override {
    const InstalledTemplate& made = Template();
    ASSERT_TRUE(made.error.empty()) << made.error;
    qvtest::FreshMachine::SetUp();
    if (HasFatalFailure()) return;
    const std::string copied = qvtest::CopyMachine(made.root, root());
    ASSERT_TRUE(copied.empty()) << copied;
    installed_ = made.installed;
    // As the administrator who installed it: the printer's identity and the
    // per-user settings keyed by it need printer-data writes.
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(installed_.printerName.data(), &printer_, &access))
        << "OpenPrinterW " << qvplat::ToUtf8(installed_.printerName) << ": " << GetLastError();
    try {
      description_ = Kzpf::CDXDSingleton::GetInstance()->GetDeviceDescription(printer_);
    } catch (const std::exception& e) {
      FAIL() << "loading the P7410 description: " << e.what();
    }
    ASSERT_NE(description_, nullptr);
  }

  void TearDown() override {
    if (printer_ != nullptr) ClosePrinter(printer_);
    printer_ = nullptr;
    description_ = nullptr;
    qvtest::FreshMachine::TearDown();
  }

  // The open queue "P7410" (full access).
  HANDLE printer() const { return printer_; }
  // The queue's description, owned by the loader.
  Kzpf::CDeviceDescription_PlugIn_bin* description() const { return description_; }
  // What the installer made: driver, queue, port and dependent files.
  const qvdrvinst::InstallResult& installed() const { return installed_; }

 private:
  qvdrvinst::InstallResult installed_;
  HANDLE printer_ = nullptr;
  Kzpf::CDeviceDescription_PlugIn_bin* description_ = nullptr;
};

// The queue of the customised P7410 (InstalledTemplate::Customized).
class CustomizedP7410 : public InstalledP7410 {
 protected:
  const InstalledTemplate& Template() const override { return InstalledTemplate::Customized(); }
};

// Puts a built module among the driver's files (its version 3 folder) under
// its Windows name, as the driver's set-up would: "kzzadc.so" as
// "kzzadc.dll".
inline void InstallDriverModule(const char* module, const char16_t* dllName) {
  WCHAR folder[MAX_PATH] = {};
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &needed));
  bool ok = false;
  const std::string target = qvplat::ToHostPathForWriting(std::u16string(folder) + u"\\3\\" + dllName, &ok);
  ASSERT_TRUE(ok);
  std::filesystem::copy_file(qvplat::ModuleOutputDir() / module, target,
                             std::filesystem::copy_options::overwrite_existing);
}

// The size of the plug-ins' private block for a description (header and
// the devmode storage's data), to make a core driver's DEVMODE with.
inline DWORD PrivateBlockSize(HANDLE printer, Kzpf::CDeviceDescription_PlugIn* description) {
  Kzpf::CPreservation_Devmode layout;
  layout.Initialize(description, printer, "OEMDM_MUST", nullptr, nullptr, false);
  return layout.GetDataSize() + Kzpf::kPrivateDevmodeHeaderBytes;
}

// Makes the last `blockSize` driver-extra bytes of the manager's DEVMODE a
// private block holding the description default of every feature it keeps,
// and binds the manager to it. The block, or null.
inline Kzpf::PrivateDevmodeBlock* FillPrivateBlock(Kzpf::CDeviceModelMgr& manager, DEVMODEW* devmode,
                                                   DWORD blockSize) {
  if (devmode == nullptr || devmode->dmDriverExtra < blockSize) return nullptr;
  auto* block = reinterpret_cast<Kzpf::PrivateDevmodeBlock*>(reinterpret_cast<BYTE*>(devmode) + devmode->dmSize +
                                                              devmode->dmDriverExtra - blockSize);
  std::memset(block, 0, blockSize);
  block->dwSize = block->dwSizeCopy = blockSize;
  block->dwSignature = block->dwSignatureCopy = Kzpf::kPrivateDevmodeSignature;
  block->dwVersion = block->dwVersionCopy = Kzpf::kPrivateDevmodeVersion;
  Kzpf::CPreservation_Devmode layout;
  layout.Initialize(manager.GetDeviceDescription(), manager.GetPrinterHandle(), "OEMDM_MUST", nullptr, nullptr, false);
  const Kzpf::FeatureBuffer data{reinterpret_cast<BYTE*>(block) + Kzpf::kPrivateDevmodeHeaderBytes,
                                 blockSize - Kzpf::kPrivateDevmodeHeaderBytes};
  for (const auto& [keyword, cell] : layout.Cells()) {
    std::string text;
    cell->GetDefaultText(&text);
    cell->SetText(data, text.c_str());
  }
  manager.SetPrivateDevmode(block);
  return SUCCEEDED(manager.Initialize(manager.GetInitializeMode(), 0, 0)) ? block : nullptr;
}

// The stand-in core driver of a session over the queue, handed the DEVMODE
// saved with the queue as the print system hands it to the driver: over that
// DEVMODE when this core driver and the plug-ins' handler take it as it is
// (*fromQueue true), else over a new default DEVMODE with room for the
// plug-ins' private block. The caller checks Ok().
inline std::unique_ptr<qvcoredrv::CoreDriverInstance> MakeSessionCore(HANDLE printer, const std::u16string& dataFile,
                                                                      std::u16string_view deviceName,
                                                                      Kzpf::CDevmodeHandler& handler,
                                                                      bool* fromQueue) {
  *fromQueue = false;
  if (std::vector<BYTE> saved = qvcoredrv::QueueDevmode(printer); !saved.empty()) {
    auto core = std::make_unique<qvcoredrv::CoreDriverInstance>(dataFile, std::move(saved));
    if (core->Ok() && Kzpf::TakeHandedInBlock(handler, core->Devmode(), core->DevmodeSize(),
                                              static_cast<int>(core->Data()->Kind())) != nullptr) {
      *fromQueue = true;
      return core;
    }
  }
  return std::make_unique<qvcoredrv::CoreDriverInstance>(dataFile, deviceName, handler.GetSize(nullptr));
}

// A UI plug-in's settings session of the queue over a stand-in core driver of
// its own (a shipped data file), opened on the default settings as the
// property sheets open it: wired first, then bound to the private block of
// the DEVMODE the queue hands over when the plug-ins take it as it is, else
// to the default the UI plug-in's DevMode entry answers. Stops at the first
// failure as a fatal one of the test (call it in ASSERT_NO_FATAL_FAILURE).
// The caller keeps the three and lets them go session first.
void OpenUiSession(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description,
                   std::unique_ptr<Kzpf::CDevmodeHandler>& handler, std::unique_ptr<qvcoredrv::CoreDriverInstance>& core,
                   std::unique_ptr<Kzpf::CSettingsSession>& session, const char* dataFile = "P7410.gpd",
                   std::u16string_view deviceName = u"P7410");

// A device-model manager of the queue over a stand-in core driver of its own
// (a shipped data file), Initialized, and on request a data manager on top
// of it:
//
//   kzfwtest::InstalledManager made;
//   ASSERT_NO_FATAL_FAILURE(made.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
//   made.manager->GetValue(...);
//
// Start stops at the first failure (the core driver not made, the helper of
// its kind missing, Initialize refused) as a fatal one of the test. The data
// manager goes before the manager, the manager before the core driver it
// borrows.
//
// The DEVMODE is the one saved with the queue (StoreDevmode) when the queue
// has one that this core driver and the plug-ins take as it is (fromQueue),
// as the print system hands it over. Otherwise it is a new one: the core
// driver's default with the plug-ins' private block after the core driver's
// part, made as the UI plug-in's DevMode entry makes it (OEMDM_SIZE, then
// OEMDM_DEFAULT: the stored default, else a new one built through the
// manager). The manager is bound to its block.
struct InstalledManager {
  void Start(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description, const char* dataFile,
             std::u16string_view deviceName, BYTE mode, bool withDataMgr = false) {
    handler = std::make_unique<Kzpf::CDevmodeHandler>(printer, Kzpf::CDevmodeHandler::kUiPlugIn);
    core = MakeSessionCore(printer, SessionDataFile(printer, dataFile), deviceName, *handler, &fromQueue);
    ASSERT_TRUE(core->Ok()) << dataFile << ": " << core->Error();
    if (core->Data()->Kind() == qvcoredrv::CoreKind::kPscript) {
      ASSERT_NE(core->PS(), nullptr) << dataFile;
    } else {
      ASSERT_NE(core->Uni(), nullptr) << dataFile;
    }
    manager = std::make_unique<Kzpf::CDeviceModelMgr>();
    // The helper of the core driver's kind; the other stays null. No
    // private block yet: it is taken from the DEVMODE or made below.
    Kzpf::SettingsParts parts;
    parts.printer = printer;
    parts.description = description;
    parts.corePS = core->PS();
    parts.coreUni = core->Uni();
    parts.publicDevmode = core->Devmode();
    parts.initializeMode = mode;
    if (fromQueue) {
      ASSERT_EQ(Kzpf::WireSettings(*manager, parts), S_OK) << dataFile;
      privateBlock = Kzpf::TakeHandedInBlock(*handler, core->Devmode(), core->DevmodeSize(),
                                             static_cast<int>(core->Data()->Kind()));
    } else {
      ASSERT_EQ(Kzpf::OpenSettings(*manager, parts, Kzpf::SettingsKind::kDefault, Kzpf::LoadMark::kLeaveUnmarked),
                S_OK)
          << dataFile;
      privateBlock = Kzpf::AnswerDefaultRequest(*handler, core->Devmode(), manager.get());
    }
    ASSERT_NE(privateBlock, nullptr) << dataFile;
    parts.privateDevmode = privateBlock;
    ASSERT_EQ(Kzpf::WireSettings(*manager, parts), S_OK) << dataFile;
    if (withDataMgr) {
      data = std::make_unique<Kzpf::CDataMgr>();
      data->SetDeviceModelMgr(manager.get());
    }
  }

  // Saves the DEVMODE as the queue's, as the printing defaults' sheet does;
  // a later Start over the queue is handed it.
  void StoreDevmode(HANDLE printer) const {
    ASSERT_EQ(qvcoredrv::StoreQueueDevmode(printer, core->Devmode()), 0u) << "storing the queue's DEVMODE";
  }

  // Gone in the order they were made backwards.
  void Reset() {
    data.reset();
    manager.reset();
    core.reset();
    handler.reset();
  }

  std::unique_ptr<Kzpf::CDevmodeHandler> handler;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core;
  Kzpf::PrivateDevmodeBlock* privateBlock = nullptr;  // inside core's DEVMODE
  bool fromQueue = false;  // the DEVMODE is the queue's saved one
  std::unique_ptr<Kzpf::CDeviceModelMgr> manager;
  std::unique_ptr<Kzpf::CDataMgr> data;  // with withDataMgr only
};

}  // namespace kzfwtest
