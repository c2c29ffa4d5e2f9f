// Scripted answers for the common dialogs of the process (GetOpenFileNameW,
// GetSaveFileNameW, ChooseColorW, ChooseFontW): a test or a host says what
// the user does in each dialog and reads back what each dialog showed.
//
//   qvplat::ScriptedCommonDialogs dialogs;
//   dialogs.Choose(u"forms\\letter.prn");
//   ... code that calls GetOpenFileNameW ...
//   EXPECT_EQ(dialogs.Shown().at(0).folder, u"C:\\Users\\qv\\Documents");
//
// The dialog is the real one, hook and validation included: the answer is
// typed and pressed in it once it is up (after CDN_INITDONE). While an
// object lives it answers every common dialog of the process, from any
// thread: first the queued answers in order, then its answerer; a dialog
// that got neither takes Enter on what it offers. A dialog still open once
// its answers are used up (it refused them) is cancelled.
// The dialog's own questions and warnings ("already exists", "File not
// found") are answered by the answer's `confirm` and recorded. Objects nest:
// the newest answers until it goes.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win/commdlg.h"

namespace qvplat {

enum class CommonDialogKind { Open, Save, Color, Font };

// What one dialog showed and how it ended.
struct CommonDialogShown {
  CommonDialogKind kind = CommonDialogKind::Open;
  HWND owner = nullptr;
  std::u16string title;    // its caption
  std::u16string okLabel;  // the text of its OK button, as a hook left it
  // File dialogs.
  std::u16string folder;                   // the folder it opened in, no backslash at the end
  std::u16string fileName;                 // the name it offered
  std::vector<std::u16string> listed;      // what the list showed: folders, then the files of the filter
  std::vector<std::u16string> filters;     // the filters' descriptions
  int filterIndex = 0;                     // 1-based, the filter chosen when it opened
  std::vector<std::u16string> messages;    // the text of each question or warning it asked
  // Colour and font dialogs: what it offered.
  COLORREF color = 0;
  std::u16string face;
  int pointSize = 0;  // tenths of a point
  // How it ended.
  bool accepted = false;
  std::u16string result;  // file dialogs: the full path returned
};

// What the user does in one dialog.
struct CommonDialogAnswer {
  bool cancel = false;
  // File dialogs: the filter chosen first (1-based; 0 keeps it), then the
  // name typed (a name, a relative or a full path; empty keeps the offered one).
  int filterIndex = 0;
  std::u16string fileName;
  // The button pressed on the dialog's question or warning boxes (IDYES, IDNO, IDOK).
  int confirm = IDYES;
  // The colour dialog: the colour picked (none keeps the offered one).
  std::optional<COLORREF> color;
  // The font dialog: face, size in points (0 keeps), bold and italic.
  std::u16string face;
  int points = 0;
  std::optional<bool> bold, italic;
};

class ScriptedCommonDialogs {
 public:
  using Answerer = std::function<CommonDialogAnswer(const CommonDialogShown& dialog)>;

  ScriptedCommonDialogs();
  ~ScriptedCommonDialogs();
  ScriptedCommonDialogs(const ScriptedCommonDialogs&) = delete;
  ScriptedCommonDialogs& operator=(const ScriptedCommonDialogs&) = delete;

  void Answer(CommonDialogAnswer answer);  // queued for the next dialog
  void Choose(std::u16string fileName);    // types the name and presses OK
  void Cancel();
  void SetAnswerer(Answerer answerer);
  std::vector<CommonDialogShown> Shown() const;
  size_t Pending() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qvplat
