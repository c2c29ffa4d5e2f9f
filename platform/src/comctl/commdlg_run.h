// What the common dialogs share: the thread's extended error, the dialog
// templates they write in memory, and the run of one dialog under a script
// (qvplat/commdlg.h) or a person.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qvplat/commdlg.h"
#include "win/commctrl.h"
#include "windows.h"

namespace qvplat::comctl::commdlg {

void SetError(DWORD code);

// A DLGTEMPLATEEX written control by control ("MS Shell Dlg" 8 pt).
class TemplateWriter {
 public:
  TemplateWriter(DWORD style, DWORD exStyle, short cx, short cy, const std::u16string& title);
  void Item(const char16_t* cls, const std::u16string& text, DWORD id, DWORD style, short x, short y, short cx,
            short cy, DWORD exStyle = 0);
  LPCDLGTEMPLATEW Get();

 private:
  void U16(uint16_t v);
  void U32(uint32_t v);
  void Str(const std::u16string& s);
  void Align();
  std::vector<uint8_t> bytes_;
  size_t countAt_ = 0;
  uint16_t count_ = 0;
};

// One dialog's run: the script that answers it (null: a person), what it
// showed, and the answers given so far.
class Run {
 public:
  Run(CommonDialogKind kind, HWND owner);
  ~Run();

  // Whether the dialog can be shown: a script answers, or the thread has the
  // window system up. Sets CDERR_DIALOGFAILURE when not.
  bool CanShow() const;
  bool Scripted() const { return script_ != nullptr; }

  // The message a dialog posts itself, once up, to take its next answer.
  static UINT ApplyMessage();
  // Posts it (scripted runs only).
  void Schedule(HWND dialog);
  // The next answer for the dialog as `shown` describes it now; none when the
  // dialog is to be cancelled.
  std::optional<CommonDialogAnswer> Next(const CommonDialogShown& shown);
  // The answer being applied (for its confirm button).
  const CommonDialogAnswer* Current() const { return current_ ? &*current_ : nullptr; }

  // A question or warning of the dialog: the script's confirm button, else a
  // real message box. Recorded either way.
  int Ask(HWND dialog, const std::u16string& text, const std::u16string& caption, UINT type);

  CommonDialogShown& Shown() { return shown_; }
  // Records how the dialog ended (scripted runs).
  void Finish(bool accepted, const std::u16string& result);

  struct ScriptRef;

 private:
  std::shared_ptr<ScriptedCommonDialogs::State> script_;
  CommonDialogShown shown_;
  std::optional<CommonDialogAnswer> current_;
  int attempts_ = 0;
  bool defaulted_ = false;
  bool finished_ = false;
  bool up_ = false;
};

// The text of a dialog's control.
std::u16string TextOf(HWND hwnd);

}  // namespace qvplat::comctl::commdlg
