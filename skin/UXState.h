// What the skinned controls share: a memory DC for painting without
// flicker, scoped changes of one drawing attribute, and the process-wide
// font state (the embedded fonts and the user-interface language that picks
// every control's face).
#pragma once

#include <initializer_list>
#include <vector>

#include "akgdi.h"

namespace UXStyle {

// The face every control of the library builds its fonts with: the embedded
// "Quorvel Display", or "Microsoft Sans Serif" for Japanese and Chinese
// (simplified), whose texts that face cannot show.
LPCWSTR UXLibraryFace();
// A size in points as a cell height in pixels, at 96 dots per inch whatever
// the screen: 14 points give 19.
int UXPointsToHeight(int points);

// Paints into a back buffer of the target's clip box and copies it to the
// target when it goes; a printer DC is drawn on directly.
class CUXDC : public CDC {
 public:
  explicit CUXDC(CDC* target);
  ~CUXDC() override;
  CUXDC(const CUXDC&) = delete;
  CUXDC& operator=(const CUXDC&) = delete;

 private:
  CBitmap m_bitmap;
  CBitmap* m_oldBitmap = nullptr;
  CDC* m_target;
  CRect m_rect;
  BOOL m_buffered;
};

class CUXFont : public CFont {};

// The scoped attribute changers: each restores what it changed when it goes.
class CUXSelect {
 public:
  explicit CUXSelect(CDC* dc) : m_dc(dc) {}
  virtual ~CUXSelect() = default;
  CUXSelect(const CUXSelect&) = delete;
  CUXSelect& operator=(const CUXSelect&) = delete;

 protected:
  CDC* m_dc;
};

class CUXSelFont : public CUXSelect {
 public:
  CUXSelFont(CDC* dc, CFont* font) : CUXSelect(dc), m_previous(dc->SelectObject(font)) {}
  ~CUXSelFont() override {
    if (m_previous) m_dc->SelectObject(m_previous);
    m_previous = nullptr;
  }

 private:
  CUXFont m_font;
  CFont* m_previous;
};

class CUXSelBkMode : public CUXSelect {
 public:
  CUXSelBkMode(CDC* dc, int mode) : CUXSelect(dc), m_previous(dc->SetBkMode(mode)) {}
  ~CUXSelBkMode() override {
    if (m_previous != 0) m_dc->SetBkMode(m_previous);
  }

 private:
  int m_previous;
};

class CUXSelTextColor : public CUXSelect {
 public:
  CUXSelTextColor(CDC* dc, COLORREF colour) : CUXSelect(dc), m_previous(dc->SetTextColor(colour)) {}
  ~CUXSelTextColor() override {
    if (m_previous != CLR_INVALID) m_dc->SetTextColor(m_previous);
  }

 private:
  COLORREF m_previous;
};

class CUXSelTextAlign : public CUXSelect {
 public:
  CUXSelTextAlign(CDC* dc, UINT align) : CUXSelect(dc), m_previous(dc->SetTextAlign(align)) {}
  ~CUXSelTextAlign() override {
    if (m_previous != GDI_ERROR) m_dc->SetTextAlign(m_previous);
  }

 private:
  UINT m_previous;
};

struct UXFontState {
  std::vector<HANDLE> fonts;  // one per font resource, in load order; null for one that failed
  LANGID language = 0;        // the user-interface language, set once at start-up
  ~UXFontState();
};

// The process's font state, made on first use and gone at the process's end
// (with the fonts it added).
UXFontState& UXGetFontState();
// Adds the four embedded font files (resources 2067, 2063, 2065, 2066 of
// type "BINARY" of the program's resources) to the process.
void UXLoadEmbeddedFonts(UXFontState& state);
// Adds the "BINARY" font resources of these ids of the current resource
// module, in this order; a missing one adds a null handle.
void UXLoadFontResources(UXFontState& state, std::initializer_list<UINT> ids);

}  // namespace UXStyle
