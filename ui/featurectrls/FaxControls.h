// The fax tab's address-book button, which opens the fax library's address
// book for the printer, and the image-settings tab's list of image types,
// each shown with its icon.
#pragma once

#include <memory>
#include <string>

#include "Controls.h"
#include "IconicListBox.h"

namespace Kzpf {

class CDFaxHandlerProxy;

class CButton_FaxExeTool : public CButton_DOT {
 public:
  CButton_FaxExeTool(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                     const std::string& ownerName);
  ~CButton_FaxExeTool() override;
  // The address book first (nothing when the fax library is not there),
  // then the button's own action.
  LRESULT OnCommand(CMsgInfo& msg) override;

 private:
  std::unique_ptr<CDFaxHandlerProxy> proxy_;
};

// Rows 38 pixels high, 36-pixel icons at 18, the text from 57; icon 22142
// for an image type without one of its own.
inline constexpr IconicRowMetrics kImageTypeRows{22142, 36, 38, 57, 18};

class CListBox_ImageType : public CIconicListBox {
 public:
  CListBox_ImageType(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
      : CIconicListBox(ui, data, dialog, name, kImageTypeRows) {}
};

}  // namespace Kzpf
