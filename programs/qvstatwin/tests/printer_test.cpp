// The status window on a P7410 queue whose port leads to the printer
// simulator, the real language monitor publishing what the printer says:
// with a job of the user's in the queue, the window pops up for errors as
// the user's pop-up rule says, shows each state's text and picture, and
// closes when the printer is ready again.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "PrintingMachine.h"
#include "qvplat/windows.h"
#include "test_window.h"
#include "window_host.h"

namespace {

using qvsim::PrinterState;
using qvstatwin_test::FindControl;
using qvstatwin_test::WindowHost;


std::u16string TextOf(HWND w) {
  WCHAR text[2048] = {};
  if (w) GetWindowTextW(w, text, 2048);
  return text;
}

// How many colours the window shows where `part` lies (a drawing has many,
// a page's plain background one).
size_t ColoursShownOver(HWND top, HWND part) {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  if (!qvplat::WindowPixels(top, &pixels, &width, &height)) return 0;
  RECT outer{}, r{};
  GetWindowRect(top, &outer);
  GetWindowRect(part, &r);
  std::set<uint32_t> colours;
  for (int y = std::max(0, static_cast<int>(r.top - outer.top)); y < std::min(height, static_cast<int>(r.bottom - outer.top)); ++y)
    for (int x = std::max(0, static_cast<int>(r.left - outer.left)); x < std::min(width, static_cast<int>(r.right - outer.left)); ++x)
      colours.insert(pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF);
  return colours.size();
}

void SetUserDword(const char16_t* path, const char16_t* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(key);
}

// On a standard TCP/IP port and on USB; only a USB printer's window raises
// the toner alert (a network printer's is limited).
class StatusWindowOnAPrinter : public lmtest::PrintingMachine, public ::testing::WithParamInterface<const char16_t*> {
 protected:
  void SetUp() override {
    PrintingMachine::SetUp();
    if (IsSkipped()) return;
    Install(GetParam());
    qvsim::SimulatorOptions options;
    // The job stays in the queue while the states change.
    options.printTime = std::chrono::milliseconds(120000);
    StartPrinter(options);
    ASSERT_TRUE(qvstatwin_test::InstallLibrary());
    owner_ = qvtest::MakeWindow(u"QvTestOwner", u"owner");
    ASSERT_TRUE(host_.Load());
  }
  void TearDown() override {
    host_.End();
    if (owner_) DestroyWindow(owner_);
    PrintingMachine::TearDown();
  }

  WindowHost host_;
  HWND owner_ = nullptr;
};

TEST_P(StatusWindowOnAPrinter, PopsUpForEachErrorWithItsTextAndPictureAndClosesWhenReady) {
  ASSERT_EQ(CommandCode(u"Wake Up"), 0);
  // Pop up when an error occurs while the user prints (the default rule).
  SetUserDword(u"Software\\Quorvel\\Status Monitor\\PSW", u"PopUpCondition", 4);
  ASSERT_EQ(host_.Start("P7410", owner_), 0u);
  ASSERT_EQ(host_.windows.size(), 2u);
  EXPECT_EQ(TextOf(host_.main), u"Printer Status for P7410");
  HWND status = FindControl(host_.main, 201);
  ASSERT_NE(status, nullptr);
  HWND picture = FindWindowExW(host_.main, nullptr, nullptr, u"StsBmp");
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(host_.PumpUntil([&] { return TextOf(status) == u"Ready to print."; }, 20000));
  EXPECT_FALSE(IsWindowVisible(host_.main));  // nothing to tell
  Print(std::string(2000, 'x'));
  const bool usb = std::u16string(GetParam()).rfind(u"USB", 0) == 0;
  // The black toner's row: what the cartridge's state reads as.
  HWND toner = FindControl(host_.main, 440);
  ASSERT_NE(toner, nullptr);
  struct Case {
    PrinterState state;
    const char16_t* text;  // as the monitor reads the printer's state
    bool shown;
    const char16_t* toner;
  } cases[] = {{PrinterState::kPaperOut, u"No paper detected.", true, u"OK"},
               {PrinterState::kDoorOpen, u"The cover is open.", true, u"OK"},
               {PrinterState::kTonerLow, u"The consumables need to be replaced soon.", true, u"Low"},
               {PrinterState::kOffline, u"Printer is offline.", true, u"OK"},
               {PrinterState::kReady, u"Ready to print.", false, u"OK"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(qvsim::StateName(c.state));
    printer().SetState(c.state);
    // An empty tray reads as "No paper detected." while the job waits in the
    // queue; once it went out (on a busy machine it may have before the tray
    // emptied) the printer's idle word for it names the paper not in the tray.
    auto textIs = [&](const std::u16string& text) {
      return text == c.text || (c.state == PrinterState::kPaperOut && text == u"Specified paper is not in Tray.");
    };
    EXPECT_TRUE(host_.PumpUntil(
        [&] { return textIs(TextOf(status)) && IsWindowVisible(host_.main) == c.shown; }, 30000))
        << qvplat::ToUtf8(TextOf(status));
    EXPECT_EQ(TextOf(toner), c.toner);
    // An error shows the printer's picture with its trouble spot.
    EXPECT_EQ(IsWindowVisible(picture) != FALSE, c.shown);
    host_.Pump(200);
    if (c.shown) {
      EXPECT_GE(ColoursShownOver(host_.main, picture), 4u) << "the picture is hidden under the page";
    }
    const std::string port = qvplat::ToUtf8(GetParam()).substr(0, 3);
    qvtest::Screenshot(host_.main, "qvstatwin_1033_" + port + "_" + qvsim::StateName(c.state) + ".png");
    if (c.state == PrinterState::kTonerLow && usb) {
      // The cartridge is nearly empty: the toner alert comes with it.
      EXPECT_TRUE(host_.PumpUntil([&] { return IsWindowVisible(host_.windows[1]) != FALSE; }, 5000));
      host_.Pump(300);
      qvtest::Screenshot(host_.windows[1], "qvstatwin_1033_toner_alert.png");
    }
  }
  if (!usb) {
    EXPECT_FALSE(IsWindowVisible(host_.windows[1]));
  }
}

INSTANTIATE_TEST_SUITE_P(Ports, StatusWindowOnAPrinter, ::testing::Values(u"IP_127.0.0.1", u"USB001"));

}  // namespace
