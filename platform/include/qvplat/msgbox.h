// Scripted answers for the message boxes of the process (MessageBoxW,
// MessageBoxExW, SHMessageBoxCheckW): a test or a host says which button the
// user presses and reads back what each box showed.
//
//   qvplat::ScriptedMessageBoxes boxes;
//   boxes.Press(IDNO);
//   ... code that shows a box ...
//   ASSERT_EQ(boxes.Shown().size(), 1u);
//   EXPECT_EQ(boxes.Shown()[0].text, u"...");
//
// While an object lives it answers every box of the process, from any thread:
// first the queued presses in order, then its answerer, then the box's
// default button (as if the user pressed Enter). Objects nest: the newest
// answers until it goes, then the one before it answers again.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "win/msgbox.h"

namespace qvplat {

// What one box showed and how it was answered.
struct MessageBoxShown {
  HWND owner = nullptr;
  std::u16string caption;  // as shown: a null caption is "Error" ("Error!" with a check box)
  std::u16string text;
  UINT type = 0;               // the caller's flags
  UINT icon = 0;               // type & MB_ICONMASK
  std::vector<int> buttons;    // the ids of its buttons, left to right
  int defaultButton = 0;       // the id of the default button
  WORD language = 0;           // MessageBoxExW's language
  bool checkBox = false;       // SHMessageBoxCheckW's box
  std::u16string checkValueName;  // its value name
  bool checked = false;        // the check box was ticked
  int answer = 0;              // what the call returned
};

// One press: a button id (0: the box's default button) and whether the
// check box, if the box has one, is ticked first. A button the box does not
// have closes the box instead: Cancel where it has one, OK for a lone OK,
// the default button where the box cannot be closed.
struct MessageBoxPress {
  int button = 0;
  bool tickCheckBox = false;
};

class ScriptedMessageBoxes {
 public:
  // Decides a box that no queued press answers.
  using Answerer = std::function<MessageBoxPress(const MessageBoxShown& box)>;

  ScriptedMessageBoxes();
  ~ScriptedMessageBoxes();
  ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
  ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

  // Queues a press for the next box.
  void Press(int button, bool tickCheckBox = false);
  void SetAnswerer(Answerer answerer);
  // The boxes shown so far, oldest first (a suppressed check box shows none).
  std::vector<MessageBoxShown> Shown() const;
  // Presses queued and not used yet.
  size_t Pending() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qvplat
