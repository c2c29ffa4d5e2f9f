// The installer dialogs' list box: the library's face at 14 points (chosen
// by the user-interface language), a thin border instead of the client
// edge, and owner-drawn items of their own text and colours that wrap at
// word boundaries, the selection in the library's blue.
#pragma once

#include <memory>

#include "akctrl.h"
#include "UXState.h"

namespace UXStyle {

// What an owner-drawn item shows; the box owns it once attached to an item
// (AttachItemInfo) and frees it with the box.
struct UXListBoxItemInfo {
  CString text;
  COLORREF textColour = RGB(177, 177, 177);
  COLORREF background = RGB(255, 255, 255);
};

class CUXListBox : public CListBox {
  DECLARE_DYNAMIC(CUXListBox)
  DECLARE_MESSAGE_MAP()
 public:
  CUXListBox();
  ~CUXListBox() override;

  void PreSubclassWindow() override;
  void MeasureItem(LPMEASUREITEMSTRUCT lpMIS) override;
  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;

  // The face of the box's font (ANSI character set), the box redrawn.
  void SetFaceName(LPCWSTR face);
  // Gives item `index` its own look; the box owns `info` from now on. FALSE
  // (and `info` freed) for an index the box does not have.
  BOOL AttachItemInfo(int index, std::unique_ptr<UXListBoxItemInfo> info);
  const LOGFONTW& LogFont() const { return m_logFont; }
  static constexpr COLORREF kSelection = RGB(0x33, 0x99, 0xFF);

 protected:
  afx_msg void OnDestroy();
  const UXListBoxItemInfo* InfoOf(int index) const;
  void FreeInfos();
  void MakeFont();

  LOGFONTW m_logFont{};
  CUXFont m_font;
};

}  // namespace UXStyle
