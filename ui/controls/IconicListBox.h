// A list box whose rows show each option's icon before its text: the icon
// of the option's "*Icon:" attribute (else the list's default icon) from
// the "Layout" resource libraries. Lengths are given at 96 dots per inch
// and scaled to the screen.
#pragma once

#include "ListControls.h"

namespace Kzpf {

// The row's parts at a resolution, MulDiv-scaled from their 96-dpi lengths.
struct IconicRowLayout {
  int iconLeft, iconWidth, iconHeight, textLeft, itemHeight;
};
struct IconicRowMetrics {
  int defaultIconId = 0;
  int iconSize = 0;
  int itemHeight = 0;
  int textLeft = 0;
  int iconLeft = 0;
  IconicRowLayout At(int dpiX, int dpiY) const;
};

class CIconicListBox : public CListBox {
 public:
  CIconicListBox(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name, IconicRowMetrics metrics)
      : CListBox(ui, data, dialog, name), metrics_(metrics) {}

  void DrawItemIcon(DRAWITEMSTRUCT* item) override;
  void DrawItemText(DRAWITEMSTRUCT* item) override;
  void SetItemHeight(HDC dc) override;

  // The icon id of the row's option: the "*Icon:" attribute's second
  // value, else the default.
  int IconIdOf(int option);
  const IconicRowMetrics& Metrics() const { return metrics_; }

 private:
  IconicRowLayout ScreenLayout() const;
  IconicRowMetrics metrics_;
};

}  // namespace Kzpf
