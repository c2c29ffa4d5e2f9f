#include "PrinterDriverSettings.h"

#include <cstring>
#include <vector>

#include "KzText.h"

namespace Kzpf {

CPrinterDriverSettings::CPrinterDriverSettings(CDeviceDescription_PlugIn* description, HANDLE printer,
                                               void* privateDevmode)
    : description_(description), printer_(printer) {
  AttachPrivateDevmode(privateDevmode);
}

CPrinterDriverSettings::~CPrinterDriverSettings() = default;

void CPrinterDriverSettings::AttachPrivateDevmode(void* privateDevmode) {
  if (privateDevmode == nullptr) return;
  privateData_ = static_cast<BYTE*>(privateDevmode) + kPrivateHeaderSize;
}

std::string* CPrinterDriverSettings::Cell(const char* feature) {
  if (feature == nullptr || *feature == '\0' || description_ == nullptr) return nullptr;
  if (auto it = values_.find(feature); it != values_.end()) return &it->second;
  DxdNodeKey node;
  if (FAILED(description_->FindEntry(nullptr, &node, "*Feature:", feature))) return nullptr;
  // The description's default: "*DefaultOption:", else the first option; a
  // feature with neither starts empty.
  std::string value;
  const char* text = nullptr;
  DWORD size = 0;
  if (SUCCEEDED(description_->GetValue(&node, &text, &size, "*DefaultOption:", 0)) && text != nullptr) {
    value = text;
  } else if (SUCCEEDED(description_->GetValue(&node, &text, &size, "*Option:", 0)) && text != nullptr) {
    value = text;
  }
  return &values_.emplace(feature, std::move(value)).first->second;
}

bool CPrinterDriverSettings::GetStorageBuffer(const DEVMODEW* devmode, DWORD devmodeSize, DWORD index,
                                              BYTE** buffer) {
  if (buffer != nullptr) *buffer = nullptr;
  if (devmode == nullptr || index != 0) return true;
  // The private block lies in the devmode's private bytes: a devmode that
  // claims more bytes than it was given cannot be read.
  if (devmodeSize < sizeof(DEVMODEW) || devmode->dmSize < offsetof(DEVMODEW, dmFields) ||
      static_cast<DWORD>(devmode->dmSize) + devmode->dmDriverExtra > devmodeSize) {
    return false;
  }
  return devmode->dmDriverExtra > kPrivateHeaderSize;
}

HRESULT CPrinterDriverSettings::GetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char* feature,
                                         const char** value) {
  if (value == nullptr) return E_INVALIDARG;
  // Until the storages exist, a devmode's values are this object's values.
  (void)devmode;
  (void)devmodeSize;
  const std::string* cell = Cell(feature);
  if (cell == nullptr) return E_FAIL;
  *value = cell->c_str();
  return S_OK;
}

HRESULT CPrinterDriverSettings::SetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char* feature,
                                         const char* value) {
  (void)devmode;
  (void)devmodeSize;
  if (value == nullptr) return E_INVALIDARG;
  std::string* cell = Cell(feature);
  if (cell == nullptr) return E_FAIL;
  *cell = value;
  return S_OK;
}

HRESULT CPrinterDriverSettings::GetBinaryValue(const char* feature, BYTE* buffer, DWORD* size) {
  if (size == nullptr) return E_INVALIDARG;
  const std::string* cell = Cell(feature);
  if (cell == nullptr) return E_FAIL;
  DWORD room = *size;
  HRESULT hr = HexToBytes(cell->c_str(), buffer, &room);
  if (hr == E_OUTOFMEMORY) {
    *size = room;
    return hr;
  }
  if (FAILED(hr)) return E_FAIL;
  // The count of bytes written, so that the caller knows where they end.
  *size = static_cast<DWORD>((cell->size() + 1) / 2);
  return S_OK;
}

HRESULT CPrinterDriverSettings::SetBinaryValue(const char* feature, const BYTE* data, DWORD size) {
  if (data == nullptr && size != 0) return E_INVALIDARG;
  std::string* cell = Cell(feature);
  if (cell == nullptr) return E_FAIL;
  *cell = BytesToHex(data, size);
  return S_OK;
}

bool CPrinterDriverSettings::SaveSettings(HANDLE /*printer*/, DWORD /*kind*/) { return true; }

bool CPrinterDriverSettings::LoadSettings(HANDLE /*printer*/, DWORD /*kind*/) { return true; }

DWORD CPrinterDriverSettings::GetFeatureState(DWORD /*index*/, const char* /*feature*/) { return kStateNotKept; }

}  // namespace Kzpf
