// IPmcPtrArray<T>: an owning, growable array of element pointers whose
// element policy decides what is stored and how an element is released.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

#include "IPmcPtrList.h"

// Callers hold the array through this interface and end its life with release(); the protected
// destructor keeps them from deleting it directly.
template <class T>
class IPmcPtrArray {
 public:
  virtual void release() = 0;              // 0: releases every element, then the array
  virtual bool is_empty() = 0;             // 1
  virtual unsigned size() = 0;             // 2
  virtual T* at(unsigned index) = 0;       // 3: null past the end
  virtual T* front() = 0;                  // 4
  virtual void clear() = 0;                // 5: last to first
  virtual void pop_back() = 0;             // 6
  virtual long push_back(T* element) = 0;  // 7

 protected:
  ~IPmcPtrArray() = default;
};

// Elements lie in [start_, end_) and room runs up to capacity_; all three are null until the first
// push. Policy.take decides which pointer is stored, and Policy.release is called once for each
// stored pointer.
template <class T, class Policy = CPmcOwningPolicy<T>>
class CPmcPtrArray final : public IPmcPtrArray<T> {
 public:
  CPmcPtrArray() = default;
  CPmcPtrArray(const CPmcPtrArray&) = delete;
  CPmcPtrArray& operator=(const CPmcPtrArray&) = delete;
  ~CPmcPtrArray() {
    clear();
    delete[] start_;
  }

  // The object must have been made with new.
  void release() override { delete this; }
  bool is_empty() override { return start_ == nullptr || end_ == start_; }
  unsigned size() override { return static_cast<unsigned>(end_ - start_); }
  T* at(unsigned index) override { return index < size() ? start_[index] : nullptr; }
  T* front() override { return is_empty() ? nullptr : start_[0]; }
  void clear() override {
    while (!is_empty()) pop_back();
  }
  void pop_back() override {
    if (is_empty()) return;
    // end_ moves back before the release, so the array no longer counts the element while it is
    // being released.
    policy_.release(*--end_);
  }
  long push_back(T* element) override {
    // Also true for the new array, where both are null. Room grows 4, 8, 16 and so on; if
    // allocation fails, the old contents remain intact.
    if (end_ == capacity_) {
      size_t count = static_cast<size_t>(end_ - start_);
      size_t grown = count == 0 ? 4 : count * 2;
      T** storage = new (std::nothrow) T*[grown];
      if (storage == nullptr) return PMC_E_OUTOFMEMORY;
      // Only the pointers move, so the policy is not involved.
      if (count != 0) std::memcpy(storage, start_, count * sizeof(T*));
      delete[] start_;
      start_ = storage;
      end_ = storage + count;
      capacity_ = storage + grown;
    }
    T* stored = policy_.take(element);
    // Nothing is appended, though any enlarged storage is kept.
    if (stored == nullptr) return PMC_E_OUTOFMEMORY;
    *end_++ = stored;
    return PMC_S_OK;
  }

 private:
  T** start_ = nullptr;
  T** end_ = nullptr;
  T** capacity_ = nullptr;
  Policy policy_;
};
