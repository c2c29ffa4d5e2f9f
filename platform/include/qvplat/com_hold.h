// Small holders for the COM code above the platform: an interface pointer
// released when its holder goes, and a BSTR made for one call and freed with
// it. Neither copies, so that nothing is released or freed twice.
#pragma once

#include "win/com.h"
#include "win/oleauto.h"

namespace qvplat {

template <class T>
struct ComHold {
  T* p = nullptr;
  ComHold() = default;
  ComHold(const ComHold&) = delete;
  ComHold& operator=(const ComHold&) = delete;
  ~ComHold() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

struct BstrHold {
  BSTR b;
  explicit BstrHold(const char16_t* text) : b(SysAllocString(text)) {}
  ~BstrHold() { SysFreeString(b); }
  BstrHold(const BstrHold&) = delete;
  BstrHold& operator=(const BstrHold&) = delete;
};

}  // namespace qvplat
