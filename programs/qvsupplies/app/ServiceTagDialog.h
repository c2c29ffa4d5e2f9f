// The dialog that asks for the printer's service tag (at most seven letters
// and digits; an empty field confirms "000") and shows where the model
// carries it. Stand-alone, over the hidden frame, it is the program's
// window (a taskbar button, a minimise box); over the order dialog it
// offers only Move and Close.
#pragma once

#include <windows.h>

#include <string>

#include "App.h"
#include "Controls.h"

namespace qvsupplies {

class ServiceTagDialog : public ModalDialog {
 public:
  ServiceTagDialog(HWND parent, std::u16string modelKeyName, std::u16string modelKeyValue);
  // IDOK, IDCANCEL, or -1 when template 103 cannot be found.
  INT_PTR DoModal();
  std::u16string GetServiceTag() const { return serviceTag_; }

 private:
  INT_PTR Handle(UINT message, WPARAM wp, LPARAM) override;
  void OnInitDialog();
  void OnOK();
  void SetSystemMenuFor(UINT command);

  HWND parent_;
  std::u16string parentTitle_, ownTitle_, serviceTag_, keyName_, keyValue_;
  PictureStatic picture_;
  bool hasPicture_ = false;
  AppIcons icons_;
  bool standAlone_;
};

// The system menu's Restore, Move and Minimize as the window's state
// leaves them (shared by both dialogs).
void OnSizeSystemMenu(HWND window, UINT sizeType);
void SyncSystemMenu(HWND window, UINT command);

}  // namespace qvsupplies
