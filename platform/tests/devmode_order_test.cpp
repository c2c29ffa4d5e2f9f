// The devmode header included before the spooler header: both must agree on
// the one DEVMODEW type whichever comes first.
#include "win/devmode.h"
#include "win/winspool.h"
#include "wingdi.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

TEST(DevmodeHeaderOrder, SpoolerRecordsCarryTheFullDevmode) {
  static_assert(std::is_same_v<decltype(PRINTER_DEFAULTSW::pDevMode), DEVMODEW*>);
  static_assert(std::is_same_v<LPDEVMODE, PDEVMODEW>);
  DEVMODE dm{};
  dm.dmSize = sizeof dm;
  dm.dmCopies = 2;
  PRINTER_DEFAULTSW defaults{nullptr, &dm, PRINTER_ACCESS_USE};
  EXPECT_EQ(defaults.pDevMode->dmSize, 220);
  EXPECT_EQ(defaults.pDevMode->dmCopies, 2);
}

}  // namespace
