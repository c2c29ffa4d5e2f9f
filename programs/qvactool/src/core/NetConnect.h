// The network road of the printer records: PJL jobs to a printer's raw
// port, TCP 9100, and its replies, each exchange whole in one call (start
// the socket library, connect, send, read, disconnect) over the connection
// library's port. A connection that cannot be made within its time-out, or
// a printer that stays silent, fails the exchange instead of holding the
// worker that runs it.
#pragma once

#include <string>

#include "ConnectNames.h"

namespace qvactool {

class CNetConnect {
 public:
  // Sends the commands as one job and waits for their whole reply (three
  // silent waits of a second at most); its body and lines are then read
  // through Job(). A reply cut off after its start fails.
  bool Query(const std::u16string& host, const std::u16string& commands);
  bool SendJob(const std::u16string& host, const std::u16string& commands);
  // Several queries in one job, their replies sorted into the map.
  bool QueryMap(const std::u16string& host, const std::u16string& commands, PjlReplyMap& map);
  // 0 when a connection to port 9100 can be made, 1 when the socket library
  // cannot be started, 2 when no connection can be made.
  int TestConnection(const std::u16string& host);

  PjlJob& Job() { return m_job; }
  // The time-outs, in milliseconds: connecting, and each wait for a piece
  // of the reply.
  void SetTimeouts(DWORD connect, DWORD receive) {
    m_timing.connectTimeoutMs = connect;
    m_timing.receiveTimeoutMs = receive;
  }
  static constexpr int kAttempts = 3;

 private:
  // One exchange: the commands sent, and with a judge the reply read.
  bool Exchange(const std::u16string& host, const std::u16string& commands, const qvconnect::ReplyJudge& judge);

  PjlJob m_job;
  qvconnect::ReadTiming m_timing = [] {
    qvconnect::ReadTiming timing;
    timing.receiveTimeoutMs = 1000;
    timing.silentWaits = kAttempts;
    return timing;
  }();
};

}  // namespace qvactool
