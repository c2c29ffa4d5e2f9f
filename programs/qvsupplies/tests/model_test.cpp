#include <gtest/gtest.h>
#include <windows.h>

#include "ModelData.h"
#include "PrintingMachine.h"
#include "qvplat/accounts.h"

namespace {

using qvsupplies::StringMap;

constexpr const char16_t* kDriver = u"Quorvel Printer P7410 PCL6";

TEST(ModelData, LookupsByAValueAndByADriver) {
  const std::vector<StringMap> models = {
      {{u"ModelNumber", u"x"}, {u"DriverName02", u"D"}},
      {{u"ModelNumber", u"x"}, {u"ModelName", u"Later"}, {u"DriverName05", u"D"}},
      {{u"ModelNumber", u"7410"}, {u"ModelName", u"P7410"}, {u"DriverName01", kDriver}},
  };
  // The first match decides, also when it lacks the wanted value.
  EXPECT_EQ(qvsupplies::FindModelValue(models, u"ModelNumber", u"x", u"ModelName"), std::nullopt);
  EXPECT_EQ(qvsupplies::FindModelValue(models, u"ModelNumber", u"7410", u"ModelName"), u"P7410");
  EXPECT_EQ(qvsupplies::FindModelValue(models, u"ModelNumber", u"741", u"ModelName"), std::nullopt);
  // By driver, an entry without the value is passed over.
  EXPECT_EQ(qvsupplies::FindModelValueByDriver(models, u"D", u"ModelName"), u"Later");
  EXPECT_EQ(qvsupplies::FindModelValueByDriver(models, kDriver, u"ModelNumber"), u"7410");
  EXPECT_EQ(qvsupplies::FindModelValueByDriver(models, u"d", u"ModelNumber"), std::nullopt);

  EXPECT_EQ(qvsupplies::OrderLanguageCode(1), u"0");
  EXPECT_EQ(qvsupplies::OrderLanguageCode(6), u"5");
  EXPECT_EQ(qvsupplies::OrderLanguageCode(16), u"22");
  for (uint32_t none : {0u, 13u, 17u, 19u, 0xFFFFFFFFu}) EXPECT_EQ(qvsupplies::OrderLanguageCode(none), u"");
}

class PanelLanguage : public lmtest::PrintingMachine {};

TEST_F(PanelLanguage, TheMonitorOfTheModelsOneQueueTellsThePanelsLanguage) {
  Install(u"IP_127.0.0.1");
  StartPrinter();
  const std::vector<StringMap> models = {{{u"ModelNumber", u"7410"}, {u"DriverName03", kDriver}}};
  EXPECT_EQ(qvsupplies::PrinterDriverName(lmtest::kPrinter), kDriver);
  EXPECT_EQ(qvsupplies::PrinterDriverName(u"no such queue"), std::nullopt);
  EXPECT_EQ(qvsupplies::PrinterDisplayLanguage(models, u"7410"), u"0");  // the simulator's panel is English
  EXPECT_EQ(qvsupplies::PrinterDisplayLanguage(models, u"5000"), u"");
  {
    // An account that may use the printer but not administer it.
    qvplat::RunAs clerk(u"clerk");
    EXPECT_EQ(qvsupplies::PrinterDisplayLanguage(models, u"7410"), u"0");
  }

  // A second queue of the model: which printer is meant is not clear.
  std::u16string name = u"P7410 (copy)", port = u"LPT1:", driver = kDriver, processor = u"winprint";
  PRINTER_INFO_2W info{};
  info.pPrinterName = name.data();
  info.pPortName = port.data();
  info.pDriverName = driver.data();
  info.pPrintProcessor = processor.data();
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  EXPECT_EQ(qvsupplies::PrinterDisplayLanguage(models, u"7410"), u"");
}

}  // namespace
