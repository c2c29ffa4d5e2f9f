// The exclusive lock of a file that every process of the machine takes
// before it reads or changes what the file guards (a shared table's layout,
// a list, one writer of a file at a time). flock's lock belongs to the open
// file description, so two opens of one file exclude each other inside one
// process as well as across processes.
//
// A wait that a signal breaks off is taken up again, so the holder never
// goes on unlocked; a lock that cannot be had (the kernel out of locks, a
// descriptor that cannot be opened) says so through held() and error().
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace qvplat {

class FileLock {
 public:
  // The lock of the description `fd`, which the caller keeps open for the
  // lock's life; given back when the lock goes.
  explicit FileLock(int fd) : fd_(fd) { Take(); }
  // The lock of the file at `path`, opened with `flags` (and made with
  // `mode` under O_CREAT) for the lock's life and closed with it; fd() is
  // the description, for what is written under the lock.
  FileLock(const std::string& path, int flags, mode_t mode) : fd_(::open(path.c_str(), flags | O_CLOEXEC, mode)) {
    owned_ = fd_ >= 0;
    if (owned_) Take();
    else error_ = errno;
  }
  ~FileLock() {
    if (held_ && !owned_) ::flock(fd_, LOCK_UN);
    if (owned_) ::close(fd_);  // closing the description gives its lock back
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return held_; }
  // The errno of the open or the lock that failed; 0 while held.
  int error() const { return error_; }
  int fd() const { return fd_; }

  // One line on stderr naming the file and the reason, for the holders that
  // have no error to hand back and go on without the lock.
  void Report(const std::string& path) const {
    std::fprintf(stderr, "qvplat: %s cannot be locked: %s\n", path.c_str(), std::strerror(error_));
  }

 private:
  void Take() {
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        return;
      }
    }
    held_ = true;
  }

  int fd_;
  bool owned_ = false;
  bool held_ = false;
  int error_ = 0;
};

}  // namespace qvplat
