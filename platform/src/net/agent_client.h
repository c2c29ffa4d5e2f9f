// Requests to the agent of a simulated PC (net/wire.h): one connection per
// server and process, logged on with the account and password of the
// process's share connection to that server (a null session without one),
// kept until that connection is cancelled. Calls of several threads to one
// server take turns.
#pragma once

#include <string>
#include <string_view>

#include "net/wire.h"

namespace qvplat::net {

// The agents' port (machine setting "pcagentport"; 4741 without it).
uint16_t AgentPort();

struct AgentAnswer {
  // The agent's answer, or for a failed exchange ERROR_BAD_NETPATH (no
  // agent at the server's address), ERROR_LOGON_FAILURE (the logon was
  // refused) or ERROR_UNEXP_NET_ERR (a broken answer).
  DWORD status = ERROR_BAD_NETPATH;
  bool reached = false;  // the agent answered
  Reader fields;
};

AgentAnswer CallAgent(std::u16string_view server, Op op, const Writer& fields = Writer());
// The same as a null session, whatever connection the process has.
AgentAnswer CallAgentAnonymously(std::u16string_view server, Op op, const Writer& fields = Writer());
// Closes this process's sessions with the server.
void CloseAgentSessions(std::u16string_view server);

}  // namespace qvplat::net
