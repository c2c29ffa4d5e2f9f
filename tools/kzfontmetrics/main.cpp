// kzfontmetrics: measures metric-compatible TrueType faces with FreeType and
// writes the table the P7410's resident-font records are made from: for each
// face the advance widths of the single-byte codes 0x20-0xFF (Windows code
// page 1252, in units of 1/1000 em; 0xFFFF where the face has no glyph) and
// its vertical metrics, and the kerning pairs of the printable ASCII
// characters from the face's kern table.
//
//   kzfontmetrics FONT-FOLDER OUTPUT.inc
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// The faces measured: the name the table gives them and their file.
constexpr struct {
  const char* name;
  const char* file;
} kSources[] = {
    {"SansRegular", "liberation/LiberationSans-Regular.ttf"},
    {"SansBold", "liberation/LiberationSans-Bold.ttf"},
    {"SansItalic", "liberation/LiberationSans-Italic.ttf"},
    {"SansBoldItalic", "liberation/LiberationSans-BoldItalic.ttf"},
    {"NarrowRegular", "liberation/LiberationSansNarrow-Regular.ttf"},
    {"NarrowBold", "liberation/LiberationSansNarrow-Bold.ttf"},
    {"NarrowItalic", "liberation/LiberationSansNarrow-Italic.ttf"},
    {"NarrowBoldItalic", "liberation/LiberationSansNarrow-BoldItalic.ttf"},
    {"SerifRegular", "liberation/LiberationSerif-Regular.ttf"},
    {"SerifBold", "liberation/LiberationSerif-Bold.ttf"},
    {"SerifItalic", "liberation/LiberationSerif-Italic.ttf"},
    {"SerifBoldItalic", "liberation/LiberationSerif-BoldItalic.ttf"},
    {"MonoRegular", "liberation/LiberationMono-Regular.ttf"},
    {"MonoBold", "liberation/LiberationMono-Bold.ttf"},
    {"MonoItalic", "liberation/LiberationMono-Italic.ttf"},
    {"MonoBoldItalic", "liberation/LiberationMono-BoldItalic.ttf"},
    {"WideSansRegular", "dejavu/DejaVuSans.ttf"},
    {"WideSansBold", "dejavu/DejaVuSans-Bold.ttf"},
    {"WideSansItalic", "dejavu/DejaVuSans-Oblique.ttf"},
    {"WideSansBoldItalic", "dejavu/DejaVuSans-BoldOblique.ttf"},
    {"BookRegular", "dejavu/DejaVuSerif.ttf"},
    {"BookBold", "dejavu/DejaVuSerif-Bold.ttf"},
    {"BookItalic", "dejavu/DejaVuSerif-Italic.ttf"},
    {"BookBoldItalic", "dejavu/DejaVuSerif-BoldItalic.ttf"},
    {"CondensedSerifBold", "dejavu/DejaVuSerifCondensed-Bold.ttf"},
    {"GothicRegular", "dejavu/DejaVuSansMono.ttf"},
    {"GothicBold", "dejavu/DejaVuSansMono-Bold.ttf"},
    {"GothicItalic", "dejavu/DejaVuSansMono-Oblique.ttf"},
};

// Code page 1252 from 0x80 to 0x9F (0: not assigned).
constexpr char32_t k1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0};

char32_t From1252(unsigned code) {
  if (code >= 0x80 && code < 0xA0) return k1252High[code - 0x80];
  return code == 0x7F ? 0 : code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kzfontmetrics FONT-FOLDER OUTPUT.inc\n";
    return 2;
  }
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return 1;
  std::ofstream out(argv[2], std::ios::trunc);
  out << "// Made by tools/kzfontmetrics from metric-compatible faces of the build machine;\n"
         "// do not edit. Widths of the codes 0x20-0xFF in 1/1000 em (0xFFFF: no glyph),\n"
         "// kerning pairs (first, second, amount in 1/1000 em).\n";
  std::string faces;
  for (const auto& source : kSources) {
    const std::string path = std::string(argv[1]) + "/" + source.file;
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
      std::cerr << "kzfontmetrics: cannot read " << path << "\n";
      return 1;
    }
    const double unit = 1000.0 / face->units_per_EM;
    auto scaled = [&](double v) { return static_cast<int>(std::lround(v * unit)); };
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    if (os2 == nullptr || post == nullptr || hhea == nullptr) {
      std::cerr << "kzfontmetrics: " << path << " lacks OS/2, post or hhea\n";
      return 1;
    }
    // Faces whose OS/2 table is too old to say: the heights of H and x.
    auto height = [&](char32_t c, int given) {
      if (given != 0) return scaled(given);
      const FT_UInt g = FT_Get_Char_Index(face, c);
      if (g == 0 || FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE) != 0) return 0;
      return scaled(face->glyph->metrics.horiBearingY);
    };
    const int capHeight = height(U'H', os2->version >= 2 ? os2->sCapHeight : 0);
    const int xHeight = height(U'x', os2->version >= 2 ? os2->sxHeight : 0);
    int maximum = 0;
    std::string widths;
    for (unsigned code = 0x20; code <= 0xFF; ++code) {
      const char32_t c = From1252(code);
      const FT_UInt glyph = c != 0 ? FT_Get_Char_Index(face, c) : 0;
      int width = 0xFFFF;
      if (glyph != 0 && FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) == 0) {
        width = scaled(face->glyph->metrics.horiAdvance);
        if (width > maximum) maximum = width;
      }
      widths += std::to_string(width) + ((code & 15) == 15 ? ",\n     " : ", ");
    }
    // Kerning of the printable ASCII characters.
    std::string pairs;
    int pairCount = 0;
    if (FT_HAS_KERNING(face)) {
      for (unsigned left = 0x21; left < 0x7F; ++left) {
        for (unsigned right = 0x21; right < 0x7F; ++right) {
          FT_Vector k{};
          if (FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right), FT_KERNING_UNSCALED,
                             &k) != 0)
            continue;
          const int amount = scaled(k.x);
          if (amount == 0) continue;
          pairs += "{" + std::to_string(left) + ", " + std::to_string(right) + ", " + std::to_string(amount) + "}, ";
          if (++pairCount % 8 == 0) pairs += "\n    ";
        }
      }
    }
    const std::string kerning = pairCount != 0 ? std::string("kKerning") + source.name : "nullptr";
    if (pairCount != 0) out << "constexpr KerningPair " << kerning << "[] = {\n    " << pairs << "};\n";
    // name, weight, italic angle (tenths of a degree), ascent, descent, line gap,
    // cap height, x height, strike-out position and size, underline thickness,
    // superscript size and offset, subscript size and offset, maximum width,
    // the kerning pairs and their count, the widths.
    std::ostringstream entry;
    entry << "{\"" << source.name << "\", " << os2->usWeightClass << ", "
        << static_cast<int>(std::lround(post->italicAngle / 65536.0 * 10)) << ", " << scaled(os2->usWinAscent) << ", "
        << scaled(os2->usWinDescent) << ", " << scaled(hhea->Line_Gap) << ", " << capHeight << ", "
          << xHeight << ", " << scaled(os2->yStrikeoutPosition) << ", " << scaled(os2->yStrikeoutSize) << ", " << scaled(post->underlineThickness) << ", " << scaled(os2->ySuperscriptYSize) << ", "
        << scaled(os2->ySuperscriptYOffset) << ", " << scaled(os2->ySubscriptYSize) << ", "
        << scaled(os2->ySubscriptYOffset) << ", " << maximum << ", " << kerning << ", " << pairCount
        << ",\n    {" << widths << "}},\n";
    faces += entry.str();
    FT_Done_Face(face);
  }
  out << "constexpr MeasuredFace kMeasured[] = {\n" << faces << "};\n";
  FT_Done_FreeType(library);
  return out ? 0 : 1;
}
