// What a printer answers the search: the input is one datagram decoded as
// an SNMP reply, and, read as a PJL reply to "@PJL INFO ID", its body's
// lines. A decoded message never claims more than its limits and the
// datagram hold; the line reader ends and gives no line longer than the reply.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "PjlEchoJob.h"
#include "SnmpCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pdu = std::make_unique<qvdisc::SnmpPdu>();
  std::memset(pdu.get(), 0, sizeof(qvdisc::SnmpPdu));
  if (qvdisc::DecodeMessage(data, size, pdu.get()) == qvdisc::Refusal::kNone) {
    if (pdu->communityLength > qvdisc::kMaxCommunity || pdu->bindingCount > qvdisc::kMaxBindings) __builtin_trap();
    for (size_t i = 0; i < pdu->bindingCount; ++i) {
      const qvdisc::SnmpVarBind& b = pdu->bindings[i];
      if (b.oidLength > qvdisc::kMaxSubIds || b.length > size) __builtin_trap();
      if (b.tag == qvdisc::kTagOid ? b.length > qvdisc::kMaxSubIds : b.length > qvdisc::kMaxOctets) __builtin_trap();
      (void)qvdisc::OidText(b.oid, b.oidLength);
    }
  }
  qvdisc::PjlEchoJob job;
  job.SetCommand("@PJL INFO ID\r\n");
  job.SetReply(std::string(reinterpret_cast<const char*>(data), size));
  job.IsEchoed();
  job.CutBody();
  std::string line;
  size_t steps = 0;
  for (bool more = job.FirstLine(&line); more; more = job.NextLine(&line))
    if (++steps > size + 2 || line.size() > size) __builtin_trap();
  return 0;
}
