// The screens driven as a user drives them, in English, Simplified Chinese
// and German: the walk from the splash through the top screen and the main
// menu to the connection choice, the language change in place and into
// another template, the notice and licence documents, the layouts the
// settings choose, and the texts that are made of parts.
#include <gtest/gtest.h>

#include "Screens.h"
#include "UXMessageBox.h"
#include "UXSkinScroll.h"
#include "installer_machine.h"
#include "qvplat/msgbox.h"
#include "qvplat/text.h"
#include "test_window.h"
#include "ui_driver.h"

namespace {

using namespace qvinst;
using namespace qvinst_test;

// The fixture is used as it stands. A test that needs other settings calls SetKey before
// LoadSettings, so that the change is in place when the settings are read.
class ScreensTest : public InstallerMachine {};

TEST_F(ScreensTest, TheWalkFromTheSplashReachesTheMainMenuAndTheExitQuestionEndsIt) {
  LoadSettings();
  ScreenScript script;
  // The script is the user: each step names the screen it expects in front and what to do there.
  // Button 1110 leads from the top screen to the main menu and 1121 from there to the connection
  // choice. The splash has no step, since it ends by its own timer.
  script.Then(IDD_TOP_SCREEN, "inst_top_1033", [](HWND w, CTemplateDlg*) { Press(w, 1110); })
      .Then(IDD_MAIN_MENU, "inst_menu_1033", [](HWND w, CTemplateDlg*) { Press(w, 1121); })
      .Then(IDD_SELECT_CONNECTION, "inst_connection_1033", [](HWND w, CTemplateDlg*) { PostMessageW(w, WM_CLOSE, 0, 0); })
      .ThenBox("inst_exit_question_1033", [](HWND w, CTemplateDlg*) { Press(w, IDCANCEL); });
  // Start comes before RunScreens, which returns only when the screens are over; after it nobody
  // would be left to press the buttons.
  script.Start();
  app_->RunScreens(SCR_SPLASH);
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(script.Failure(), "");
}

// The notice and the licence come from the installer's folder in the UI
// language, else the one of every language.
TEST_F(ScreensTest, TheNoticeAndLicenceShowTheDocumentOfTheLanguage) {
  LoadSettings();
  struct Case {
    LANGID language;
    bool licence;
    std::u16string path;
    // A piece of the document's own text, looked for in the pane, so that the test sees the
    // document loaded and not only its path chosen.
    const char* words;
  } cases[] = {
      {1033, false, u"C:\\Setup\\notice.rtf", "saves power"},
      {1031, false, u"C:\\Setup\\notice_de.rtf", "spart Energie"},
      {2052, true, u"C:\\Setup\\licence.rtf", "licence"},
      {1031, true, u"C:\\Setup\\licence_de.rtf", "Musterlizenz"},
  };
  // The Chinese licence is the fallback case: language 2052 is expected to get licence.rtf, the
  // name without a language, while 1031 gets licence_de.rtf.
  for (const Case& c : cases) {
    SCOPED_TRACE(qvplat::ToUtf8(c.path));
    app_->SetUILanguage(c.language);
    CLot4Setting dialog;
    // One dialog class shows both documents on one template. Mode 0, set before the dialog opens,
    // makes it the licence; otherwise it is the notice.
    if (c.licence) dialog.SetLot4Mode(0);
    EXPECT_EQ(c.licence ? dialog.GetLicensePath() : dialog.GetEnvironmentalNoticePath(), c.path);
    ScreenScript script;
    std::string shown;
    script.Then(IDD_LOT4_SETTING, "", [&](HWND w, CTemplateDlg*) {
      // The pane sits in the frame of its skinned scroll bars.
      HWND pane = GetDlgItem(w, 1097);
      // FromHandlePermanent gives only an object the program made for the window, never a
      // temporary one. If the pane has no skinned frame the cast gives null and the pane is read
      // directly.
      if (auto* frame = dynamic_cast<UXStyle::CUXSkinScrollWnd*>(CWnd::FromHandlePermanent(pane)))
        pane = frame->Wrapped();
      // One character more than the length, because GetWindowTextW writes a closing null. It
      // returns the count without that null, and the resize drops it: a text of 5 gets a buffer of
      // 6 and ends as 5.
      std::u16string text(static_cast<size_t>(GetWindowTextLengthW(pane)) + 1, u'\0');
      text.resize(static_cast<size_t>(GetWindowTextW(pane, text.data(), static_cast<int>(text.size()))));
      shown = qvplat::ToUtf8(text);
      // WM_PEER_EXIT ends the dialog without the exit question that WM_CLOSE brings up in the walk
      // above. It is posted, not sent, so that this step returns before the dialog goes.
      PostMessageW(w, WM_PEER_EXIT, 0, 0);
    });
    script.Start();
    dialog.DoModal();
    EXPECT_EQ(script.Failure(), "");
    EXPECT_NE(shown.find(c.words), std::string::npos) << shown;
  }
}

// A document the settings do not give for the language, or one that is not
// there, is said in the framework's file-error box and the pane stays
// empty: another language's document never stands in.
TEST_F(ScreensTest, ADocumentThatIsNotThereIsSaidInTheFileErrorBox) {
  // For German the notice has neither a general path nor one of its own, while the English one
  // stays. A screen that wrongly borrowed the English document would fill the pane and fail the
  // test. The licence takes the other way to fail: a German path is given, but no such file is
  // there.
  SetKey(u"IDC_ENVIRONMENTAL_INFORMATION_NOTICE", u"Path", u"");
  SetKey(u"IDC_ENVIRONMENTAL_INFORMATION_NOTICE", u"Path.1031", nullptr);
  SetKey(u"IDC_ENVIRONMENTAL_INFORMATION_NOTICE", u"Path.1033", u"notice.rtf");
  SetKey(u"IDC_STARTUP_LICENSE", u"Path.1031", u"absent_de.rtf");
  LoadSettings();
  struct Case {
    bool licence;
    // With no path to name, the box speaks of an unnamed file; with one, it gives the full path,
    // the installer's folder joined to the name in the settings.
    const char* named;  // in the box's text
  } cases[] = {
      {false, "unnamed"},
      {true, "C:\\Setup\\absent_de.rtf"},
  };
  app_->SetUILanguage(1031);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.licence);
    // Made before DoModal, because the box comes up while the dialog runs, and made anew for each
    // case, so that the count of one below belongs to this case.
    qvplat::ScriptedMessageBoxes boxes;
    CLot4Setting dialog;
    if (c.licence) dialog.SetLot4Mode(0);
    ScreenScript script;
    // No text length is -1, so a step that never ran cannot pass for an empty pane.
    int shown = -1;
    script.Then(IDD_LOT4_SETTING, c.licence ? "inst_licence_missing_1031" : "inst_notice_missing_1031",
                [&](HWND w, CTemplateDlg*) {
                  HWND pane = GetDlgItem(w, 1097);
                  if (auto* frame = dynamic_cast<UXStyle::CUXSkinScrollWnd*>(CWnd::FromHandlePermanent(pane)))
                    pane = frame->Wrapped();
                  shown = GetWindowTextLengthW(pane);
                  PostMessageW(w, WM_PEER_EXIT, 0, 0);
                });
    script.Start();
    dialog.DoModal();
    EXPECT_EQ(script.Failure(), "");
    EXPECT_EQ(shown, 0) << "an empty pane";
    const auto said = boxes.Shown();
    // An ASSERT, not an EXPECT: the next line reads said[0], which must exist.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(qvplat::ToUtf8(said[0].text).find(c.named), std::string::npos) << qvplat::ToUtf8(said[0].text);
  }
}

// Every screen and dialog of the installer opens in each language the
// sample ships with its texts of the language, a look for the eye.
TEST_F(ScreensTest, EveryScreenOpensInEachLanguageWithItsTexts) {
  LoadSettings();
  // Each screen is opened on its own here, with no search before it to find a network or a
  // printer, so the state gets a network name and an address by hand.
  g_InstallState.SSID = u"Office";
  g_InstallState.MacAddress = u"0080921a2b3c";
  for (const LANGID language : {LANGID{1033}, LANGID{2052}, LANGID{1031}}) {
    SCOPED_TRACE(language);
    app_->SetUILanguage(language);
    const std::string tail = "_" + std::to_string(language);
    const std::u16string title = Text(language, u"IDS_TITLE_APP", 143);
    // Checked first because the captions are compared with this title below: if it were empty, a
    // screen without a caption would match it.
    EXPECT_NE(title, u"");
    struct Screen {
      UINT templateId;
      const char* name;
      // The dialogs are of different classes, so each entry keeps its opening as a plain function
      // that the loop can call.
      std::function<void()> run;
    };
    auto modal = [](auto* dialog) {
      return [dialog] {
        // The dialog is made when the list is built but owned only once its function runs, and
        // deleted when that ends. Each entry must therefore be run exactly once: a second run
        // would open a deleted dialog, and one left out would never be freed.
        std::unique_ptr<std::remove_pointer_t<decltype(dialog)>> owned(dialog);
        owned->DoModal();
      };
    };
    const std::vector<Screen> screens = {
        // The splash ends by its own timer: at a quarter of its time it
        // stays long enough for the script to see it settle.
        {IDD_SPLASH, "splash",
         [] {
           // The pace is shared by the whole installer, so it goes back to 2 once the splash has
           // closed; otherwise the screens after it would run at the splash's pace.
           InstallerPace().SetPercent(25);
           CSplashDlg().DoModal();
           InstallerPace().SetPercent(2);
         }},
        {IDD_TOP_SCREEN, "top", modal(new CTopScreenDlg)},
        {IDD_LOT4_SETTING, "notice", modal(new CLot4Setting)},
        {IDD_MAIN_MENU, "menu", modal(new CSelectLanguageDlg)},
        {IDD_SELECT_CONNECTION, "connection", modal(new CSelectConnectionDlg)},
        {IDD_CONNECT_TO_NETWORK, "network", modal(new CConnectToNetwork)},
        {IDD_SEARCH_PRINTER, "search", modal(new CSearchPrinterDlg)},
        {IDD_PRINTER_FOUND, "found", modal(new CPrinterFoundDlg)},
        {IDD_PRINTER_FOUND_CONNECT, "found_connect", modal(new CPrinterFoundConnectDlg(nullptr))},
        {IDD_PRINTER_FOUND_SETUP_NG, "found_ng", modal(new CPrinterFoundSetupNGDlg)},
        {IDD_CONNECT_VIA_WPS, "wps", modal(new CConnectViaWPSDlg)},
        {IDD_WIRELESS_CONNECTION, "wireless", modal(new CWirelessConnectionDlg)},
        {IDD_CONFIRM_EULA, "eula", modal(new CConfirmEulaDlg)},
        {IDD_CONNECT, "usb_connect", modal(new CConnectDlg)},
        {IDD_DISCONNECT, "usb_disconnect", modal(new CDisconnectDlg)},
        {IDD_SENDING_COMMAND, "sending", modal(new CSendingCommandDlg(nullptr))},
        {IDD_CONFIRM_WIFI_STATUS, "wifi_status", modal(new CConfirmWifiStatusDlg)},
    };
    for (const Screen& screen : screens) {
      SCOPED_TRACE(screen.name);
      ScreenScript script;
      std::u16string caption;
      // The name is put together from the entry and the language: the main menu in German gives
      // inst_menu_1031.
      script.Then(screen.templateId, std::string("inst_") + screen.name + tail, [&](HWND w, CTemplateDlg*) {
        char16_t text[256] = {};
        GetWindowTextW(w, text, 256);
        caption = text;
        RECT r{};
        GetWindowRect(w, &r);
        // The splash is left out of these checks: the fixed size of 1024 by 600 and the title line
        // are asked of the other screens only.
        if (screen.templateId != IDD_SPLASH) {
          EXPECT_EQ(r.right - r.left, 1024);
          EXPECT_EQ(r.bottom - r.top, 600);
          EXPECT_EQ(ItemText(w, IDC_TITLE), title);
        }
        PostMessageW(w, WM_PEER_EXIT, 0, 0);
      });
      script.Start();
      screen.run();
      // A screen may have started a printer search; it is stopped here so that it does not run on
      // into the next screen.
      app_->StopPrinterSearch();
      EXPECT_TRUE(script.Finished());
      EXPECT_EQ(script.Failure(), "");
      if (screen.templateId != IDD_SPLASH) {
        EXPECT_EQ(caption, title);
      }
    }
  }
}

// The top screen counts down the settings' seconds and then starts the
// one-click search, which first says the firewall may ask.
TEST_F(ScreensTest, TheCountdownEndsInTheOneClickSearchAfterTheFirewallNotice) {
  // Three seconds keep the test short and still leave a middle to look at: after the first tick
  // the text says 2 seconds, and the count ends at 0.
  SetKey(u"Setting", u"TimeCountDown", u"3");
  LoadSettings();
  ScreenScript script;
  std::u16string notice;
  // Looked at once the first second is counted.
  auto counting = [](HWND w) { return ItemText(w, 1112).find(u"2 seconds") != std::u16string::npos; };
  // The step waits until the text says so and then does nothing. With nobody pressing Next, only
  // the countdown itself can bring up the firewall notice that follows.
  script.ThenWhen(IDD_TOP_SCREEN, counting, "inst_top_counting_1033", nullptr)
      .ThenBox("inst_firewall_notice_1033",
               [&](HWND w, CTemplateDlg*) {
                 // Copied out now, as the box is gone by the time the text is checked.
                 notice = ItemText(w, IDC_UX_DETAIL);
                 Press(w, IDOK);
               })
      .Then(IDD_SEARCH_PRINTER, "inst_search_oneclick_1033",
            [](HWND w, CTemplateDlg*) { PostMessageW(w, WM_PEER_EXIT, 0, 0); });
  script.Start();
  app_->RunScreens(SCR_TOP);
  app_->StopPrinterSearch();
  EXPECT_EQ(script.Failure(), "");
  EXPECT_EQ(app_->m_nRemembered, 0) << "every second counted";
  EXPECT_EQ(app_->m_bOneClickSearch, 1);
  EXPECT_NE(notice.find(u"firewall"), std::u16string::npos) << qvplat::ToUtf8(notice);
}

// The language list: a language of the same templates changes the texts
// in place, one of other templates opens the menu again in them.
TEST_F(ScreensTest, TheMainMenuChangesItsLanguageInPlaceOrOpensAgain) {
  LoadSettings();
  ScreenScript script;
  // The window of the menu at each of its three showings. The same handle twice means the texts
  // changed in place, a new one that the menu was opened again.
  HWND first = nullptr, second = nullptr, third = nullptr;
  std::vector<std::u16string> items;
  // CB_SETCURSEL moves the selection without telling the parent, so the CBN_SELCHANGE a user's
  // pick would bring is added by hand. It is posted because the change may close this very window,
  // which must not happen while the step still runs in it.
  auto pick = [](HWND w, int index) {
    HWND combo = GetDlgItem(w, IDC_LANGUAGES);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    PostMessageW(w, WM_COMMAND, MAKEWPARAM(IDC_LANGUAGES, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  };
  script
      .Then(IDD_MAIN_MENU, "",
            [&](HWND w, CTemplateDlg*) {
              first = w;
              HWND combo = GetDlgItem(w, IDC_LANGUAGES);
              EXPECT_TRUE(IsWindowVisible(combo));
              for (int i = 0; i < static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0)); ++i) {
                char16_t text[64] = {};
                SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                items.push_back(text);
              }
              // Index 1 is German and 2, picked in the next step, is Chinese, in the order of the
              // items checked at the end.
              pick(w, 1);
            })
      .Then(IDD_MAIN_MENU, "inst_menu_changed_1031",
            [&](HWND w, CTemplateDlg*) {
              second = w;
              EXPECT_EQ(ItemText(w, IDC_TITLE), u"P7410 Druckereinrichtung");
              EXPECT_EQ(ItemText(w, 1020), u"Neuer Drucker");
              pick(w, 2);
            })
      .Then(IDD_MAIN_MENU, "inst_menu_reopened_2052", [&](HWND w, CTemplateDlg*) {
        third = w;
        EXPECT_EQ(ItemText(w, IDC_TITLE), Text(2052, u"IDS_TITLE_APP", 143));
        PostMessageW(w, WM_PEER_EXIT, 0, 0);
      });
  script.Start();
  app_->RunScreens(SCR_MAIN_MENU);
  EXPECT_EQ(script.Failure(), "");
  EXPECT_EQ(items, (std::vector<std::u16string>{u"English", u"Deutsch", u"\u7b80\u4f53\u4e2d\u6587"}));
  EXPECT_EQ(first, second) << "in place";
  EXPECT_NE(second, third) << "opened again";
  EXPECT_EQ(app_->GetUILanguage(), 2052);
}

// The connection choice lays out the kinds the settings offer from the
// left, the wireless hints under the wireless button wherever it is.
TEST_F(ScreensTest, TheConnectionChoiceShowsTheOfferedKindsFromTheLeft) {
  // Places are 280 apart and filled without gaps. With Ethernet off, USB moves to 119 and wireless
  // to 399; the hint's left edge is one less than the wireless button's, here 398. With wireless
  // off the hint's place is not checked.
  const struct {
    const char16_t *ethernet, *usb, *wireless;
    std::vector<int> x;  // Ethernet, USB, Wireless; -1 hidden
    int hintX;           // -1: where the template puts it
  } cases[] = {
      {u"ON", u"ON", u"ON", {119, 399, 679}, 678},
      {u"OFF", u"ON", u"ON", {-1, 119, 399}, 398},
      {u"ON", u"OFF", u"ON", {119, -1, 399}, 398},
      {u"OFF", u"OFF", u"ON", {-1, -1, 119}, 118},
      {u"ON", u"ON", u"OFF", {119, 399, -1}, -1},
  };
  for (const auto& c : cases) {
    // The settings are written and loaded again for each case before its dialog is made, as the
    // layout follows from them.
    SetKey(u"Setting", u"SupportEthernet", c.ethernet);
    SetKey(u"Setting", u"SupportUSB", c.usb);
    SetKey(u"Setting", u"SupportWireless", c.wireless);
    LoadSettings();
    SCOPED_TRACE(qvplat::ToUtf8(std::u16string(c.ethernet) + c.usb + c.wireless));
    std::vector<int> x;
    // No case expects -2, so a step that never ran shows up wherever the hint is checked.
    int hintX = -2;
    ScreenScript script;
    script.Then(IDD_SELECT_CONNECTION, "", [&](HWND w, CTemplateDlg*) {
      // The order is that of the expected x: Ethernet, USB, wireless.
      for (int id : {1118, 1119, 1120}) {
        HWND b = GetDlgItem(w, id);
        RECT r{};
        GetWindowRect(b, &r);
        // GetWindowRect answers in screen coordinates; they are turned into the dialog's own, so
        // that the result does not depend on where the dialog opened. The 2 is for the two corner
        // points of a RECT.
        MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
        x.push_back(IsWindowVisible(b) ? static_cast<int>(r.left) : -1);
      }
      RECT r{};
      GetWindowRect(GetDlgItem(w, 1062), &r);
      MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
      hintX = r.left;
      PostMessageW(w, WM_PEER_EXIT, 0, 0);
    });
    script.Start();
    CSelectConnectionDlg dialog;
    dialog.DoModal();
    EXPECT_EQ(script.Failure(), "");
    EXPECT_EQ(x, c.x);
    if (c.hintX >= 0) {
      EXPECT_EQ(hintX, c.hintX);
    }
  }
}

// The licence screen: Next only once the licence is accepted, and never
// without a licence to read; Next starts the software's installation.
TEST_F(ScreensTest, TheLicenceMustBeShownAndAcceptedBeforeNext) {
  // The round with the licence has to come first, because the other deletes the file.
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present);
    if (!present) DeleteFileW(u"C:\\Setup\\licence.rtf");
    LoadSettings();
    ScreenScript script;
    // Two of these start at the value that fails: if the step never ran, before and declined would
    // still be true.
    bool before = true, accepted = false, declined = true;
    script.Then(IDD_CONFIRM_EULA, present ? "inst_eula_accepted_1033" : "", [&](HWND w, CTemplateDlg*) {
      before = IsWindowEnabled(GetDlgItem(w, IDC_NEXT));
      // Sent, not posted, so that the choice has been dealt with when the next line looks at Next.
      // 1072 accepts the licence and 1073 declines it.
      SendMessageW(w, WM_COMMAND, MAKEWPARAM(1072, BN_CLICKED), 0);
      accepted = IsWindowEnabled(GetDlgItem(w, IDC_NEXT));
      SendMessageW(w, WM_COMMAND, MAKEWPARAM(1073, BN_CLICKED), 0);
      declined = IsWindowEnabled(GetDlgItem(w, IDC_NEXT));
      SendMessageW(w, WM_COMMAND, MAKEWPARAM(1072, BN_CLICKED), 0);
      // A disabled Next could not end the screen, so the round without a licence leaves by
      // WM_PEER_EXIT.
      if (IsWindowEnabled(GetDlgItem(w, IDC_NEXT))) Press(w, IDC_NEXT);
      else PostMessageW(w, WM_PEER_EXIT, 0, 0);
    });
    script.Start();
    CConfirmEulaDlg dialog;
    dialog.DoModal();
    EXPECT_EQ(script.Failure(), "");
    EXPECT_FALSE(before);
    EXPECT_EQ(accepted, present);
    EXPECT_FALSE(declined);
    EXPECT_EQ(dialog.m_bLicenceShown, present);
  }
  // The runs of both rounds are counted together: exactly one means that the round without a
  // licence started nothing.
  const auto runs = StandInRuns(1);
  ASSERT_EQ(runs.size(), 1u) << "the one run with a licence";
  EXPECT_EQ(ArgsOf(runs[0]), (std::vector<std::string>{"C:\\Setup\\Setup\\install.exe", "/lang:1033", "/mode:Lot4_On"}));
}

// The notice's check box decides the mode the installation receives.
TEST_F(ScreensTest, TheNoticesCheckBoxGivesTheInstallationItsMode) {
  LoadSettings();
  ScreenScript script;
  // The way goes from the top screen's 1098 to the notice, back by 1104, on to the main menu by
  // 1110 and into the installation by 1122. The notice's check box is also numbered 1098, but in
  // its own window.
  script.Then(IDD_TOP_SCREEN, "", [](HWND w, CTemplateDlg*) { Press(w, 1098); })
      .Then(IDD_LOT4_SETTING, "",
            [](HWND w, CTemplateDlg*) {
              HWND box = GetDlgItem(w, 1098);
              auto* check = dynamic_cast<UXStyle::CUXCheckBox*>(CWnd::FromHandlePermanent(box));
              // ASSERT leaves only this step, not the whole test; the null pointer is then not
              // used, and the script's failure is checked after the run.
              ASSERT_NE(check, nullptr);
              EXPECT_EQ(check->GetCheck(), 1) << "ticked while the mode is on";
              // A click rather than SetCheck, so that the box changes its own state as it does for
              // a user.
              qvtest::ui::Click(box);
              EXPECT_EQ(check->GetCheck(), 0);
              Press(w, 1104);
            })
      .Then(IDD_TOP_SCREEN, "", [](HWND w, CTemplateDlg*) { Press(w, 1110); })
      .Then(IDD_MAIN_MENU, "", [](HWND w, CTemplateDlg*) { Press(w, 1122); });
  script.Start();
  app_->RunScreens(SCR_TOP);
  EXPECT_EQ(script.Failure(), "");
  // The choice outlives the notice screen in the shared state and reaches the program as
  // /mode:Lot4_Off. Left alone, the mode is Lot4_On, as the licence test's arguments show.
  EXPECT_EQ(g_InstallState.Mode, u"Lot4_Off");
  const auto runs = StandInRuns(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(ArgsOf(runs[0]), (std::vector<std::string>{"C:\\Setup\\Setup\\install.exe", "/lang:1033", "/mode:Lot4_Off"}));
}

// Without a language file the screens fall back to the string table: the
// push-button screen's sentence then still has its link where the words
// are, the cable screen its own title, the USB screens a captioned Back
// which Enter does not press.
TEST_F(ScreensTest, WithoutTheLanguageFileTheScreensKeepTheirOwnTexts) {
  // Emptied before any screen is made, so that the texts these screens ask for have no table to
  // come from.
  g_LanguageTables.clear();
  LoadSettings();
  // The main menu: its headings and the choices' descriptions in the
  // program's own English, each whole within its place.
  ScreenScript menu;
  std::u16string support;
  menu.Then(IDD_MAIN_MENU, "inst_menu_fallback_1033", [&](HWND w, CTemplateDlg*) {
    support = ItemText(w, 1097);
    for (const int id : {1121, 1122, 1123}) {
      auto* choice = dynamic_cast<CImageButtonEx*>(CWnd::FromHandlePermanent(GetDlgItem(w, id)));
      ASSERT_NE(choice, nullptr);
      HDC dc = GetDC(w);
      // The width depends on the font, so the text is measured in the one its part of the button
      // uses. The old font goes back in before the DC is released.
      HGDIOBJ old = SelectObject(dc, choice->PartFont(2).m_hObject);
      SIZE size{};
      const std::u16string& text = choice->PartText(2);
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
      SelectObject(dc, old);
      ReleaseDC(w, dc);
      EXPECT_LE(size.cx, choice->PartRect(2).Width()) << id << " " << qvplat::ToUtf8(text);
    }
    PostMessageW(w, WM_PEER_EXIT, 0, 0);
  });
  menu.Start();
  {
    // The block destroys this dialog before the second script starts on screens of its own.
    CSelectLanguageDlg dialog;
    dialog.DoModal();
  }
  EXPECT_EQ(menu.Failure(), "");
  EXPECT_EQ(support, u"Support");
  ScreenScript script;
  std::u16string head, link, network, back10, back11;
  script
      .Then(IDD_CONNECT_VIA_WPS, "inst_wps_fallback_1033",
            [&](HWND w, CTemplateDlg*) {
              auto* line = dynamic_cast<UXStyle::CUXStaticText*>(CWnd::FromHandlePermanent(GetDlgItem(w, 1066)));
              ASSERT_NE(line, nullptr);
              head = line->GetText().GetString();
              // The sentence is a chain of runs: this control holds the words up to the bracket,
              // the next one the link. A missing run leaves link empty, and the cast below gives
              // null for it, so both checks fail without a crash.
              if (line->NextRun()) link = line->NextRun()->GetText().GetString();
              EXPECT_NE(dynamic_cast<UXStyle::CUXHyperLink*>(line->NextRun()), nullptr) << "the words are the link";
              // Back from the push-button screen shows the connection choice, where 1118, the
              // Ethernet button, leads to the network screen.
              Press(w, IDC_BACK);
            })
      .Then(IDD_SELECT_CONNECTION, "", [](HWND w, CTemplateDlg*) { Press(w, 1118); })
      .Then(IDD_CONNECT_TO_NETWORK, "",
            [&](HWND w, CTemplateDlg*) {
              network = ItemText(w, 1050);
              PostMessageW(w, WM_PEER_EXIT, 0, 0);
            });
  script.Start();
  app_->RunScreens(SCR_CONNECT_VIA_WPS);
  EXPECT_EQ(script.Failure(), "");
  EXPECT_EQ(head, u"Click here if WPS button on router is not available (");
  EXPECT_EQ(link, u"manual settings");
  EXPECT_EQ(network, u"Connect the Printer to the Network");
  for (const bool disconnect : {false, true}) {
    ScreenScript usb;
    std::u16string caption;
    const UINT id = disconnect ? IDD_DISCONNECT : IDD_CONNECT;
    // Two steps on the same screen: the first sends what Enter sends, IDOK, and the second needs
    // the screen to be there still. Had Enter closed it, the second step would never come and the
    // script would fail.
    usb.Then(id, "", [&](HWND w, CTemplateDlg*) {
         caption = ItemText(w, IDC_BACK);
         PostMessageW(w, WM_COMMAND, IDOK, 0);  // Enter
       })
        .Then(id, "", [](HWND w, CTemplateDlg*) { PostMessageW(w, WM_PEER_EXIT, 0, 0); });
    usb.Start();
    if (disconnect) {
      CDisconnectDlg dialog;
      dialog.DoModal();
    } else {
      CConnectDlg dialog;
      dialog.DoModal();
    }
    EXPECT_EQ(usb.Failure(), "") << "Enter ends neither screen";
    EXPECT_EQ(caption, u"< &Back");
  }
}

TEST(ScreenTexts, TheClickHereSentenceMakesTheLabelItsLinkRun) {
  // The expected runs are written with a semicolon between them: the words before the label, the
  // label, the words after. A link grows to the end of its word, so "instelling" takes in
  // "instellingen", and an ampersand in the label does not count. When the label is not found,
  // here because of a small m, it stands first and the sentence follows without its first 14
  // characters, "Click here if "; a sentence as short as "Short" leaves nothing.
  const struct {
    const char16_t *sentence, *label, *runs;
    bool labelFirst;
  } cases[] = {
      {u"Click here if your router has no WPS button (Manual settings)", u"Manual settings",
       u"Click here if your router has no WPS button (;Manual settings;)", false},
      {u"Manual settings: if your router has no WPS button", u"Manual settings",
       u"Manual settings;: if your router has no WPS button", true},
      // The description's fallbacks: the label is not in the sentence.
      {u"Click here if WPS button on router is not available (manual settings)", u"Manual settings",
       u"Manual settings;WPS button on router is not available (manual settings)", false},
      {u"Klik hier voor Handmatige instellingen", u"Handmatige instelling", u"Klik hier voor ;Handmatige instellingen;",
       false},
      {u"Open Manual settings now", u"&Manual settings", u"Open ;Manual settings; now", false},
      {u"Short", u"A much longer label", u"A much longer label;", false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of what is expected, so the function has to set it in every case.
    bool first = !c.labelFirst;
    EXPECT_EQ(CConnectViaWPSDlg::SplitClickHere(c.sentence, c.label, &first), c.runs) << qvplat::ToUtf8(c.sentence);
    EXPECT_EQ(first, c.labelFirst) << qvplat::ToUtf8(c.sentence);
  }
}

TEST_F(ScreensTest, APrinterNameIsCheckedAndTrimmed) {
  const struct {
    std::u16string name;
    int result;
    std::u16string trimmed;
  } cases[] = {
      {u"P7410", 0, u"P7410"},
      {u"P7410 Office  ", 0, u"P7410 Office"},
      {u"", 1, u""},
      {u" P7410", 1, u""},
      {u"a=b", 1, u""},
      {u"a,b", 1, u""},
      {u"a!b", 1, u""},
      {u"a\\b", 1, u""},
      {u"a;b", 1, u""},
      {std::u16string(62, u'n'), 0, std::u16string(62, u'n')},
      {std::u16string(63, u'n'), 1, u""},
  };
  for (const auto& c : cases) {
    std::u16string trimmed;
    EXPECT_EQ(CPrinterFoundDlg::CheckName(c.name, &trimmed), c.result) << qvplat::ToUtf8(c.name);
    EXPECT_EQ(trimmed, c.trimmed) << qvplat::ToUtf8(c.name);
  }
}

// The ending alone decides, in capitals or small letters. Plain text is streamed as UTF-16, which
// SF_UNICODE stands for, and 0 means that the ending is of no known format.
TEST(ScreenTexts, TheLicenceIsStreamedByItsEnding) {
  EXPECT_EQ(CConfirmEulaDlg::LicenceFormat(u"Licence\\licence.rtf"), SF_RTF);
  EXPECT_EQ(CConfirmEulaDlg::LicenceFormat(u"LICENCE.RTF"), SF_RTF);
  EXPECT_EQ(CConfirmEulaDlg::LicenceFormat(u"licence.txt"), SF_TEXT | SF_UNICODE);
  EXPECT_EQ(CConfirmEulaDlg::LicenceFormat(u"licence.pdf"), 0);
  EXPECT_EQ(CConfirmEulaDlg::LicenceFormat(u"licence"), 0);
}

}  // namespace
