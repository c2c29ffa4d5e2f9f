#include "DataCache.h"

namespace Kzpf {

CDataCache::~CDataCache() = default;

bool CDataCache::Lookup(const char* name, DWORD* value, BYTE** data, DWORD* size) {
  if (name == nullptr) return false;
  auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  if (value != nullptr) *value = it->second.value;
  if (data != nullptr) *data = it->second.data.get();
  if (size != nullptr) *size = it->second.size;
  return true;
}

void CDataCache::Store(const char* name, DWORD value, std::unique_ptr<BYTE[]> data, DWORD size) {
  if (name == nullptr || data == nullptr) return;
  // A block stored again under its name replaces the old one, which nobody
  // can reach any more.
  entries_[name] = Entry{value, std::move(data), size};
}

}  // namespace Kzpf
