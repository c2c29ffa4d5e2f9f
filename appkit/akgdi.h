// GDI objects and device contexts as framework objects. A wrapper made by the
// program owns its handle and deletes it; one that FromHandle made for a
// handle the program got elsewhere is temporary: it owns nothing and is
// freed when the thread next idles (AfxDeleteTempObjects).
#pragma once

#include "akgeom.h"
#include "akobject.h"
#include "akstring.h"

// A forward declaration is enough, since only pointers to windows are used here.
class CWnd;

// Frees the thread's temporary wrappers (windows, DCs, GDI objects); the
// message pump calls it when the queue is empty.
void AfxDeleteTempObjects();

namespace ak_detail {
// A temporary wrapper of `handle` of exactly `kind`, made by `make` the
// first time; `release` lets go of the handle and deletes the wrapper.
CObject* TempObject(const void* handle, const CRuntimeClass* kind, CObject* (*make)(const void*),
                    void (*release)(CObject*));
}  // namespace ak_detail

// Owner of one GDI handle, or of none. The derived classes add no data: they create their kind of
// object through Attach and convert the handle to its own type.
class CGdiObject : public CObject {
  DECLARE_DYNAMIC(CGdiObject)
 public:
  CGdiObject() = default;
  // Two wrappers of one handle would both delete it, so copying is ruled out.
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  // GDI does not delete a pen, brush, font or bitmap that is still selected in a DC, so select the
  // old object back before the wrapper goes.
  ~CGdiObject() override { DeleteObject(); }

  // The result is shared and temporary: use it at once, and do not delete it or keep it in a
  // member.
  static CGdiObject* FromHandle(HGDIOBJ h);
  // Takes ownership of `h` and deletes the object held before. Null changes nothing and answers
  // FALSE.
  BOOL Attach(HGDIOBJ h);
  // Hands ownership to the caller, who must then delete the handle; the wrapper is left empty and
  // can be used again.
  HGDIOBJ Detach();
  BOOL DeleteObject();
  // Null when nothing is held, which is how to tell whether a constructor that creates an object
  // succeeded.
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  // Answers the number of bytes stored, 0 on failure; nCount must not exceed the buffer behind
  // lpObject.
  int GetObject(int nCount, LPVOID lpObject) const { return ::GetObjectW(m_hObject, nCount, lpObject); }
  // Stock objects belong to the system, and the later DeleteObject on one does no harm.
  BOOL CreateStockObject(int nIndex) { return Attach(::GetStockObject(nIndex)); }
  operator HGDIOBJ() const { return m_hObject; }  // NOLINT

  // Public, so code can change it without Attach; whoever does so also takes over the question of
  // who deletes the handle.
  HGDIOBJ m_hObject = nullptr;

 protected:
  // Shared body of the typed FromHandle methods. `kind` must be the runtime class of T, because
  // the table entry found under it is cast to T without a check.
  template <class T>
  static T* TempOf(HGDIOBJ h, const CRuntimeClass* kind) {
    // Null gets no wrapper, so a failed selection comes back as a null pointer.
    if (!h) return nullptr;
    return static_cast<T*>(ak_detail::TempObject(
        h, kind,
        [](const void* handle) -> CObject* {
          T* o = new T;
          o->m_hObject = const_cast<void*>(handle);
          return o;
        },
        [](CObject* o) {
          // The handle is cleared first, otherwise the destructor would delete an object that
          // belongs to someone else.
          static_cast<T*>(o)->m_hObject = nullptr;
          delete o;
        }));
  }
};

class CPen : public CGdiObject {
  DECLARE_DYNAMIC(CPen)
 public:
  CPen() = default;
  // A constructor cannot report failure; m_hObject then stays null.
  CPen(int nPenStyle, int nWidth, COLORREF crColor) { CreatePen(nPenStyle, nWidth, crColor); }
  static CPen* FromHandle(HPEN h) { return TempOf<CPen>(h, RUNTIME_CLASS(CPen)); }
  // Can be called again on the same pen: the old one is deleted only once the new one exists. The
  // other Create methods that go through Attach work alike.
  BOOL CreatePen(int nPenStyle, int nWidth, COLORREF crColor) { return Attach(::CreatePen(nPenStyle, nWidth, crColor)); }
  BOOL CreatePenIndirect(LPLOGPEN lpLogPen) { return Attach(::CreatePenIndirect(lpLogPen)); }
  // Lets the wrapper be passed straight to GDI functions; the wrapper keeps ownership.
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }  // NOLINT
};

class CBrush : public CGdiObject {
  DECLARE_DYNAMIC(CBrush)
 public:
  CBrush() = default;
  explicit CBrush(COLORREF crColor) { CreateSolidBrush(crColor); }
  static CBrush* FromHandle(HBRUSH h) { return TempOf<CBrush>(h, RUNTIME_CLASS(CBrush)); }
  BOOL CreateSolidBrush(COLORREF crColor) { return Attach(::CreateSolidBrush(crColor)); }
  BOOL CreateHatchBrush(int nIndex, COLORREF crColor) { return Attach(::CreateHatchBrush(nIndex, crColor)); }
  // Answers FALSE for a null bitmap. The brush does not take over pBitmap, which its owner still
  // deletes.
  BOOL CreatePatternBrush(class CBitmap* pBitmap);
  // The system owns this brush and shares it, unlike one from CreateSolidBrush.
  BOOL CreateSysColorBrush(int nIndex) { return Attach(::GetSysColorBrush(nIndex)); }
  BOOL CreateBrushIndirect(const LOGBRUSH* lpLogBrush) { return Attach(::CreateBrushIndirect(lpLogBrush)); }
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }  // NOLINT
};

class CFont : public CGdiObject {
  DECLARE_DYNAMIC(CFont)
 public:
  // The cast and the runtime class have to name the same type, as TempOf relies on it.
  static CFont* FromHandle(HFONT h) { return TempOf<CFont>(h, RUNTIME_CLASS(CFont)); }
  // The structure is only read, so it may be a local that ends after the call.
  BOOL CreateFontIndirect(const LOGFONTW* lpLogFont) { return Attach(::CreateFontIndirectW(lpLogFont)); }
  BOOL CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                  BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                  BYTE nQuality, BYTE nPitchAndFamily, LPCWSTR lpszFacename) {
    return Attach(::CreateFontW(nHeight, nWidth, nEscapement, nOrientation, nWeight, bItalic, bUnderline, cStrikeOut,
                                nCharSet, nOutPrecision, nClipPrecision, nQuality, nPitchAndFamily, lpszFacename));
  }
  // nPointSize in tenths of a point, at the screen's resolution.
  BOOL CreatePointFont(int nPointSize, LPCWSTR lpszFaceName, class CDC* pDC = nullptr);
  // Answers 0 when no font is held, and pLogFont is then not filled in.
  int GetLogFont(LOGFONTW* pLogFont) const { return GetObject(sizeof(LOGFONTW), pLogFont); }
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }  // NOLINT
};

class CBitmap : public CGdiObject {
  DECLARE_DYNAMIC(CBitmap)
 public:
  static CBitmap* FromHandle(HBITMAP h) { return TempOf<CBitmap>(h, RUNTIME_CLASS(CBitmap)); }
  // Turns the number into a resource name and calls the overload below.
  BOOL LoadBitmap(UINT nIDResource);
  BOOL LoadBitmap(LPCWSTR lpszResourceName);
  // lpBits may be null, which leaves the pixels undefined until something is drawn.
  BOOL CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitcount, const void* lpBits) {
    return Attach(::CreateBitmap(nWidth, nHeight, nPlanes, nBitcount, lpBits));
  }
  // Sizes are in pixels. A null pDC answers FALSE and keeps the present bitmap.
  BOOL CreateCompatibleBitmap(class CDC* pDC, int nWidth, int nHeight);
  // Fills in the header data; for a bitmap that is not a DIB section bmBits comes back null, so
  // the pixels cannot be read through it.
  int GetBitmap(BITMAP* pBitMap) const { return GetObject(sizeof(BITMAP), pBitMap); }
  // Width and height in pixels, read from the bitmap itself.
  CSize GetBitmapDimension() const;
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }  // NOLINT
};

class CRgn : public CGdiObject {
  DECLARE_DYNAMIC(CRgn)
 public:
  static CRgn* FromHandle(HRGN h) { return TempOf<CRgn>(h, RUNTIME_CLASS(CRgn)); }
  // The right and bottom edges lie outside: 0,0,10,10 holds pixels 0 to 9. An empty rectangle
  // still makes a real region, which can serve as the target of CombineRgn.
  BOOL CreateRectRgn(int x1, int y1, int x2, int y2) { return Attach(::CreateRectRgn(x1, y1, x2, y2)); }
  BOOL CreateRectRgnIndirect(LPCRECT r) { return Attach(::CreateRectRgnIndirect(r)); }
  BOOL CreateEllipticRgn(int x1, int y1, int x2, int y2) { return Attach(::CreateEllipticRgn(x1, y1, x2, y2)); }
  BOOL CreateRoundRectRgn(int x1, int y1, int x2, int y2, int w, int h) {
    return Attach(::CreateRoundRectRgn(x1, y1, x2, y2, w, h));
  }
  // `mode` is ALTERNATE or WINDING and decides which parts of a self-crossing outline count as
  // inside. The last point is joined to the first.
  BOOL CreatePolygonRgn(const POINT* points, int count, int mode) {
    return Attach(::CreatePolygonRgn(points, count, mode));
  }
  // Writes into the region already held, so this object needs one beforehand, even an empty one.
  // `b` may be null for RGN_COPY, and either source may be this region. The answer is the kind of
  // region made, or ERROR.
  int CombineRgn(const CRgn* a, const CRgn* b, int mode) {
    return ::CombineRgn(*this, a ? static_cast<HRGN>(a->m_hObject) : nullptr,
                        b ? static_cast<HRGN>(b->m_hObject) : nullptr, mode);
  }
  int OffsetRgn(int x, int y) { return ::OffsetRgn(*this, x, y); }
  BOOL PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }
  BOOL PtInRegion(POINT p) const { return ::PtInRegion(*this, p.x, p.y); }
  int GetRgnBox(LPRECT r) const { return ::GetRgnBox(*this, r); }
  // Reshapes the held region in place; without a region it fails, where CreateRectRgn would make
  // one.
  BOOL SetRectRgn(int l, int t, int r, int b) { return ::SetRectRgn(*this, l, t, r, b); }
  operator HRGN() const { return static_cast<HRGN>(m_hObject); }  // NOLINT
};

// Device context with two handles: drawing goes to m_hDC, while most questions about text, colours
// and mapping go to m_hAttribDC. Both are the same after Attach, and the destructor deletes m_hDC
// if it is still held.
class CDC : public CObject {
  DECLARE_DYNAMIC(CDC)
 public:
  CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  ~CDC() override;

  static CDC* FromHandle(HDC hDC);
  // Sets both handles to hDC and makes this object its owner; null answers FALSE and changes
  // nothing.
  BOOL Attach(HDC hDC);
  // Clears both handles but returns only the output DC, so a separate attribute DC must be tracked
  // by whoever set it.
  HDC Detach();
  BOOL DeleteDC();
  // A new memory DC holds a 1 by 1 monochrome bitmap; select a bitmap of the wanted size before
  // drawing.
  BOOL CreateCompatibleDC(CDC* pDC);
  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }  // NOLINT
  // A printer DC draws straight onto its pages (no back buffers).
  BOOL IsPrinting() const { return m_bPrinting; }
  // Only stores the flag: Attach and Detach leave it as it is, and the drawing methods here do not
  // look at it.
  void SetPrinting(BOOL printing) { m_bPrinting = printing; }
  int GetDeviceCaps(int nIndex) const { return ::GetDeviceCaps(m_hAttribDC, nIndex); }
  CWnd* GetWindow() const;

  // Selection: the previous object, as a temporary wrapper.
  CPen* SelectObject(CPen* p) { return CPen::FromHandle(static_cast<HPEN>(Select(p))); }
  // Keep the answer and select it back when done, before the new object is destroyed. It is a
  // temporary wrapper, so do this before the thread idles.
  CBrush* SelectObject(CBrush* p) { return CBrush::FromHandle(static_cast<HBRUSH>(Select(p))); }
  CFont* SelectObject(CFont* p) { return CFont::FromHandle(static_cast<HFONT>(Select(p))); }
  CBitmap* SelectObject(CBitmap* p) { return CBitmap::FromHandle(static_cast<HBITMAP>(Select(p))); }
  // For a region GDI answers a code and not a handle, for example SIMPLEREGION, which is 2. It is
  // therefore cast to a number and never wrapped.
  int SelectObject(CRgn* p) { return static_cast<int>(reinterpret_cast<INT_PTR>(Select(p))); }
  CGdiObject* SelectObject(CGdiObject* p) { return CGdiObject::FromHandle(Select(p)); }
  // Raw handles land here and the previous one comes back raw, with no temporary wrapper made.
  HGDIOBJ SelectObject(HGDIOBJ h);
  CGdiObject* SelectStockObject(int nIndex) { return CGdiObject::FromHandle(SelectObject(::GetStockObject(nIndex))); }
  // The current objects are read from the output DC; the font stays selected and owned as before.
  CFont* GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT))); }
  CBitmap* GetCurrentBitmap() const {
    return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
  }
  CPen* GetCurrentPen() const { return CPen::FromHandle(static_cast<HPEN>(::GetCurrentObject(m_hDC, OBJ_PEN))); }
  CBrush* GetCurrentBrush() const {
    return CBrush::FromHandle(static_cast<HBRUSH>(::GetCurrentObject(m_hDC, OBJ_BRUSH)));
  }

  // State.
  int SaveDC() { return ::SaveDC(m_hDC); }
  // A positive n names a level that SaveDC returned, and -1 means the latest one. States saved
  // after the restored one are dropped.
  BOOL RestoreDC(int n) { return ::RestoreDC(m_hDC, n); }
  // Answers the previous colour, so a caller can put it back.
  COLORREF SetTextColor(COLORREF c);
  COLORREF GetTextColor() const { return ::GetTextColor(m_hAttribDC); }
  COLORREF SetBkColor(COLORREF c);
  COLORREF GetBkColor() const { return ::GetBkColor(m_hAttribDC); }
  int SetBkMode(int mode);
  int GetBkMode() const { return ::GetBkMode(m_hAttribDC); }
  UINT SetTextAlign(UINT align);
  UINT GetTextAlign() const { return ::GetTextAlign(m_hAttribDC); }
  // This and the next two setters reach the output DC only.
  int SetROP2(int mode) { return ::SetROP2(m_hDC, mode); }
  int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
  int SetMapMode(int mode) { return ::SetMapMode(m_hDC, mode); }
  CPoint SetWindowOrg(int x, int y);
  CPoint SetWindowOrg(POINT p) { return SetWindowOrg(p.x, p.y); }
  CPoint GetWindowOrg() const;
  CPoint SetViewportOrg(int x, int y);
  CPoint SetViewportOrg(POINT p) { return SetViewportOrg(p.x, p.y); }
  CPoint GetViewportOrg() const;
  // Moves relative to the present origin: from 5,5 an offset of 10,0 gives 15,5. The previous
  // origin is the answer.
  CPoint OffsetViewportOrg(int dx, int dy);
  // Shifts where brush patterns start, so that hatches in neighbouring areas line up; only brushes
  // selected or used afterwards follow it.
  CPoint SetBrushOrg(int x, int y);
  void LPtoDP(LPPOINT p, int n = 1) const { ::LPtoDP(m_hAttribDC, p, n); }
  void DPtoLP(LPPOINT p, int n = 1) const { ::DPtoLP(m_hAttribDC, p, n); }
  // A RECT is four LONGs in a row, so it converts as two points, left-top and right-bottom. Where
  // the mapping flips the y axis, top can come out greater than bottom.
  void LPtoDP(LPRECT r) const { ::LPtoDP(m_hAttribDC, reinterpret_cast<LPPOINT>(r), 2); }
  void DPtoLP(LPRECT r) const { ::DPtoLP(m_hAttribDC, reinterpret_cast<LPPOINT>(r), 2); }

  // Clipping.
  int GetClipBox(LPRECT r) const { return ::GetClipBox(m_hDC, r); }
  // GDI copies the region, so pRgn may be changed or deleted afterwards. Null removes the clip
  // region.
  int SelectClipRgn(CRgn* pRgn) { return ::SelectClipRgn(m_hDC, pRgn ? static_cast<HRGN>(pRgn->m_hObject) : nullptr); }
  // Combines with the present clip region by `mode`; a null region is accepted only with RGN_COPY.
  int SelectClipRgn(CRgn* pRgn, int mode) {
    return ::ExtSelectClipRgn(m_hDC, pRgn ? static_cast<HRGN>(pRgn->m_hObject) : nullptr, mode);
  }
  // Can only make the clip region smaller. To widen it again, use SelectClipRgn or go back to a
  // saved state.
  int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
  int IntersectClipRect(LPCRECT r) { return IntersectClipRect(r->left, r->top, r->right, r->bottom); }
  int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
  int ExcludeClipRect(LPCRECT r) { return ExcludeClipRect(r->left, r->top, r->right, r->bottom); }
  BOOL PtVisible(int x, int y) const { return ::PtVisible(m_hDC, x, y); }
  BOOL RectVisible(LPCRECT r) const { return ::RectVisible(m_hDC, r); }

  // Lines and shapes.
  CPoint MoveTo(int x, int y);
  CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
  // Draws with the current pen from the current position and leaves out the end point, which
  // becomes the new position.
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
  BOOL Polyline(const POINT* p, int n) { return ::Polyline(m_hDC, p, n); }
  // Closes the figure and fills it with the current brush, whereas Polyline only draws the lines.
  BOOL Polygon(const POINT* p, int n) { return ::Polygon(m_hDC, p, n); }
  // Uses both the current pen and brush; select a null brush from stock for an outline alone.
  BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
  BOOL Rectangle(LPCRECT r) { return Rectangle(r->left, r->top, r->right, r->bottom); }
  BOOL RoundRect(int l, int t, int r, int b, int w, int h) { return ::RoundRect(m_hDC, l, t, r, b, w, h); }
  BOOL RoundRect(LPCRECT r, POINT p) { return RoundRect(r->left, r->top, r->right, r->bottom, p.x, p.y); }
  BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
  BOOL Ellipse(LPCRECT r) { return Ellipse(r->left, r->top, r->right, r->bottom); }
  // Answers the colour really set, which may be an approximation; SetPixelV skips that answer.
  COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
  BOOL SetPixelV(int x, int y, COLORREF c) { return ::SetPixelV(m_hDC, x, y, c); }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  // The brush is used without being selected, so nothing has to be restored. The right and bottom
  // edges are not painted.
  void FillRect(LPCRECT r, CBrush* pBrush) { ::FillRect(m_hDC, r, pBrush ? static_cast<HBRUSH>(*pBrush) : nullptr); }
  void FrameRect(LPCRECT r, CBrush* pBrush) { ::FrameRect(m_hDC, r, pBrush ? static_cast<HBRUSH>(*pBrush) : nullptr); }
  // Inverting the same rectangle again restores the picture.
  void InvertRect(LPCRECT r) { ::InvertRect(m_hDC, r); }
  void FillSolidRect(LPCRECT r, COLORREF c);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF c);
  void Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight);
  void Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight);
  // With BF_ADJUST in flags the rectangle is shrunk to the inside of the edge, which is why it is
  // not const.
  BOOL DrawEdge(LPRECT r, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, r, edge, flags); }
  // Drawn by XOR: a second call with the same rectangle erases it, so calls must come in pairs.
  void DrawFocusRect(LPCRECT r) { ::DrawFocusRect(m_hDC, r); }
  BOOL DrawFrameControl(LPRECT r, UINT type, UINT state) { return ::DrawFrameControl(m_hDC, r, type, state); }
  BOOL DrawIcon(int x, int y, HICON h) { return ::DrawIcon(m_hDC, x, y, h); }
  BOOL DrawIcon(POINT p, HICON h) { return ::DrawIcon(m_hDC, p.x, p.y, h); }
  // Both pointers are dereferenced, so neither may be null, in contrast to FillRect. FrameRgn and
  // PaintRgn below have the same need for their pointers.
  BOOL FillRgn(CRgn* pRgn, CBrush* pBrush) { return ::FillRgn(m_hDC, *pRgn, *pBrush); }
  BOOL FrameRgn(CRgn* pRgn, CBrush* pBrush, int w, int h) { return ::FrameRgn(m_hDC, *pRgn, *pBrush, w, h); }
  BOOL PaintRgn(CRgn* pRgn) { return ::PaintRgn(m_hDC, *pRgn); }

  // Text.
  BOOL TextOut(int x, int y, LPCWSTR text, int n) { return ::TextOutW(m_hDC, x, y, text, n); }
  BOOL TextOut(int x, int y, const CString& text) { return TextOut(x, y, text, text.GetLength()); }
  // `dx` gives the distance from each character cell to the next and needs n entries, or is null
  // for the font's own spacing.
  BOOL ExtTextOut(int x, int y, UINT options, LPCRECT r, LPCWSTR text, UINT n, const INT* dx) {
    return ::ExtTextOutW(m_hDC, x, y, options, r, text, n, dx);
  }
  BOOL ExtTextOut(int x, int y, UINT options, LPCRECT r, const CString& text, const INT* dx) {
    return ExtTextOut(x, y, options, r, text, static_cast<UINT>(text.GetLength()), dx);
  }
  // With DT_CALCRECT nothing is drawn and `r` receives the size needed. An n of -1 means that the
  // text ends at its null.
  int DrawText(LPCWSTR text, int n, LPRECT r, UINT format) { return ::DrawTextW(m_hDC, text, n, r, format); }
  int DrawText(const CString& text, LPRECT r, UINT format) { return DrawText(text, text.GetLength(), r, format); }
  CSize GetTextExtent(LPCWSTR text, int n) const;
  // Uses the stored length, so the text is not scanned for its end.
  CSize GetTextExtent(const CString& text) const { return GetTextExtent(text, text.GetLength()); }
  CSize GetOutputTextExtent(const CString& text) const { return GetTextExtent(text); }
  BOOL GetTextMetrics(LPTEXTMETRICW tm) const { return ::GetTextMetricsW(m_hAttribDC, tm); }
  int GetTextFace(int n, LPWSTR face) const { return ::GetTextFaceW(m_hAttribDC, n, face); }
  int SetTextCharacterExtra(int extra) { return ::SetTextCharacterExtra(m_hDC, extra); }

  // Blits.
  BOOL BitBlt(int x, int y, int w, int h, CDC* pSrc, int xs, int ys, DWORD rop) {
    // A null source is passed on as a null DC, which works for operations that read no source,
    // such as BLACKNESS.
    return ::BitBlt(m_hDC, x, y, w, h, pSrc ? pSrc->m_hDC : nullptr, xs, ys, rop);
  }
  BOOL StretchBlt(int x, int y, int w, int h, CDC* pSrc, int xs, int ys, int ws, int hs, DWORD rop) {
    // Source and target sizes may differ, and the output DC's stretch mode decides how pixels are
    // merged or dropped.
    return ::StretchBlt(m_hDC, x, y, w, h, pSrc ? pSrc->m_hDC : nullptr, xs, ys, ws, hs, rop);
  }
  BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
  BOOL AlphaBlend(int x, int y, int w, int h, CDC* pSrc, int xs, int ys, int ws, int hs, BLENDFUNCTION blend) {
    // The source is dereferenced here and in TransparentBlt, so it must not be null, unlike in
    // BitBlt.
    return ::AlphaBlend(m_hDC, x, y, w, h, pSrc->m_hDC, xs, ys, ws, hs, blend);
  }
  BOOL TransparentBlt(int x, int y, int w, int h, CDC* pSrc, int xs, int ys, int ws, int hs, UINT clr) {
    return ::TransparentBlt(m_hDC, x, y, w, h, pSrc->m_hDC, xs, ys, ws, hs, clr);
  }

  // The output DC and the DC asked for attributes; the same DC unless a
  // class such as a preview sets them apart.
  HDC m_hDC = nullptr;
  // A class that sets the two apart must do so after Attach, which makes them equal again. It must
  // also see to this handle's release itself, since the CDC destructor deletes only m_hDC.
  HDC m_hAttribDC = nullptr;

 protected:
  // A null wrapper becomes a null handle, which GDI refuses; the typed overloads then answer null.
  HGDIOBJ Select(CGdiObject* p) { return SelectObject(p ? p->m_hObject : nullptr); }
  BOOL m_bPrinting = FALSE;
};

// The DC of a window's WM_PAINT, between BeginPaint and EndPaint.
class CPaintDC : public CDC {
  DECLARE_DYNAMIC(CPaintDC)
 public:
  // Create it once per WM_PAINT: BeginPaint validates the update region, so a second one would
  // find nothing left to paint.
  explicit CPaintDC(CWnd* pWnd);
  ~CPaintDC() override;
  // Filled in by BeginPaint and needed unchanged by EndPaint; rcPaint holds the area to redraw.
  PAINTSTRUCT m_ps{};

 protected:
  HWND m_hWnd;
};

// A window's client-area DC, given back when the object goes.
class CClientDC : public CDC {
  DECLARE_DYNAMIC(CClientDC)
 public:
  explicit CClientDC(CWnd* pWnd);
  ~CClientDC() override;

 protected:
  // Kept because ReleaseDC needs the window the DC was taken from. If it is null, GetDC answers
  // the screen's DC.
  HWND m_hWnd;
};

// A whole window's DC, non-client area included.
class CWindowDC : public CDC {
  DECLARE_DYNAMIC(CWindowDC)
 public:
  // Coordinates start at the window's top left corner and not at that of its client area.
  explicit CWindowDC(CWnd* pWnd);
  ~CWindowDC() override;

 protected:
  HWND m_hWnd;
};
