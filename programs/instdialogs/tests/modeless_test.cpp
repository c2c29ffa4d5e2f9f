// The progress and remote-PC pages as the package drives them: started by
// their exports from this thread (the package's), each running in a thread
// of its own; the package polls the status and reads the cells while a
// helper thread answers for the user.
#include "dialogs_host.h"

#include <algorithm>
#include <atomic>

#include "qvplat/windows.h"
#include "win/commctrl.h"
#include "ui_driver.h"

namespace qvdlgtest {
namespace {

using namespace qvinst;

int Position(HWND page) { return static_cast<int>(SendMessageW(GetDlgItem(page, 3020), PBM_GETPOS, 0, 0)); }

// The banner as the page shows it: pixels of its text within its box
// (its light grey on the white page).
bool BannerDrawn(HWND page) {
  return AnyPixelIn(page, 3121, [](uint32_t colour) { return colour != 0xFFFFFF; });
}

class Modeless : public DialogsMachine {
 protected:
  void TearDown() override {
    if (module_) Bind<NoArgumentFn>("drvinstDisableProgressDlg")();
    DialogsMachine::TearDown();
  }
  int Status() { return Bind<NoArgumentFn>("drvinstProgressGetStatus")(); }
  bool StatusBecomes(int status) {
    return WaitFor([&] { return Status() == status; }, std::chrono::seconds(10));
  }
};

TEST_F(Modeless, TheProgressPageFollowsThePositionsTheHideAndShowAndAsksNothingOnClose) {
  const ProgressDialogInfo info = ProgressTexts(1033);
  ASSERT_EQ(Bind<EnableProgressDlgFn>("drvinstEnableProgressDlg")(&info), 0);
  HWND page = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (page = ShownWith(3020)) != nullptr; }));
  EXPECT_EQ(Status(), kStatusProgressReady);
  EXPECT_NE(GetWindowThreadProcessId(page, nullptr), GetCurrentThreadId());
  auto setPosition = Bind<ProgressSetPositionFn>("drvinstProgressSetPosition");
  auto at = [&](int32_t p) {
    setPosition(&p);
    return WaitFor([&] { return Position(page) == (p == 10 ? 9 : p); }, std::chrono::seconds(5));
  };
  // Below 21 the flow text stays; 10 shows the driver text and runs the bar
  // to 9; 21 and over bring the first text back.
  EXPECT_TRUE(at(5));
  EXPECT_EQ(TextOf(page, 3018), T("copying"));
  EXPECT_TRUE(at(10));
  EXPECT_EQ(TextOf(page, 3018), T("drivers"));
  EXPECT_TRUE(at(15));
  EXPECT_EQ(TextOf(page, 3018), T("drivers"));
  EXPECT_TRUE(at(25));
  EXPECT_EQ(TextOf(page, 3018), T("copying"));
  Bind<SetTitleProgressDlgFn>("drvinstSetTitleProgressDlg")(u"Installing the fax set-up...");
  EXPECT_EQ(TextOf(page, 3018), u"Installing the fax set-up...");
  EXPECT_EQ(TextOf(page, 3121), T("progress"));

  Bind<NoArgumentFn>("drvinstProgressHideDlg")();
  EXPECT_FALSE(IsWindowVisible(page));
  Bind<NoArgumentFn>("drvinstProgressShowDlg")();
  EXPECT_TRUE(IsWindowVisible(page));
  EXPECT_EQ(Position(page), 1);

  // Alt+F4 only tells the package.
  PostKey(page, VK_F4, true);
  EXPECT_TRUE(StatusBecomes(kStatusCloseAsked));
  EXPECT_TRUE(IsWindowVisible(page));
  Bind<NoArgumentFn>("drvinstDisableProgressDlg")();
  EXPECT_FALSE(IsWindow(page));
  // With no page, the exports do nothing.
  EXPECT_EQ(Bind<NoArgumentFn>("drvinstProgressHideDlg")(), 0);
  int32_t p = 30;
  EXPECT_EQ(setPosition(&p), 0);
}

// Titles of 200 characters and more, and ones that fill their slots
// without an end: the page shows and draws its banner at once and follows
// the package's positions as it does with short ones (each paint of such a
// banner once cost a second, ten for a page on a busy machine).
TEST_F(Modeless, LongTitlesShowAndFollowThePositionsAtOnce) {
  for (const size_t length : {size_t{200}, size_t{260}}) {
    SCOPED_TRACE(length);
    ProgressDialogInfo info{};
    for (auto& slot : info.text)
      for (size_t i = 0; i < length; ++i) slot[i] = u"Quorvel Printer "[i % 16];
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Bind<EnableProgressDlgFn>("drvinstEnableProgressDlg")(&info), 0);
    HWND page = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (page = ShownWith(3020)) != nullptr && BannerDrawn(page); }));
    auto setPosition = Bind<ProgressSetPositionFn>("drvinstProgressSetPosition");
    for (int32_t p = 21; p <= 30; ++p) {
      setPosition(&p);
      ASSERT_TRUE(WaitFor([&] { return Position(page) == p && BannerDrawn(page); }));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    Bind<NoArgumentFn>("drvinstDisableProgressDlg")();
  }
}

TEST_F(Modeless, TheRemoteQuestionsOverTheProgressPageAnswerThroughTheirCells) {
  const ProgressDialogInfo info = ProgressTexts(1033);
  ASSERT_EQ(Bind<EnableProgressDlgFn>("drvinstEnableProgressDlg")(&info), 0);
  const RemoteErrorInfo error = ErrorQuestion(1033, 1);
  {
    // The check box ticked and the skip choice kept, then the button.
    UserThread user([] { return ShownWith(3143); },
                    [](HWND question) {
                      EXPECT_TRUE(WaitFor([&] { return QuestionLineShown(question, 3143); }, std::chrono::seconds(10)))
                          << "the 23-pt question line";
                      PostClick(GetDlgItem(question, 3145));
                      PostClick(GetDlgItem(question, 3140));
                    });
    Bind<ShowDlgErrProgressDlgFn>("drvinstShowDlgErrProgressDlg")(&error);
  }
  EXPECT_EQ(Status(), kStatusErrorAnswered);
  TwoAnswers answers{7, 7};
  EXPECT_EQ(Bind<AnswersGetDataFn>("drvinstRemoteErrMsgDlg_GetData")(&answers), 1);
  EXPECT_EQ(answers.first, 1);
  EXPECT_EQ(answers.second, 1);
  {
    // Closed by Esc: no answer, the cell cleared.
    UserThread user([] { return ShownWith(3143); },
                    [](HWND question) { PostKey(GetDlgItem(question, 3140), VK_ESCAPE); });
    Bind<ShowDlgErrProgressDlgFn>("drvinstShowDlgErrProgressDlg")(&error);
  }
  EXPECT_EQ(Status(), kStatusQuestionClosed);
  EXPECT_EQ(Bind<AnswersGetDataFn>("drvinstRemoteErrMsgDlg_GetData")(&answers), 0);
  EXPECT_EQ(answers.first, 0);
  EXPECT_EQ(answers.second, 0);

  const RemoteRebootInfo reboot = RebootQuestion(1033, 0);
  {
    UserThread user([] { return ShownWith(3126); },
                    [](HWND question) {
                      // The 23-pt question line paints after the rest: the
                      // picture waits for it.
                      EXPECT_TRUE(WaitFor([&] { return QuestionLineShown(question, 3018); }, std::chrono::seconds(10)))
                          << "the 23-pt question line";
                      Shot(question, "instdialogs_reboot_question_1033.png");
                      PostClick(GetDlgItem(question, 3032));
                      PostClick(GetDlgItem(question, 3126));
                    });
    Bind<RemoteRebootDlgFn>("drvinstRemoteRebootDlg")(&reboot);
  }
  EXPECT_EQ(Status(), kStatusRebootAnswered);
  EXPECT_EQ(Bind<AnswersGetDataFn>("drvinstRemoteRebootDlg_GetData")(&answers), 1);
  EXPECT_EQ(answers.first, 0);
  EXPECT_EQ(answers.second, 1);

  ProgressMessageInfo message{};
  PutTexts(message.text, 1033, {"nospace", "ok"});
  {
    std::u16string shown;
    UserThread user([] { return ShownMessageBox(); },
                    [&](HWND box) {
                      shown = TextOf(box, 2002);
                      PostClick(GetDlgItem(box, IDOK));
                    });
    Bind<ShowMsgProgressDlgFn>("drvinstShowMsgProgressDlg")(&message);
    EXPECT_TRUE(user.Acted());
    EXPECT_EQ(shown, T("nospace"));
  }
  EXPECT_EQ(Status(), kStatusMessageClosed);
}

TEST_F(Modeless, TheRemotePcPageHandsTheTypedComputerOverAndTakesTheListFromThePackage) {
  const RemotePCDialogInfo info = RemotePcTexts(1033);
  ASSERT_EQ(Bind<RemotePCDlgFn>("drvinstRemotePCDlg")(&info, 0), 0);
  HWND page = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (page = ShownWith(3086)) != nullptr; }));
  HWND add = GetDlgItem(page, 4), forward = GetDlgItem(page, 3004);
  EXPECT_FALSE(IsWindowEnabled(add));
  EXPECT_FALSE(IsWindowEnabled(forward));
  // Two fields of three: still no add.
  TypeInto(GetDlgItem(page, 3085), u"PC-07");
  TypeInto(GetDlgItem(page, 3027), u"admin");
  EXPECT_TRUE(WaitFor([&] { return TextOf(page, 3027) == u"admin"; }));
  EXPECT_FALSE(IsWindowEnabled(add));
  TypeInto(GetDlgItem(page, 3203), u"s3cret");
  EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(add) != FALSE; }));
  PostClick(add);
  EXPECT_TRUE(StatusBecomes(kStatusAdd));
  RemotePCData data{};
  auto getData = Bind<RemotePCGetDataFn>("drvinstRemotePC_GetData");
  getData(&data);
  EXPECT_EQ(std::u16string(data.text[1]), u"PC-07");
  EXPECT_EQ(std::u16string(data.text[2]), u"admin");
  EXPECT_EQ(std::u16string(data.text[3]), u"s3cret");
  // The password is handed over once.
  getData(&data);
  EXPECT_EQ(std::u16string(data.text[3]), u"");
  Bind<NoArgumentFn>("drvinstRemotePCDlg_RefreshStatus")();
  EXPECT_EQ(Status(), kStatusNone);

  // The package adds the entry from a record it may change at once.
  auto send = Bind<RemotePCSendDataFn>("drvinstRemotePC_SendData");
  RemotePCData entry{};
  Put(entry.text[1], u"PC-07");
  entry.action = 0;
  send(&entry);
  Put(entry.text[1], u"changed");
  HWND list = GetDlgItem(page, 3086);
  EXPECT_TRUE(WaitFor([&] { return SendMessageW(list, LB_GETCOUNT, 0, 0) == 1; }));
  EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(forward) != FALSE; }));
  char16_t text[64]{};
  SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(std::u16string(text), u"PC-07");
  // Corrected values back into the fields.
  RemotePCData corrected{};
  Put(corrected.text[1], u"PC-08");
  Put(corrected.text[2], u"root");
  Put(corrected.text[3], u"pw");
  corrected.action = 1;
  send(&corrected);
  EXPECT_TRUE(WaitFor([&] { return TextOf(page, 3085) == u"PC-08"; }));
  EXPECT_EQ(TextOf(page, 3027), u"root");
  Shot(page, "instdialogs_remote_pc_filled.png");

  // Remove with nothing selected does nothing; with the entry, status 4 and
  // its name in the cell.
  PostClick(GetDlgItem(page, 5));
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  PostClick(GetDlgItem(page, 5));
  EXPECT_TRUE(StatusBecomes(kStatusRemoved));
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 0);
  getData(&data);
  EXPECT_EQ(std::u16string(data.text[1]), u"PC-07");
  EXPECT_TRUE(WaitFor([&] { return !IsWindowEnabled(forward); }));

  // The package's message, over the page.
  RemoteMessageInfo message{};
  Put(message.text[0], u"PC-09");
  Put(message.text[1], u"The computer cannot be reached.");
  {
    std::u16string headline;
    UserThread user([] { return ShownMessageBox(); },
                    [&](HWND box) {
                      headline = TextOf(box, 2000);
                      PostClick(GetDlgItem(box, IDOK));
                    });
    Bind<RemoteDlgShowMessageFn>("drvinstRemoteDlgShowMessage")(&message);
    EXPECT_EQ(headline, u"PC-09");
  }
  // A password added but not fetched goes with the page.
  PostClick(add);
  EXPECT_TRUE(StatusBecomes(kStatusAdd));
  // The disable export closes this page too.
  Bind<NoArgumentFn>("drvinstDisableProgressDlg")();
  EXPECT_FALSE(IsWindow(page));
  getData(&data);
  EXPECT_EQ(std::u16string(data.text[1]), u"PC-08");
  EXPECT_EQ(std::u16string(data.text[3]), u"") << "the password was left in the cell";
}

TEST_F(Modeless, TheRemotePcPageRefusesAFieldOverItsLengthAndAsksBeforeLeaving) {
  const RemotePCDialogInfo info = RemotePcTexts(1033);
  ASSERT_EQ(Bind<RemotePCDlgFn>("drvinstRemotePCDlg")(&info, 0), 0);
  HWND page = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (page = ShownWith(3086)) != nullptr; }));
  TypeInto(GetDlgItem(page, 3085), u"PC-07");
  TypeInto(GetDlgItem(page, 3027), std::u16string(257, u'u'));
  TypeInto(GetDlgItem(page, 3203), u"pw");
  EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(GetDlgItem(page, 4)) != FALSE; }));
  std::u16string said;
  {
    UserThread user([] { return ShownMessageBox(); },
                    [&](HWND box) {
                      said = TextOf(box, 2002);
                      PostClick(GetDlgItem(box, IDOK));
                    });
    PostClick(GetDlgItem(page, 4));
  }
  EXPECT_EQ(said, u"The user name is too long.");
  EXPECT_TRUE(StatusBecomes(kStatusTooLong));
  RemotePCData data{};
  Bind<RemotePCGetDataFn>("drvinstRemotePC_GetData")(&data);
  EXPECT_EQ(std::u16string(data.text[1]), u"");
  EXPECT_EQ(TextOf(page, 3027).size(), 257u);

  // Esc asks; Exit ends the page with status 6.
  {
    UserThread user([] { return ShownMessageBox(); },
                    [&](HWND box) {
                      said = TextOf(box, 2002);
                      PostClick(GetDlgItem(box, IDCANCEL));
                    });
    PostKey(GetDlgItem(page, 3085), VK_ESCAPE);
  }
  EXPECT_EQ(said, T("exitq"));
  EXPECT_TRUE(StatusBecomes(kStatusCloseAsked));
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(page); }));
}

TEST_F(Modeless, BothPagesRenderInEachLanguage) {
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.tag);
    SetLanguage(language.id);
    const ProgressDialogInfo progress = ProgressTexts(language.id);
    ASSERT_EQ(Bind<EnableProgressDlgFn>("drvinstEnableProgressDlg")(&progress), 0);
    HWND page = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (page = ShownWith(3020)) != nullptr; }));
    int32_t p = 40;
    Bind<ProgressSetPositionFn>("drvinstProgressSetPosition")(&p);
    EXPECT_TRUE(WaitFor([&] { return Position(page) == 40; }));
    EXPECT_TRUE(TextFits(GetDlgItem(page, 3018), 23, language.id));
    Shot(page, std::string("instdialogs_progress_") + language.tag + ".png");
    EXPECT_FALSE(InkAtEdge(page, 3121));
    EXPECT_TRUE(BannerDrawn(page));
    // The reboot question over it, as the remote installation asks it.
    const RemoteRebootInfo reboot = RebootQuestion(language.id, 0);
    {
      UserThread user([] { return ShownWith(3126); },
                      [&](HWND question) {
                        EXPECT_TRUE(WaitFor([&] { return QuestionLineShown(question, 3018); }, std::chrono::seconds(10)));
                        for (int id : {3018, 3084}) EXPECT_TRUE(TextFits(GetDlgItem(question, id), id == 3018 ? 23 : 14, language.id)) << id;
                        Shot(question, std::string("instdialogs_reboot_question_") + language.tag + ".png");
                        PostClick(GetDlgItem(question, 3126));
                      });
      Bind<RemoteRebootDlgFn>("drvinstRemoteRebootDlg")(&reboot);
      EXPECT_TRUE(user.Acted());
    }
    // Answered at once: the choice it started with (later), not the one the focus landed on.
    TwoAnswers answers{7, 7};
    EXPECT_EQ(Bind<AnswersGetDataFn>("drvinstRemoteRebootDlg_GetData")(&answers), 0);
    EXPECT_EQ(answers.second, 0);
    Bind<NoArgumentFn>("drvinstDisableProgressDlg")();

    const RemotePCDialogInfo remote = RemotePcTexts(language.id);
    ASSERT_EQ(Bind<RemotePCDlgFn>("drvinstRemotePCDlg")(&remote, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return (page = ShownWith(3086)) != nullptr; }));
    EXPECT_EQ(TextOf(page, 3121), T(language.id, "remote_title"));
    EXPECT_TRUE(Shown(page, 3121));
    for (int id : {3018, 3185})
      EXPECT_TRUE(TextFits(GetDlgItem(page, id), id == 3018 ? 23 : 14, language.id)) << id;
    Shot(page, std::string("instdialogs_remote_pc_") + language.tag + ".png");
    // The banner and the field labels whole ("Computer" was cut to "Compute").
    for (int id : {3121, 3080, 3081, 3082}) EXPECT_FALSE(InkAtEdge(page, id)) << id;
    EXPECT_TRUE(BannerDrawn(page));
    // The package's message over it (a PC it cannot reach).
    RemoteMessageInfo message{};
    PutTexts(message.text, language.id, {"unreachable", "unreachable_why"});
    std::vector<int> cut{-1};
    std::u16string headline, said;
    {
      UserThread user([] { return ShownMessageBox(); },
                      [&](HWND box) {
                        headline = TextOf(box, 2000);
                        said = TextOf(box, 2002);
                        cut = PictureBox(box, std::string("instdialogs_box_remote_message_") + language.tag + ".png");
                        PostClick(GetDlgItem(box, IDOK));
                      });
      Bind<RemoteDlgShowMessageFn>("drvinstRemoteDlgShowMessage")(&message);
    }  // the user's thread is done with the box
    EXPECT_EQ(headline, T(language.id, "unreachable"));
    EXPECT_EQ(said, T(language.id, "unreachable_why"));
    EXPECT_TRUE(cut.empty()) << "cut: " << testing::PrintToString(cut);
    Bind<NoArgumentFn>("drvinstDisableProgressDlg")();
  }
}

}  // namespace
}  // namespace qvdlgtest
