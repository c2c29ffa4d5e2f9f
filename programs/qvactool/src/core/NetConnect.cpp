/*
 * Runs one PJL exchange per call on a connection of its own. Exchange keeps the commands in m_job,
 * starts the socket library, connects and sends, and with a judge it also reads the reply and
 * leaves the converted text in m_job. Query, SendJob and QueryMap differ in the judge they pass
 * and in how they use that text. The next exchange overwrites m_job, so a caller has to read Job()
 * before it.
 */
#include "NetConnect.h"

#include "win/winsock2.h"

namespace qvactool {

namespace {

// The socket library, started for one exchange.
class SocketLibrary {
 public:
  SocketLibrary() {
    WSADATA data{};
    m_started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~SocketLibrary() {
    // WSACleanup undoes one successful WSAStartup; after a failed start there is nothing to undo.
    if (m_started) WSACleanup();
  }
  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;
  bool Started() const { return m_started; }

 private:
  bool m_started = false;
};

}  // namespace

bool CNetConnect::Exchange(const std::u16string& host, const std::u16string& commands,
                           const qvconnect::ReplyJudge& judge) {
  m_job.SetCommands(commands);
  m_job.Frame();
  // Emptied before anything can fail, so a failed exchange leaves no earlier reply to be read
  // through Job().
  m_job.SetReceived({});
  // Declared before the port and so destroyed after it: the port's sockets are gone before the
  // library is cleaned up.
  SocketLibrary library;
  if (!library.Started()) return false;
  qvconnect::NetworkPrinterPort port;
  if (!port.Connect(host, m_timing) || !port.SendCommand(commands)) return false;
  if (!judge) return true;
  std::string bytes;
  if (!port.ReceiveBytes(&bytes, m_timing, judge) || bytes.empty()) return false;
  // Converted as a whole: a character split between two pieces stays whole.
  std::u16string text;
  if (!AnsiToWide(bytes.data(), static_cast<int>(bytes.size()), &text)) return false;
  m_job.SetReceived(std::move(text));
  return true;
}

bool CNetConnect::Query(const std::u16string& host, const std::u16string& commands) {
  if (!Exchange(host, commands, qvconnect::EchoReplyJudge(commands)) || !m_job.IsCompleteReply()) return false;
  m_job.GetReplyBody();
  return true;
}

bool CNetConnect::SendJob(const std::u16string& host, const std::u16string& commands) {
  return Exchange(host, commands, {});
}

bool CNetConnect::QueryMap(const std::u16string& host, const std::u16string& commands, PjlReplyMap& map) {
  // Whole once every query found its block; what came before the printer
  // closed or fell silent is read all the same.
  auto judge = [this, &map](std::string* bytes) {
    std::u16string text;
    if (!AnsiToWide(bytes->data(), static_cast<int>(bytes->size()), &text)) return false;
    PjlJob job;
    job.SetReceived(std::move(text));
    // The judge may see a partial reply, so it parses into a copy; the caller's map changes after
    // the reading has ended.
    PjlReplyMap probe = map;
    return job.ParseReplyMap(probe);
  };
  if (!Exchange(host, commands, judge)) return false;
  m_job.ParseReplyMap(map);
  return true;
}

int CNetConnect::TestConnection(const std::u16string& host) {
  SocketLibrary library;
  if (!library.Started()) return 1;
  qvconnect::NetworkPrinterPort port;
  return port.Connect(host, m_timing) ? 0 : 2;
}

}  // namespace qvactool
