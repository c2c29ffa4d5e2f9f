// The installation package's own dialog of its uninstallation, as the PC's
// user meets it: its question and its closing word. They are the package's
// (played by the life), given the uninstaller's white look by qvuninst.dll's
// UIHook, as the package hands its dialogs to the uninstaller while it runs;
// their pictures are what a user sees of the uninstallation.
#pragma once

#include <string>

#include "Life.h"

namespace qvlife {

class UninstallDialog {
 public:
  // `pc` names the pictures ("<pc>-uninstall-question.png", ...).
  UninstallDialog(Life& life, std::string pc);
  ~UninstallDialog();
  UninstallDialog(const UninstallDialog&) = delete;
  UninstallDialog& operator=(const UninstallDialog&) = delete;

  // The question before anything goes, answered Yes.
  void Ask();
  // The closing word once the script has run, closed with Finish: the
  // uninstallation's outcome as the package tells it.
  void Complete(bool removed);

 private:
  void Show(const std::u16string& text, bool question, const std::string& picture);
  Life& life_;
  std::string pc_;
  void* uninstaller_ = nullptr;  // qvuninst.dll
};

}  // namespace qvlife
