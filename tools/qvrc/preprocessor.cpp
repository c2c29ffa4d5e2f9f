/*
 * Turns a script into one flat token list. ProcessFile decodes a file, blanks its comments, joins
 * continued lines, and then passes a line to Directive or tokenizes it and expands its macros into
 * out_. Directive updates the macro table and calls ProcessFile again for an include, so macros,
 * dependencies and output are shared between files, while the stack of conditionals belongs to one
 * file. The macro table is filled by the constructor, before Run. Files that the script names
 * later go through the same search and the same dependency list.
 */
#include "preprocessor.h"

#include "qvplat/machine.h"
#include "qvplat/text.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "expr.h"
#include "symbols.h"

namespace fs = std::filesystem;

namespace qvrc {
namespace {

// The script itself has depth 0, so 32 nested includes pass and the next one is refused.
constexpr int kMaxIncludeDepth = 32;

// The cast matters: the ctype functions are undefined for negative values, which bytes of UTF-8
// text can be where char is signed.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string Lower(const std::string& s) { return qvplat::ToLower(std::string_view(s)); }

// The case of the extension does not matter, so RESOURCE.H counts as a header too.
bool IsHeaderFile(const fs::path& file) {
  std::string ext = Lower(file.extension().string());
  return ext == ".h" || ext == ".hh" || ext == ".hpp" || ext == ".hxx" || ext == ".c";
}

// System headers that scripts traditionally include for the names that are
// built in here.
bool IsSystemResourceHeader(const std::string& name) {
  static const char* const names[] = {"windows.h",  "winres.h",   "winresrc.h", "afxres.h", "winuser.h",
                                      "commctrl.h", "richedit.h", "dlgs.h",     "winnt.h",  "winver.h"};
  // Only the last part of the path is compared, so sdk/WinUser.h matches as well.
  std::string n = Lower(fs::path(name).filename().string());
  for (auto* s : names)
    if (n == s) return true;
  return false;
}

// UTF-16 (with its byte-order mark) to UTF-8; other text is taken as UTF-8.
std::string ToUtf8Text(const std::string& bytes, const Location& where) {
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE)
    return bytes;
  std::u16string units;
  // The low byte comes first: the bytes 41 00 give the unit 0x0041.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  // Surrogates are checked before the conversion. A high unit must be followed by a low one, and
  // the extra step skips that low unit so that it is not taken for a stray one.
  for (size_t i = 0; i < units.size(); ++i) {
    bool high = units[i] >= 0xD800 && units[i] < 0xDC00;
    bool low = units[i] >= 0xDC00 && units[i] < 0xE000;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      ++i;
    } else if (high || low) {
      throw CompileError(where, "the UTF-16 file holds a broken surrogate pair");
    }
  }
  return qvplat::ToUtf8(units);
}

// Replaces comments by spaces, keeping line breaks (so that line numbers stay
// right) and the text of string literals ("" and \" do not end a string).
std::string StripComments(const std::string& text, const std::string& file) {
  std::string out;
  out.reserve(text.size());
  int line = 1;
  int commentLine = 0;
  enum { Code, String, LineComment, BlockComment } state = Code;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '\n') ++line;
    switch (state) {
      case Code:
        if (c == '/' && next == '/') {
          state = LineComment;
          out += ' ';
          ++i;
        } else if (c == '/' && next == '*') {
          state = BlockComment;
          commentLine = line;
          out += ' ';
          ++i;
        } else {
          if (c == '"') state = String;
          out += c;
        }
        break;
      case String:
        out += c;
        // An escaped character is copied together with its backslash, so \" does not end the
        // string. A newline is left to the next round, which counts it and ends the string state.
        if (c == '\\' && next != '\n' && next != '\0') {
          out += next;
          ++i;
        } else if (c == '"' && next == '"') {
          out += next;
          ++i;
        } else if (c == '"' || c == '\n') {
          state = Code;  // an unterminated string is reported by the tokenizer
        }
        break;
      case LineComment:
        if (c == '\n') {
          out += c;
          state = Code;
        }
        break;
      case BlockComment:
        if (c == '\n')
          out += c;
        else if (c == '*' && next == '/') {
          state = Code;
          ++i;
        }
        break;
    }
  }
  if (state == BlockComment) throw CompileError({file, commentLine}, "a comment that starts here is not closed");
  return out;
}

// Also removes the \r that a CRLF file leaves at the end of a line. Text of blanks alone gives an
// empty string.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\f\v");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\f\v");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::vector<Token> Tokenize(const std::string& line, const Location& where) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    Token t;
    t.where = where;
    // Has to be tested before identifiers, because L is itself an identifier start. Without a
    // quote right after it, the letter begins an ordinary name.
    bool wide = (c == 'L' || c == 'l') && i + 1 < line.size() && line[i + 1] == '"';
    if (c == '"' || wide) {
      if (wide) ++i;
      size_t j = i + 1;
      std::string body;
      bool closed = false;
      while (j < line.size()) {
        // Escapes and doubled quotes are taken in pairs so that their quote does not close the
        // string. Both stay in the token's text as written, undecoded; just the outer quotes are
        // dropped.
        if (line[j] == '\\' && j + 1 < line.size()) {
          body += line[j];
          body += line[j + 1];
          j += 2;
        } else if (line[j] == '"' && j + 1 < line.size() && line[j + 1] == '"') {
          body += "\"\"";
          j += 2;
        } else if (line[j] == '"') {
          closed = true;
          ++j;
          break;
        } else {
          body += line[j++];
        }
      }
      if (!closed) throw CompileError(where, "a string is not closed on its line");
      t.kind = TokenKind::String;
      t.text = body;
      t.wide = wide;
      i = j;
    } else if (IsIdentStart(c)) {
      size_t j = i;
      while (j < line.size() && IsIdentChar(line[j])) ++j;
      t.kind = TokenKind::Identifier;
      t.text = line.substr(i, j - i);
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t j = i;
      uint64_t value = 0;
      bool hex = c == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X');
      // The flag stays set once the value has passed 32 bits. A long run of digits could wrap the
      // 64-bit value back to a small number, so testing the final value alone would not do.
      bool overflow = false;
      if (hex) {
        j += 2;
        size_t start = j;
        while (j < line.size() && std::isxdigit(static_cast<unsigned char>(line[j]))) {
          int d = std::isdigit(static_cast<unsigned char>(line[j]))
                      ? line[j] - '0'
                      : std::tolower(static_cast<unsigned char>(line[j])) - 'a' + 10;
          value = value * 16 + static_cast<uint64_t>(d);
          overflow = overflow || value > 0xFFFFFFFFull;
          ++j;
        }
        if (j == start) throw CompileError(where, "a hexadecimal number has no digits");
      } else {
        while (j < line.size() && std::isdigit(static_cast<unsigned char>(line[j]))) {
          value = value * 10 + static_cast<uint64_t>(line[j] - '0');
          overflow = overflow || value > 0xFFFFFFFFull;
          ++j;
        }
      }
      // A run of u and l letters in either case is taken as the suffix: 10UL has the value 10 and
      // sets longSuffix. Another identifier character after it makes the number invalid, so 12ab
      // is reported as '12a'.
      size_t suffixStart = j;
      while (j < line.size() && (line[j] == 'u' || line[j] == 'U' || line[j] == 'l' || line[j] == 'L')) ++j;
      std::string suffix = Lower(line.substr(suffixStart, j - suffixStart));
      if (j < line.size() && IsIdentChar(line[j]))
        throw CompileError(where, "'" + line.substr(i, j + 1 - i) + "' is not a number");
      if (overflow) throw CompileError(where, "the number " + line.substr(i, j - i) + " does not fit in 32 bits");
      t.kind = TokenKind::Number;
      t.text = line.substr(i, j - i);
      t.value = static_cast<int64_t>(value);
      t.longSuffix = suffix.find('l') != std::string::npos;
      i = j;
    } else {
      static const char* const twoChar[] = {"||", "&&", "==", "!=", "<=", ">=", "<<", ">>", "##"};
      t.kind = TokenKind::Punct;
      // One character is the default and a two-character operator replaces it, so << is not split
      // into two tokens. The index moves on by the length of the text, at least 1, which keeps the
      // loop advancing.
      t.text = std::string(1, c);
      for (auto* op : twoChar) {
        if (line.compare(i, 2, op) == 0) {
          t.text = op;
          break;
        }
      }
      i += t.text.size();
    }
    out.push_back(std::move(t));
  }
  return out;
}

// Built-in names go in first, so a define from the options can replace one of them. Their tokens
// carry no place of their own; Expand gives them the place of use.
Preprocessor::Preprocessor(Options options) : options_(std::move(options)) {
  for (auto& [name, value] : BuiltinSymbols()) {
    Token t;
    t.kind = TokenKind::Number;
    t.value = value;
    t.text = std::to_string(value);
    macros_[name].body = {t};
  }
  for (auto& [name, value] : options_.defines) {
    Location where{"<command line>", 0};
    // The space before the value keeps a value such as (1) from looking like a parameter list. A
    // name with an empty value becomes 1.
    Define(name + " " + (value.empty() ? "1" : value), where);
  }
}

std::vector<Token> Preprocessor::Run(const fs::path& script) {
  out_.clear();
  ProcessFile(script, Location{"<command line>", 0}, 0);
  Token end;
  end.kind = TokenKind::End;
  end.where = out_.empty() ? Location{script.string(), 1} : out_.back().where;
  out_.push_back(end);
  return std::move(out_);
}

// An absolute name is not searched for. Otherwise the folder of the naming file goes first, then
// the include folders in their order; an empty path means not found.
fs::path Preprocessor::Find(const std::string& name, const fs::path& fromDir) const {
  fs::path p(name);
  if (p.is_absolute()) return fs::is_regular_file(p) ? p : fs::path();
  std::vector<fs::path> dirs{fromDir};
  dirs.insert(dirs.end(), options_.includeDirs.begin(), options_.includeDirs.end());
  for (auto& d : dirs) {
    fs::path candidate = d / p;
    // With the error code, a folder that cannot be examined is passed over instead of ending the
    // search with an exception.
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate.lexically_normal();
  }
  return {};
}

std::string Preprocessor::ReadSource(const fs::path& file, const Location& from) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw CompileError(from, "cannot read " + file.string());
  std::ostringstream s;
  s << in.rdbuf();
  // A file is recorded once it could be opened, and just once however often it is read, in the
  // order of first reading.
  if (std::find(deps_.begin(), deps_.end(), file) == deps_.end()) deps_.push_back(file);
  return s.str();
}

std::string Preprocessor::ReadNamedFile(const std::string& name, const Location& from) {
  // Relies on the location holding the path of the naming file, as ProcessFile sets it, since the
  // search begins in that file's folder.
  fs::path found = Find(name, fs::path(from.file).parent_path());
  if (found.empty()) throw CompileError(from, "cannot find the file \"" + name + "\"");
  return ReadSource(found, from);
}

void Preprocessor::ProcessFile(const fs::path& file, const Location& from, int depth) {
  if (depth > kMaxIncludeDepth) throw CompileError(from, "#include nests too deep (a file includes itself?)");
  if (onceFiles_.count(fs::weakly_canonical(file))) return;
  const std::string name = file.string();
  std::string text = StripComments(ToUtf8Text(ReadSource(file, from), {name, 1}), name);
  const bool headerOnly = IsHeaderFile(file);
  // Local to this call, so a conditional has to be closed in the file that opens it.
  std::vector<Conditional> conditions;

  std::istringstream lines(text);
  std::string physical;
  int lineNo = 0;
  while (std::getline(lines, physical)) {
    ++lineNo;
    // Taken before continued lines are joined, so tokens of a joined line carry the number of its
    // first line.
    Location where{name, lineNo};
    std::string logical = physical;
    // A backslash at the end of a line continues it on the next.
    while (!logical.empty() && (logical.back() == '\\' || (logical.back() == '\r' && logical.size() > 1 &&
                                                           logical[logical.size() - 2] == '\\'))) {
      logical.erase(logical.find_last_of('\\'));
      std::string more;
      if (!std::getline(lines, more)) break;
      ++lineNo;
      logical += more;
    }
    std::string trimmed = Trim(logical);
    bool active = conditions.empty() || conditions.back().active;
    // Directives are passed on even from a skipped section, because nested #if and #endif lines
    // there still have to be paired.
    if (!trimmed.empty() && trimmed[0] == '#') {
      Directive(Trim(trimmed.substr(1)), where, file, conditions, depth);
      continue;
    }
    // Skipped before tokenizing, so C code in a header or text in an inactive branch cannot raise
    // a token error.
    if (!active || headerOnly || trimmed.empty()) continue;
    std::vector<Token> raw = Tokenize(logical, where);
    std::set<std::string> expanding;
    Expand(raw, out_, expanding, nullptr);
  }
  if (!conditions.empty()) throw CompileError(conditions.back().where, "this conditional has no #endif");
}

void Preprocessor::Directive(const std::string& line, const Location& where, const fs::path& file,
                             std::vector<Conditional>& conditions, int depth) {
  size_t n = 0;
  while (n < line.size() && IsIdentChar(line[n])) ++n;
  std::string keyword = line.substr(0, n);
  std::string rest = Trim(line.substr(n));
  bool active = conditions.empty() || conditions.back().active;

  auto macroName = [&](const std::string& text) {
    size_t e = 0;
    while (e < text.size() && IsIdentChar(text[e])) ++e;
    if (e == 0 || !IsIdentStart(text[0])) throw CompileError(where, "#" + keyword + " needs a macro name");
    return text.substr(0, e);
  };

  if (keyword == "if" || keyword == "ifdef" || keyword == "ifndef") {
    bool value = false;
    // In a skipped section the condition is not evaluated and cannot fail, but the entry is still
    // pushed so that its #endif finds it.
    if (active) {
      if (keyword == "if")
        value = EvaluateCondition(rest, where);
      else
        value = macros_.count(macroName(rest)) == (keyword == "ifdef" ? 1u : 0u);
    }
    conditions.push_back({active && value, value, active, false, where});
    return;
  }
  if (keyword == "elif" || keyword == "else" || keyword == "endif") {
    if (conditions.empty()) throw CompileError(where, "#" + keyword + " without #if");
    Conditional& c = conditions.back();
    if (keyword == "endif") {
      conditions.pop_back();
      return;
    }
    if (c.seenElse) throw CompileError(where, "#" + keyword + " after #else");
    if (keyword == "else") {
      c.seenElse = true;
      c.active = c.parentActive && !c.taken;
      c.taken = true;
    } else {
      // At most one branch is taken: after #if 0, a first #elif 1 sets taken, and a second #elif 1
      // is then not even evaluated. A following #else stays inactive for the same reason.
      bool value = c.parentActive && !c.taken && EvaluateCondition(rest, where);
      c.active = value;
      c.taken = c.taken || value;
    }
    return;
  }
  // Must come after the conditionals, which work in skipped sections too. From here on a skipped
  // section has no effect, not even through #error or an unknown directive.
  if (!active) return;

  if (keyword == "define") {
    Define(rest, where);
  } else if (keyword == "undef") {
    macros_.erase(macroName(rest));
  } else if (keyword == "include") {
    if (rest.size() < 2 || !((rest.front() == '"' && rest.find('"', 1) != std::string::npos) ||
                             (rest.front() == '<' && rest.find('>') != std::string::npos)))
      throw CompileError(where, "#include needs a file name in quotes or <>");
    // For "a.h" the closing quote is at index 4, so 3 characters are taken from index 1. The name
    // is used as written, without macro expansion.
    std::string name = rest.substr(1, rest.find(rest.front() == '"' ? '"' : '>', 1) - 1);
    fs::path found = Find(name, file.parent_path());
    if (found.empty()) {
      if (IsSystemResourceHeader(name)) return;
      throw CompileError(where, "cannot find the included file \"" + name + "\"");
    }
    ProcessFile(found, where, depth + 1);
  } else if (keyword == "pragma") {
    std::string p = Lower(rest);
    if (p == "once") {
      // Affects later includes; the current reading goes on to its end.
      onceFiles_.insert(fs::weakly_canonical(file));
    } else if (p.rfind("code_page", 0) == 0) {
      // For code_page(65001) the text after the parenthesis is cut at the closing one, leaving
      // 65001. Without a parenthesis the argument is empty and is refused.
      std::string arg = p.substr(p.find('(') == std::string::npos ? p.size() : p.find('(') + 1);
      arg = Trim(arg.substr(0, arg.find(')')));
      if (arg != "65001" && arg != "default")
        throw CompileError(where, "scripts are read as UTF-8 (or UTF-16 with a byte-order mark): code page " + arg +
                                      " is not supported");
    }
  } else if (keyword == "error") {
    throw CompileError(where, "#error " + rest);
  } else if (keyword == "line" || keyword == "warning") {
    // nothing to do
  } else {
    throw CompileError(where, "unknown directive #" + keyword);
  }
}

void Preprocessor::Define(const std::string& rest, const Location& where) {
  size_t e = 0;
  while (e < rest.size() && IsIdentChar(rest[e])) ++e;
  if (e == 0 || !IsIdentStart(rest[0])) throw CompileError(where, "#define needs a macro name");
  Macro m;
  std::string body = rest.substr(e);
  // Only a parenthesis directly after the name marks parameters: A(x) has them, while A (1) is a
  // plain macro with three tokens.
  if (!body.empty() && body[0] == '(') {
    m.functionLike = true;  // kept so that #ifdef sees it; using it is an error
  } else {
    // The body is stored unexpanded, so macros in it get the value they have at the time of use. A
    // repeated definition replaces the earlier one.
    m.body = Tokenize(body, where);
  }
  macros_[rest.substr(0, e)] = std::move(m);
}

bool Preprocessor::EvaluateCondition(const std::string& text, const Location& where) {
  std::vector<Token> raw = Tokenize(text, where);
  // "defined X" and "defined(X)" are decided before macros are expanded.
  std::vector<Token> resolved;
  // If macros were expanded first, defined A with A set to 1 would turn into defined 1 and lose
  // the name.
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i].kind == TokenKind::Identifier && raw[i].text == "defined") {
      size_t j = i + 1;
      bool paren = j < raw.size() && raw[j].IsPunct("(");
      if (paren) ++j;
      if (j >= raw.size() || raw[j].kind != TokenKind::Identifier)
        throw CompileError(where, "'defined' needs a macro name");
      Token t;
      t.kind = TokenKind::Number;
      t.value = macros_.count(raw[j].text) ? 1 : 0;
      t.where = where;
      if (paren) {
        ++j;
        if (j >= raw.size() || !raw[j].IsPunct(")")) throw CompileError(where, "')' expected after 'defined('");
      }
      resolved.push_back(t);
      // Leaves i on the last token used; the loop's own step moves past it.
      i = j;
    } else {
      resolved.push_back(raw[i]);
    }
  }
  std::vector<Token> expanded;
  std::set<std::string> expanding;
  Expand(resolved, expanded, expanding, nullptr);
  Token end;
  end.kind = TokenKind::End;
  end.where = where;
  // The reader needs this token to stop at, and an empty condition is reported through it.
  expanded.push_back(end);
  size_t pos = 0;
  // A name that is still an identifier after expansion counts as 0, so #if with an undefined name
  // is false.
  ExprReader reader(expanded, pos, [](const Token&) { return int64_t{0}; });
  int64_t value = reader.Full();
  // The reader has moved pos to the first token it did not use; for 1 2 that is the 2.
  if (expanded[pos].kind != TokenKind::End)
    throw CompileError(where, "unexpected '" + expanded[pos].text + "' in the #if expression");
  return value != 0;
}

// The set holds the macros being expanded and stops endless recursion: with A defined as B and B
// as A, an A becomes B, then A, and that A is put out as a plain identifier. The site is null at
// the top level and is then the place of the outermost macro, passed on unchanged through nested
// bodies.
void Preprocessor::Expand(const std::vector<Token>& in, std::vector<Token>& out, std::set<std::string>& active,
                          const Location* site) {
  for (const Token& t : in) {
    if (t.kind == TokenKind::Identifier) {
      auto it = macros_.find(t.text);
      if (it != macros_.end() && !active.count(t.text)) {
        if (it->second.functionLike)
          throw CompileError(site ? *site : t.where, "macros with parameters are not supported: " + t.text);
        active.insert(t.text);
        Expand(it->second.body, out, active, site ? site : &t.where);
        // Removed again so that a second use of the name on the same line is expanded too.
        active.erase(t.text);
        continue;
      }
    }
    out.push_back(t);
    // Tokens from a macro get the place of its use, not of its definition. Error messages then
    // point there, and ReadNamedFile searches from the folder of the file that uses the macro.
    if (site) out.back().where = *site;
  }
}

}  // namespace qvrc
