// The root classes of every page, tab, dialog and property sheet of the UI
// plug-in. A display is bound by name to one layout entry of the model's
// description: the entry names the dialog template ("Resource"), the title
// string, the help topic ("*HelpTopic:") and the child entries, each of which
// becomes one control of the control library. A display owns its controls,
// routes each window message to the control it concerns, refreshes every
// control after a setting changed (WM_APP_REFRESH, posted at most once per
// handled message), keeps the data manager's "HotKeyTable" current,
// validates its controls and applies them.
//
// Displays keep no setting of their own: every read and write goes through
// the data manager. The virtual operations are the contract the tabs,
// dialogs and sheets (DspTab.h) and the classes derived from them rely on.
// Window handlers answer in the dialog convention (non-zero: handled, the
// notification's result in DWLP_MSGRESULT). Everything runs on the thread
// of the sheet or dialog that shows the display; there is no lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "CtrlBase.h"
#include "CstMessageCreator.h"
#include "DataMgr.h"
#include "DspSession.h"
#include "MsgInfo.h"
#include "ToolTip.h"

namespace Kzpf {

class CDspBase {
 public:
  CDspBase(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
      : session_(session), data_(data), name_(name), mayChange_(mayChange) {}
  CDspBase(const CDspBase&) = delete;
  CDspBase& operator=(const CDspBase&) = delete;
  virtual ~CDspBase() { ClearPendingMessages(); }

  // The page the display adds to its sheet; 0 for none.
  virtual INT_PTR CreatePage() = 0;
  virtual void SetParentWindow(HWND window) { parent_ = window; }
  virtual const std::string& GetName() const { return name_; }
  virtual CDspSession* GetUIInfo() const { return session_; }
  virtual IDataMgr* GetDataMgr() const { return data_; }
  virtual HWND GetParentWindow() const { return parent_; }
  // Whether the user could change the settings when the display was made.
  virtual bool GetFlag() const { return mayChange_; }
  virtual LONG_PTR GetUserData() const { return userData_; }
  virtual void SetUserData(LONG_PTR value) { userData_ = value; }
  // Starts the UI session: loads the settings and reconciles what cannot
  // stand for this session (SessionStart.cpp). With `onlyIfNotLoaded` a
  // session whose settings are loaded already is left alone.
  virtual void SetupSession(bool onlyIfNotLoaded, HWND owner);
  // True unless "pfsst_UseToolTip" reads "Off".
  virtual bool IsToolTipEnabled();
  virtual void ClearPendingMessages() { pending_.clear(); }

  // Messages queued at session start, shown once the page is visible.
  std::vector<std::unique_ptr<CCstMessage>>& PendingMessages() { return pending_; }

 protected:
  // Session start's steps (SessionStart.cpp).
  void RevertConstrainedPublicFeatures();
  // False when the sheet was made read-only.
  void ResolveOpenConstraints();
  void QueueJobTypeMessage(const std::u16string& libraries);
  // The open constraints' resolution names a locked feature the printer's
  // configuration forbids to keep.
  bool ConflictsWithLockedDevice(const CFinalSolutionsInfo& solutions);
  void ApplyEcoOutputSizeRule();
  void ApplyPasscodeRule();
  void ApplyMarginEntriesRule();
  void ApplyHeaderFooterLock();
  void ApplyDecimalSeparator();
  // The feature's option in the printer's DEVMODE (null: the description's
  // default option).
  bool SessionDefault(const std::string& feature, const DEVMODEW* printerDevmode, std::string& value);

 private:
  CDspSession* session_;  // not owned
  IDataMgr* data_;        // not owned
  std::string name_;
  bool mayChange_;
  HWND parent_ = nullptr;
  LONG_PTR userData_ = 0;
  std::vector<std::unique_ptr<CCstMessage>> pending_;
};

class CDspBasic : public CDspBase {
 public:
  // Reads the template id, help topic and title of the layout entry. The
  // name must be one of the layout's (the display creator checks it).
  CDspBasic(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange);
  ~CDspBasic() override;

  virtual void SetFocusControl(const std::string& name) { focusControl_ = name; }
  virtual HWND GetHwnd() const { return window_; }
  virtual DWORD GetResourceID() const { return resourceId_; }
  virtual const std::u16string& GetTitle() const { return title_; }
  virtual void* GetControlContext() const { return controlContext_; }
  virtual void SetControlContext(void* context) { controlContext_ = context; }
  // Keeps the control when its Init accepts it (with the display's tool tip
  // unless tool tips are off); a refused control is deleted at once.
  virtual void AddControl(std::unique_ptr<CCtrlBase> control);
  // Ties the display to its dialog window (DWLP_USER) and makes its tool
  // tip; the tool tip's result.
  virtual bool AttachWindow(HWND window);
  virtual INT_PTR OnMessage(CMsgInfo& msg);
  // Settles the constraints and redisplays every control; whether any
  // control reported a change.
  virtual INT_PTR UpdateControls(CMsgInfo& msg);
  virtual INT_PTR UpdateHotKeyTable(CMsgInfo& msg);
  virtual INT_PTR OnInitDialog(CMsgInfo&) { return 0; }
  virtual INT_PTR OnNotify(CMsgInfo& msg);
  virtual INT_PTR OnDrawItem(CMsgInfo& msg);
  virtual INT_PTR OnCommand(CMsgInfo& msg);
  virtual INT_PTR OnHScroll(CMsgInfo& msg);
  virtual INT_PTR OnDateTimeChange(CMsgInfo& msg);
  virtual INT_PTR OnDeltaPos(CMsgInfo& msg);
  virtual INT_PTR OnClick(CMsgInfo& msg);
  virtual INT_PTR OnDblClk(CMsgInfo& msg);
  virtual INT_PTR OnItemChanged(CMsgInfo& msg);
  virtual INT_PTR OnKeyDown(CMsgInfo& msg);
  virtual INT_PTR OnGetDispInfo(CMsgInfo& msg);
  virtual INT_PTR OnCtlColorStatic(CMsgInfo& msg);
  // Every control's InitControl, then the focus control's focus: 0 when
  // the focus was set, else 1.
  virtual INT_PTR InitControls(CMsgInfo& msg);
  virtual INT_PTR OnDestroy(CMsgInfo& msg);
  virtual INT_PTR OnContextMenu(CMsgInfo& msg);
  virtual INT_PTR OnHelp(CMsgInfo& msg);
  // False at the first control that does not validate.
  virtual bool ValidateControls(CMsgInfo& msg);
  virtual bool Validate(CMsgInfo& msg) { return ValidateControls(msg); }
  virtual bool ApplyControls(CMsgInfo& msg);
  // The first control whose window is the message's, else whose id it is.
  virtual CCtrlBase* FindControlForMessage(CMsgInfo& msg);
  virtual CCtrlBase* FindControlByTitle(CMsgInfo& msg);
  // One control per child layout entry, through the control factory.
  virtual void CreateControls();

  // "Units" back to its default when it differs (tabs and dialogs, on
  // activation).
  void SyncUnits();
  const std::vector<std::unique_ptr<CCtrlBase>>& Controls() const { return controls_; }
  CToolTip& ToolTip() { return toolTip_; }
  const std::string& GetHelpTopic() const { return helpTopic_; }

 private:
  DWORD resourceId_ = 0;
  HWND window_ = nullptr;
  std::string helpTopic_;
  std::u16string title_;
  CToolTip toolTip_;
  std::vector<std::unique_ptr<CCtrlBase>> controls_;
  void* controlContext_ = nullptr;
  std::string focusControl_;
};

// The dialog procedure of every property-sheet page (the display is the
// page record's lParam) and of every modal dialog (the display is the
// WM_INITDIALOG lParam itself). Messages before WM_INITDIALOG answer 0.
INT_PTR CALLBACK DspPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DspDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The title of a layout entry: the string its "Name" names, else its
// "Title" (the model's tabs name their title string there).
std::u16string LayoutTitle(IDataMgr& data, const std::string& name);

}  // namespace Kzpf
