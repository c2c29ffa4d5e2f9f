// The installer's large choice buttons: the skinned image button with up
// to three captions drawn over its picture, a heading near the top and one
// or two lines near the bottom.
#pragma once

#include <string>

#include "UXButton.h"

namespace qvinst {

class CImageButtonEx : public UXStyle::CUXButtonImage {
  DECLARE_MESSAGE_MAP()
 public:
  enum : int { kPart1 = 1, kPart2 = 2, kPart3 = 4 };
  // The line break a part 3 text may hold.
  static constexpr const char16_t* kBreak = u"{\\n}";

  ~CImageButtonEx() override = default;
  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;

  void SetTextColor(COLORREF colour) { m_crText = colour; }
  void SetTextParts(int parts);
  // One font (in the library's face rule) for each part in `parts`.
  void SetTextFont(int points, BOOL bold, int parts);
  void SetText(const std::u16string& text, int parts);
  // Each value that is not -1 replaces its margin (no new layout).
  void SetMargins(const int* top, const int* side, const int* bottom);
  void RecalcLayout();

  const std::u16string& PartText(int index) const { return m_text[index]; }
  const CRect& PartRect(int index) const { return m_rect[index]; }
  CFont& PartFont(int index) { return m_font[index]; }

 private:
  COLORREF m_crText = 0xA7A7A7;
  CFont m_font[3];
  int m_nParts = 0;
  std::u16string m_text[3];
  CRect m_rect[3];
  int m_nTopMargin = 35;
  int m_nSideMargin = 20;
  int m_nBottomMargin = 14;
};

}  // namespace qvinst
