// Screen lengths scaled to the resolution of a real device context: the
// screen, and the installed P7410 queue printing at an uneven resolution so
// that the two directions can be told apart.
#include <gtest/gtest.h>

#include <windows.h>

#include "PaperQueries.h"
#include "installed_p7410.h"

namespace {

class PaperDpiContext : public kzfwtest::InstalledP7410 {
 protected:
  HDC PrinterDc(short dpiX, short dpiY) {
    DEVMODEW dm{};
    dm.dmSpecVersion = 0x0401;
    dm.dmSize = sizeof(dm);
    dm.dmFields = DM_PRINTQUALITY | DM_YRESOLUTION;
    dm.dmPrintQuality = dpiX;
    dm.dmYResolution = dpiY;
    return CreateDCW(u"WINSPOOL", installed().printerName.c_str(), nullptr, &dm);
  }
};

TEST_F(PaperDpiContext, TheIndexPicksTheDirectionAndAnyOtherIndexMeansVertical) {
  HDC dc = PrinterDc(144, 72);
  ASSERT_NE(dc, nullptr) << GetLastError();
  struct Case {
    int index;
    int length;
    int expected;
  };
  // 144 dpi across, 72 dpi down; HORZRES (8) is no resolution and counts as LOGPIXELSY.
  for (const Case& c : {Case{LOGPIXELSX, 10, 15}, Case{LOGPIXELSY, 10, 7}, Case{0, 10, 7}, Case{HORZRES, 10, 7},
                        Case{LOGPIXELSX, -10, -15}, Case{LOGPIXELSX, 0, 0}}) {
    EXPECT_EQ(Kzpf::ScaleForDpi(dc, c.length, c.index), c.expected) << c.index << " " << c.length;
  }
  EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(PaperDpiContext, TheScreenKeepsLengthsAndNoDeviceGivesZero) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(Kzpf::ScaleForDpi(screen, 26, LOGPIXELSY), 26);
  EXPECT_EQ(Kzpf::ScaleForDpi(screen, 16, LOGPIXELSX), 16);
  ReleaseDC(nullptr, screen);
  // A released context has no device any more.
  EXPECT_EQ(Kzpf::ScaleForDpi(screen, 16, LOGPIXELSX), 0);
  EXPECT_EQ(Kzpf::ScaleForDpi(nullptr, 16, LOGPIXELSX), 0);
}

}  // namespace
