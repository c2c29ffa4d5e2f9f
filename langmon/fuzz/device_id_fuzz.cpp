// A device ID as the printer reports it over USB or SNMP ("MFG:..;MDL:..;
// CMD:..;STS:<base64 status block>;"): checked, parsed into the port's
// identity and status, and its status block decoded and applied on its own.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "lm_fuzz_port.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qvlm::FuzzPort fuzz;
  (void)qvlm::DeviceIdAcceptable(text.c_str());
  uint32_t code = 0;
  qvlm::ParseDeviceId(text.c_str(), fuzz.port, &code);
  qvlm::ParseIdentity(text.c_str(), fuzz.port);

  // The status block alone, into a block of exactly its size.
  const size_t sts = text.find("STS:");
  const std::string block = sts == std::string::npos ? text : text.substr(sts + 4);
  auto decoded = std::make_unique<BYTE[]>(qvlm::kStatusBlockSize);
  if (qvlm::DecodeStatusBlock(block.c_str(), decoded.get())) qvlm::ApplyStatusBlock(decoded.get(), fuzz.port);
  return 0;
}
