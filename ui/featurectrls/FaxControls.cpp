/*
 * Opens the fax address book on a click and then passes the message, click or not, to the base
 * button.
 */
#include "FaxControls.h"

#include "DataMgr.h"
#include "FaxProxy.h"

namespace Kzpf {

CButton_FaxExeTool::CButton_FaxExeTool(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                                       const std::string& ownerName)
    : CButton_DOT(ui, data, dialog, name, ownerName) {
  IDeviceModelMgr* manager = data.GetDeviceModelMgr();
  proxy_ = std::make_unique<CDFaxHandlerProxy>(manager != nullptr ? manager->GetPrinterHandle() : nullptr, &data);
}

// Defined here because deleting the proxy needs its complete type, which the header only declares.
CButton_FaxExeTool::~CButton_FaxExeTool() = default;

LRESULT CButton_FaxExeTool::OnCommand(CMsgInfo& msg) {
  if (HIWORD(msg.wParam) == BN_CLICKED) proxy_->RunAddressBook(GetDialogWindow());
  return CButton_DOT::OnCommand(msg);
}

}  // namespace Kzpf
