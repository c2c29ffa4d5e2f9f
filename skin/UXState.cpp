/*
 * Supplies buffered painting, font sizing and process-wide fonts to the skinned controls. The font
 * state is one shared object: loading adds handles to it, its destructor removes them, and its
 * language decides the face returned, so the language must be set before fonts are built.
 */
#include "UXState.h"

#include "akapp.h"
#include "win/gdi_fonts.h"

namespace UXStyle {

namespace {
constexpr LANGID kJapanese = 1041;
constexpr LANGID kChineseSimplified = 2052;
}  // namespace

LPCWSTR UXLibraryFace() {
  const LANGID language = UXGetFontState().language;
  return language == kJapanese || language == kChineseSimplified ? u"Microsoft Sans Serif" : u"Quorvel Display";
}

// MulDiv rounds to the nearest pixel: 10 points, 13.33 pixels, give 13.
int UXPointsToHeight(int points) { return MulDiv(points, 96, 72); }

CUXDC::CUXDC(CDC* target) : m_target(target), m_buffered(!target->IsPrinting()) {
  if (!m_buffered) {
    m_hDC = target->m_hDC;
    m_hAttribDC = target->m_hAttribDC;
    m_bPrinting = TRUE;
    return;
  }
  target->GetClipBox(&m_rect);
  CreateCompatibleDC(target);
  m_bitmap.CreateCompatibleBitmap(target, m_rect.Width(), m_rect.Height());
  m_oldBitmap = SelectObject(&m_bitmap);
  // Lets callers draw in the target's coordinates: with a clip box starting at 40, x 40 lands in
  // the buffer's first column.
  SetWindowOrg(m_rect.left, m_rect.top);
}

CUXDC::~CUXDC() {
  if (!m_buffered) {
    // The target's handles were borrowed, not ours to delete.
    m_hDC = m_hAttribDC = nullptr;
    return;
  }
  m_target->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top, SRCCOPY);
  // Deselected after the copy, since a bitmap still selected into a DC cannot be deleted.
  if (m_oldBitmap) SelectObject(m_oldBitmap);
}

UXFontState::~UXFontState() {
  for (HANDLE h : fonts)
    if (h) RemoveFontMemResourceEx(h);
}

UXFontState& UXGetFontState() {
  static UXFontState state;
  return state;
}

void UXLoadEmbeddedFonts(UXFontState& state) { UXLoadFontResources(state, {2067u, 2063u, 2065u, 2066u}); }

void UXLoadFontResources(UXFontState& state, std::initializer_list<UINT> ids) {
  HINSTANCE instance = AfxGetResourceHandle();
  for (const UINT id : ids) {
    HANDLE added = nullptr;
    if (HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), u"BINARY")) {
      void* data = LockResource(LoadResource(instance, found));
      DWORD count = 0;
      if (data) added = AddFontMemResourceEx(data, SizeofResource(instance, found), nullptr, &count);
    }
    // Failures are stored too, keeping the entries in step with the ids.
    state.fonts.push_back(added);
  }
}

}  // namespace UXStyle
