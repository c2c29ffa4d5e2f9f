// Fonts: Windows face names are matched to installed faces through
// fontconfig, glyphs come from FreeType. Sizes and metrics follow GDI: a
// negative height is the em size in pixels, a positive one the cell height
// (the face's Windows ascent plus descent), and the text metrics come from
// the face's OS/2 table as GDI reads them.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "raster/raster.h"

namespace qvplat::raster {
namespace {

// Windows faces and the installed families that stand in for them, chosen
// for the same metrics (Liberation) or, for the Far-East faces, the script.
struct FaceAlias {
  const char16_t* windows;
  const char* family;
};
constexpr FaceAlias kAliases[] = {
    {u"MS Shell Dlg", "Liberation Sans"},   {u"MS Shell Dlg 2", "Liberation Sans"},
    {u"Tahoma", "Liberation Sans"},         {u"MS Sans Serif", "Liberation Sans"},
    {u"Microsoft Sans Serif", "Liberation Sans"}, {u"Segoe UI", "Liberation Sans"},
    {u"Arial", "Liberation Sans"},          {u"Helvetica", "Liberation Sans"},
    {u"System", "Liberation Sans"},         {u"Verdana", "DejaVu Sans"},
    {u"Times New Roman", "Liberation Serif"}, {u"Times", "Liberation Serif"},
    {u"Courier New", "Liberation Mono"},    {u"Courier", "Liberation Mono"},
    {u"Lucida Console", "Liberation Mono"}, {u"Consolas", "Liberation Mono"},
    {u"MS UI Gothic", "WenQuanYi Micro Hei"}, {u"MS Gothic", "WenQuanYi Micro Hei"},
    {u"MS PGothic", "WenQuanYi Micro Hei"}, {u"MS Mincho", "WenQuanYi Micro Hei"},
    {u"Meiryo", "WenQuanYi Micro Hei"},     {u"Meiryo UI", "WenQuanYi Micro Hei"},
    {u"SimSun", "WenQuanYi Micro Hei"},     {u"Microsoft YaHei", "WenQuanYi Micro Hei"},
    {u"PMingLiU", "WenQuanYi Micro Hei"},   {u"Gulim", "WenQuanYi Micro Hei"},
    {u"Malgun Gothic", "WenQuanYi Micro Hei"},
};
// The dialog faces keep Tahoma's line height (its Windows ascent and descent
// per 2048 units of em), which the stand-in lacks: dialog units follow the
// character height, and 8 points must give Windows' 13 pixels, not 12.
struct LineHeight {
  const char16_t* windows;
  int ascent, descent;
};
constexpr LineHeight kLineHeights[] = {
    {u"MS Shell Dlg", 2049, 423}, {u"MS Shell Dlg 2", 2049, 423}, {u"Tahoma", 2049, 423}};
constexpr const char* kDefaultFamily = "Liberation Sans";
// Text below this many pixels per em (12 points at 96 dpi) is drawn without smoothing.
constexpr int kSmoothFrom = 16;
constexpr const char* kFarEastFamily = "WenQuanYi Micro Hei";

std::mutex& FontLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}

struct FoundFace {
  std::string file;
  int index = 0;
  bool embolden = false;
  bool oblique = false;
};

// The file fontconfig picks for a family, weight and slant.
FoundFace MatchOnce(const std::string& family, int weight, bool italic) {
  FoundFace found;
  static bool ready = FcInit();
  (void)ready;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  const int fcWeight = weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
  FcPatternAddInteger(pat, FC_WEIGHT, fcWeight);
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  if (match) {
    FcChar8* file = nullptr;
    int index = 0, gotWeight = FC_WEIGHT_REGULAR, gotSlant = FC_SLANT_ROMAN;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) found.file = reinterpret_cast<char*>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &gotWeight);
    FcPatternGetInteger(match, FC_SLANT, 0, &gotSlant);
    found.index = index;
    found.embolden = fcWeight == FC_WEIGHT_BOLD && gotWeight < FC_WEIGHT_DEMIBOLD;
    found.oblique = italic && gotSlant == FC_SLANT_ROMAN;
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return found;
}

// What fontconfig answered, kept until the fonts the process added from
// memory change (FontsAddedChanged): a family's file may then be another, or
// gone (a memory font's file is its descriptor, whose number a later file
// takes), and a face not installed before may be now. The caller holds
// FontLock.
using MatchKey = std::tuple<std::string, bool, bool>;
std::map<MatchKey, FoundFace>& KnownMatches() {
  static auto* known = new std::map<MatchKey, FoundFace>;
  return *known;
}
std::map<std::u16string, std::pair<bool, std::string>>& KnownFamilies() {
  static auto* families = new std::map<std::u16string, std::pair<bool, std::string>>;
  return *families;
}

// Fontconfig is asked once per family, weight class and slant.
FoundFace Match(const std::string& family, int weight, bool italic) {
  auto* known = &KnownMatches();
  const MatchKey key{family, weight >= 600, italic};
  if (auto it = known->find(key); it != known->end()) return it->second;
  FoundFace found = MatchOnce(family, weight, italic);
  known->emplace(key, found);
  return found;
}

std::string InstalledFamilyOnce(const std::u16string& face, bool* installed);

// The family for a Windows face name (and the name the font then answers to).
std::string FamilyFor(const FontRequest& r, std::u16string* answerName) {
  if (r.face.empty()) {
    *answerName = r.charset == 128 || r.charset == 129 || r.charset == 134 || r.charset == 136 ? u"MS UI Gothic"
                                                                                                 : u"Arial";
    return r.charset == 128 || r.charset == 129 || r.charset == 134 || r.charset == 136 ? kFarEastFamily
                                                                                         : kDefaultFamily;
  }
  for (const FaceAlias& a : kAliases)
    if (EqualNoCase(r.face, a.windows)) {
      *answerName = a.windows;
      return a.family;
    }
  // An installed family by its own name; anything else falls back to the
  // default face, as Windows substitutes a face it does not have. The list
  // of installed families is asked once per name (the caller holds FontLock).
  auto* families = &KnownFamilies();
  const std::u16string upper = ToUpper(r.face);
  auto it = families->find(upper);
  if (it == families->end()) {
    bool installed = false;
    std::string family = InstalledFamilyOnce(r.face, &installed);
    it = families->emplace(upper, std::make_pair(installed, family)).first;
  }
  if (it->second.first) {
    *answerName = FromUtf8(it->second.second);
    return it->second.second;
  }
  *answerName = u"Arial";
  return kDefaultFamily;
}

std::string InstalledFamilyOnce(const std::u16string& face, bool* found) {
  FontRequest r;
  r.face = face;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(""));
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(nullptr, pat, os);
  bool installed = false;
  std::string family;
  if (set)
    for (int i = 0; i < set->nfont && !installed; ++i) {
      FcChar8* name = nullptr;
      for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n)
        if (EqualNoCase(FromUtf8(reinterpret_cast<char*>(name)), r.face)) {
          installed = true;
          family = reinterpret_cast<char*>(name);
          break;
        }
    }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  *found = installed;
  return family;
}

struct Glyph {
  int width = 0, rows = 0, left = 0, top = 0, advance = 0;
  std::vector<uint8_t> coverage;
};

class FtFont : public Font {
 public:
  FtFont(const FontRequest& request) : request_(request) {
    std::u16string answer;
    std::string family = FamilyFor(request, &answer);
    FoundFace found = Match(family, request.weight, request.italic);
    if (found.file.empty() || FT_New_Face(Library(), found.file.c_str(), found.index, &face_) != 0) {
      found = Match(kDefaultFamily, request.weight, request.italic);
      face_ = nullptr;
      if (!found.file.empty()) FT_New_Face(Library(), found.file.c_str(), found.index, &face_);
    }
    embolden_ = found.embolden;
    oblique_ = found.oblique;
    metrics_.face = answer;
    Size();
  }
  ~FtFont() override {
    if (face_) FT_Done_Face(face_);
    delete fallback_;
  }

  const FontMetrics& Metrics() const override { return metrics_; }

  std::vector<int> Advances(std::u16string_view text) const override {
    std::lock_guard guard(FontLock());
    std::vector<int> out(text.size(), 0);
    ForEachChar(text, [&](size_t i, char32_t c) { out[i] = GlyphFor(c).advance; });
    return out;
  }

  void Draw(const Surface& s, const Region& clip, int x, int y, std::u16string_view text, uint32_t pixel,
            const int* dx) const override {
    if (!s.Valid()) return;
    std::lock_guard guard(FontLock());
    int pen = x;
    const int start = x;
    std::vector<size_t> positions;
    ForEachChar(text, [&](size_t i, char32_t c) {
      const Glyph& g = GlyphFor(c);
      Blend(s, clip, pen + g.left, y - g.top, g, pixel);
      int advance = g.advance;
      if (dx) {
        advance = dx[i];
        if (i + 1 < text.size() && (text[i] & 0xFC00) == 0xD800) advance += dx[i + 1];
      }
      pen += advance;
    });
    if (request_.underline || request_.strikeOut) {
      const int thickness = std::max(1, static_cast<int>(std::lround(metrics_.height / 14.0 * 0.75)));
      if (request_.underline) {
        int uy = y + std::max(1, metrics_.descent / 2);
        FillRect(s, clip, {start, uy, pen, uy + thickness}, pixel);
      }
      if (request_.strikeOut) {
        int sy = y - std::max(1, (metrics_.ascent - metrics_.internalLeading) * 2 / 5);
        FillRect(s, clip, {start, sy, pen, sy + thickness}, pixel);
      }
    }
  }

  bool Outline(std::u16string_view text, int x, int y, std::vector<OutlinePoint>* out) const override {
    if (!face_ || out == nullptr) return false;
    std::lock_guard guard(FontLock());
    struct Walk {
      std::vector<OutlinePoint>* out;
      double originX, originY;
      FT_Vector last{0, 0};
      bool open = false;
      OutlinePoint At(const FT_Vector& v, uint8_t type) const {
        return {originX + v.x / 64.0, originY - v.y / 64.0, type};
      }
      void Close() {
        if (open && !out->empty()) out->back().type |= 1;
        open = false;
      }
    };
    static const FT_Outline_Funcs kFuncs = {
        [](const FT_Vector* to, void* user) {
          auto* w = static_cast<Walk*>(user);
          w->Close();
          w->out->push_back(w->At(*to, 6));
          w->last = *to;
          w->open = true;
          return 0;
        },
        [](const FT_Vector* to, void* user) {
          auto* w = static_cast<Walk*>(user);
          w->out->push_back(w->At(*to, 2));
          w->last = *to;
          return 0;
        },
        [](const FT_Vector* control, const FT_Vector* to, void* user) {
          // A quadratic curve as the cubic that draws the same.
          auto* w = static_cast<Walk*>(user);
          const FT_Vector c1{w->last.x + (control->x - w->last.x) * 2 / 3, w->last.y + (control->y - w->last.y) * 2 / 3};
          const FT_Vector c2{to->x + (control->x - to->x) * 2 / 3, to->y + (control->y - to->y) * 2 / 3};
          w->out->push_back(w->At(c1, 4));
          w->out->push_back(w->At(c2, 4));
          w->out->push_back(w->At(*to, 4));
          w->last = *to;
          return 0;
        },
        [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
          auto* w = static_cast<Walk*>(user);
          w->out->push_back(w->At(*c1, 4));
          w->out->push_back(w->At(*c2, 4));
          w->out->push_back(w->At(*to, 4));
          w->last = *to;
          return 0;
        },
        0, 0};
    double pen = x;
    bool any = false;
    ForEachChar(text, [&](size_t, char32_t c) {
      const FT_UInt index = c < 0x20 ? 0 : FT_Get_Char_Index(face_, c);
      if (index == 0 || FT_Load_Glyph(face_, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) return;
      FT_GlyphSlot slot = face_->glyph;
      if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (embolden_) FT_Outline_Embolden(&slot->outline, std::max<FT_Pos>(32, ppem_ * 2));
        Walk walk{out, pen, static_cast<double>(y)};
        FT_Outline_Decompose(&slot->outline, &kFuncs, &walk);
        walk.Close();
        any = true;
      }
      pen += GlyphFor(c).advance;
    });
    return any;
  }

 private:
  template <class F>
  static void ForEachChar(std::u16string_view text, F&& f) {
    for (size_t i = 0; i < text.size(); ++i) {
      char32_t c = text[i];
      if ((c & 0xFC00) == 0xD800 && i + 1 < text.size() && (text[i + 1] & 0xFC00) == 0xDC00) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        f(i, c);
        ++i;
        continue;
      }
      f(i, c);
    }
  }

  void Size() {
    if (!face_) return;
    const TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    const TT_HoriHeader* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face_, FT_SFNT_HHEA));
    const double upm = face_->units_per_EM > 0 ? face_->units_per_EM : 2048;
    double winAscent = os2 ? os2->usWinAscent : face_->ascender;
    double winDescent = os2 ? os2->usWinDescent : -face_->descender;
    for (const LineHeight& l : kLineHeights)
      if (EqualNoCase(request_.face, l.windows)) {
        winAscent = l.ascent * upm / 2048.0;
        winDescent = l.descent * upm / 2048.0;
      }
    if (winAscent + winDescent <= 0) {
      winAscent = upm * 0.9;
      winDescent = upm * 0.2;
    }
    int height = request_.height;
    if (height == 0) height = 16;  // GDI's default size
    double ppem = height < 0 ? -height : height * upm / (winAscent + winDescent);
    ppem = std::max(1.0, std::min(ppem, 2000.0));
    const int ppemInt = std::max(1, static_cast<int>(std::lround(ppem)));
    const double scale = ppemInt / upm;
    metrics_.ascent = static_cast<int>(std::lround(winAscent * scale));
    metrics_.descent = static_cast<int>(std::lround(winDescent * scale));
    metrics_.height = metrics_.ascent + metrics_.descent;
    metrics_.internalLeading = std::max(0, metrics_.height - ppemInt);
    if (hhea && os2) {
      double gap = hhea->Line_Gap - ((winAscent + winDescent) - (hhea->Ascender - hhea->Descender));
      metrics_.externalLeading = std::max(0, static_cast<int>(std::lround(gap * scale)));
    }
    int naturalAverage = os2 && os2->xAvgCharWidth > 0 ? static_cast<int>(std::lround(os2->xAvgCharWidth * scale))
                                                       : std::max(1, ppemInt / 2);
    int widthPpem = ppemInt;
    if (request_.width > 0 && naturalAverage > 0) {
      widthPpem = std::max(1, static_cast<int>(std::lround(ppemInt * static_cast<double>(request_.width) / naturalAverage)));
      naturalAverage = request_.width;
    }
    FT_Set_Pixel_Sizes(face_, static_cast<FT_UInt>(widthPpem), static_cast<FT_UInt>(ppemInt));
    if (oblique_) {
      FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
      FT_Set_Transform(face_, &shear, nullptr);
    }
    metrics_.aveCharWidth = naturalAverage;
    metrics_.maxCharWidth = static_cast<int>(std::lround((face_->bbox.xMax - face_->bbox.xMin) * scale * widthPpem / ppemInt));
    metrics_.weight = request_.weight >= 600 ? 700 : (request_.weight > 0 ? request_.weight : 400);
    metrics_.italic = request_.italic;
    metrics_.underline = request_.underline;
    metrics_.strikeOut = request_.strikeOut;
    metrics_.fixedPitch = FT_IS_FIXED_WIDTH(face_);
    metrics_.charset = request_.charset == 1 ? 0 : request_.charset;
    ppem_ = ppemInt;
    widthPpem_ = widthPpem;
  }

  const Glyph& GlyphFor(char32_t c) const {
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) return it->second;
    Glyph& g = glyphs_[c];
    if (!face_) return g;
    FT_UInt index = FT_Get_Char_Index(face_, c);
    if (index == 0 && c >= 0x2E80 && !farEast_) {
      // Characters the face lacks come from the Far-East face, as Windows links fonts.
      if (!fallback_) {
        FontRequest r = request_;
        r.face = u"MS UI Gothic";
        if (r.height > 0) r.height = metrics_.height;
        fallback_ = new FtFont(r, true);
      }
      g = fallback_->GlyphFor(c);
      return g;
    }
    if (c < 0x20) index = 0;  // control characters draw nothing
    // Small text is drawn crisp, in whole pixels, as the classic look draws
    // it without font smoothing; larger text is smoothed.
    const bool crisp = ppem_ < kSmoothFrom;
    if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT | (crisp ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL)) != 0) return g;
    FT_GlyphSlot slot = face_->glyph;
    if (embolden_ && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Outline_Embolden(&slot->outline, std::max<FT_Pos>(32, ppem_ * 2));
      slot->advance.x += 64;
    }
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (c < 0x20) {
      g.advance = 0;
      return g;
    }
    if (FT_Render_Glyph(slot, crisp ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return g;
    const FT_Bitmap& bm = slot->bitmap;
    g.width = static_cast<int>(bm.width);
    g.rows = static_cast<int>(bm.rows);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
    const bool mono = bm.pixel_mode == FT_PIXEL_MODE_MONO;
    for (int y = 0; y < g.rows; ++y)
      for (int x = 0; x < g.width; ++x) {
        const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        g.coverage[static_cast<size_t>(y) * g.width + x] = mono ? (((row[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0) : row[x];
      }
    return g;
  }

  FtFont(const FontRequest& request, bool farEast) : FtFont(request) { farEast_ = farEast; }

  static void Blend(const Surface& s, const Region& clip, int x0, int y0, const Glyph& g, uint32_t pixel) {
    for (int y = 0; y < g.rows; ++y) {
      const int dy = y0 + y;
      if (dy < 0 || dy >= s.height) continue;
      uint32_t* row = s.Row(dy);
      const uint8_t* cov = g.coverage.data() + static_cast<size_t>(y) * g.width;
      clip.ClipSpan(dy, std::max(x0, 0), std::min(x0 + g.width, s.width), [&](int a, int b) {
        for (int x = a; x < b; ++x) {
          const uint32_t alpha = cov[x - x0];
          if (alpha == 0) continue;
          if (alpha == 255) {
            row[x] = (row[x] & 0xFF000000u) | (pixel & 0xFFFFFF);
            continue;
          }
          uint32_t out = row[x] & 0xFF000000u;
          for (int c = 0; c < 3; ++c) {
            uint32_t fg = (pixel >> (8 * c)) & 0xFF, bg = (row[x] >> (8 * c)) & 0xFF;
            out |= ((fg * alpha + bg * (255 - alpha) + 127) / 255) << (8 * c);
          }
          row[x] = out;
        }
      });
    }
  }

  FontRequest request_;
  FT_Face face_ = nullptr;
  bool embolden_ = false, oblique_ = false, farEast_ = false;
  int ppem_ = 0, widthPpem_ = 0;
  FontMetrics metrics_;
  mutable std::map<char32_t, Glyph> glyphs_;
  mutable FtFont* fallback_ = nullptr;
};

using FontKey = std::tuple<std::u16string, int, int, int, bool, bool, bool, int>;

}  // namespace

bool FindFontFile(const FontRequest& request, FontFile* file) {
  if (file == nullptr) return false;
  std::lock_guard guard(FontLock());
  std::u16string answer;
  FoundFace found = Match(FamilyFor(request, &answer), request.weight, request.italic);
  if (found.file.empty()) found = Match(kDefaultFamily, request.weight, request.italic);
  if (found.file.empty()) return false;
  *file = FontFile{found.file, found.index, found.embolden, found.oblique, answer};
  return true;
}

static std::map<FontKey, std::shared_ptr<Font>>& OpenFonts() {
  static auto* cache = new std::map<FontKey, std::shared_ptr<Font>>;
  return *cache;
}

void FontsAddedChanged() {
  std::lock_guard guard(FontLock());
  KnownMatches().clear();
  KnownFamilies().clear();
  // Fonts already made keep their faces (a DC may hold them); new ones are
  // looked up again.
  OpenFonts().clear();
}

std::shared_ptr<Font> Font::Open(const FontRequest& r) {
  FontKey key{ToUpper(r.face), r.height, r.width, r.weight >= 600 ? 700 : 400, r.italic, r.underline, r.strikeOut,
              r.charset};
  std::lock_guard guard(FontLock());
  auto* cache = &OpenFonts();
  auto it = cache->find(key);
  if (it != cache->end()) return it->second;
  auto font = std::make_shared<FtFont>(r);
  (*cache)[key] = font;
  return font;
}

int Font::Width(std::u16string_view text) const {
  int w = 0;
  for (int a : Advances(text)) w += a;
  return w;
}

std::vector<std::u16string> Font::Families() {
  std::lock_guard guard(FontLock());
  FcInit();
  std::vector<std::u16string> out;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(nullptr, pat, os);
  if (set)
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* name = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch) {
        std::u16string family = FromUtf8(reinterpret_cast<char*>(name));
        if (std::find(out.begin(), out.end(), family) == out.end()) out.push_back(family);
      }
    }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::u16string> WindowsFaceNames() {
  std::vector<std::u16string> out;
  for (const FaceAlias& a : kAliases) out.push_back(a.windows);
  for (auto& f : Font::Families())
    if (std::find_if(out.begin(), out.end(), [&](const std::u16string& n) { return EqualNoCase(n, f); }) == out.end())
      out.push_back(f);
  return out;
}

}  // namespace qvplat::raster
