#include "PrintHost.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "DxdSingleton.h"
#include "SettingsListing.h"
#include "qvcoredrv/CoreDriver.h"
#include "qvcoredrv/RenderHost.h"
#include "qvplat/engine.h"
#include "qvplat/machine.h"
#include "win/winddi.h"
#include "win/winspool.h"

namespace kzprint {
namespace {

namespace engine = qvplat::engine;

constexpr MIX kCopyPen = 0x0D0D;  // R2_COPYPEN for both

// What failed and why, in the system's words ("...: There is not enough
// space on the disk."); the number alone where the system has no text.
std::runtime_error Failure(const std::string& what) {
  const DWORD error = GetLastError();
  char16_t text[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 512,
                           nullptr);
  while (n > 0 && (text[n - 1] == u'\n' || text[n - 1] == u'\r')) --n;
  if (n == 0) return std::runtime_error(what + " (error " + std::to_string(error) + ")");
  return std::runtime_error(what + ": " + qvplat::ToUtf8(std::u16string(text, n)));
}

// The objects of one drawing call, freed when the call is done.
struct CallObjects {
  CLIPOBJ* clip = engine::CreateClip(nullptr, 0);
  XFORMOBJ* xform = nullptr;
  BRUSHOBJ* brush = nullptr;
  PATHOBJ* path = nullptr;
  CallObjects() = default;
  CallObjects(const CallObjects&) = delete;
  CallObjects& operator=(const CallObjects&) = delete;
  ~CallObjects() {
    if (path != nullptr) EngDeletePath(path);
    if (brush != nullptr) engine::DeleteBrush(brush);
    if (xform != nullptr) engine::DeleteXform(xform);
    EngDeleteClip(clip);
  }
};

// A darkness of 0 (white) to 100 (black) as a grey colour.
ULONG Grey(int darkness) {
  const ULONG level = static_cast<ULONG>(std::lround(255.0 * (100 - darkness) / 100.0));
  return level | (level << 8) | (level << 16);
}

// The pictures of a document, each PNG file read and decoded once however
// many pages draw it.
class PictureCache {
 public:
  PictureCache() = default;
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;
  ~PictureCache() {
    for (auto& [file, bitmap] : bitmaps_)
      if (bitmap != nullptr) EngDeleteSurface(bitmap);
  }
  // The picture's bitmap, or null when the file is no PNG that can be read.
  HSURF Get(const std::filesystem::path& file) {
    auto found = bitmaps_.find(file);
    if (found != bitmaps_.end()) return found->second;
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HSURF bitmap = engine::BitmapFromPng(bytes.data(), bytes.size());
    bitmaps_.emplace(file, bitmap);
    return bitmap;
  }
  // The same picture as the rows of a top-down 32-bit DIB, made once, as an
  // application keeps its picture's DIB for every page it prints it on;
  // null as Get. `width` and `height` are the bitmap's.
  const std::vector<uint8_t>* Dib(const std::filesystem::path& file, LONG* width, LONG* height) {
    HSURF bitmap = Get(file);
    if (bitmap == nullptr) return nullptr;
    SURFOBJ* source = EngLockSurface(bitmap);
    *width = source->sizlBitmap.cx, *height = source->sizlBitmap.cy;
    std::vector<uint8_t>& bits = dibs_[file];
    if (bits.empty()) {
      const size_t row = static_cast<size_t>(*width) * 4;
      bits.resize(row * static_cast<size_t>(*height));
      for (LONG y = 0; y < *height; ++y)
        std::memcpy(bits.data() + row * static_cast<size_t>(y),
                    static_cast<const uint8_t*>(source->pvScan0) + static_cast<ptrdiff_t>(source->lDelta) * y, row);
    }
    EngUnlockSurface(source);
    return &bits;
  }

 private:
  std::map<std::filesystem::path, HSURF> bitmaps_;
  std::map<std::filesystem::path, std::vector<uint8_t>> dibs_;
};

// The TrueType fonts of a document, each realised once for its face, size,
// weight and slant and kept to the document's end, as GDI keeps the fonts of
// a device context: the face is not looked up and opened again for every run
// of text.
// A script's angle (degrees) as a LOGFONT's (tenths of a degree).
LONG Tenths(double degrees) { return static_cast<LONG>(std::lround(degrees * 10)); }

class FontCache {
 public:
  FontCache() = default;
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;
  ~FontCache() {
    for (auto& [key, font] : fonts_) engine::DeleteFont(font);
  }
  // The font, or null when the engine has none for the face.
  FONTOBJ* Get(const std::u16string& face, int em, int weight, bool italic, ULONG dpi) {
    const Key key{face, em, weight, italic, dpi};
    auto found = fonts_.find(key);
    if (found != fonts_.end()) return found->second;
    FONTOBJ* font = engine::CreateFont(face, em, weight, italic, dpi);
    if (font != nullptr) fonts_.emplace(key, font);
    return font;
  }

 private:
  using Key = std::tuple<std::u16string, int, int, bool, ULONG>;
  std::map<Key, FONTOBJ*> fonts_;
};

// Turns a page's operations into the driver's calls on a surface, or into
// the engine's own drawing where the driver hooks nothing (or there is no
// driver).
// A page's operations, each handed to the drawer's operation of its kind;
// the first one the driver refuses fails the page. Both the engine's and the
// printer DC's drawers go through this one sequence.
std::string KindName(Operation::Kind kind) {
  switch (kind) {
    case Operation::Kind::Text: return "text";
    case Operation::Kind::Line: return "line";
    case Operation::Kind::Curve: return "curve";
    case Operation::Kind::Rectangle: return "rectangle";
    case Operation::Kind::Picture: return "picture";
    case Operation::Kind::Escape: return "escape";
    case Operation::Kind::Bitmap: return "bitmap";
  }
  return "drawing";
}

template <class Drawer>
void DrawOperations(Drawer& drawer, const Page& page) {
  for (const Operation& op : page.operations) {
    bool ok = true;
    switch (op.kind) {
      case Operation::Kind::Text: ok = drawer.Text(op); break;
      case Operation::Kind::Line:
      case Operation::Kind::Curve: ok = drawer.Stroke(op); break;
      case Operation::Kind::Rectangle: ok = drawer.Rectangle(op); break;
      case Operation::Kind::Picture: ok = drawer.Picture(op); break;
      case Operation::Kind::Escape: drawer.Escape(op); break;
      case Operation::Kind::Bitmap: ok = drawer.Bitmap(op); break;
    }
    if (!ok) throw Failure("the driver refused to draw a page's " + KindName(op.kind));
  }
}

class PageDrawer {
 public:
  // `offset`: the surface's origin on the paper, in device pixels.
  PageDrawer(SURFOBJ* surface, ULONG dpi, POINTL offset, HDEV device, FLONG hooks,
             PFN_DrvEscape escape = nullptr, std::vector<ULONG>* escapeResults = nullptr)
      : surface_(surface), dpi_(dpi), offset_(offset), device_(device), hooks_(hooks), escape_(escape),
        escapeResults_(escapeResults) {}
  // The device fonts the driver offers (DEVINFO.cFonts).
  void SetDeviceFonts(ULONG count) { deviceFonts_ = count; }
  // Where the pictures come from (the document's own cache).
  void SetPictures(PictureCache* pictures) { pictures_ = pictures; }
  // Where the TrueType fonts come from (the document's own cache); without
  // one each run of text realises its font and frees it again.
  void SetFonts(FontCache* fonts) { fonts_ = fonts; }

  // An escape on the printer DC; a drawing of the engine alone has none.
  void Escape(const Operation& op) {
    if (escape_ == nullptr) return;
    std::vector<uint8_t> input = op.input;
    const ULONG result = escape_(surface_, op.escape, static_cast<ULONG>(input.size()),
                                 input.empty() ? nullptr : input.data(), 0, nullptr);
    if (escapeResults_ != nullptr) escapeResults_->push_back(result);
  }

  void Draw(const Page& page) { DrawOperations(*this, page); }

 private:
  template <class Drawer>
  friend void DrawOperations(Drawer& drawer, const Page& page);

  double Pixels(double mm) const { return mm * dpi_ / 25.4; }
  LONG X(double mm) const { return static_cast<LONG>(std::lround(Pixels(mm))) - offset_.x; }
  LONG Y(double mm) const { return static_cast<LONG>(std::lround(Pixels(mm))) - offset_.y; }
  POINTFIX Fix(const Point& p) const {
    return POINTFIX{static_cast<FIX>(std::lround((Pixels(p.x) - offset_.x) * 16)),
                    static_cast<FIX>(std::lround((Pixels(p.y) - offset_.y) * 16))};
  }
  // The driver's entry point when its surface hooks the call.
  template <typename Function>
  Function Hooked(FLONG hook, ULONG index) const {
    if (device_ == nullptr || !(hooks_ & hook)) return nullptr;
    return reinterpret_cast<Function>(engine::DeviceFunction(device_, index));
  }
  // One of the driver's entry points that GDI calls without a hook.
  template <typename F>
  F Function(ULONG index) const {
    return device_ != nullptr ? reinterpret_cast<F>(engine::DeviceFunction(device_, index)) : nullptr;
  }

  // The printer's face of a name for a bold or italic run, as the font
  // mapper takes it: the printer names the bold and italic faces of a
  // family by the regular one's name and style words ("Courier Bd It",
  // "Helvetica Obl"), and the face whose weight and slant the run asks for
  // wins; only what no face of the family has is simulated.
  static bool StyleWordsOnly(std::u16string_view rest) {
    static constexpr std::u16string_view kWords[] = {u"Bd", u"It", u"Ob", u"Obl", u"BdIt", u"BdOb",
                                                     u"Bold", u"Italic", u"Oblique"};
    while (!rest.empty()) {
      const size_t end = std::min(rest.find(u' '), rest.size());
      if (std::find(std::begin(kWords), std::end(kWords), rest.substr(0, end)) == std::end(kWords)) return false;
      rest = end < rest.size() ? rest.substr(end + 1) : std::u16string_view();
    }
    return true;
  }
  static bool OfFamily(std::u16string_view face, std::u16string_view asked) {
    if (face == asked) return true;
    return face.size() > asked.size() + 1 && face.substr(0, asked.size()) == asked && face[asked.size()] == u' ' &&
           StyleWordsOnly(face.substr(asked.size() + 1));
  }

  // A device font the driver offers under the face name, as GDI realises
  // it: the face's metrics and glyph set, and the advances the driver gives.
  FONTOBJ* DeviceFont(const Operation& op, int em, STROBJ** text) {
    auto query = Function<PFN_DrvQueryFont>(INDEX_DrvQueryFont);
    auto tree = Function<PFN_DrvQueryFontTree>(INDEX_DrvQueryFontTree);
    auto widths = Function<PFN_DrvQueryAdvanceWidths>(INDEX_DrvQueryAdvanceWidths);
    if (query == nullptr || tree == nullptr || widths == nullptr) return nullptr;
    ULONG chosen = 0;
    int bestPenalty = 0;
    for (ULONG face = 1; face <= deviceFonts_; ++face) {
      ULONG_PTR id = 0;
      IFIMETRICS* ifi = query(surface_->dhpdev, 0, face, &id);
      if (ifi == nullptr) continue;
      const auto* name = reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFaceName);
      const auto* family = reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFamilyName);
      if (!OfFamily(name, op.font.face) && op.font.face != family) continue;
      const bool bold = ifi->usWinWeight >= 600, italic = (ifi->fsSelection & FM_SEL_ITALIC) != 0;
      // The asked name itself wins ties; a weight or slant the run does not
      // ask for cannot be taken back, one it lacks can be simulated.
      int penalty = (bold != op.font.bold ? (bold ? 40 : 10) : 0) + (italic != op.font.italic ? (italic ? 40 : 10) : 0);
      if (op.font.face != name) penalty += 1;
      if (chosen == 0 || penalty < bestPenalty) chosen = face, bestPenalty = penalty;
    }
    if (chosen != 0) {
      const ULONG face = chosen;
      ULONG_PTR id = 0;
      IFIMETRICS* ifi = query(surface_->dhpdev, 0, face, &id);
      auto* glyphs = static_cast<FD_GLYPHSET*>(tree(surface_->dhpdev, 0, face, QFT_GLYPHSET, &id));
      FONTOBJ* font = engine::CreateDeviceFont(face, ifi, glyphs, em, dpi_);
      if (font == nullptr) return nullptr;
      if (op.font.bold && ifi->usWinWeight < 600) font->flFontType |= FO_SIM_BOLD;
      if (op.font.italic && !(ifi->fsSelection & FM_SEL_ITALIC)) font->flFontType |= FO_SIM_ITALIC;
      engine::SetFontAngles(font, Tenths(op.font.angle), Tenths(op.font.angle));
      STROBJ* plain = engine::CreateString(font, op.text, 0, 0);
      std::vector<HGLYPH> handles;
      for (ULONG i = 0; plain != nullptr && i < plain->cGlyphs; ++i) handles.push_back(plain->pgp[i].hg);
      engine::DeleteString(plain);
      std::vector<USHORT> advances(handles.size());
      std::vector<LONG> dx(handles.size());
      if (!handles.empty() && !widths(surface_->dhpdev, font, QAW_GETWIDTHS, handles.data(), advances.data(),
                                      static_cast<ULONG>(handles.size()))) {
        engine::DeleteFont(font);
        return nullptr;
      }
      for (size_t i = 0; i < dx.size(); ++i) dx[i] = (advances[i] + 8) >> 4;  // 28.4 to pixels
      *text = engine::CreateString(font, op.text, X(op.points[0].x), Y(op.points[0].y), dx.data());
      return font;
    }
    return nullptr;
  }

  bool Text(const Operation& op) {
    const int em = static_cast<int>(std::lround(op.font.points * dpi_ / 72.0));
    STROBJ* text = nullptr;
    FONTOBJ* font = nullptr;
    bool kept = false;  // the document's font, freed at its end
    if (op.font.device && device_ != nullptr) {
      font = DeviceFont(op, em, &text);
      if (font == nullptr) throw Failure("the printer offers no font " + qvplat::ToUtf8(op.font.face));
    } else {
      // The engine alone (a preview) has no printer fonts: the face's TrueType likeness stands in.
      const int weight = op.font.bold ? 700 : 400;
      font = fonts_ != nullptr ? fonts_->Get(op.font.face, em, weight, op.font.italic, dpi_)
                               : engine::CreateFont(op.font.face, em, weight, op.font.italic, dpi_);
      if (font == nullptr) throw Failure("no font for the face " + qvplat::ToUtf8(op.font.face));
      kept = fonts_ != nullptr;
      // A cached font is turned anew for each text.
      engine::SetFontAngles(font, Tenths(op.font.angle), Tenths(op.font.angle));
      text = engine::CreateString(font, op.text, X(op.points[0].x), Y(op.points[0].y));
    }
    CallObjects objects;
    objects.brush = engine::CreateSolidBrush(Grey(op.ink));
    POINTL origin{0, 0};
    BOOL ok = FALSE;
    if (auto drv = Hooked<PFN_DrvTextOut>(HOOK_TEXTOUT, INDEX_DrvTextOut))
      ok = drv(surface_, text, font, objects.clip, nullptr, nullptr, objects.brush, objects.brush, &origin, kCopyPen);
    else
      ok = EngTextOut(surface_, text, font, objects.clip, nullptr, nullptr, objects.brush, objects.brush, &origin,
                      kCopyPen);
    engine::DeleteString(text);
    if (!kept) engine::DeleteFont(font);
    return ok != FALSE;
  }

  // The line attributes of a width: the device's thinnest line up to one
  // pixel, a geometric line beyond.
  LINEATTRS Line(double width, CallObjects& objects, int join = -1, int cap = -1) const {
    LINEATTRS line{};
    const double pixels = Pixels(width);
    if (pixels <= 1.0) {
      line.elWidth.l = 1;
    } else {
      line.fl = LA_GEOMETRIC;
      line.iJoin = join >= 0 ? static_cast<ULONG>(join) : JOIN_ROUND;
      line.iEndCap = cap >= 0 ? static_cast<ULONG>(cap) : ENDCAP_ROUND;
      line.elWidth.e = static_cast<FLOATL>(pixels);
      line.eMiterLimit = 10.0f;
      objects.xform = engine::CreateXform(XFORML{1, 0, 0, 1, 0, 0});
    }
    return line;
  }

  BOOL StrokePath(CallObjects& objects, LINEATTRS* line) {
    POINTL origin{0, 0};
    if (auto drv = Hooked<PFN_DrvStrokePath>(HOOK_STROKEPATH, INDEX_DrvStrokePath))
      return drv(surface_, objects.path, objects.clip, objects.xform, objects.brush, &origin, line, kCopyPen);
    return EngStrokePath(surface_, objects.path, objects.clip, objects.xform, objects.brush, &origin, line, kCopyPen);
  }

  bool Stroke(const Operation& op) {
    CallObjects objects;
    objects.brush = engine::CreateSolidBrush(Grey(op.ink));
    objects.path = EngCreatePath();
    LINEATTRS line = Line(op.width, objects, op.join, op.cap);
    PATHOBJ_bMoveTo(objects.path, Fix(op.points[0]));
    std::vector<POINTFIX> rest;
    for (size_t i = 1; i < op.points.size(); ++i) rest.push_back(Fix(op.points[i]));
    if (op.kind == Operation::Kind::Line)
      PATHOBJ_bPolyLineTo(objects.path, rest.data(), static_cast<ULONG>(rest.size()));
    else
      PATHOBJ_bPolyBezierTo(objects.path, rest.data(), static_cast<ULONG>(rest.size()));
    return StrokePath(objects, &line) != FALSE;
  }

  bool Rectangle(const Operation& op) {
    const Point& at = op.points[0];
    const Point& size = op.points[1];
    auto outline = [&](CallObjects& objects) {
      objects.path = EngCreatePath();
      PATHOBJ_bMoveTo(objects.path, Fix(at));
      POINTFIX corners[3] = {Fix({at.x + size.x, at.y}), Fix({at.x + size.x, at.y + size.y}),
                             Fix({at.x, at.y + size.y})};
      PATHOBJ_bPolyLineTo(objects.path, corners, 3);
      PATHOBJ_bCloseFigure(objects.path);
    };
    if (op.fill >= 0 || op.hatch >= 0) {
      CallObjects objects;
      objects.brush = op.hatch >= 0 ? engine::CreateHatchBrush(static_cast<ULONG>(op.hatch), Grey(op.ink), 0xFFFFFF,
                                                               device_)
                                    : engine::CreateSolidBrush(Grey(op.fill));
      outline(objects);
      POINTL origin{0, 0};
      BOOL ok = FALSE;
      if (auto drv = Hooked<PFN_DrvFillPath>(HOOK_FILLPATH, INDEX_DrvFillPath))
        ok = drv(surface_, objects.path, objects.clip, objects.brush, &origin, kCopyPen, FP_ALTERNATEMODE);
      else
        ok = EngFillPath(surface_, objects.path, objects.clip, objects.brush, &origin, kCopyPen, FP_ALTERNATEMODE);
      if (!ok) return false;
    }
    if (op.width >= 0) {
      CallObjects objects;
      objects.brush = engine::CreateSolidBrush(Grey(op.ink));
      outline(objects);
      LINEATTRS line = Line(op.width, objects);
      if (!StrokePath(objects, &line)) return false;
    }
    return true;
  }

  bool Picture(const Operation& op) {
    HSURF bitmap = pictures_ != nullptr ? pictures_->Get(op.picture) : nullptr;
    if (bitmap == nullptr) throw std::runtime_error(op.picture.string() + ": not a PNG picture that can be read");
    SURFOBJ* source = EngLockSurface(bitmap);
    CallObjects objects;
    XLATEOBJ* xlate = engine::CreateXlate(nullptr, 0);
    const Point& at = op.points[0];
    const Point& size = op.points[1];
    RECTL target{X(at.x), Y(at.y), X(at.x + size.x), Y(at.y + size.y)};
    RECTL whole{0, 0, source->sizlBitmap.cx, source->sizlBitmap.cy};
    POINTL origin{0, 0};
    BOOL ok = FALSE;
    if (auto drv = Hooked<PFN_DrvStretchBlt>(HOOK_STRETCHBLT, INDEX_DrvStretchBlt))
      ok = drv(surface_, source, nullptr, objects.clip, xlate, nullptr, &origin, &target, &whole, nullptr, HALFTONE);
    else
      ok = EngStretchBlt(surface_, source, nullptr, objects.clip, xlate, nullptr, &origin, &target, &whole, nullptr,
                         HALFTONE);
    engine::DeleteXlate(xlate);
    EngUnlockSurface(source);
    return ok != FALSE;
  }

  // A made-up bitmap: bands of colour and grey across, darker downwards.
  bool Bitmap(const Operation& op) {
    static constexpr ULONG kFormats[] = {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP};
    static constexpr int kBits[] = {1, 4, 8, 16, 24, 32};
    ULONG format = BMF_24BPP;
    for (int i = 0; i < 6; ++i)
      if (kBits[i] == op.bits) format = kFormats[i];
    const SIZEL size{op.sourceWidth, op.sourceHeight};
    HBITMAP bitmap = EngCreateBitmap(size, 0, format, BMF_TOPDOWN, nullptr);
    if (bitmap == nullptr) throw std::runtime_error("no bitmap of " + std::to_string(op.bits) + " bits");
    SURFOBJ* source = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
    const int entries = op.bits <= 8 ? 1 << op.bits : 0;
    std::vector<ULONG> palette(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
      const ULONG level = static_cast<ULONG>(i * 255 / (entries - 1));
      // Greys, with a red and a blue entry among them.
      palette[static_cast<size_t>(i)] = i == 1 && entries > 2 ? 0x0000FF : (i == 2 && entries > 4 ? 0xFF0000 : level * 0x010101u);
    }
    if (entries) engine::SetBitmapPalette(reinterpret_cast<HSURF>(bitmap), palette.data(), static_cast<ULONG>(entries));
    for (LONG y = 0; y < size.cy; ++y) {
      auto* row = static_cast<uint8_t*>(source->pvScan0) + static_cast<ptrdiff_t>(source->lDelta) * y;
      for (LONG x = 0; x < size.cx; ++x) {
        const ULONG band = static_cast<ULONG>(x * 8 / size.cx), shade = static_cast<ULONG>(255 - y * 200 / size.cy);
        const ULONG rgb = (band & 1 ? shade : 0) | (band & 2 ? shade << 8 : 0) | (band & 4 ? shade << 16 : 0);
        switch (op.bits) {
          case 1: if (band & 1) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); break;
          case 4: row[x / 2] |= static_cast<uint8_t>((band * 2 % 16) << ((x & 1) ? 0 : 4)); break;
          case 8: row[x] = static_cast<uint8_t>(band * 32 + y % 32); break;
          case 16: reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(((rgb >> 3) & 0x1F) << 10 | ((rgb >> 11) & 0x1F) << 5 | ((rgb >> 19) & 0x1F)); break;
          case 24: row[3 * x] = static_cast<uint8_t>(rgb >> 16), row[3 * x + 1] = static_cast<uint8_t>(rgb >> 8), row[3 * x + 2] = static_cast<uint8_t>(rgb); break;
          default: row[4 * x] = static_cast<uint8_t>(rgb >> 16), row[4 * x + 1] = static_cast<uint8_t>(rgb >> 8), row[4 * x + 2] = static_cast<uint8_t>(rgb), row[4 * x + 3] = 0xFF; break;
        }
      }
    }
    // The translation GDI hands the driver: palette indexes to device colours
    // (blue in the low byte); 16-bit pixels by their 5-5-5 masks.
    std::vector<ULONG> table;
    for (ULONG c : palette) table.push_back(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
    XLATEOBJ* xlate = op.bits == 16 ? engine::CreateBitfieldsXlate(0x7C00, 0x03E0, 0x001F)
                                    : engine::CreateXlate(table.empty() ? nullptr : table.data(),
                                                          static_cast<ULONG>(table.size()));
    CallObjects objects;
    if (op.clipped) {
      const RECTL box{X(op.clipAt.x), Y(op.clipAt.y), X(op.clipAt.x + op.clipSize.x), Y(op.clipAt.y + op.clipSize.y)};
      EngDeleteClip(objects.clip);
      objects.clip = engine::CreateClip(&box, 1);
    }
    const Point& at = op.points[0];
    const Point& extent = op.points[1];
    RECTL target{X(at.x), Y(at.y), X(at.x + extent.x), Y(at.y + extent.y)};
    RECTL whole{0, 0, size.cx, size.cy};
    POINTL origin{0, 0};
    BOOL ok = FALSE;
    if (op.copy) {
      target.right = target.left + size.cx;
      target.bottom = target.top + size.cy;
      if (auto drv = Hooked<PFN_DrvCopyBits>(HOOK_COPYBITS, INDEX_DrvCopyBits))
        ok = drv(surface_, source, objects.clip, xlate, &target, &origin);
      else
        ok = EngCopyBits(surface_, source, objects.clip, xlate, &target, &origin);
    } else if (auto drv = Hooked<PFN_DrvStretchBlt>(HOOK_STRETCHBLT, INDEX_DrvStretchBlt)) {
      ok = drv(surface_, source, nullptr, objects.clip, xlate, nullptr, &origin, &target, &whole, nullptr, HALFTONE);
    } else {
      ok = EngStretchBlt(surface_, source, nullptr, objects.clip, xlate, nullptr, &origin, &target, &whole, nullptr,
                         HALFTONE);
    }
    engine::DeleteXlate(xlate);
    EngUnlockSurface(source);
    EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
    return ok != FALSE;
  }

  SURFOBJ* surface_;
  ULONG dpi_;
  POINTL offset_;
  HDEV device_;
  FLONG hooks_;
  PFN_DrvEscape escape_ = nullptr;
  std::vector<ULONG>* escapeResults_ = nullptr;
  ULONG deviceFonts_ = 0;
  PictureCache* pictures_ = nullptr;
  FontCache* fonts_ = nullptr;
};

// Closes the printer when it goes.
class Printer {
 public:
  explicit Printer(std::u16string name) {
    if (!OpenPrinterW(name.data(), &handle_, nullptr))
      throw Failure("cannot open the printer \"" + qvplat::ToUtf8(name) + "\"");
  }
  ~Printer() { ClosePrinter(handle_); }
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

template <typename Info>
std::vector<BYTE> Query(bool (*get)(HANDLE, DWORD, std::vector<BYTE>*), HANDLE printer, DWORD level) {
  std::vector<BYTE> buffer;
  if (!get(printer, level, &buffer) || buffer.size() < sizeof(Info)) buffer.clear();
  return buffer;
}

bool GetDriver(HANDLE printer, DWORD level, std::vector<BYTE>* out) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, level, nullptr, 0, &needed);
  if (needed == 0) return false;
  out->resize(needed);
  return GetPrinterDriverW(printer, nullptr, level, out->data(), needed, &needed) != FALSE;
}

bool GetPrinterInfo(HANDLE printer, DWORD level, std::vector<BYTE>* out) {
  DWORD needed = 0;
  GetPrinterW(printer, level, nullptr, 0, &needed);
  if (needed == 0) return false;
  out->resize(needed);
  return GetPrinterW(printer, level, out->data(), needed, &needed) != FALSE;
}

// The spooler job of the document. A document that did not come to its end
// (a page the driver failed, a picture that cannot be read) is dropped, as
// an application's AbortDoc drops it: the printer gets no half job.
class SpoolerJob {
 public:
  SpoolerJob(HANDLE printer, const std::u16string& name, const std::u16string& output) : printer_(printer) {
    std::u16string document = name, file = output, type = u"RAW";
    DOC_INFO_1W info{document.data(), output.empty() ? nullptr : file.data(), type.data()};
    id_ = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
    if (id_ == 0) throw Failure("the spooler does not start the job");
  }
  ~SpoolerJob() {
    if (open_) AbortPrinter(printer_);
  }
  SpoolerJob(const SpoolerJob&) = delete;
  SpoolerJob& operator=(const SpoolerJob&) = delete;
  DWORD id() const { return id_; }
  bool End() {
    open_ = false;
    return EndDocPrinter(printer_) != FALSE;
  }

 private:
  HANDLE printer_;
  DWORD id_ = 0;
  bool open_ = true;
};

}  // namespace

void DrawPreview(const Page& page, double paperWidth, double paperHeight, ULONG dpi,
                 const std::filesystem::path& file) {
  const SIZEL size{static_cast<LONG>(std::lround(paperWidth * dpi / 25.4)),
                   static_cast<LONG>(std::lround(paperHeight * dpi / 25.4))};
  HBITMAP bitmap = EngCreateBitmap(size, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
  if (bitmap == nullptr) throw std::runtime_error("no bitmap for the preview");
  SURFOBJ* surface = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
  RECTL all{0, 0, size.cx, size.cy};
  EngEraseSurface(surface, &all, 0xFFFFFF);
  try {
    PictureCache pictures;
    PageDrawer drawer(surface, dpi, POINTL{0, 0}, nullptr, 0);
    drawer.SetPictures(&pictures);
    drawer.Draw(page);
  } catch (...) {
    EngUnlockSurface(surface);
    EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
    throw;
  }
  const bool written = engine::WriteSurfacePng(surface, file.string());
  EngUnlockSurface(surface);
  EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
  if (!written) throw std::runtime_error("cannot write " + file.string());
}

namespace {

// The document's own DEVMODE, made through the printer's rules, when the
// script sets anything; empty: the queue's settings.
std::vector<BYTE> DocumentDevmode(HANDLE printer, const Document& document) {
  std::vector<BYTE> own;
  if (document.settings.empty() && document.copies == 0) return own;
  Kzpf::CDeviceDescription_PlugIn_bin* description = Kzpf::CDXDSingleton::GetInstance()->GetDeviceDescription(printer);
  if (description == nullptr) throw std::runtime_error("the queue's description cannot be loaded");
  // The copies are settings too, made first so that the document's own may
  // change them again.
  std::vector<p7410main::SettingChange> changes;
  if (document.copies != 0) {
    changes.push_back({"Copies", std::to_string(document.copies)});
    changes.push_back({"Collate", document.collate ? "On" : "Off"});
  }
  for (const auto& [feature, option] : document.settings) changes.push_back({feature, option});
  std::ostringstream shown;
  try {
    own = p7410main::ChangedDevmode(printer, description, changes, shown);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(std::string("the document's settings: ") + e.what());
  }
  if (own.size() < sizeof(DEVMODEW)) throw std::runtime_error("the driver made no DEVMODE for the document");
  return own;
}

// A GDI object selected into a DC for one drawing, deselected and deleted
// after it.
class Selected {
 public:
  Selected(HDC dc, HGDIOBJ object, bool owned = true) : dc_(dc), object_(object), owned_(owned) {
    previous_ = SelectObject(dc, object);
  }
  ~Selected() {
    SelectObject(dc_, previous_);
    if (owned_) DeleteObject(object_);
  }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC dc_;
  HGDIOBJ object_, previous_ = nullptr;
  bool owned_;
};

COLORREF GreyRef(int darkness) { return Grey(darkness); }  // a grey is the same in either byte order

// Turns a page's operations into GDI calls on the printer DC, as an
// application draws: fonts, pens and brushes selected into the DC, text
// at its baseline, curves, rectangles, DIBs and escapes.
class GdiPageDrawer {
 public:
  GdiPageDrawer(HDC dc, PictureCache* pictures, std::vector<ULONG>* escapeResults)
      : dc_(dc), pictures_(pictures), escapeResults_(escapeResults) {
    dpi_ = GetDeviceCaps(dc, LOGPIXELSX);
    offset_ = POINT{GetDeviceCaps(dc, PHYSICALOFFSETX), GetDeviceCaps(dc, PHYSICALOFFSETY)};
  }

  void Escape(const Operation& op) {
    std::vector<uint8_t> input = op.input;
    const int result = ExtEscape(dc_, static_cast<int>(op.escape), static_cast<int>(input.size()),
                                 input.empty() ? nullptr : reinterpret_cast<LPCSTR>(input.data()), 0, nullptr);
    if (escapeResults_ != nullptr) escapeResults_->push_back(static_cast<ULONG>(result));
  }

  void Draw(const Page& page) { DrawOperations(*this, page); }

 private:
  template <class Drawer>
  friend void DrawOperations(Drawer& drawer, const Page& page);
  double Pixels(double mm) const { return mm * dpi_ / 25.4; }
  int X(double mm) const { return static_cast<int>(std::lround(Pixels(mm))) - offset_.x; }
  int Y(double mm) const { return static_cast<int>(std::lround(Pixels(mm))) - offset_.y; }
  POINT At(const Point& p) const { return POINT{X(p.x), Y(p.y)}; }

  bool Text(const Operation& op) {
    LOGFONTW font{};
    font.lfHeight = -static_cast<LONG>(std::lround(op.font.points * dpi_ / 72.0));
    font.lfWeight = op.font.bold ? 700 : 400;
    font.lfItalic = op.font.italic ? 1 : 0;
    font.lfOutPrecision = op.font.device ? OUT_DEVICE_PRECIS : OUT_TT_ONLY_PRECIS;
    font.lfEscapement = font.lfOrientation = Tenths(op.font.angle);
    std::copy_n(op.font.face.data(), std::min<size_t>(op.font.face.size(), LF_FACESIZE - 1), font.lfFaceName);
    HFONT made = CreateFontIndirectW(&font);
    if (made == nullptr) throw Failure("no font for the face " + qvplat::ToUtf8(op.font.face));
    Selected selected(dc_, made);
    if (op.font.device) {
      // The font mapper takes a TrueType face where the printer has none of
      // the name; a script that asks for the printer's own is told.
      TEXTMETRICW metrics{};
      if (!GetTextMetricsW(dc_, &metrics) || !(metrics.tmPitchAndFamily & TMPF_DEVICE))
        throw std::runtime_error("the printer offers no font " + qvplat::ToUtf8(op.font.face));
    }
    SetTextAlign(dc_, TA_BASELINE | TA_LEFT);
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, GreyRef(op.ink));
    const POINT at = At(op.points[0]);
    return ExtTextOutW(dc_, at.x, at.y, 0, nullptr, op.text.data(), static_cast<UINT>(op.text.size()), nullptr) !=
           FALSE;
  }

  // The pen of a line width: the device's thinnest line up to one pixel, a
  // geometric one with its joins and caps beyond.
  HPEN Pen(double width, int ink, int join = -1, int cap = -1) const {
    const double pixels = Pixels(width);
    if (pixels <= 1.0) return CreatePen(PS_SOLID, 0, GreyRef(ink));
    LOGBRUSH brush{BS_SOLID, GreyRef(ink), 0};
    const DWORD joins[] = {PS_JOIN_ROUND, PS_JOIN_BEVEL, PS_JOIN_MITER};
    const DWORD caps[] = {PS_ENDCAP_ROUND, PS_ENDCAP_SQUARE, PS_ENDCAP_FLAT};
    const DWORD style = PS_GEOMETRIC | PS_SOLID | (join >= 0 && join < 3 ? joins[join] : PS_JOIN_ROUND) |
                        (cap >= 0 && cap < 3 ? caps[cap] : PS_ENDCAP_ROUND);
    return ExtCreatePen(style, static_cast<DWORD>(std::lround(pixels)), &brush, 0, nullptr);
  }

  bool Stroke(const Operation& op) {
    Selected pen(dc_, Pen(op.width, op.ink, op.join, op.cap));
    std::vector<POINT> points;
    for (const Point& p : op.points) points.push_back(At(p));
    if (op.kind == Operation::Kind::Line) return Polyline(dc_, points.data(), static_cast<int>(points.size())) != FALSE;
    return PolyBezier(dc_, points.data(), static_cast<DWORD>(points.size())) != FALSE;
  }

  bool Rectangle(const Operation& op) {
    const POINT a = At(op.points[0]);
    const POINT z = At({op.points[0].x + op.points[1].x, op.points[0].y + op.points[1].y});
    if (op.fill >= 0 || op.hatch >= 0) {
      HBRUSH brush = op.hatch >= 0 ? CreateHatchBrush(op.hatch, GreyRef(op.ink)) : CreateSolidBrush(GreyRef(op.fill));
      Selected fill(dc_, brush);
      Selected noPen(dc_, GetStockObject(NULL_PEN), false);
      SetBkColor(dc_, 0xFFFFFF);
      if (!::Rectangle(dc_, a.x, a.y, z.x, z.y)) return false;
    }
    if (op.width >= 0) {
      Selected pen(dc_, Pen(op.width, op.ink));
      Selected hollow(dc_, GetStockObject(NULL_BRUSH), false);
      if (!::Rectangle(dc_, a.x, a.y, z.x, z.y)) return false;
    }
    return true;
  }

  // The pixels of a locked bitmap as a top-down DIB of their depth.
  static BITMAPINFOHEADER Header(LONG width, LONG height, int bits) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(h);
    h.biWidth = width;
    h.biHeight = -height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = BI_RGB;
    return h;
  }

  bool Picture(const Operation& op) {
    LONG w = 0, h = 0;
    const std::vector<uint8_t>* bits = pictures_ != nullptr ? pictures_->Dib(op.picture, &w, &h) : nullptr;
    if (bits == nullptr) throw std::runtime_error(op.picture.string() + ": not a PNG picture that can be read");
    BITMAPINFO info{};
    info.bmiHeader = Header(w, h, 32);
    const POINT a = At(op.points[0]);
    const POINT z = At({op.points[0].x + op.points[1].x, op.points[0].y + op.points[1].y});
    SetStretchBltMode(dc_, HALFTONE);
    return StretchDIBits(dc_, a.x, a.y, z.x - a.x, z.y - a.y, 0, 0, w, h, bits->data(), &info, DIB_RGB_COLORS,
                         SRCCOPY) != 0;
  }

  // A made-up bitmap: bands of colour and grey across, darker downwards.
  bool Bitmap(const Operation& op) {
    const int bits = op.bits == 1 || op.bits == 4 || op.bits == 8 || op.bits == 16 || op.bits == 32 ? op.bits : 24;
    const LONG w = op.sourceWidth, h = op.sourceHeight;
    const size_t stride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
    std::vector<uint8_t> pixels(stride * static_cast<size_t>(h), 0);
    const int entries = bits <= 8 ? 1 << bits : 0;
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * static_cast<size_t>(entries));
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    *header = Header(w, h, bits);
    header->biClrUsed = static_cast<DWORD>(entries);
    auto* table = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
    for (int i = 0; i < entries; ++i) {
      const ULONG level = static_cast<ULONG>(i * 255 / (entries - 1));
      // Greys, with a red and a blue entry among them.
      const ULONG c = i == 1 && entries > 2 ? 0x0000FF : (i == 2 && entries > 4 ? 0xFF0000 : level * 0x010101u);
      table[i] = RGBQUAD{static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c), 0};
    }
    for (LONG y = 0; y < h; ++y) {
      uint8_t* row = pixels.data() + stride * static_cast<size_t>(y);
      for (LONG x = 0; x < w; ++x) {
        const ULONG band = static_cast<ULONG>(x * 8 / w), shade = static_cast<ULONG>(255 - y * 200 / h);
        const ULONG rgb = (band & 1 ? shade : 0) | (band & 2 ? shade << 8 : 0) | (band & 4 ? shade << 16 : 0);
        switch (bits) {
          case 1: if (band & 1) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); break;
          case 4: row[x / 2] |= static_cast<uint8_t>((band * 2 % 16) << ((x & 1) ? 0 : 4)); break;
          case 8: row[x] = static_cast<uint8_t>(band * 32 + y % 32); break;
          case 16: reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(((rgb >> 3) & 0x1F) << 10 | ((rgb >> 11) & 0x1F) << 5 | ((rgb >> 19) & 0x1F)); break;
          case 24: row[3 * x] = static_cast<uint8_t>(rgb >> 16), row[3 * x + 1] = static_cast<uint8_t>(rgb >> 8), row[3 * x + 2] = static_cast<uint8_t>(rgb); break;
          default: row[4 * x] = static_cast<uint8_t>(rgb >> 16), row[4 * x + 1] = static_cast<uint8_t>(rgb >> 8), row[4 * x + 2] = static_cast<uint8_t>(rgb), row[4 * x + 3] = 0xFF; break;
        }
      }
    }
    const int saved = SaveDC(dc_);
    if (op.clipped) IntersectClipRect(dc_, X(op.clipAt.x), Y(op.clipAt.y), X(op.clipAt.x + op.clipSize.x),
                                      Y(op.clipAt.y + op.clipSize.y));
    const POINT a = At(op.points[0]);
    const POINT z = At({op.points[0].x + op.points[1].x, op.points[0].y + op.points[1].y});
    const auto* bmi = reinterpret_cast<const BITMAPINFO*>(info.data());
    bool ok = false;
    if (op.copy) {
      ok = SetDIBitsToDevice(dc_, a.x, a.y, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0,
                             static_cast<UINT>(h), pixels.data(), bmi, DIB_RGB_COLORS) != 0;
    } else {
      SetStretchBltMode(dc_, HALFTONE);
      ok = StretchDIBits(dc_, a.x, a.y, z.x - a.x, z.y - a.y, 0, 0, w, h, pixels.data(), bmi, DIB_RGB_COLORS,
                         SRCCOPY) != 0;
    }
    RestoreDC(dc_, saved);
    return ok;
  }

  HDC dc_;
  PictureCache* pictures_;
  std::vector<ULONG>* escapeResults_;
  int dpi_ = 600;
  POINT offset_{0, 0};
};

// The printer DC, deleted when it goes; a document still open is aborted
// first, as an application's failure leaves no half job.
class PrinterDc {
 public:
  PrinterDc(const std::u16string& printer, const DEVMODEW* devmode) {
    dc_ = CreateDCW(u"WINSPOOL", printer.c_str(), nullptr, devmode);
    if (dc_ == nullptr) throw Failure("the printer's device context cannot be made");
  }
  ~PrinterDc() {
    if (open_) AbortDoc(dc_);
    DeleteDC(dc_);
  }
  PrinterDc(const PrinterDc&) = delete;
  PrinterDc& operator=(const PrinterDc&) = delete;
  HDC get() const { return dc_; }
  void Opened(bool open) { open_ = open; }

 private:
  HDC dc_ = nullptr;
  bool open_ = false;
};

}  // namespace

namespace {

// The job file's size and the previews, once the job is written.
void Finish(const Document& document, const PrintOptions& options, double paperWidth, double paperHeight,
            PrintResult* result) {
  if (!options.outputFile.empty()) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(qvplat::ToHostPath(options.outputFile), ec);
    if (ec) throw std::runtime_error("the job file " + qvplat::ToUtf8(options.outputFile) + " was not written");
    result->bytes = static_cast<size_t>(size);
  }
  if (!options.previewFolder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options.previewFolder, ec);
    for (size_t i = 0; i < document.pages.size(); ++i) {
      const std::filesystem::path file = options.previewFolder / ("page-" + std::to_string(i + 1) + ".png");
      DrawPreview(document.pages[i], paperWidth, paperHeight, options.previewDpi, file);
      result->previews.push_back(file);
    }
  }
}

}  // namespace

namespace {

// The job's level-1 record, or false when the queue no longer has it.
bool ReadJob(HANDLE printer, DWORD jobId, DWORD* status, std::u16string* text, DWORD* pages = nullptr) {
  DWORD needed = 0;
  GetJobW(printer, jobId, 1, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  if (needed == 0 || !GetJobW(printer, jobId, 1, buffer.data(), needed, &needed)) return false;
  const auto* job = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
  *status = job->Status;
  text->assign(job->pStatus ? job->pStatus : u"");
  if (pages) *pages = job->PagesPrinted;
  return true;
}

// What keeps the printer from printing, as its queue's status says; empty
// while it can print.
std::u16string Holding(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  if (needed == 0 || !GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return {};
  const DWORD status = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->Status;
  static constexpr struct {
    DWORD bit;
    const char16_t* what;
  } kHolds[] = {{PRINTER_STATUS_PAPER_OUT, u"paper out"},
                {PRINTER_STATUS_PAPER_JAM, u"a paper jam"},
                {PRINTER_STATUS_PAPER_PROBLEM, u"a paper problem"},
                {PRINTER_STATUS_DOOR_OPEN, u"a door open"},
                {PRINTER_STATUS_NO_TONER, u"no toner"},
                {PRINTER_STATUS_OUTPUT_BIN_FULL, u"the output bin full"},
                {PRINTER_STATUS_OUT_OF_MEMORY, u"out of memory"},
                {PRINTER_STATUS_OFFLINE, u"offline"},
                {PRINTER_STATUS_USER_INTERVENTION, u"waiting for the user"},
                {PRINTER_STATUS_ERROR, u"an error"}};
  for (const auto& hold : kHolds)
    if (status & hold.bit) return hold.what;
  return {};
}

}  // namespace

Delivery WaitForDelivery(const std::u16string& printerName, DWORD jobId, DWORD stuckMs, DWORD reportMs, DWORD holdMs,
                         const std::function<void(const std::u16string&)>& onHeld) {
  Delivery delivery;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(printerName.c_str()), &printer, nullptr)) return delivery;
  DWORD errorSince = 0, sentSince = 0, heldSince = 0, heldBefore = 0, lastPrinted = 0;
  bool sent = false, toldHeld = false;
  const DWORD started = GetTickCount();
  for (;;) {
    DWORD status = 0, pages = 0;
    std::u16string text;
    if (!ReadJob(printer, jobId, &status, &text, &pages)) {
      delivery.fate = Fate::kLeftTheQueue;
      break;
    }
    const DWORD now = GetTickCount();
    // Failed with its reason: the printer did not report it printed, or the
    // spooler paused it (its connection dropped again and again).
    if ((status & JOB_STATUS_ERROR) && (sent || (status & JOB_STATUS_PAUSED))) {
      delivery = {Fate::kFailed, text};
      break;
    }
    if (status & (JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED)) {
      // Sent whole: the printer's own report of the printed job follows,
      // later while the printer holds the job.
      if (!sent) sentSince = now;
      sent = true;
      const std::u16string hold = Holding(printer);
      if (!hold.empty()) {
        if (!heldSince) heldSince = now;
        if (!toldHeld && onHeld) onHeld(hold);
        toldHeld = true;
        if (heldBefore + (now - heldSince) >= holdMs) {
          delivery = {Fate::kHeld, hold};
          break;
        }
      } else {
        // A printer that can print again gets the whole wait for its report.
        if (heldSince) {
          heldBefore += now - heldSince;
          sentSince = now;
        }
        heldSince = 0;
        if (now - sentSince >= reportMs) {
          delivery.fate = Fate::kUnreported;
          break;
        }
      }
    } else if (status & JOB_STATUS_ERROR) {
      delivery.problem = text;
      if (pages != lastPrinted || !errorSince) errorSince = now;
      if (now - errorSince >= stuckMs) break;
    } else {
      errorSince = 0;
    }
    // However it waits, a job that never goes out does not hold the host
    // for ever.
    if (!sent && now - started >= 10 * stuckMs) break;
    lastPrinted = pages;
    Sleep(100);
  }
  ClosePrinter(printer);
  return delivery;
}

Delivery JobFateNow(const std::u16string& printerName, DWORD jobId, Fate still) {
  Delivery delivery{still, {}};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(printerName.c_str()), &printer, nullptr)) return delivery;
  DWORD status = 0;
  std::u16string text;
  if (!ReadJob(printer, jobId, &status, &text))
    delivery.fate = Fate::kLeftTheQueue;
  else if (status & JOB_STATUS_ERROR)
    delivery = {Fate::kFailed, text};
  ClosePrinter(printer);
  return delivery;
}

PrintResult PrintDocument(const Document& document, const PrintOptions& options) {
  if (options.direct) return PrintDirect(document, options);
  std::vector<BYTE> own;
  {
    Printer printer(options.printerName);
    own = DocumentDevmode(printer.get(), document);
  }
  PrinterDc dc(options.printerName, own.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(own.data()));
  PrintResult result;
  result.dpi = static_cast<ULONG>(GetDeviceCaps(dc.get(), LOGPIXELSX));
  const double paperWidth = GetDeviceCaps(dc.get(), PHYSICALWIDTH) * 25.4 / result.dpi;
  const double paperHeight = GetDeviceCaps(dc.get(), PHYSICALHEIGHT) * 25.4 / GetDeviceCaps(dc.get(), LOGPIXELSY);
  PictureCache pictures;
  // An application's escapes before its first page come before StartDoc.
  for (const Operation& op : document.startEscapes) GdiPageDrawer(dc.get(), &pictures, &result.escapeResults).Escape(op);
  std::u16string name = document.name;
  DOCINFOW info{sizeof(DOCINFOW), name.c_str(), options.outputFile.empty() ? nullptr : options.outputFile.c_str(),
                nullptr, 0};
  const int job = StartDocW(dc.get(), &info);
  if (job <= 0) throw Failure("the document does not start");
  dc.Opened(true);
  result.jobId = static_cast<DWORD>(job);
  for (const Page& page : document.pages) {
    if (StartPage(dc.get()) <= 0) throw Failure("the driver does not start page " + std::to_string(result.pages + 1));
    GdiPageDrawer(dc.get(), &pictures, &result.escapeResults).Draw(page);
    if (EndPage(dc.get()) <= 0)
      throw Failure("the driver does not end page " + std::to_string(result.pages + 1) + ", and the job is dropped");
    ++result.pages;
  }
  dc.Opened(false);
  if (EndDoc(dc.get()) <= 0)
    throw Failure(options.outputFile.empty() ? std::string("the spooler does not end the job")
                                             : "the spooler cannot write the job into " + qvplat::ToUtf8(options.outputFile));
  Finish(document, options, paperWidth, paperHeight, &result);
  return result;
}

PrintResult PrintDirect(const Document& document, const PrintOptions& options) {
  Printer printer(options.printerName);
  // The core driver over the queue's driver data file.
  const std::vector<BYTE> driver = Query<DRIVER_INFO_3W>(&GetDriver, printer.get(), 3);
  if (driver.empty()) throw Failure("the queue's driver cannot be read");
  const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(driver.data());
  if (info->pDataFile == nullptr) throw std::runtime_error("the queue's driver has no data file");
  qvcoredrv::CoreDriverInstance core(std::u16string(info->pDataFile), options.printerName);
  if (!core.Ok()) throw std::runtime_error("the core driver cannot start: " + core.Error());
  std::string why;
  std::unique_ptr<qvcoredrv::RenderPlugin> plugin = qvcoredrv::RenderPlugin::Load(printer.get(), core, &why);
  if (!plugin) throw std::runtime_error("the queue's rendering plug-in cannot be loaded: " + why);

  // The printer's device context with the queue's DEVMODE.
  const std::vector<BYTE> queue = Query<PRINTER_INFO_2W>(&GetPrinterInfo, printer.get(), 2);
  const DEVMODEW* devmode = queue.empty() ? nullptr : reinterpret_cast<const PRINTER_INFO_2W*>(queue.data())->pDevMode;
  // The document's settings are made in its own DEVMODE (the queue's, or the
  // driver's default where the queue keeps none), as an application has the
  // driver make them: through the printer's rules. The queue keeps its own.
  const std::vector<BYTE> own = DocumentDevmode(printer.get(), document);
  if (!own.empty()) devmode = reinterpret_cast<const DEVMODEW*>(own.data());
  qvcoredrv::RenderDevice device(*plugin, printer.get(), options.printerName, devmode);
  if (!device.Enable()) throw std::runtime_error("the printer's device context cannot be made: " + device.Error());
  const GDIINFO& gdi = device.GdiInfo();
  PrintResult result;
  result.dpi = gdi.ulLogPixelsX;
  const double paperWidth = gdi.szlPhysSize.cx * 25.4 / gdi.ulLogPixelsX;
  const double paperHeight = gdi.szlPhysSize.cy * 25.4 / gdi.ulLogPixelsY;

  SpoolerJob job(printer.get(), document.name, options.outputFile);
  result.jobId = job.id();
  // An application's escapes before its first page come before StartDoc.
  auto escape = reinterpret_cast<PFN_DrvEscape>(plugin->Function(INDEX_DrvEscape));
  for (const Operation& op : document.startEscapes)
    PageDrawer(device.Surface(), gdi.ulLogPixelsX, gdi.ptlPhysOffset, device.EngineDevice(), device.HookedOperations(),
               escape, &result.escapeResults)
        .Escape(op);
  if (!device.StartDoc(document.name, job.id())) throw Failure("the driver does not start the document");
  // A document that fails on the way ends in the driver as an abort too.
  struct AbortUnlessEnded {
    qvcoredrv::RenderDevice& device;
    bool ended = false;
    ~AbortUnlessEnded() {
      if (!ended) device.EndDoc(ED_ABORTDOC);
    }
  } abortUnlessEnded{device};
  PictureCache pictures;
  FontCache fonts;
  for (const Page& page : document.pages) {
    if (!device.StartPage()) throw Failure("the driver does not start page " + std::to_string(result.pages + 1));
    PageDrawer drawer(device.Surface(), gdi.ulLogPixelsX, gdi.ptlPhysOffset, device.EngineDevice(),
                      device.HookedOperations(), escape, &result.escapeResults);
    drawer.SetDeviceFonts(device.DevInfo().cFonts);
    drawer.SetPictures(&pictures);
    drawer.SetFonts(&fonts);
    drawer.Draw(page);
    if (!device.SendPage()) throw Failure("the driver does not end page " + std::to_string(result.pages + 1) + ", and the job is dropped");
    ++result.pages;
  }
  abortUnlessEnded.ended = true;
  if (!device.EndDoc(0)) throw Failure("the driver could not write the whole job");
  device.Disable();
  if (!job.End())
    throw Failure(options.outputFile.empty()
                      ? std::string("the spooler does not end the job")
                      : "the spooler cannot write the job into " + qvplat::ToUtf8(options.outputFile));
  Finish(document, options, paperWidth, paperHeight, &result);
  return result;
}

}  // namespace kzprint
