// PJL as the tool box speaks it: a request is framed by the Universal Exit
// Language; the printer echoes each request line, its answer lines and a
// form feed. PjlExchange keeps what was read and cuts it into entries that
// the pages search for their variables.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace qvtb {

struct PjlReplyEntry {
  std::u16string key;
  std::u16string value;
};
using PjlReplies = std::vector<PjlReplyEntry>;

// What one reply read may gather at most, in bytes and in time: a printer
// that streams without end must not hold the exchange for ever.
inline constexpr size_t kMaxReplyBytes = 1u << 20;
inline constexpr DWORD kMaxReplyMs = 30000;

class PjlExchange {
 public:
  virtual ~PjlExchange() = default;

  // ESC "%-12345X", the command, ESC "%-12345X".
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
// The entry whose key equals `key` (case-insensitive), or null.
const PjlReplyEntry* FindEntry(const PjlReplies& replies, std::u16string_view key);

// A value the user typed, to be put in a PJL line: refused (false) when it
// holds CR, LF or a double quote, which would end the line or the quoted
// value and let the text add commands of its own.
bool SafePjlValue(std::u16string_view text);

// Text conversions with the system ANSI code page, as the printer reads it.
std::string ToAnsi(std::u16string_view text);
std::u16string FromAnsi(std::string_view bytes);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
std::u16string Upper(std::u16string_view text);

}  // namespace qvtb
