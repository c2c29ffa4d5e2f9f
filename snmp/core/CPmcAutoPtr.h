// CPmcAutoPtr<T>: the one owner of a framework interface pointer. It ends the
// object with the interface's release operation (destroy for pointer lists)
// when it is destroyed or given another pointer. Reaching through an empty
// pointer is a programming error and stops the process with an assertion.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void pmc_assert_failed(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
  std::fflush(stderr);
  std::abort();
}

template <class T>
inline void pmc_release_object(T* object) {
  if constexpr (requires { object->release(); }) {
    object->release();
  } else {
    object->destroy();
  }
}

template <class T>
class CPmcAutoPtr {
 public:
  CPmcAutoPtr() = default;
  explicit CPmcAutoPtr(T* object) : pointee(object) {}
  ~CPmcAutoPtr() { reset(); }
  CPmcAutoPtr(const CPmcAutoPtr&) = delete;
  CPmcAutoPtr& operator=(const CPmcAutoPtr&) = delete;
  CPmcAutoPtr(CPmcAutoPtr&& other) noexcept : pointee(other.detach()) {}
  CPmcAutoPtr& operator=(CPmcAutoPtr&& other) noexcept { reset(other.detach()); return *this; }
  CPmcAutoPtr& operator=(T* object) { reset(object); return *this; }

  T* operator->() const {
    if (pointee == nullptr)
      pmc_assert_failed("pointee", "../../Main/Include\\Common/CPmcAutoPtr", 39);
    return pointee;
  }
  T& operator*() const { return *operator->(); }

  T* get() const { return pointee; }
  explicit operator bool() const { return pointee != nullptr; }
  // Hands the object to the caller; the pointer is empty afterwards.
  T* detach() { T* object = pointee; pointee = nullptr; return object; }
  void reset(T* object = nullptr) {
    T* old = pointee;
    pointee = object;
    if (old != nullptr && old != object) pmc_release_object(old);
  }
  // For factories and getters that store through a T**: the old object is
  // released first.
  T** receive() { reset(); return &pointee; }

 private:
  T* pointee = nullptr;
};
