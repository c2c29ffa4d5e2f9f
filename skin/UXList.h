// The library's report-view list: columns declared by one text, rows added
// with one call (a text and an image per column), rows drawn by the list
// itself with three highlight widths, separator rows ("---", "===") drawn as
// etched lines and stepped over by the keyboard, check boxes toggled by a
// click on the first column and by Space, an optional sort by a column's
// header, and thumb tracking for the skinned scroll bars.
#pragma once

#include <unordered_set>
#include <utility>
#include <vector>

#include "akcmnctl.h"
#include "UXState.h"

namespace UXStyle {

// One row's cells for AddItem: the text and the image index (as text) of
// each column, in column order.
using UXListRow = std::vector<std::pair<CString, CString>>;

class CUXListCtrl : public CListCtrl {
  DECLARE_DYNAMIC(CUXListCtrl)
  DECLARE_MESSAGE_MAP()
 public:
  CUXListCtrl();
  ~CUXListCtrl() override;

  // "Title,width;Title,width": one left-aligned column per title; 0 when a
  // column cannot be inserted.
  int InsertColumns(const CString& spec);
  // A row at the end with one (text, image) pair per column: the first
  // text and image make the row, the further texts its cells; the row keeps
  // the texts for sorting and the images of the further columns. The new
  // row's index, or -1 when the cells do not match the columns in number.
  int AddItem(const UXListRow& cells);
  BOOL DeleteAllItems();
  void SetFontSize(int points, bool redraw);
  void SetHighlightMode(int mode) { m_highlight = mode; }
  int HighlightMode() const { return m_highlight; }
  void SetTextColour(COLORREF c) { m_textColour = c; }
  void SetSortable(bool on) { m_sortable = on; }
  int ColumnCount() const { return m_columns; }
  // The row data's text of a column: the first column's text, else the
  // image-index text given for it; empty for a row AddItem did not make.
  CString RowText(int item, int column) const;
  static bool IsSeparator(const CString& text) { return text == u"---" || text == u"==="; }

  // The installer dialogs' check boxes: a state image list of three 20 x 20
  // pictures on magenta (unchecked, checked, partly chosen) made from these
  // bitmap resources of the program. FALSE when a picture is missing.
  BOOL SetCheckBoxImages(UINT unchecked = 2048, UINT checked = 2047, UINT partial = 2046);
  // The item state bit that draws a row's check box partly chosen (its
  // check state stays what it was), set and cleared with SetItemState.
  static constexpr UINT kPartialMark = 0x40;
  // The face of the list's font (ANSI character set), for the list and its
  // header; the size stays.
  void SetFaceName(LPCWSTR face);

  void PreSubclassWindow() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;

 protected:
  struct RowData {
    std::vector<CString> strings;
    int value = 0;
    int extra = -1;
  };
  afx_msg void OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg BOOL OnClick(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg BOOL OnDeleteItem(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg void OnKillFocus(CWnd* pNewWnd);
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnDestroy();
  // The row data of a row AddItem made; null for a row a derived list
  // inserted itself, whose item data is its own.
  const RowData* RowOf(int item) const;
  void FreeRow(int item);
  void FreeRows();
  void ToggleCheck(int item);
  void FollowFocus(CWnd* other);
  void MakeFont();
  static int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM self);

  COLORREF m_textColour = RGB(177, 177, 177);
  CImageList m_imagesA;
  int m_highlight = 1;
  LOGFONTW m_logFont{};
  CUXFont m_font;
  int m_columns = 0;
  int m_sortColumn = -1;
  BOOL m_sortAscending = TRUE;
  bool m_sortable = false;
  CImageList m_imagesB;
  CImageList m_checkImages;
  std::unordered_set<const RowData*> m_rowData;  // what AddItem made and the list frees
};

}  // namespace UXStyle
