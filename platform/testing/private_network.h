// A network of the process's own for servers on ports below 1024 (FTP on 21):
// the calling thread (and the processes and threads it starts later) moves
// into a new network namespace whose only interface is its own loopback.
#pragma once

#include <string>

namespace qvtest {

// Once per process; false with the reason when not possible (it needs root).
bool EnterPrivateNetwork(std::string* why);

}  // namespace qvtest
