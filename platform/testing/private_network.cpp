/*
 * Gives the calling thread a new network namespace and raises its loopback, which starts out down
 * there. The first call decides the outcome, and later calls return the same answer with the
 * stored reason.
 */
#include "private_network.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qvtest {

bool EnterPrivateNetwork(std::string* why) {
  // 0 is untried, 1 entered and -1 failed; a failure stays, so unshare is not tried twice.
  static int state = 0;
  static std::string reason;
  if (state == 0) {
    if (::unshare(CLONE_NEWNET) != 0) {
      reason = std::string("no network namespace of our own (needs root): ") + std::strerror(errno);
      state = -1;
    } else {
      int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      ifreq request{};
      std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
      bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
      request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
      up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
      if (fd >= 0) ::close(fd);
      state = up ? 1 : -1;
      if (!up) reason = std::string("the private loopback does not come up: ") + std::strerror(errno);
    }
  }
  if (state < 0 && why) *why = reason;
  return state > 0;
}

}  // namespace qvtest
