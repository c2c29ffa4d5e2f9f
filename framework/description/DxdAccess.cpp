/*
 * Wraps the description's lookups so that callers get bool answers and their own copies of the
 * texts instead of borrowed pointers. The public list and vector getters share two templates,
 * AppendValues and AppendEntries, and the latter first collects values and then looks each one up
 * again. DriverRegKeyPathOf uses the same wrapper to build a registry path from a top-level value.
 */
#include "DxdAccess.h"

#include "KzText.h"

namespace Kzpf {

// The values are copied into the container after what it already holds. A key without matches
// still returns true, with nothing added.
template <typename Container>
bool CDXDAccess::AppendValues(const DxdNodeKey* node, const char* key, Container* out, bool prefix) {
  if (description_ == nullptr || out == nullptr) return false;
  const char* const* values = nullptr;
  DWORD count = 0;
  if (FAILED(description_->GetValueList(node, &values, &count, key, prefix)) || values == nullptr) return false;
  for (DWORD i = 0; i < count && values[i] != nullptr; ++i) out->emplace_back(values[i]);
  return true;
}

// One handle is added per value, so the returned count equals the number of handles added. A
// handle is found by key and value, and the first match wins: for the values A, B, A the third
// handle equals the first.
template <typename Container>
DWORD CDXDAccess::AppendEntries(const DxdNodeKey* node, const char* key, Container* out) {
  if (out == nullptr) return 0;
  std::vector<std::string> values;
  if (!GetValuesVector(node, key, &values, false)) return 0;
  for (const std::string& value : values) {
    DxdNodeKey entry;  // index 0 when nothing is found
    FindEntry(node, key, value.c_str(), &entry);
    out->push_back(entry);
  }
  return static_cast<DWORD>(values.size());
}

DWORD CDXDAccess::GetEntriesVector(const DxdNodeKey* node, const char* key, std::vector<DxdNodeKey>* out) {
  return AppendEntries(node, key, out);
}

DWORD CDXDAccess::GetEntriesList(const DxdNodeKey* node, const char* key, std::list<DxdNodeKey>* out) {
  return AppendEntries(node, key, out);
}

bool CDXDAccess::GetValuesVector(const DxdNodeKey* node, const char* key, std::vector<std::string>* out,
                                 bool prefix) {
  return AppendValues(node, key, out, prefix);
}

bool CDXDAccess::GetValuesList(const DxdNodeKey* node, const char* key, std::list<std::string>* out, bool prefix) {
  return AppendValues(node, key, out, prefix);
}

bool CDXDAccess::FindEntry(const DxdNodeKey* node, const char* key, const char* value, DxdNodeKey* out) {
  if (description_ == nullptr || out == nullptr) return false;
  // The search writes to a local, so a failed lookup leaves the caller's handle as it was.
  DxdNodeKey found;
  if (description_->FindEntry(node, &found, key, value) != S_OK) return false;
  *out = found;
  return true;
}

bool CDXDAccess::FindChild(const DxdNodeKey* node, const char* key, DWORD n, DxdNodeKey* out) {
  if (description_ == nullptr || out == nullptr) return false;
  DxdNodeKey found;
  if (description_->FindChild(node, &found, key, n) != S_OK) return false;
  *out = found;
  return true;
}

bool CDXDAccess::GetNodeText(const DxdNodeKey* node, std::string* out) {
  if (description_ == nullptr || out == nullptr) return false;
  const char* text = nullptr;
  DWORD size = 0;
  if (description_->GetNodeText(node, &text, &size) != S_OK || text == nullptr) return false;
  *out = text;
  return true;
}

bool CDXDAccess::GetValue(const DxdNodeKey* node, const char* key, DWORD n, std::string* out) {
  if (description_ == nullptr || out == nullptr) return false;
  const char* text = nullptr;
  DWORD size = 0;
  if (description_->GetValue(node, &text, &size, key, n) != S_OK || text == nullptr) return false;
  *out = text;
  return true;
}

// A null description gives an empty path, but a value that is missing, empty or converts to
// nothing gives the fixed fallback key. A value of "A" gives "Software\A".
std::u16string DriverRegKeyPathOf(CDeviceDescription_PlugIn* description) {
  static constexpr const char16_t* kUndefinedDriverKey = u"Software\\Undefined\\Print Driver Data";
  if (description == nullptr) return {};
  std::string subkey;
  if (!CDXDAccess(description).GetValue(nullptr, "*RegSubKey:", 0, &subkey) || subkey.empty())
    return kUndefinedDriverKey;
  std::u16string wide = Utf8ToWide(subkey);
  if (wide.empty()) return kUndefinedDriverKey;
  return u"Software\\" + wide;
}

}  // namespace Kzpf
