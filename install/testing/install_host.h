// Test helper: the host that stands in for the installation package. It lays
// out the P7410's installation media inside the machine (as the package
// hands them over), loads the driver install library by name and calls its
// exports with the found-printer and queue records, as the package does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvdrvinst/DriverInstall.h"
#include "qvdrvinst/Media.h"
#include "qvinst/LinstExports.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"

namespace qvlinsttest {

namespace fs = std::filesystem;

// The shipped data (the test runner sets QV_DATA_DIR).
inline fs::path DataDir() {
  const char* dir = std::getenv("QV_DATA_DIR");
  return fs::path(dir ? dir : "") / "P7410";
}

// The driver install library's exports, bound from the loaded module.
struct Linst {
  HMODULE module = nullptr;
  qvinst::InitializePrinterInfoFn initialize = nullptr;
  qvinst::SetSetupModeFn setSetupMode = nullptr;
  qvinst::SetDefaultDuplexModeFn setDefaultDuplex = nullptr;
  qvinst::GetInstallNumberFn installNumber = nullptr;
  qvinst::GetPrinterNumberFn printerNumber = nullptr;
  qvinst::GetExistPrinterNumberFn existPrinterNumber = nullptr;
  qvinst::CopyDriverFilePnPFn copyPnP = nullptr;
  qvinst::InstallPrinterDriverFn installDriver = nullptr;
  qvinst::GetCreatePrinterNameFn createName = nullptr;
  qvinst::CreatePrinterFn createPrinter = nullptr;
  qvinst::PrintTestPageFn printTestPage = nullptr;
  qvinst::SendFaxParamsFn sendFaxParams = nullptr;
  qvinst::ExecuteFaxSetupToolFn faxSetupTool = nullptr;
  qvinst::FreeINFFileFn freeInf = nullptr;

  Linst() {
    module = LoadLibraryA(qvinst::kLinstLibrary);
    if (!module) return;
    auto bind = [&](auto* slot, const char* name) {
      *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(GetProcAddress(module, name));
    };
    bind(&initialize, "InitializePrinterInfo");
    bind(&setSetupMode, "SetSetupMode");
    bind(&setDefaultDuplex, "SetDefaultDuplexMode");
    bind(&installNumber, "GetInstallNumber");
    bind(&printerNumber, "GetPrinterNumber");
    bind(&existPrinterNumber, "GetExistPrinterNumber");
    bind(&copyPnP, "CopyDriverFile_PnP");
    bind(&installDriver, "InstallPrinterDriver");
    bind(&createName, "GetCreatePrinterName");
    bind(&createPrinter, "CreatePrinter");
    bind(&printTestPage, "PrintTestPage");
    bind(&sendFaxParams, "SendFaxParams");
    bind(&faxSetupTool, "ExecuteFaxSetupTool");
    bind(&freeInf, "FreeINFFile");
  }
  ~Linst() {
    if (module) FreeLibrary(module);
  }
  Linst(const Linst&) = delete;
  Linst& operator=(const Linst&) = delete;
  bool Bound() const {
    return module && initialize && setSetupMode && setDefaultDuplex && installNumber && printerNumber &&
           existPrinterNumber && copyPnP && installDriver && createName && createPrinter && printTestPage &&
           sendFaxParams && faxSetupTool && freeInf;
  }
};

inline void SetText(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// A found printer as the discovery library hands it over.
inline qvinst::DiscoveredPrinterInfo Found(const std::string& display, const std::string& port, uint32_t source,
                                           const std::string& address = "", bool hasPort = false) {
  qvinst::DiscoveredPrinterInfo f{};
  SetText(f.displayName, sizeof f.displayName, display);
  SetText(f.modelName, sizeof f.modelName, qvdrvinst::kModelName);
  SetText(f.portName, sizeof f.portName, port);
  f.source = source;
  SetText(f.ipAddress, sizeof f.ipAddress, address);
  f.hasPort = hasPort ? 1 : 0;
  f.selected = 1;
  return f;
}

inline qvinst::LogicalPrinterInfo Queue(const std::string& name, int32_t found, bool share = false,
                                        const std::string& shareName = "") {
  qvinst::LogicalPrinterInfo q{};
  q.driverKind = qvinst::kDriverMain;
  SetText(q.queueName, sizeof q.queueName, name);
  q.share = share ? 1 : 0;
  SetText(q.shareName, sizeof q.shareName, shareName);
  q.colourMode = qvinst::kColourAndMono;
  q.foundIndex = found;
  q.install = 1;
  return q;
}

// A vector object over records, as the discovery library's.
template <class Record>
qvinst::RecordVector VectorOf(std::vector<Record>& records) {
  Record* first = records.empty() ? nullptr : records.data();
  return {0, first, first + records.size(), first + records.size()};
}

class InstallHost : public qvtest::FreshMachine {
 protected:
  // The media at C:\Media: small stand-in plug-ins and resource library
  // (the driver's own files need not run to be installed), the device-data
  // library stand-in, both variants.
  // With `builtModules`, the driver's own modules as the build made them
  // (a queue then has the driver's settings).
  std::string LayOutMedia(bool compressed = false, const std::vector<std::string>& variants = {"x643", "x863"},
                          bool builtModules = false) {
    const fs::path built = root() / "built";
    fs::create_directories(built);
    for (const char* name : {"kzrender.so", "kzdrvui.so", "kzp7410s.so"})
      std::ofstream(built / name, std::ios::binary) << "the module " << name << ", built for the media test";
    qvdrvinst::MediaOptions options;
    options.dataDir = DataDir();
    options.modules = {built / "kzrender.so", built / "kzdrvui.so", built / "kzp7410s.so"};
    if (builtModules) options.modules = qvdrvinst::BuiltDriverModules();
    options.deviceDataLibrary = qvplat::ModuleOutputDir() / "qvddm.so";
    options.variants = variants;
    options.compressed = compressed;
    bool ok = false;
    media_ = qvdrvinst::LayOutMedia(options, qvplat::ToHostPathForWriting(u"C:\\Media", &ok));
    EXPECT_TRUE(ok);
    return "C:\\Media\\qvlinst.ini";
  }
  // The installation package's calls for the chosen printers; the result of
  // each CreatePrinter.
  std::vector<int> Install(Linst& linst, std::vector<qvinst::DiscoveredPrinterInfo> found,
                           std::vector<qvinst::LogicalPrinterInfo> queues, const std::string& modelIni,
                           int* driverResult = nullptr, int setupMode = 1, int duplex = 0) {
    std::vector<int> results;
    EXPECT_TRUE(linst.Bound());
    if (!linst.Bound()) return results;
    qvinst::RecordVector models = VectorOf(found), printers = VectorOf(queues);
    const qvinst::RecordVector* m = &models;
    const qvinst::RecordVector* p = &printers;
    EXPECT_EQ(linst.initialize(&m, &p, modelIni.c_str(), 0), 1);
    linst.setSetupMode(setupMode);
    linst.setDefaultDuplex(duplex);
    const int count = linst.installNumber();
    const int installed = linst.installDriver();
    if (driverResult) *driverResult = installed;
    else EXPECT_GE(installed, 0) << std::hex << installed;
    for (int i = 0; i < count; ++i) results.push_back(linst.createPrinter(i));
    return results;
  }
  qvdrvinst::Media media_;
};

}  // namespace qvlinsttest
