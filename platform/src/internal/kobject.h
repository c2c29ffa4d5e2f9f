// Kernel objects behind HANDLE values. A handle is a small number that names
// an entry in the process's handle table, so a stale or made-up handle is
// refused with ERROR_INVALID_HANDLE instead of being dereferenced.
#pragma once

#include <memory>

#include "win/base.h"

namespace qvplat {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Called when CloseHandle removes one handle of the object (several
  // handles may name one object after DuplicateHandle).
  virtual void OnHandleClosed() {}
};

// Enters the object into the table and returns its new handle.
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);
// The object a handle names, or null (and ERROR_INVALID_HANDLE set) when none.
std::shared_ptr<KernelObject> ResolveHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> ResolveHandleAs(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(ResolveHandle(handle));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}
// Removes a handle from the table; false when it names nothing.
bool UnregisterHandle(HANDLE handle);

}  // namespace qvplat
