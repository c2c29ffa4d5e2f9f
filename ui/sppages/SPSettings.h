// Reading the special-pages settings through the data manager: a setting
// that cannot be read gives the empty text or 0, as a missing one would.
#pragma once

#include <string>

#include "DataMgr.h"

namespace Kzpf::spsettings {

inline std::string Text(IDataMgr* dm, const char* feature) {
  std::string value;
  if (dm == nullptr || FAILED(dm->GetValue(std::string(feature), value))) value.clear();
  return value;
}

inline int Number(IDataMgr* dm, const char* feature) {
  int value = 0;
  if (dm == nullptr || FAILED(dm->GetValue(std::string(feature), value))) value = 0;
  return value;
}

}  // namespace Kzpf::spsettings
