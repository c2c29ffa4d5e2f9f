/*
 * Shows the installable options as a two-column list and changes them in three ways: by stepping a
 * row, by resetting to defaults, or by asking the printer. The controls work through values in the
 * data manager rather than calling one another. Stepping a row, choosing in the combo box and
 * resetting to defaults empty "NetworkAddress"; the button and the radio button share
 * RetrieveAndReport for the retrieval.
 */
#include "DeviceOptionControls.h"

#include <algorithm>

#include "AdcRetrieval.h"
#include "CstRecords.h"
#include "DataMgr.h"
#include "DriverInfo.h"
#include "HeaderFooterControls.h"
#include "qvplat/text.h"

namespace Kzpf {
namespace {

constexpr int kRetrieveOnButton = 30096;

// The empty value is passed as a wide string, which picks the text overload of SetValue.
void ClearNetworkAddress(IDataMgr& data) { data.SetValue(std::string("NetworkAddress"), std::u16string()); }

// A full retrieval for the dialog, reported in "ADCResult".
void RetrieveAndReport(HWND dialog, IDataMgr& data) {
  // Receives the address the retrieval hands back; the callers here have no use for it.
  std::string address;
  CADCInfomationControl(dialog, data).RetrieveAndReport(&address);
}

}  // namespace

// ---- Option list ----------------------------------------------------------------

std::vector<std::u16string> CListBox_OptionList::RowTexts(const std::string& option) {
  IDataMgr& data = GetDataMgr();
  std::vector<std::u16string> texts(2);
  // An option of this list is also a feature of its own: the first column is its name as an
  // option, the second the name of its current value. Whatever cannot be read becomes an empty
  // text, so callers can rely on two entries.
  if (data.GetOptionDisplayName(GetFeatureName(), option, texts[0])) {
    // DrawItemText draws with DT_NOPREFIX, which would show mnemonic ampersands as characters.
    texts[0].erase(std::remove(texts[0].begin(), texts[0].end(), u'&'), texts[0].end());
  } else {
    texts[0].clear();
  }
  std::string value;
  if (FAILED(data.GetValue(option, value)) || !data.GetOptionDisplayName(option, value, texts[1])) texts[1].clear();
  return texts;
}

void CListBox_OptionList::DrawItemText(DRAWITEMSTRUCT* item) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return;
  // The item id counts the rows shown, so it is turned into the binding's own index before the
  // option is looked up.
  const std::string option = binding->GetOptionName(binding->VisibleIndexToIndex(static_cast<int>(item->itemID)));
  if (option.empty()) return;
  const std::vector<std::u16string> texts = RowTexts(option);
  const LONG right = item->rcItem.right;
  SetBkMode(item->hDC, TRANSPARENT);
  RECT column = item->rcItem;
  const UINT format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
  column.left = 1;
  // With a right edge of 201 the first column covers 1 to 100 and the second 101 to 201, so a long
  // name ends in an ellipsis instead of running into the value.
  column.right = right / 2;
  DrawTextW(item->hDC, texts[0].c_str(), -1, &column, format);
  column.left = right / 2 + 1;
  column.right = right;
  DrawTextW(item->hDC, texts[1].c_str(), -1, &column, format);
}

// Shows or hides the list and its title together. An unavailable control is hidden and disabled
// whatever its binding state; a disabled one stays visible.
void CListBox_OptionList::Refresh() {
  const int state = GetBindingState();
  const bool available = IsAvailable();
  for (HWND window : {GetControlWindow(), GetTitleWindow()}) {
    if (window == nullptr) continue;
    ShowWindow(window, available && state != kStateHidden ? SW_SHOW : SW_HIDE);
    EnableWindow(window, available && state != kStateDisabled && state != kStateHidden);
  }
}

LRESULT CListBox_OptionList::OnCommand(CMsgInfo& msg) {
  // A double click steps the option and does not reach the base class.
  if (HIWORD(msg.wParam) == LBN_DBLCLK) return OnItemAction(msg);
  return CListBox::OnCommand(msg);
}

void CListBox_OptionList::UpdateDisplay(uint32_t flags, bool selectionChanged) {
  CListBox::UpdateDisplay(flags, selectionChanged);
  const HWND window = GetControlWindow();
  if (window == nullptr) return;
  InvalidateRect(window, nullptr, TRUE);
  // The scroll bar depends on the number of rows, so it is worked out again only when the feature,
  // the options or the selection changed.
  if ((flags & (kChangedFeature | kChangedOptions)) == 0 && !selectionChanged) return;
  // Measured once and kept while it is not 0.
  if (rowHeight_ == 0) {
    if (HDC dc = GetDC(window)) {
      TEXTMETRICW metrics{};
      GetTextMetricsW(dc, &metrics);
      HDC screen = GetDC(nullptr);
      // Scales the text height from 96 dots per inch to the screen's: a height of 19 at 120 dpi
      // gives 16 * 120 / 96 = 20.
      rowHeight_ = MulDiv(metrics.tmHeight - 3, screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96, 96);
      if (screen != nullptr) ReleaseDC(nullptr, screen);
      ReleaseDC(window, dc);
    }
  }
  RECT client{};
  GetClientRect(window, &client);
  const LRESULT rows = SendMessageW(window, LB_GETCOUNT, 0, 0);
  // A list 100 pixels high with rows of 20 holds five; a sixth brings the scroll bar. The test for
  // 0 comes first because it guards the division.
  const bool fits = rowHeight_ <= 0 || rows <= (client.bottom - client.top) / rowHeight_;
  ShowScrollBar(window, SB_VERT, fits ? FALSE : TRUE);
}

LRESULT CListBox_OptionList::OnItemAction(CMsgInfo& msg) {
  if (!GetUIInfo().HasChangePermission() || GetControlWindow() == nullptr) return 0;
  const int row = static_cast<int>(SendMessageW(GetControlWindow(), LB_GETCURSEL, 0, 0));
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return 0;
  const std::string option = binding->GetOptionName(binding->VisibleIndexToIndex(row));
  const bool changed = StepToNextOption(*this, option, true);
  if (changed) {
    msg.PostRefresh();
    InvalidateRect(GetControlWindow(), nullptr, TRUE);
    // Emptied only after a step that really changed the option.
    ClearNetworkAddress(GetDataMgr());
  }
  return changed ? 1 : 0;
}

// ---- Product name, settings to change, defaults ------------------------------------

LRESULT CStaticText_ProductName::Update(CMsgInfo&) {
  if (GetChangeFlags() != 0 && GetControlWindow() != nullptr) {
    // Level 2 is the one that fills a PRINTER_INFO_2W. Its driver name points into the buffer, so
    // the text is set while info is alive.
    PrinterInfoBuffer info(GetUIInfo().GetPrinterHandle(), 2);
    if (info.Load()) {
      const auto* printer = reinterpret_cast<const PRINTER_INFO_2W*>(info.Buffer());
      if (printer != nullptr && printer->pDriverName != nullptr) SetWindowTextW(GetControlWindow(), printer->pDriverName);
    }
    ApplyFont();
  }
  Refresh();
  return 1;
}

LRESULT CComboBox_SettingsToChange::OnCommand(CMsgInfo& msg) {
  // CBN_SELENDOK means the user accepted a choice, so moving through the open list without
  // accepting leaves the address alone.
  if (HIWORD(msg.wParam) == CBN_SELENDOK) ClearNetworkAddress(GetDataMgr());
  return CComboBox::OnCommand(msg);
}

void CComboBox_SettingsToChange::UpdateDisplay(uint32_t flags, bool selectionChanged) {
  CComboBox::UpdateDisplay(flags, selectionChanged);
  OnBindingChanged(flags, selectionChanged);
}

bool CButton_DefaultOptions::ExecuteDefault() {
  IDataMgr& data = GetDataMgr();
  ClearNetworkAddress(data);
  const bool reset = CButton::ExecuteDefault();
  // Writes these two sizes back to the first entry of their "DefaultOption" attribute after the
  // base class has reset its part; a size without that attribute keeps its value.
  for (const char* feature : {"NormalPaperCreepSize", "ThickPaperCreepSize"}) {
    StringVector defaults;
    if (SUCCEEDED(data.GetFeatureAttribute(feature, "DefaultOption", defaults)) && !defaults.empty()) {
      data.SetValue(std::string(feature), defaults.front());
    }
  }
  CFinalSolutionsInfo solutions;
  // Runs last, on the values just reset, and writes back each feature and option pair of the
  // solution. The return value still reports the base class's reset alone.
  if (data.ResolveChange(nullptr, 0, "AllProp", "OPEN", solutions)) {
    for (const auto& pair : solutions.GetSolutions()) data.SetValue(pair.feature, pair.option);
  }
  return reset;
}

// ---- Retrieval controls -------------------------------------------------------------

LRESULT CButton_GetprinterInfomation::OnCommand(CMsgInfo& msg) {
  RetrieveAndReport(GetDialogWindow(), GetDataMgr());
  const LRESULT result = CButton::OnCommand(msg);
  // The result text shows whatever the button's action did.
  msg.PostRefresh();
  return result;
}

bool CRadioButtons_BiDirectionalCommunication::IsButtonChecked(const std::string& layoutItem) {
  // Turns the layout name into a control id and asks the dialog for its check mark; a name that
  // cannot be resolved, or no dialog, counts as not checked.
  std::u16string library;
  DWORD id = 0;
  if (!GetDataMgr().GetLayoutResource(layoutItem, "Resource", library, id) || GetDialogWindow() == nullptr) return false;
  return IsDlgButtonChecked(GetDialogWindow(), static_cast<int>(id)) == BST_CHECKED;
}

void CRadioButtons_BiDirectionalCommunication::RetrieveDeviceConfiguration() {
  RetrieveAndReport(GetDialogWindow(), GetDataMgr());
}

LRESULT CRadioButtons_BiDirectionalCommunication::OnCommand(CMsgInfo& msg) {
  // The id tells only which button sent the message, so the check mark is tested too before the
  // printer is asked.
  if (msg.GetControlID() == kRetrieveOnButton && IsButtonChecked("RBN_D038_BiDirectionalCommunication_On")) {
    RetrieveDeviceConfiguration();
    // The retrieval wrote to the data manager directly, so the binding is synchronised before the
    // control is told to redraw.
    if (CDspInfo* binding = GetDspInfo()) binding->SyncSelection();
    OnStateChanged(kChangedState, true);
  }
  return CRadioButtons::OnCommand(msg);
}

LRESULT CEdit_ADCResult::InitControl(CMsgInfo& msg) {
  // Emptied before the base class sets up the box, so the result of an earlier retrieval is not
  // shown again.
  GetDataMgr().SetValue(std::string("ADCResult"), std::u16string());
  applied_ = false;
  return CEditBox::InitControl(msg);
}

}  // namespace Kzpf
