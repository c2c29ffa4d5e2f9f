// Message boxes: scripted answers and what the boxes showed, the check box
// that stops a box for good, and the answer of a process without a desktop.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "fresh_machine.h"
#include "qvplat/msgbox.h"
#include "test_window.h"
#include "win/msgbox.h"
#include "win/registry.h"
#include "win/shlwapi.h"

namespace {

using qvplat::MessageBoxShown;
using qvplat::ScriptedMessageBoxes;

class MessageBoxTest : public qvtest::FreshMachine {};

TEST_F(MessageBoxTest, ScriptReadsBackWhatTheBoxShowed) {
  HWND owner = qvtest::MakeWindow(u"QvMessageOwner", u"Printing Preferences");
  ASSERT_NE(owner, nullptr);
  ScriptedMessageBoxes boxes;
  boxes.Press(IDNO);
  EXPECT_EQ(MessageBoxExW(owner, u"Change it?", u"Paper", MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2, 0x0407),
            IDNO);
  const auto shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 1u);
  const MessageBoxShown& box = shown[0];
  EXPECT_EQ(box.owner, owner);
  EXPECT_EQ(box.caption, u"Paper");
  EXPECT_EQ(box.text, u"Change it?");
  EXPECT_EQ(box.icon, static_cast<UINT>(MB_ICONINFORMATION));
  EXPECT_EQ(box.buttons, (std::vector<int>{IDYES, IDNO}));
  EXPECT_EQ(box.defaultButton, IDNO);
  EXPECT_EQ(box.language, 0x0407);
  EXPECT_FALSE(box.checkBox);
  EXPECT_EQ(box.answer, IDNO);
  DestroyWindow(owner);
}

// What a press answers on each kind of box: its own button, the default
// button for 0, and closing the box for a button the box does not have.
TEST_F(MessageBoxTest, PressesAnswerAsTheBoxAllows) {
  struct Case {
    UINT type;
    int press;
    int answer;
  } cases[] = {
      {MB_OK, 0, IDOK},
      {MB_OK, IDYES, IDOK},                            // a lone OK closes as OK
      {MB_OKCANCEL | MB_DEFBUTTON2, 0, IDCANCEL},      // the second button is the default
      {MB_OKCANCEL, IDNO, IDCANCEL},                   // closed: Cancel
      {MB_YESNO, IDCANCEL, IDYES},                     // cannot be closed: the default stands
      {MB_YESNOCANCEL | MB_DEFBUTTON3, 0, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON4, 0, IDYES},            // past the last button: the first
      {MB_ABORTRETRYIGNORE, IDIGNORE, IDIGNORE},
  };
  for (const Case& c : cases) {
    ScriptedMessageBoxes boxes;
    boxes.Press(c.press);
    EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", c.type), c.answer) << "type " << c.type << " press " << c.press;
  }
}

TEST_F(MessageBoxTest, QueueThenAnswererThenDefaultButton) {
  ScriptedMessageBoxes boxes;
  boxes.Press(IDCANCEL);
  EXPECT_EQ(MessageBoxW(nullptr, u"1", nullptr, MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(boxes.Pending(), 0u);
  EXPECT_EQ(MessageBoxW(nullptr, u"2", nullptr, MB_OKCANCEL), IDOK);  // Enter
  boxes.SetAnswerer([](const MessageBoxShown& box) {
    return qvplat::MessageBoxPress{box.text == u"3" ? IDNO : IDYES, false};
  });
  EXPECT_EQ(MessageBoxW(nullptr, u"3", nullptr, MB_YESNO), IDNO);
  const auto shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].caption, u"Error");  // a null caption
}

TEST_F(MessageBoxTest, NewestScriptAnswersAndTheOlderOneComesBack) {
  ScriptedMessageBoxes outer;
  outer.Press(IDNO);
  {
    ScriptedMessageBoxes inner;
    inner.Press(IDYES);
    EXPECT_EQ(MessageBoxW(nullptr, u"x", u"c", MB_YESNO), IDYES);
    EXPECT_EQ(inner.Shown().size(), 1u);
  }
  EXPECT_EQ(MessageBoxW(nullptr, u"x", u"c", MB_YESNO), IDNO);
  EXPECT_EQ(outer.Shown().size(), 1u);
}

TEST_F(MessageBoxTest, BoxesOfOtherThreadsAreAnswered) {
  ScriptedMessageBoxes boxes;
  boxes.Press(IDCANCEL);
  int answer = 0;
  std::thread([&] { answer = MessageBoxW(nullptr, u"from a worker", u"c", MB_OKCANCEL); }).join();
  EXPECT_EQ(answer, IDCANCEL);
  EXPECT_EQ(boxes.Shown().at(0).text, u"from a worker");
}

// A thread that never used the window system has no desktop to show a box
// on (the spooler's threads, a console host, a worker).
TEST_F(MessageBoxTest, WithoutScriptOrDesktopTheCallFails) {
  std::thread([] {
    SetLastError(0);
    EXPECT_EQ(MessageBoxW(nullptr, u"nobody sees this", u"c", MB_OK), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION));
    EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"t", u"c", MB_OK, IDOK, u"Nobody"), -1);
  }).join();
}

TEST_F(MessageBoxTest, OwnerThatIsNoWindowIsRefused) {
  ScriptedMessageBoxes boxes;
  SetLastError(0);
  EXPECT_EQ(MessageBoxW(reinterpret_cast<HWND>(0x4242), u"t", u"c", MB_OK), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(MessageBoxTest, TickedCheckBoxStopsTheBoxForThatName) {
  ScriptedMessageBoxes boxes;
  boxes.Press(IDYES, true);
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"Go on?\n", nullptr, MB_YESNO, IDYES, u"Printer:1"), IDYES);
  auto shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].checkBox);
  EXPECT_TRUE(shown[0].checked);
  EXPECT_EQ(shown[0].checkValueName, u"Printer:1");
  EXPECT_EQ(shown[0].caption, u"Error!");

  // From now on the default answers at once; another name still shows.
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"Go on?\n", nullptr, MB_YESNO, 77, u"Printer:1"), 77);
  EXPECT_EQ(boxes.Shown().size(), 1u);
  boxes.Press(IDNO);
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"Go on?\n", nullptr, MB_YESNO, IDYES, u"Printer:2"), IDNO);
  EXPECT_EQ(boxes.Shown().size(), 2u);

  // Kept for the user in the registry.
  DWORD type = 0;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER,
                         u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DontShowMeThisDialogAgain",
                         u"Printer:1", RRF_RT_ANY, &type, nullptr, nullptr),
            ERROR_SUCCESS);
}

TEST_F(MessageBoxTest, UntickedOrCancelledCheckBoxKeepsShowing) {
  ScriptedMessageBoxes boxes;
  boxes.Press(IDOK, false);
  boxes.Press(IDCANCEL, true);
  boxes.Press(IDOK);
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"t", u"c", MB_OKCANCEL, IDOK, u"Name"), IDOK);
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"t", u"c", MB_OKCANCEL, IDOK, u"Name"), IDCANCEL);
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"t", u"c", MB_OKCANCEL, IDOK, u"Name"), IDOK);
  EXPECT_EQ(boxes.Shown().size(), 3u);
}

TEST_F(MessageBoxTest, CheckBoxNeedsAUsableValueName) {
  ScriptedMessageBoxes boxes;
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"t", u"c", MB_OK, IDOK, nullptr), -1);
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"t", u"c", MB_OK, IDOK, u""), -1);
  const std::u16string tooLong(256, u'x');
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"t", u"c", MB_OK, IDOK, tooLong.c_str()), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(boxes.Shown().empty());
}

}  // namespace
