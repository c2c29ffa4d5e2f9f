// The calling thread as a kernel object: the one CreateThread made it with,
// or, for a thread made otherwise, one made at the first ask and signalled
// as the thread ends (DuplicateHandle of GetCurrentThread()).
#pragma once

#include <memory>

#include "internal/kobject.h"

namespace qvplat {

std::shared_ptr<KernelObject> CurrentThreadObject();

}  // namespace qvplat
