// One core driver instance as a host sets it up for the plug-ins: the data,
// its default DEVMODE, the helper of its kind and the UI callback.
#include <cstddef>
#include <utility>

#include "qvcoredrv/CoreDriver.h"

namespace qvcoredrv {

// Sets up an instance in steps: obtain the data, obtain the DEVMODE bytes, either fresh defaults
// or a saved record, and let Bind create the helper and the UI callback on them. Refused data or a
// refused DEVMODE does not throw; it is left in status_ and error_, which the owner must check.
// Two free functions read and store a print queue's DEVMODE, and an empty result from QueueDevmode
// is what the saved-DEVMODE constructor reports as missing.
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
  Load(dataFile);
  if (data_) Start(deviceName, oemExtraBytes);
}

CoreDriverInstance::CoreDriverInstance(const std::u16string& dataFile, std::vector<BYTE> savedDevmode) {
  Load(dataFile);
  // Tested before the DEVMODE, so the error that Load recorded is not overwritten.
  if (!data_) return;
  if (savedDevmode.empty()) {
    status_ = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    error_ = "the queue has no saved DEVMODE";
    return;
  }
  devmode_ = std::move(savedDevmode);
  Bind("the queue's DEVMODE");
}

// On failure data_ stays null, which is how the constructors know to stop. Only CoreDataError is
// turned into a status; other exceptions pass through.
void CoreDriverInstance::Load(const std::u16string& dataFile) {
  try {
    data_ = CoreDriverData::LoadFile(dataFile);
  } catch (const CoreDataError& e) {
    status_ = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    error_ = e.what();
  }
}

void CoreDriverInstance::Start(std::u16string_view deviceName, DWORD oemExtraBytes) {
  devmode_ = MakeDefaultDevmode(*data_, deviceName, oemExtraBytes);
  Bind("the default DEVMODE");
}

void CoreDriverInstance::Bind(const char* which) {
  const bool pscript = data_->Kind() == CoreKind::kPscript;
  HRESULT hr = pscript ? CreateCoreHelperPS(data_, Devmode(), DevmodeSize(), &ps_)
                       : CreateCoreHelperUni(data_, Devmode(), DevmodeSize(), &uni_);
  const char* what = pscript ? "the Pscript helper" : "the Unidrv helper";
  // The UI callback is created only once the helper exists. If it fails, the helper is kept and
  // the destructor releases it.
  if (SUCCEEDED(hr)) {
    hr = CreateCoreUI(data_, Devmode(), DevmodeSize(), &ui_, &uiObject_);
    what = "the UI callback";
  }
  if (FAILED(hr)) {
    status_ = hr;
    error_ = std::string(what) + " refused " + which;
    // CheckDevmode is asked again only for its wording; when it finds nothing wrong, the message
    // ends without a reason.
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

std::vector<BYTE> QueueDevmode(HANDLE printer) {
  // A record of the usual size is read at once: every DeviceCapabilities
  // question reads it, and a size query first reads it twice.
  DWORD needed = 16 * 1024;
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) {
      // Retrying only when the needed size exceeds the buffer makes each new attempt larger than
      // the last.
      if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > buffer.size()) continue;  // larger, or it grew
      return {};
    }
    const DEVMODEW* saved = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->pDevMode;
    if (saved == nullptr || saved->dmSize < offsetof(DEVMODEW, dmFields)) return {};
    const BYTE* bytes = reinterpret_cast<const BYTE*>(saved);
    const size_t total = static_cast<size_t>(saved->dmSize) + saved->dmDriverExtra;
    const size_t offset = static_cast<size_t>(bytes - buffer.data());
    // The offset is tested first so that the subtraction cannot wrap. With a 16384-byte buffer,
    // offset 16000 and total 500, only 384 bytes remain and the record is refused.
    if (offset > buffer.size() || total > buffer.size() - offset) return {};
    return std::vector<BYTE>(bytes, bytes + total);
  }
  return {};
}

DWORD StoreQueueDevmode(HANDLE printer, const DEVMODEW* devmode) {
  if (devmode == nullptr) return ERROR_INVALID_PARAMETER;
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD needed = 0;
    // This call is meant to fail; only the size it reports matters.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    // Zero means success to the caller, so a failure without an error code needs a substitute.
    if (needed == 0) return GetLastError() != 0 ? GetLastError() : ERROR_INVALID_HANDLE;
    std::vector<BYTE> buffer(needed);
    // The full record is read first because SetPrinterW takes all of it back, with only pDevMode
    // replaced.
    if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) {
      if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) continue;  // it grew in between
      return GetLastError();
    }
    // The spooler copies the DEVMODE; it is only read here.
    reinterpret_cast<PRINTER_INFO_2W*>(buffer.data())->pDevMode = const_cast<DEVMODEW*>(devmode);
    return SetPrinterW(printer, 2, buffer.data(), 0) ? 0 : GetLastError();
  }
  return ERROR_INSUFFICIENT_BUFFER;
}

// Bind creates one of the two at most, so the order does not matter; the result is null when no
// helper was created.
IPrintCoreHelper* CoreDriverInstance::Helper() const {
  if (ps_ != nullptr) return ps_;
  return uni_;
}

}  // namespace qvcoredrv
