// Holds a named mutex, shared by every process of the machine's session
// that opens the same name, for one scope. When the mutex cannot be made or
// had within the wait, the work goes on unguarded (Held() says which): the
// callers' stores stay readable either way.
#pragma once

#include <string>

#include <windows.h>

namespace Kzpf {

class CNamedMutexHold {
 public:
  CNamedMutexHold(const std::u16string& name, DWORD waitMs) {
    mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex_ == nullptr) return;
    const DWORD wait = WaitForSingleObject(mutex_, waitMs);
    held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  }
  ~CNamedMutexHold() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }
  CNamedMutexHold(const CNamedMutexHold&) = delete;
  CNamedMutexHold& operator=(const CNamedMutexHold&) = delete;
  bool Held() const { return held_; }

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

}  // namespace Kzpf
