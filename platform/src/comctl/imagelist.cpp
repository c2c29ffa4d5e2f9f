// Image lists: equal-sized images kept as 32-bit premultiplied pixels, so
// that icons (with their alpha), masked bitmaps and plain bitmaps all draw
// the same way, by alpha blending. An icon added is also kept as an icon,
// for ImageList_GetIcon.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "comctl/comctl.h"
#include "windows.h"

// Keeps lists of equal-sized pictures and paints them with alpha blending. Pixels enter by two
// routes: AddStrip cuts bitmaps into opaque or fully transparent pixels, and ImageList_ReplaceIcon
// renders an icon on a Canvas and keeps a copy of the icon as well. ImageList_DrawEx takes them
// out again through another Canvas, where masks and tints are applied to a copy. A handle is a
// plain pointer, entered in a shared set by ImageList_Create and looked up there by Valid before
// it is dereferenced. Images do not free their icon themselves, so code that drops or overwrites
// one calls Release first.
struct _IMAGELIST {
  int cx = 0, cy = 0;
  UINT flags = 0;
  COLORREF back = CLR_NONE;
  struct Image {
    // Holds exactly cx * cy entries for the list's current size, since the drawing code loads it
    // whole into a canvas of that size.
    std::vector<uint32_t> pixels;  // cx * cy, top row first, premultiplied
    // Owned by the image and freed through Release; it stays null for images cut from a bitmap or
    // made blank.
    HICON icon = nullptr;          // the caller's icon, copied
  };
  std::vector<Image> images;
};

namespace qvplat::comctl {
namespace {

// Allocated once and not deleted, so it is still there for calls made while static objects are
// being destroyed. The mutex is not recursive: a caller must not hold it when calling Valid.
std::mutex& ListsLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::set<HIMAGELIST>& Lists() {
  static auto* s = new std::set<HIMAGELIST>;
  return *s;
}

// The pointer is compared with the set's entries and not dereferenced, so a null, destroyed or
// foreign handle ends in ERROR_INVALID_HANDLE instead of a read through it.
HIMAGELIST Valid(HIMAGELIST h) {
  std::lock_guard guard(ListsLock());
  if (h && Lists().count(h)) return h;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// Clearing the handle makes a second call on the same image do nothing. Image has no destructor,
// so erasing one without this call would leak its icon.
void Release(_IMAGELIST::Image& image) {
  if (image.icon) DestroyIcon(image.icon);
  image.icon = nullptr;
}

// A memory DC with a cx by cy 32-bit DIB of the given pixels selected.
class Canvas {
 public:
  Canvas(int cx, int cy) : cx_(cx), cy_(cy) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = cx;
    // A negative height makes the DIB top-down, which matches the row order of Image::pixels and
    // lets Load and Take copy in one block.
    bi.bmiHeader.biHeight = -cy;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (bitmap_) old_ = SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    if (bitmap_) {
      // A bitmap cannot be deleted while it is selected in a DC, so the old one goes back in
      // first.
      SelectObject(dc_, old_);
      DeleteObject(bitmap_);
    }
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  bool ok() const { return bits_ != nullptr; }
  HDC dc() const { return dc_; }
  uint32_t* pixels() const { return static_cast<uint32_t*>(bits_); }
  // The vector must hold no more than cx * cy pixels, and ok() must have been true, because the
  // copy's length comes from the vector alone.
  void Load(const std::vector<uint32_t>& p) const { std::memcpy(bits_, p.data(), p.size() * 4); }
  std::vector<uint32_t> Take() const { return {pixels(), pixels() + static_cast<size_t>(cx_) * cy_}; }

 private:
  int cx_, cy_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

// The pixels of a bitmap, top row first; empty when it is no bitmap.
std::vector<uint32_t> PixelsOf(HBITMAP bm, int* width, int* height) {
  BITMAP info{};
  // Width and height are left untouched on this and the later failure, so callers test the
  // returned vector for being empty.
  if (!bm || !GetObjectW(bm, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0) return {};
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = info.bmWidth;
  bi.bmiHeader.biHeight = -info.bmHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  std::vector<uint32_t> out(static_cast<size_t>(info.bmWidth) * info.bmHeight);
  HDC dc = CreateCompatibleDC(nullptr);
  // The conversion to 32 bits covers other depths too. A monochrome mask arrives as black and
  // white pixels, which is why callers can test its low 24 bits against 0.
  const int rows = GetDIBits(dc, bm, 0, info.bmHeight, out.data(), &bi, DIB_RGB_COLORS);
  DeleteDC(dc);
  if (rows <= 0) return {};
  *width = info.bmWidth;
  *height = info.bmHeight;
  return out;
}

// Swaps red and blue, as COLORREF keeps red in the low byte and a DIB pixel keeps blue there:
// 0x00332211 becomes 0x112233.
uint32_t Bgr(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Cuts a strip of images out of a bitmap; `transparent` says which of its
// pixels are not drawn. The images are put at `at` (appended when -1).
int AddStrip(HIMAGELIST h, HBITMAP image, const std::function<bool(int x, int y, uint32_t pixel)>& transparent,
             int at) {
  int w = 0, ht = 0;
  std::vector<uint32_t> p = PixelsOf(image, &w, &ht);
  if (p.empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  // A bitmap 50 wide in a list of 16 gives 3 images and its last 2 columns are dropped. One only
  // 10 wide still gives 1 image, with columns 10 to 15 left transparent.
  const int count = std::max(1, w / h->cx);
  const int first = at < 0 ? static_cast<int>(h->images.size()) : at;
  for (int n = 0; n < count; ++n) {
    _IMAGELIST::Image img;
    // Starting from zero leaves whatever the bitmap does not cover, to the right or below, fully
    // transparent.
    img.pixels.assign(static_cast<size_t>(h->cx) * h->cy, 0);
    for (int y = 0; y < std::min(ht, h->cy); ++y)
      for (int x = 0; x < h->cx && n * h->cx + x < w; ++x) {
        // The column is counted across the whole strip, not within the image, because a mask is
        // laid out like the strip it belongs to.
        const int sx = n * h->cx + x;
        const uint32_t px = p[static_cast<size_t>(y) * w + sx];
        // Drawn pixels get alpha 255 whatever the source held, and at full alpha a premultiplied
        // colour equals the plain one.
        if (!transparent(sx, y, px)) img.pixels[static_cast<size_t>(y) * h->cx + x] = (px & 0xFFFFFF) | 0xFF000000u;
      }
    if (at < 0) {
      h->images.push_back(std::move(img));
    } else if (at + n < static_cast<int>(h->images.size())) {
      // When replacing, image n goes to index at + n, and those that would land past the end of
      // the list are dropped. The old icon must go before the move overwrites its handle.
      Release(h->images[at + n]);
      h->images[at + n] = std::move(img);
    }
  }
  return first;
}

}  // namespace
}  // namespace qvplat::comctl

using namespace qvplat::comctl;

extern "C" {

// The initial count is checked but reserves nothing: a new list is empty. The 4096 limit keeps a
// cell at 16,777,216 pixels or fewer.
HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int initial, int) {
  if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096 || initial < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* h = new _IMAGELIST;
  h->cx = cx;
  h->cy = cy;
  h->flags = flags;
  std::lock_guard guard(ListsLock());
  Lists().insert(h);
  return h;
}

BOOL WINAPI ImageList_Destroy(HIMAGELIST himl) {
  if (!Valid(himl)) return FALSE;
  {
    // The handle leaves the set before the memory is freed, so a later Valid call rejects it.
    // Valid has already let go of the lock by now, so taking it here does not deadlock.
    std::lock_guard guard(ListsLock());
    Lists().erase(himl);
  }
  for (auto& i : himl->images) Release(i);
  delete himl;
  return TRUE;
}

// Gives 0 for an invalid handle as well as for an empty list.
int WINAPI ImageList_GetImageCount(HIMAGELIST himl) {
  return Valid(himl) ? static_cast<int>(himl->images.size()) : 0;
}

BOOL WINAPI ImageList_SetImageCount(HIMAGELIST himl, UINT count) {
  if (!Valid(himl) || count > 65536) return FALSE;
  // Images about to be cut off lose their icons here, as resize would discard the handles without
  // freeing them.
  for (size_t i = count; i < himl->images.size(); ++i) Release(himl->images[i]);
  _IMAGELIST::Image blank;
  blank.pixels.assign(static_cast<size_t>(himl->cx) * himl->cy, 0);
  // Added entries are copies of the blank, whose icon is null, so no two images come to share an
  // icon handle.
  himl->images.resize(count, blank);
  return TRUE;
}

int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP image, HBITMAP mask) {
  if (!Valid(himl)) return -1;
  int mw = 0, mh = 0;
  // The mask is read only for a list created with ILC_MASK. If it yields no pixels, the alpha test
  // below decides instead.
  std::vector<uint32_t> m = ((himl->flags & ILC_MASK) && mask) ? PixelsOf(mask, &mw, &mh) : std::vector<uint32_t>{};
  // Without a mask, a 32-bit list takes a 32-bit image's alpha, as version 6
  // of the common controls does: an image that carries any alpha has its
  // pixels of alpha 0 transparent (the system image list's icons are such).
  bool alpha = false;
  // Masking with 0xFE removes the ILC_MASK bit, so a 32-bit list qualifies with or without it.
  if (m.empty() && (himl->flags & 0xFE) == ILC_COLOR32) {
    int iw = 0, ih = 0;
    const std::vector<uint32_t> p = PixelsOf(image, &iw, &ih);
    alpha = std::any_of(p.begin(), p.end(), [](uint32_t v) { return (v >> 24) != 0; });
  }
  // A mask's white pixels are the transparent ones.
  return AddStrip(
      himl, image,
      [&](int x, int y, uint32_t px) {
        if (m.empty()) return alpha && (px >> 24) == 0;
        // Pixels beyond the edges of a smaller mask count as drawn.
        return x < mw && y < mh && (m[static_cast<size_t>(y) * mw + x] & 0xFFFFFF) != 0;
      },
      -1);
}

// The key is compared on the low 24 bits, so an image's alpha byte cannot prevent a match.
// CLR_NONE means no key, and the images come out opaque.
int WINAPI ImageList_AddMasked(HIMAGELIST himl, HBITMAP image, COLORREF key) {
  if (!Valid(himl)) return -1;
  const uint32_t k = Bgr(key);
  return AddStrip(
      himl, image, [&](int, int, uint32_t px) { return key != CLR_NONE && (px & 0xFFFFFF) == k; }, -1);
}

BOOL WINAPI ImageList_Replace(HIMAGELIST himl, int i, HBITMAP image, HBITMAP mask) {
  if (!Valid(himl)) return FALSE;
  // The check has to come before AddStrip, which takes a negative index as a request to append.
  if (i < 0 || i >= static_cast<int>(himl->images.size())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int mw = 0, mh = 0;
  std::vector<uint32_t> m = mask ? PixelsOf(mask, &mw, &mh) : std::vector<uint32_t>{};
  return AddStrip(
             himl, image,
             [&](int x, int y, uint32_t) {
               return !m.empty() && x < mw && y < mh && (m[static_cast<size_t>(y) * mw + x] & 0xFFFFFF) != 0;
             },
             i) >= 0;
}

// An index of -1 appends; otherwise the image there is replaced. The result is the index used, or
// -1 on failure.
int WINAPI ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON icon) {
  if (!Valid(himl)) return -1;
  if (i < -1 || i >= static_cast<int>(himl->images.size()) || !icon) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  Canvas c(himl->cx, himl->cy);
  if (!c.ok()) return -1;
  // Cleared to transparent black, so what the icon does not paint keeps alpha 0.
  std::fill_n(c.pixels(), static_cast<size_t>(himl->cx) * himl->cy, 0u);
  if (!DrawIconEx(c.dc(), 0, 0, icon, himl->cx, himl->cy, 0, nullptr, DI_NORMAL)) return -1;
  _IMAGELIST::Image img;
  img.pixels = c.Take();
  // The list keeps its own copy, so the caller still owns the handle passed in and may destroy it.
  img.icon = CopyIcon(icon);
  if (i == -1) {
    himl->images.push_back(std::move(img));
    return static_cast<int>(himl->images.size()) - 1;
  }
  // The old image is given up after the drawing has succeeded; a failure above leaves it as it
  // was.
  Release(himl->images[i]);
  himl->images[i] = std::move(img);
  return i;
}

BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i) {
  if (!Valid(himl)) return FALSE;
  // An index of -1 empties the list. Removing a single image moves the later ones down by one
  // index.
  if (i == -1) {
    for (auto& img : himl->images) Release(img);
    himl->images.clear();
    return TRUE;
  }
  if (i < 0 || i >= static_cast<int>(himl->images.size())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Release(himl->images[i]);
  himl->images.erase(himl->images.begin() + i);
  return TRUE;
}

BOOL WINAPI ImageList_DrawEx(HIMAGELIST himl, int i, HDC dst, int x, int y, int dx, int dy, COLORREF bk,
                             COLORREF fg, UINT style) {
  if (!Valid(himl)) return FALSE;
  if (i < 0 || i >= static_cast<int>(himl->images.size())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // These sizes crop and do not scale. In a list 16 wide, a dx of 10 draws the left 10 columns,
  // while 0 or 40 draws all 16.
  const int w = dx > 0 ? std::min(dx, himl->cx) : himl->cx, h = dy > 0 ? std::min(dy, himl->cy) : himl->cy;
  Canvas c(himl->cx, himl->cy);
  if (!c.ok()) return FALSE;
  // Works on a copy, so the mask and tint steps leave the stored image unchanged.
  c.Load(himl->images[i].pixels);
  uint32_t* p = c.pixels();
  const size_t n = static_cast<size_t>(himl->cx) * himl->cy;
  if (style & ILD_MASK) {
    // The mask alone: black where the image is, white elsewhere.
    for (size_t k = 0; k < n; ++k) p[k] = (p[k] >> 24) ? 0xFF000000u : 0xFFFFFFFFu;
  } else if (style & (ILD_BLEND25 | ILD_BLEND50)) {
    // Selected or focused: the image tinted with the highlight colour.
    const COLORREF tint = fg == CLR_DEFAULT || fg == CLR_NONE ? GetSysColor(COLOR_HIGHLIGHT) : fg;
    const uint32_t t = Bgr(tint);
    // The tint's part out of 256: half for ILD_BLEND50, a quarter for ILD_BLEND25.
    const uint32_t share = (style & ILD_BLEND50) ? 128 : 64;
    for (size_t k = 0; k < n; ++k) {
      const uint32_t a = p[k] >> 24;
      // Fully transparent pixels stay untouched, or the tint would show outside the image's shape.
      if (!a) continue;
      uint32_t out = a << 24;
      for (int ch = 0; ch < 3; ++ch) {
        // The tint is scaled by the pixel's alpha to keep the result premultiplied. With alpha
        // 128, a channel of 64, a tint of 255 and a share of 64, tc is 128 and the result (64 *
        // 192 + 128 * 64) >> 8 = 80.
        const uint32_t s = (p[k] >> (8 * ch)) & 0xFF, tc = ((t >> (8 * ch)) & 0xFF) * a / 255;
        out |= ((s * (256 - share) + tc * share) >> 8) << (8 * ch);
      }
      p[k] = out;
    }
  }
  // The list's background fills the cell unless drawn transparent.
  const COLORREF fill = bk == CLR_DEFAULT ? himl->back : bk;
  if (!(style & ILD_TRANSPARENT) && fill != CLR_NONE && !(style & ILD_MASK)) {
    RECT r{x, y, x + w, y + h};
    HBRUSH b = CreateSolidBrush(fill);
    FillRect(dst, &r, b);
    DeleteObject(b);
  }
  BLENDFUNCTION f{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  return AlphaBlend(dst, x, y, w, h, c.dc(), 0, 0, w, h, f);
}

// Zero sizes mean the whole cell, and CLR_DEFAULT picks the list's own background.
BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC dst, int x, int y, UINT style) {
  return ImageList_DrawEx(himl, i, dst, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

HICON WINAPI ImageList_GetIcon(HIMAGELIST himl, int i, UINT) {
  if (!Valid(himl)) return nullptr;
  if (i < 0 || i >= static_cast<int>(himl->images.size())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!himl->images[i].icon) {
    SetLastError(ERROR_NOT_SUPPORTED);  // an image that came from a bitmap has no icon to copy
    return nullptr;
  }
  // The caller gets a fresh copy and must destroy it; the list's own icon stays valid.
  return CopyIcon(himl->images[i].icon);
}

BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy) {
  if (!Valid(himl) || !cx || !cy) return FALSE;
  *cx = himl->cx;
  *cy = himl->cy;
  return TRUE;
}

BOOL WINAPI ImageList_SetIconSize(HIMAGELIST himl, int cx, int cy) {
  if (!Valid(himl) || cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) return FALSE;
  // As on Windows, a new size empties the list.
  for (auto& img : himl->images) Release(img);
  // The stored pixels were laid out for the old size and would no longer fit a canvas of the new
  // one.
  himl->images.clear();
  himl->cx = cx;
  himl->cy = cy;
  return TRUE;
}

// Takes effect in draws that pass CLR_DEFAULT as background. A result of CLR_NONE can mean an
// invalid handle or that no background was set.
COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST himl, COLORREF c) {
  if (!Valid(himl)) return CLR_NONE;
  const COLORREF old = himl->back;
  himl->back = c;
  return old;
}

COLORREF WINAPI ImageList_GetBkColor(HIMAGELIST himl) { return Valid(himl) ? himl->back : CLR_NONE; }

HIMAGELIST WINAPI ImageList_LoadImageW(HINSTANCE hi, LPCWSTR name, int cx, int, COLORREF mask, UINT type,
                                       UINT flags) {
  if (type == IMAGE_ICON) {
    // Icons are loaded square, with cx for both sides.
    HICON icon = static_cast<HICON>(LoadImageW(hi, name, IMAGE_ICON, cx, cx, flags));
    if (!icon) return nullptr;
    HIMAGELIST h = ImageList_Create(cx, cx, ILC_COLOR32 | ILC_MASK, 1, 1);
    if (h) ImageList_ReplaceIcon(h, -1, icon);
    // The list has made its own copy by now, so the loaded icon is no longer needed.
    DestroyIcon(icon);
    return h;
  }
  if (type != IMAGE_BITMAP) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  HBITMAP bm = static_cast<HBITMAP>(LoadImageW(hi, name, IMAGE_BITMAP, 0, 0, flags));
  if (!bm) return nullptr;
  int w = 0, ht = 0;
  std::vector<uint32_t> p = PixelsOf(bm, &w, &ht);
  HIMAGELIST h = nullptr;
  // Both tests guard what follows: the key may read p[0], and the image count divides by cx.
  if (!p.empty() && cx > 0) {
    // Each image is as high as the bitmap: one of 64 by 16 with a cx of 16 makes four 16 by 16
    // images.
    h = ImageList_Create(cx, ht, ILC_COLOR32 | (mask != CLR_NONE ? ILC_MASK : 0), w / cx, 1);
    // CLR_DEFAULT: the colour of the top-left pixel is the transparent one.
    const COLORREF key = mask == CLR_DEFAULT ? RGB((p[0] >> 16) & 0xFF, (p[0] >> 8) & 0xFF, p[0] & 0xFF) : mask;
    if (h) ImageList_AddMasked(h, bm, key);
  } else if (cx <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
  }
  // AddStrip has copied the pixels out, so the bitmap is freed whether or not a list was made.
  DeleteObject(bm);
  return h;
}

}  // extern "C"
