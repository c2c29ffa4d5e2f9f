// The watermark store over the installed P7410 queue: the user store's key
// path worked out through a real data manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <windows.h>

#include "DataMgr.h"
#include "DxdSingleton.h"
#include "WaterMark.h"
#include "installed_p7410.h"

namespace Kzpf {
namespace {

class WatermarkInstalled : public kzfwtest::InstalledP7410 {};

TEST_F(WatermarkInstalled, UserStoreLiesUnderTheDriversKey) {
  // The stand-in Unidrv core over its own default DEVMODE, a data manager on top.
  kzfwtest::InstalledManager made;
  ASSERT_NO_FATAL_FAILURE(made.Start(printer(), description(), "P7410.gpd", u"P7410", 0, /*withDataMgr=*/true));
  const std::u16string driverKey = GetDriverRegKeyPath(printer());
  ASSERT_FALSE(driverKey.empty());
  CWaterMarkUserDef store(made.data.get(), u"WaterMark");
  EXPECT_EQ(store.GetKeyPath(), driverKey + u"\\WaterMark");
  EXPECT_TRUE(CWaterMarkUserDef(nullptr, u"WaterMark").GetKeyPath().empty());
}

}  // namespace
}  // namespace Kzpf
