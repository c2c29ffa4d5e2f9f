// The page-description script of the print host: a small text format of our
// own that says what an application draws on each page, so that the same
// pages print again and again.
//
//   # a comment (also after a statement)
//   document "Quarterly report"          the document's name (once, first)
//   page                                 starts a page
//   font "Arial" 12 [bold] [italic]      the face and size (points) of text
//   font "Courier" 10 device             a font the printer has (a device font the driver offers)
//   font "Arial" 48 angle 45             text turned counter-clockwise by the angle (degrees)
//   ink 60                               how dark text and lines are: 0 white ... 100 black
//   text 20 30 "Hello"                   text whose baseline starts at (20 mm, 30 mm)
//   line 20 35 190 35 [width 0.5]        a line
//   rectangle 20 40 80 30 [width 0.3] [fill 25]
//   curve 20 80 60 40 100 120 140 80 [width 0.5]    a Bezier curve: start, two controls, end
//   picture 120 40 60 45 "logo.png"      a PNG picture in that box (file beside the script)
//   copies 3 [collate]                   the number of copies (once, before the first page)
//   set Duplex DuplexLongEdge            a setting of the document (a feature and one of its
//                                        options, as the queue's settings name them), made in its
//                                        DEVMODE through the printer's rules (before the first page);
//                                        "set PageOrder BackToFront" prints the last page first
//   escape 0x1071 "08000000 0100 0111"   an escape on the printer DC with its input bytes in
//                                        hexadecimal: before the first page it goes before the
//                                        document starts, else where it stands on its page
//   bitmap 20 40 60 45 8 [source 64 48] [clip 30 50 20 20] [copy]
//                                        a made-up bitmap of 1, 4, 8, 16, 24 or 32 bits a pixel
//                                        (bands of colours and greys) stretched into the box, or
//                                        copied pixel for pixel; optionally clipped to a box
//
// Lines and curves take "join round|bevel|miter" and "cap round|square|butt"
// (wide lines); rectangles "hatch 0..5" (a hatched fill in the ink).
//
// Positions and lengths are millimetres from the paper's top-left corner;
// a line width of 0 is the thinnest line the device draws. A rectangle with
// neither width nor fill has an outline of 0.25 mm.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kzprint {

// A script that cannot be read: the message names the file and the line.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Point {
  double x = 0, y = 0;  // millimetres
};

struct FontChoice {
  std::u16string face = u"Arial";
  double points = 12;
  bool bold = false;
  bool italic = false;
  bool device = false;  // one of the printer's own fonts, by its face name
  double angle = 0;     // degrees counter-clockwise, -360 ... 360
};

struct Operation {
  enum class Kind { Text, Line, Rectangle, Curve, Picture, Bitmap, Escape };
  Kind kind = Kind::Text;
  std::vector<Point> points;  // text: its origin; line: 2; rectangle, picture: corner and size; curve: 4
  double width = 0;           // line width (mm); -1: no outline
  int fill = -1;              // rectangle fill darkness 0..100, -1: none
  int ink = 100;              // darkness of text and outlines
  FontChoice font;            // text
  std::u16string text;        // text
  std::filesystem::path picture;  // picture: the PNG file
  uint32_t escape = 0;            // escape: its code
  std::vector<uint8_t> input;     // escape: its input bytes
  int join = -1, cap = -1;        // line attributes (JOIN_*, ENDCAP_*), -1: round
  int hatch = -1;                 // rectangle: a hatched fill (HS_*)
  int bits = 0;                   // bitmap: bits per pixel
  int sourceWidth = 64, sourceHeight = 48;  // bitmap: its pixels
  bool copy = false;              // bitmap: copied, not stretched
  bool clipped = false;           // a clip box in `clip`
  Point clipAt, clipSize;
};

struct Page {
  std::vector<Operation> operations;
};

struct Document {
  std::u16string name;
  std::vector<Page> pages;
  int copies = 0;  // 0: as the queue's settings say
  bool collate = false;
  // Feature and option of each "set", in order; the rest as the queue's settings say.
  std::vector<std::pair<std::string, std::string>> settings;
  std::vector<Operation> startEscapes;  // sent before the document starts
};

// Reads a script; `folder` is where picture files are looked for (the
// script's own folder). Throws ScriptError naming `sourceName` and the line.
Document ParseScript(const std::string& text, const std::string& sourceName, const std::filesystem::path& folder);
// Reads the script file.
Document LoadScript(const std::filesystem::path& file);

}  // namespace kzprint
