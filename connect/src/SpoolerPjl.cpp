#include "qvconnect/SpoolerPjl.h"

#include <windows.h>

#include <vector>

#include "qvconnect/Pjl.h"
#include "win/winspool.h"

namespace qvconnect {

namespace {

// What the monitor reads of the packed query, and what its reply fills.
constexpr size_t kMaxQueryBytes = 4096;
constexpr DWORD kReplyBytes = 64 * 1024;

}  // namespace

std::u16string SpoolerPjlValueName(const std::u16string& commands) {
  std::string bytes;
  if (!WideToAnsi(FramePjl(commands), &bytes) || bytes.size() >= kMaxQueryBytes) return {};
  bytes += '\0';
  if (bytes.size() % 2) bytes += '\0';
  std::u16string name = u"GetPJL:";
  for (size_t i = 0; i < bytes.size(); i += 2)
    name += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
  return name;
}

bool QueryPjlThroughSpooler(const std::u16string& printerName, const std::u16string& commands,
                            std::u16string* reply) {
  std::u16string name = SpoolerPjlValueName(commands);
  if (name.empty()) return false;
  std::u16string queue = printerName;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(queue.data(), &printer, nullptr)) return false;
  // The monitor writes the reply text into the buffer and answers with an
  // error code all the same: the text decides, not the code.
  std::vector<char> buffer(kReplyBytes, '\0');
  DWORD type = 0, needed = 0;
  GetPrinterDataW(printer, name.data(), &type, reinterpret_cast<LPBYTE>(buffer.data()), kReplyBytes - 1, &needed);
  ClosePrinter(printer);
  const size_t length = strnlen(buffer.data(), kReplyBytes - 1);
  if (length == 0) return false;
  *reply = FromAnsi(std::string_view(buffer.data(), length));
  return !reply->empty();
}

}  // namespace qvconnect
