// TrueType fonts and strings of the engine: a FONTOBJ is an installed face
// (found through fontconfig as the raster core finds it) at a size in device
// pixels, read with FreeType; a STROBJ its glyphs of a text, placed one
// advance after the other on a baseline.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>

#include "internal/engine.h"
#include "qvplat/machine.h"

namespace qvplat::engine {

// One struct serves both kinds of font: CreateFont opens a FreeType face, while CreateDeviceFont
// leaves face null and fills ifi and deviceGlyphs from the driver's data. Methods that need
// FreeType test face first. The caches and result buffers below belong to the font and are
// released with it in DeleteFont.
struct Font {
  FONTOBJ fo{};
  FT_Face face = nullptr;
  int em = 0;
  std::string path;
  std::u16string faceName;
  std::vector<uint8_t> file;   // the font file, read on first request
  XFORMOBJ* xform = nullptr;   // notional to device
  float scale = 0;             // device pixels per notional unit
  // The baseline's direction and the glyphs' own turn, radians
  // counter-clockwise on the page.
  double escapement = 0, orientation = 0;
  std::vector<uint8_t> ifi;    // IFIMETRICS and the names behind it
  // The FD_GLYPHSET built by FONTOBJ_pfdg. Its runs hold pointers into this same buffer, so the
  // vector must not be resized or copied elsewhere once filled.
  std::vector<uint8_t> glyphSet;
  std::map<char16_t, HGLYPH> deviceGlyphs;  // a device font's glyph set
  // Each glyph's advance in whole pixels, as its hinted outline gives it:
  // a run of text asks for it for every character, and hinting a glyph costs
  // far more than the lookup (the size and the upright transform it is taken
  // at never change).
  std::unordered_map<FT_UInt, int> advances;
  // The glyph of each of the first 256 characters, once asked (most text
  // is in them; the face's character map is searched once for each).
  std::array<FT_UInt, 256> latinGlyphs{};
  // Kept apart from latinGlyphs because glyph 0 is a real answer (the face lacks the character)
  // and so cannot also mean "not asked yet".
  std::array<bool, 256> latinKnown{};
  // Their advances, once asked (kNoAdvance before).
  static constexpr int kNoAdvance = INT_MIN;
  // Filled through a lambda because plain {} would give zeros, and zero is a valid advance.
  std::array<int, 256> latinAdvances = [] {
    std::array<int, 256> a;
    a.fill(kNoAdvance);
    return a;
  }();
  // Overwritten by the next FONTOBJ_cGetGlyphs on this font, as are bits and outline, which it
  // points to. A caller must be done with one glyph before asking for another.
  GLYPHDATA glyph{};           // the last glyph asked for
  std::vector<uint8_t> bits;
  PATHOBJ* outline = nullptr;
};

// Owns its copy of the text and the glyph positions. The public STROBJ points into both vectors,
// so they must stay unchanged after Published has run.
struct StringObject {
  STROBJ so{};
  std::vector<GLYPHPOS> glyphs;
  std::u16string text;
  bool enumerated = false;
};

namespace {

// Guards the shared FreeType library, the faces and the caches in Font. The mutex is not
// recursive, so a function holding it must not call another that takes it. GlyphOf and AdvanceOf
// take no lock themselves and rely on their caller holding it.
std::mutex& FreeTypeLock() {
  static auto* m = new std::mutex;
  return *m;
}

// Created on first use and shared by the faces CreateFont opens.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return library;
}

// The registry is allocated once and never freed, so it outlives the destruction of other static
// objects at exit. The string registry works the same way.
Registry<Font>& Fonts() {
  static auto* r = new Registry<Font>;
  return *r;
}
Registry<StringObject>& Strings() {
  static auto* r = new Registry<StringObject>;
  return *r;
}

// The cast is valid because fo is the first member of Font. The address is looked up before
// anything is read through it, so a null or unknown pointer gives null.
Font* FontOf(FONTOBJ* fo) { return Fonts().Has(fo) ? reinterpret_cast<Font*>(fo) : nullptr; }

// Notional space (y down) to the device: the glyphs turned by the
// orientation, counter-clockwise on a page whose y runs down.
XFORML FontTransform(const Font& font) {
  // Built as rotation times scale. At 90 degrees, c is 0 and s is 1, giving {0, -k, k, 0}: a step
  // right in notional space becomes a step of k pixels up the page.
  const double c = std::cos(font.orientation), s = std::sin(font.orientation);
  const auto k = static_cast<double>(font.scale);
  // Flushes rounding residue to zero: cos of 90 degrees comes out near 6e-17, and without this a
  // right-angle turn would not have exact zeros in its matrix.
  auto f = [](double v) { return static_cast<FLOATL>(std::abs(v) < 1e-9 ? 0.0 : v); };
  return XFORML{f(k * c), f(-k * s), f(k * s), f(k * c), 0, 0};
}

// The baseline's direction, taken once for a run of glyphs.
struct Baseline {
  // The sine and cosine are taken here so that placing each glyph costs only two multiplications.
  explicit Baseline(const Font& font) : cos(std::cos(font.escapement)), sin(std::sin(font.escapement)) {}
  // A point `along` pixels down the baseline from (x, y).
  POINTL Along(LONG x, LONG y, double along) const {
    // The sine term is subtracted because device y runs down: 10 pixels along a 90-degree baseline
    // from (100, 200) is (100, 190). Rounding is applied to the whole distance, so errors do not
    // build up from glyph to glyph.
    return POINTL{x + static_cast<LONG>(std::lround(along * cos)), y - static_cast<LONG>(std::lround(along * sin))};
  }
  double cos, sin;
};

// FreeType's matrix (16.16, y up) of the glyphs' turn; null when upright.
bool GlyphTurn(const Font& font, FT_Matrix* m) {
  // An exact comparison is enough: SetFontAngles reduces full turns to 0 before converting, and 0
  // tenths gives exactly 0.0.
  if (font.orientation == 0) return false;
  const double c = std::cos(font.orientation), s = std::sin(font.orientation);
  // 65536 is 1.0 in 16.16. With y up, a 90-degree turn is xx 0, xy -65536, yx 65536, yy 0.
  m->xx = static_cast<FT_Fixed>(std::lround(c * 65536));
  m->xy = static_cast<FT_Fixed>(std::lround(-s * 65536));
  m->yx = static_cast<FT_Fixed>(std::lround(s * 65536));
  m->yy = m->xx;
  return true;
}

// Shared by both font kinds so that no two fonts get the same iUniq until the counter wraps;
// atomic because CreateDeviceFont takes no lock.
std::atomic<ULONG> g_fontUniq{1};

// Requires an open face and the FreeType lock. Characters from 256 up go to the face's character
// map each time; lower ones are searched once, and a missing glyph (0) is remembered too.
FT_UInt GlyphOf(Font* font, char32_t c) {
  if (c >= 256) return FT_Get_Char_Index(font->face, c);
  if (!font->latinKnown[c]) {
    font->latinGlyphs[c] = FT_Get_Char_Index(font->face, c);
    font->latinKnown[c] = true;
  }
  return font->latinGlyphs[c];
}

// Expects the face to carry no transform, since a turned glyph's advance is turned as well and
// would be cached wrongly; FONTOBJ_cGetGlyphs restores the upright state for this reason.
int AdvanceOf(Font* font, FT_UInt glyph) {
  if (auto known = font->advances.find(glyph); known != font->advances.end()) return known->second;
  // Rounds 26.6 to the nearest pixel: 650 (about 10.2 pixels) plus 32, shifted by 6, gives 10. A
  // glyph that fails to load counts as 0 wide, and that result is cached as well.
  const int advance =
      FT_Load_Glyph(font->face, glyph, FT_LOAD_DEFAULT) != 0 ? 0 : static_cast<int>((font->face->glyph->advance.x + 32) >> 6);
  font->advances.emplace(glyph, advance);
  return advance;
}

// The advance of character c, whose glyph is `glyph`.
int AdvanceOfCharacter(Font* font, char32_t c, FT_UInt glyph) {
  if (c >= 256) return AdvanceOf(font, glyph);
  // A reference, so the assignment below stores the advance in the cache slot itself.
  int& advance = font->latinAdvances[c];
  if (advance == Font::kNoAdvance) advance = AdvanceOf(font, glyph);
  return advance;
}

// FreeType's outline (26.6, y up) as a path of the glyph (28.4, y down).
struct OutlineBuilder {
  // Borrowed for the length of one FT_Outline_Decompose call; the Font owns the path.
  PATHOBJ* po;
  // Dropping two fraction bits takes 26.6 to 28.4, and the negation turns y over: one pixel up,
  // 64, becomes -16.
  static POINTFIX Fix(const FT_Vector* v) { return POINTFIX{static_cast<FIX>(v->x >> 2), static_cast<FIX>(-v->y >> 2)}; }
  // FreeType reports no end of a contour, only the start of the next, so the previous figure is
  // closed here. The last one has no successor and is closed by FONTOBJ_cGetGlyphs. Returning 0
  // from these callbacks tells FreeType to go on.
  static int Move(const FT_Vector* to, void* user) {
    auto* b = static_cast<OutlineBuilder*>(user);
    PATHOBJ_bCloseFigure(b->po);
    PATHOBJ_bMoveTo(b->po, Fix(to));
    return 0;
  }
  static int Line(const FT_Vector* to, void* user) {
    POINTFIX p = Fix(to);
    PATHOBJ_bPolyLineTo(static_cast<OutlineBuilder*>(user)->po, &p, 1);
    return 0;
  }
  // Paths hold cubic curves only, so the quadratic is raised by a degree: each inner control point
  // lies two thirds of the way from an end point to the quadratic's control. From (0, 0) by (48,
  // 96) to (96, 0) gives (32, 64) and (64, 64).
  static int Conic(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* b = static_cast<OutlineBuilder*>(user);
    Path* path = PathOf(b->po);
    // The callback is not given the start point, so it comes from the path's current position,
    // which the preceding move, line or curve must have updated.
    const POINTFIX from = path != nullptr ? path->current : POINTFIX{};
    const POINTFIX c = Fix(control), e = Fix(to);
    POINTFIX cubic[3] = {{from.x + 2 * (c.x - from.x) / 3, from.y + 2 * (c.y - from.y) / 3},
                         {e.x + 2 * (c.x - e.x) / 3, e.y + 2 * (c.y - e.y) / 3},
                         e};
    PATHOBJ_bPolyBezierTo(b->po, cubic, 3);
    return 0;
  }
  static int Cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    POINTFIX cubic[3] = {Fix(c1), Fix(c2), Fix(to)};
    PATHOBJ_bPolyBezierTo(static_cast<OutlineBuilder*>(user)->po, cubic, 3);
    return 0;
  }
};

// Records the block's size before appending, so the offset counts in bytes from the start of the
// IFIMETRICS at its front. The + 1 copies the terminating zero, which readers of the name depend
// on.
void AppendName(std::vector<uint8_t>* block, PTRDIFF* offset, const std::u16string& name) {
  *offset = static_cast<PTRDIFF>(block->size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.c_str());
  block->insert(block->end(), bytes, bytes + (name.size() + 1) * sizeof(char16_t));
}

// The string object's own fields once its glyphs are placed; the string is
// then known to the engine.
STROBJ* Published(const Font& font, StringObject* s, LONG x, LONG y, double length, LONG ascent, LONG descent,
                  bool spaced) {
  s->so.cGlyphs = static_cast<ULONG>(s->glyphs.size());
  // The direction of the run as GDI flags it: along x or y, and whether
  // it runs against the axis (right to left, bottom to top).
  const long degrees = std::lround(font.escapement * 180 / 3.14159265358979323846);
  // Only directions that round to a right angle get flags; a 45-degree run gets 0. A 90-degree
  // baseline climbs the page while y runs down, hence vertical and reversed, whereas 270 degrees
  // follows the axis.
  const FLONG direction = degrees == 0     ? SO_HORIZONTAL
                          : degrees == 180 ? SO_HORIZONTAL | SO_REVERSED
                          : degrees == 90  ? SO_VERTICAL | SO_REVERSED
                          : degrees == 270 ? SO_VERTICAL
                                           : 0;
  // Default placement is claimed only when the font's own advances set the positions;
  // caller-supplied spacing clears it.
  s->so.flAccel = direction | (spaced ? 0 : SO_FLAG_DEFAULT_PLACEMENT);
  // The cell's box: the baseline's run, ascent above it and descent below,
  // as the page sees it once turned.
  const double c = std::cos(font.escapement), n = std::sin(font.escapement);
  // Grown over the four corners of the cell. For (100, 200), length 50, ascent 12 and descent 3,
  // an upright run gives (100, 188, 150, 203); at 90 degrees it gives (88, 150, 103, 200).
  LONG left = x, top = y, right = x, bottom = y;
  for (double along : {0.0, length})
    for (LONG up : {ascent, -descent}) {
      const LONG px = x + static_cast<LONG>(std::lround(along * c - up * n));
      const LONG py = y - static_cast<LONG>(std::lround(along * n + up * c));
      left = std::min(left, px), right = std::max(right, px), top = std::min(top, py), bottom = std::max(bottom, py);
    }
  s->so.rclBkGround = RECTL{left, top, right, bottom};
  // Taken after the last glyph was added, since a later push_back could move the vector's storage
  // and leave this pointer stale.
  s->so.pgp = s->glyphs.data();
  s->so.pwszOrg = s->text.data();
  // Done last, so the string passes the registry check only once its fields are complete.
  Strings().Add(s);
  return &s->so;
}

// The glyphs of a device font: handles from the driver's glyph set, the
// advances the caller has from the driver.
STROBJ* CreateDeviceString(Font* font, std::u16string_view text, LONG x, LONG y, const LONG* dx) {
  // One glyph is placed per UTF-16 unit, because the driver's glyph set is keyed by 16-bit
  // characters. No FreeType call is made on this path.
  auto* s = new StringObject;
  s->text = std::u16string(text);
  s->glyphs.reserve(text.size());
  const Baseline baseline(*font);
  double pen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    auto found = font->deviceGlyphs.find(text[i]);
    GLYPHPOS pos{};
    // A character outside the driver's glyph set still takes a position, with handle 0, so glyph
    // and text indices stay in step.
    pos.hg = found != font->deviceGlyphs.end() ? found->second : 0;
    pos.ptl = baseline.Along(x, y, pen);
    s->glyphs.push_back(pos);
    if (dx != nullptr) pen += dx[i];
  }
  const auto* ifi = reinterpret_cast<const IFIMETRICS*>(font->ifi.data());
  // The same fallback of 1000 units as in CreateDeviceFont, which also keeps the divisions below
  // from dividing by zero.
  const LONG units = ifi->fwdUnitsPerEm > 0 ? ifi->fwdUnitsPerEm : 1000;
  // The font box is in notional units with y up, so its bottom is normally negative and is negated
  // into a descent. With 1000 units, an em of 50, top 900 and bottom -200, the results are 45 and
  // 10.
  const LONG ascent = ifi->rclFontBox.top * font->em / units, descent = -ifi->rclFontBox.bottom * font->em / units;
  return Published(*font, s, x, y, pen, ascent, descent, dx != nullptr);
}

}  // namespace

// Builds a font from a driver's own description. Face 0 is refused, as CreateFont uses that number
// for fonts read through FreeType, and metrics shorter than the fixed structure are refused
// because its fields are read directly.
FONTOBJ* CreateDeviceFont(ULONG face, const IFIMETRICS* metrics, const FD_GLYPHSET* glyphs, int emPixels, ULONG dpi) {
  if (face == 0 || metrics == nullptr || metrics->cjThis < sizeof(IFIMETRICS) || emPixels <= 0) return nullptr;
  auto* font = new Font;
  font->em = emPixels;
  const auto* bytes = reinterpret_cast<const uint8_t*>(metrics);
  // Copies cjThis bytes rather than the bare structure, so data stored behind it comes along and
  // offsets from its start still hold.
  font->ifi.assign(bytes, bytes + metrics->cjThis);
  // Flattens the runs into one map from character to handle. A run without handles is skipped, and
  // when runs overlap the first entry for a character stays.
  if (glyphs != nullptr)
    for (ULONG r = 0; r < glyphs->cRuns; ++r)
      for (USHORT g = 0; g < glyphs->awcrun[r].cGlyphs && glyphs->awcrun[r].phg != nullptr; ++g)
        font->deviceGlyphs.emplace(static_cast<char16_t>(glyphs->awcrun[r].wcLow + g), glyphs->awcrun[r].phg[g]);
  const float units = metrics->fwdUnitsPerEm > 0 ? metrics->fwdUnitsPerEm : 1000.0f;
  const float scale = static_cast<float>(emPixels) / units;
  font->scale = scale;
  font->xform = CreateXform(FontTransform(*font));
  font->fo.iUniq = g_fontUniq++;
  font->fo.iFace = face;
  font->fo.cxMax = static_cast<ULONG>(metrics->fwdMaxCharInc * scale + 0.5f);
  font->fo.flFontType = FO_TYPE_DEVICE;
  font->fo.sizLogResPpi = SIZE{static_cast<LONG>(dpi), static_cast<LONG>(dpi)};
  font->fo.ulStyleSize = static_cast<ULONG>(emPixels);
  font->fo.pvProducer = font;
  Fonts().Add(font);
  return &font->fo;
}

// Looks up a font file for the request, opens it at the given em size and registers the font.
// Returns null for a size of zero or less, when no file is found, or when FreeType cannot open or
// size the face.
FONTOBJ* CreateFont(std::u16string_view face, int emPixels, int weight, bool italic, ULONG dpi) {
  raster::FontRequest request;
  request.face = std::u16string(face);
  request.weight = weight;
  request.italic = italic;
  raster::FontFile file;
  if (emPixels <= 0 || !raster::FindFontFile(request, &file)) return nullptr;
  std::lock_guard guard(FreeTypeLock());
  auto* font = new Font;
  if (FT_New_Face(Library(), file.path.c_str(), file.index, &font->face) != 0 ||
      FT_Set_Pixel_Sizes(font->face, 0, static_cast<FT_UInt>(emPixels)) != 0) {
    // The face is set if only the sizing failed and null if opening failed. The font is not
    // registered yet and has no transform, so nothing else needs releasing.
    if (font->face) FT_Done_Face(font->face);
    delete font;
    return nullptr;
  }
  font->em = emPixels;
  font->path = file.path;
  font->faceName = file.face;
  // For example, 32 pixels on a 2048-unit em gives 0.015625 pixels per unit.
  font->scale = static_cast<float>(emPixels) / static_cast<float>(font->face->units_per_EM);
  font->xform = CreateXform(FontTransform(*font));
  font->fo.iUniq = g_fontUniq++;
  font->fo.iFace = 0;
  // Rounded up so that the widest glyph still fits: 650 in 26.6 gives 11 pixels.
  font->fo.cxMax = static_cast<ULONG>((font->face->size->metrics.max_advance + 63) >> 6);
  font->fo.flFontType = FO_TYPE_TRUETYPE | (file.embolden ? FO_SIM_BOLD : 0) | (file.oblique ? FO_SIM_ITALIC : 0);
  font->fo.iTTUniq = font->fo.iUniq;
  font->fo.iFile = reinterpret_cast<ULONG_PTR>(font);
  font->fo.sizLogResPpi = SIZE{static_cast<LONG>(dpi), static_cast<LONG>(dpi)};
  font->fo.ulStyleSize = static_cast<ULONG>(emPixels);
  font->fo.pvProducer = font;
  // Registered only when complete; from here on FontOf accepts the pointer.
  Fonts().Add(font);
  return &font->fo;
}

// Null or unregistered pointers are ignored. Everything the font handed out ends with it: its
// transform, metrics, glyph set, file bytes, glyph bits and outline.
void DeleteFont(FONTOBJ* fo) {
  Font* font = FontOf(fo);
  if (font == nullptr) return;
  // Removed before anything is freed, so later lookups already fail while the members are being
  // released.
  Fonts().Remove(font);
  std::lock_guard guard(FreeTypeLock());
  if (font->outline) EngDeletePath(font->outline);
  DeleteXform(font->xform);
  if (font->face != nullptr) FT_Done_Face(font->face);
  delete font;
}

// Takes angles in tenths of a degree. Strings already created keep their placement, since the
// escapement is read when a string is made. The transform is replaced, so a pointer obtained
// earlier from FONTOBJ_pxoGetXform must not be used afterwards.
bool SetFontAngles(FONTOBJ* fo, LONG escapement, LONG orientation) {
  Font* font = FontOf(fo);
  if (font == nullptr) return false;
  auto radians = [](LONG tenths) {
    // Brings the angle into one positive turn, which the direction test in Published relies on:
    // -900 becomes 2700, that is 270 degrees, and 3600 becomes 0.
    LONG t = tenths % 3600;
    if (t < 0) t += 3600;
    return t * 3.14159265358979323846 / 1800;
  };
  std::lock_guard guard(FreeTypeLock());
  font->escapement = radians(escapement);
  font->orientation = radians(orientation);
  DeleteXform(font->xform);
  font->xform = CreateXform(FontTransform(*font));
  return true;
}

// Places each character's glyph at the pen and then moves the pen by dx or the font's own advance.
// The caller frees the result with DeleteString.
STROBJ* CreateString(FONTOBJ* fo, std::u16string_view text, LONG x, LONG y, const LONG* dx) {
  Font* font = FontOf(fo);
  if (font == nullptr) return nullptr;
  // Device fonts have no face, so they branch off before the lock and before any FreeType call.
  if (font->face == nullptr) return CreateDeviceString(font, text, x, y, dx);
  std::lock_guard guard(FreeTypeLock());
  auto* s = new StringObject;
  s->text = std::u16string(text);
  s->glyphs.reserve(text.size());
  const Baseline baseline(*font);
  double pen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Joins a surrogate pair into one character, so a string can have fewer glyphs than UTF-16
    // units: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A high surrogate at the very end
    // of the text is looked up as it stands.
    if ((c & 0xFC00) == 0xD800 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    const FT_UInt glyph = GlyphOf(font, c);
    GLYPHPOS pos{};
    pos.hg = glyph;
    pos.ptl = baseline.Along(x, y, pen);
    s->glyphs.push_back(pos);
    pen += dx != nullptr ? dx[i] : AdvanceOfCharacter(font, c, glyph);
  }
  // Both extents round up to whole pixels so the background box covers the cell. FreeType's
  // descender is negative below the baseline, so -210 becomes 273 >> 6 = 4.
  const LONG ascent = static_cast<LONG>((font->face->size->metrics.ascender + 63) >> 6);
  const LONG descent = static_cast<LONG>((-font->face->size->metrics.descender + 63) >> 6);
  return Published(*font, s, x, y, pen, ascent, descent, dx != nullptr);
}

// Also frees the glyph array that STROBJ_bEnum handed out. Null or unregistered pointers are
// ignored.
void DeleteString(STROBJ* so) {
  if (!Strings().Has(so)) return;
  auto* s = reinterpret_cast<StringObject*>(so);
  Strings().Remove(s);
  delete s;
}

// Returns one advance per UTF-16 unit, from the same cache CreateString uses. The result is empty
// for an unknown font and for a device font, whose advances come from the driver.
std::vector<LONG> TextAdvances(FONTOBJ* fo, std::u16string_view text) {
  std::vector<LONG> out;
  Font* font = FontOf(fo);
  if (font == nullptr || font->face == nullptr) return out;
  std::lock_guard guard(FreeTypeLock());
  out.reserve(text.size());
  for (char16_t c : text) out.push_back(AdvanceOfCharacter(font, c, GlyphOf(font, c)));
  return out;
}

}  // namespace qvplat::engine

using namespace qvplat::engine;

extern "C" {

// Rewinds the string so that the next STROBJ_bEnum delivers its glyphs again.
VOID WINAPI STROBJ_vEnumStart(STROBJ* pstro) {
  if (Strings().Has(pstro)) reinterpret_cast<StringObject*>(pstro)->enumerated = false;
}

// The first call after a start gives the whole array; later ones give a count of 0 and a null
// pointer until STROBJ_vEnumStart. FALSE means no further batch follows, so the caller must look
// at the count to see whether it received glyphs. The array still belongs to the string.
BOOL WINAPI STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos) {
  if (!Strings().Has(pstro) || pc == nullptr || ppgpos == nullptr) return FALSE;
  auto* s = reinterpret_cast<StringObject*>(pstro);
  if (s->enumerated) {
    *pc = 0;
    *ppgpos = nullptr;
    return FALSE;
  }
  s->enumerated = true;
  *pc = static_cast<ULONG>(s->glyphs.size());
  *ppgpos = s->glyphs.data();
  return FALSE;  // every glyph in one batch
}

DWORD WINAPI STROBJ_dwGetCodePage(STROBJ*) { return 0; }

// A device font returns the copy of the driver's metrics. A TrueType font has its block built on
// the first call and kept, so the pointer holds until DeleteFont.
IFIMETRICS* WINAPI FONTOBJ_pifi(FONTOBJ* pfo) {
  Font* font = FontOf(pfo);
  if (font == nullptr) return nullptr;
  std::lock_guard guard(FreeTypeLock());
  if (font->ifi.empty() && font->face != nullptr) {
    FT_Face face = font->face;
    IFIMETRICS m{};
    // Null when the face has no OS/2 table; the fields below then fall back on FreeType's general
    // face metrics.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    m.jWinCharSet = ANSI_CHARSET;
    m.jWinPitchAndFamily = static_cast<BYTE>((FT_IS_FIXED_WIDTH(face) ? FIXED_PITCH : VARIABLE_PITCH) | FF_SWISS);
    m.usWinWeight = os2 != nullptr ? os2->usWeightClass : 400;
    m.flInfo = FM_INFO_TECH_TRUETYPE | FM_INFO_ARB_XFORMS | FM_INFO_1BPP | FM_INFO_RETURNS_BITMAPS |
               FM_INFO_RIGHT_HANDED;
    m.fsSelection = static_cast<USHORT>((face->style_flags & FT_STYLE_FLAG_ITALIC ? FM_SEL_ITALIC : 0) |
                                        (face->style_flags & FT_STYLE_FLAG_BOLD ? FM_SEL_BOLD : 0));
    m.fwdUnitsPerEm = static_cast<FWORD>(face->units_per_EM);
    m.fwdLowestPPEm = 1;
    m.fwdWinAscender = static_cast<FWORD>(os2 != nullptr ? os2->usWinAscent : face->ascender);
    // The Windows descent is a positive distance, unlike FreeType's signed descender, hence the
    // negation in the fallback.
    m.fwdWinDescender = static_cast<FWORD>(os2 != nullptr ? os2->usWinDescent : -face->descender);
    m.fwdMacAscender = static_cast<FWORD>(face->ascender);
    m.fwdMacDescender = static_cast<FWORD>(face->descender);
    // The descender is negative, so adding it subtracts its depth: height 2355, ascender 1854 and
    // descender -434 leave a gap of 67.
    m.fwdMacLineGap = static_cast<FWORD>(face->height - face->ascender + face->descender);
    m.fwdTypoAscender = static_cast<FWORD>(os2 != nullptr ? os2->sTypoAscender : face->ascender);
    m.fwdTypoDescender = static_cast<FWORD>(os2 != nullptr ? os2->sTypoDescender : face->descender);
    m.fwdTypoLineGap = static_cast<FWORD>(os2 != nullptr ? os2->sTypoLineGap : 0);
    m.fwdAveCharWidth = static_cast<FWORD>(os2 != nullptr ? os2->xAvgCharWidth : face->max_advance_width / 2);
    m.fwdMaxCharInc = static_cast<FWORD>(face->max_advance_width);
    // The cap height and x-height fields exist only from version 2 of the OS/2 table; older tables
    // get estimates from the ascender.
    m.fwdCapHeight = static_cast<FWORD>(os2 != nullptr && os2->version >= 2 ? os2->sCapHeight : face->ascender);
    m.fwdXHeight = static_cast<FWORD>(os2 != nullptr && os2->version >= 2 ? os2->sxHeight : face->ascender / 2);
    m.fwdUnderscoreSize = static_cast<FWORD>(face->underline_thickness);
    m.fwdUnderscorePosition = static_cast<FWORD>(face->underline_position);
    m.fwdStrikeoutSize = static_cast<FWORD>(os2 != nullptr ? os2->yStrikeoutSize : face->underline_thickness);
    m.fwdStrikeoutPosition = static_cast<FWORD>(os2 != nullptr ? os2->yStrikeoutPosition : face->ascender / 3);
    m.chFirstChar = 0x20;
    m.chLastChar = 0xFF;
    m.chDefaultChar = 0x1F;
    m.chBreakChar = 0x20;
    m.wcFirstChar = 0x20;
    m.wcLastChar = 0xFFFC;
    m.wcDefaultChar = 0x1F;
    m.wcBreakChar = 0x20;
    m.ptlBaseline = POINTL{1, 0};
    m.ptlAspect = POINTL{1, 1};
    m.ptlCaret = POINTL{0, 1};
    // Top takes yMax and bottom yMin because the box is in font units with y up.
    m.rclFontBox = RECTL{static_cast<LONG>(face->bbox.xMin), static_cast<LONG>(face->bbox.yMax),
                         static_cast<LONG>(face->bbox.xMax), static_cast<LONG>(face->bbox.yMin)};
    if (os2 != nullptr) std::memcpy(m.achVendId, os2->achVendID, 4);
    // Reserves room for the structure first, so the names land behind it and their offsets count
    // from the block's start.
    std::vector<uint8_t> block(sizeof(IFIMETRICS));
    const std::u16string family = qvplat::FromUtf8(face->family_name ? face->family_name : "");
    const std::u16string style = qvplat::FromUtf8(face->style_name ? face->style_name : "");
    // The face name from the font lookup takes precedence over the family name stored in the file.
    AppendName(&block, &m.dpwszFamilyName, font->faceName.empty() ? family : font->faceName);
    AppendName(&block, &m.dpwszStyleName, style);
    AppendName(&block, &m.dpwszFaceName, font->faceName.empty() ? family : font->faceName);
    AppendName(&block, &m.dpwszUniqueName, family + u" " + style);
    m.cjThis = static_cast<ULONG>(block.size());
    // Copied in only now, because the name offsets and cjThis are known only after the last name
    // has been appended.
    std::memcpy(block.data(), &m, sizeof(m));
    font->ifi = std::move(block);
  }
  return reinterpret_cast<IFIMETRICS*>(font->ifi.data());
}

XFORMOBJ* WINAPI FONTOBJ_pxoGetXform(FONTOBJ* pfo) {
  Font* font = FontOf(pfo);
  return font != nullptr ? font->xform : nullptr;
}

// Returns the raw bytes of the font file, kept in memory until DeleteFont. A device font has an
// empty path, so nothing is read and the result is null.
PVOID WINAPI FONTOBJ_pvTrueTypeFontFile(FONTOBJ* pfo, ULONG* pcjFile) {
  Font* font = FontOf(pfo);
  if (font == nullptr) return nullptr;
  std::lock_guard guard(FreeTypeLock());
  // An unsuccessful read leaves the vector empty, so the next call tries again.
  if (font->file.empty()) {
    std::ifstream in(font->path, std::ios::binary);
    font->file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (font->file.empty()) return nullptr;
  if (pcjFile != nullptr) *pcjFile = static_cast<ULONG>(font->file.size());
  return font->file.data();
}

// Serves one glyph per call, as a monochrome bitmap or as a path, and returns 1 on success or 0 on
// failure. The handle is a FreeType glyph index, as CreateString stores it.
ULONG WINAPI FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph) {
  Font* font = FontOf(pfo);
  if (font == nullptr || font->face == nullptr || phg == nullptr || ppvGlyph == nullptr || cGlyph != 1) return 0;
  std::lock_guard guard(FreeTypeLock());
  FT_Face face = font->face;
  GLYPHDATA& g = font->glyph;
  g = GLYPHDATA{};
  g.hg = *phg;
  // A turned font gives its glyphs turned, as the page shows them; the
  // metrics along the baseline stay the upright glyph's.
  FT_Matrix turn{};
  const bool turned = GlyphTurn(*font, &turn);
  // The transform stays on the face and affects later loads, so it must be set before
  // FT_Load_Glyph and removed afterwards.
  FT_Set_Transform(face, turned ? &turn : nullptr, nullptr);
  // Clears the turn on each way out, the early returns included. It is declared after the lock
  // guard and so runs before the lock is released; otherwise another thread could measure an
  // advance on a turned face.
  struct Upright {
    FT_Face face;
    ~Upright() { FT_Set_Transform(face, nullptr, nullptr); }
  } upright{face};
  if (iMode == FO_GLYPHBITS) {
    if (FT_Load_Glyph(face, *phg, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return 0;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    const int width = static_cast<int>(bitmap.width), rows = static_cast<int>(bitmap.rows);
    // Rows are padded to whole bytes: a width of 10 needs 2.
    const int stride = (width + 7) / 8;
    // The bits follow the header directly. At least one byte is reserved, so an empty glyph such
    // as a space still has a valid structure.
    font->bits.assign(offsetof(GLYPHBITS, aj) + static_cast<size_t>(std::max(1, stride * rows)), 0);
    auto* bits = reinterpret_cast<GLYPHBITS*>(font->bits.data());
    // FreeType counts bitmap_top upwards from the baseline, the device downwards: a top of 12
    // becomes y = -12.
    bits->ptlOrigin = POINTL{face->glyph->bitmap_left, -face->glyph->bitmap_top};
    bits->sizlBitmap = SIZEL{width, rows};
    for (int y = 0; y < rows; ++y) {
      const uint8_t* source = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        // Copied row by row because FreeType's pitch can differ from the stride used here.
        std::memcpy(bits->aj + y * stride, source, static_cast<size_t>(stride));
      } else {
        // A glyph with one byte per pixel is reduced to one bit at half coverage, the leftmost
        // pixel in the highest bit: x = 10 sets 0x20 in the row's second byte.
        for (int x = 0; x < width; ++x)
          if (source[x] >= 128) bits->aj[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
    g.gdf.pgb = bits;
    // Right and bottom are exclusive: origin (1, -12) with an 8 by 12 bitmap gives (1, -12, 9, 0).
    g.rclInk = RECTL{bits->ptlOrigin.x, bits->ptlOrigin.y, bits->ptlOrigin.x + width, bits->ptlOrigin.y + rows};
  } else if (iMode == FO_PATHOBJ) {
    // Embedded bitmaps are ruled out because they carry no outline to decompose; a glyph that
    // still is not an outline yields 0.
    if (FT_Load_Glyph(face, *phg, FT_LOAD_NO_BITMAP) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return 0;
    // The path from the previous request is deleted here, so only the latest one is valid.
    if (font->outline) EngDeletePath(font->outline);
    font->outline = EngCreatePath();
    OutlineBuilder builder{font->outline};
    FT_Outline_Funcs funcs{};
    funcs.move_to = &OutlineBuilder::Move;
    funcs.line_to = &OutlineBuilder::Line;
    funcs.conic_to = &OutlineBuilder::Conic;
    funcs.cubic_to = &OutlineBuilder::Cubic;
    FT_Outline_Decompose(&face->glyph->outline, &funcs, &builder);
    // Closes the last contour, for which no further Move call arrives.
    PATHOBJ_bCloseFigure(font->outline);
    g.gdf.ppo = font->outline;
  } else {
    return 0;
  }
  // Shifting 26.6 right by 2 gives 28.4: an advance of 10 pixels, 640, becomes 160.
  g.fxD = static_cast<FIX>(face->glyph->metrics.horiAdvance >> 2);
  g.fxA = static_cast<FIX>(face->glyph->metrics.horiBearingX >> 2);
  g.fxAB = static_cast<FIX>((face->glyph->metrics.horiBearingX + face->glyph->metrics.width) >> 2);
  g.fxInkTop = static_cast<FIX>(-face->glyph->metrics.horiBearingY >> 2);
  g.fxInkBottom = static_cast<FIX>((face->glyph->metrics.height - face->glyph->metrics.horiBearingY) >> 2);
  // Shifting by 26 turns 6 fraction bits into the 32 of a 32.32 value. This advance has been
  // through the turn, unlike the horiAdvance used above, and y is negated for the device.
  g.ptqD.x = static_cast<LONGLONG>(face->glyph->advance.x) << 26;
  g.ptqD.y = static_cast<LONGLONG>(-face->glyph->advance.y) << 26;
  *ppvGlyph = &g;
  return 1;
}

// Lists the characters of the face up to 0xFFFF as runs of consecutive codes with their glyph
// indices. It is built once and then served from the font; device fonts get null.
FD_GLYPHSET* WINAPI FONTOBJ_pfdg(FONTOBJ* pfo) {
  Font* font = FontOf(pfo);
  if (font == nullptr || font->face == nullptr) return nullptr;
  std::lock_guard guard(FreeTypeLock());
  if (font->glyphSet.empty()) {
    std::vector<std::pair<WCHAR, std::vector<HGLYPH>>> runs;
    FT_UInt glyph = 0;
    size_t total = 0;
    // FreeType walks the character map in ascending order and reports glyph 0 at its end. The
    // ascending order is what lets consecutive codes be gathered into runs.
    for (FT_ULong c = FT_Get_First_Char(font->face, &glyph); glyph != 0 && c <= 0xFFFF;
         c = FT_Get_Next_Char(font->face, c, &glyph)) {
      const auto w = static_cast<WCHAR>(c);
      // A new run starts at a gap or when the current one reaches the limit of the 16-bit cGlyphs.
      // After 0x20 to 0x7E (95 characters) the next expected code is 0x7F, so 0xA0 opens a new
      // run.
      if (runs.empty() || runs.back().first + runs.back().second.size() != w || runs.back().second.size() == 0xFFFF)
        runs.push_back({w, {}});
      runs.back().second.push_back(glyph);
      ++total;
    }
    // The buffer holds the header, the run table and then the handles. Its full size is fixed
    // before any pointer into it is taken.
    const size_t head = offsetof(FD_GLYPHSET, awcrun) + sizeof(WCRUN) * std::max<size_t>(runs.size(), 1);
    font->glyphSet.assign(head + sizeof(HGLYPH) * total, 0);
    auto* set = reinterpret_cast<FD_GLYPHSET*>(font->glyphSet.data());
    set->cjThis = static_cast<ULONG>(font->glyphSet.size());
    set->flAccel = GS_16BIT_HANDLES;
    set->cGlyphsSupported = static_cast<ULONG>(total);
    set->cRuns = static_cast<ULONG>(runs.size());
    auto* handles = reinterpret_cast<HGLYPH*>(font->glyphSet.data() + head);
    for (size_t i = 0; i < runs.size(); ++i) {
      set->awcrun[i].wcLow = runs[i].first;
      set->awcrun[i].cGlyphs = static_cast<USHORT>(runs[i].second.size());
      // Points to where this run's handles begin; the loop below then moves the cursor to the
      // start of the next run.
      set->awcrun[i].phg = handles;
      for (HGLYPH h : runs[i].second) *handles++ = h;
    }
  }
  return reinterpret_cast<FD_GLYPHSET*>(font->glyphSet.data());
}

// Handles are plain glyph indices, so the list is 0 to num_glyphs - 1. With a null phg only the
// count is returned, which lets a caller size the array first; the array must hold that many
// entries.
ULONG WINAPI FONTOBJ_cGetAllGlyphHandles(FONTOBJ* pfo, HGLYPH* phg) {
  Font* font = FontOf(pfo);
  if (font == nullptr || font->face == nullptr) return 0;
  const ULONG count = static_cast<ULONG>(font->face->num_glyphs);
  if (phg != nullptr)
    for (ULONG i = 0; i < count; ++i) phg[i] = i;
  return count;
}

}  // extern "C"
