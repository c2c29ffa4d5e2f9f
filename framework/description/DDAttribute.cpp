/*
 * Reads the values below one description entry as plain strings. Attach must come first: until a
 * description is bound, the getters answer E_FAIL. GetChild binds a second cursor to the child it
 * finds, and GetValueList builds on GetValues, which turns resource references into library
 * strings.
 */
#include "DDAttribute.h"

#include "KzText.h"

namespace Kzpf {

CDDAttribute::~CDDAttribute() = default;

void CDDAttribute::Attach(CDeviceDescription_PlugIn* description, const DxdNodeKey* node) {
  description_ = description;
  atTop_ = node == nullptr;
  // The handle is copied, so the caller's node need not outlive this call.
  node_ = node != nullptr ? *node : DxdNodeKey{};
  resources_ = std::make_unique<CResourceHandler>(description != nullptr ? description->GetSourcePath()
                                                                         : std::u16string());
}

HRESULT CDDAttribute::GetChild(const char* name, CDDAttribute* out) {
  if (name == nullptr || description_ == nullptr) return E_FAIL;
  if (out == nullptr) return E_INVALIDARG;
  DxdNodeKey child;
  HRESULT hr = description_->FindChild(Node(), &child, name, 0);
  if (SUCCEEDED(hr)) out->Attach(description_, &child);
  return hr;
}

HRESULT CDDAttribute::GetValue(const char* name, std::string* out) {
  if (name == nullptr || description_ == nullptr) return E_FAIL;
  if (out == nullptr) return E_INVALIDARG;
  const char* text = nullptr;
  DWORD size = 0;
  HRESULT hr = description_->GetValue(Node(), &text, &size, name, 0);
  if (SUCCEEDED(hr) && text != nullptr) *out = text;
  return hr;
}

HRESULT CDDAttribute::GetValues(const char* name, std::vector<std::u16string>* out) {
  if (name == nullptr || description_ == nullptr) return E_FAIL;
  if (out == nullptr) return E_INVALIDARG;
  const char* const* values = nullptr;
  DWORD count = 0;
  HRESULT hr = description_->GetValueList(Node(), &values, &count, name, false);
  if (FAILED(hr) || values == nullptr) return hr;
  for (DWORD i = 0; i < count && values[i] != nullptr; ++i) {
    std::u16string library, text;
    DWORD id = 0;
    // A value that is no resource reference, or whose string does not load, leaves hr alone, so
    // S_OK can come with fewer strings than values, even none.
    if (!ResolveResDllReference(description_, values[i], &library, &id)) continue;
    if (resources_->LoadStringFromList(library, id, &text)) out->push_back(std::move(text));
  }
  return hr;
}

HRESULT CDDAttribute::GetValueList(const char* name, std::vector<std::string>* out) {
  // The checks keep the order of GetValues: a null name or an unbound cursor outranks a null
  // `out`.
  if (out == nullptr) return name == nullptr || description_ == nullptr ? E_FAIL : E_INVALIDARG;
  std::vector<std::u16string> texts;
  HRESULT hr = GetValues(name, &texts);
  for (const std::u16string& text : texts) out->push_back(WideToUtf8(text));
  return hr;
}

}  // namespace Kzpf
