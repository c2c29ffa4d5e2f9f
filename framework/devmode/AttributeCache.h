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
// The texts point into the device description and are not owned. The
// process loads one description and keeps it until it ends, so an entry
// never goes stale and the cache is never emptied while the process runs.
//
// The one instance is made on first use under AttributeCacheLock and
// destroyed once at module unload through the exit list (ProcessState.h),
// before the locks are deleted. Every table operation holds the lock.
#pragma once

#include <map>

#include <windows.h>

#include "DeviceDescription.h"

namespace Kzpf {

class CAttributeCache_Singleton {
 public:
  // One table: node index of a feature entry -> value text (not owned).
  using Table = std::map<DWORD, const char*>;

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
