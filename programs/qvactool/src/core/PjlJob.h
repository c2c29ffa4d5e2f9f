// The PJL exchange under every setting the tool reads or writes: a job
// framed in the Universal Exit Language, the rule that says a reply is
// complete, and the readers that cut the reply into a body, lines and
// form-feed blocks; the map that sorts the replies of several queries by
// their query line, and the KEY=VALUE map the command sets read.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "windows.h"

namespace qvactool {

// Ends a PJL reply and separates the replies of several queries.
inline constexpr char16_t kPjlFormFeed = u'\x0c';

// A value sent inside a PJL command: a control character would end the
// line and a double quote the quoted value, either adding commands of its
// own to the job.
inline bool IsSafePjlValue(const std::u16string& text) {
  for (char16_t c : text)
    if (c < 0x20 || c == 0x7F || c == u'"') return false;
  return true;
}

// Query line, exactly as sent with its "\r\n", to its reply lines.
using PjlReplyMap = std::map<std::u16string, std::vector<std::u16string>>;

class PjlJob {
 public:
  void SetCommands(std::u16string text) { m_commands = std::move(text); }
  const std::u16string& Commands() const { return m_commands; }
  void SetReceived(std::u16string text) { m_received = std::move(text); }
  const std::u16string& Received() const { return m_received; }

  // ESC "%-12345X", the commands, a line feed when they end without one,
  // ESC "%-12345X".
  std::u16string Frame();
  const std::u16string& Framed() const { return m_framed; }
  // Complete when the commands are an ECHO, or the reply begins with them
  // (an INFO or DINQUIRE reply repeats its query line, "\r\n" included).
  bool IsEchoReply() const;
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

// The ANSI code page both ways. Text the code page cannot hold is refused
// (false), never sent with '?' in its place.
bool AnsiToWide(const char* bytes, int count, std::u16string* out);
bool WideToAnsi(const std::u16string& text, std::string* out);

}  // namespace qvactool
