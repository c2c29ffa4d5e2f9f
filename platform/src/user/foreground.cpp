// The machine's foreground window, kept beside the window table in the
// machine folder ("foreground.v1": the handle, 8 bytes little-endian), so
// that every process reads which window another one brought forward.
#include "user/foreground.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "qvplat/machine.h"
#include "qvplat/windows.h"

namespace qvplat {
namespace {

std::string ForegroundPath() { return (MachineRoot() / "foreground.v1").string(); }

}  // namespace

namespace user {

void NoteForeground(HWND hwnd) {
  const int fd = open(ForegroundPath().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const uint64_t value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd));
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  // One write of eight bytes at the start: a reader sees the old handle or
  // the new one.
  (void)!pwrite(fd, bytes, sizeof bytes, 0);
  close(fd);
}

}  // namespace user

HWND MachineForegroundWindow() {
  const int fd = open(ForegroundPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  unsigned char bytes[8] = {};
  const bool read = pread(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes);
  close(fd);
  if (!read) return nullptr;
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}

}  // namespace qvplat
