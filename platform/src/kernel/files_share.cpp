// Share modes between the open handles of a machine, across processes.
//
// Every handle announces what it does with a file and what it refuses to share
// by holding shared byte-range locks (open-file-description locks, which
// belong to the handle's own descriptor and vanish when it is closed or its
// process dies) on six bytes far beyond any real file size. Opening a file
// tests the bytes a new handle would conflict with; the test and the claim
// happen under a machine-wide gate so two openers cannot both pass.
//
// The bytes lie so that the common opens test one run of neighbouring bytes
// and claim another: a handle that reads and shares reading tests "refuse
// read" and the other handles' write and delete access, and claims its read
// access with its refusals of writing and deleting. A run is one lock call.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "internal/files.h"
#include "qvplat/machine.h"

namespace qvplat::files {
namespace {

constexpr off_t kLockBase = 0x7FFFFFFF00000000LL;
enum Slot : unsigned { kAccessWrite, kAccessDelete, kRefuseRead, kAccessRead, kRefuseDelete, kRefuseWrite, kSlots };
constexpr unsigned kImageSlot = kSlots;

std::mutex g_gateLock;    // the threads of this process
std::string g_gateRoot;   // machine whose gate file g_gateFd is
int g_gateFd = -1;

constexpr unsigned Bit(Slot slot) { return 1u << slot; }

// Calls `call(first, count)` for each run of neighbouring slots in `slots`,
// until one returns true; says whether one did.
template <typename Call>
bool AnyRun(unsigned slots, Call call) {
  for (unsigned first = 0; first < kSlots;) {
    if (!(slots & (1u << first))) {
      ++first;
      continue;
    }
    unsigned end = first;
    while (end < kSlots && (slots & (1u << end))) ++end;
    if (call(first, end - first)) return true;
    first = end;
  }
  return false;
}

// Whether another handle holds any of the `count` slots from `first`.
bool Held(int fd, unsigned first, unsigned count) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockBase + first;
  fl.l_len = count;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool Take(int fd, unsigned first, unsigned count) {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockBase + first;
  fl.l_len = count;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool GateLock(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  while (fcntl(fd, F_OFD_SETLKW, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

ShareGate::ShareGate() : local_(g_gateLock) {
  std::string root = MachineRoot().string();
  if (root != g_gateRoot) {
    if (g_gateFd >= 0) close(g_gateFd);
    g_gateFd = open((root + "/.share-gate").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    g_gateRoot = root;
  }
  if (g_gateFd >= 0 && GateLock(g_gateFd, F_WRLCK)) fd_ = g_gateFd;
}

ShareGate::~ShareGate() {
  if (fd_ >= 0) GateLock(fd_, F_UNLCK);
}

bool ShareConflicts(int fd, DWORD access, DWORD share) {
  const unsigned tested = ((access & kRead) ? Bit(kRefuseRead) : 0) | ((access & kWrite) ? Bit(kRefuseWrite) : 0) |
                          ((access & kDelete) ? Bit(kRefuseDelete) : 0) | (!(share & kRead) ? Bit(kAccessRead) : 0) |
                          (!(share & kWrite) ? Bit(kAccessWrite) : 0) | (!(share & kDelete) ? Bit(kAccessDelete) : 0);
  return AnyRun(tested, [fd](unsigned first, unsigned count) { return Held(fd, first, count); });
}

bool ClaimShare(int fd, DWORD access, DWORD share) {
  const unsigned claimed = ((access & kRead) ? Bit(kAccessRead) : 0) | ((access & kWrite) ? Bit(kAccessWrite) : 0) |
                           ((access & kDelete) ? Bit(kAccessDelete) : 0) | (!(share & kRead) ? Bit(kRefuseRead) : 0) |
                           (!(share & kWrite) ? Bit(kRefuseWrite) : 0) | (!(share & kDelete) ? Bit(kRefuseDelete) : 0);
  bool ok = true;
  AnyRun(claimed, [fd, &ok](unsigned first, unsigned count) {
    ok &= Take(fd, first, count);
    return false;  // every run is claimed, even after one that failed
  });
  return ok;
}

bool DeleteConflicts(const std::string& hostPath) {
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool conflict = Held(fd, kRefuseDelete, 1);
  close(fd);
  return conflict;
}

int HoldImage(const std::string& hostPath) {
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  if (!Take(fd, kImageSlot, 1)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool ImageHeld(const std::string& hostPath) {
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  const bool held = Held(fd, kImageSlot, 1);
  close(fd);
  return held;
}

}  // namespace qvplat::files
