// One core driver instance as a host sets it up for the plug-ins: the data,
// its default DEVMODE, the helper of its kind and the UI callback.
#include <utility>

#include "qvcoredrv/CoreDriver.h"

namespace qvcoredrv {

CoreDriverInstance::CoreDriverInstance(std::shared_ptr<const CoreDriverData> data, std::u16string_view deviceName,
                                       DWORD oemExtraBytes)
    : data_(std::move(data)) {
  if (!data_) {
    status_ = E_INVALIDARG;
    error_ = "no core driver data";
    return;
  }
  Start(deviceName, oemExtraBytes);
}

CoreDriverInstance::CoreDriverInstance(const std::u16string& dataFile, std::u16string_view deviceName,
                                       DWORD oemExtraBytes) {
  try {
    data_ = CoreDriverData::LoadFile(dataFile);
  } catch (const CoreDataError& e) {
    status_ = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    error_ = e.what();
    return;
  }
  Start(deviceName, oemExtraBytes);
}

void CoreDriverInstance::Start(std::u16string_view deviceName, DWORD oemExtraBytes) {
  devmode_ = MakeDefaultDevmode(*data_, deviceName, oemExtraBytes);
  const bool pscript = data_->Kind() == CoreKind::kPscript;
  HRESULT hr = pscript ? CreateCoreHelperPS(data_, Devmode(), DevmodeSize(), &ps_)
                       : CreateCoreHelperUni(data_, Devmode(), DevmodeSize(), &uni_);
  const char* what = pscript ? "the Pscript helper" : "the Unidrv helper";
  if (SUCCEEDED(hr)) {
    hr = CreateCoreUI(data_, Devmode(), DevmodeSize(), &ui_, &uiObject_);
    what = "the UI callback";
  }
  if (FAILED(hr)) {
    status_ = hr;
    error_ = std::string(what) + " refused the default DEVMODE";
    if (std::string why = CheckDevmode(*data_, Devmode(), DevmodeSize()); !why.empty()) error_ += ": " + why;
    return;
  }
  status_ = S_OK;
}

CoreDriverInstance::~CoreDriverInstance() {
  if (ui_ != nullptr) ui_->Release();
  if (ps_ != nullptr) ps_->Release();
  if (uni_ != nullptr) uni_->Release();
}

IPrintCoreHelper* CoreDriverInstance::Helper() const {
  if (ps_ != nullptr) return ps_;
  return uni_;
}

}  // namespace qvcoredrv
