// What the updater's windows share: their texts in the user-interface
// language, and the list-view and tab calls made outside any window class
// (so that the control macros reach the system's SendMessageW).
#pragma once

#include <windows.h>

#include <string>

#include "qvupd/Registry.h"
#include "win/commctrl.h"

namespace qvupd::ui {

inline std::u16string Text(UINT id) { return CRsrcEx().String(id); }

inline int SelectedRow(HWND list) { return list ? ListView_GetNextItem(list, -1, LVNI_SELECTED) : -1; }

inline std::u16string RowText(HWND list, int row, int column = 0) {
  char16_t text[1040] = {};
  ListView_GetItemText(list, row, column, text, 1040);
  return text;
}

inline void AddColumn(HWND list, int index, int width, const std::u16string& title) {
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  column.cx = width;
  column.iSubItem = index;
  std::u16string text = title;
  column.pszText = text.data();
  ListView_InsertColumn(list, index, &column);
}

inline int AddRow(HWND list, int row, const std::u16string& text) {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  std::u16string copy = text;
  item.pszText = copy.data();
  return ListView_InsertItem(list, &item);
}

inline void SetCell(HWND list, int row, int column, const std::u16string& text) {
  std::u16string copy = text;
  ListView_SetItemText(list, row, column, copy.data());
}

inline void ClearRows(HWND list) { ListView_DeleteAllItems(list); }
inline void SetChecked(HWND list, int row, bool checked) { ListView_SetCheckState(list, row, checked ? TRUE : FALSE); }
inline bool IsRowChecked(HWND list, int row) { return ListView_GetCheckState(list, row) != 0; }
inline void AddCheckBoxes(HWND list) { ListView_SetExtendedListViewStyleEx(list, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES); }

inline int FindRow(HWND list, const std::u16string& text) {
  LVFINDINFOW find{};
  find.flags = LVFI_STRING;
  find.psz = text.c_str();
  return ListView_FindItem(list, -1, &find);
}

// The parameter of tab `index`; false when there is no such tab.
inline bool TabParameter(HWND tabs, int index, LPARAM* parameter) {
  TCITEMW item{};
  item.mask = TCIF_PARAM;
  if (!::SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item))) return false;
  *parameter = item.lParam;
  return true;
}

inline int ClientWidth(HWND hwnd) {
  RECT r{};
  ::GetClientRect(hwnd, &r);
  return r.right - r.left;
}

}  // namespace qvupd::ui
