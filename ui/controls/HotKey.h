// The keyboard shortcuts of a text control's subclassed edit window: F1 and
// Alt+H (help), Alt+D (reported like a press of Defaults or Cancel) and Alt
// with another control's mnemonic. Before the focus may leave, the control
// is asked whether its text can be applied; when not, it keeps the focus.
// One object per key message, made by the edit window's procedure.
#pragma once

#include <windows.h>

namespace Kzpf {

class CCtrlBase;
class CMsgInfo;
class IDataMgr;

class CHotKeyEvent {
 public:
  CHotKeyEvent(CMsgInfo& msg, IDataMgr& data, CCtrlBase& control, HWND controlWindow, HWND dialog)
      : msg_(msg), data_(data), control_(control), controlWindow_(controlWindow), dialog_(dialog) {}
  virtual ~CHotKeyEvent() = default;

  // 1 when the message is consumed, 0 when it goes on to the window.
  virtual LRESULT OnKey();

 protected:
  CMsgInfo& msg_;
  IDataMgr& data_;
  CCtrlBase& control_;
  HWND controlWindow_;
  HWND dialog_;
};

// For dialogs whose Alt+D deletes: the text is checked before Alt+D goes on.
class CHotKeyEvent_DeleteAction : public CHotKeyEvent {
 public:
  using CHotKeyEvent::CHotKeyEvent;
  LRESULT OnKey() override;
};

// The virtual-key code a mnemonic character stands for (digits, and letters
// other than d and h, either case); 0 for none.
WORD HotKeyCodeOf(char character);

}  // namespace Kzpf
