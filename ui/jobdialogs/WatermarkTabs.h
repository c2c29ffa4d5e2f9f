// The tabs that show the current watermark (the layout tab's summary and
// the watermark tab's list) and the watermark tab's buttons. Both tabs
// reconcile the current watermark with the stores when they are shown.
#pragma once

#include <memory>
#include <string>

#include "Controls.h"
#include "DspInfo.h"
#include "DspTab.h"
#include "ListControls.h"
#include "Menu.h"
#include "NamedDisplays.h"
#include "TmbHandler.h"

namespace Kzpf {

class CTabLayoutWatermark : public CDspTab {
 public:
  using CDspTab::CDspTab;
  INT_PTR OnSetActive(CMsgInfo& msg) override;
};

// Marked open ("IsOpenWatermarkFormTab") while it is the active page.
class CTabWatermarkForm : public CTabWithActiveFlag {
 public:
  CTabWatermarkForm(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
      : CTabWithActiveFlag(session, data, name, mayChange, "IsOpenWatermarkFormTab") {}
  INT_PTR OnSetActive(CMsgInfo& msg) override;
};

// The watermarks as a list of names: entry 0 is no watermark (the display
// name of the feature's default option), then every watermark, predefined
// first. Entries are known by their text; choosing one makes it current
// and sets the feature to "None" through the constraint engine.
class CDspInfo_WaterMarkList : public CDspInfo_Select {
 public:
  using CDspInfo_Select::CDspInfo_Select;
  bool SetFeature(const std::string& keyword) override;
  bool UpdateOptions() override;
  bool SyncSelection() override;
  bool ApplySelection() override { return false; }
  bool SelectItem(HWND owner, int visiblePosition) override;
  virtual void BuildList();
};

// The watermark tab's list. A double click is Edit.
class CListBox_WaterMark : public CListBox {
 public:
  using CListBox::CListBox;
  bool Init(CToolTip* toolTip) override;
  LRESULT OnCommand(CMsgInfo& msg) override;
  void UpdateDisplay(uint32_t flags, bool selectionChanged) override;
  virtual LRESULT OnDoubleClick();
  // A watermark chosen while universal emphasis printing is on asks which
  // of the two goes; true when the watermark went.
  virtual bool CheckSelection();
};

// The layout tab's watermark menu: the list of watermarks ("MI_Watermark")
// and the New, Edit and Delete entries.
class CMenuItems_Watermark : public CMenuItems {
 public:
  CMenuItems_Watermark(CControlUIState& ui, IDataMgr& data, HWND owner, const std::string& name,
                       WORD firstCommandId);
};

class CMenuAction_NewWM : public CMenuAction {
 public:
  using CMenuAction::CMenuAction;
  bool OnMenuCommand(WORD id) override;
  UINT GetItemState() override;
};

class CMenuAction_EditWM : public CMenuAction {
 public:
  using CMenuAction::CMenuAction;
  bool OnMenuCommand(WORD id) override;
};

// A predefined watermark is never deleted: the entry is greyed while one
// is current.
class CMenuAction_DelWM : public CMenuAction {
 public:
  using CMenuAction::CMenuAction;
  bool OnMenuCommand(WORD id) override;
  UINT GetItemState() override;
};

// New: opens the edit dialog for a new watermark while there is room.
class CButton_NewWM : public CButton {
 public:
  using CButton::CButton;
  LRESULT OnCommand(CMsgInfo& msg) override;
};

// Edit: off while "None" is chosen.
class CButton_EditWM : public CButton {
 public:
  using CButton::CButton;
  void SetDisplayState(int state, HWND window = nullptr) override;
  LRESULT OnCommand(CMsgInfo& msg) override;
};

// Delete: a predefined watermark cannot be deleted, so the button is off
// while one is current, and while "None" is.
class CButton_DelWM : public CButton {
 public:
  using CButton::CButton;
  void SetDisplayState(int state, HWND window = nullptr) override;
  LRESULT OnCommand(CMsgInfo& msg) override;
};

// The layout tab's booklet finishing button: after its dialog, a button the
// new settings disable gives the focus to the control before it.
class CButton_OpenBookletFinishing : public CButton {
 public:
  using CButton::CButton;
  LRESULT OnCommand(CMsgInfo& msg) override;
};

// The trust-marking settings: shown only where the printer's trust marking
// takes an interaction; the page is refreshed whenever the handler reports
// that it applied the settings.
class CButton_OpenTrustmarkSettings : public CButton {
 public:
  CButton_OpenTrustmarkSettings(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                                const std::string& ownerName, std::unique_ptr<CTmbHandler> handler)
      : CButton(ui, data, dialog, name, ownerName), handler_(std::move(handler)) {}
  void SetDisplayState(int state, HWND window = nullptr) override;
  LRESULT OnCommand(CMsgInfo& msg) override;

 private:
  std::unique_ptr<CTmbHandler> handler_;
};

// The tab's defaults reset the edit dialog's settings too.
class CButton_DefaultT014 : public CButton {
 public:
  using CButton::CButton;
  bool ExecuteDefault() override;
};

}  // namespace Kzpf
