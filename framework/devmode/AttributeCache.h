// The process-wide cache of feature attribute texts. The settings storages
// read the same few attributes of every feature ("*OEMDataType:",
// "*DataType:", "*InputType:", ...) each time they bind to a printer; the
// cache keeps the value texts the description gave, so that each is read
// from the description once per process.
//
// It is a read-through cache in front of the storages' attribute read: the
// storage binds its description (SetDeviceDescription), asks
// LookupAttribute, and on a miss reads the feature's first child entry with
// that key from the description and hands what it found to StoreAttribute.
// An attribute the feature does not have is not stored, so it is read again
// next time. The sequence as a whole is not atomic: two threads may both
// miss and both store; the first stored text stays and both answer the same
// text, since both read it from the same description.
//
// The texts point into the device description and are not owned. A
// description is kept until the process ends, so an entry never goes stale
// and the cache is never emptied while the process runs. A process may hold
// the descriptions of several drivers (the spooler serves every queue), so
// an entry is keyed by the description's instance number as well as by the
// node index: node indices of two descriptions say nothing about each other.
//
// The one instance is made on first use under AttributeCacheLock and
// destroyed once at module unload through the exit list (ProcessState.h),
// before the locks are deleted. Every table operation holds the lock.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include <windows.h>

#include "DeviceDescription.h"

namespace Kzpf {

class CAttributeCache_Singleton {
 public:
  // One table: (description instance, node index of a feature entry) ->
  // value text (not owned).
  using Table = std::map<std::pair<uint64_t, DWORD>, const char*>;

  // The process's cache, made by the first caller (under AttributeCacheLock),
  // which also registers its destruction at module unload. Never null.
  static CAttributeCache_Singleton* GetInstance();

  CAttributeCache_Singleton(const CAttributeCache_Singleton&) = delete;
  CAttributeCache_Singleton& operator=(const CAttributeCache_Singleton&) = delete;

  // Releases the seven tables under AttributeCacheLock; the texts belong to
  // the description and stay.
  virtual ~CAttributeCache_Singleton();
  // Adds entry -> text to the key's table; nothing when the key has no
  // table, the entry or text is null, or the entry's node index is already
  // there (the first stored text stays).
  virtual void StoreAttribute(const DxdNodeKey* entry, const char* key, const char* value);
  // The text stored for the entry's node index in the key's table; null when
  // the key has no table or nothing is stored for the entry.
  virtual const char* LookupAttribute(const DxdNodeKey* entry, const char* key);
  // The same for an entry of the given description (the storages' form: the
  // binding and the lookup are one call, so threads cannot mix them up).
  void StoreAttribute(CDeviceDescription_PlugIn* description, const DxdNodeKey* entry, const char* key,
                      const char* value);
  const char* LookupAttribute(CDeviceDescription_PlugIn* description, const DxdNodeKey* entry, const char* key);
  // The read-through sequence: the cached text, else the value of the
  // entry's first child with that key read from the description and stored
  // (a key without a table is read every time); null when the entry has no
  // such child.
  const char* ReadAttribute(CDeviceDescription_PlugIn* description, const DxdNodeKey* entry, const char* key);

  // The table of a cached key text (exact, case-sensitive, the whole text):
  // "*OEMDataType:", "*Featuretype:", "*GPDKeywordMap:" and "*PPDKeywordMap:"
  // (one shared table: a process reads only its own core driver's),
  // "*InputType:", "*Security:", "*DataType:", "*FeatureProperty:". Null for
  // any other key. The caller holds AttributeCacheLock while it uses the
  // table.
  Table* TableForKey(const char* key);

  // The description of the storage that bound the cache last (not owned; the
  // tables do not depend on it). Set under AttributeCacheLock.
  void SetDeviceDescription(CDeviceDescription_PlugIn* description);
  CDeviceDescription_PlugIn* GetDeviceDescription();

 private:
  CAttributeCache_Singleton() = default;

  CDeviceDescription_PlugIn* description_ = nullptr;
  Table oemDataType_;      // "*OEMDataType:"
  Table featureType_;      // "*Featuretype:"
  Table keywordMap_;       // "*GPDKeywordMap:", "*PPDKeywordMap:"
  Table inputType_;        // "*InputType:"
  Table security_;         // "*Security:"
  Table dataType_;         // "*DataType:"
  Table featureProperty_;  // "*FeatureProperty:"
};

}  // namespace Kzpf
