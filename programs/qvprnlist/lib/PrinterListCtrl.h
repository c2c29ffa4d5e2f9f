// The report list of the selection list: printer names whose status window
// can be opened drawn as links (blue, underlined, the hand cursor over
// them), a status icon before each status text, fonts and colours that
// follow the system's settings, and sorting by any column (the status column
// by severity).
#pragma once

#include <string>

#include "akcmnctl.h"
#include "akgdi.h"
#include "PrinterList.h"

namespace qvprnlist {

// Blanks put before a status text so that its icon has room: the icon's
// width in blanks, plus one. A font whose blank has no width (none could be
// measured) gives one blank.
int IconSpaces(int iconWidth, int blankWidth);

class CPrinterListCtrl : public CListCtrl {
  DECLARE_MESSAGE_MAP()
 public:
  ~CPrinterListCtrl() override;
  // Icons, cursors, fonts and colours; called once the window is bound.
  void Setup(LANGID lang);
  void SetModel(CPrinterList* model);
  CPrinterList* Model() const;

  void SetStatusText(int row, unsigned textId);
  // The row's name can be opened (a link).
  bool IsLinkRow(int row) const;
  std::u16string Cell(int row, int column) const;
  void SortByColumn(int column);
  HFONT ListFont() const { return static_cast<HFONT>(listFont_.GetSafeHandle()); }
  HFONT HeaderFont() const { return static_cast<HFONT>(headerFont_.GetSafeHandle()); }
  HCURSOR CurrentCursor() const { return cursor_; }
  HCURSOR HandCursor() const { return hand_; }

 private:
  void OnCustomDraw(NMHDR* header, LRESULT* result);
  void OnColumnClick(NMHDR* header, LRESULT* result);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT, CPoint) {}
  void OnMouseMove(UINT flags, CPoint point);
  LRESULT OnSysColorChange(WPARAM, LPARAM);
  LRESULT OnWinIniChange(WPARAM, LPARAM);
  void MakeFonts();
  void DrawCell(HDC dc, int row, int column, COLORREF color);
  static int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM self);

  LANGID lang_ = 1033;
  HICON icons_[4] = {};
  CFont listFont_, headerFont_, underlineFont_;
  COLORREF window_ = 0, windowText_ = 0;
  HCURSOR arrow_ = nullptr, hand_ = nullptr, cursor_ = nullptr;
  HMODULE helpModule_ = nullptr;  // winhlp32.exe's pictures, when its hand cursor serves
  int iconSpaces_ = -1;
  bool ascending_[4] = {true, true, true, true};
  int sortColumn_ = 0;
};

}  // namespace qvprnlist
