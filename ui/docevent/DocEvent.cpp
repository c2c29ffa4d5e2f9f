#include "DocEvent.h"

#include "DocEventDdm.h"

namespace Kzpf {

bool QueryDocumentEventFilter(bool postScript, DOCEVENT_FILTER* filter) {
  if (filter == nullptr) return false;
  DWORD events[3] = {DOCUMENTEVENT_CREATEDCPRE, DOCUMENTEVENT_DELETEDC, 0};
  UINT count = 2;
  HANDLE probe = CreateMutexA(nullptr, FALSE, postScript ? kDdmMutexPscript : kDdmMutexUnidrv);
  const bool existed = probe != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  if (probe != nullptr) CloseHandle(probe);
  if (existed) events[count++] = DOCUMENTEVENT_ESCAPE;
  filter->cElementsNeeded = count;
  if (filter->cElementsAllocated < count) {
    filter->cElementsReturned = 0;
    return false;
  }
  DWORD* calls = &filter->aDocEventCall[0];  // the caller allocated cElementsAllocated of them
  for (UINT i = 0; i < count; ++i) calls[i] = events[i];
  filter->cElementsReturned = count;
  return true;
}

CDocEvent::CDocEvent(HANDLE printer) : printer_(printer) {}

CDocEvent::~CDocEvent() {
  if (ddm_ != nullptr) ddm_->Release();
}

int CDocEvent::OnEscape(IPrintCoreHelper* coreHelper, const DOCEVENT_ESCAPE* escape, bool postScript) {
  if (escape == nullptr || escape->cjInput < 0) return 0;
  coreHelper_ = coreHelper;
  auto* record = static_cast<BYTE*>(escape->pvInData);
  const DWORD bytes = record != nullptr ? static_cast<DWORD>(escape->cjInput) : 0;
  if (ddm_ == nullptr) {
    ddm_ = CDocEventDdm::HandleDdmEscape(printer_, coreHelper_, escape->iEscape, record, bytes);
    return ddm_ != nullptr ? 1 : 0;
  }
  return ddm_->OnDdmEscape(coreHelper_, escape->iEscape, record, bytes, postScript) ? 1 : 0;
}

}  // namespace Kzpf
