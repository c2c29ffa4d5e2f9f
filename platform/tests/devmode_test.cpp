// The DEVMODEW layout as Windows programs and stored devmodes have it. This
// file includes the spooler header before the devmode header; the other order
// is built by devmode_order_test.cpp.
#include "win/winspool.h"
#include "win/devmode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// A devmode as a Windows program leaves it in memory: little-endian fields at
// their fixed offsets, followed by the driver's private bytes.
class DevmodeBytes : public ::testing::Test {
 protected:
  void Put16(size_t off, uint16_t v) {
    buf_[off] = static_cast<uint8_t>(v);
    buf_[off + 1] = static_cast<uint8_t>(v >> 8);
  }
  void Put32(size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) buf_[off + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void PutText(size_t off, const char16_t* s) {
    for (size_t i = 0; s[i]; ++i) Put16(off + 2 * i, s[i]);
  }
  DEVMODEW Decode() const {
    DEVMODEW dm;
    std::memcpy(&dm, buf_.data(), sizeof dm);
    return dm;
  }
  std::vector<uint8_t> buf_ = std::vector<uint8_t>(220 + 16, 0);
};

TEST_F(DevmodeBytes, FieldsReadBackFromWindowsOffsets) {
  struct Case {
    size_t off;
    int width;  // bytes
    uint32_t raw;
    std::function<int64_t(const DEVMODEW&)> read;
    int64_t want;
  };
  const Case cases[] = {
      {64, 2, DM_SPECVERSION, [](const DEVMODEW& d) { return d.dmSpecVersion; }, 0x0401},
      {66, 2, 0x0600, [](const DEVMODEW& d) { return d.dmDriverVersion; }, 0x0600},
      {68, 2, 220, [](const DEVMODEW& d) { return d.dmSize; }, 220},
      {70, 2, 16, [](const DEVMODEW& d) { return d.dmDriverExtra; }, 16},
      {72, 4, DM_ORIENTATION | DM_COPIES | DM_FORMNAME | DM_NUP | DM_PANNINGHEIGHT,
       [](const DEVMODEW& d) { return d.dmFields; }, 0x10010141},
      {76, 2, DMORIENT_LANDSCAPE, [](const DEVMODEW& d) { return d.dmOrientation; }, 2},
      {78, 2, DMPAPER_A4, [](const DEVMODEW& d) { return d.dmPaperSize; }, 9},
      {80, 2, 2970, [](const DEVMODEW& d) { return d.dmPaperLength; }, 2970},
      {82, 2, 2100, [](const DEVMODEW& d) { return d.dmPaperWidth; }, 2100},
      {84, 2, 100, [](const DEVMODEW& d) { return d.dmScale; }, 100},
      {86, 2, 3, [](const DEVMODEW& d) { return d.dmCopies; }, 3},
      {88, 2, DMBIN_MANUAL, [](const DEVMODEW& d) { return d.dmDefaultSource; }, 4},
      // Negative values are the DMRES_ qualities, so the field must be signed.
      {90, 2, 0xFFFC, [](const DEVMODEW& d) { return d.dmPrintQuality; }, DMRES_HIGH},
      {92, 2, DMCOLOR_MONOCHROME, [](const DEVMODEW& d) { return d.dmColor; }, 1},
      {94, 2, DMDUP_VERTICAL, [](const DEVMODEW& d) { return d.dmDuplex; }, 2},
      {96, 2, 600, [](const DEVMODEW& d) { return d.dmYResolution; }, 600},
      {98, 2, DMTT_DOWNLOAD_OUTLINE, [](const DEVMODEW& d) { return d.dmTTOption; }, 4},
      {100, 2, DMCOLLATE_TRUE, [](const DEVMODEW& d) { return d.dmCollate; }, 1},
      {166, 2, 96, [](const DEVMODEW& d) { return d.dmLogPixels; }, 96},
      {168, 4, 1, [](const DEVMODEW& d) { return d.dmBitsPerPel; }, 1},
      {172, 4, 4960, [](const DEVMODEW& d) { return d.dmPelsWidth; }, 4960},
      {176, 4, 7016, [](const DEVMODEW& d) { return d.dmPelsHeight; }, 7016},
      {180, 4, 4, [](const DEVMODEW& d) { return d.dmNup; }, 4},
      {184, 4, 60, [](const DEVMODEW& d) { return d.dmDisplayFrequency; }, 60},
      {188, 4, 0x11, [](const DEVMODEW& d) { return d.dmICMMethod; }, 0x11},
      {192, 4, 0x22, [](const DEVMODEW& d) { return d.dmICMIntent; }, 0x22},
      {196, 4, DMMEDIA_GLOSSY, [](const DEVMODEW& d) { return d.dmMediaType; }, 3},
      {200, 4, 0x33, [](const DEVMODEW& d) { return d.dmDitherType; }, 0x33},
      {204, 4, 0x44, [](const DEVMODEW& d) { return d.dmReserved1; }, 0x44},
      {208, 4, 0x55, [](const DEVMODEW& d) { return d.dmReserved2; }, 0x55},
      {212, 4, 0x66, [](const DEVMODEW& d) { return d.dmPanningWidth; }, 0x66},
      {216, 4, 0xA1B2C3D4u, [](const DEVMODEW& d) { return d.dmPanningHeight; }, 0xA1B2C3D4u},
  };
  // All fields at once, each with a distinct value, so a field read from a
  // neighbour's bytes shows up.
  for (const Case& c : cases) c.width == 2 ? Put16(c.off, static_cast<uint16_t>(c.raw)) : Put32(c.off, c.raw);
  PutText(0, u"P7410 Laser");
  PutText(102, u"A4");
  const DEVMODEW dm = Decode();
  for (const Case& c : cases) EXPECT_EQ(c.read(dm), c.want) << "field at offset " << c.off;
  EXPECT_EQ(std::u16string(dm.dmDeviceName), u"P7410 Laser");
  EXPECT_EQ(std::u16string(dm.dmFormName), u"A4");
}

TEST_F(DevmodeBytes, DisplayFieldsOverlayThePrinterFields) {
  Put32(76, 0xFFFFFFF6u);  // dmPosition.x = -10
  Put32(80, 20);           // dmPosition.y
  Put32(84, 1);            // dmDisplayOrientation
  Put32(88, 2);            // dmDisplayFixedOutput
  Put32(180, 0x8);         // dmDisplayFlags
  DEVMODEW dm = Decode();
  EXPECT_EQ(dm.dmPosition.x, -10);
  EXPECT_EQ(dm.dmPosition.y, 20);
  EXPECT_EQ(dm.dmDisplayOrientation, 1u);
  EXPECT_EQ(dm.dmDisplayFixedOutput, 2u);
  EXPECT_EQ(dm.dmDisplayFlags, 8u);
  EXPECT_EQ(dm.dmNup, 8u);

  // Writing the printer fields replaces the display ones byte for byte.
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = DMPAPER_LETTER;
  dm.dmPaperLength = -1;
  dm.dmPaperWidth = 0;
  EXPECT_EQ(dm.dmPosition.x, 0x00010001);
  EXPECT_EQ(dm.dmPosition.y, 0x0000FFFF);
}

TEST_F(DevmodeBytes, EncodedDevmodeMatchesTheWindowsBytes) {
  // The other direction: what our code writes is what a Windows reader sees.
  DEVMODEW dm{};
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmDriverExtra = 16;
  dm.dmFields = DM_PAPERSIZE | DM_DUPLEX | DM_MEDIATYPE;
  dm.dmPaperSize = DMPAPER_ENV_DL;
  dm.dmDuplex = DMDUP_HORIZONTAL;
  dm.dmMediaType = DMMEDIA_USER;
  dm.dmPanningHeight = 0x01020304;
  std::vector<uint8_t> out(sizeof dm);
  std::memcpy(out.data(), &dm, sizeof dm);

  Put16(68, 220);
  Put16(70, 16);
  Put32(72, 0x02001002);
  Put16(78, 27);
  Put16(94, 3);
  Put32(196, 256);
  Put32(216, 0x01020304);
  buf_.resize(sizeof dm);
  EXPECT_EQ(out, buf_);
}

}  // namespace
