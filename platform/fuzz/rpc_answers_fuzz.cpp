// What other computers' RPC sends the layer, and what smbd hands its PC
// agent: the first byte picks the reader, the rest is its input. smbd's
// description of a pipe's client; a call's fragments as the server and as
// the client put them together; a bind and its answer; the spooler's flat
// records of every kind and level; a record handed in as NDR; the
// descriptor text of libsmbclient. Each reads or refuses, and never reads
// outside its input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_machine.h"
#include "internal/spool_wire.h"
#include "net/ndr.h"
#include "net/rpc_pdu.h"
#include "net/rpc_server.h"
#include "net/sd_text.h"
#include "win/securitybase.h"

namespace {

namespace rpc = qvplat::net::rpc;
using qvplat::spool::Record;

// The fragments of the input, each behind its 16-bit length.
std::vector<std::vector<uint8_t>> Pieces(const std::vector<uint8_t>& in) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t at = 0; at + 2 <= in.size();) {
    const size_t n = std::min<size_t>(in[at] | in[at + 1] << 8, in.size() - at - 2);
    out.emplace_back(in.begin() + static_cast<ptrdiff_t>(at + 2), in.begin() + static_cast<ptrdiff_t>(at + 2 + n));
    at += 2 + n;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Machine();
  if (size < 1) return 0;
  const std::vector<uint8_t> in(data + 1, data + size);
  switch (data[0] % 8) {
    case 0: {
      rpc::Caller caller;
      rpc::ParseCallerDescription(in, &caller);
      break;
    }
    case 1:
    case 2: {
      rpc::Assembly assembly(data[0] % 8 == 1 ? rpc::PduType::kRequest : rpc::PduType::kResponse);
      for (const auto& piece : Pieces(in))
        if (assembly.Add(piece) != rpc::Assembly::State::kMore) break;
      assembly.TakeStub();
      break;
    }
    case 3: {
      rpc::BindRequest bind;
      rpc::BindAck ack;
      rpc::ParseBind(in, &bind);
      rpc::ParseBindAck(in, &ack);
      break;
    }
    case 4:
    case 5: {
      if (in.size() < 3) break;
      const Record what = static_cast<Record>(1 + in[0] % 4);
      const DWORD level = in[1] % 10;
      const std::vector<uint8_t> rest(in.begin() + 3, in.end());
      if (data[0] % 8 == 4) {
        std::vector<qvplat::spool::WireRecord> records;
        if (qvplat::spool::HasFlatLayout(what, level) && qvplat::spool::FromFlat(what, level, rest, in[2] % 8, &records))
          qvplat::spool::ToFlat(what, level, records);
      } else if (qvplat::spool::HasRpcLayout(what, level)) {
        qvplat::net::ndr::Reader r(rest);
        qvplat::spool::WireRecord record;
        if (qvplat::spool::GetRpcRecord(r, what, level, &record))
          qvplat::spool::Unpacked(qvplat::spool::ShapeOf(what, level), record);
      }
      break;
    }
    default: {
      const std::string text(in.begin(), in.end());
      std::vector<uint8_t> descriptor;
      if (qvplat::net::DescriptorFromText(text, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &descriptor))
        qvplat::net::DescriptorToText(descriptor, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
      break;
    }
  }
  return 0;
}
