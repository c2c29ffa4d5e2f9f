/*
 * Turns the text of a page script into a Document in one pass, a line at a time. Each line is
 * split into tokens, which a cursor then hands out in order, checking each argument as it is
 * taken. The statement's first word picks a branch that either changes state kept between lines
 * (font, ink, document settings) or fills an Operation for the newest page. Font and ink carry on
 * across page boundaries and are copied into operations, so the order of lines matters. The first
 * error throws ScriptError, so a caller gets a whole document or none.
 */
#include "PageScript.h"

#include <cctype>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "qvplat/machine.h"

namespace kzprint {
namespace {

// Limits that keep a page drawable: no position beyond a metre, no line
// wider than 5 cm, no font taller than 500 points.
constexpr double kMaxPosition = 1000;
constexpr double kMaxWidth = 50;
constexpr double kMaxPoints = 500;

// The quoted mark keeps a text such as "bold" from being read as an option word, and tells an
// empty quoted text from a missing one.
struct Token {
  std::string text;
  bool quoted = false;
};

class LineReader {
 public:
  LineReader(const std::string& source, int line) : source_(source), line_(line) {}

  [[noreturn]] void Fail(const std::string& why) const {
    throw ScriptError(source_ + ", line " + std::to_string(line_) + ": " + why);
  }

  // Blanks separate tokens and # ends the line except inside quotes: text 20 30 "a # b" # note
  // gives the four tokens text, 20, 30 and a # b. A carriage return counts as a blank, because
  // getline leaves it at the end of a CRLF line.
  std::vector<Token> Split(const std::string& text) const {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i;
      } else if (c == '#') {
        break;
      } else if (c == '"') {
        Token token{"", true};
        ++i;
        bool closed = false;
        while (i < text.size()) {
          char d = text[i++];
          if (d == '"') {
            closed = true;
            break;
          }
          // A backslash escapes only a quote or another backslash. Before any other character it
          // stays, so "C:\temp" keeps its backslash.
          if (d == '\\' && i < text.size() && (text[i] == '"' || text[i] == '\\')) d = text[i++];
          token.text += d;
        }
        if (!closed) Fail("a quoted text is not closed");
        tokens.push_back(std::move(token));
      } else {
        Token token;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '#')
          token.text += text[i++];
        tokens.push_back(std::move(token));
      }
    }
    return tokens;
  }

 private:
  // Only a reference, so the source name must outlive the reader.
  const std::string& source_;
  int line_;
};

// A cursor over one line's tokens. Token 0 is the statement's name, so the list must not be empty
// and reading starts at 1. The reading methods move on as they accept a token; Take leaves the
// cursor where it was when the word differs, so alternatives can be tried in turn.
class Statement {
 public:
  Statement(const LineReader& reader, std::vector<Token> tokens) : reader_(reader), tokens_(std::move(tokens)) {}

  const std::string& Name() const { return tokens_[0].text; }
  bool More() const { return next_ < tokens_.size(); }
  // The next word, if it is `word`.
  bool Take(const char* word) {
    if (next_ < tokens_.size() && !tokens_[next_].quoted && tokens_[next_].text == word) {
      ++next_;
      return true;
    }
    return false;
  }
  double Number(const char* what, double low, double high) {
    if (next_ >= tokens_.size() || tokens_[next_].quoted) reader_.Fail(Name() + ": " + what + " is missing");
    const std::string& text = tokens_[next_++].text;
    size_t used = 0;
    double value = 0;
    try {
      value = std::stod(text, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // The whole token must be used up: 12mm stops after 2 of 4 characters and fails, as does a
    // failed conversion, which leaves used at 0. stod also accepts "nan" and "inf"; a NaN would
    // pass both range comparisons below, so it is refused here.
    if (used != text.size() || !std::isfinite(value))
      reader_.Fail(Name() + ": " + what + " \"" + text + "\" is no number");
    if (value < low || value > high) {
      std::ostringstream range;
      range << Name() << ": " << what << " " << text << " is outside " << low << " to " << high;
      reader_.Fail(range.str());
    }
    return value;
  }
  // A whole number, decimal or with "0x" hexadecimal.
  uint32_t Integer(const char* what) {
    if (next_ >= tokens_.size() || tokens_[next_].quoted) reader_.Fail(Name() + ": " + what + " is missing");
    const std::string& text = tokens_[next_++].text;
    size_t used = 0;
    unsigned long value = 0;
    try {
      value = std::stoul(text, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    // The upper limit matters where unsigned long has 64 bits; where it has 32, stoul itself
    // throws on larger values.
    if (used != text.size() || value > 0xFFFFFFFFul) reader_.Fail(Name() + ": " + what + " \"" + text + "\" is no number");
    return static_cast<uint32_t>(value);
  }
  std::string Quoted(const char* what) {
    if (next_ >= tokens_.size() || !tokens_[next_].quoted)
      reader_.Fail(Name() + ": " + what + " (a quoted text) is missing");
    return tokens_[next_++].text;
  }
  // A word, quoted or not.
  std::string Word(const char* what) {
    if (next_ >= tokens_.size() || tokens_[next_].text.empty()) reader_.Fail(Name() + ": " + what + " is missing");
    return tokens_[next_++].text;
  }
  // Also the last branch of the option loops: a token is still left there, so this throws and the
  // loop cannot spin on an unknown word.
  void End() const {
    if (next_ < tokens_.size()) reader_.Fail(Name() + ": \"" + tokens_[next_].text + "\" is not understood");
  }
  // Negative coordinates are allowed, so a drawing may start off the paper; Size starts at 0.
  Point Position(const char* what) {
    Point p;
    p.x = Number(what, -kMaxPosition, kMaxPosition);
    p.y = Number(what, -kMaxPosition, kMaxPosition);
    return p;
  }
  Point Size(const char* what) {
    Point p;
    p.x = Number(what, 0, kMaxPosition);
    p.y = Number(what, 0, kMaxPosition);
    return p;
  }
  const LineReader& Reader() const { return reader_; }

 private:
  const LineReader& reader_;
  std::vector<Token> tokens_;
  size_t next_ = 1;
};

// Bytes that do not come back unchanged from the round trip through UTF-16 are refused.
std::u16string Utf16(const LineReader& reader, const std::string& text) {
  std::u16string wide = qvplat::FromUtf8(text);
  if (qvplat::ToUtf8(wide) != text) reader.Fail("the text is not UTF-8");
  return wide;
}

}  // namespace

Document ParseScript(const std::string& text, const std::string& sourceName, const std::filesystem::path& folder) {
  Document document;
  FontChoice font;
  int ink = 100;
  bool named = false;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    LineReader reader(sourceName, number);
    std::vector<Token> tokens = reader.Split(line);
    if (tokens.empty()) continue;
    if (tokens[0].quoted) reader.Fail("a statement starts with a word, not a quoted text");
    Statement s(reader, std::move(tokens));
    const std::string& name = s.Name();
    Operation op;
    if (name == "document") {
      // A separate flag is needed because an empty quoted name is accepted and still counts as
      // given.
      if (named || !document.pages.empty()) reader.Fail("document: the name comes once, before the first page");
      document.name = Utf16(reader, s.Quoted("the name"));
      named = true;
      s.End();
      continue;
    }
    if (name == "page") {
      s.End();
      document.pages.emplace_back();
      continue;
    }
    if (name == "font") {
      font.face = Utf16(reader, s.Quoted("the face name"));
      // The length is in UTF-16 units: 31 and the terminator fill the 32 of a LOGFONTW face name.
      if (font.face.empty() || font.face.size() > 31) reader.Fail("font: a face name has 1 to 31 characters");
      font.points = s.Number("the size", 1, kMaxPoints);
      // The font lives on between lines, so without this reset bold or an angle from an earlier
      // font statement would stick.
      font.bold = font.italic = font.device = false;
      font.angle = 0;
      while (s.More()) {
        if (s.Take("bold")) font.bold = true;
        else if (s.Take("italic")) font.italic = true;
        else if (s.Take("device")) font.device = true;
        else if (s.Take("angle")) font.angle = s.Number("the angle", -360, 360);
        else s.End();
      }
      continue;
    }
    if (name == "copies") {
      // 0 copies means not given yet; the accepted range starts at 1, so a second statement is
      // always noticed.
      if (!document.pages.empty() || document.copies != 0) reader.Fail("copies: once, before the first page");
      document.copies = static_cast<int>(std::lround(s.Number("the number", 1, 999)));
      document.collate = s.Take("collate");
      s.End();
      continue;
    }
    if (name == "set") {
      if (!document.pages.empty()) reader.Fail("set: the settings come before the first page");
      std::string feature = s.Word("the feature"), option = s.Word("the option");
      s.End();
      // Names are not checked here; repeated features are kept in script order.
      document.settings.emplace_back(std::move(feature), std::move(option));
      continue;
    }
    if (name == "ink") {
      ink = static_cast<int>(std::lround(s.Number("the darkness", 0, 100)));
      s.End();
      continue;
    }
    if (name == "text") {
      op.kind = Operation::Kind::Text;
      op.points = {s.Position("the position")};
      op.text = Utf16(reader, s.Quoted("the text"));
      op.font = font;
    } else if (name == "line" || name == "curve") {
      op.kind = name == "line" ? Operation::Kind::Line : Operation::Kind::Curve;
      for (int i = 0; i < (name == "line" ? 2 : 4); ++i) op.points.push_back(s.Position("a point"));
      while (s.More()) {
        if (s.Take("width")) op.width = s.Number("the width", 0, kMaxWidth);
        else if (s.Take("join")) op.join = s.Take("round") ? 0 : s.Take("bevel") ? 1 : s.Take("miter") ? 2 : -2;
        else if (s.Take("cap")) op.cap = s.Take("round") ? 0 : s.Take("square") ? 1 : s.Take("butt") ? 2 : -2;
        else s.End();
        // -2 marks a join or cap without a known word after it, as -1 already means that none was
        // given.
        if (op.join == -2 || op.cap == -2) reader.Fail(name + ": a join is round, bevel or miter, a cap round, square or butt");
      }
    } else if (name == "rectangle") {
      op.kind = Operation::Kind::Rectangle;
      op.points = {s.Position("the corner"), s.Size("the size")};
      // -1 stands for no outline, since 0 is a real width, the thinnest line.
      op.width = -1;
      while (s.More()) {
        if (s.Take("width")) op.width = s.Number("the width", 0, kMaxWidth);
        else if (s.Take("fill")) op.fill = static_cast<int>(std::lround(s.Number("the fill", 0, 100)));
        else if (s.Take("hatch")) op.hatch = static_cast<int>(s.Number("the hatch style", 0, 5));
        else s.End();
      }
      // A plain rectangle gets the 0.25 mm outline; with "fill 25" alone the width stays -1 and no
      // outline is asked for.
      if (op.width < 0 && op.fill < 0 && op.hatch < 0) op.width = 0.25;
    } else if (name == "picture") {
      op.kind = Operation::Kind::Picture;
      op.points = {s.Position("the corner"), s.Size("the size")};
      const std::string file = s.Quoted("the file");
      std::error_code ec;
      op.picture = folder / std::filesystem::u8path(file);
      // With the error code argument a file system error gives false instead of throwing, so it
      // too is reported with the script's line.
      if (!std::filesystem::is_regular_file(op.picture, ec)) reader.Fail("picture: no file " + op.picture.string());
    } else if (name == "bitmap") {
      op.kind = Operation::Kind::Bitmap;
      op.points = {s.Position("the corner"), s.Size("the size")};
      op.bits = static_cast<int>(s.Number("the bits per pixel", 1, 32));
      if (op.bits != 1 && op.bits != 4 && op.bits != 8 && op.bits != 16 && op.bits != 24 && op.bits != 32)
        reader.Fail("bitmap: a bitmap has 1, 4, 8, 16, 24 or 32 bits a pixel");
      while (s.More()) {
        if (s.Take("source")) {
          op.sourceWidth = static_cast<int>(s.Number("the source width", 1, 4096));
          op.sourceHeight = static_cast<int>(s.Number("the source height", 1, 4096));
        } else if (s.Take("clip")) {
          op.clipped = true;
          op.clipAt = s.Position("the clip corner");
          op.clipSize = s.Size("the clip size");
        } else if (s.Take("copy")) {
          op.copy = true;
        } else {
          s.End();
        }
      }
    } else if (name == "escape") {
      op.kind = Operation::Kind::Escape;
      op.escape = s.Integer("the escape code");
      std::string hex;
      for (char c : s.Quoted("the input bytes"))
        if (c != ' ') hex.push_back(c);
      // An even count makes hex[i + 1] valid in the loop below. Spaces are already gone, so "0100
      // 0111" gives the bytes 01 00 01 11.
      if (hex.size() % 2 != 0) reader.Fail("escape: the input bytes are pairs of hexadecimal digits");
      for (size_t i = 0; i < hex.size(); i += 2) {
        // Both digits are tested first because stoul alone would take a pair such as "+1". The
        // casts matter as isxdigit is undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(hex[i])) || !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
          reader.Fail("escape: \"" + hex.substr(i, 2) + "\" is no hexadecimal byte");
        op.input.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
      }
      s.End();
      // Leaves before the page check below, which would refuse an escape ahead of the first page.
      if (document.pages.empty()) {
        document.startEscapes.push_back(std::move(op));
        continue;
      }
    } else {
      reader.Fail("\"" + name + "\" is no statement of a page script");
    }
    s.End();
    // Must come before back(), which is undefined on an empty list.
    if (document.pages.empty()) reader.Fail(name + ": drawing comes after a \"page\" statement");
    // The ink is fixed at this point; a later ink statement changes only the operations after it.
    op.ink = ink;
    document.pages.back().operations.push_back(std::move(op));
  }
  if (document.pages.empty()) throw ScriptError(sourceName + ": the script has no page");
  // Without a document statement, report.txt gives the name report.
  if (!named) document.name = qvplat::FromUtf8(std::filesystem::path(sourceName).stem().string());
  return document;
}

Document LoadScript(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ScriptError(file.string() + ": cannot be read");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Pictures are looked for beside the script, whatever the current directory, while messages
  // carry only the bare file name.
  return ParseScript(text, file.filename().string(), file.parent_path());
}

}  // namespace kzprint
