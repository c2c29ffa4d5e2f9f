/*
 * Remembers attribute texts of device descriptions, so that repeated reads are answered from
 * memory. ReadAttribute makes its description the current one, looks in the table for the key, and
 * on a miss asks the description and stores the answer. Entries are found by the description's
 * instance id and the node's index. The tables hold pointers and not copies, so a text must stay
 * valid as long as its entry is used. One lock guards the tables and the current description, and
 * it is taken again in nested calls, so its owner must be able to re-enter it.
 */
#include "AttributeCache.h"

#include <cstdlib>
#include <cstring>

#include "Locks.h"
#include "ProcessState.h"

namespace Kzpf {

// Destroyed at module unload through the exit list, before the locks go.
CAttributeCache_Singleton* CAttributeCache_Singleton::GetInstance() {
  return ProcessObject<CAttributeCache_Singleton, AttributeCacheLock>::Get(
      [] { return std::unique_ptr<CAttributeCache_Singleton>(new CAttributeCache_Singleton); });
}

CAttributeCache_Singleton::~CAttributeCache_Singleton() {
  CCriticalSection2Lock hold(AttributeCacheLock());
  oemDataType_.clear();
  featureType_.clear();
  keywordMap_.clear();
  inputType_.clear();
  security_.clear();
  dataType_.clear();
  featureProperty_.clear();
}

// Returns null for a null or unlisted key, which callers treat as not cacheable. The GPD and PPD
// keyword maps share one table, so for the same node the text stored first answers both keys.
CAttributeCache_Singleton::Table* CAttributeCache_Singleton::TableForKey(const char* key) {
  if (key == nullptr) return nullptr;
  // In this order; the comparison takes in the terminating zero, so a longer
  // key that merely begins with a cached one has no table.
  const struct {
    const char* key;
    Table* table;
  } tables[] = {
      {"*OEMDataType:", &oemDataType_}, {"*Featuretype:", &featureType_}, {"*GPDKeywordMap:", &keywordMap_},
      {"*PPDKeywordMap:", &keywordMap_}, {"*InputType:", &inputType_},    {"*Security:", &security_},
      {"*DataType:", &dataType_},        {"*FeatureProperty:", &featureProperty_},
  };
  for (const auto& t : tables) {
    if (std::strcmp(key, t.key) == 0) return t.table;
  }
  return nullptr;
}

namespace {
// Calls without a description share the id 0.
uint64_t InstanceOf(CDeviceDescription_PlugIn* description) {
  return description != nullptr ? description->InstanceId() : 0;
}
}  // namespace

void CAttributeCache_Singleton::StoreAttribute(const DxdNodeKey* entry, const char* key, const char* value) {
  // Held across the read of description_ and the inner call, so another thread cannot switch the
  // current description between the two.
  CCriticalSection2Lock hold(AttributeCacheLock());
  StoreAttribute(description_, entry, key, value);
}

const char* CAttributeCache_Singleton::LookupAttribute(const DxdNodeKey* entry, const char* key) {
  CCriticalSection2Lock hold(AttributeCacheLock());
  return LookupAttribute(description_, entry, key);
}

void CAttributeCache_Singleton::StoreAttribute(CDeviceDescription_PlugIn* description, const DxdNodeKey* entry,
                                               const char* key, const char* value) {
  // Null texts are not stored, so a null from LookupAttribute means there is no entry.
  if (entry == nullptr || value == nullptr) return;
  CCriticalSection2Lock hold(AttributeCacheLock());
  Table* table = TableForKey(key);
  // Keeps a text already there.
  if (table != nullptr) table->emplace(std::make_pair(InstanceOf(description), entry->index), value);
}

const char* CAttributeCache_Singleton::LookupAttribute(CDeviceDescription_PlugIn* description,
                                                       const DxdNodeKey* entry, const char* key) {
  if (entry == nullptr) return nullptr;
  CCriticalSection2Lock hold(AttributeCacheLock());
  Table* table = TableForKey(key);
  if (table == nullptr) return nullptr;
  auto it = table->find(std::make_pair(InstanceOf(description), entry->index));
  return it != table->end() ? it->second : nullptr;
}

// A failed or null read is not remembered, so the next call asks the description again; the same
// goes for a key without a table. The lock is not held during GetValue: two threads may both miss
// and both read, and the first text stored stays in the table.
const char* CAttributeCache_Singleton::ReadAttribute(CDeviceDescription_PlugIn* description, const DxdNodeKey* entry,
                                                     const char* key) {
  if (description == nullptr || entry == nullptr || key == nullptr) return nullptr;
  // Happens on a cache hit too, so the calls without a description argument then refer to the one
  // read last.
  SetDeviceDescription(description);
  if (const char* cached = LookupAttribute(description, entry, key)) return cached;
  const char* text = nullptr;
  DWORD size = 0;
  if (FAILED(description->GetValue(entry, &text, &size, key, 0)) || text == nullptr) return nullptr;
  StoreAttribute(description, entry, key, text);
  return text;
}

void CAttributeCache_Singleton::SetDeviceDescription(CDeviceDescription_PlugIn* description) {
  CCriticalSection2Lock hold(AttributeCacheLock());
  // The tables are left as they are: entries of the previous description stay under its own id and
  // are found again if it is set once more.
  description_ = description;
}

CDeviceDescription_PlugIn* CAttributeCache_Singleton::GetDeviceDescription() {
  CCriticalSection2Lock hold(AttributeCacheLock());
  return description_;
}

}  // namespace Kzpf
