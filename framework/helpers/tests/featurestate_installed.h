// The whole facade over the installed P7410 queue for the helper tests: the
// stand-in core driver (Unidrv, from the shipped GPD-like data) over its
// default DEVMODE, a real device-model manager over the queue's description
// and a real data manager on top. Shared by the conversion and paperinfo
// test programs.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include "DataMgr.h"
#include "DeviceModelMgr.h"
#include "installed_p7410.h"

namespace Kzpf::helperstest {

class InstalledFacade : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(made_.Start(printer(), description(), "P7410.gpd", u"P7410", 1, /*withDataMgr=*/true));
  }

  void TearDown() override {
    made_.Reset();  // the managers before the core driver they talk to
    kzfwtest::InstalledP7410::TearDown();
  }

  CDeviceModelMgr* manager() { return made_.manager.get(); }
  CDataMgr* data() { return made_.data.get(); }

 private:
  kzfwtest::InstalledManager made_;
};

}  // namespace Kzpf::helperstest
