// A library of the host system the layer opens by its file name at first use
// (libcurl, libxml2) and takes its calls from; what fails names the library.
#pragma once

#include <dlfcn.h>

#include <string>

namespace qvplat {

// The opened library; null with `failure` set when it does not open.
inline void* OpenSystemLibrary(const char* file, std::string* failure) {
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    *failure = std::string(file) + " could not be opened: " + (why ? why : "unknown reason");
  }
  return library;
}

// `*call` bound to the library's `name`; false with `failure` set when the
// library has no such call.
template <class Fn>
bool ResolveCall(void* library, const char* file, const char* name, Fn* call, std::string* failure) {
  *call = reinterpret_cast<Fn>(dlsym(library, name));
  if (!*call) *failure = std::string(file) + " has no " + name;
  return *call != nullptr;
}

}  // namespace qvplat
