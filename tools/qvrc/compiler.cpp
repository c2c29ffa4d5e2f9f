#include "compiler.h"

#include "qvplat/machine.h"
#include "qvplat/text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwctype>
#include <map>
#include <sstream>

#include "expr.h"
#include "qvplat/resources_format.h"
#include "symbols.h"

namespace fs = std::filesystem;

namespace qvrc {
namespace {

constexpr uint16_t kRtCursor = 1, kRtBitmap = 2, kRtIcon = 3, kRtMenu = 4, kRtDialog = 5, kRtString = 6,
                   kRtAccelerator = 9, kRtRcData = 10, kRtGroupCursor = 12, kRtGroupIcon = 14,
                   kRtVersion = 16;
constexpr uint16_t kDefaultLanguage = 0x0409;

// ---- Little-endian output ----------------------------------------------------------

class Bytes {
 public:
  void U8(uint32_t v) { data.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  // A NUL-terminated UTF-16 string.
  void Str(const std::u16string& s) {
    for (char16_t c : s) U16(c);
    U16(0);
  }
  void Raw(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    data.insert(data.end(), b, b + n);
  }
  void Align(size_t n) {
    while (data.size() % n) data.push_back(0);
  }
  void Put16(size_t at, uint32_t v) {
    for (int i = 0; i < 2; ++i) data[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void Put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  std::vector<uint8_t> data;
};

// ---- Text --------------------------------------------------------------------------

// Keywords and resource names fold case with the platform's one table, the
// one FindResourceW looks names up with.
std::string Upper(const std::string& s) { return qvplat::ToUpper(std::string_view(s)); }

std::u16string UpperName(const std::u16string& s) { return qvplat::ToUpper(s); }

std::u16string Utf16(const std::string& s) {
  std::u16string out;
  for (char c : s) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

void AppendCodePoint(std::u16string& out, uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

// The text of a string token: UTF-8 decoded, escapes applied.
std::u16string DecodeText(const Token& t) {
  const std::string& s = t.text;
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
      out += u'"';
      i += 2;
    } else if (c == '\\') {
      if (i + 1 >= s.size()) throw CompileError(t.where, "a string ends with a lone backslash");
      char e = s[i + 1];
      i += 2;
      switch (e) {
        case 'n':
          out += u'\n';
          break;
        case 'r':
          out += u'\r';
          break;
        case 't':
          out += u'\t';
          break;
        case 'a':
          out += u'\a';
          break;
        case 'b':
          out += u'\b';
          break;
        case 'f':
          out += u'\f';
          break;
        case 'v':
          out += u'\v';
          break;
        case '\\':
          out += u'\\';
          break;
        case '"':
          out += u'"';
          break;
        case '\'':
          out += u'\'';
          break;
        case 'x':
        case 'X': {
          size_t maxDigits = t.wide ? 4 : 2;
          uint32_t v = 0;
          size_t n = 0;
          while (n < maxDigits && i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
            char d = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
            v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : d - 'a' + 10);
            ++i;
            ++n;
          }
          if (n == 0) throw CompileError(t.where, "\\x needs hexadecimal digits");
          out += static_cast<char16_t>(v);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            uint32_t v = static_cast<uint32_t>(e - '0');
            for (int n = 1; n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++n)
              v = v * 8 + static_cast<uint32_t>(s[i++] - '0');
            out += static_cast<char16_t>(v);
          } else {
            throw CompileError(t.where, std::string("unknown escape \\") + e + " in a string");
          }
      }
    } else if (c < 0x80) {
      out += static_cast<char16_t>(c);
      ++i;
    } else {
      int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
      if (extra < 0 || i + static_cast<size_t>(extra) >= s.size() || c > 0xF4)
        throw CompileError(t.where, "the string is not valid UTF-8");
      uint32_t cp = c & (0x3F >> extra);
      for (int k = 1; k <= extra; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((cc & 0xC0) != 0x80) throw CompileError(t.where, "the string is not valid UTF-8");
        cp = (cp << 6) | (cc & 0x3F);
      }
      static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
      if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
        throw CompileError(t.where, "the string is not valid UTF-8");
      AppendCodePoint(out, cp);
      i += static_cast<size_t>(extra) + 1;
    }
  }
  return out;
}

// The UTF-8 bytes of a narrow string in raw data.
std::string EncodeUtf8(const std::u16string& s) { return qvplat::ToUtf8(s); }

// A file name: only \\ and "" are escapes; \ separates folders.
std::string DecodeFileName(const Token& t) {
  std::string out;
  const std::string& s = t.text;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') || (s[i] == '"' && i + 1 < s.size() && s[i + 1] == '"'))
      ++i;
    out += s[i] == '\\' ? '/' : s[i];
  }
  if (out.empty()) throw CompileError(t.where, "the file name is empty");
  return out;
}

uint32_t Read32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}
uint16_t Read16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

// ---- Resources -----------------------------------------------------------------------

struct Key {
  bool named = false;
  uint32_t id = 0;
  std::u16string name;  // upper case

  static Key Id(uint32_t id) { return Key{false, id, {}}; }
  std::string Show() const { return named ? "\"" + Narrow(name) + "\"" : std::to_string(id); }
};

// Names before ids, names by code unit, ids ascending: the directory's order.
int Compare(const Key& a, const Key& b) {
  if (a.named != b.named) return a.named ? -1 : 1;
  if (a.named) return a.name.compare(b.name) < 0 ? -1 : a.name == b.name ? 0 : 1;
  return a.id < b.id ? -1 : a.id == b.id ? 0 : 1;
}

struct Resource {
  Key type;
  Key name;
  uint16_t language = 0;
  std::vector<uint8_t> data;
  Location where;
};

std::string TypeName(const Key& type) {
  if (type.named) return type.Show();
  switch (type.id) {
    case kRtBitmap:
      return "BITMAP";
    case kRtIcon:
      return "icon image";
    case kRtMenu:
      return "MENU";
    case kRtDialog:
      return "DIALOGEX";
    case kRtString:
      return "string block";
    case kRtRcData:
      return "RCDATA";
    case kRtAccelerator:
      return "ACCELERATORS";
    case kRtGroupIcon:
      return "ICON";
    case kRtCursor:
      return "cursor image";
    case kRtGroupCursor:
      return "CURSOR";
    default:
      return "type " + std::to_string(type.id);
  }
}

// A name-or-ordinal field of a template: none, an id, or a string.
struct SzOrOrd {
  enum { None, Ordinal, Text } kind = None;
  uint16_t id = 0;
  std::u16string text;

  void Write(Bytes& out) const {
    if (kind == Ordinal) {
      out.U16(0xFFFF);
      out.U16(id);
    } else {
      out.Str(kind == Text ? text : std::u16string());
    }
  }
};

struct MenuItem {
  bool popup = false;
  std::u16string text;
  uint32_t id = 0;
  uint32_t flags = 0;  // MENU: MF_* options
  uint32_t type = 0;   // MENUEX
  uint32_t state = 0;
  uint32_t helpId = 0;
  std::vector<MenuItem> children;
};

// ---- The parser ----------------------------------------------------------------------

class Parser {
 public:
  Parser(std::vector<Token> tokens, Preprocessor& pre) : tokens_(std::move(tokens)), pre_(pre) {}

  std::vector<Resource> Run() {
    while (Peek().kind != TokenKind::End) Statement();
    FlushStrings();
    return std::move(resources_);
  }

 private:
  struct StringBlock {
    std::u16string text[16];
    bool present[16] = {};
    Location where[16];
  };

  // -- Tokens
  const Token& Peek(size_t ahead = 0) const {
    size_t i = std::min(pos_ + ahead, tokens_.size() - 1);
    return tokens_[i];
  }
  const Token& Next() {
    const Token& t = tokens_[pos_];
    if (pos_ < tokens_.size() - 1) ++pos_;
    return t;
  }
  static bool IsKeyword(const Token& t, const char* keyword) {
    return t.kind == TokenKind::Identifier && Upper(t.text) == keyword;
  }
  [[noreturn]] void Fail(const Token& t, const std::string& message) const { throw CompileError(t.where, message); }
  static std::string Show(const Token& t) {
    if (t.kind == TokenKind::End) return "the end of the file";
    if (t.kind == TokenKind::String) return "\"" + t.text + "\"";
    return "'" + t.text + "'";
  }
  void Expect(const char* punct, const char* what) {
    if (!Peek().IsPunct(punct)) Fail(Peek(), std::string(what) + " expected, not " + Show(Peek()));
    Next();
  }
  bool Accept(const char* punct) {
    if (!Peek().IsPunct(punct)) return false;
    Next();
    return true;
  }
  void Comma() { Expect(",", "','"); }
  void Begin() {
    if (Peek().IsPunct("{") || IsKeyword(Peek(), "BEGIN")) {
      Next();
      return;
    }
    Fail(Peek(), "BEGIN or '{' expected, not " + Show(Peek()));
  }
  bool AtEnd() {
    if (Peek().kind == TokenKind::End) Fail(Peek(), "END or '}' is missing");
    return Peek().IsPunct("}") || IsKeyword(Peek(), "END");
  }
  void End() { Next(); }

  // -- Values
  int64_t Expr() {
    ExprReader reader(tokens_, pos_, [](const Token& t) -> int64_t {
      throw CompileError(t.where, "'" + t.text + "' is not defined");
    });
    return reader.Full();
  }
  int64_t Ranged(int64_t v, int64_t low, int64_t high, const Token& at, const char* what) {
    if (v < low || v > high)
      Fail(at, std::string(what) + " " + std::to_string(v) + " is out of range (" + std::to_string(low) + " to " +
                   std::to_string(high) + ")");
    return v;
  }
  uint16_t Word(const char* what) {
    const Token& at = Peek();
    return static_cast<uint16_t>(Ranged(Expr(), -32768, 65535, at, what));
  }
  int16_t Short(const char* what) {
    const Token& at = Peek();
    return static_cast<int16_t>(Ranged(Expr(), -32768, 32767, at, what));
  }
  uint32_t Dword(const char* what) {
    const Token& at = Peek();
    return static_cast<uint32_t>(Ranged(Expr(), INT32_MIN, UINT32_MAX, at, what));
  }
  // A style: terms joined by |, where "NOT x" takes the bits of x away from
  // what is set so far (the defaults included).
  uint32_t Style(uint32_t base) {
    uint32_t value = base;
    do {
      bool negate = false;
      if (IsKeyword(Peek(), "NOT")) {
        Next();
        negate = true;
      }
      ExprReader reader(tokens_, pos_, [](const Token& t) -> int64_t {
        throw CompileError(t.where, "'" + t.text + "' is not defined");
      });
      const Token& at = Peek();
      uint32_t term = static_cast<uint32_t>(Ranged(reader.Term(), INT32_MIN, UINT32_MAX, at, "the style"));
      value = negate ? (value & ~term) : (value | term);
    } while (Accept("|"));
    return value;
  }
  std::u16string Text() {
    if (Peek().kind != TokenKind::String) Fail(Peek(), "a string in quotes expected, not " + Show(Peek()));
    std::u16string text;
    while (Peek().kind == TokenKind::String) text += DecodeText(Next());
    return text;
  }
  // A resource's name or type: an id (a number or an expression), else a
  // name (an identifier that is no macro, or a string).
  Key NameOrId(const char* what) {
    const Token& t = Peek();
    if (t.kind == TokenKind::Identifier) return Key{true, 0, UpperName(Utf16(Next().text))};
    if (t.kind == TokenKind::String) {
      std::u16string s = UpperName(DecodeText(Next()));
      if (s.empty()) Fail(t, std::string("the ") + what + " is an empty string");
      return Key{true, 0, s};
    }
    if (!ExprReader::Starts(t)) Fail(t, std::string("a ") + what + " expected, not " + Show(t));
    int64_t v = Expr();
    return Key::Id(static_cast<uint32_t>(Ranged(v, 1, 65535, t, what)));
  }
  SzOrOrd NameOrOrdinal(const char* what, bool upperNames) {
    SzOrOrd f;
    const Token& t = Peek();
    if (t.kind == TokenKind::String || t.kind == TokenKind::Identifier) {
      f.kind = SzOrOrd::Text;
      f.text = t.kind == TokenKind::String ? DecodeText(Next()) : Utf16(Next().text);
      if (upperNames) f.text = UpperName(f.text);
    } else {
      f.kind = SzOrOrd::Ordinal;
      f.id = static_cast<uint16_t>(Ranged(Expr(), 0, 65535, t, what));
    }
    return f;
  }
  void MemoryFlags() {
    static const char* const flags[] = {"PRELOAD", "LOADONCALL", "MOVEABLE", "FIXED",    "DISCARDABLE",
                                        "PURE",    "IMPURE",     "SHARED",   "NONSHARED"};
    for (;;) {
      bool found = false;
      for (auto* f : flags) found = found || IsKeyword(Peek(), f);
      if (!found) return;
      Next();
    }
  }
  // LANGUAGE, CHARACTERISTICS and VERSION among a resource's statements.
  bool CommonOption(uint16_t& language) {
    if (IsKeyword(Peek(), "LANGUAGE")) {
      Next();
      language = Language();
      return true;
    }
    if (IsKeyword(Peek(), "CHARACTERISTICS") || IsKeyword(Peek(), "VERSION")) {
      Next();
      Dword("the value");
      return true;
    }
    return false;
  }
  uint16_t Language() {
    const Token& at = Peek();
    int64_t primary = Ranged(Expr(), 0, 0x3FF, at, "the language");
    Comma();
    const Token& subAt = Peek();
    int64_t sub = Ranged(Expr(), 0, 0x3F, subAt, "the sub-language");
    return static_cast<uint16_t>((sub << 10) | primary);
  }

  // -- Statements
  void Statement() {
    const Token& t = Peek();
    if (IsKeyword(t, "LANGUAGE")) {
      Next();
      language_ = Language();
      return;
    }
    if (IsKeyword(t, "STRINGTABLE")) {
      StringTable();
      return;
    }
    if (IsKeyword(t, "CHARACTERISTICS") || IsKeyword(t, "VERSION")) {
      Next();
      Dword("the value");
      return;
    }
    Location where = t.where;
    Key name = NameOrId("resource name");
    const Token& kind = Peek();
    if (IsKeyword(kind, "BITMAP")) {
      Next();
      Bitmap(name, where);
    } else if (IsKeyword(kind, "ICON")) {
      Next();
      Icon(name, where);
    } else if (IsKeyword(kind, "CURSOR")) {
      Next();
      Cursor(name, where);
    } else if (IsKeyword(kind, "DIALOGEX") || IsKeyword(kind, "DIALOG")) {
      const bool ex = IsKeyword(Next(), "DIALOGEX");
      Dialog(name, where, ex);
    } else if (IsKeyword(kind, "MENU") || IsKeyword(kind, "MENUEX")) {
      bool ex = IsKeyword(Next(), "MENUEX");
      Menu(name, ex, where);
    } else if (IsKeyword(kind, "RCDATA")) {
      Next();
      RawData(Key::Id(kRtRcData), name, where);
    } else if (IsKeyword(kind, "ACCELERATORS")) {
      Next();
      Accelerators(name, where);
    } else if (IsKeyword(kind, "VERSIONINFO")) {
      Next();
      VersionInfo(name, where);
    } else if (IsKeyword(kind, "FONT") ||
               IsKeyword(kind, "MESSAGETABLE") || IsKeyword(kind, "TOOLBAR") ||
               IsKeyword(kind, "DLGINIT") || IsKeyword(kind, "HTML")) {
      Fail(kind, "resources of the kind " + Upper(kind.text) + " are not supported");
    } else {
      Key type = NameOrId("resource type");
      RawData(type, name, where);
    }
  }

  void Add(Key type, Key name, uint16_t language, std::vector<uint8_t> data, const Location& where) {
    resources_.push_back(Resource{std::move(type), std::move(name), language, std::move(data), where});
  }

  void StringTable() {
    Next();
    MemoryFlags();
    uint16_t language = language_;
    while (CommonOption(language)) {
    }
    Begin();
    while (!AtEnd()) {
      const Token& at = Peek();
      uint32_t id = static_cast<uint32_t>(Ranged(Expr(), 0, 65535, at, "the string id"));
      Accept(",");
      const Token& textAt = Peek();
      std::u16string text = Text();
      if (text.size() > 65535) Fail(textAt, "the string is longer than 65535 characters");
      StringBlock& block = strings_[{language, id / 16 + 1}];
      size_t slot = id % 16;
      if (block.present[slot]) {
        const Location& first = block.where[slot];
        Fail(at, "string " + std::to_string(id) + " is defined twice in this language (first at " + first.file + ":" +
                     std::to_string(first.line) + ")");
      }
      block.present[slot] = true;
      block.text[slot] = text;
      block.where[slot] = at.where;
    }
    End();
  }

  void FlushStrings() {
    for (auto& [key, block] : strings_) {
      Bytes out;
      Location where;
      for (int i = 0; i < 16; ++i) {
        out.U16(static_cast<uint32_t>(block.text[i].size()));
        for (char16_t c : block.text[i]) out.U16(c);
        if (block.present[i] && where.file.empty()) where = block.where[i];
      }
      Add(Key::Id(kRtString), Key::Id(key.second), key.first, std::move(out.data), where);
    }
  }

  std::string FileArgument() {
    MemoryFlags();
    if (Peek().kind != TokenKind::String) Fail(Peek(), "a file name in quotes expected, not " + Show(Peek()));
    const Token& t = Next();
    return pre_.ReadNamedFile(DecodeFileName(t), t.where);
  }

  void Bitmap(const Key& name, const Location& where) {
    const Token& at = Peek();
    std::string file = FileArgument();
    // A .bmp file is a 14-byte file header and the DIB that the resource holds.
    if (file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M') Fail(at, "the file is not a .bmp picture");
    uint32_t headerSize = Read32(file, 14);
    if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124)
      Fail(at, "the .bmp picture has an unknown header (" + std::to_string(headerSize) + " bytes)");
    if (file.size() < 14 + headerSize) Fail(at, "the .bmp picture is cut short");
    std::vector<uint8_t> dib(file.begin() + 14, file.end());
    Add(Key::Id(kRtBitmap), name, language_, std::move(dib), where);
  }

  // An .ico or .cur file's directory (type 1 or 2): each entry's image
  // checked to lie inside the file and handed to `image` with the entry's
  // place, then the group resource the images' entries make.
  template <typename Image>
  void IconDirectory(const Key& name, const Location& where, uint16_t type, const char* kind, uint16_t groupType,
                     Image&& image) {
    const Token& at = Peek();
    std::string file = FileArgument();
    const std::string ext = type == 1 ? ".ico" : ".cur";
    if (file.size() < 6 || Read16(file, 0) != 0 || Read16(file, 2) != type)
      Fail(at, std::string("the file is not ") + (type == 1 ? "an " : "a ") + ext + " " + kind);
    uint16_t count = Read16(file, 4);
    if (count == 0 || file.size() < 6 + 16u * count)
      Fail(at, "the " + ext + " file holds no " + kind + " or is cut short");
    Bytes group;
    group.U16(0);
    group.U16(type);
    group.U16(count);
    for (uint16_t i = 0; i < count; ++i) {
      size_t e = 6 + 16u * i;
      uint32_t size = Read32(file, e + 8);
      uint32_t offset = Read32(file, e + 12);
      if (size == 0 || offset > file.size() || size > file.size() - offset)
        Fail(at, "image " + std::to_string(i + 1) + " of the " + ext + " file lies outside the file");
      image(file, e, offset, size, group);
    }
    Add(Key::Id(groupType), name, language_, std::move(group.data), where);
  }

  void Icon(const Key& name, const Location& where) {
    IconDirectory(name, where, 1, "icon", kRtGroupIcon,
                  [&](const std::string& file, size_t e, uint32_t offset, uint32_t size, Bytes& group) {
                    uint16_t planes = Read16(file, e + 4);
                    uint16_t bits = Read16(file, e + 6);
                    if (size >= 40 && Read32(file, offset) == 40) {  // a DIB image knows its own depth
                      if (planes == 0) planes = Read16(file, offset + 12);
                      if (bits == 0) bits = Read16(file, offset + 14);
                    }
                    uint16_t imageId = nextIconId_++;
                    Add(Key::Id(kRtIcon), Key::Id(imageId), language_,
                        std::vector<uint8_t>(file.begin() + offset, file.begin() + offset + size), where);
                    group.Raw(file.data() + e, 4);  // width, height, colour count, reserved
                    group.U16(planes);
                    group.U16(bits);
                    group.U32(size);
                    group.U16(imageId);
                  });
  }

  // A .cur file: each image becomes an RT_CURSOR resource (its hot spot,
  // then the image) and the directory an RT_GROUP_CURSOR resource whose
  // entries give the width and the height of both masks, as a DIB counts it.
  void Cursor(const Key& name, const Location& where) {
    IconDirectory(name, where, 2, "cursor", kRtGroupCursor,
                  [&](const std::string& file, size_t e, uint32_t offset, uint32_t size, Bytes& group) {
                    uint16_t width = static_cast<uint8_t>(file[e]) ? static_cast<uint8_t>(file[e]) : 256;
                    uint16_t height = static_cast<uint8_t>(file[e + 1]) ? static_cast<uint8_t>(file[e + 1]) : 256;
                    uint16_t planes = 1, bits = 1;
                    if (size >= 40 && Read32(file, offset) == 40) {  // a DIB image knows its own depth
                      planes = Read16(file, offset + 12);
                      bits = Read16(file, offset + 14);
                    } else if (size >= 8 && file.compare(offset + 1, 3, "PNG") == 0) {
                      bits = 32;
                    }
                    Bytes image;
                    image.U16(Read16(file, e + 4));  // the hot spot
                    image.U16(Read16(file, e + 6));
                    image.Raw(file.data() + offset, size);
                    uint16_t imageId = nextCursorId_++;
                    Add(Key::Id(kRtCursor), Key::Id(imageId), language_, std::move(image.data), where);
                    group.U16(width);
                    group.U16(static_cast<uint16_t>(height * 2));
                    group.U16(planes);
                    group.U16(bits);
                    group.U32(size + 4);
                    group.U16(imageId);
                  });
  }

  void RawData(const Key& type, const Key& name, const Location& where) {
    MemoryFlags();
    uint16_t language = language_;
    while (CommonOption(language)) {
    }
    if (Peek().kind == TokenKind::String) {
      std::string file = FileArgument();
      Add(type, name, language, std::vector<uint8_t>(file.begin(), file.end()), where);
      return;
    }
    Bytes out;
    Begin();
    while (!AtEnd()) {
      const Token& t = Peek();
      if (t.kind == TokenKind::String) {
        bool wide = t.wide;
        std::u16string text = Text();
        if (wide) {
          for (char16_t c : text) out.U16(c);
        } else {
          std::string bytes = EncodeUtf8(text);
          out.Raw(bytes.data(), bytes.size());
        }
      } else {
        bool dword = t.kind == TokenKind::Number && t.longSuffix;
        if (dword)
          out.U32(Dword("the value"));
        else
          out.U16(Word("the value"));
      }
      if (!AtEnd()) Comma();
    }
    End();
    Add(type, name, language, std::move(out.data), where);
  }

  // -- Dialogs
  struct ControlKind {
    const char* keyword;
    uint16_t classId;
    uint32_t style;
    bool hasText;
  };

  void Dialog(const Key& name, const Location& where, bool ex) {
    MemoryFlags();
    int16_t x = Short("x");
    Comma();
    int16_t y = Short("y");
    Comma();
    int16_t cx = Short("the width");
    Comma();
    int16_t cy = Short("the height");
    uint32_t helpId = 0;
    if (ex && Accept(",")) helpId = Dword("the help id");

    uint16_t language = language_;
    bool hasStyle = false, hasCaption = false, hasFont = false;
    uint32_t style = 0, exStyle = 0;
    std::u16string caption, face;
    uint16_t pointSize = 0, weight = 0;
    uint8_t italic = 0, charset = 1;
    SzOrOrd menu, windowClass;
    for (;;) {
      const Token& t = Peek();
      if (CommonOption(language)) continue;
      if (IsKeyword(t, "STYLE")) {
        Next();
        style = Style(0);
        hasStyle = true;
      } else if (IsKeyword(t, "EXSTYLE")) {
        Next();
        exStyle = Style(0);
      } else if (IsKeyword(t, "CAPTION")) {
        Next();
        caption = Text();
        hasCaption = true;
      } else if (IsKeyword(t, "FONT")) {
        Next();
        pointSize = Word("the point size");
        Comma();
        face = Text();
        if (ex && Accept(",")) {
          weight = Word("the weight");
          if (Accept(",")) {
            const Token& italicAt = Peek();
            italic = static_cast<uint8_t>(Ranged(Expr(), 0, 255, italicAt, "italic"));
            if (Accept(",")) {
              const Token& charsetAt = Peek();
              charset = static_cast<uint8_t>(Ranged(Expr(), 0, 255, charsetAt, "the character set"));
            }
          }
        }
        hasFont = true;
      } else if (IsKeyword(t, "MENU")) {
        Next();
        menu = NameOrOrdinal("the menu", true);
      } else if (IsKeyword(t, "CLASS")) {
        Next();
        windowClass = NameOrOrdinal("the class", false);
      } else {
        break;
      }
    }
    if (!hasStyle) style = kWsPopup | kWsBorder | kWsSysMenu;
    if (hasCaption) style |= kWsCaption;
    if (hasFont) style |= kDsSetFont;
    if ((style & kDsSetFont) && !hasFont)
      Fail(Peek(), "the dialog's style asks for a font, but it has no FONT statement");

    Bytes controls;
    uint32_t count = 0;
    Begin();
    while (!AtEnd()) {
      Control(controls, ex);
      ++count;
    }
    const Token& endToken = Peek();
    End();
    if (count > 65535) Fail(endToken, "a dialog holds at most 65535 controls");

    Bytes out;
    if (ex) {
      out.U16(1);       // dlgVer
      out.U16(0xFFFF);  // signature
      out.U32(helpId);
      out.U32(exStyle);
      out.U32(style);
    } else {
      out.U32(style);  // DLGTEMPLATE
      out.U32(exStyle);
    }
    out.U16(count);
    out.U16(static_cast<uint16_t>(x));
    out.U16(static_cast<uint16_t>(y));
    out.U16(static_cast<uint16_t>(cx));
    out.U16(static_cast<uint16_t>(cy));
    menu.Write(out);
    windowClass.Write(out);
    out.Str(caption);
    if (style & kDsSetFont) {
      out.U16(pointSize);
      if (ex) {
        out.U16(weight);
        out.U8(italic);
        out.U8(charset);
      }
      out.Str(face);
    }
    // Items start on DWORD boundaries of the template; so do they in `controls`.
    out.Align(4);
    out.data.insert(out.data.end(), controls.data.begin(), controls.data.end());
    Add(Key::Id(kRtDialog), name, language, std::move(out.data), where);
  }

  void Control(Bytes& out, bool ex) {
    static const ControlKind kinds[] = {
        {"LTEXT", 0x82, 0x0000 | kWsGroup, true},
        {"RTEXT", 0x82, 0x0002 | kWsGroup, true},
        {"CTEXT", 0x82, 0x0001 | kWsGroup, true},
        {"PUSHBUTTON", 0x80, 0x0000 | kWsTabStop, true},
        {"DEFPUSHBUTTON", 0x80, 0x0001 | kWsTabStop, true},
        {"PUSHBOX", 0x80, 0x000A | kWsTabStop, true},
        {"CHECKBOX", 0x80, 0x0002 | kWsTabStop, true},
        {"AUTOCHECKBOX", 0x80, 0x0003 | kWsTabStop, true},
        {"RADIOBUTTON", 0x80, 0x0004 | kWsTabStop, true},
        {"AUTORADIOBUTTON", 0x80, 0x0009 | kWsTabStop, true},
        {"STATE3", 0x80, 0x0005 | kWsTabStop, true},
        {"AUTO3STATE", 0x80, 0x0006 | kWsTabStop, true},
        {"GROUPBOX", 0x80, 0x0007, true},
        {"EDITTEXT", 0x81, 0x0000 | kWsBorder | kWsTabStop, false},
        {"COMBOBOX", 0x85, 0x0001 | kWsTabStop, false},
        {"LISTBOX", 0x83, 0x0001 | kWsBorder, false},
        {"SCROLLBAR", 0x84, 0x0000, false},
    };
    const Token& t = Peek();
    uint32_t helpId = 0, exStyle = 0, style = 0, id = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    SzOrOrd cls, title;
    if (IsKeyword(t, "CONTROL")) {
      Next();
      title = ControlText();
      Comma();
      id = Dword("the control id");
      Comma();
      cls = ControlClass();
      Comma();
      style = Style(kWsChild | kWsVisible);
      Comma();
      x = Short("x");
      Comma();
      y = Short("y");
      Comma();
      cx = Short("the width");
      Comma();
      cy = Short("the height");
      if (Accept(",")) {
        exStyle = Style(0);
        if (ex && Accept(",")) helpId = Dword("the help id");
      }
    } else if (IsKeyword(t, "ICON")) {
      Next();
      title = ControlText();
      Comma();
      id = Dword("the control id");
      Comma();
      x = Short("x");
      Comma();
      y = Short("y");
      cls.kind = SzOrOrd::Ordinal;
      cls.id = 0x82;
      style = kWsChild | kWsVisible | 0x0003;  // SS_ICON
      if (Accept(",")) {
        cx = Short("the width");
        Comma();
        cy = Short("the height");
        if (Accept(",")) {
          style = Style(style);
          if (Accept(",")) {
            exStyle = Style(0);
            if (ex && Accept(",")) helpId = Dword("the help id");
          }
        }
      }
    } else {
      const ControlKind* kind = nullptr;
      for (auto& k : kinds)
        if (IsKeyword(t, k.keyword)) kind = &k;
      if (!kind) Fail(t, "a control statement expected, not " + Show(t));
      Next();
      if (kind->hasText) {
        title.kind = SzOrOrd::Text;
        title.text = Text();
        Comma();
      }
      id = Dword("the control id");
      Comma();
      x = Short("x");
      Comma();
      y = Short("y");
      Comma();
      cx = Short("the width");
      Comma();
      cy = Short("the height");
      cls.kind = SzOrOrd::Ordinal;
      cls.id = kind->classId;
      style = kWsChild | kWsVisible | kind->style;
      if (Accept(",")) {
        style = Style(style);
        if (Accept(",")) {
          exStyle = Style(0);
          if (ex && Accept(",")) helpId = Dword("the help id");
        }
      }
    }
    out.Align(4);
    if (ex) {
      out.U32(helpId);
      out.U32(exStyle);
      out.U32(style);
    } else {
      out.U32(style);  // DLGITEMTEMPLATE
      out.U32(exStyle);
    }
    out.U16(static_cast<uint16_t>(x));
    out.U16(static_cast<uint16_t>(y));
    out.U16(static_cast<uint16_t>(cx));
    out.U16(static_cast<uint16_t>(cy));
    if (ex) {
      out.U32(id);
    } else {
      if (id > 0xFFFF && id < 0xFFFF0000u) Fail(t, "a DIALOG control id is 16 bits; write the dialog as DIALOGEX");
      out.U16(static_cast<uint16_t>(id));
    }
    cls.Write(out);
    title.Write(out);
    out.U16(0);  // no creation data
  }

  // The text of CONTROL and ICON: a string, a resource name or an ordinal.
  SzOrOrd ControlText() {
    SzOrOrd f;
    const Token& t = Peek();
    if (t.kind == TokenKind::String) {
      f.kind = SzOrOrd::Text;
      f.text = Text();
    } else if (t.kind == TokenKind::Identifier) {
      f.kind = SzOrOrd::Text;
      f.text = UpperName(Utf16(Next().text));
    } else {
      f.kind = SzOrOrd::Ordinal;
      f.id = static_cast<uint16_t>(Ranged(Expr(), 0, 65535, t, "the control's picture id"));
    }
    return f;
  }

  // The predefined window classes are stored as their ordinals.
  SzOrOrd ControlClass() {
    static const std::pair<const char*, uint16_t> predefined[] = {
        {"BUTTON", 0x80}, {"EDIT", 0x81}, {"STATIC", 0x82}, {"LISTBOX", 0x83}, {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85}};
    const Token& t = Peek();
    SzOrOrd f;
    if (t.kind == TokenKind::String || t.kind == TokenKind::Identifier) {
      std::u16string text = t.kind == TokenKind::String ? DecodeText(t) : Utf16(t.text);
      Next();
      for (auto& [n, id] : predefined) {
        if (UpperName(text) == Utf16(n)) {
          f.kind = SzOrOrd::Ordinal;
          f.id = id;
          return f;
        }
      }
      if (t.kind == TokenKind::Identifier) Fail(t, "'" + t.text + "' is not defined (a class name goes in quotes)");
      f.kind = SzOrOrd::Text;
      f.text = text;
      return f;
    }
    f.kind = SzOrOrd::Ordinal;
    f.id = static_cast<uint16_t>(Ranged(Expr(), 0, 65535, t, "the class"));
    return f;
  }

  // -- Menus
  // ACCELERATORS: entries of a key ("a", "^C", a character code or a virtual
  // key), a command id and options; each entry is flags, key, command and a
  // padding word, the last entry's flags marked 0x80.
  void Accelerators(const Key& name, const Location& where) {
    MemoryFlags();
    uint16_t language = language_;
    while (CommonOption(language)) {
    }
    Begin();
    Bytes out;
    size_t count = 0;
    while (!AtEnd()) {
      const Token& keyAt = Peek();
      bool text = false, control = false;
      uint32_t key = 0;
      if (keyAt.kind == TokenKind::String) {
        const std::u16string k = Text();
        text = true;
        if (k.size() == 2 && k[0] == u'^') {
          const char16_t letter = static_cast<char16_t>(std::towupper(k[1]));
          if (letter < u'@' || letter > u'_') Fail(keyAt, "a control character is ^ and a letter");
          key = letter - u'@';
          control = true;
        } else if (k.size() == 1) {
          key = k[0];
        } else {
          Fail(keyAt, "an accelerator key is one character or ^ and a letter");
        }
      } else {
        key = Word("the accelerator key");
      }
      Comma();
      const uint16_t cmd = Word("the command id");
      uint16_t flags = 0;
      bool ascii = false;
      while (Accept(",")) {
        const Token& o = Next();
        if (IsKeyword(o, "VIRTKEY")) flags |= 0x01;
        else if (IsKeyword(o, "ASCII")) ascii = true;
        else if (IsKeyword(o, "NOINVERT")) flags |= 0x02;
        else if (IsKeyword(o, "SHIFT")) flags |= 0x04;
        else if (IsKeyword(o, "CONTROL")) flags |= 0x08;
        else if (IsKeyword(o, "ALT")) flags |= 0x10;
        else Fail(o, "VIRTKEY, ASCII, NOINVERT, SHIFT, CONTROL or ALT expected, not " + Show(o));
      }
      if ((flags & 0x01) && ascii) Fail(keyAt, "an accelerator is VIRTKEY or ASCII, not both");
      if ((flags & 0x01) && control) Fail(keyAt, "a ^ control character cannot be a VIRTKEY");
      // A virtual key named by a letter is the letter's upper case.
      if ((flags & 0x01) && text && key >= u'a' && key <= u'z') key -= 32;
      if (!(flags & 0x01) && (flags & (0x04 | 0x08)))
        Fail(keyAt, "SHIFT and CONTROL apply to VIRTKEY accelerators only");
      out.U16(flags);
      out.U16(key);
      out.U16(cmd);
      out.U16(0);
      ++count;
    }
    End();
    if (count == 0) Fail(Peek(), "the accelerator table has no entries");
    out.data[(count - 1) * 8] |= 0x80;  // the last entry
    Add(Key::Id(kRtAccelerator), name, language, std::move(out.data), where);
  }

  // VERSIONINFO: the fixed part (VS_FIXEDFILEINFO) from its statements, then
  // a tree of BLOCKs and VALUEs. Every node is written as Windows reads it:
  // WORD length, WORD value length, WORD type (1 text, 0 binary), the
  // NUL-terminated UTF-16 key, padding to 4, the value, padding to 4, the
  // children. A node's length leaves out the padding after its last byte.
  struct VersionNode {
    std::u16string key;
    bool text = true;
    std::vector<uint8_t> value;
    uint16_t valueLength = 0;  // text: code units with the NUL; binary: bytes
    std::vector<VersionNode> children;
    Location where;
  };

  void VersionInfo(const Key& name, const Location& where) {
    MemoryFlags();
    uint16_t language = language_;
    uint32_t fixed[13] = {0xFEEF04BDu, 0x00010000u};  // signature, structure version 1.0
    static const char* const kFields[] = {"FILEVERSION", "PRODUCTVERSION", "FILEFLAGSMASK", "FILEFLAGS",
                                          "FILEOS",      "FILETYPE",       "FILESUBTYPE"};
    bool seen[7] = {};
    while (!Peek().IsPunct("{") && !IsKeyword(Peek(), "BEGIN")) {
      if (CommonOption(language)) continue;
      const Token& t = Peek();
      int field = -1;
      for (int i = 0; i < 7; ++i)
        if (IsKeyword(t, kFields[i])) field = i;
      if (field < 0) Fail(t, "a VERSIONINFO statement (FILEVERSION, PRODUCTVERSION, FILEFLAGSMASK, FILEFLAGS, "
                             "FILEOS, FILETYPE, FILESUBTYPE) or BEGIN expected, not " + Show(t));
      if (seen[field]) Fail(t, std::string(kFields[field]) + " is given twice");
      seen[field] = true;
      Next();
      if (field < 2) {
        // Up to four 16-bit parts, most significant first; missing parts are 0.
        uint16_t part[4] = {};
        int n = 0;
        do {
          const Token& at = Peek();
          if (n == 4) Fail(at, std::string(kFields[field]) + " has more than four parts");
          part[n++] = static_cast<uint16_t>(Ranged(Expr(), 0, 65535, at, "a version part"));
        } while (Accept(","));
        fixed[2 + 2 * field] = uint32_t{part[0]} << 16 | part[1];
        fixed[3 + 2 * field] = uint32_t{part[2]} << 16 | part[3];
      } else {
        fixed[4 + field] = Dword("the value");
      }
    }
    VersionNode root;
    root.key = u"VS_VERSION_INFO";
    root.text = false;
    for (uint32_t v : fixed)
      for (int i = 0; i < 4; ++i) root.value.push_back(static_cast<uint8_t>(v >> (8 * i)));
    root.valueLength = static_cast<uint16_t>(root.value.size());
    root.where = where;
    root.children = VersionChildren();
    Bytes out;
    WriteVersionNode(out, root);
    Add(Key::Id(kRtVersion), name, language, std::move(out.data), where);
  }

  std::vector<VersionNode> VersionChildren() {
    Begin();
    std::vector<VersionNode> nodes;
    while (!AtEnd()) {
      const Token& t = Peek();
      bool block = IsKeyword(t, "BLOCK");
      if (!block && !IsKeyword(t, "VALUE")) Fail(t, "BLOCK or VALUE expected, not " + Show(t));
      Next();
      VersionNode node;
      node.where = t.where;
      const Token& keyAt = Peek();
      node.key = Text();
      if (node.key.empty()) Fail(keyAt, std::string(block ? "a BLOCK" : "a VALUE") + " needs a name");
      if (node.key.find(u'\0') != std::u16string::npos) Fail(keyAt, "a version key holds a NUL character");
      if (block) {
        node.children = VersionChildren();
      } else if (Accept(",")) {
        VersionValue(node);
      }
      nodes.push_back(std::move(node));
    }
    End();
    return nodes;
  }

  // A VALUE's data: one text (a string, NUL-terminated when written), or
  // numbers (WORDs; a number with L is a DWORD).
  void VersionValue(VersionNode& node) {
    if (Peek().kind == TokenKind::String) {
      const Token& at = Peek();
      std::u16string text = Text();
      if (Peek().IsPunct(",")) Fail(Peek(), "a text VALUE holds one string");
      if (text.size() >= 32767) Fail(at, "the VALUE's text is too long");
      for (char16_t c : text) {
        node.value.push_back(static_cast<uint8_t>(c));
        node.value.push_back(static_cast<uint8_t>(c >> 8));
      }
      node.value.push_back(0);
      node.value.push_back(0);
      node.valueLength = static_cast<uint16_t>(text.size() + 1);
      return;
    }
    node.text = false;
    do {
      const Token& at = Peek();
      if (at.kind == TokenKind::String) Fail(at, "a VALUE holds a text or numbers, not both");
      bool dword = false;
      ExprReader reader(tokens_, pos_, [](const Token& t) -> int64_t {
        throw CompileError(t.where, "'" + t.text + "' is not defined");
      });
      for (size_t i = pos_; i < tokens_.size() && tokens_[i].kind != TokenKind::End; ++i) {
        if (tokens_[i].IsPunct(",") || IsKeyword(tokens_[i], "END") || IsKeyword(tokens_[i], "BLOCK") ||
            IsKeyword(tokens_[i], "VALUE") || tokens_[i].IsPunct("}"))
          break;
        dword = dword || (tokens_[i].kind == TokenKind::Number && tokens_[i].longSuffix);
      }
      int64_t v = reader.Full();
      uint32_t n = dword ? static_cast<uint32_t>(Ranged(v, INT32_MIN, UINT32_MAX, at, "the value"))
                         : static_cast<uint16_t>(Ranged(v, -32768, 65535, at, "the value"));
      for (int i = 0; i < (dword ? 4 : 2); ++i) node.value.push_back(static_cast<uint8_t>(n >> (8 * i)));
    } while (Accept(","));
    node.valueLength = static_cast<uint16_t>(node.value.size());
  }

  void WriteVersionNode(Bytes& out, const VersionNode& node) {
    out.Align(4);
    size_t start = out.data.size();
    out.U16(0);  // the length, set below
    out.U16(node.valueLength);
    out.U16(node.text ? 1 : 0);
    out.Str(node.key);
    out.Align(4);
    out.Raw(node.value.data(), node.value.size());
    for (auto& child : node.children) WriteVersionNode(out, child);
    size_t length = out.data.size() - start;
    if (length > 0xFFFF) throw CompileError(node.where, "the version block is larger than 65535 bytes");
    out.Put16(start, static_cast<uint32_t>(length));
  }

  void Menu(const Key& name, bool ex, const Location& where) {
    MemoryFlags();
    uint16_t language = language_;
    while (CommonOption(language)) {
    }
    const Token& at = Peek();
    std::vector<MenuItem> items = MenuItems(ex);
    if (items.empty()) Fail(at, "the menu has no items");
    Bytes out;
    if (ex) {
      out.U16(1);  // version
      out.U16(4);  // the items start 4 bytes after this field
      out.U32(0);  // help id
      WriteMenuEx(out, items);
    } else {
      out.U16(0);
      out.U16(0);
      WriteMenu(out, items);
    }
    Add(Key::Id(kRtMenu), name, language, std::move(out.data), where);
  }

  std::vector<MenuItem> MenuItems(bool ex) {
    std::vector<MenuItem> items;
    Begin();
    while (!AtEnd()) {
      const Token& t = Peek();
      MenuItem item;
      if (IsKeyword(t, "MENUITEM")) {
        Next();
        if (IsKeyword(Peek(), "SEPARATOR")) {
          Next();
          if (ex) item.type = 0x0800;  // MFT_SEPARATOR; a MENU separator is all zeros
        } else {
          item.text = Text();
          if (ex) {
            ExFields(item, false);
          } else {
            Comma();
            item.id = Word("the menu item id");
            item.flags = MenuOptions();
          }
        }
      } else if (IsKeyword(t, "POPUP")) {
        Next();
        item.popup = true;
        item.text = Text();
        if (ex)
          ExFields(item, true);
        else
          item.flags = MenuOptions();
        const Token& at = Peek();
        item.children = MenuItems(ex);
        if (item.children.empty()) Fail(at, "the POPUP has no items");
      } else {
        Fail(t, "MENUITEM or POPUP expected, not " + Show(t));
      }
      items.push_back(std::move(item));
    }
    End();
    return items;
  }

  // MENU options: CHECKED, GRAYED, HELP, INACTIVE, MENUBARBREAK, MENUBREAK.
  uint32_t MenuOptions() {
    static const std::pair<const char*, uint32_t> options[] = {{"CHECKED", 0x0008},      {"GRAYED", 0x0001},
                                                               {"HELP", 0x4000},         {"INACTIVE", 0x0002},
                                                               {"MENUBARBREAK", 0x0020}, {"MENUBREAK", 0x0040}};
    uint32_t flags = 0;
    for (;;) {
      size_t save = pos_;
      bool comma = Accept(",");
      bool found = false;
      for (auto& [n, v] : options) {
        if (IsKeyword(Peek(), n)) {
          flags |= v;
          found = true;
        }
      }
      if (!found) {
        if (comma) Fail(Peek(), "a menu option (CHECKED, GRAYED, HELP, INACTIVE, MENUBARBREAK, MENUBREAK) expected");
        pos_ = save;
        return flags;
      }
      Next();
    }
  }

  // MENUEX fields after the text: [, id [, type [, state [, help id]]]], any
  // of them left empty.
  void ExFields(MenuItem& item, bool popup) {
    uint32_t* fields[] = {&item.id, &item.type, &item.state, &item.helpId};
    size_t count = popup ? 4 : 3;
    for (size_t i = 0; i < count && Accept(","); ++i) {
      if (Peek().IsPunct(",") || !ExprReader::Starts(Peek()) || IsKeyword(Peek(), "MENUITEM") ||
          IsKeyword(Peek(), "POPUP") || IsKeyword(Peek(), "BEGIN") || IsKeyword(Peek(), "END"))
        continue;
      *fields[i] = Dword("the menu value");
    }
  }

  static void WriteMenu(Bytes& out, const std::vector<MenuItem>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
      const MenuItem& m = items[i];
      uint32_t flags = m.flags | (i + 1 == items.size() ? 0x0080u : 0u);  // MF_END on the last
      if (m.popup) {
        out.U16(flags | 0x0010);  // MF_POPUP
        out.Str(m.text);
        WriteMenu(out, m.children);
      } else {
        out.U16(flags);
        out.U16(m.id);
        out.Str(m.text);
      }
    }
  }

  static void WriteMenuEx(Bytes& out, const std::vector<MenuItem>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
      const MenuItem& m = items[i];
      out.Align(4);
      out.U32(m.type);
      out.U32(m.state);
      out.U32(m.id);
      out.U16((m.popup ? 0x01u : 0u) | (i + 1 == items.size() ? 0x80u : 0u));
      out.Str(m.text);
      if (m.popup) {
        out.Align(4);
        out.U32(m.helpId);
        WriteMenuEx(out, m.children);
      }
    }
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  Preprocessor& pre_;
  uint16_t language_ = kDefaultLanguage;
  uint16_t nextIconId_ = 1;
  uint16_t nextCursorId_ = 1;
  std::map<std::pair<uint16_t, uint32_t>, StringBlock> strings_;
  std::vector<Resource> resources_;
};

// ---- The directory --------------------------------------------------------------------

std::vector<uint8_t> BuildDirectory(std::vector<Resource> resources) {
  std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    if (int c = Compare(a.type, b.type)) return c < 0;
    if (int c = Compare(a.name, b.name)) return c < 0;
    return a.language < b.language;
  });
  for (size_t i = 1; i < resources.size(); ++i) {
    const Resource& a = resources[i - 1];
    const Resource& b = resources[i];
    if (Compare(a.type, b.type) == 0 && Compare(a.name, b.name) == 0 && a.language == b.language) {
      char lang[8];
      std::snprintf(lang, sizeof lang, "0x%04X", a.language);
      throw CompileError(b.where, TypeName(b.type) + " " + b.name.Show() + " in language " + lang +
                                      " is defined twice (first at " + a.where.file + ":" +
                                      std::to_string(a.where.line) + ")");
    }
  }

  using namespace qvplat::res;
  const uint32_t count = static_cast<uint32_t>(resources.size());
  const uint32_t namesOffset = sizeof(DirectoryHeader) + count * sizeof(DirectoryEntry);
  Bytes names;
  std::map<std::u16string, uint32_t> nameOffsets;
  auto keyValue = [&](const Key& k) -> uint32_t {
    if (!k.named) return k.id;
    auto it = nameOffsets.find(k.name);
    if (it == nameOffsets.end()) {
      it = nameOffsets.emplace(k.name, namesOffset + static_cast<uint32_t>(names.data.size())).first;
      names.U16(static_cast<uint32_t>(k.name.size()));
      for (char16_t c : k.name) names.U16(c);
    }
    return kNamedKey | it->second;
  };
  std::vector<std::pair<uint32_t, uint32_t>> keys;
  for (auto& r : resources) keys.emplace_back(keyValue(r.type), keyValue(r.name));

  Bytes out;
  out.U32(kDirectoryMagic);
  out.U16(kDirectoryVersion);
  out.U16(sizeof(DirectoryHeader));
  out.U32(0);  // total size, set below
  out.U32(count);
  out.U32(sizeof(DirectoryHeader));
  out.U32(sizeof(DirectoryEntry));
  out.U32(namesOffset);
  out.U32(static_cast<uint32_t>(names.data.size()));
  std::vector<size_t> dataFields;
  for (size_t i = 0; i < resources.size(); ++i) {
    out.U32(keys[i].first);
    out.U32(keys[i].second);
    out.U16(resources[i].language);
    out.U16(0);
    dataFields.push_back(out.data.size());
    out.U32(0);  // data offset, set below
    out.U32(static_cast<uint32_t>(resources[i].data.size()));
    out.U32(0);
  }
  out.data.insert(out.data.end(), names.data.begin(), names.data.end());
  for (size_t i = 0; i < resources.size(); ++i) {
    out.Align(kDataAlignment);
    out.Put32(dataFields[i], static_cast<uint32_t>(out.data.size()));
    out.data.insert(out.data.end(), resources[i].data.begin(), resources[i].data.end());
  }
  out.Align(kDataAlignment);
  out.Put32(8, static_cast<uint32_t>(out.data.size()));
  return std::move(out.data);
}

}  // namespace

CompileResult CompileScript(const fs::path& script, const Options& options) {
  Preprocessor pre(options);
  std::vector<Token> tokens = pre.Run(script);
  Parser parser(std::move(tokens), pre);
  CompileResult result;
  result.directory = BuildDirectory(parser.Run());
  if (result.directory.size() > 0x7FFFFFFFu) throw CompileError({script.string(), 0}, "the resources are too large");
  result.dependencies = pre.Dependencies();
  return result;
}

std::string EmitSource(const std::vector<uint8_t>& directory, const std::string& scriptName) {
  std::ostringstream s;
  const size_t n = directory.size();
  s << "// The resources of " << scriptName << ", compiled by qvrc. Do not edit: edit the script.\n"
    << "// The layer finds them as the module's own symbol " << qvplat::res::kDirectorySymbol << ".\n"
    << "// Every program and module has a directory under this one name; clang's\n"
    << "// address sanitizer takes the same name in two of them for one global\n"
    << "// defined twice, so the directory (read-only data) carries no checks.\n"
    << "#if defined(__clang__)\n"
    << "#define QV_DIRECTORY_UNCHECKED __attribute__((no_sanitize(\"address\")))\n"
    << "#else\n"
    << "#define QV_DIRECTORY_UNCHECKED\n"
    << "#endif\n"
    << "extern \"C\" {\n"
    << "__attribute__((visibility(\"default\"), used, aligned(16))) QV_DIRECTORY_UNCHECKED extern constexpr unsigned char "
    << qvplat::res::kDirectorySymbol << "[" << n << "] = {\n";
  char buf[8];
  for (size_t i = 0; i < n; ++i) {
    if (i % 16 == 0) s << "   ";
    std::snprintf(buf, sizeof buf, " 0x%02x,", directory[i]);
    s << buf;
    if (i % 16 == 15 || i + 1 == n) s << "\n";
  }
  s << "};\n}\n\n"
    << "// The header as the layer reads it: magic \"QVRD\", version, header size and total size.\n"
    << "static_assert(" << qvplat::res::kDirectorySymbol << "[0] == 0x51 && " << qvplat::res::kDirectorySymbol
    << "[1] == 0x56 && " << qvplat::res::kDirectorySymbol << "[2] == 0x52 && " << qvplat::res::kDirectorySymbol
    << "[3] == 0x44);\n"
    << "static_assert(" << qvplat::res::kDirectorySymbol << "[4] == " << qvplat::res::kDirectoryVersion << " && "
    << qvplat::res::kDirectorySymbol << "[6] == " << sizeof(qvplat::res::DirectoryHeader) << ");\n"
    << "static_assert((" << qvplat::res::kDirectorySymbol << "[8] | " << qvplat::res::kDirectorySymbol << "[9] << 8 | "
    << qvplat::res::kDirectorySymbol << "[10] << 16 | static_cast<unsigned long>(" << qvplat::res::kDirectorySymbol
    << "[11]) << 24) == sizeof(" << qvplat::res::kDirectorySymbol << "));\n";
  return s.str();
}

}  // namespace qvrc
