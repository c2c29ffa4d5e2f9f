// Share modes between the open handles of a machine, across processes.
//
// Every handle announces what it does with a file and what it refuses to share
// by holding shared byte-range locks (open-file-description locks, which
// belong to the handle's own descriptor and vanish when it is closed or its
// process dies) on six bytes far beyond any real file size. Opening a file
// tests the bytes a new handle would conflict with; the test and the claim
// happen under a machine-wide gate so two openers cannot both pass.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "internal/files.h"
#include "qvplat/machine.h"

namespace qvplat::files {
namespace {

constexpr off_t kLockBase = 0x7FFFFFFF00000000LL;
enum Slot : off_t { kAccessRead, kAccessWrite, kAccessDelete, kRefuseRead, kRefuseWrite, kRefuseDelete };

std::mutex g_gateLock;    // the threads of this process
std::string g_gateRoot;   // machine whose gate file g_gateFd is
int g_gateFd = -1;

bool Held(int fd, Slot slot) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockBase + slot;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool Take(int fd, Slot slot) {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockBase + slot;
  fl.l_len = 1;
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
  return ((access & kRead) && Held(fd, kRefuseRead)) || ((access & kWrite) && Held(fd, kRefuseWrite)) ||
         ((access & kDelete) && Held(fd, kRefuseDelete)) || (!(share & kRead) && Held(fd, kAccessRead)) ||
         (!(share & kWrite) && Held(fd, kAccessWrite)) || (!(share & kDelete) && Held(fd, kAccessDelete));
}

bool ClaimShare(int fd, DWORD access, DWORD share) {
  bool ok = true;
  if (access & kRead) ok &= Take(fd, kAccessRead);
  if (access & kWrite) ok &= Take(fd, kAccessWrite);
  if (access & kDelete) ok &= Take(fd, kAccessDelete);
  if (!(share & kRead)) ok &= Take(fd, kRefuseRead);
  if (!(share & kWrite)) ok &= Take(fd, kRefuseWrite);
  if (!(share & kDelete)) ok &= Take(fd, kRefuseDelete);
  return ok;
}

bool DeleteConflicts(const std::string& hostPath) {
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool conflict = Held(fd, kRefuseDelete);
  close(fd);
  return conflict;
}

}  // namespace qvplat::files
