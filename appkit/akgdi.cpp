/*
 * Wraps GDI handles and device contexts, with ownership deciding what a destructor does. Create
 * and load methods hand the new handle to Attach, which refuses null, and the base destructors
 * delete what is still held. FromHandle wrappers come from a table in State() by way of
 * TempObject, and AfxDeleteTempObjects later frees them without deleting their handles. Paint,
 * client and window DCs detach before the CDC destructor runs, because they are given back and not
 * deleted. Where a CDC has separate output and attribute DCs, several setters change both.
 */
#include "akgdi.h"

#include "akapp.h"

#include "akstate.h"
#include "akwnd.h"

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)
IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CWindowDC, CDC)

namespace ak_detail {

CObject* TempObject(const void* handle, const CRuntimeClass* kind, CObject* (*make)(const void*),
                    void (*release)(CObject*)) {
  auto& temps = State().temps;
  // The class is part of the key, so a handle asked for as CGdiObject and then as CPen gets two
  // wrappers, and the cast in TempOf stays valid. A repeated request for the same pair answers the
  // same pointer until the table is emptied.
  auto key = std::make_pair(handle, kind);
  if (auto it = temps.find(key); it != temps.end()) return it->second.object;
  CObject* o = make(handle);
  temps.emplace(key, TempEntry{o, release});
  return o;
}

}  // namespace ak_detail

void AfxDeleteTempObjects() {
  auto& temps = ak_detail::State().temps;
  // The table is taken out before the wrappers are released, so a release that touches it cannot
  // disturb this loop. A moved-from map has unspecified contents, hence the clear.
  auto all = std::move(temps);
  temps.clear();
  for (auto& [key, entry] : all) entry.release(entry.object);
}

// ---- GDI objects

CGdiObject* CGdiObject::FromHandle(HGDIOBJ h) { return TempOf<CGdiObject>(h, RUNTIME_CLASS(CGdiObject)); }

BOOL CGdiObject::Attach(HGDIOBJ h) {
  // A failed GDI create call arrives here as null: the answer is FALSE and the object held before
  // stays.
  if (!h) return FALSE;
  DeleteObject();
  m_hObject = h;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  m_hObject = nullptr;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  // Detach clears m_hObject before GDI is called, so the wrapper forgets the handle whatever the
  // result and a second call answers FALSE.
  const BOOL ok = ::DeleteObject(Detach());
  return ok;
}

BOOL CBrush::CreatePatternBrush(CBitmap* pBitmap) {
  return pBitmap && Attach(::CreatePatternBrush(*pBitmap));
}

BOOL CFont::CreatePointFont(int nPointSize, LPCWSTR lpszFaceName, CDC* pDC) {
  LOGFONTW lf{};
  // The screen's DC is borrowed only when no DC was given, and only then is it released below.
  HDC dc = pDC ? pDC->m_hAttribDC : ::GetDC(nullptr);
  const int dpi = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (!pDC && dc) ::ReleaseDC(nullptr, dc);
  // 720 is 72 points per inch times ten: size 90 (9 points) at 96 dpi gives 90 * 96 / 720 = 12, so
  // lfHeight is -12. The minus sign asks for character height and not cell height.
  lf.lfHeight = -MulDiv(nPointSize, dpi > 0 ? dpi : 96, 720);
  lf.lfCharSet = DEFAULT_CHARSET;
  // Longer names are cut to LF_FACESIZE - 1 characters plus the closing null.
  if (lpszFaceName) lstrcpynW(lf.lfFaceName, lpszFaceName, LF_FACESIZE);
  return CreateFontIndirect(&lf);
}

BOOL CBitmap::LoadBitmap(UINT nIDResource) { return LoadBitmap(MAKEINTRESOURCEW(nIDResource)); }

BOOL CBitmap::LoadBitmap(LPCWSTR lpszResourceName) {
  // From the resources in use: a library's own when it set them.
  return Attach(::LoadBitmapW(AfxGetResourceHandle(), lpszResourceName));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight) {
  // The bitmap takes its format from what pDC has selected: a fresh memory DC holds a monochrome
  // bitmap, so pass the window's or screen's DC to get colour.
  return pDC && Attach(::CreateCompatibleBitmap(pDC->m_hDC, nWidth, nHeight));
}

CSize CBitmap::GetBitmapDimension() const {
  BITMAP bm{};
  // An empty wrapper, or one whose handle is no bitmap, gives a zero size.
  if (!GetBitmap(&bm)) return {};
  return {bm.bmWidth, bm.bmHeight};
}

// ---- Device contexts

CDC::~CDC() {
  if (m_hDC) ::DeleteDC(Detach());
}

CDC* CDC::FromHandle(HDC hDC) {
  if (!hDC) return nullptr;
  return static_cast<CDC*>(ak_detail::TempObject(
      hDC, RUNTIME_CLASS(CDC),
      [](const void* h) -> CObject* {
        CDC* dc = new CDC;
        dc->m_hDC = dc->m_hAttribDC = static_cast<HDC>(const_cast<void*>(h));
        return dc;
      },
      [](CObject* o) {
        // Without this Detach the destructor would delete a DC that the wrapper does not own.
        static_cast<CDC*>(o)->Detach();
        delete o;
      }));
}

BOOL CDC::Attach(HDC hDC) {
  if (!hDC) return FALSE;
  // A DC held before is not deleted here, unlike in CGdiObject::Attach; let go of it first.
  m_hDC = m_hAttribDC = hDC;
  return TRUE;
}

HDC CDC::Detach() {
  HDC h = m_hDC;
  m_hDC = m_hAttribDC = nullptr;
  return h;
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  return ::DeleteDC(Detach());
}

BOOL CDC::CreateCompatibleDC(CDC* pDC) {
  // A null pDC gives a memory DC compatible with the screen.
  return Attach(::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr));
}

CWnd* CDC::GetWindow() const { return nullptr; }

HGDIOBJ CDC::SelectObject(HGDIOBJ h) {
  HGDIOBJ old = nullptr;
  // The output DC goes last, so its previous object is the answer. When both handles are equal
  // only one selection is made: replacing A by B twice in one DC would answer B, and A could not
  // be restored.
  if (m_hDC != m_hAttribDC && m_hAttribDC) old = ::SelectObject(m_hAttribDC, h);
  if (m_hDC) old = ::SelectObject(m_hDC, h);
  return old;
}

// The attribute setters change both DCs when they are apart, and answer the
// attribute DC's previous value.
COLORREF CDC::SetTextColor(COLORREF c) {
  if (m_hDC != m_hAttribDC) ::SetTextColor(m_hDC, c);
  return ::SetTextColor(m_hAttribDC, c);
}

COLORREF CDC::SetBkColor(COLORREF c) {
  if (m_hDC != m_hAttribDC) ::SetBkColor(m_hDC, c);
  return ::SetBkColor(m_hAttribDC, c);
}

int CDC::SetBkMode(int mode) {
  if (m_hDC != m_hAttribDC) ::SetBkMode(m_hDC, mode);
  return ::SetBkMode(m_hAttribDC, mode);
}

UINT CDC::SetTextAlign(UINT align) {
  if (m_hDC != m_hAttribDC) ::SetTextAlign(m_hDC, align);
  return ::SetTextAlign(m_hAttribDC, align);
}

CPoint CDC::SetWindowOrg(int x, int y) {
  POINT old{};
  ::SetWindowOrgEx(m_hDC, x, y, &old);
  // The answer comes from the output DC here, while GetWindowOrg reads the attribute DC.
  if (m_hAttribDC != m_hDC) ::SetWindowOrgEx(m_hAttribDC, x, y, nullptr);
  return old;
}

CPoint CDC::GetWindowOrg() const {
  POINT p{};
  ::GetWindowOrgEx(m_hAttribDC, &p);
  return p;
}

CPoint CDC::SetViewportOrg(int x, int y) {
  POINT old{};
  ::SetViewportOrgEx(m_hDC, x, y, &old);
  if (m_hAttribDC != m_hDC) ::SetViewportOrgEx(m_hAttribDC, x, y, nullptr);
  return old;
}

CPoint CDC::GetViewportOrg() const {
  POINT p{};
  ::GetViewportOrgEx(m_hAttribDC, &p);
  return p;
}

CPoint CDC::OffsetViewportOrg(int dx, int dy) {
  POINT old{};
  ::OffsetViewportOrgEx(m_hDC, dx, dy, &old);
  // The test keeps a shared DC from moving twice: an offset of 10 would become 20.
  if (m_hAttribDC != m_hDC) ::OffsetViewportOrgEx(m_hAttribDC, dx, dy, nullptr);
  return old;
}

CPoint CDC::SetBrushOrg(int x, int y) {
  POINT old{};
  ::SetBrushOrgEx(m_hDC, x, y, &old);
  return old;
}

CPoint CDC::MoveTo(int x, int y) {
  POINT old{};
  ::MoveToEx(m_hDC, x, y, &old);
  return old;
}

void CDC::FillSolidRect(LPCRECT r, COLORREF c) {
  // Opaque text output of no characters paints the rectangle in the background colour, which needs
  // no brush. The colour is borrowed on the output DC only and put back afterwards.
  const COLORREF old = ::SetBkColor(m_hDC, c);
  ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, r, nullptr, 0, nullptr);
  ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF c) {
  const RECT r{x, y, x + cx, y + cy};
  FillSolidRect(&r, c);
}

void CDC::Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight) {
  Draw3dRect(r->left, r->top, r->right - r->left, r->bottom - r->top, topLeft, bottomRight);
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
  // The right and bottom edges take the shared corners: for a 10 by 10 box at 0,0 the first two
  // strips cover pixels 0 to 8, and the last two cover 0 to 9 along x = 9 and y = 9.
  FillSolidRect(x, y, cx - 1, 1, topLeft);
  FillSolidRect(x, y, 1, cy - 1, topLeft);
  FillSolidRect(x + cx - 1, y, 1, cy, bottomRight);
  FillSolidRect(x, y + cy - 1, cx, 1, bottomRight);
}

CSize CDC::GetTextExtent(LPCWSTR text, int n) const {
  // Stays zero when the measuring call fails.
  SIZE s{};
  ::GetTextExtentPoint32W(m_hAttribDC, text, n, &s);
  return s;
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(CWnd::HwndOf(pWnd)) {
  Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC() {
  ::EndPaint(m_hWnd, &m_ps);
  // EndPaint has already given the DC back; Detach keeps the base destructor from deleting it.
  Detach();
}

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(CWnd::HwndOf(pWnd)) { Attach(::GetDC(m_hWnd)); }

// Detach supplies the handle and clears the members in one step, so the base destructor finds
// nothing to delete.
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(CWnd::HwndOf(pWnd)) { Attach(::GetWindowDC(m_hWnd)); }

CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }
