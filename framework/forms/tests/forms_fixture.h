// The custom forms over the installed P7410 queue: the real device-model
// manager on the queue's description and the stand-in Unidrv core driver,
// and the spooler and per-user store of the test's fresh machine.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "Form.h"
#include "installed_p7410.h"
#include "DeviceModelMgr.h"
#include "qvplat/machine.h"
#include "qvcoredrv/CoreDriver.h"
#include "win/printcore.h"

namespace formstest {

class InstalledForms : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    if (HasFatalFailure()) return;
    // The stand-in Unidrv core driver over its own default DEVMODE.
    core_ = std::make_unique<qvcoredrv::CoreDriverInstance>(kzfwtest::ShippedDataFile("P7410.gpd"), u"P7410");
    EXPECT_TRUE(core_->Ok()) << core_->Error();
    EXPECT_NE(core_->Uni(), nullptr);
    manager_ = std::make_unique<Kzpf::CDeviceModelMgr>();
    Wire(*manager_, printer());
  }

  void TearDown() override {
    if (readOnly_ != nullptr) ClosePrinter(readOnly_);
    readOnly_ = nullptr;
    manager_.reset();  // before the core driver it borrows
    core_.reset();
    kzfwtest::InstalledP7410::TearDown();
  }

  // A manager of the queue on that handle (made after the fixture's core
  // driver, so gone before it).
  void Wire(Kzpf::CDeviceModelMgr& manager, HANDLE printer) {
    manager.SetCoreHelperUni(core_->Uni());
    manager.SetPublicDevmode(core_->Devmode());
    manager.SetPrinterHandle(printer);
    manager.SetDeviceDescription(description());
    ASSERT_EQ(manager.Initialize(0, 0, 0), S_OK);
  }

  // The queue opened again with the rights of an ordinary user.
  HANDLE ReadOnlyPrinter() {
    if (readOnly_ == nullptr) {
      std::u16string name = installed().printerName;
      PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ACCESS_USE};
      EXPECT_TRUE(OpenPrinterW(name.data(), &readOnly_, &access)) << GetLastError();
    }
    return readOnly_;
  }

  // The spooler's forms as the spooler itself lists them.
  static std::vector<FORM_INFO_1W> SpoolerForms(HANDLE printer, std::vector<BYTE>* storage) {
    DWORD needed = 0, count = 0;
    EnumFormsW(printer, 1, nullptr, 0, &needed, &count);
    storage->assign(needed, 0);
    EXPECT_TRUE(EnumFormsW(printer, 1, storage->data(), needed, &needed, &count)) << GetLastError();
    const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(storage->data());
    return std::vector<FORM_INFO_1W>(forms, forms + count);
  }

  static bool SpoolerHas(HANDLE printer, const std::u16string& name, FORM_INFO_1W* out = nullptr) {
    std::vector<BYTE> storage;
    for (const FORM_INFO_1W& form : SpoolerForms(printer, &storage)) {
      if (name == form.pName) {
        if (out != nullptr) *out = form;
        return true;
      }
    }
    return false;
  }

  static FORM_INFO_1W SpoolerForm(const char16_t* name, DWORD flags, LONG width, LONG length) {
    FORM_INFO_1W form{};
    form.Flags = flags;
    form.pName = const_cast<LPWSTR>(name);
    form.Size = {width, length};
    form.ImageableArea = {0, 0, width, length};
    return form;
  }

  // A whole-sheet record of the kind.
  static Kzpf::FormRecord Record(int kind, const std::u16string& name, int32_t width, int32_t length) {
    Kzpf::FormRecord record;
    record.formType = kind;
    record.formName = name;
    record.width = width;
    record.length = length;
    record.areaLeft = 0;
    record.areaBottom = length;
    record.areaRight = width;
    record.areaTop = 0;
    return record;
  }

  Kzpf::CDeviceModelMgr& manager() { return *manager_; }

 private:
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core_;
  std::unique_ptr<Kzpf::CDeviceModelMgr> manager_;
  HANDLE readOnly_ = nullptr;
};

}  // namespace formstest
