/*
 * Builds PJL requests and takes the replies apart. PjlExchange frames a command and gathers the
 * bytes read as text; Parse cuts that text at form feeds into key and value entries, which
 * FindEntry searches, while FindVariable looks through the lines of one answer. Parse starts at
 * the beginning of the text each time and appends, so parsing the same text twice without clearing
 * the replies doubles the entries.
 */
#include "core/Pjl.h"

#include <algorithm>

namespace qvtb {

namespace {

constexpr char16_t kUel[] = u"\x1b%-12345X";

// Folds ASCII letters only, so the result does not depend on the locale: 'a' (97) becomes 'A'
// (65), and an accented letter matches only itself.
char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

std::string ToAnsi(std::u16string_view text) {
  if (text.empty()) return {};
  // With an explicit input length the count includes no terminating zero, so n is exactly the size
  // of the string.
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::u16string FromAnsi(std::string_view bytes) {
  if (bytes.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  return out;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

std::u16string Upper(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = Fold(c);
  return out;
}

std::u16string PjlExchange::Frame(const std::u16string& command) {
  command_ = command;
  framed_ = std::u16string(kUel) + command + kUel;
  return framed_;
}

void PjlExchange::AppendChunk(const char* bytes, size_t size) { text_ += FromAnsi(std::string_view(bytes, size)); }

bool PjlExchange::SetReplyText(const std::u16string& text, bool clear) {
  if (clear) replies_.clear();
  text_ = text;
  if (text_.empty()) return false;
  return Parse();
}

bool PjlExchange::Parse() {
  if (text_.empty()) return false;
  const std::u16string& t = text_;
  size_t p = 0;
  bool added = false;
  for (;;) {
    size_t eol = t.find(u"\r\n", p);
    if (eol == std::u16string::npos) return true;
    const size_t lineEnd = eol + 2;  // one past the echo line's LF
    std::u16string_view echo(t.data() + p, lineEnd - p);
    PjlReplyEntry entry;
    size_t eq = echo.find(u'=');
    if (eq == std::u16string_view::npos) {
      // Without '=' the key keeps the echo line's CR LF, so a key passed to FindEntry must end in
      // them too.
      entry.key = std::u16string(echo);
    } else {
      entry.key = std::u16string(echo.substr(0, eq));
      entry.value = std::u16string(echo.substr(eq + 1));
    }
    // For "A=1", CR LF, "B", CR LF, FF the echo line ends at 5 and the FF is at 8, so the body is
    // the one character from 5 to 6. "B" then replaces the echoed value "1".
    size_t ff = t.find(u'\f', lineEnd);
    if (ff == std::u16string::npos) return added;
    // The body ends before the last answer line's CR LF; a block whose FF
    // follows the echo line at once has no body (never a negative length).
    size_t bodyEnd = ff >= lineEnd + 2 ? ff - 2 : lineEnd;
    std::u16string body = t.substr(lineEnd, bodyEnd - lineEnd);
    if (EqualsNoCase(body, u"?")) return false;
    if (!body.empty()) entry.value = body;
    replies_.push_back(std::move(entry));
    added = true;
    p = ff + 1;
    if (p >= t.size()) return true;
  }
}

bool FindVariable(std::u16string_view answer, std::u16string_view name, std::u16string* value) {
  size_t at = 0;
  while (at <= answer.size()) {
    size_t lineEnd = answer.find(u"\r\n", at);
    std::u16string_view line =
        answer.substr(at, lineEnd == std::u16string_view::npos ? std::u16string_view::npos : lineEnd - at);
    // The length check comes first, so that line[name.size()] stays within the line. A line that
    // ends right after '=' is found, with an empty value.
    if (line.size() > name.size() && line[name.size()] == u'=' && EqualsNoCase(line.substr(0, name.size()), name)) {
      if (value) *value = std::u16string(line.substr(name.size() + 1));
      return true;
    }
    if (lineEnd == std::u16string_view::npos) break;
    at = lineEnd + 2;
  }
  return false;
}

const PjlReplyEntry* FindEntry(const PjlReplies& replies, std::u16string_view key) {
  for (const auto& e : replies)
    if (EqualsNoCase(e.key, key)) return &e;
  return nullptr;
}

bool SafePjlValue(std::u16string_view text) {
  return std::none_of(text.begin(), text.end(), [](char16_t c) { return c == u'\r' || c == u'\n' || c == u'"'; });
}

}  // namespace qvtb
