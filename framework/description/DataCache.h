// Named data blocks that the description-data device model computes once and
// hands out many times (display names, attribute blocks): name -> {value,
// data, size}. The cache owns the blocks it is handed and lends them out; a
// block goes with the cache, or when its name is stored again. One owner; no
// lock.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <windows.h>

namespace Kzpf {

class CDataCache {
 public:
  CDataCache() = default;
  CDataCache(const CDataCache&) = delete;
  CDataCache& operator=(const CDataCache&) = delete;

  virtual ~CDataCache();
  // The entry's three fields (the block lent); false when the name was never
  // stored.
  virtual bool Lookup(const char* name, DWORD* value, BYTE** data, DWORD* size);
  // Takes the block over; a null block (or a null name) stores nothing.
  virtual void Store(const char* name, DWORD value, std::unique_ptr<BYTE[]> data, DWORD size);

 private:
  struct Entry {
    DWORD value;
    std::unique_ptr<BYTE[]> data;
    DWORD size;
  };
  std::map<std::string, Entry> entries_;
};

}  // namespace Kzpf
