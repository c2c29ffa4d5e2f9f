/*
 * Answers one key message by setting named flags in the data manager, moving the focus, or letting
 * the message pass with 0. Alt+D and Alt+H are settled first; another Alt key is looked up in the
 * mnemonic table the dialog is asked to refresh. The delete variant only adds a text check ahead
 * of Alt+D and leaves the rest to the base.
 */
#include "HotKey.h"

#include <string>

#include "CtrlBase.h"
#include "DataMgr.h"
#include "MsgInfo.h"

namespace Kzpf {

WORD HotKeyCodeOf(char c) {
  if (c >= '0' && c <= '9') return static_cast<WORD>(c);
  // D and H are handled before the table is asked.
  if (c == 'd' || c == 'D' || c == 'h' || c == 'H') return 0;
  // Without the upper-casing a 'p' (0x70) would equal VK_F1 instead of the P key (0x50).
  if (c >= 'a' && c <= 'z') return static_cast<WORD>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<WORD>(c);
  return 0;
}

LRESULT CHotKeyEvent::OnKey() {
  const WPARAM key = msg_.wParam;
  switch (msg_.message) {
    case WM_KEYDOWN:
      if (key != VK_F1) return 0;
      data_.SetValue(std::string("IsHelpHotKeyDown"), std::string("True"));
      if (control_.CanApply(msg_)) control_.OnHelp(msg_);
      return 1;
    case WM_SYSKEYDOWN: {
      const bool digit = key >= '0' && key <= '9';
      const bool letter = key >= 'A' && key <= 'Z';
      if (!digit && !letter) return 0;
      if (key == 'D') {
        data_.SetValue(std::string("IsDefultCancelBtnDown"), std::string("True"));
        return 1;
      }
      if (key == 'H') {
        if (!control_.CanApply(msg_)) data_.SetValue(std::string("IsHelpHotKeyDown"), std::string("True"));
        return 1;
      }
      // SendMessageW returns only after the dialog has handled the request, so the table is read
      // afterwards.
      if (dialog_ != nullptr) SendMessageW(dialog_, WM_APP_HOTKEYTABLE, 0, 0);
      std::string table;
      data_.GetValue(std::string("HotKeyTable"), table);
      for (char c : table) {
        if (HotKeyCodeOf(c) != key) continue;
        if (!control_.CanApply(msg_) && controlWindow_ != nullptr) SetFocus(controlWindow_);
        break;
      }
      return 1;
    }
    case WM_SYSKEYUP:
      if (key != 'D') return 0;
      data_.SetValue(std::string("IsDefultCancelBtnDown"), std::string("False"));
      return 1;
    default:
      return 0;
  }
}

LRESULT CHotKeyEvent_DeleteAction::OnKey() {
  if (msg_.message == WM_SYSKEYDOWN && msg_.wParam == 'D' && !control_.CanApply(msg_)) {
    if (controlWindow_ != nullptr) SetFocus(controlWindow_);
    return 1;
  }
  return CHotKeyEvent::OnKey();
}

}  // namespace Kzpf
