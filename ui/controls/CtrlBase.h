// The base of every control of the driver's displays (tabs, dialogs,
// property pages). A control ties one layout entry (its control name, such
// as "CMB_T013_PaperSize") to the dialog items the display's template made
// (the entry's "Resource" item, and its label, "Title") and, through its
// binding (DspInfo.h), to the feature the entry names. The base finds the
// windows, binds the feature, works out and shows the display state, builds
// the display and tool-tip texts, answers help and context-menu requests,
// runs "*Action:" commands, reports the mnemonics and makes titles bold.
//
// A display owns its controls, routes its window messages to them (the
// first control whose IsControlWindow or HasControlID matches; WM_HELP and
// WM_CONTEXTMENU also through IsTitleWindow) and answers WM_APP_REFRESH with
// the data manager's UpdateConstraintLevels and Update of every control. A
// handler that changed a setting asks for that refresh with
// CMsgInfo::PostRefresh.
//
// Lifecycle: made by the factory (CtrCreator.h); Init binds it (a control
// whose Init fails is deleted by the display); InitControl fills its windows
// when the display's window initialises; Update after every refresh;
// Validate and Apply when the sheet applies.
//
// A control without a binding reads as empty: no feature name, no display
// name, state normal. Handlers answer in the dialog convention (non-zero:
// handled). Everything runs on the display's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <windows.h>

#include "DspInfo.h"
#include "LayoutHandler.h"
#include "MsgInfo.h"
#include "ControlUIState.h"

namespace Kzpf {

class CToolTip;
class IDataMgr;

// GetChangeFlags bits.
inline constexpr uint32_t kChangedFeature = 1u << 0;
inline constexpr uint32_t kChangedState = 1u << 1;
inline constexpr uint32_t kChangedOptions = 1u << 2;

class CCtrlBase {
 public:
  // `textKind`: a string id appended to the display text, 0 for none.
  CCtrlBase(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name, int textKind);
  CCtrlBase(const CCtrlBase&) = delete;
  CCtrlBase& operator=(const CCtrlBase&) = delete;
  virtual ~CCtrlBase();

  // Binds the feature and registers the control window with the tool tip
  // (may be null). False, the control hidden, when its feature is not one
  // of the model's. A bound control answers true at once.
  virtual bool Init(CToolTip* toolTip);
  // 9 hidden and disabled, 8 shown and disabled, any other value shown and
  // enabled; `window` null: the control window and then the title window.
  virtual void SetDisplayState(int state, HWND window = nullptr);
  virtual void Refresh();
  virtual void ApplyState(HWND window);
  virtual bool HasControlID(int id) const;
  virtual bool IsControlWindow(HWND window) const;
  virtual bool IsTitleWindow(HWND window) const;
  // False when the user's input cannot be applied (the control has told
  // the user why).
  virtual bool Validate(CMsgInfo& msg);
  virtual bool CanApply(CMsgInfo& msg);
  virtual LRESULT Apply(CMsgInfo& msg);
  virtual LRESULT InitControl(CMsgInfo& msg);
  // Redisplays after a refresh request: rebinding, state, options and
  // selection read again; 0.
  virtual LRESULT Update(CMsgInfo& msg);
  virtual LRESULT OnCommand(CMsgInfo& msg);
  virtual LRESULT OnHScroll(CMsgInfo& msg);
  // TTN_GETDISPINFOW: points the record's text at the tip text.
  virtual LRESULT GetToolTipText(CMsgInfo& msg);
  virtual LRESULT OnDateTimeChange(CMsgInfo& msg);
  virtual LRESULT OnDeltaPos(CMsgInfo& msg);
  virtual LRESULT OnDrawItem(DRAWITEMSTRUCT* item);
  virtual LRESULT OnCtlColorStatic(CMsgInfo& msg);
  virtual LRESULT OnClick(CMsgInfo& msg);
  virtual LRESULT OnDblClk(CMsgInfo& msg);
  virtual LRESULT OnItemChanged(CMsgInfo& msg);
  virtual LRESULT OnKeyDown(CMsgInfo& msg);
  virtual LRESULT OnContextMenu(CMsgInfo& msg);
  virtual LRESULT OnHelp(CMsgInfo& msg);
  // True unless "pfsst_UseToolTip" is "Off".
  virtual bool IsToolTipEnabled();
  // The control's mnemonic characters (UTF-8).
  virtual std::string GetHotKeys();
  // kChangedFeature, kChangedState, kChangedOptions of this refresh.
  virtual uint32_t GetChangeFlags();
  virtual void OnBindingChanged(uint32_t flags, bool selectionChanged);
  virtual void OnStateChanged(uint32_t flags, bool selectionChanged);
  virtual void UpdateDisplay(uint32_t flags, bool selectionChanged);
  virtual bool RebindFeature();
  // True when the window's text is narrower than its client area.
  virtual bool TextFitsWindow(HWND window);
  virtual bool HasDspInfo() const { return binding_ != nullptr; }
  virtual void SetTitleText();
  // A field's label (a box's, a list's, a slider's) names the feature once
  // the control is shown, also when its binding was whole from the start (a control that binds its feature
  // itself sees no change of it later, so no update sets the label): the
  // page calls this after the controls' first update. A control without a
  // label of its own (title id 0) keeps its template's text.
  virtual void EnsureTitleText();
  // The first value of the feature's "*Action:"; false when the attribute
  // is there without a value; true, `action` unchanged, when it is absent.
  virtual bool GetAction(std::string& action);
  virtual bool HasOpenAction();

  virtual CControlUIState& GetUIInfo() const { return ui_; }
  virtual IDataMgr& GetDataMgr() const { return data_; }
  virtual const std::string& GetName() const { return name_; }
  virtual CDspInfo* GetDspInfo() const { return binding_.get(); }
  virtual void SetDspInfo(std::unique_ptr<CDspInfo> binding);
  virtual HWND GetDialogWindow() const { return dialog_; }
  virtual HWND GetControlWindow() const { return controlWindow_; }
  virtual HWND GetTitleWindow() const { return titleWindow_; }
  virtual int GetControlID() const { return controlId_; }
  virtual int GetTitleID() const { return titleId_; }
  // Empty for a control without a binding.
  virtual std::string GetFeatureName() const;
  virtual int GetBindingState() const;
  virtual std::u16string GetFeatureDisplayName() const;
  virtual void SetTextKind(int kind) { textKind_ = kind; }
  virtual int GetTextKind() const { return textKind_; }
  virtual void SetExtraText(const std::u16string& text) { text_ = text; }
  virtual const std::u16string& GetExtraText() const { return text_; }
  // The display name's variant for this control followed by the text
  // kind's string; the plain display name when that string is missing.
  virtual std::u16string GetDisplayText();
  // The layout feature is one of the model's features.
  virtual bool IsAvailable();
  // The part of a tagged display text that belongs to this control.
  virtual std::u16string SelectTextVariant(const std::u16string& text) const;
  // Moves the window up and left by `offset` in the display font's units.
  virtual void MoveByFontUnits(POINT offset, HWND window);
  virtual std::string GetHelpTopic(CMsgInfo& msg);
  // Runs the option's "*Action:" "OpenDialog"; 0 when it has none or the
  // index names no option.
  virtual INT_PTR RunItemAction(int optionIndex);
  // Opens the dialog of the layout name through the display services; 0
  // when there are none or the name is unknown.
  virtual INT_PTR OpenDialog(const std::string& dialogName);
  virtual void ApplyFont();
  virtual bool IsTitleBold();
  // The state when the user may not change settings.
  virtual int RestrictState(int state);
  virtual int GetState(HWND window);

  // Live controls of the process (the shared bold font goes with the last).
  static long LiveCount();

 protected:
  // The display services, null when the framework set none.
  IDisplayServices* Services() const { return ui_.GetServices(); }
  // The layout type of this control's name.
  DWORD GetLayoutType() const;
  // The feature's first value of a feature attribute, empty when none.
  std::string FeatureAttribute(const std::string& key) const;

 private:
  CControlUIState& ui_;
  IDataMgr& data_;
  HWND dialog_;
  HWND titleWindow_ = nullptr;
  int titleId_ = 0;
  HWND controlWindow_ = nullptr;
  int controlId_ = 0;
  std::string name_;
  std::unique_ptr<CDspInfo> binding_;
  std::u16string text_;
  int textKind_;
  bool titled_ = false;  // SetTitleText has run
};

// The custom name stored for a custom paper option (the value named by the
// option keyword followed by "_CustomName"); false when none is set.
bool GetCustomPaperName(IDataMgr& data, const std::string& option, std::u16string& name);
// Not empty and nothing but white space.
bool IsAllWhiteSpace(const std::u16string& text);
// Every "\n" as "\r\n".
std::u16string NewlinesToCRLF(const std::u16string& text);

}  // namespace Kzpf
