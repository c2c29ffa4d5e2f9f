// The whole facade over the installed P7410 queue for the helper tests: the
// stand-in core driver (Unidrv, from the shipped GPD-like data) over its
// default DEVMODE, a real device-model manager over the queue's description
// and a real data manager on top. Shared by the conversion and paperinfo
// test programs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <windows.h>

#include "DataMgr.h"
#include "DeviceModelMgr.h"
#include "installed_p7410.h"
#include "qvcoredrv/CoreDriver.h"
#include "win/printcore.h"

namespace Kzpf::helperstest {

class InstalledFacade : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    if (HasFatalFailure()) return;
    core_ = std::make_unique<qvcoredrv::CoreDriverInstance>(kzfwtest::ShippedDataFile("P7410.gpd"), u"P7410");
    ASSERT_TRUE(core_->Ok()) << core_->Error();
    ASSERT_NE(core_->Uni(), nullptr);

    manager_ = std::make_unique<CDeviceModelMgr>();
    manager_->SetPrinterHandle(printer());
    manager_->SetDeviceDescription(description());
    manager_->SetCoreHelperUni(core_->Uni());
    manager_->SetPublicDevmode(core_->Devmode());
    ASSERT_EQ(manager_->Initialize(1, 0, 0), S_OK);
    data_.SetDeviceModelMgr(manager_.get());
  }

  void TearDown() override {
    manager_.reset();  // before the core driver it talks to
    core_.reset();
    kzfwtest::InstalledP7410::TearDown();
  }

  CDeviceModelMgr* manager() { return manager_.get(); }
  CDataMgr* data() { return &data_; }

 private:
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core_;
  CDataMgr data_;
  std::unique_ptr<CDeviceModelMgr> manager_;
};

}  // namespace Kzpf::helperstest
