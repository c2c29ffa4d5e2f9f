// Typed reads over a device description: the description's pointer-and-result
// lookups turned into calls that append to standard containers and answer a
// plain success flag. A reader holds nothing but the description pointer, so
// it is made wherever one is needed, around the description that the
// process-wide loader handed out; the description outlives every reader.
//
// Keys and values are narrow texts exactly as the description stores them
// (UTF-8, keys with their colon: "*Option:"). Nothing is decoded here: callers
// convert values themselves. A null node pointer means the top level.
//
// Out containers are appended to and never cleared; on failure an out text or
// container keeps what it held. Nothing throws. A reader adds no lock of its
// own: the description serialises its lookups, so readers over one
// description may be used on any threads at once.
#pragma once

#include <list>
#include <string>
#include <vector>

#include <windows.h>

#include "DeviceDescription.h"

namespace Kzpf {

class CDXDAccess {
 public:
  explicit CDXDAccess(CDeviceDescription_PlugIn* description) : description_(description) {}
  CDXDAccess(const CDXDAccess&) = default;
  CDXDAccess& operator=(const CDXDAccess&) = default;

  virtual ~CDXDAccess() = default;
  // For every value of the key's children under the node, in order, the
  // handle FindEntry gives for (node, key, value), or a handle with index 0
  // when it finds none. Returns the number of handles appended.
  virtual DWORD GetEntriesVector(const DxdNodeKey* node, const char* key, std::vector<DxdNodeKey>* out);
  virtual DWORD GetEntriesList(const DxdNodeKey* node, const char* key, std::list<DxdNodeKey>* out);
  // Appends the value of every child whose key is `key` (with `prefix`, whose
  // key begins with it), in description order. True also when none matches;
  // false (nothing appended) when the description refuses the lookup.
  virtual bool GetValuesVector(const DxdNodeKey* node, const char* key, std::vector<std::string>* out, bool prefix);
  virtual bool GetValuesList(const DxdNodeKey* node, const char* key, std::list<std::string>* out, bool prefix);
  // The first child with this key and value; for "*Feature:" the top-level
  // feature of that name whatever the node.
  virtual bool FindEntry(const DxdNodeKey* node, const char* key, const char* value, DxdNodeKey* out);
  // The n-th child (from 0) with this key.
  virtual bool FindChild(const DxdNodeKey* node, const char* key, DWORD n, DxdNodeKey* out);
  // The node's own value text.
  virtual bool GetNodeText(const DxdNodeKey* node, std::string* out);
  // The value text of the n-th child with this key.
  virtual bool GetValue(const DxdNodeKey* node, const char* key, DWORD n, std::string* out);

  CDeviceDescription_PlugIn* Description() const { return description_; }

 private:
  template <typename Container>
  bool AppendValues(const DxdNodeKey* node, const char* key, Container* out, bool prefix);
  template <typename Container>
  DWORD AppendEntries(const DxdNodeKey* node, const char* key, Container* out);

  CDeviceDescription_PlugIn* description_;  // not owned
};

// The driver's key of the per-user store (UserRegistry.h) that a description
// names: "Software\" + its "*RegSubKey:" value, "Software\Undefined\Print
// Driver Data" without one; empty without a description.
std::u16string DriverRegKeyPathOf(CDeviceDescription_PlugIn* description);

}  // namespace Kzpf
