/*
 * Builds framed PJL commands and takes the printer's replies apart, with the code page conversions
 * that needs. PjlExchange gathers reply text and cuts it into key and value entries, one per block
 * ended by a form feed. PjlJob keeps commands beside the received text, judges whether the reply
 * belongs to them and is whole, and walks it by cursors that a "First" call resets and a "Next"
 * call moves on. KeyValueMap stores KEY=VALUE lines for lookup. The free functions search plain
 * answer text and device IDs.
 */
#include "qvconnect/Pjl.h"

#include <algorithm>

#include "win/wincrypt.h"

namespace qvconnect {


namespace {

// Folds only ASCII a to z, so comparisons don't depend on the locale; every other unit passes
// unchanged.
char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

std::string ToAnsi(std::u16string_view text) {
  if (text.empty()) return {};
  // The first call only measures. The explicit length means no terminator is counted, so n is
  // exactly the size of the result. A character the code page lacks becomes its default character
  // here, where WideToAnsi refuses the text.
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

std::u16string FramePjl(std::u16string_view commands) {
  std::u16string framed = kUel;
  framed += commands;
  // A command without a line end gets one, or the closing exit sequence would join its line.
  // back() needs no check for empty commands because kUel already stands in front.
  if (framed.back() != u'\n') framed += u'\n';
  framed += kUel;
  return framed;
}

std::u16string PjlExchange::Frame(const std::u16string& command) {
  command_ = command;
  framed_ = FramePjl(command);
  return framed_;
}

// Only gathers text; Parse has to be called once the chunks are in.
void PjlExchange::AppendChunk(const char* bytes, size_t size) { text_ += FromAnsi(std::string_view(bytes, size)); }

bool PjlExchange::SetReplyText(const std::u16string& text, bool clear) {
  // Clearing comes before the empty check, so an empty reply with clear set still drops the old
  // entries.
  if (clear) replies_.clear();
  text_ = text;
  if (text_.empty()) return false;
  return Parse();
}

// Reads text_ from its start on each call and adds to replies_ without clearing, so a second call
// over the same text would add its entries again.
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
      // Without "=" the key is the whole echo line with its CR LF, and a search by FindEntry must
      // include them.
      entry.key = std::u16string(echo);
    } else {
      entry.key = std::u16string(echo.substr(0, eq));
      // This provisional value keeps the line's CR LF: "@PJL DEFAULT DENSITY=3" with an empty body
      // yields "3\r\n". A body that isn't empty replaces it below.
      entry.value = std::u16string(echo.substr(eq + 1));
    }
    size_t ff = t.find(u'\f', lineEnd);
    // A block with no form feed yet is not stored; the result then tells whether an earlier block
    // was.
    if (ff == std::u16string::npos) return added;
    // The body ends before the last answer line's CR LF; a block whose FF
    // follows the echo line at once has no body (never a negative length).
    size_t bodyEnd = ff >= lineEnd + 2 ? ff - 2 : lineEnd;
    std::u16string body = t.substr(lineEnd, bodyEnd - lineEnd);
    // A lone "?" ends the parse as failed. Entries from earlier blocks stay in replies_, this one
    // is not added.
    if (EqualsNoCase(body, u"?")) return false;
    if (!body.empty()) entry.value = body;
    replies_.push_back(std::move(entry));
    added = true;
    p = ff + 1;
    if (p >= t.size()) return true;
  }
}

std::u16string ExtractValue(std::u16string_view text, std::u16string_view begin, std::u16string_view end) {
  if (begin.empty()) return {};
  const size_t at = text.find(begin);
  if (at == std::u16string_view::npos) return {};
  const size_t start = at + begin.size();
  // The search starts at the begin marker, not after it, so an end marker found inside the begin
  // marker gives an empty value. An end marker that is absent lets the value run to the end of the
  // text.
  const size_t stop = end.empty() ? std::u16string_view::npos : text.find(end, at);
  if (stop == std::u16string_view::npos) return std::u16string(text.substr(start));
  return stop <= start ? std::u16string() : std::u16string(text.substr(start, stop - start));
}

// Cuts the ID at each ";" and takes what follows the key. The match is by exact case, and the key
// must bring its own colon, or the value starts with it. With decode set, the value is read as
// Base64 and returned as upper-case hex: "qw==" is the byte 0xAB and gives "AB".
std::u16string DeviceIdField(std::u16string_view id, std::u16string_view key, bool decode) {
  std::u16string value;
  size_t at = 0;
  for (;;) {
    size_t semi = id.find(u';', at);
    if (semi == std::u16string_view::npos) break;  // text after the last ";" is never a field
    std::u16string_view segment = id.substr(at, semi - at);
    // No break here: when a key occurs twice, the last field wins.
    if (segment.substr(0, key.size()) == key) value = std::u16string(segment.substr(key.size()));
    at = semi + 1;
  }
  if (!decode || value.empty()) return value;
  DWORD size = 0;
  if (!CryptStringToBinaryW(value.c_str(), static_cast<DWORD>(value.size()), CRYPT_STRING_BASE64, nullptr, &size,
                            nullptr, nullptr))
    return {};
  std::string bytes(size, '\0');
  if (!CryptStringToBinaryW(value.c_str(), static_cast<DWORD>(value.size()), CRYPT_STRING_BASE64,
                            reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr))
    return {};
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string hex;
  // The second call sets size to the bytes really written, so the loop follows it and not the
  // length of the buffer.
  for (DWORD i = 0; i < size; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

bool FindVariable(std::u16string_view answer, std::u16string_view name, std::u16string* value) {
  size_t at = 0;
  while (at <= answer.size()) {
    size_t lineEnd = answer.find(u"\r\n", at);
    std::u16string_view line =
        answer.substr(at, lineEnd == std::u16string_view::npos ? std::u16string_view::npos : lineEnd - at);
    // The "=" must stand right after the name at the start of a line, so HOUR does not match
    // "TZ_HOUR=9". The size test comes first to keep the index in range.
    if (line.size() > name.size() && line[name.size()] == u'=' && EqualsNoCase(line.substr(0, name.size()), name)) {
      if (value) *value = std::u16string(line.substr(name.size() + 1));
      return true;
    }
    if (lineEnd == std::u16string_view::npos) break;
    at = lineEnd + 2;
  }
  return false;
}

// Returns the first match as a pointer into replies, so it must not outlive the list or a change
// to it.
const PjlReplyEntry* FindEntry(const PjlReplies& replies, std::u16string_view key) {
  for (const auto& e : replies)
    if (EqualsNoCase(e.key, key)) return &e;
  return nullptr;
}

bool SafePjlValue(std::u16string_view text) {
  // A CR or LF would end the PJL line and start another command, and a quote would close a quoted
  // value early.
  return std::none_of(text.begin(), text.end(), [](char16_t c) { return c < 0x20 || c == 0x7F || c == u'"'; });
}



namespace {

// The piece of `text` from `*cursor` up to the next `separator`; false when
// there is none or it stands at the cursor.
bool NextPiece(const std::u16string& text, char16_t separator, size_t* cursor, std::u16string* piece, bool trimCr) {
  if (*cursor > text.size()) return false;
  const size_t at = text.find(separator, *cursor);
  // On false the cursor stays put, so further calls fail too. Text after the last separator is not
  // handed out: a line cut off in transfer is held back. A line of just CR LF still counts, as an
  // empty piece, because its CR lies before the separator.
  if (at == std::u16string::npos || at == *cursor) return false;
  *piece = text.substr(*cursor, at - *cursor);
  if (trimCr && !piece->empty() && piece->back() == u'\r') piece->pop_back();
  *cursor = at + 1;
  return true;
}

}  // namespace

std::u16string PjlJob::Frame() {
  m_framed = FramePjl(m_commands);
  return m_framed;
}

bool PjlJob::IsEchoReply() const {
  // An ECHO command counts as answered by its own reply whatever was received; IsCompleteReply
  // adds the check that something came.
  if (m_commands.rfind(u"@PJL ECHO", 0) == 0) return true;
  return !m_commands.empty() && m_received.rfind(m_commands, 0) == 0;
}

bool PjlJob::IsCompleteReply() const {
  if (!IsEchoReply()) return false;
  // ECHO is whole with the first text received; other commands need the form feed that closes a
  // block.
  return m_commands.rfind(u"@PJL ECHO", 0) == 0 ? !m_received.empty() : m_received.find(kPjlFormFeed) != std::u16string::npos;
}

std::u16string PjlJob::GetReplyBody() {
  m_body = m_received;
  const size_t lf = m_body.find(u'\n');
  // Drops the echoed command line. Text without any LF stays as it is.
  if (lf != std::u16string::npos) m_body.erase(0, lf + 1);
  if (!m_body.empty() && m_body.back() == kPjlFormFeed) m_body.pop_back();
  return m_body;
}

bool PjlJob::GetFirstLine(std::u16string* line) {
  m_lineCursor = 0;
  return GetNextLine(line);
}

bool PjlJob::GetNextLine(std::u16string* line) {
  // The body is rebuilt on each call, so m_lineCursor stays meaningful only while m_received is
  // unchanged between the calls.
  GetReplyBody();
  return NextPiece(m_body, u'\n', &m_lineCursor, line, true);
}

bool PjlJob::GetFirstBlock(std::u16string* block) {
  m_blockCursor = 0;
  return GetNextBlock(block);
}

bool PjlJob::GetNextBlock(std::u16string* block) { return NextPiece(m_received, kPjlFormFeed, &m_blockCursor, block, false); }

bool PjlJob::GetFirstBlockLine(const std::u16string& block, std::u16string* line) {
  m_blockLineCursor = 0;
  // One cursor serves all blocks, so a walk must pass the same block until it is done.
  return GetNextBlockLine(block, line);
}

bool PjlJob::GetNextBlockLine(const std::u16string& block, std::u16string* line) {
  return NextPiece(block, u'\n', &m_blockLineCursor, line, true);
}

// Fills each query's list from the block that echoes it, in whatever order the blocks came. It
// moves the block and block line cursors, which ends a walk the caller has under way. False can
// leave some lists already filled.
bool PjlJob::ParseReplyMap(PjlReplyMap& map) {
  bool all = true;
  for (auto& [query, lines] : map) {
    std::u16string block;
    // Each query searches again from the first block, since the printer may answer in another
    // order than asked.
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
        // Leaving here keeps the line cursor just after the echo line, where the reading of the
        // values goes on.
        break;
      }
    } while (GetNextBlock(&block));
    if (!matched) {
      // An unmatched query keeps its old list, and the remaining queries are still tried.
      all = false;
      continue;
    }
    // Cleared only after a match. A "?" answer stops the reading at once, so that query counts as
    // matched with an empty list.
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
  // Both sides must hold text: "=B" fails with at 0, and "EMPTY=" fails because 5 + 1 reaches its
  // size of 6.
  if (at == std::u16string::npos || at < 1 || at + 1 >= text.size()) return false;
  *first = text.substr(0, at);
  *second = text.substr(at + 1);
  return true;
}

void KeyValueMap::StripQuotes(std::u16string& text) {
  // The size test keeps a lone quote from counting as both ends.
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') text = text.substr(1, text.size() - 2);
}

bool KeyValueMap::AddLine(const std::u16string& line, const std::u16string& separator) {
  if (line.empty() || separator.empty()) return false;
  std::u16string key, value;
  if (!SplitPair(line, separator, &key, &value)) return false;
  StripQuotes(value);
  // emplace does not overwrite, so the first value of a key stays, and a repeated key still
  // returns true.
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

// Reads the leading digits in the given radix after blanks: "ff" in radix 16 gives 255, "12ab" in
// radix 10 gives 12. A value with no leading digit gives 0 and still returns true.
bool KeyValueMap::LookupNumber(const std::u16string& key, DWORD* value, int radix) const {
  if (key.empty() || !value || radix < 2 || radix > 36) return false;
  std::u16string text;
  if (!Lookup(key, &text)) return false;
  unsigned long long n = 0;
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    // 99 lies above the highest radix, 36, so any other character ends the number.
    int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'z' ? c - u'a' + 10 : c >= u'A' && c <= u'Z' ? c - u'A' + 10 : 99;
    if (digit >= radix) break;
    n = n * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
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
  const int n = ::MultiByteToWideChar(CP_ACP, 0, bytes, count, nullptr, 0);
  if (n <= 0) return false;
  out->assign(static_cast<size_t>(n), u'\0');
  ::MultiByteToWideChar(CP_ACP, 0, bytes, count, out->data(), n);
  return true;
}

bool WideToAnsi(const std::u16string& text, std::string* out) {
  if (!out || text.empty()) return false;
  BOOL lost = FALSE;
  const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                                      0, nullptr, &lost);
  // Refuses text that the code page would change. The test follows the measuring call, so *out is
  // untouched on refusal.
  if (n <= 0 || lost) return false;
  out->assign(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), out->data(), n,
                        nullptr, nullptr);
  return true;
}

}  // namespace qvconnect
