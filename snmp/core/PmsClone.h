// The one clone sequence of the SNMP framework's objects: a fresh object,
// then filled from its source. The copy has one owner on every way out: when
// making or filling it fails, it is released again and the caller gets null
// with the code in `err` (when given).
#pragma once

#include "CPmcAutoPtr.h"
#include "PmcResult.h"

// `create(long* code)` makes the empty copy (null when it cannot);
// `fill(Object* copy)` answers a result code.
template <class Object, class Create, class Fill>
Object* pms_clone(Create create, Fill fill, long* err) {
  long code = PMC_S_OK;
  CPmcAutoPtr<Object> copy(create(&code));
  if (!copy) {
    if (code == PMC_S_OK) code = PMC_E_OUTOFMEMORY;
  } else if ((code = fill(copy.get())) == PMC_S_OK) {
    if (err != nullptr) *err = PMC_S_OK;
    return copy.detach();
  }
  if (err != nullptr) *err = code;
  return nullptr;
}
