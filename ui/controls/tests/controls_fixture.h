// Test fixture: the installed P7410 queue with a whole settings session
// (device-model manager, layout, constraint rules and resource libraries)
// and a display made of one of the model's dialog templates: the template
// shown as a child of a frame window, its controls made by the factory from
// the display's layout entries and routed their messages as a display does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "CtrCreator.h"
#include "CtrlBase.h"
#include "DataMgr.h"
#include "CstHandler.h"
#include "DevmodeHandler.h"
#include "MsgInfo.h"
#include "SettingsSession.h"
#include "ControlUIState.h"
#include "installed_p7410.h"
#include "test_window.h"
#include "win/commctrl.h"
#include "win/pickers.h"

namespace kzctltest {

// Call order: SetUp, then one of the OpenDisplay methods, then CloseDisplay, which a test may call
// itself and TearDown calls again. Opening a second display without closing the first would
// overwrite both window handles and append to the same control list.
class ControlsOnP7410 : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the session would be opened on a printer that was not set up.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(kzfwtest::OpenUiSession(printer(), description(), handler_, core_, session_));
    ui_ = std::make_unique<Kzpf::CControlUIState>(printer(), true, Kzpf::kSheetDocumentProperties);
  }

  // GoogleTest runs this even after a fatal failure in SetUp, so each step has to cope with
  // members that are still null. Controls go first because they were built on ui() and data(), and
  // the base fixture goes last.
  void TearDown() override {
    CloseDisplay();
    ui_.reset();
    session_.reset();
    core_.reset();
    handler_.reset();
    kzfwtest::InstalledP7410::TearDown();
  }

  Kzpf::IDataMgr& data() { return session_->Data(); }
  Kzpf::CControlUIState& ui() { return *ui_; }

  std::string Value(const char* feature) {
    std::string value;
    data().GetValue(std::string(feature), value);
    return value;
  }

  // Shows the template of the display's "Resource" and makes and initialises
  // its controls as a display does.
  void OpenDisplay(const std::string& display) {
    std::u16string library;
    DWORD id = 0;
    ASSERT_TRUE(data().GetLayoutResource(display, "Resource", library, id)) << display;
    std::u16string libraries;
    data().GetResourceDllName("Layout", libraries);
    const HMODULE module = data().LoadModule(libraries, id, RT_DIALOG, 0);
    ASSERT_NE(module, nullptr) << "no template " << id;
    frame_ = qvtest::MakeWindow(u"KzctlFrame", u"Controls", nullptr);
    ASSERT_NE(frame_, nullptr);
    MoveWindow(frame_, 0, 0, 520, 480, FALSE);
    // The fixture pointer travels as the creation parameter, and Proc stores it on WM_INITDIALOG.
    // controls_ is still empty at that point, so messages sent during creation find no control.
    dialog_ = CreateDialogParamW(module, MAKEINTRESOURCEW(id), frame_, &ControlsOnP7410::Proc,
                                 reinterpret_cast<LPARAM>(this));
    ASSERT_NE(dialog_, nullptr) << GetLastError();
    MakeControls(display);
  }

  // The same for a template held in memory (a layout the model's own
  // templates do not have).
  void OpenDisplayIndirect(const std::string& display, const DLGTEMPLATE* dialogTemplate) {
    frame_ = qvtest::MakeWindow(u"KzctlFrame", u"Controls", nullptr);
    ASSERT_NE(frame_, nullptr);
    MoveWindow(frame_, 0, 0, 520, 480, FALSE);
    dialog_ = CreateDialogIndirectParamW(nullptr, dialogTemplate, frame_, &ControlsOnP7410::Proc,
                                         reinterpret_cast<LPARAM>(this));
    ASSERT_NE(dialog_, nullptr) << GetLastError();
    MakeControls(display);
  }

  // Works in two passes: every control is made and listed before the first InitControl, so
  // messages raised while one initialises can already be routed to the others.
  void MakeControls(const std::string& display) {
    EnableWindow(dialog_, TRUE);
    ShowWindow(dialog_, SW_SHOW);
    // IsWindowVisible is true only if all parents are visible too, so tests of a control's
    // visibility need the frame shown as well as the dialog.
    ShowWindow(frame_, SW_SHOW);
    Kzpf::StringList names;
    ASSERT_TRUE(data().EnumLayout(display, names, false));
    Kzpf::CCtrCreator creator(ui(), data());
    for (const std::string& name : names) {
      std::unique_ptr<Kzpf::CCtrlBase> control = creator.CreateControl(name, dialog_, display, nullptr);
      // Skipped entries leave no failure behind, so a test has to check Control() for null.
      if (control == nullptr || !control->Init(nullptr)) continue;
      controls_.push_back(std::move(control));
    }
    // The real WM_INITDIALOG reached Proc before any control existed, so the controls get one made
    // up here.
    Kzpf::CMsgInfo init(WM_INITDIALOG, 0, 0, dialog_);
    for (auto& control : controls_) control->InitControl(init);
  }

  void CloseDisplay() {
    // Controls are destroyed while their windows still exist, because some, such as the summary
    // box, put the window's own procedure back when they go.
    controls_.clear();
    if (dialog_ != nullptr) DestroyWindow(dialog_);
    if (frame_ != nullptr) DestroyWindow(frame_);
    // Clearing the handles makes a second call harmless.
    dialog_ = frame_ = nullptr;
  }

  // The pointer belongs to controls_ and dangles after CloseDisplay.
  Kzpf::CCtrlBase* Control(const std::string& name) {
    for (auto& control : controls_) {
      if (control->GetName() == name) return control.get();
    }
    return nullptr;
  }

  HWND Item(int id) const { return GetDlgItem(dialog_, id); }
  HWND dialog() const { return dialog_; }
  int refreshes() const { return refreshes_; }

  // What a display does with the messages of its controls.
  static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      return TRUE;
    }
    auto* self = reinterpret_cast<ControlsOnP7410*>(GetWindowLongPtrW(window, DWLP_USER));
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when no fixture pointer is stored
    // yet.
    if (self == nullptr) return FALSE;
    Kzpf::CMsgInfo msg(message, wParam, lParam, window);
    // Hands the message to the first matching control only. The handler runs before its result is
    // stored, so results of nested messages cannot replace it; returning TRUE makes the system use
    // DWLP_MSGRESULT as the answer.
    auto route = [&](auto&& handle) -> INT_PTR {
      const HWND target = msg.GetControlWindow();
      const int id = msg.GetControlID();
      for (auto& control : self->controls_) {
        // A control can own more than one window: the copies box also answers for its spin button.
        if (control->IsControlWindow(target) || control->HasControlID(id)) {
          SetWindowLongPtrW(window, DWLP_MSGRESULT, handle(*control));
          return TRUE;
        }
      }
      return FALSE;
    };
    switch (message) {
      case Kzpf::WM_APP_REFRESH:
        ++self->refreshes_;
        // Constraint levels are brought up to date first, so that the controls redraw from the new
        // option states. Unlike routed messages, a refresh reaches every control.
        self->data().UpdateConstraintLevels();
        for (auto& control : self->controls_) control->Update(msg);
        return TRUE;
      case WM_COMMAND:
        return route([&](Kzpf::CCtrlBase& c) { return c.OnCommand(msg); });
      case WM_HSCROLL:
      // Vertical scrolling shares the OnHScroll handler.
      case WM_VSCROLL:
        return route([&](Kzpf::CCtrlBase& c) { return c.OnHScroll(msg); });
      case WM_DRAWITEM:
        return route([&](Kzpf::CCtrlBase& c) { return c.OnDrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam)); });
      case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->code == UDN_DELTAPOS) return route([&](Kzpf::CCtrlBase& c) { return c.OnDeltaPos(msg); });
        if (header->code == TTN_GETDISPINFOW) return route([&](Kzpf::CCtrlBase& c) { return c.GetToolTipText(msg); });
        if (header->code == DTN_DATETIMECHANGE) {
          return route([&](Kzpf::CCtrlBase& c) { return c.OnDateTimeChange(msg); });
        }
        return FALSE;
      }
      default:
        return FALSE;
    }
  }

 private:
  // Members are destroyed in reverse order of declaration, which matches the order in TearDown.
  std::unique_ptr<Kzpf::CDevmodeHandler> handler_;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core_;
  std::unique_ptr<Kzpf::CSettingsSession> session_;
  std::unique_ptr<Kzpf::CControlUIState> ui_;
  std::vector<std::unique_ptr<Kzpf::CCtrlBase>> controls_;
  HWND frame_ = nullptr;
  HWND dialog_ = nullptr;
  // Counts over the whole test; CloseDisplay does not reset it.
  int refreshes_ = 0;
};

}  // namespace kzctltest
