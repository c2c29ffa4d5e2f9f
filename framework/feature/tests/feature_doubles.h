// Test doubles of the feature tests: a device model that answers from tables
// the test fills, a container whose core kind the test chooses, and a manager
// whose customised-driver flag the test sets.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "DeviceModel.h"
#include "DeviceModelContainer.h"
#include "DeviceModelMgr.h"

namespace featuretest {

// One model of any kind. Features are found by keyword or by node (the node
// index is the feature's position + 1). Texts answer as narrow text (type 5,
// terminator counted); a feature's missing "DisplayName" answers the wide
// "unknown", as the description model does.
class FakeModel : public Kzpf::CDeviceModel {
 public:
  // One feature with its tables. optionList points into the strings of options, so it is valid
  // only after Rebuild has run on the current options.
  struct Feature {
    std::string keyword;
    std::map<std::string, std::string> attributes;
    std::vector<std::string> options;
    // The key is the pair, so the same attribute name can differ per option. The option is not
    // checked against options, so an attribute may belong to an option the feature does not list.
    std::map<std::pair<std::string, std::string>, std::string> optionAttributes;  // (option, name)
    std::vector<const char*> optionList;
  };

  // Adds a feature and returns its node.
  Kzpf::DxdNodeKey Add(const std::string& keyword, std::vector<std::string> options = {},
                       std::map<std::string, std::string> attributes = {}) {
    // Each feature sits in its own heap block. When the vector grows, only the owning pointers
    // move, and the c_str pointers held in keywords_ and optionList stay good.
    features_.push_back(std::make_unique<Feature>());
    Feature& f = *features_.back();
    f.keyword = keyword;
    f.options = std::move(options);
    f.attributes = std::move(attributes);
    // Must follow the assignments above, because it takes pointers into the strings just stored.
    Rebuild();
    // Node returns the first match. Adding a keyword a second time therefore yields the node of
    // the first entry, and the later attributes are not reached by keyword.
    return Node(keyword);
  }
  // The feature must have been added first, since the result of Find is used directly. A second
  // call for the same option and name replaces the text.
  void SetOptionAttribute(const std::string& feature, const std::string& option, const std::string& name,
                          const std::string& text) {
    Find(feature)->optionAttributes[{option, name}] = text;
  }
  // The first feature added has index 1, the second 2. An unknown keyword gives index 0, which
  // ByNode rejects, so reads through that node end in E_FAIL.
  Kzpf::DxdNodeKey Node(const std::string& keyword) const {
    for (size_t i = 0; i < features_.size(); ++i)
      if (features_[i]->keyword == keyword) return Kzpf::DxdNodeKey{nullptr, static_cast<DWORD>(i + 1)};
    return Kzpf::DxdNodeKey{nullptr, 0};
  }

  // Independent of the features added: a test can set a value for a keyword the model does not
  // list, and erasing an entry makes GetValue fail again.
  std::map<std::string, std::string> values;  // current settings
  // Checked by both the text write and the binary write.
  std::set<std::string> refuseWrites;         // keywords whose writes fail
  // Filled by SetValue alone, in call order. Binary writes and direct changes to values leave no
  // entry here.
  std::vector<std::string> writes;            // "keyword=option" of every accepted write
  // A store separate from values: a text write does not change the bytes of the same keyword, nor
  // the reverse.
  std::map<std::string, std::vector<BYTE>> binary;

  // Appends to the caller's vector without clearing it.
  HRESULT EnumFeatureNodes(std::vector<Kzpf::DxdNodeKey>* nodes) override {
    for (size_t i = 0; i < features_.size(); ++i) nodes->push_back({nullptr, static_cast<DWORD>(i + 1)});
    return S_OK;
  }
  // The array belongs to the model and is good until the next Add, which refills keywords_.
  HRESULT GetFeatureList(const char* const** features, DWORD* count) override {
    *features = keywords_.data();
    *count = static_cast<DWORD>(keywords_.size());
    return S_OK;
  }
  HRESULT GetOptionListOfNode(const Kzpf::DxdNodeKey* node, const char* const** options, DWORD* count) override {
    return Options(ByNode(node), options, count);
  }
  HRESULT GetOptionList(const char* feature, const char* const** options, DWORD* count) override {
    return Options(Find(feature), options, count);
  }
  // On entry *size is the room in the buffer, on success the length copied. A missing entry fails
  // and leaves *size as it was.
  HRESULT GetBinaryValue(const char* feature, BYTE* buffer, DWORD* size) override {
    auto it = binary.find(feature);
    if (it == binary.end()) return E_FAIL;
    // Too little room copies nothing and reports the length needed: 92 stored bytes read with
    // *size 8 give E_OUTOFMEMORY and *size 92.
    if (*size < it->second.size()) {
      *size = static_cast<DWORD>(it->second.size());
      return E_OUTOFMEMORY;
    }
    std::copy(it->second.begin(), it->second.end(), buffer);
    *size = static_cast<DWORD>(it->second.size());
    return S_OK;
  }
  // The pointer leads into the stored string, so it is good only until that value is written again
  // or erased.
  HRESULT GetValue(const char* feature, const char** value) override {
    auto it = values.find(feature);
    if (it == values.end()) return E_FAIL;
    *value = it->second.c_str();
    return S_OK;
  }
  // The devmode plays no part, so tests may pass null and size 0 and still get the current
  // setting.
  HRESULT GetValueFromDevmode(const DEVMODEW* /*devmode*/, DWORD /*size*/, const char* feature,
                              const char** value) override {
    return GetValue(feature, value);
  }
  // Copies the bytes, replacing the earlier value and its length.
  HRESULT SetBinaryValue(const char* feature, const BYTE* data, DWORD size) override {
    if (refuseWrites.count(feature)) return E_FAIL;
    binary[feature].assign(data, data + size);
    return S_OK;
  }
  // The refusal comes before any change, so a refused write leaves values, writes and *result
  // untouched. The option is not checked against the feature's list.
  HRESULT SetValue(const PRINT_FEATURE_OPTION* pair, DWORD* result) override {
    if (refuseWrites.count(pair->pszFeature)) return E_FAIL;
    values[pair->pszFeature] = pair->pszOption;
    writes.push_back(std::string(pair->pszFeature) + "=" + pair->pszOption);
    if (result) *result = 0;
    return S_OK;
  }
  // Writes the pairs in order and stops at the first failure. Pairs before it stay stored, and
  // *written is then not set.
  HRESULT SetValues(DEVMODEW* /*devmode*/, DWORD /*size*/, BOOL /*resolve*/, const PRINT_FEATURE_OPTION* pairs,
                    DWORD count, DWORD* written, DWORD* result) override {
    for (DWORD i = 0; i < count; ++i) {
      HRESULT hr = SetValue(&pairs[i], result);
      if (hr != S_OK) return hr;
    }
    if (written) *written = count;
    return S_OK;
  }
  HRESULT GetFeatureAttributeOfNode(const Kzpf::DxdNodeKey* node, const char* name, DWORD* type, const BYTE** data,
                                    DWORD* size) override {
    return Attribute(ByNode(node), name, type, data, size);
  }
  HRESULT GetFeatureAttribute(const char* feature, const char* name, DWORD* type, const BYTE** data,
                              DWORD* size) override {
    return Attribute(Find(feature), name, type, data, size);
  }
  HRESULT GetOptionAttributeOfNode(const Kzpf::DxdNodeKey* node, const char* option, const char* name, DWORD* type,
                                   const BYTE** data, DWORD* size) override {
    return OptionAttribute(ByNode(node), option, name, type, data, size);
  }
  HRESULT GetOptionAttribute(const char* feature, const char* option, const char* name, DWORD* type,
                             const BYTE** data, DWORD* size) override {
    return OptionAttribute(Find(feature), option, name, type, data, size);
  }

 private:
  // Linear search for the first feature with the keyword, or null. The callers that serve reads
  // turn null into E_FAIL.
  Feature* Find(const std::string& keyword) const {
    for (auto& f : features_)
      if (f->keyword == keyword) return f.get();
    return nullptr;
  }
  // Undoes the position + 1 numbering: index 1 is features_[0]. A null node, index 0 and an index
  // beyond the last feature give null.
  Feature* ByNode(const Kzpf::DxdNodeKey* node) const {
    if (!node || node->index == 0 || node->index > features_.size()) return nullptr;
    return features_[node->index - 1].get();
  }
  // Builds the pointer arrays anew for all features, not just the added one, so option lists
  // handed out before an Add should be fetched again.
  void Rebuild() {
    keywords_.clear();
    for (auto& f : features_) {
      keywords_.push_back(f->keyword.c_str());
      f->optionList.clear();
      for (auto& o : f->options) f->optionList.push_back(o.c_str());
    }
  }
  // A feature without options is a success with count 0; only an unknown feature fails.
  static HRESULT Options(Feature* f, const char* const** options, DWORD* count) {
    if (!f) return E_FAIL;
    *options = f->optionList.data();
    *count = static_cast<DWORD>(f->optionList.size());
    return S_OK;
  }
  // Passes out a pointer into the given string without copying, so the argument must be a stored
  // one, not a temporary. "NONE" gives size 5.
  static HRESULT Text(const std::string& text, DWORD* type, const BYTE** data, DWORD* size) {
    *type = Kzpf::kAttrTypeString;
    *data = reinterpret_cast<const BYTE*>(text.c_str());
    *size = static_cast<DWORD>(text.size() + 1);
    return S_OK;
  }
  // The feature's own entry is looked up first, so a "DisplayName" given by the test wins over the
  // substitute below.
  static HRESULT Attribute(Feature* f, const char* name, DWORD* type, const BYTE** data, DWORD* size) {
    if (!f) return E_FAIL;
    auto it = f->attributes.find(name);
    if (it != f->attributes.end()) return Text(it->second, type, data, size);
    if (std::string(name) == "DisplayName") {
      // Static, so the pointer outlives the call. The size is in bytes: 8 char16_t with the
      // terminator make 16.
      static const char16_t unknown[] = u"unknown";
      *type = Kzpf::kAttrTypeWideString;
      *data = reinterpret_cast<const BYTE*>(unknown);
      *size = sizeof(unknown);
      return S_OK;
    }
    return E_FAIL;
  }
  // Unlike feature attributes there is no substitute for a missing "DisplayName": what the test
  // did not set is E_FAIL.
  static HRESULT OptionAttribute(Feature* f, const char* option, const char* name, DWORD* type, const BYTE** data,
                                 DWORD* size) {
    if (!f) return E_FAIL;
    auto it = f->optionAttributes.find({option, name});
    if (it == f->optionAttributes.end()) return E_FAIL;
    return Text(it->second, type, data, size);
  }

  // In the order of Add, which fixes the node indexes; removing or reordering entries would change
  // what existing nodes mean.
  std::vector<std::unique_ptr<Feature>> features_;
  std::vector<const char*> keywords_;
};

// A container whose core kind the test sets; it owns the models given to
// Put.
class TestContainer : public Kzpf::CDeviceModelContainer {
 public:
  bool unidrv = false;
  bool IsUnidrvCore() override { return unidrv; }
  // The container takes ownership and the test keeps the bare pointer to fill the tables. That
  // pointer must not be deleted by the test or used after the container is gone.
  FakeModel* Put(int kind) {
    auto* model = new FakeModel;
    SetModel(kind, std::unique_ptr<Kzpf::CDeviceModel>(model));
    return model;
  }
};

// A manager that is customised or not as the test says.
class TestManager : public Kzpf::CDeviceModelMgr {
 public:
  bool customized = false;
  bool IsCustomizedDriver() override { return customized; }
};

}  // namespace featuretest
