// The serving side of a simulated PC's RPC interfaces: its smbd hands each
// IPC$ pipe a client opens to a Unix socket under smbd's "ncalrpc dir"
// (np/<pipe>), telling first who the client is; the socket then carries
// the pipe's messages, each behind its 16-bit length. Here the DCE/RPC
// binds and calls of each such connection are answered by the operations
// the wings register for their interfaces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "net/ndr.h"
#include "net/rpc_client.h"
#include "win/base.h"

namespace qvplat::net::rpc {

// Who a pipe's client is, as smbd tells it.
struct Caller {
  bool anonymous = true;  // a null session
  uint32_t uid = 0;       // the host account smbd runs its work for it as
  std::u16string account;  // the name it logged on with ("" for a null session)
};

// smbd's description of the client (its "named pipe auth" request, level
// 7 of Samba 4.17); false when it is not one.
bool ParseCallerDescription(const std::vector<uint8_t>& request, Caller* out);
// The answer that takes the pipe as a message pipe.
std::vector<uint8_t> CallerAnswer();

// What one connection opened, by the context handles it was given.
class Handles {
 public:
  ~Handles();
  ndr::Handle Keep(uintptr_t value, std::function<void(uintptr_t)> closer);
  bool Find(const ndr::Handle& h, uintptr_t* value) const;
  bool Release(const ndr::Handle& h);  // closes it; false when unknown

 private:
  struct Entry {
    uintptr_t value;
    std::function<void(uintptr_t)> closer;
  };
  mutable std::mutex lock_;
  std::map<uint64_t, Entry> entries_;
  uint64_t next_ = 0;
};

struct Call {
  const Caller& caller;
  Handles& handles;
};

// An interface's operations: reads the request's stub, writes the
// response's; returns 0, or a fault status (kFaultOperationRange for an
// opnum it has not, kFaultBadStub for a stub it cannot read).
using Operations = std::function<uint32_t(uint16_t opnum, ndr::Reader& in, ndr::Writer& out, Call& call)>;
// Registers the operations of the interface served on its pipe.
void Serve(const Interface& interface, Operations operations);
// The pipes served, by name.
std::vector<std::u16string> ServedPipes();

// Serves one connection smbd made to the pipe's socket until either side
// closes it. `afterCall` runs after each answer has gone out.
void ServeConnection(int fd, const std::u16string& pipe, const std::function<void()>& afterCall);

}  // namespace qvplat::net::rpc
