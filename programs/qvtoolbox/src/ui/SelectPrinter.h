// The printer selection of a tool box started without a printer: network
// printers of this model found by the SNMP search, or a typed address or
// host name checked to be one, or a printer of this model on a USB port.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "akdialog.h"
#include "core/Selection.h"

namespace qvtb {

inline constexpr char16_t kSelectWindowClass[] = u"QVToolBox_SelectPrinter_P7410_WndClass";

class CSelectPrinterDialog : public CDialog {
  DECLARE_MESSAGE_MAP()

 public:
  BOOL OnInitDialog() override;
  void OnOK() override;
  std::u16string address;
  int32_t kind = 0;
  std::vector<FoundNetworkPrinter> found;
  std::vector<FoundUsbPrinter> foundUsb;

 private:
  void OnChoice();
  void OnRefresh();
  LRESULT OnStartSearch(WPARAM, LPARAM);
  void OnListChanged(NMHDR*, LRESULT*);
  void OnAddressChanged();
  // Searches the USB ports (mode 1), the network (mode 2) or both.
  void Search(int mode);
  void OnUsbSearch();
  void OnHelpButton();
  LRESULT OnHelpKey(WPARAM, LPARAM);
  void OnDrawItem(int id, LPDRAWITEMSTRUCT item);
  void UpdateOk();
  bool Checked(int id) const;
};

}  // namespace qvtb
