#include "core/Connection.h"

#include <algorithm>

#include "core/Pace.h"
#include "core/PanelPassword.h"
#include "core/ToolSnmp.h"

namespace qvtb {

qvconnect::ReadTiming DeviceConnection::Timing() const {
  qvconnect::ReadTiming timing;
  // The printer keeps the connection open after its answer: a read ends
  // when it has been silent this long within a block (paced, but never
  // below a quarter second, so that a slow answer is not taken for its
  // end), or for the block gap after a whole block.
  timing.receiveTimeoutMs = std::max<DWORD>(250, Paced(3000));
  timing.blockGapMs = std::max<DWORD>(50, Paced(1000));
  timing.usbSettleMs = Paced(300);
  return timing;
}

bool DeviceConnection::ReadNetworkDeviceId(const std::u16string& host, std::u16string* id) {
  std::string address = ToAnsi(host).substr(0, 255);
  SnmpGetRequest* request = SnmpGetRequest::Create(address);
  if (!request) return false;
  std::string text;
  bool ok = request->GetText(kDeviceIdOid, &text);
  delete request;
  if (ok) *id = FromAnsi(text);
  return ok;
}

void TargetPrinter::SetPanelPassword(const std::u16string& encoded) {
  std::lock_guard guard(lock_);
  qvtb::Wipe(panelPassword_);
  panelPassword_ = encoded;
}

std::u16string TargetPrinter::PanelPassword() const {
  std::lock_guard guard(lock_);
  return panelPassword_;
}

void TargetPrinter::Wipe() {
  std::lock_guard guard(lock_);
  qvtb::Wipe(panelPassword_);
}

void TargetPrinter::SetAddress(const std::u16string& text, int32_t kind) {
  std::lock_guard guard(lock_);
  address_ = text;
  kind_ = kind;
}

std::u16string TargetPrinter::AddressCopy() const {
  std::lock_guard guard(lock_);
  return address_;
}

int32_t TargetPrinter::Kind() const {
  std::lock_guard guard(lock_);
  return kind_;
}

}  // namespace qvtb
