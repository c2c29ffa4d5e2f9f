// The installed P7410 with a stand-in core driver, as the plug-in's
// DeviceCapabilities answers see it, and a list read as an application
// reads one: the count first, then the items.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DevCaps.h"
#include "HostFlag.h"
#include "UserRegistry.h"
#include "installed_p7410.h"

namespace devcapstest {

class DevCapsFixture : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    if (HasFatalFailure()) return;
    Kzpf::SetPscriptHostFlag(Kzpf::kHostUnidrv);
    ASSERT_NO_FATAL_FAILURE(core_.Start(printer(), description(), "P7410.gpd", u"P7410", 1));
    // The user's store has the printer's key, as once the UI has run.
    std::u16string key;
    ASSERT_TRUE(Kzpf::GetPrinterRegKeyPath(printer(), Kzpf::GetDriverRegKeyPath(printer()), &key));
    ASSERT_TRUE(Kzpf::EnsureUserPrinterKey(printer(), Kzpf::GetDriverRegKeyPath(printer()), key));
  }
  void TearDown() override {
    core_.Reset();
    kzfwtest::InstalledP7410::TearDown();
  }
  Kzpf::IDeviceModelMgr* Manager() { return core_.manager.get(); }
  // A count, then the items, as an application asks.
  template <typename Item>
  std::vector<Item> List(Kzpf::CDevCaps_Handler& handler, WORD index, size_t itemBytes, bool compute = true) {
    DWORD count = 0;
    if (!handler.Query(compute, index, nullptr, &count)) return {};
    std::vector<BYTE> bytes(count * itemBytes);
    DWORD again = 0;
    EXPECT_TRUE(handler.Query(compute, index, bytes.data(), &again));
    EXPECT_EQ(again, count);
    std::vector<Item> items(bytes.size() / sizeof(Item));
    if (!items.empty()) std::memcpy(items.data(), bytes.data(), items.size() * sizeof(Item));
    return items;
  }
  kzfwtest::InstalledManager core_;
};

struct Name64 {
  char16_t text[64];
};
struct Name24 {
  char16_t text[24];
};

}  // namespace devcapstest
