// The commands a setting sends and what the printer answers (the input: the
// commands, a zero byte, the reply), read as the command sets read them:
// the echo check, the body's lines, the blocks and their lines, the replies
// sorted to the query lines of the commands, and each body line as
// KEY=VALUE. Every reader ends and never gives more than it was given.
#include <cstdint>
#include <cstring>
#include <string>

#include "qvconnect/Pjl.h"

namespace {

std::u16string Wide(const char* bytes, size_t count) {
  std::u16string text;
  if (count > 0) qvconnect::AnsiToWide(bytes, static_cast<int>(count), &text);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const void* zero = std::memchr(bytes, 0, size);
  const size_t split = zero ? static_cast<const char*>(zero) - bytes : size;
  const std::u16string commands = Wide(bytes, split);
  const std::u16string received = split < size ? Wide(bytes + split + 1, size - split - 1) : std::u16string();

  qvconnect::PjlJob job;
  job.SetCommands(commands);
  job.Frame();
  job.SetReceived(received);
  job.IsEchoReply();
  const size_t limit = received.size() + 2;
  qvconnect::KeyValueMap values;
  std::u16string line;
  size_t steps = 0;
  for (bool more = job.GetFirstLine(&line); more; more = job.GetNextLine(&line)) {
    if (++steps > limit || line.size() > received.size()) __builtin_trap();
    values.AddLine(line, u"=");
  }
  std::u16string block;
  steps = 0;
  for (bool more = job.GetFirstBlock(&block); more; more = job.GetNextBlock(&block)) {
    if (++steps > limit) __builtin_trap();
    size_t lines = 0;
    for (bool l = job.GetFirstBlockLine(block, &line); l; l = job.GetNextBlockLine(block, &line))
      if (++lines > limit) __builtin_trap();
  }
  // The queries are the commands' lines, as a command set lists them.
  qvconnect::PjlReplyMap map;
  size_t start = 0;
  while (start < commands.size()) {
    const size_t lf = commands.find(u'\n', start);
    const size_t end = lf == std::u16string::npos ? commands.size() : lf + 1;
    map[commands.substr(start, end - start)];
    start = end;
  }
  job.ParseReplyMap(map);
  for (const auto& [query, replies] : map)
    if (replies.size() > limit) __builtin_trap();
  DWORD number = 0;
  std::u16string first, second;
  for (const char16_t* key : {u"IPADDRESS", u"IPMODE", u"SSID", u"CHANNEL"}) {
    values.LookupNumber(key, &number, 10);
    values.LookupNumber(key, &number, 16);
    values.LookupPair(key, u",", &first, &second);
  }
  return 0;
}
