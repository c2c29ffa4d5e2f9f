#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "test_window.h"
#include "windows.h"

namespace {

constexpr const char16_t* kDriver = u"Test Laser";

class DeviceContextTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    InstallDriver();
  }
  void TearDown() override {
    for (HANDLE h : printers_) ClosePrinter(h);
    FreshMachine::TearDown();
  }

  void InstallDriver() {
    DWORD needed = 0;
    GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed);
    std::u16string dir(needed / sizeof(char16_t), u'\0');
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir.data()), needed, &needed));
    dir.resize(std::char_traits<char16_t>::length(dir.c_str()));
    for (const char16_t* file : {u"render.dll", u"ui.dll", u"main.dxd"})
      std::ofstream(qvplat::ToHostPath(dir + u"\\" + file), std::ios::binary) << "driver file";
    std::u16string name = kDriver, env = u"Windows x64", render = u"render.dll", ui = u"ui.dll", data = u"main.dxd";
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = name.data();
    info.pEnvironment = env.data();
    info.pDriverPath = render.data();
    info.pDataFile = data.data();
    info.pConfigFile = ui.data();
    ASSERT_TRUE(AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), APD_COPY_NEW_FILES))
        << GetLastError();
  }

  // A queue of the test driver whose default DEVMODE is `devmode` (none for null).
  void AddQueue(const char16_t* queue, DEVMODEW* devmode) {
    std::u16string name = queue, port = u"LPT1:", driver = kDriver, processor = u"winprint";
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    info.pPrintProcessor = processor.data();
    info.pDevMode = devmode;
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_TRUE(h) << GetLastError();
    printers_.push_back(h);
  }

  static DEVMODEW Devmode(DWORD fields) {
    DEVMODEW dm{};
    dm.dmSpecVersion = 0x0401;
    dm.dmSize = sizeof(DEVMODEW);
    dm.dmFields = fields;
    return dm;
  }

  struct Caps {
    int technology, dpiX, dpiY, horzRes, vertRes, physWidth, physHeight, horzSize, vertSize;
  };
  static Caps Read(HDC dc) {
    return {GetDeviceCaps(dc, TECHNOLOGY),    GetDeviceCaps(dc, LOGPIXELSX),     GetDeviceCaps(dc, LOGPIXELSY),
            GetDeviceCaps(dc, HORZRES),       GetDeviceCaps(dc, VERTRES),        GetDeviceCaps(dc, PHYSICALWIDTH),
            GetDeviceCaps(dc, PHYSICALHEIGHT), GetDeviceCaps(dc, HORZSIZE),       GetDeviceCaps(dc, VERTSIZE)};
  }
  static void ExpectCaps(const Caps& got, const Caps& want, const char* what) {
    EXPECT_EQ(got.technology, want.technology) << what;
    EXPECT_EQ(got.dpiX, want.dpiX) << what;
    EXPECT_EQ(got.dpiY, want.dpiY) << what;
    EXPECT_EQ(got.horzRes, want.horzRes) << what;
    EXPECT_EQ(got.vertRes, want.vertRes) << what;
    EXPECT_EQ(got.physWidth, want.physWidth) << what;
    EXPECT_EQ(got.physHeight, want.physHeight) << what;
    EXPECT_EQ(got.horzSize, want.horzSize) << what;
    EXPECT_EQ(got.vertSize, want.vertSize) << what;
  }

  std::vector<HANDLE> printers_;
};

TEST_F(DeviceContextTest, TheScreensPixelsPerInchFollowTheUsersScaling) {
  struct Case {
    const char* setting;
    int dpi;
  };
  for (const Case& c : {Case{"120", 120}, Case{"144", 144}, Case{"", 96}, Case{"71", 96}, Case{"481", 96},
                        Case{"12O", 96}, Case{"-120", 96}}) {
    qvplat::SetMachineSetting("display_dpi", c.setting);
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), c.dpi) << c.setting;
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), c.dpi) << c.setting;
    ReleaseDC(nullptr, dc);
  }
}

TEST_F(DeviceContextTest, TheScreenIs96DpiAndAsLargeAsTheMachinesDisplay) {
  struct Case {
    const char* display;
    int width, height;
  };
  for (const Case& c : {Case{nullptr, 1920, 1080}, Case{"1280x1024", 1280, 1024}, Case{"wide", 1920, 1080},
                        Case{"800x", 1920, 1080}, Case{"0x600", 1920, 1080}}) {
    if (c.display != nullptr) qvplat::SetMachineSetting("display", c.display);
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    const int mmW = static_cast<int>(c.width * 25.4 / 96 + 0.5), mmH = static_cast<int>(c.height * 25.4 / 96 + 0.5);
    ExpectCaps(Read(dc), {DT_RASDISPLAY, 96, 96, c.width, c.height, 0, 0, mmW, mmH}, c.display ? c.display : "none");
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), 0);
    EXPECT_FALSE(DeleteDC(dc)) << "a DC from GetDC goes back with ReleaseDC";
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0);
  }
  HWND window = qvtest::MakeWindow(u"Dialog", u"Properties");
  HDC dc = GetDC(window);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  EXPECT_EQ(ReleaseDC(window, dc), 1);
  DestroyWindow(window);
  SetLastError(0);
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x7777)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(DeviceContextTest, APrinterDcTakesResolutionAndPaperFromItsDevmode) {
  // The queue's default: 300 dpi on A4.
  DEVMODEW queueDefault = Devmode(DM_PRINTQUALITY | DM_PAPERSIZE);
  queueDefault.dmPrintQuality = 300;
  queueDefault.dmPaperSize = 9;  // A4
  AddQueue(u"P7410", &queueDefault);
  AddQueue(u"Bare", nullptr);

  struct Case {
    const char* what;
    const char16_t* queue;
    DEVMODEW dm;
    bool given;
    Caps want;
  };
  auto with = [](DWORD fields, auto change) {
    DEVMODEW dm = Devmode(fields);
    change(dm);
    return dm;
  };
  const Case cases[] = {
      {"queue default", u"P7410", {}, false, {DT_RASPRINTER, 300, 300, 2480, 3507, 2480, 3507, 210, 297}},
      {"no devmode at all", u"Bare", {}, false, {DT_RASPRINTER, 600, 600, 5100, 6600, 5100, 6600, 215, 279}},
      {"given: 1200x600, Letter landscape",
       u"P7410",
       with(DM_PRINTQUALITY | DM_YRESOLUTION | DM_PAPERSIZE | DM_ORIENTATION,
            [](DEVMODEW& d) {
              d.dmPrintQuality = 1200;
              d.dmYResolution = 600;
              d.dmPaperSize = 1;
              d.dmOrientation = DMORIENT_LANDSCAPE;
            }),
       true,
       {DT_RASPRINTER, 1200, 600, 13200, 5100, 13200, 5100, 279, 215}},
      {"quality not marked valid",
       u"P7410",
       with(DM_PAPERSIZE, [](DEVMODEW& d) { d.dmPrintQuality = 300, d.dmPaperSize = 11; }),
       true,
       {DT_RASPRINTER, 600, 600, 3496, 4960, 3496, 4960, 148, 210}},
      {"device-independent quality (DMRES_HIGH)",
       u"P7410",
       with(DM_PRINTQUALITY, [](DEVMODEW& d) { d.dmPrintQuality = DMRES_HIGH; }),
       true,
       {DT_RASPRINTER, 600, 600, 5100, 6600, 5100, 6600, 215, 279}},
      {"form name",
       u"P7410",
       with(DM_FORMNAME, [](DEVMODEW& d) { std::memcpy(d.dmFormName, u"A5", sizeof(u"A5")); }),
       true,
       {DT_RASPRINTER, 600, 600, 3496, 4960, 3496, 4960, 148, 210}},
      {"width and length before the paper code",
       u"P7410",
       with(DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH,
            [](DEVMODEW& d) {
              d.dmPaperSize = 9;
              d.dmPaperWidth = 1000;  // tenths of a millimetre
              d.dmPaperLength = 2540;
            }),
       true,
       {DT_RASPRINTER, 600, 600, 2362, 6000, 2362, 6000, 100, 254}},
      {"fields beyond dmSize are not read",
       u"P7410",
       with(DM_PRINTQUALITY | DM_YRESOLUTION,
            [](DEVMODEW& d) {
              d.dmSize = offsetof(DEVMODEW, dmColor);
              d.dmPrintQuality = 300;
              d.dmYResolution = 150;
            }),
       true,
       {DT_RASPRINTER, 300, 300, 2550, 3300, 2550, 3300, 215, 279}},
  };
  for (const Case& c : cases) {
    HDC dc = CreateDCW(u"WINSPOOL", c.queue, nullptr, c.given ? &c.dm : nullptr);
    ASSERT_NE(dc, nullptr) << c.what << " " << GetLastError();
    ExpectCaps(Read(dc), c.want, c.what);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), 0) << c.what;
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETY), 0) << c.what;
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0) << "a created DC goes with DeleteDC";
    EXPECT_TRUE(DeleteDC(dc));
  }
  HDC noDriverName = CreateDCW(nullptr, u"P7410", nullptr, nullptr);
  EXPECT_EQ(GetDeviceCaps(noDriverName, LOGPIXELSX), 300);
  EXPECT_TRUE(DeleteDC(noDriverName));
}

TEST_F(DeviceContextTest, CreateDcRefusesUnknownPrintersAndOtherDrivers) {
  AddQueue(u"P7410", nullptr);
  struct Case {
    const char16_t* driver;
    const char16_t* device;
    DWORD error;
  };
  for (const Case& c : {Case{u"WINSPOOL", u"Missing", ERROR_INVALID_PRINTER_NAME},
                        Case{u"DISPLAY", u"P7410", ERROR_INVALID_PARAMETER},
                        Case{u"WINSPOOL", nullptr, ERROR_INVALID_PARAMETER},
                        Case{u"winspool", u"", ERROR_INVALID_PARAMETER}}) {
    SetLastError(0);
    EXPECT_EQ(CreateDCW(c.driver, c.device, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(DeviceContextTest, AMemoryDcHasTheCapabilitiesOfItsReferenceDevice) {
  DEVMODEW dm = Devmode(DM_PRINTQUALITY);
  dm.dmPrintQuality = 144;
  AddQueue(u"P7410", &dm);
  HDC printer = CreateDCW(u"WINSPOOL", u"P7410", nullptr, nullptr);
  ASSERT_NE(printer, nullptr);
  HDC memory = CreateCompatibleDC(printer);
  ASSERT_NE(memory, nullptr);
  const Caps want = Read(printer);
  EXPECT_TRUE(DeleteDC(printer));
  ExpectCaps(Read(memory), want, "compatible with the printer, after the printer DC is gone");
  EXPECT_EQ(GetDeviceCaps(memory, LOGPIXELSX), 144);
  EXPECT_TRUE(DeleteDC(memory));

  HDC screenMemory = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screenMemory, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_EQ(GetDeviceCaps(screenMemory, LOGPIXELSX), 96);
  EXPECT_TRUE(DeleteDC(screenMemory));

  SetLastError(0);
  EXPECT_EQ(CreateCompatibleDC(printer), nullptr) << "the deleted printer DC";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The font list of a printer is read through an information context made
// from the printer's name alone.
TEST_F(DeviceContextTest, APrintersInformationContextHasItsDcsCapabilitiesAndFonts) {
  AddQueue(u"P7410", nullptr);
  HDC dc = CreateDCW(nullptr, u"P7410", nullptr, nullptr);
  HDC ic = CreateICW(nullptr, u"P7410", nullptr, nullptr);
  ASSERT_NE(ic, nullptr);
  ExpectCaps(Read(ic), Read(dc), "information context");
  EXPECT_EQ(GetDeviceCaps(ic, BITSPIXEL), 1);
  EXPECT_NE(SetGraphicsMode(ic, GM_ADVANCED), 0);
  TEXTMETRICW tm{};
  EXPECT_TRUE(GetTextMetricsW(ic, &tm));
  EXPECT_TRUE(DeleteDC(ic));
  EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(DeviceContextTest, AHandleThatNamesNoDcAnswersZero) {
  AddQueue(u"P7410", nullptr);
  HDC deleted = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(DeleteDC(deleted));
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // a live handle of another kind
  for (HDC dc : {static_cast<HDC>(nullptr), reinterpret_cast<HDC>(0x12345678), deleted, reinterpret_cast<HDC>(event),
                 reinterpret_cast<HDC>(printers_[0])}) {
    SetLastError(0);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0);
  }
  CloseHandle(event);
}

}  // namespace
