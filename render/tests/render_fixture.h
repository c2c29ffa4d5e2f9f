// The renderer's test fixtures: the P7410 driver with the rendering plug-in
// installed into a machine once per test program and copied into each
// test's own machine; the stand-in core driver over the installed queue; and
// a print job that goes into a job file and is read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "PclXlReader.h"
#include "Plugin.h"
#include "RendererContext.h"
#include "fresh_machine.h"
#include "installed_renderer.h"
#include "qvcoredrv/CoreDriver.h"
#include "qvcoredrv/RenderHost.h"
#include "qvdrvinst/DriverInstall.h"
#include "qvplat/machine.h"
#include "win/winspool.h"

namespace kzrtest {

// A test on its own copy of the installed machine, with the queue open and
// the stand-in core driver over the driver's data file.
class RenderTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    const InstalledRenderer& made = InstalledRenderer::Get();
    ASSERT_TRUE(made.error.empty()) << made.error;
    qvtest::FreshMachine::SetUp();
    if (HasFatalFailure()) return;
    const std::string copied = qvtest::CopyMachine(made.root, root());
    ASSERT_TRUE(copied.empty()) << copied;
    installed_ = made.installed;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(installed_.printerName.data(), &printer_, &access)) << GetLastError();
    core_ = std::make_unique<qvcoredrv::CoreDriverInstance>(
        qvplat::FromUtf8((qvdrvinst::FindShippedData(ProgramDir()) / "P7410.gpd").string()), u"P7410");
    ASSERT_TRUE(core_->Ok()) << core_->Error();
  }

  void TearDown() override {
    device_.reset();
    plugin_.reset();
    core_.reset();
    if (printer_ != nullptr) ClosePrinter(printer_);
    printer_ = nullptr;
    qvplat::ShutdownSpoolerMonitors();
    qvtest::FreshMachine::TearDown();
  }

  // The installed plug-in, loaded as the core driver loads it.
  qvcoredrv::RenderPlugin& Plugin() {
    if (!plugin_) {
      std::string error;
      plugin_ = qvcoredrv::RenderPlugin::Load(printer_, *core_, &error);
      EXPECT_TRUE(plugin_) << error;
    }
    return *plugin_;
  }

  // The plug-in made in this process from its own library, so that a test
  // reaches the per-PDEV object and the renderer context behind the calls.
  qvcoredrv::RenderPlugin& InProcessPlugin() {
    if (!plugin_) {
      static bool attached = [] {
        kzr::ModuleAttach(nullptr);
        return true;
      }();
      (void)attached;
      IClassFactory* factory = nullptr;
      EXPECT_EQ(kzr::GetClassObject(kzr::CLSID_KzRender, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
      IPrintOemUni2* object = nullptr;
      if (factory != nullptr) {
        factory->CreateInstance(nullptr, IID_IPrintOemUni2, reinterpret_cast<void**>(&object));
        factory->Release();
      }
      std::string error;
      plugin_ = qvcoredrv::RenderPlugin::Adopt(object, printer_, *core_, &error);
      EXPECT_TRUE(plugin_) << error;
    }
    return *plugin_;
  }
  // The renderer context of a device of the in-process plug-in.
  static kzr::RendererContext* ContextOf(qvcoredrv::RenderDevice& device) {
    auto* pdev = static_cast<kzr::COemPDEVUni*>(device.DeviceObject()->pdevOEM);
    return pdev != nullptr ? pdev->Context() : nullptr;
  }

  // An enabled device context of the queue.
  qvcoredrv::RenderDevice& Device() {
    if (!device_) {
      device_ = std::make_unique<qvcoredrv::RenderDevice>(Plugin(), printer_, installed_.printerName);
      EXPECT_TRUE(device_->Enable()) << device_->Error();
    }
    return *device_;
  }

  // Starts a spooler job whose data goes to a file of the machine.
  DWORD StartJob(const std::u16string& document) {
    jobFile_ = u"C:\\job-" + qvplat::FromUtf8(std::to_string(++jobs_)) + u".prn";
    std::u16string name = document, file = jobFile_, type = u"RAW";
    DOC_INFO_1W doc{name.data(), file.data(), type.data()};
    return StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
  }
  // Ends the spooler job and reads what went into it.
  std::vector<uint8_t> EndJob() {
    EndDocPrinter(printer_);
    bool ok = false;
    std::ifstream in(qvplat::ToHostPath(jobFile_, &ok), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  HANDLE printer() const { return printer_; }
  // The spooler's driver folder, with its backslash.
  static std::u16string DriverFolder() {
    WCHAR folder[MAX_PATH] = {};
    DWORD needed = 0;
    GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof(folder), &needed);
    return std::u16string(folder) + u"\\3\\";
  }
  qvcoredrv::CoreDriverInstance& core() { return *core_; }
  const qvdrvinst::InstallResult& installed() const { return installed_; }

 private:
  qvdrvinst::InstallResult installed_;
  HANDLE printer_ = nullptr;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core_;
  std::unique_ptr<qvcoredrv::RenderPlugin> plugin_;
  std::unique_ptr<qvcoredrv::RenderDevice> device_;
  std::u16string jobFile_;
  int jobs_ = 0;
};

}  // namespace kzrtest
