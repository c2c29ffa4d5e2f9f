// The special-pages tab's and dialog's summary list and buttons: the list
// shows the covers, inserts and exception pages of the special-pages list
// (id 0) in three columns and copies the user's selection into it; the
// buttons add, edit, delete, move and undo entries through the list, record
// the operation, and store the whole list in "SpecialPagesSummary".
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

#include "BitmapControls.h"
#include "Controls.h"
#include "ListControls.h"

namespace Kzpf {

class CDspSession;
class CSP_ListViewDisplayInfo;

// Runs the dialog of layout name `name` with a settings backup (Cancel puts
// the settings back); its result, 0 for an empty or unknown name.
INT_PTR RunDialogByName(CCtrlBase& control, const std::string& name);
// The add dialog of a selection kind (1 or 2 covers, 3 inserts, 4
// exceptions); empty for any other.
std::string SpecialPagesDialogOf(int kind);
// The list the special-pages controls of the settings of `data` show (its
// sheet's, id 0).
CSP_ListViewDisplayInfo& SpecialPagesList(const IDataMgr& data);

class CListView_SP_Summary : public CListView {
 public:
  CListView_SP_Summary(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name);
  ~CListView_SP_Summary() override;

  LRESULT Update(CMsgInfo& msg) override;
  LRESULT OnClick(CMsgInfo& msg) override;
  LRESULT OnDblClk(CMsgInfo& msg) override;
  LRESULT OnKeyDown(CMsgInfo& msg) override;
  virtual LRESULT OnSubclassedMessage(CMsgInfo& msg);
  virtual void Subclass();
  virtual LRESULT CallPreviousProc(CMsgInfo& msg);

  // Column 0's title, then the three texts of the row's entry; empty past
  // the last entry.
  std::u16string GetRowToolTip(int row);

 private:
  static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void InsertColumns();
  void RebuildRows();
  void RefreshRowsInPlace();
  void RefreshTabStockColumn();
  void SetRow(int row, bool insert, const class CSPElement& entry);
  void OpenElementDialog(const std::string& dialogName);
  int RowCount() const;

  WNDPROC previousProc_ = nullptr;
  std::u16string tipText_;
  bool keyboardSelection_ = false;
  int lastState_ = 0;
};

class CButton_SP_Edit : public CButton_DOT {
 public:
  using CButton_DOT::CButton_DOT;
  void Refresh() override;
  LRESULT OnCommand(CMsgInfo& msg) override;
  void OpenDialogAction(const std::string&) override {}
};

class CButton_SP_Delete : public CButton {
 public:
  using CButton::CButton;
  void Refresh() override;
  LRESULT OnCommand(CMsgInfo& msg) override;
};

class CButton_SP_DeleteAll : public CButton {
 public:
  using CButton::CButton;
  void Refresh() override;
  LRESULT OnCommand(CMsgInfo& msg) override;
};

class CButton_SP_Move : public CButton {
 public:
  // Direction 0 towards the start of the list, 1 towards its end.
  CButton_SP_Move(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                  const std::string& ownerName, int direction)
      : CButton(ui, data, dialog, name, ownerName), direction_(direction) {}
  void Refresh() override;
  LRESULT OnCommand(CMsgInfo& msg) override;
  // The picture is drawn again after the button has painted itself.
  LRESULT OnButtonMessage(CMsgInfo& msg) override;
  int Direction() const { return direction_; }
  // The bitmap shown: the feature's "*Bitmap:" number while the move is
  // possible, 54448 (up) or 54449 (down) otherwise; 0 without "*Bitmap:".
  int32_t Picture() const { return picture_; }

 private:
  bool CanMove();
  void DrawPicture();
  int direction_;
  int32_t picture_ = 0;
  std::u16string pictureLibraries_;
};

class CButton_SP_Undo : public CButton {
 public:
  using CButton::CButton;
  void Refresh() override;
  LRESULT OnCommand(CMsgInfo& msg) override;
};

// The add buttons: each opens its own dialog only.
class CButton_SP_AddCovers : public CButton {
 public:
  using CButton::CButton;
  void OpenDialogAction(const std::string& dialogName) override;
};

class CButton_SP_AddInserts : public CButton {
 public:
  using CButton::CButton;
  void Refresh() override;
  void OpenDialogAction(const std::string& dialogName) override;
};

class CButton_SP_AddExceptions : public CButton {
 public:
  using CButton::CButton;
  void Refresh() override;
  void OpenDialogAction(const std::string& dialogName) override;
};

class CButton_SP_Help : public CButton {
 public:
  using CButton::CButton;
  void Refresh() override;

 private:
  bool focusedAfterUndo_ = false;
};

class CActionBitmap_Inserts : public CActionBitmap {
 public:
  using CActionBitmap::CActionBitmap;
  bool OnLButtonDown(CMsgInfo& msg) override;
};

class CActionBitmap_Exceptions : public CActionBitmap {
 public:
  using CActionBitmap::CActionBitmap;
  bool OnLButtonDown(CMsgInfo& msg) override;
};

}  // namespace Kzpf
