// The whole facade over the installed P7410 queue for the helper tests: the
// stand-in core driver (Unidrv, from the shipped GPD-like data) over its
// default DEVMODE, a real device-model manager over the queue's description
// and a real data manager on top. Shared by the conversion and paperinfo
// test programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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
    const char* dataDir = std::getenv("QV_DATA_DIR");
    ASSERT_NE(dataDir, nullptr) << "QV_DATA_DIR is not set";
    const std::string path = std::string(dataDir) + "/P7410/P7410.gpd";
    core_ = qvcoredrv::CoreDriverData::LoadFile(std::u16string(path.begin(), path.end()));
    devmode_ = qvcoredrv::MakeDefaultDevmode(*core_, u"P7410");
    auto* dm = reinterpret_cast<DEVMODEW*>(devmode_.data());
    ASSERT_EQ(qvcoredrv::CreateCoreHelperUni(core_, dm, static_cast<DWORD>(devmode_.size()), &uni_), S_OK);

    manager_ = std::make_unique<CDeviceModelMgr>();
    manager_->SetPrinterHandle(printer());
    manager_->SetDeviceDescription(description());
    manager_->SetCoreHelperUni(uni_);
    manager_->SetPublicDevmode(dm);
    ASSERT_EQ(manager_->Initialize(1, 0, 0), S_OK);
    data_.SetDeviceModelMgr(manager_.get());
  }

  void TearDown() override {
    manager_.reset();  // before the core driver it talks to
    if (uni_ != nullptr) uni_->Release();
    uni_ = nullptr;
    kzfwtest::InstalledP7410::TearDown();
  }

  CDeviceModelMgr* manager() { return manager_.get(); }
  CDataMgr* data() { return &data_; }

 private:
  std::shared_ptr<const qvcoredrv::CoreDriverData> core_;
  std::vector<BYTE> devmode_;
  IPrintCoreHelperUni* uni_ = nullptr;
  CDataMgr data_;
  std::unique_ptr<CDeviceModelMgr> manager_;
};

}  // namespace Kzpf::helperstest
