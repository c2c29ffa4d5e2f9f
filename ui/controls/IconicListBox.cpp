/*
 * Draws the icon and the text of a list row in place of the base list box's versions, using
 * lengths scaled to the screen's resolution. The base's OnDrawItem calls both methods after it has
 * filled the background. Both turn the row number into an option index first, because hidden
 * options have no row, and draw nothing when there is no such option.
 */
#include "IconicListBox.h"

#include <cstdlib>

#include "DataMgr.h"
#include "DspInfo.h"

namespace Kzpf {

IconicRowLayout IconicRowMetrics::At(int dpiX, int dpiY) const {
  // Widths and left edges follow the horizontal resolution, heights the vertical one: an icon size
  // of 32 gives 48 by 48 at 144 dpi.
  return {MulDiv(iconLeft, dpiX, 96), MulDiv(iconSize, dpiX, 96), MulDiv(iconSize, dpiY, 96),
          MulDiv(textLeft, dpiX, 96), MulDiv(itemHeight, dpiY, 96)};
}

IconicRowLayout CIconicListBox::ScreenLayout() const {
  // If no screen DC can be had, 96 remains and the lengths are used unscaled.
  int x = 96, y = 96;
  if (HDC screen = GetDC(nullptr)) {
    x = GetDeviceCaps(screen, LOGPIXELSX);
    y = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
  }
  return metrics_.At(x, y);
}

int CIconicListBox::IconIdOf(int option) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return metrics_.defaultIconId;
  StringVector values;
  if (SUCCEEDED(GetDataMgr().GetOptionAttribute(GetFeatureName(), binding->GetOptionName(option), "*Icon:", values)) &&
      values.size() >= 2) {
    const int id = std::atoi(values[1].c_str());
    // A missing, zero or unreadable id falls through to the default icon.
    if (id > 0) return id;
  }
  return metrics_.defaultIconId;
}

void CIconicListBox::DrawItemIcon(DRAWITEMSTRUCT* item) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr || item == nullptr) return;
  const int option = binding->VisibleIndexToIndex(static_cast<int>(item->itemID));
  if (option == kNoSelection) return;
  const int id = IconIdOf(option);
  std::u16string libraries;
  GetDataMgr().GetResourceDllName("Layout", libraries);
  const HMODULE module = GetDataMgr().LoadModule(libraries, static_cast<DWORD>(id), RT_GROUP_ICON, 0);
  if (module == nullptr) return;
  const IconicRowLayout layout = ScreenLayout();
  // Loaded for this row alone, so it is destroyed here.
  auto icon = static_cast<HICON>(
      LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, layout.iconWidth, layout.iconHeight, 0));
  if (icon == nullptr) return;
  DrawIconEx(item->hDC, layout.iconLeft, item->rcItem.top, icon, layout.iconWidth, layout.iconHeight, 0, nullptr,
             DI_NORMAL);
  DestroyIcon(icon);
}

void CIconicListBox::DrawItemText(DRAWITEMSTRUCT* item) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr || item == nullptr) return;
  const int option = binding->VisibleIndexToIndex(static_cast<int>(item->itemID));
  if (option == kNoSelection) return;
  const std::u16string text = binding->GetOptionDisplayName(option);
  SetBkMode(item->hDC, TRANSPARENT);
  RECT rect = item->rcItem;
  rect.left = ScreenLayout().textLeft;
  DrawTextW(item->hDC, text.c_str(), -1, &rect, DT_SINGLELINE | DT_VCENTER);
}

// The height comes from the scaled metrics and not from the DC's font, so the parameter is unused.
void CIconicListBox::SetItemHeight(HDC) {
  const int height = ScreenLayout().itemHeight;
  SendMessageW(GetControlWindow(), LB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height);
  SendMessageW(GetControlWindow(), LB_SETITEMHEIGHT, 0, height);
}

}  // namespace Kzpf
