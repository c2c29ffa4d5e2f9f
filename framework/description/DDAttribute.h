// A cursor on one entry of the device description, as the feature-attribute
// readers use it: values by key, child entries, and value lists in which
// resource references ("RESDLL.<library>.<id>") are replaced by the strings
// of the named resource libraries. Made on the stack; one owner, no lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "DeviceDescription.h"
#include "ResourceHandler.h"

namespace Kzpf {

class CDDAttribute {
 public:
  CDDAttribute() = default;
  CDDAttribute(const CDDAttribute&) = delete;
  CDDAttribute& operator=(const CDDAttribute&) = delete;

  // Deletes the resource handler.
  virtual ~CDDAttribute();
  // The first child with this key, bound to `out`. E_FAIL for a null key or
  // an unbound cursor, E_INVALIDARG for a null `out`; else the description's
  // answer.
  virtual HRESULT GetChild(const char* name, CDDAttribute* out);
  // The value of the first child with this key.
  virtual HRESULT GetValue(const char* name, std::string* out);
  // GetValues, each string appended in UTF-8.
  virtual HRESULT GetValueList(const char* name, std::vector<std::string>* out);
  // The values of the children with this key that are resource references
  // whose string loads, each appended as that string; other values are
  // skipped.
  virtual HRESULT GetValues(const char* name, std::vector<std::u16string>* out);

  // Binds the cursor to an entry (null: the top level) and makes a fresh
  // resource handler over the description's source folder.
  void Attach(CDeviceDescription_PlugIn* description, const DxdNodeKey* node);

 private:
  const DxdNodeKey* Node() const { return atTop_ ? nullptr : &node_; }

  CDeviceDescription_PlugIn* description_ = nullptr;  // not owned
  DxdNodeKey node_;
  bool atTop_ = false;
  std::unique_ptr<CResourceHandler> resources_;
};

}  // namespace Kzpf
