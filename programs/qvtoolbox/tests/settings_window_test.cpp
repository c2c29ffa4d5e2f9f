// The maintenance pages against the printer simulator, driven as a user
// would: what Apply sends is exactly what the user changed, in the page's
// order, and reading the page again shows it.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>

#include "qvplat/msgbox.h"
#include "qvplat/windows.h"
#include "toolbox_machine.h"
#include "ui/MainWindow.h"
#include "ui/SettingsPages.h"
#include "ui/ToolBoxApp.h"
#include "ui/UiResources.h"
#include "ui/resource.h"
#include "ui_driver.h"

namespace qvtb {
namespace {

using qvtest::ui::FindById;

std::function<void()> g_settingsScript;
HWND* g_settingsIdle = nullptr;
void CALLBACK RunSettingsScript(HWND, UINT, UINT_PTR id, DWORD) {
  if (!*g_settingsIdle || !IsWindowEnabled(*g_settingsIdle)) return;
  KillTimer(nullptr, id);
  auto script = std::move(g_settingsScript);
  if (script) script();
}

bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    qvtest::ui::Pump();
    Sleep(10);
  }
  return true;
}

void Picture(HWND hwnd, const std::string& name) {
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_ERASE);
  qvtest::ui::Pump();
  if (const char* out = std::getenv("QV_SCREENSHOT_DIR")) qvplat::WriteWindowPng(hwnd, std::string(out) + "/" + name);
}

// The lines of the tool box's writes that reached the printer since `from`.
std::vector<std::string> Writes(const qvsim::PrinterSimulator& printer, size_t from) {
  std::vector<std::string> out;
  const std::vector<std::string> lines = printer.PjlLines();
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].rfind("@PJL DEFAULT", 0) == 0 || lines[i].rfind("@PJL IWACLOCKSETTING", 0) == 0) out.push_back(lines[i]);
  return out;
}

// Moves a list's selection with the arrow keys, as a user at the keyboard
// would, until it shows `text`.
bool Choose(HWND combo, const std::u16string& text) {
  SetFocus(combo);
  for (int i = 0; i < 80 && qvtest::ui::TextOf(combo) != text; ++i) {
    qvtest::ui::Key(VK_DOWN);
    qvtest::ui::Pump();
  }
  return qvtest::ui::TextOf(combo) == text;
}

class SettingsWindowTest : public testing::ToolBoxMachine {};

TEST_F(SettingsWindowTest, SystemSettingsApplySendsWhatChangedAndTheNextReadShowsIt) {
  auto& printer = StartPrinter();
  ASSERT_TRUE(RegisterToolBoxClass());
  TargetPrinter target;
  target.SetAddress(u"127.0.0.1", kNetwork);
  CToolBoxDialog dialog(target);
  InitCommonControls();
  ASSERT_TRUE(dialog.InitModalIndirect(CUiResources().FindDialogTemplate(IDD_MAIN)));
  qvplat::ScriptedMessageBoxes boxes;
  bool ran = false;
  g_settingsIdle = &dialog.m_hWnd;
  g_settingsScript = [&] {
    HWND main = dialog.m_hWnd;
    ASSERT_TRUE(qvtest::ui::PickTab(FindById(main, IDC_TABS), 1));
    CSystemSettingsPage* page = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      page = dynamic_cast<CSystemSettingsPage*>(dialog.Frame().CurrentPage());
      return page && page->Exchanges() == 1;
    }));
    HWND h = page->m_hWnd;
    // The printer's values, and the fallback of a time zone it reads as
    // "-5" and "0".
    EXPECT_EQ(qvtest::ui::TextOf(FindById(h, 3001)), u"10");
    EXPECT_EQ(qvtest::ui::TextOf(FindById(h, 3008)), u"UTC -05:00:-5:00");
    EXPECT_EQ(qvtest::ui::TextOf(FindById(h, 3024)), u"A4 (210x297mm)");
    EXPECT_TRUE(qvtest::ui::IsChecked(FindById(h, 3039)));
    EXPECT_FALSE(IsWindowEnabled(FindById(h, IDC_APPLY)));
    Picture(main, "toolbox_system_settings.png");

    // Nothing changed: Apply sends nothing.
    const size_t before = printer.PjlLines().size();
    ::SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDC_APPLY, BN_CLICKED), 0);
    EXPECT_EQ(page->Exchanges(), 1);

    // Power-off minutes out of range are refused before anything goes out.
    SetDlgItemTextW(h, 3004, u"59");
    boxes.Press(IDOK);
    qvtest::ui::Click(FindById(h, IDC_APPLY));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, u"The setting of Power Off Timer is wrong.");
    EXPECT_EQ(page->Exchanges(), 1);
    SetDlgItemTextW(h, 3004, u"180");

    // Sleep, the time zone and jam recovery change: their lines go out in
    // the page's order, the new zone sends the clock with it, and jam
    // recovery asks for the restart (declined).
    ASSERT_TRUE(Choose(FindById(h, 3001), u"25"));
    ASSERT_TRUE(Choose(FindById(h, 3008), u"UTC 05:45:+5:45"));
    qvtest::ui::Click(FindById(h, 3039));
    EXPECT_TRUE(IsWindowEnabled(FindById(h, IDC_APPLY)));
    boxes.Press(IDNO);
    qvtest::ui::Click(FindById(h, IDC_APPLY_BOTTOM));
    EXPECT_TRUE(WaitFor([&] { return page->Exchanges() == 2; }));
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[1].text, u"Restart printer for new settings to take effect.\nDo you want to restart printer?");
    EXPECT_EQ(Writes(printer, before),
              (std::vector<std::string>{"@PJL DEFAULT POWERSAVETIME=25", "@PJL IWACLOCKSETTING TZ_HOUR=5 TZ_MIN=45",
                                        "@PJL IWACLOCKSETTING YEAR=2026 MON=12 MDAY=16 HOUR=9 MIN=30 SEC=00",
                                        "@PJL DEFAULT JAMRECOVERY=OFF"}));
    EXPECT_EQ(printer.Reboots(), 0);
    EXPECT_FALSE(IsWindowEnabled(FindById(h, IDC_APPLY)));

    // Read again: the page shows what the printer now holds.
    ::PostMessageW(h, WM_PAGE_REFRESH, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return page->Exchanges() == 3; }));
    EXPECT_EQ(page->Value(u"POWERSAVETIME"), u"25");
    EXPECT_EQ(qvtest::ui::TextOf(FindById(h, 3001)), u"25");
    EXPECT_EQ(qvtest::ui::TextOf(FindById(h, 3008)), u"UTC 05:45:+5:45");
    EXPECT_FALSE(qvtest::ui::IsChecked(FindById(h, 3039)));
    EXPECT_EQ(Writes(printer, before).size(), 4u);

    boxes.Press(IDOK);
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    ran = true;
  };
  SetTimer(nullptr, 0, 10, &RunSettingsScript);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace qvtb
