// How long a call on another computer may wait, and its end when the user
// cancels it. A call (an RPC exchange, or a file operation) waits at most
// the workstation service's session time-out, the machine's
// HKLM\SYSTEM\CurrentControlSet\Services\LanmanWorkstation\Parameters
// "SessTimeout" in seconds (30 without it): a PC that stops answering
// fails the call then. CancelSynchronousIo naming the calling thread ends
// its pending call at once. Both end the call the same way: the process's
// SMB connections to that PC are shut down under libsmbclient, which then
// returns at once; the next call connects again.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "win/base.h"

namespace qvplat::net {

using Clock = std::chrono::steady_clock;

// The machine's bound of one call.
std::chrono::milliseconds CallBound();

// The current thread's call to the PC at `address` (its IPv4 text) until
// `deadline`. One per thread at a time: a call made inside another (the
// file operations of an RPC exchange) is the outer one's.
class PendingCall {
 public:
  PendingCall(const std::string& address, Clock::time_point deadline);
  ~PendingCall();
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  // How the call was ended, if it was: ERROR_OPERATION_ABORTED when it was
  // cancelled, ERROR_SEM_TIMEOUT when its time ran out, else 0.
  DWORD Ended() const;

 private:
  bool outer_ = false;
  uint64_t id_ = 0;
};

// The deadline of the thread's pending call, or now + the bound without one.
Clock::time_point CurrentDeadline();
// Ends the call the thread `tid` has pending; false when it has none.
bool CancelThreadCall(DWORD tid);

}  // namespace qvplat::net
