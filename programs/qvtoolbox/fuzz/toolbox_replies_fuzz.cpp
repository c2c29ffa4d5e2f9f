// What a printer sends back to the tool box, read as the exchange reads it:
// the bytes in two chunks, cut into entries, each entry's variables looked
// up, and the same text taken as a device ID with its Base64 status block.
#include <cstdint>
#include <string>

#include "core/DeviceStatus.h"
#include "core/ConnectNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const size_t cut = size > 1 ? data[0] % size : 0;
  qvtb::PjlExchange exchange;
  exchange.AppendChunk(bytes, cut);
  exchange.AppendChunk(bytes + cut, size - cut);
  exchange.Parse();
  for (const qvtb::PjlReplyEntry& entry : exchange.Replies()) {
    std::u16string value;
    for (const char16_t* name : {u"SERIALNUM", u"IPADDRESS", u"RESULT"})
      if (qvtb::FindVariable(entry.value, name, &value) && value.size() > entry.value.size()) __builtin_trap();
    if (qvtb::FindEntry(exchange.Replies(), entry.key) == nullptr) __builtin_trap();
  }
  const std::u16string& text = exchange.Text();
  qvtb::DeviceIdField(text, u"MDL:", false);
  const std::u16string status = qvtb::DeviceIdField(text, u"STS:", true);
  uint32_t code = 0;
  if (qvtb::StatusCode(status, &code)) {
    qvtb::StatusAcceptable(qvtb::STW_READY, code);
    qvtb::StatusTextId(code);
  }
  qvtb::PaperCode(status, &code);
  return 0;
}
