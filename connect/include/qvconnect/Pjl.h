// PJL as the printer speaks it: a job framed by the Universal Exit
// Language; the printer echoes each query line, its answer lines and a form
// feed. Two readers of a reply: PjlExchange cuts it into entries the tool
// box's pages search for their variables; PjlJob judges when a reply is
// complete and reads its body, lines and form-feed blocks, and sorts the
// replies of several queries by their query line.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qvconnect {

inline constexpr char16_t kUel[] = u"\x1b%-12345X";
// Ends a PJL reply and separates the replies of several queries.
inline constexpr char16_t kPjlFormFeed = u'\x0c';

// ESC "%-12345X", the commands, a line feed when they end without one (the
// printer takes a command only at its line end), ESC "%-12345X".
std::u16string FramePjl(std::u16string_view commands);

// What one reply read may gather at most, in bytes and in time: a printer
// that streams without end must not hold the exchange for ever.
inline constexpr size_t kMaxReplyBytes = 1u << 20;
inline constexpr DWORD kMaxReplyMs = 30000;

struct PjlReplyEntry {
  std::u16string key;
  std::u16string value;
};
using PjlReplies = std::vector<PjlReplyEntry>;

class PjlExchange {
 public:
  virtual ~PjlExchange() = default;

  std::u16string Frame(const std::u16string& command);
  const std::u16string& Framed() const { return framed_; }
  const std::u16string& LastCommand() const { return command_; }

  // Appends raw bytes of the printer (system ANSI code page) to the reply
  // text; every block of the chunk is kept.
  void AppendChunk(const char* bytes, size_t size);
  void ClearText() { text_.clear(); }
  // With `clear` the entries of earlier reads go first; an empty text fails.
  bool SetReplyText(const std::u16string& text, bool clear);
  bool HasText() const { return !text_.empty(); }
  const std::u16string& Text() const { return text_; }
  // Appends the entries of the reply text; false when it holds none, or a
  // block says "?" (the printer does not know the request; the entries of
  // the blocks before it stay).
  bool Parse();
  void ClearReplies() { replies_.clear(); }
  const PjlReplies& Replies() const { return replies_; }

 private:
  std::u16string framed_;
  std::u16string command_;
  std::u16string text_;
  PjlReplies replies_;
};

// The value of `name` ("SERIALNUM") in an answer: the text after "name="
// up to the line's end, where "name=" starts a line (so "IPADDRESS" never
// matches inside "WLIPADDRESS="). False when absent.
bool FindVariable(std::u16string_view answer, std::u16string_view name, std::u16string* value);
// The text after the first `begin` up to the next `end` (searched from
// where `begin` starts); to the text's end without `end` (or with `end`
// empty); empty when `begin` is empty or absent.
std::u16string ExtractValue(std::u16string_view text, std::u16string_view begin, std::u16string_view end);
// The entry whose key equals `key` (case-insensitive), or null.
const PjlReplyEntry* FindEntry(const PjlReplies& replies, std::u16string_view key);

// A value the user typed or the printer gave, to be put in a PJL line:
// refused (false) when it holds a control character or a double quote,
// which would end the line or the quoted value and let the text add
// commands of its own.
bool SafePjlValue(std::u16string_view text);

// The value of `key` ("MDL:") in an IEEE 1284 device ID: the last segment
// that starts with the key and is ended by ";". With `decode` the value is
// Base64 and comes back as upper-case hexadecimal (empty when it does not
// decode).
std::u16string DeviceIdField(std::u16string_view deviceId, std::u16string_view key, bool decode);

// Query line, exactly as sent with its "\r\n", to its reply lines.
using PjlReplyMap = std::map<std::u16string, std::vector<std::u16string>>;

class PjlJob {
 public:
  void SetCommands(std::u16string text) { m_commands = std::move(text); }
  const std::u16string& Commands() const { return m_commands; }
  void SetReceived(std::u16string text) { m_received = std::move(text); }
  const std::u16string& Received() const { return m_received; }

  std::u16string Frame();
  const std::u16string& Framed() const { return m_framed; }
  // The reply belongs to the commands: they are an ECHO, or the reply
  // begins with them (an INFO or DINQUIRE reply repeats its query line,
  // "\r\n" included).
  bool IsEchoReply() const;
  // Belongs to the commands and is whole: an ECHO, or its form feed came.
  // A reply cut off after its start is not complete.
  bool IsCompleteReply() const;
  // The received text without its first line and one final form feed.
  std::u16string GetReplyBody();
  // The reply body's lines, "\r" removed; a last line without "\n" is never
  // given, nor one that is empty without its "\r".
  bool GetFirstLine(std::u16string* line);
  bool GetNextLine(std::u16string* line);
  // The received text's form-feed blocks (each keeps its line ends).
  bool GetFirstBlock(std::u16string* block);
  bool GetNextBlock(std::u16string* block);
  bool GetFirstBlockLine(const std::u16string& block, std::u16string* line);
  bool GetNextBlockLine(const std::u16string& block, std::u16string* line);
  // Fills each entry from the block whose first line is its query line;
  // true only when every entry found its block. The lines stop before a
  // "?" (a variable the printer does not know).
  bool ParseReplyMap(PjlReplyMap& map);

 private:
  std::u16string m_commands, m_framed, m_received, m_body;
  size_t m_lineCursor = 0, m_blockCursor = 0, m_blockLineCursor = 0;
};

// Reply lines of the form KEY=VALUE; the first value of a key stays.
class KeyValueMap {
 public:
  void Clear() { m_values.clear(); }
  bool AddLine(const std::u16string& line, const std::u16string& separator);
  bool Lookup(const std::u16string& key, std::u16string* value) const;
  // The value as an unsigned number in `radix` (2 to 36), read up to the
  // first character that is no digit of it.
  bool LookupNumber(const std::u16string& key, DWORD* value, int radix) const;
  bool LookupPair(const std::u16string& key, const std::u16string& separator, std::u16string* first,
                  std::u16string* second) const;
  static bool SplitPair(const std::u16string& text, const std::u16string& separator, std::u16string* first,
                        std::u16string* second);
  static void StripQuotes(std::u16string& text);
  size_t Size() const { return m_values.size(); }

 private:
  std::map<std::u16string, std::u16string> m_values;
};

// Text conversions with the system ANSI code page, as the printer reads it.
// The strict pair refuses (false) text the code page cannot hold, never
// sending '?' in its place, and empty text.
bool AnsiToWide(const char* bytes, int count, std::u16string* out);
bool WideToAnsi(const std::u16string& text, std::string* out);
// The lenient pair: what converts (empty for nothing).
std::string ToAnsi(std::u16string_view text);
std::u16string FromAnsi(std::string_view bytes);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
std::u16string Upper(std::u16string_view text);

}  // namespace qvconnect
