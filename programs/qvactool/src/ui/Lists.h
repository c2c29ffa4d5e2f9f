// The wizard's own report lists on the skinned list: texts by string id in
// the list's language, and the access-point list, which draws its signal
// column as a picture.
#pragma once

#include <functional>
#include <string>

#include "ApSearch.h"
#include "UXList.h"

namespace qvactool {

// A list whose column headings and cell texts are strings of the tool in
// the list's language.
class CMyListCtrl : public UXStyle::CUXListCtrl {
 public:
  void SetLanguage(LANGID language) { m_language = language; }
  LANGID Language() const { return m_language; }
  // A column headed by a string of the list's language; its index, or -1.
  int InsertColumnText(int column, UINT stringId, int width, int format);
  void SetItemTextId(int item, int subItem, UINT stringId);
  int InsertEmptyItem(int index);
  void SelectItem(int index);
  // The first selected row, -1 when none is.
  int GetSelectedItem() const;

 protected:
  LANGID m_language = 1033;
};

// The list draws its rows itself: the label, a text column and a picture
// column, each picture from the small image list centred in its cell.
class CMyImageListCtrl : public CMyListCtrl {
 public:
  void InitStyles();
  void SetItemImage(int item, int subItem, int image);
  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;
};

// The networks the printer found: name, security and signal. The picture
// list holds the three signal strengths (bitmaps 160, 161, 162); each row's
// item data is its entry's index in the scan.
class CSelectAPList : public CMyImageListCtrl {
 public:
  static constexpr int kPictureSize = 24;
  static constexpr UINT kSignalBitmaps[3] = {160, 161, 162};

  // The picture of a link quality (1 good, 2 acceptable, 3 low), -1 for a
  // quality outside the three.
  static int SignalImage(int32_t linkQuality);
  // The string of a security kind (1 to 4), 0 for another.
  static UINT SecurityText(int32_t security);

  // The picture list and the three columns.
  void InitColumns();
  // One row per entry of the scan, in its order.
  void Fill(ApSearch& search);
  // A row for one entry: its name, its security's text and its signal's
  // picture; -1 (no row) for an entry of an unknown security.
  int AddAp(const ApInfo& ap, int index);
  // The first row named exactly `ssid`, -1 when none is.
  int FindSsid(const std::u16string& ssid) const;
  // The entry of the selected row; false with none selected.
  bool GetSelectedAp(const ApSearch& search, ApInfo* ap) const;
};

// The printers the search found, a row per record. It tells its page of a
// row that became focused or selected.
class CSelectPrinterList : public CMyListCtrl {
  DECLARE_MESSAGE_MAP()
 public:
  std::function<void(int row)> rowChanged;

 protected:
  afx_msg BOOL OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult);
};

}  // namespace qvactool
