// The serving side of the agent of a simulated PC: its sessions, the
// handles a session opened, and the operations other wings serve (the
// spooler's) beside the net wing's own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "net/wire.h"

namespace qvplat::net {

// What a session opened on the PC (keys, service handles, printers), by the
// number the wire names it with; each is closed when the session ends.
class SessionHandles {
 public:
  ~SessionHandles();
  uint64_t Keep(uintptr_t value, std::function<void(uintptr_t)> closer);
  bool Find(uint64_t id, uintptr_t* value) const;
  // Closes and forgets it; false when the session has no such handle.
  bool Release(uint64_t id);

 private:
  struct Entry {
    uintptr_t value;
    std::function<void(uintptr_t)> closer;
  };
  mutable std::mutex lock_;
  std::map<uint64_t, Entry> entries_;
  uint64_t next_ = 0x1000;
};

// An operation's work: reads its fields, writes its answer's, returns the
// answer's status. It runs as the session's account.
using AgentHandler = std::function<DWORD(Op op, Reader& in, Writer& out, SessionHandles& handles)>;
// Serves the operations first..last; the wings register theirs at load.
void RegisterAgentHandler(Op first, Op last, AgentHandler handler);

}  // namespace qvplat::net
