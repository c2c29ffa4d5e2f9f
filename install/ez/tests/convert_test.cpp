// An old PLI driver's devmode and printer data rewritten in the current
// layout for a driver update: the NT devmode's paper, scale, codes and tail,
// the printer data's option re-index, the fax record, and the loaders.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "../src/convert.h"
#include "ez_machine.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "windows.h"

namespace {

using qvez::CDevModeConverter;

constexpr char kCvDriver[] = "Quorvel Printer P7410 PCL6";
constexpr char kCvQueue[] = "Old PLI";

uint16_t W(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t D(const BYTE* p) { return W(p) | (static_cast<uint32_t>(W(p + 2)) << 16); }

// A saved NT devmode: the public part, then a private part whose body byte 8
// (and others) the test sets.
std::vector<BYTE> SavedNt(int16_t paper, int16_t scale) {
  std::vector<BYTE> dm(sizeof(DEVMODEW) + 1040, 0);
  auto* pub = reinterpret_cast<DEVMODEW*>(dm.data());
  pub->dmSize = sizeof(DEVMODEW);
  pub->dmDriverExtra = 1040;
  pub->dmPaperSize = paper;
  pub->dmScale = scale;
  return dm;
}

class EzConvert : public qvez_test::EzMachine {
 protected:
  void SetUp() override {
    EzMachine::SetUp();
    InstallDriver(kCvDriver);
    AddQueue(kCvQueue, kCvDriver, nullptr);
  }
};

TEST_F(EzConvert, TheNtDevmodesPaperScaleAndCodes) {
  CDevModeConverter c;
  const BYTE* out = c.ConvertDevModeNT(kCvQueue, SavedNt(256, 150), "5.80", "6.00");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(c.GetSize(), sizeof(DEVMODEW) + 1040);
  const auto* pub = reinterpret_cast<const DEVMODEW*>(out);
  EXPECT_EQ(pub->dmPaperSize, 9);
  EXPECT_EQ(pub->dmScale, 100);
  EXPECT_EQ(pub->dmDriverExtra, 1040);
  out = c.ConvertDevModeNT(kCvQueue, SavedNt(9, 150), "5.50", "6.00");
  EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(out)->dmScale, 100);
  out = c.ConvertDevModeNT(kCvQueue, SavedNt(9, 150), "5.80", "6.00");
  EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(out)->dmScale, 150);

  std::vector<BYTE> saved = SavedNt(9, 100);
  saved[sizeof(DEVMODEW) + 112 + 8] = 4;
  out = c.ConvertDevModeNT(kCvQueue, saved, "1.50", "6.00");
  EXPECT_EQ(out[sizeof(DEVMODEW) + 112 + 8], 11);
  out = c.ConvertDevModeNT(kCvQueue, saved, "4.20", "6.00");
  EXPECT_EQ(out[sizeof(DEVMODEW) + 112 + 8], 5);
  EXPECT_EQ(c.ConvertDevModeNT(kCvQueue, saved, "0.99", "6.00"), nullptr);
}

TEST_F(EzConvert, TheTailOfABodyFromVersion200) {
  CDevModeConverter c;
  for (int16_t scale : {20, 400}) {
    const BYTE* out = c.ConvertDevModeNT(kCvQueue, SavedNt(9, scale), "2.00", "6.00");
    ASSERT_NE(out, nullptr);
    const BYTE* body = out + sizeof(DEVMODEW) + 112;
    EXPECT_EQ(D(body + 600), scale == 20 ? 100u : 400u);
    EXPECT_EQ(W(body + 548), 100);
    EXPECT_EQ(W(body + 612), 46);
    EXPECT_EQ(W(body + 854), 90);
    EXPECT_EQ(body[7], 8);
    EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(out)->dmScale, 100);
  }
}

TEST_F(EzConvert, TheWindows9xDevmodeByItsGeneration) {
  std::vector<BYTE> saved(844);
  for (size_t i = 0; i < saved.size(); ++i) saved[i] = static_cast<BYTE>(i * 3);
  CDevModeConverter c;
  const BYTE* out = c.ConvertDevMode95(kCvQueue, saved, "5.16", "5.20");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(W(out + 32), 0x0401);
  EXPECT_EQ(W(out + 34), 520);
  EXPECT_EQ(W(out + 156), 520);
  EXPECT_EQ(std::memcmp(out + 160, saved.data() + 160, 844 - 160), 0);
  out = c.ConvertDevMode95(kCvQueue, saved, "5.05", "5.10");
  EXPECT_EQ(W(out + 156), W(saved.data() + 156));
  out = c.ConvertDevMode95(kCvQueue, saved, "5.05", "5.20");
  EXPECT_EQ(W(out + 156), 520);
  EXPECT_EQ(c.ConvertDevMode95(kCvQueue, saved, "2.07", "5.20"), nullptr);

  std::vector<BYTE> old(844, 0);
  old[158] = 10;
  old[404] = 0x80;  // becomes word 405 in the 2.08 layout
  out = c.ConvertDevMode95(kCvQueue, old, "2.08", "5.20");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(W(out + 158), 11);
  EXPECT_EQ(W(out + 405) & 0x80, 0);
  EXPECT_EQ(W(out + 38), 688);
  struct Case {
    uint16_t binding, orientation, duplex;
  } cases[] = {{2, 1, 3}, {3, 2, 3}, {1, 1, 1}};
  for (const Case& k : cases) {
    std::vector<BYTE> dm(844, 0);
    dm[270] = static_cast<BYTE>(k.binding);
    dm[44] = static_cast<BYTE>(k.orientation);
    out = c.ConvertDevMode95(kCvQueue, dm, "2.10", "5.20");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(W(out + 62), k.duplex) << k.binding << " " << k.orientation;
  }
  // The 2.08 routine left the old fax settings in the printer's "FAX" value.
  HKEY key = nullptr;
  ASSERT_TRUE(KZEz_OpenRegPrinterDriverData(kCvQueue, &key));
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "FAX", nullptr, nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, 1655u);
  RegCloseKey(key);
}

TEST(EzConvertCodes, TheOptionReindex) {
  const uint32_t bit19 = 1u << 19, bit20 = 1u << 20, bit17 = 1u << 17, bit9 = 1u << 9;
  EXPECT_EQ(CDevModeConverter::Reindex(2, bit19, bit20, 0, false), 2);
  EXPECT_EQ(CDevModeConverter::Reindex(2, bit19, bit17, 0, false), 3);
  EXPECT_EQ(CDevModeConverter::Reindex(2, bit19, bit9, 0, false), 0);
  EXPECT_EQ(CDevModeConverter::Reindex(2, bit19, bit9, 13, false), 2);  // device word 13 keeps it
  EXPECT_EQ(CDevModeConverter::Reindex(1, 0, bit9, 0, true), 0);        // 1.00: neither bit 9 nor 17
  EXPECT_EQ(CDevModeConverter::MapC(23), 15);
  EXPECT_EQ(CDevModeConverter::MapA(9), 9);
}

TEST(EzConvertCodes, TheFaxRecordOfAnOldDriver) {
  std::vector<BYTE> old(1626);
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<BYTE>(i % 251);
  BYTE out[1655];
  CDevModeConverter::ConvertFaxInfo(old, CDevModeConverter::FaxLayout::kOldFax, out);
  EXPECT_EQ(out[10], old[10]);
  EXPECT_EQ(out[500], 0);
  EXPECT_EQ(out[1077], old[1048]);
  EXPECT_EQ(out[1337], old[1308]);
  EXPECT_EQ(out[1654], old[1625]);
}

TEST_F(EzConvert, APliPrintersSettingsAcrossAnUpdateFromAnOldDriver) {
  // The new driver's printer data (252 bytes: word 36 the printer-data word).
  std::vector<BYTE> current(252, 0);
  current[36] = 0x34;
  current[104 + 4 + 2] = 0x10;  // new block DWORD 4: bit 20
  HKEY key = nullptr;
  ASSERT_TRUE(KZEz_OpenRegPrinterDriverData(kCvQueue, &key));
  ASSERT_EQ(RegSetValueExA(key, "PrinterData", 0, REG_BINARY, current.data(), 252), 0);
  DWORD pdSize = 252;
  ASSERT_EQ(RegSetValueExA(key, "PrinterDataSize", 0, REG_DWORD, reinterpret_cast<BYTE*>(&pdSize), 4), 0);
  RegCloseKey(key);
  std::vector<BYTE> devmode = SavedNt(9, 100);
  ASSERT_TRUE(KZEz_OpenRegPrinter(kCvQueue, &key));
  ASSERT_EQ(RegSetValueExA(key, "Default DevMode", 0, REG_BINARY, devmode.data(), static_cast<DWORD>(devmode.size())), 0);
  RegCloseKey(key);

  CKZEzInst inst;
  inst.SetSilentMode(1);
  inst.SetDrvKind(0);
  ASSERT_TRUE(inst.SavePropertiesForVerUp(kCvQueue, "4.20", nullptr));
  // The saved printer data is the old driver's: option 2 under bit 19.
  std::vector<BYTE> old(252, 0);
  old[104 + 4 + 2] = 0x08;
  old[104 + 28] = 2;
  HANDLE file = KZEz_OpenFile(KZEzCurrentRecord()->files[10].c_str(), 1, 0);
  if (KZEzCurrentRecord()->files[10].empty()) GTEST_SKIP() << "no printer data kept";
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(KZEz_WriteFile(file, old.data(), 252));
  KZEz_CloseFile(file);
  ASSERT_TRUE(inst.LoadPropertiesForVerUp(kCvQueue, "4.20", "6.00"));
  ASSERT_TRUE(KZEz_OpenRegPrinterDriverData(kCvQueue, &key));
  std::vector<BYTE> data(252);
  DWORD size = 252;
  ASSERT_EQ(RegQueryValueExA(key, "PrinterData", nullptr, nullptr, data.data(), &size), 0);
  RegCloseKey(key);
  EXPECT_EQ(W(data.data() + 104 + 28), 2);  // class 4 under the new bit 20
  EXPECT_EQ(W(data.data() + 104 + 8), 7);
  ASSERT_TRUE(KZEz_OpenRegPrinter(kCvQueue, &key));
  size = static_cast<DWORD>(devmode.size());
  ASSERT_EQ(RegQueryValueExA(key, "Default DevMode", nullptr, nullptr, devmode.data(), &size), 0);
  RegCloseKey(key);
  EXPECT_EQ(W(devmode.data() + sizeof(DEVMODEW) + 968), 0x34);
  inst.DeleteTmpInfoForVerUp();
}

}  // namespace
