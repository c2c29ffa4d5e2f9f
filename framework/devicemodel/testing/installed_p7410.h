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

// The installed machine is made once per test program (driver, queue and the
// description's compiled cache) and every test gets a copy of it.
class InstalledTemplate {
 public:
  static const InstalledTemplate& Get() {
    static const InstalledTemplate made;
    return made;
  }
  ~InstalledTemplate() {
    std::error_code ec;
    if (!root.empty() && !std::getenv("QV_KEEP_MACHINE")) std::filesystem::remove_all(root, ec);
  }

  std::filesystem::path root;
  qvdrvinst::InstallResult installed;
  std::string error;  // why it could not be made

 private:
  InstalledTemplate() {
    root = qvplat::CreateFreshMachine("p7410");
    if (root.empty()) {
      error = "no folder for the installed machine";
      return;
    }
    qvdrvinst::InstallOptions options;
    // The test runner sets QV_DATA_DIR; the program folder is the fallback.
    std::error_code ec;
    options.dataDir = qvdrvinst::FindShippedData(std::filesystem::read_symlink("/proc/self/exe", ec).parent_path());
    for (const char* module : {"kzp7410s.so", "kzp7410l.so", "kzp7410b.so"}) {
      options.modules.push_back(qvplat::ModuleOutputDir() / module);
    }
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
  void SetUp() override {
    const InstalledTemplate& made = InstalledTemplate::Get();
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
    core = MakeSessionCore(printer, ShippedDataFile(dataFile), deviceName, *handler, &fromQueue);
    ASSERT_TRUE(core->Ok()) << dataFile << ": " << core->Error();
    if (core->Data()->Kind() == qvcoredrv::CoreKind::kPscript) {
      ASSERT_NE(core->PS(), nullptr) << dataFile;
    } else {
      ASSERT_NE(core->Uni(), nullptr) << dataFile;
    }
    manager = std::make_unique<Kzpf::CDeviceModelMgr>();
    manager->SetPrinterHandle(printer);
    manager->SetDeviceDescription(description);
    // The helper of the core driver's kind; the other stays null.
    manager->SetCoreHelperPS(core->PS());
    manager->SetCoreHelperUni(core->Uni());
    manager->SetPublicDevmode(core->Devmode());
    ASSERT_EQ(manager->Initialize(mode, 0, 0), S_OK) << dataFile;

    if (fromQueue) {
      privateBlock = Kzpf::TakeHandedInBlock(*handler, core->Devmode(), core->DevmodeSize(),
                                             static_cast<int>(core->Data()->Kind()));
    } else {
      manager->LoadSettings(printer, 0, /*markLoaded=*/false, false);
      privateBlock = Kzpf::AnswerDefaultRequest(*handler, core->Devmode(), manager.get());
    }
    ASSERT_NE(privateBlock, nullptr) << dataFile;
    manager->SetPrivateDevmode(privateBlock);
    ASSERT_EQ(manager->Initialize(mode, 0, 0), S_OK) << dataFile;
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
