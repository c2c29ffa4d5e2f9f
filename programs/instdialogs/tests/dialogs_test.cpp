// The modal pages as the installation package shows them: each export with
// its record, answered as a user answers from the page's own loop.
#include <optional>

#include "dialogs_host.h"

namespace qvdlgtest {
namespace {

using namespace qvinst;

class Pages : public DialogsMachine {};

// ---- The finish pages

TEST_F(Pages, TheFinishPagePlacesItsButtonMessageLinkAndPictureByItsFlags) {
  const struct {
    const char* name;
    int picture, visible, testPage;
    RECT finish, message;
    bool link, shownPicture;
  } cases[] = {
      {"neither picture nor link", 0, 0, 0, {740, 410, 900, 450}, {120, 200, 800, 280}, false, false},
      {"the picture hidden again", 1, 0, 0, {740, 480, 900, 520}, {120, 200, 800, 280}, false, false},
      {"picture and link", 1, 1, 1, {740, 480, 900, 520}, {120, 200, 473, 220}, true, true},
  };
  auto finish = Bind<SdFinishFn>("drvinstSdFinish");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SdFinishInfo info = FinishRecord(c.picture, c.visible, c.testPage);
    ModalSteps steps;
    RECT finishAt{}, messageAt{};
    bool link = false, picture = false;
    steps.OnPage(3058, [&](HWND page) {
      finishAt = PlaceOf(page, 3058);
      messageAt = PlaceOf(page, 3138);
      link = Shown(page, 3150);
      const RECT at = PlaceOf(page, 3152);
      picture = Shown(page, 3152) && at.right > at.left;
      PostClick(GetDlgItem(page, 3058));
    });
    int32_t out = 7;
    EXPECT_EQ(finish(&info, &out), kPageForward);
    EXPECT_EQ(out, 1);
    EXPECT_FALSE(steps.timedOut);
    EXPECT_TRUE(EqualRect(&finishAt, &c.finish)) << finishAt.left << "," << finishAt.top;
    EXPECT_TRUE(EqualRect(&messageAt, &c.message)) << messageAt.right << "," << messageAt.bottom;
    EXPECT_EQ(link, c.link);
    EXPECT_EQ(picture, c.shownPicture);
  }
}

TEST_F(Pages, AFinishPageLeftByEscapeOrItsCloseButtonIsClosedAndWritesNothing) {
  const SdFinishInfo info = FinishRecord(1, 1, 1);
  for (bool escape : {true, false}) {
    ModalSteps steps;
    steps.OnPage(3058, [&](HWND page) {
      if (escape) PostKey(GetDlgItem(page, 3058), VK_ESCAPE);
      else PostClick(GetDlgItem(page, 100001));
    });
    int32_t out = 7;
    EXPECT_EQ(Bind<SdFinishFn>("drvinstSdFinish")(&info, &out), kPageClosed);
    EXPECT_EQ(out, 7);
  }
  // The plug-and-play page never writes behind its second argument.
  FinishPnPInfo pnp{};
  Put(pnp.text[0], u"Plug and Play");
  Put(pnp.text[3], u"Finish");
  ModalSteps steps;
  steps.OnPage(3076, [](HWND page) { PostClick(GetDlgItem(page, 3058)); });
  int64_t untouched = 0x1122334455667788;
  EXPECT_EQ(Bind<FinishPnPDlgFn>("drvinstFinishPnPDlg")(&pnp, &untouched), kPageForward);
  EXPECT_EQ(untouched, 0x1122334455667788);
}

TEST_F(Pages, TheTestPageLinkWithoutTheDriverInstallLibraryLoadedDoesNothing) {
  const SdFinishInfo info = FinishRecord(1, 1, 1);
  ModalSteps steps;
  bool stayed = false;
  steps.OnPage(3150, [](HWND page) { PostClick(GetDlgItem(page, 3150)); });
  steps.OnPage(3150, [&](HWND page) {
    stayed = IsWindowVisible(page) != FALSE;
    PostClick(GetDlgItem(page, 3058));
  });
  int32_t out = 0;
  EXPECT_EQ(Bind<SdFinishFn>("drvinstSdFinish")(&info, &out), kPageForward);
  EXPECT_TRUE(stayed);
}

// The package's own message: its text and its one button's caption, shown
// until that button is pressed; and the demonstration finish page with its
// built-in texts.
TEST_F(Pages, ThePackagesMessageAndTheDemonstrationPageShowTheirTexts) {
  MessageBoxInfo message{};
  Put(message.text[0], u"The printer could not be found on the network.");
  Put(message.text[1], u"Close");
  ModalSteps steps;
  std::u16string said, caption;
  steps.OnMessageBox([&](HWND box) {
    said = TextOf(box, 2002);
    caption = TextOf(box, IDOK);
    PostClick(GetDlgItem(box, IDOK));
  });
  Bind<ShowMessageFn>("drvinstShowMessage")(&message);
  EXPECT_FALSE(steps.timedOut);
  EXPECT_EQ(said, u"The printer could not be found on the network.");
  EXPECT_EQ(caption, u"Close");

  std::u16string banner, flow, finish;
  bool link = true, picture = false;
  steps.OnPage(3058, [&](HWND page) {
    banner = TextOf(page, 3121);
    flow = TextOf(page, 3018);
    finish = TextOf(page, 3058);
    link = Shown(page, 3150);
    picture = Shown(page, 3152);
    PostClick(GetDlgItem(page, 3058));
  });
  Bind<NoArgumentFn>("showDialog4GuiTest")();
  EXPECT_FALSE(steps.timedOut);
  EXPECT_EQ(banner, u"Quorvel Printer Easy Install");
  EXPECT_EQ(flow, u"Ready to Print!");
  EXPECT_EQ(finish, u"&Finish");
  EXPECT_FALSE(link) << "the demonstration offers no test page";
  EXPECT_TRUE(picture);
}

TEST_F(Pages, TheRestartPageAnswersTheChoiceItStartedWith) {
  for (int initial : {1, 0}) {
    SdFinishRebootInfo info{};
    Put(info.text[0], u"Installation complete");
    Put(info.text[2], u"Yes, restart my computer now.");
    Put(info.text[3], u"No, I will restart my computer later.");
    Put(info.text[6], u"Finish");
    info.choice = initial;
    ModalSteps steps;
    steps.OnPage(3074, [](HWND page) { PostClick(GetDlgItem(page, 3058)); });
    int32_t out = 7;
    EXPECT_EQ(Bind<SdFinishRebootDlgFn>("drvinstSdFinishRebootDlg")(&info, &out), kPageForward);
    EXPECT_EQ(out, initial);
  }
}

TEST_F(Pages, EveryFinishPageRendersInEachLanguage) {
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.tag);
    SetLanguage(language.id);
    const SdFinishInfo info = FinishRecord(1, 1, 1, language.id);
    ModalSteps steps;
    bool fits = false;
    steps.OnPage(3058, [&](HWND page) {
      // The main message, the flow text and the test-page link beside them.
      fits = TextFits(GetDlgItem(page, 3138), 14, language.id) && TextFits(GetDlgItem(page, 3018), 23, language.id) &&
             TextFits(GetDlgItem(page, 3150), 14, language.id) && !InkAtEdge(page, 3121) && !InkAtEdge(page, 3138);
      qvtest::Screenshot(page, std::string("instdialogs_finish_") + language.tag + ".png");
      PostClick(GetDlgItem(page, 3058));
    });
    int32_t out = 0;
    EXPECT_EQ(Bind<SdFinishFn>("drvinstSdFinish")(&info, &out), kPageForward);
    EXPECT_TRUE(fits);
  }
}

// ---- The option and update pages

PersonalOptionInfo PersonalOption(int language, int choice, int back) {
  PersonalOptionInfo info{};
  PutTexts(info.text, language,
           {"title", "flow", "text", "next", "install", "one", "two", "one_explain", "two_explain", "exitq", "exit",
            "return"});
  info.choice = choice;
  info.back = back;
  return info;
}

LocalUpdateInfo LocalUpdate(int language, int choice) {
  LocalUpdateInfo info{};
  PutTexts(info.text, language,
           {"title", nullptr, "flow", "side", "next", "update", "keep", nullptr, nullptr, "exitq", "exit", "return"});
  Put(info.text[7], u"Update");
  Put(info.text[8], u"Keep");
  info.choice = choice;
  info.back = 1;
  return info;
}

NetworkOptionInfo NetworkOption(int language, int choice, int back) {
  NetworkOptionInfo info{};
  PutTexts(info.text, language,
           {"title", "flow", "text", "network_msg", "local", "remote", "next", "exitq", "exit", "return"});
  info.choice = choice;
  info.back = back;
  return info;
}

PersonalUpdateInfo PersonalUpdate(int language) {
  PersonalUpdateInfo info{};
  PutTexts(info.text, language, {"title", "flow", "content", "next", "exitq", "exit", "return"});
  info.back = 1;
  return info;
}

// Loads the discovery library stand-in that has a PostScript driver to
// install, as the package has the real one loaded.
class PostScriptDiscovery {
 public:
  PostScriptDiscovery() {
    bool ok = false;
    const auto host = qvplat::ToHostPathForWriting(u"C:\\Setup\\qvdiscover.dll", &ok);
    std::error_code ec;
    std::filesystem::copy_file(qvplat::ModuleOutputDir() / "instdialogs_test_ps_discovery.so", host,
                               std::filesystem::copy_options::overwrite_existing, ec);
    module_ = ok && !ec ? LoadLibraryW(u"C:\\Setup\\qvdiscover.dll") : nullptr;
    EXPECT_NE(module_, nullptr);
  }
  ~PostScriptDiscovery() {
    if (module_) FreeLibrary(module_);
  }

 private:
  HMODULE module_ = nullptr;
};

// The forward caption of a choice page as it shows and after `choice` is
// clicked; then `end` ends the page.
struct Captions {
  std::u16string atStart, afterChoice;
};
void CaptionsAroundAChoice(ModalSteps& steps, int page, int forward, int choice, int end, Captions& seen) {
  steps.OnPage(page, [&seen, forward, choice](HWND p) {
    seen.atStart = TextOf(p, forward);
    PostClick(GetDlgItem(p, choice));
  });
  steps.OnPage(page, [&seen, forward, end](HWND p) {
    seen.afterChoice = TextOf(p, forward);
    PostClick(GetDlgItem(p, end));
  });
}

TEST_F(Pages, ThePersonalOptionPagesForwardCaptionFollowsTheChoiceAndThePostScriptDriver) {
  auto run = Bind<PersonalOptionDlgFn>("drvinstPersonalOptionDlg");
  const struct {
    const char* what;
    bool postScript;
    int choice, click, end;
    const char* atStart;
    const char* afterClick;
    TwoAnswers answers;
  } cases[] = {
      // Option one with a PostScript driver: the caption of slot 3; option
      // two keeps it.
      {"PostScript driver, option two, forward", true, 1, 3181, 3004, "next", "next", {1, 0}},
      // Without the library: option one is not PostScript (slot 4); back
      // answers 0 with the choice.
      {"no discovery library, option one, back", false, 0, 3180, 3006, "next", "install", {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<PostScriptDiscovery> discovery;
    if (c.postScript) discovery.emplace();
    const PersonalOptionInfo info = PersonalOption(1033, c.choice, 1);
    ModalSteps steps;
    Captions seen;
    CaptionsAroundAChoice(steps, 3180, 3004, c.click, c.end, seen);
    TwoAnswers out{7, 7};
    EXPECT_EQ(run(&info, &out), kPageForward);
    EXPECT_EQ(seen.atStart, T(c.atStart));
    EXPECT_EQ(seen.afterChoice, T(c.afterClick));
    EXPECT_EQ(out.first, c.answers.first);
    EXPECT_EQ(out.second, c.answers.second);
  }
}

TEST_F(Pages, TheLocalUpdatePageKeepsItsStartCaptionUntilAChoiceIsClicked) {
  const LocalUpdateInfo info = LocalUpdate(1033, 1);
  ModalSteps steps;
  Captions seen;
  CaptionsAroundAChoice(steps, 3108, 3146, 3109, 3146, seen);
  TwoAnswers out{};
  EXPECT_EQ(Bind<LocalUpdateDlgFn>("drvinstLocalUpdateDlg")(&info, &out), kPageForward);
  EXPECT_EQ(seen.atStart, T("next"));
  EXPECT_EQ(seen.afterChoice, u"Keep");
  EXPECT_EQ(out.first, 1);
  EXPECT_EQ(out.second, 0);
}

TEST_F(Pages, TheNetworkOptionPageAnswersTheChoiceFirstAndHidesItsBackButtonOnAsk) {
  const NetworkOptionInfo info = NetworkOption(1033, 0, 0);
  ModalSteps steps;
  bool backShown = true, remoteChecked = false;
  steps.OnPage(3100, [&](HWND page) {
    backShown = Shown(page, 3006);
    remoteChecked = SendMessageW(GetDlgItem(page, 3101), BM_GETCHECK, 0, 0) == BST_CHECKED ||
                    !ui::IsChecked(GetDlgItem(page, 3100));
    PostClick(GetDlgItem(page, 3004));
  });
  TwoAnswers out{7, 7};
  EXPECT_EQ(Bind<NetworkOptionDlgFn>("drvinstNetworkOptionDlg")(&info, &out), kPageForward);
  EXPECT_FALSE(backShown);
  EXPECT_TRUE(remoteChecked);
  EXPECT_EQ(out.first, 0);
  EXPECT_EQ(out.second, 1);
}

TEST_F(Pages, ThePersonalUpdatePageAnswersForwardOrBack) {
  const PersonalUpdateInfo info = PersonalUpdate(1033);
  for (auto [button, answer] : {std::pair{3004, 1}, std::pair{3006, 0}}) {
    ModalSteps steps;
    steps.OnPage(3141, [button = button](HWND page) { PostClick(GetDlgItem(page, button)); });
    int32_t out = 7;
    EXPECT_EQ(Bind<PersonalUpdateDlgFn>("drvinstPersonalUpdateDlg")(&info, &out), kPageForward);
    EXPECT_EQ(out, answer);
  }
}

// Every choice page asks before leaving: Return keeps the page and its
// choice, Exit closes it without an answer; Alt+F4 asks too.
TEST_F(Pages, LeavingAChoicePageIsAskedFirst) {
  const PersonalOptionInfo personal = PersonalOption(1033, 0, 1);
  const NetworkOptionInfo network = NetworkOption(1033, 1, 1);
  const PersonalUpdateInfo update = PersonalUpdate(1033);
  const struct {
    const char* name;
    int page;  // a control only that page has
    std::function<int(TwoAnswers*)> run;
    bool altF4;
  } cases[] = {
      {"personal option, Esc", 3180,
       [&](TwoAnswers* out) { return Bind<PersonalOptionDlgFn>("drvinstPersonalOptionDlg")(&personal, out); }, false},
      {"network option, Alt+F4", 3100,
       [&](TwoAnswers* out) { return Bind<NetworkOptionDlgFn>("drvinstNetworkOptionDlg")(&network, out); }, true},
      {"personal update, Alt+F4", 3141,
       [&](TwoAnswers* out) {
         return Bind<PersonalUpdateDlgFn>("drvinstPersonalUpdateDlg")(&update, reinterpret_cast<int32_t*>(out));
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModalSteps steps;
    std::u16string question;
    bool stayed = false;
    auto leave = [&](HWND page) {
      // To the focused control, as the window manager sends keys.
      HWND focus = GetFocus() && IsChild(page, GetFocus()) ? GetFocus() : page;
      PostKey(focus, c.altF4 ? VK_F4 : VK_ESCAPE, c.altF4);
    };
    steps.OnPage(c.page, leave);
    steps.OnMessageBox([&](HWND box) {
      question = TextOf(box, 2002);
      PostClick(GetDlgItem(box, IDOK));  // Return
    });
    steps.Then([&] { return ShownMessageBox() ? nullptr : ShownWith(c.page); },
               [&](HWND page) {
                 stayed = IsWindowVisible(page) != FALSE;
                 leave(page);
               });
    steps.OnMessageBox([](HWND box) { PostClick(GetDlgItem(box, IDCANCEL)); });  // Exit
    TwoAnswers out{7, 7};
    EXPECT_EQ(c.run(&out), kPageClosed);
    EXPECT_FALSE(steps.timedOut);
    EXPECT_EQ(question, T("exitq"));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(out.first, 7);
  }
}

// ---- The error question as a page of its own

TEST_F(Pages, TheErrorQuestionsCancelChoiceClearsAndDisablesItsCheckBox) {
  RemoteErrorInfo info = ErrorQuestion(1033, 0);
  const struct {
    int choice, checked;
    bool clickCancel;
    TwoAnswers answer;
  } cases[] = {{0, 1, true, {0, 0}}, {0, 1, false, {1, 0}}, {1, 0, false, {0, 1}}, {1, 1, false, {1, 1}}};
  for (const auto& c : cases) {
    info.choice = c.choice;
    info.checked = c.checked;
    ModalSteps steps;
    bool enabledAtStart = false, enabledAfter = true;
    steps.OnPage(3145, [&](HWND page) {
      enabledAtStart = IsWindowEnabled(GetDlgItem(page, 3145)) != FALSE;
      if (c.clickCancel) PostClick(GetDlgItem(page, 3041));
    });
    steps.OnPage(3145, [&](HWND page) {
      enabledAfter = IsWindowEnabled(GetDlgItem(page, 3145)) != FALSE;
      PostClick(GetDlgItem(page, 3140));
    });
    TwoAnswers out{7, 7};
    EXPECT_EQ(Bind<RemoteErrMsgDlgFn>("drvinstRemoteErrMsgDlg")(&info, &out), kPageForward);
    EXPECT_TRUE(enabledAtStart);
    EXPECT_EQ(enabledAfter, !c.clickCancel);
    EXPECT_EQ(out.first, c.answer.first);
    EXPECT_EQ(out.second, c.answer.second);
  }
  // Esc cancels it without an answer.
  ModalSteps steps;
  steps.OnPage(3145, [](HWND page) { PostKey(GetDlgItem(page, 3140), VK_ESCAPE); });
  TwoAnswers out{7, 7};
  EXPECT_EQ(Bind<RemoteErrMsgDlgFn>("drvinstRemoteErrMsgDlg")(&info, &out), kPageCancelled);
  EXPECT_EQ(out.first, 7);
}

// ---- The search-retry page

SearchRetryInfo SearchRetry(int language) {
  SearchRetryInfo info{};
  PutTexts(info.text, language, {"notfound", "flow", "para1", "para2", "para3", "exitq", "exit", "return"});
  return info;
}

TEST_F(Pages, TheSearchRetryPageLaysEachSentenceOutWithItsLinkWhole) {
  SearchRetryInfo info = SearchRetry(1033);
  const std::u16string longBefore =
      u"Before you look for it once more make sure that the printer is switched on, that its cable is plugged in at both ends "
      u"and that the computer is on the same network";
  Put(info.text[3], u"Search again\n" + longBefore + u" ;search again; now.");
  // A link that would cross the line: the text before it fits alone.
  Put(info.text[4], u"Start over\nIf nothing helps you can always go back to the first page and ;start the whole "
                    u"installation over from the beginning; again.");
  ModalSteps steps;
  std::u16string p1a, p1b, p2a, p2b, p3a, p3b;
  RECT p3bAt{};
  LONG tabStop1 = 0, tabStop3 = 0;
  bool linkCut = false, longLine1 = false;
  steps.OnPage(3187, [&](HWND page) {
    p1a = TextOf(page, 3187), p1b = TextOf(page, 3188);
    p2a = TextOf(page, 3190), p2b = TextOf(page, 3191);
    p3a = TextOf(page, 3193), p3b = TextOf(page, 3194);
    p3bAt = PlaceOf(page, 3194);
    tabStop1 = GetWindowLongW(GetDlgItem(page, 3187), GWL_STYLE) & WS_TABSTOP;
    tabStop3 = GetWindowLongW(GetDlgItem(page, 3194), GWL_STYLE) & WS_TABSTOP;
    qvtest::Screenshot(page, "instdialogs_search_retry_cases.png");
    for (int id : {3187, 3193, 3194}) linkCut = linkCut || InkAtEdge(page, id);
    // Line 1 of a split sentence holds at most 600 pixels of its text.
    longLine1 = InkAtEdge(page, 3190, 600 + 2);
    // The link of paragraph two, a run of its second line.
    HWND line = GetDlgItem(page, 3191);
    HWND run = GetWindow(line, GW_CHILD);
    PostClick(run ? run : line);
  });
  int32_t out = 0;
  EXPECT_EQ(Bind<SearchRetryDlgFn>("drvinstSearchRetryDlg")(&info, &out), kPageForward);
  EXPECT_EQ(out, 3);
  // One line: the sentence whole, its link holds the tab stop.
  EXPECT_EQ(p1a, u"Make sure the printer is on and ");
  EXPECT_TRUE(p1b.empty());
  EXPECT_NE(tabStop1, 0);
  // A long text before the link: what fits on line 1, the rest, the link and
  // after it on line 2.
  EXPECT_FALSE(p2a.empty());
  EXPECT_EQ(p2a.find(u"search again"), std::u16string::npos);
  EXPECT_NE(p2b.find(u"network "), std::u16string::npos);
  // Split by the lines' own font: line 1 within its 600 pixels (measured in
  // the DC's narrower font it ran on, pushing the link past line 2's end),
  // no line cut.
  EXPECT_FALSE(longLine1);
  EXPECT_FALSE(linkCut);
  // The link crossing the line starts line 2, moved 10 pixels left.
  EXPECT_EQ(p3a, u"If nothing helps you can always go back to the first page and ");
  EXPECT_EQ(p3bAt.left, 110);
  EXPECT_NE(tabStop3, 0);
  (void)p3b;
}

TEST_F(Pages, TheSearchRetryPageAsksBeforeLeavingAndEnterPressesNothing) {
  const SearchRetryInfo info = SearchRetry(1033);
  ModalSteps steps;
  bool afterEnter = false;
  steps.OnPage(3187, [](HWND page) { PostKey(page, VK_RETURN); });
  steps.OnPage(3187, [&](HWND page) {
    afterEnter = IsWindowVisible(page) != FALSE;
    PostKey(page, VK_ESCAPE);
  });
  steps.OnMessageBox([](HWND box) { PostClick(GetDlgItem(box, IDCANCEL)); });
  int32_t out = 7;
  EXPECT_EQ(Bind<SearchRetryDlgFn>("drvinstSearchRetryDlg")(&info, &out), kPageClosed);
  EXPECT_TRUE(afterEnter);
  EXPECT_EQ(out, 7);
}

// ---- Every page in each language

TEST_F(Pages, EveryChoicePageRendersInEachLanguageWithItsTextsFitting) {
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.tag);
    SetLanguage(language.id);
    const int lang = language.id;
    const PersonalOptionInfo personal = PersonalOption(lang, 1, 1);
    const LocalUpdateInfo local = LocalUpdate(lang, 1);
    const NetworkOptionInfo network = NetworkOption(lang, 1, 1);
    const PersonalUpdateInfo update = PersonalUpdate(lang);
    const SearchRetryInfo retry = SearchRetry(lang);
    SdFinishRebootInfo reboot{};
    PutTexts(reboot.text, lang,
             {"title", "ready", "restart_now", "restart_later", "restart_result", "restart_why", "finish"});
    reboot.choice = 1;
    FinishPnPInfo pnp{};
    PutTexts(pnp.text, lang, {"title", "ready", "pnp", "finish"});
    const RemoteErrorInfo error = ErrorQuestion(lang, 1);
    const struct {
      const char* name;
      int page;
      int leave;  // the button that ends it
      std::vector<std::pair<int, int>> labels;  // id and points (0: a banner, fitted to its width)
      std::function<int()> run;
    } pages[] = {
        {"personal_option", 3180, 3004, {{3121, 0}, {3018, 23}, {3016, 14}, {3046, 14}, {3029, 14}},
         [&] {
           TwoAnswers o{};
           return Bind<PersonalOptionDlgFn>("drvinstPersonalOptionDlg")(&personal, &o);
         }},
        {"local_update", 3108, 3146, {{3121, 0}, {3018, 23}, {3093, 14}},
         [&] {
           TwoAnswers o{};
           return Bind<LocalUpdateDlgFn>("drvinstLocalUpdateDlg")(&local, &o);
         }},
        {"network_option", 3100, 3004, {{3121, 0}, {3018, 23}, {3016, 14}, {3084, 14}},
         [&] {
           TwoAnswers o{};
           return Bind<NetworkOptionDlgFn>("drvinstNetworkOptionDlg")(&network, &o);
         }},
        {"personal_update", 3141, 3004, {{3084, 0}, {3018, 23}, {3141, 14}},
         [&] {
           int32_t o = 0;
           return Bind<PersonalUpdateDlgFn>("drvinstPersonalUpdateDlg")(&update, &o);
         }},
        {"search_retry", 3187, 0, {{3121, 0}, {3018, 23}, {3186, 14}, {3189, 14}, {3192, 14}},
         [&] {
           int32_t o = 0;
           return Bind<SearchRetryDlgFn>("drvinstSearchRetryDlg")(&retry, &o);
         }},
        {"finish_reboot", 3074, 3058, {{3121, 0}, {3018, 23}, {3070, 14}, {3054, 14}},
         [&] {
           int32_t o = 0;
           return Bind<SdFinishRebootDlgFn>("drvinstSdFinishRebootDlg")(&reboot, &o);
         }},
        {"finish_pnp", 3076, 3058, {{3121, 0}, {3018, 23}, {3084, 14}},
         [&] { return Bind<FinishPnPDlgFn>("drvinstFinishPnPDlg")(&pnp, nullptr); }},
        {"error_question", 3145, 3140, {{3143, 23}},
         [&] {
           TwoAnswers o{};
           return Bind<RemoteErrMsgDlgFn>("drvinstRemoteErrMsgDlg")(&error, &o);
         }},
    };
    for (const auto& p : pages) {
      SCOPED_TRACE(p.name);
      ModalSteps steps;
      std::vector<int> cut;
      steps.OnPage(p.page, [&](HWND page) {
        for (auto [id, points] : p.labels)
          if ((points && !TextFits(GetDlgItem(page, id), points, lang)) || InkAtEdge(page, id)) cut.push_back(id);
        qvtest::Screenshot(page, std::string("instdialogs_") + p.name + "_" + language.tag + ".png");
        if (p.leave) PostClick(GetDlgItem(page, p.leave));
        else PostKey(page, VK_ESCAPE);
      });
      if (!p.leave) steps.OnMessageBox([](HWND box) { PostClick(GetDlgItem(box, IDCANCEL)); });
      p.run();
      EXPECT_FALSE(steps.timedOut);
      EXPECT_TRUE(cut.empty()) << "cut: " << testing::PrintToString(cut);
    }
  }
}

// The package's one-button message and a page's exit question, in each
// language the pages are looked at in: pictured, every text whole.
TEST_F(Pages, TheMessageAndTheExitQuestionRenderInEachLanguage) {
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.tag);
    SetLanguage(language.id);
    MessageBoxInfo message{};
    PutTexts(message.text, language.id, {"failed", "ok"});
    ModalSteps steps;
    std::vector<int> cut;
    std::u16string said;
    steps.OnMessageBox([&](HWND box) {
      said = TextOf(box, 2002);
      for (int id : PictureBox(box, std::string("instdialogs_box_message_") + language.tag + ".png")) cut.push_back(id);
      PostClick(GetDlgItem(box, IDOK));
    });
    Bind<ShowMessageFn>("drvinstShowMessage")(&message);
    EXPECT_FALSE(steps.timedOut);
    EXPECT_EQ(said, T(language.id, "failed"));

    const PersonalOptionInfo personal = PersonalOption(language.id, 1, 1);
    steps.OnPage(3180, [](HWND page) { PostKey(page, VK_ESCAPE); });
    steps.OnMessageBox([&](HWND box) {
      said = TextOf(box, 2002);
      for (int id : PictureBox(box, std::string("instdialogs_box_exit_question_") + language.tag + ".png"))
        cut.push_back(id);
      PostClick(GetDlgItem(box, IDCANCEL));  // Exit
    });
    TwoAnswers out{};
    EXPECT_EQ(Bind<PersonalOptionDlgFn>("drvinstPersonalOptionDlg")(&personal, &out), kPageClosed);
    EXPECT_FALSE(steps.timedOut);
    EXPECT_EQ(said, T(language.id, "exitq"));
    EXPECT_TRUE(cut.empty()) << "cut: " << testing::PrintToString(cut);
  }
}

}  // namespace
}  // namespace qvdlgtest
