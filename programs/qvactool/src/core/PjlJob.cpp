/*
 * Frames PJL jobs, cuts their replies at separators and converts text to and from the ANSI code
 * page. PjlJob walks a reply with three cursors, one for body lines, one for blocks and one for
 * the lines of a block; a GetFirst call resets its cursor and GetNext moves it on. ParseReplyMap
 * uses the two block cursors itself, so it breaks off a block walk already under way. KeyValueMap
 * keeps values as text and converts them at lookup.
 */
#include "PjlJob.h"

#include "win/text.h"

namespace qvactool {

namespace {

const std::u16string kUel = u"\x1b%-12345X";

// The piece of `text` from `*cursor` up to the next `separator`; false when
// there is none or it stands at the cursor.
bool NextPiece(const std::u16string& text, char16_t separator, size_t* cursor, std::u16string* piece, bool trimCr) {
  // A cursor left from a longer text may lie past the end of this one.
  if (*cursor > text.size()) return false;
  const size_t at = text.find(separator, *cursor);
  // An empty piece ends the walk with the cursor unmoved: "a\n\nb\n" gives "a" and then false on
  // each further call. With "\r\n" line ends the empty line is given, as its "\r" stands before
  // the separator.
  if (at == std::u16string::npos || at == *cursor) return false;
  *piece = text.substr(*cursor, at - *cursor);
  if (trimCr && !piece->empty() && piece->back() == u'\r') piece->pop_back();
  *cursor = at + 1;
  return true;
}

}  // namespace

std::u16string PjlJob::Frame() {
  m_framed = kUel + m_commands;
  // back() has a character even when the commands are empty, because the escape sequence comes
  // first.
  if (m_framed.back() != u'\n') m_framed += u'\n';
  m_framed += kUel;
  return m_framed;
}

bool PjlJob::IsEchoReply() const {
  if (m_commands.rfind(u"@PJL ECHO", 0) == 0) return true;
  // rfind at position 0 tests the start alone. Empty commands would match any reply and are
  // refused.
  return !m_commands.empty() && m_received.rfind(m_commands, 0) == 0;
}

std::u16string PjlJob::GetReplyBody() {
  m_body = m_received;
  const size_t lf = m_body.find(u'\n');
  // A reply without a line feed keeps its first line, as there is no end to cut at.
  if (lf != std::u16string::npos) m_body.erase(0, lf + 1);
  if (!m_body.empty() && m_body.back() == kPjlFormFeed) m_body.pop_back();
  return m_body;
}

bool PjlJob::GetFirstLine(std::u16string* line) {
  m_lineCursor = 0;
  return GetNextLine(line);
}

bool PjlJob::GetNextLine(std::u16string* line) {
  // The body is cut anew on each call, so the cursor fits as long as m_received stays the same;
  // after a new reply, begin with GetFirstLine.
  GetReplyBody();
  return NextPiece(m_body, u'\n', &m_lineCursor, line, true);
}

bool PjlJob::GetFirstBlock(std::u16string* block) {
  m_blockCursor = 0;
  return GetNextBlock(block);
}

// Works on the whole received text, so a block still begins with its query line. A last block
// without its form feed is not given.
bool PjlJob::GetNextBlock(std::u16string* block) { return NextPiece(m_received, kPjlFormFeed, &m_blockCursor, block, false); }

bool PjlJob::GetFirstBlockLine(const std::u16string& block, std::u16string* line) {
  m_blockLineCursor = 0;
  return GetNextBlockLine(block, line);
}

bool PjlJob::GetNextBlockLine(const std::u16string& block, std::u16string* line) {
  return NextPiece(block, u'\n', &m_blockLineCursor, line, true);
}

// Searches from the first block for each query, so the replies may come in another order than the
// map's. An entry without a block keeps its old lines while the others are still filled.
bool PjlJob::ParseReplyMap(PjlReplyMap& map) {
  bool all = true;
  for (auto& [query, lines] : map) {
    std::u16string block;
    if (!GetFirstBlock(&block)) return false;
    // The block whose first line is this query, the line end aside: a
    // query that merely begins the same way is another variable's.
    std::u16string wanted = query;
    while (!wanted.empty() && (wanted.back() == u'\n' || wanted.back() == u'\r')) wanted.pop_back();
    bool matched = false;
    do {
      std::u16string first;
      if (!GetFirstBlockLine(block, &first)) return false;
      if (first == wanted) {
        matched = true;
        break;
      }
    } while (GetNextBlock(&block));
    if (!matched) {
      all = false;
      continue;
    }
    // The search left m_blockLineCursor just behind the query line, so the loop below starts at
    // the first value line.
    lines.clear();
    std::u16string line;
    while (GetNextBlockLine(block, &line) && line != u"?") lines.push_back(line);
  }
  return all;
}

bool KeyValueMap::SplitPair(const std::u16string& text, const std::u16string& separator, std::u16string* first,
                            std::u16string* second) {
  if (text.empty() || separator.empty() || !first || !second) return false;
  const size_t at = text.find(separator);
  // Refuses an empty side: "=1" and "A=" fail, while "A=B=C" splits at the first separator into
  // "A" and "B=C".
  if (at == std::u16string::npos || at < 1 || at + 1 >= text.size()) return false;
  *first = text.substr(0, at);
  *second = text.substr(at + 1);
  return true;
}

void KeyValueMap::StripQuotes(std::u16string& text) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') text = text.substr(1, text.size() - 2);
}

bool KeyValueMap::AddLine(const std::u16string& line, const std::u16string& separator) {
  if (line.empty() || separator.empty()) return false;
  std::u16string key, value;
  if (!SplitPair(line, separator, &key, &value)) return false;
  // Stripped after the split, so A="" is stored with an empty value although A= is refused. A
  // repeated key changes nothing and still returns true.
  StripQuotes(value);
  m_values.emplace(std::move(key), std::move(value));
  return true;
}

bool KeyValueMap::Lookup(const std::u16string& key, std::u16string* value) const {
  if (key.empty() || !value) return false;
  const auto it = m_values.find(key);
  if (it == m_values.end()) return false;
  *value = it->second;
  return true;
}

bool KeyValueMap::LookupNumber(const std::u16string& key, DWORD* value, int radix) const {
  if (key.empty() || !value || radix < 2 || radix > 36) return false;
  std::u16string text;
  if (!Lookup(key, &text)) return false;
  // Stays 0 when no digit is found, and the result is still true: in radix 10 "12 ms" gives 12 and
  // "on" gives 0.
  unsigned long long n = 0;
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'z' ? c - u'a' + 10 : c >= u'A' && c <= u'Z' ? c - u'A' + 10 : 99;
    if (digit >= radix) break;
    n = n * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
    // Clamping at each step also keeps the next multiplication, by 36 at most, inside 64 bits.
    if (n > 0xFFFFFFFFull) n = 0xFFFFFFFFull;  // as the library saturates
  }
  *value = static_cast<DWORD>(n);
  return true;
}

bool KeyValueMap::LookupPair(const std::u16string& key, const std::u16string& separator, std::u16string* first,
                             std::u16string* second) const {
  std::u16string value;
  return Lookup(key, &value) && SplitPair(value, separator, first, second);
}

bool AnsiToWide(const char* bytes, int count, std::u16string* out) {
  if (!bytes || !out || count <= 0) return false;
  // The first call measures and the second fills. With an explicit count the result holds no
  // terminator.
  const int n = ::MultiByteToWideChar(CP_ACP, 0, bytes, count, nullptr, 0);
  if (n <= 0) return false;
  out->assign(static_cast<size_t>(n), u'\0');
  ::MultiByteToWideChar(CP_ACP, 0, bytes, count, out->data(), n);
  return true;
}

bool WideToAnsi(const std::u16string& text, std::string* out) {
  if (!out || text.empty()) return false;
  BOOL lost = FALSE;
  // Without best-fit mapping, a character the code page lacks sets `lost` instead of turning into
  // a similar one.
  const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                                      0, nullptr, &lost);
  if (n <= 0 || lost) return false;
  out->assign(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), out->data(), n,
                        nullptr, nullptr);
  return true;
}

}  // namespace qvactool
