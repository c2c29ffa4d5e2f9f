// The network transport: PJL jobs to a printer's raw port, TCP 9100, and
// its replies, each exchange whole in one call (start the socket library,
// connect, send, read, disconnect). A connection that cannot be made
// within its time-out, or a printer that stays silent, fails the exchange
// instead of holding the worker that runs it.
#pragma once

#include <string>

#include "PjlJob.h"

namespace qvactool {

class CNetConnect {
 public:
  CNetConnect() = default;
  ~CNetConnect();
  CNetConnect(const CNetConnect&) = delete;
  CNetConnect& operator=(const CNetConnect&) = delete;

  // Sends the commands as one job and waits for a reply that passes the
  // acceptance rule (three waits of a second); its body and lines are then
  // read through Job().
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
    m_connectTimeout = connect;
    m_receiveTimeout = receive;
  }
  static constexpr int kAttempts = 3;

 private:
  bool Startup();
  bool Connect(const std::u16string& host);
  bool Send();
  // One wait for more of the reply: appends what came; false on an error
  // or a closed connection with nothing new.
  bool ReceivePiece(bool* closed);
  void Disconnect();

  PjlJob m_job;
  std::string m_bytes;  // the reply as it came, converted as a whole
  UINT_PTR m_socket = ~UINT_PTR{0};
  bool m_started = false;
  DWORD m_connectTimeout = 5000, m_receiveTimeout = 1000;
};

}  // namespace qvactool
