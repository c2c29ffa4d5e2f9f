// The modal pages as the installation package shows them: each export with
// its record, answered as a user answers from the page's own loop.
#include "dialogs_host.h"

namespace qvdlgtest {
namespace {

using namespace qvinst;

class Pages : public DialogsMachine {};

// ---- The finish pages

SdFinishInfo FinishRecord(int picture, int visible, int testPage) {
  SdFinishInfo info{};
  Put(info.text[0], u"Quorvel Printer Easy Install");
  Put(info.text[1], u"Ready to Print!");
  Put(info.text[2], u"&Finish");
  Put(info.text[3], u"Print Test Page");
  Put(info.text[4], u"Your printer is successfully installed.");
  Put(info.text[5], u"Thank you for choosing Quorvel.");
  info.picture = picture;
  info.pictureVisible = visible;
  info.testPage = testPage;
  return info;
}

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
    const SdFinishInfo info = FinishRecord(1, 1, 1);
    ModalSteps steps;
    bool fits = false;
    steps.OnPage(3058, [&](HWND page) {
      fits = TextFits(GetDlgItem(page, 3138), 14, language.id) && TextFits(GetDlgItem(page, 3018), 23, language.id);
      qvtest::Screenshot(page, std::string("instdialogs_finish_") + language.tag + ".png");
      PostClick(GetDlgItem(page, 3058));
    });
    int32_t out = 0;
    EXPECT_EQ(Bind<SdFinishFn>("drvinstSdFinish")(&info, &out), kPageForward);
    EXPECT_TRUE(fits);
  }
}

}  // namespace
}  // namespace qvdlgtest
