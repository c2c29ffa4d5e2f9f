// The generic list, tree, slider and time controls the factory makes by
// layout type: a list box of a pick-one feature, the thin list-view base of
// the dialogs' list views, a tree view filled from the layout's tree-node
// entries, a trackbar over a number and a time-of-day picker over a number
// that packs the hour and the minute.
//
// Every change the user makes goes through the binding's constraint path
// (SelectItem, ChangeValue) and asks for the display's refresh, except the
// time picker, whose number has no rules of its own and is written as it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "CtrlBase.h"
#include "win/commctrl.h"

namespace Kzpf {

// ---- List box -----------------------------------------------------------------

class CListBox : public CCtrlBase {
 public:
  CListBox(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name);
  ~CListBox() override = default;

  LRESULT InitControl(CMsgInfo& msg) override { return Update(msg); }
  // LBN_SELCHANGE.
  LRESULT OnCommand(CMsgInfo& msg) override;
  LRESULT OnDrawItem(DRAWITEMSTRUCT* item) override;
  // The row of the current option selected (none when it is hidden).
  void OnStateChanged(uint32_t flags, bool selectionChanged) override;
  // Refills the rows when the feature or its options changed.
  void UpdateDisplay(uint32_t flags, bool selectionChanged) override;

  virtual LRESULT OnSelChange(CMsgInfo& msg);
  virtual COLORREF SetItemTextColor(DRAWITEMSTRUCT* item);
  virtual COLORREF DrawItemBackground(DRAWITEMSTRUCT* item);
  virtual void DrawItemIcon(DRAWITEMSTRUCT* item);
  virtual void DrawItemText(DRAWITEMSTRUCT* item);
  virtual void SetItemHeight(HDC dc);

 private:
  HICON warningIcon_ = nullptr;      // shared with the system, never destroyed
  HICON informationIcon_ = nullptr;
};

// ---- List view ----------------------------------------------------------------

// The dialogs' list views derive from it; it consumes clicks and item
// changes and never refills an option list.
class CListView : public CCtrlBase {
 public:
  using CCtrlBase::CCtrlBase;
  LRESULT InitControl(CMsgInfo& msg) override { return Update(msg); }
  LRESULT OnClick(CMsgInfo&) override { return 1; }
  LRESULT OnDblClk(CMsgInfo&) override { return 1; }
  LRESULT OnItemChanged(CMsgInfo&) override { return 1; }
  uint32_t GetChangeFlags() override;
};

// ---- Tree view ----------------------------------------------------------------

// One node of a layout tree: a tree-node entry (layout type 30) with the
// tree-node entries below it as children.
class CNodeItem : public CCtrlBase {
 public:
  CNodeItem(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name, HWND tree);
  ~CNodeItem() override;

  // Takes the text; false for a node whose feature is not available (with
  // its whole subtree) and for a node without a feature and without
  // children.
  bool Init(CToolTip* toolTip) override;

  // Inserts this node below `parent` and then its children below it.
  virtual void InsertItem(HTREEITEM parent);
  virtual void CreateChildNodes();
  // The feature's display name, else the entry's "Name" string; the
  // control's variant without mnemonics; empty when there is none.
  std::u16string GetDisplayText() override;
  virtual void SetText(const std::u16string& text) { text_ = text; }
  virtual HWND GetTreeWindow() const { return tree_; }
  virtual void SetTreeWindow(HWND tree) { tree_ = tree; }
  virtual const std::vector<std::unique_ptr<CNodeItem>>& GetChildren() const { return children_; }
  virtual void DeleteChildren() { children_.clear(); }
  virtual HTREEITEM GetTreeItem() const { return item_; }

  const std::u16string& GetText() const { return text_; }

 protected:
  // For the node classes that make their children themselves.
  void AddChild(std::unique_ptr<CNodeItem> child) { children_.push_back(std::move(child)); }
  void SetTreeItem(HTREEITEM item) { item_ = item; }

 private:
  HTREEITEM item_ = nullptr;
  HWND tree_;
  std::u16string text_;
  std::vector<std::unique_ptr<CNodeItem>> children_;
};

// The root of a layout tree (layout type 29); its own item stays null and its
// children go to the control's root. A plain tree is built once: subclasses
// that report changes from GetChangeFlags are rebuilt by Update.
class CTreeView : public CNodeItem {
 public:
  CTreeView(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name);
  ~CTreeView() override = default;

  // Hidden and false when the layout gives no node.
  bool Init(CToolTip* toolTip) override;
  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT Update(CMsgInfo& msg) override;
  uint32_t GetChangeFlags() override { return 0; }
};

// ---- Slider -------------------------------------------------------------------

// A trackbar over a number binding: range from the binding, page size and
// tick spacing from the feature's "*Frequency:" (1 without one). Drags, the
// end of a key step and page steps all change the value through the binding's
// constraint path.
class CSliderCtrl : public CCtrlBase {
 public:
  CSliderCtrl(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name);
  ~CSliderCtrl() override = default;

  LRESULT InitControl(CMsgInfo& msg) override { return Update(msg); }
  // WM_HSCROLL and WM_VSCROLL: page up/down, thumb position and track, end
  // of track; other codes 0.
  LRESULT OnHScroll(CMsgInfo& msg) override;
  void OnBindingChanged(uint32_t flags, bool selectionChanged) override;
  void OnStateChanged(uint32_t flags, bool selectionChanged) override;

  // The thumb's position as the value; 1 when changed, 0 when refused or
  // unchanged.
  virtual LRESULT OnThumbPosition(CMsgInfo& msg);
  virtual int32_t PositionToValue(int32_t position) { return position; }
  virtual int32_t ValueToPosition(int32_t value) { return value; }
  // The value one frequency up (down), kept within the binding's range.
  virtual LRESULT OnPageDown(CMsgInfo& msg);
  virtual LRESULT OnPageUp(CMsgInfo& msg);
  virtual void ReadFrequency();
  virtual int32_t GetFrequency() const { return frequency_; }

 private:
  // The value through the binding's constraint path; the thumb follows what
  // the binding holds afterwards.
  LRESULT StepTo(CMsgInfo& msg, int64_t value);

  int32_t frequency_ = 1;
};

// The application-zoom slider: its five scale labels (dialog items 10533
// to 10537) follow its display state.
class CSliderCtrl_AppZoomValue : public CSliderCtrl {
 public:
  using CSliderCtrl::CSliderCtrl;
  void Refresh() override;
};

// ---- Time of day --------------------------------------------------------------

// Packs a time of day into the number it edits: hour in bits 8-15, minute in
// bits 0-7 (13:05 is 0x0D05).
inline constexpr uint16_t PackTimeOfDay(WORD hour, WORD minute) {
  return static_cast<uint16_t>(((hour & 0xFF) << 8) | (minute & 0xFF));
}

// A date-time picker showing only a time of day (" HH : mm").
class CTimeCtrl : public CCtrlBase {
 public:
  CTimeCtrl(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name);
  ~CTimeCtrl() override = default;

  // The picker's window and its child (the up-down part).
  bool IsControlWindow(HWND window) const override;
  LRESULT InitControl(CMsgInfo& msg) override { return Update(msg); }
  // Writes the picked time; 1 whatever the write says, and no refresh.
  LRESULT OnDateTimeChange(CMsgInfo& msg) override;
  void OnBindingChanged(uint32_t flags, bool selectionChanged) override;
  void OnStateChanged(uint32_t flags, bool selectionChanged) override;

 private:
  HWND child_ = nullptr;
};

}  // namespace Kzpf
