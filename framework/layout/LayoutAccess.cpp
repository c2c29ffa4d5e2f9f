/*
 * Ties each keyword that makes a layout item to its type id and level, and reads the entries or
 * names under a node by level. Both readers walk the table from row 1 and let RowMatches pick the
 * rows, so the table's order is the order of grouped results. The names can instead be put in file
 * order by a second read over all keywords.
 */
#include <algorithm>

#include "LayoutHandler.h"

namespace Kzpf {

// A row's position is not its type id: row 5 holds type 26. Find rows by keyword or level, never
// by using an id as the index.
const LayoutTypeRow LayoutTypeTable[kLayoutTypeCount] = {
    {0, 0, "Root"},
    {1, 1, "*Tab:"},
    {2, 1, "*Dialog:"},
    {3, 1, "*PropSheet:"},
    {4, 1, "*PropPage:"},
    {26, 1, "*Menu:"},
    {29, 1, "*Tree:"},
    {26, 2, "*Menu:"},
    {27, 2, "*MenuItem:"},
    {28, 2, "*MenuSeparator:"},
    {29, 2, "*Tree:"},
    {30, 2, "*Node:"},
    {15, 2, "*RadioButtons:"},
    {16, 2, "*RadioButtonsWithGroup:"},
    {6, 2, "*StaticTextWithGroup:"},
    {5, 3, "*StaticText:"},
    {7, 3, "*StaticTextTitle:"},
    {8, 3, "*StaticTextDescription:"},
    {9, 3, "*ComboBox:"},
    {10, 3, "*IconicComboBox:"},
    {11, 3, "*ListBox:"},
    {12, 3, "*EditBox:"},
    {13, 3, "*EditComboBox:"},
    {14, 3, "*PushButton:"},
    {17, 3, "*RadioButton:"},
    {18, 3, "*CheckBox:"},
    {19, 3, "*SpinEditBox:"},
    {20, 3, "*Bitmap:"},
    {21, 3, "*ClickBitmap:"},
    {22, 3, "*Icon:"},
    {23, 3, "*ClickIcon:"},
    {24, 3, "*DateTime:"},
    {25, 3, "*Slider:"},
    {31, 3, "*SubNode:"},
    {32, 3, "*StaticControl:"},
};

namespace {

bool RowMatches(const LayoutTypeRow& row, DWORD level, bool includeDeeper) {
  return row.level == level || (includeDeeper && row.level > level);
}

}  // namespace

DWORD CDXDLayoutAccess::GetLevelEntries(const DxdNodeKey* node, DWORD level, std::list<DxdNodeKey>& out,
                                        bool includeDeeper) {
  DWORD appended = 0;
  // Row 0 is the root and never a keyword of the description.
  for (size_t row = 1; row < kLayoutTypeCount; ++row) {
    if (!RowMatches(LayoutTypeTable[row], level, includeDeeper)) continue;
    appended += GetEntriesList(node, LayoutTypeTable[row].keyword, &out);
  }
  return appended;
}

bool CDXDLayoutAccess::GetLevelNames(const DxdNodeKey* node, DWORD level, std::list<std::string>& out,
                                     bool includeDeeper, bool fileOrder) {
  std::list<std::string> grouped;
  for (size_t row = 1; row < kLayoutTypeCount; ++row) {
    if (!RowMatches(LayoutTypeTable[row], level, includeDeeper)) continue;
    GetValuesList(node, LayoutTypeTable[row].keyword, &grouped, false);
  }
  if (!fileOrder) {
    out.splice(out.end(), grouped);
    return true;
  }
  // Every entry under the node in file order ("*" as a prefix matches every
  // keyword), keeping only the values that name layout children.
  std::list<std::string> all;
  GetValuesList(node, "*", &all, true);
  // The grouped list serves only as a filter here. With "*ComboBox:" A standing before "*Menu:" B
  // in the file, grouped holds B, A because the menu row comes first in the table, while this loop
  // appends A, B.
  for (const std::string& value : all) {
    if (std::find(grouped.begin(), grouped.end(), value) != grouped.end()) out.push_back(value);
  }
  return true;
}

}  // namespace Kzpf
