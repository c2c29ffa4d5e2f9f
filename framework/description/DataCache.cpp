#include "DataCache.h"

namespace Kzpf {

CDataCache::~CDataCache() {
  for (auto& [name, entry] : entries_) delete[] entry.data;
}

bool CDataCache::Lookup(const char* name, DWORD* value, BYTE** data, DWORD* size) {
  if (name == nullptr) return false;
  auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  if (value != nullptr) *value = it->second.value;
  if (data != nullptr) *data = it->second.data;
  if (size != nullptr) *size = it->second.size;
  return true;
}

void CDataCache::Store(const char* name, DWORD value, BYTE* data, DWORD size) {
  if (name == nullptr || data == nullptr) return;
  auto [it, added] = entries_.try_emplace(name, Entry{value, data, size});
  if (added) return;
  // A block stored again under its name replaces the old one, which nobody
  // can reach any more.
  if (it->second.data != data) delete[] it->second.data;
  it->second = Entry{value, data, size};
}

}  // namespace Kzpf
