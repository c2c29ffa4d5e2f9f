// The selection list's messages: a small dialog sized to its one-line text,
// several of which may be open one after another while the program's timers
// run; one list keeps them until each reports that it was closed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "akdialog.h"
#include "akgdi.h"

namespace qvprnlist {

class CMessageDialog : public CDialog {
 public:
  explicit CMessageDialog(std::u16string text) : text_(std::move(text)) {}
  BOOL OnInitDialog() override;
  void OnOK() override;
  HWND Recorded() const { return recorded_; }
  const std::u16string& Text() const { return text_; }

 private:
  friend class CMessageDialogList;
  std::u16string text_;
  HWND recorded_ = nullptr;
  CFont textFont_;
  bool running_ = false;  // its modal loop is on the stack
  bool closed_ = false;   // its close was reported while the loop ran
};

class CMessageDialogList {
 public:
  static CMessageDialogList& Instance();
  void SetLanguage(LANGID lang) { lang_ = lang; }
  LANGID Language() const { return lang_; }

  int ShowById(UINT id);
  // The text's "%s" filled with the printer's name (cut to 31 characters).
  int ShowFormatted(UINT id, const std::u16string& printer);
  int ShowText(const std::u16string& text);
  void Remove(HWND dialog);
  void CloseAll();
  void BringFirstToFront();
  size_t Count() const { return dialogs_.size(); }
  // The text of each dialog still listed, oldest first.
  std::vector<std::u16string> Texts() const;

 private:
  LANGID lang_ = 1033;
  std::vector<std::unique_ptr<CMessageDialog>> dialogs_;
};

}  // namespace qvprnlist
