#include "PosterBookletDialog.h"

#include "CstMessageCreator.h"
#include "DataMgr.h"
#include "MailboxControls.h"
#include "PageFeatureControls.h"

namespace Kzpf {
namespace {

// The text a label holds at most.
constexpr size_t kInfoTextChars = 1024;

}  // namespace

std::u16string CenterMarginInfoText(IDataMgr& data) {
  std::string most;
  if (FAILED(data.GetValue(std::string("MaxBookletNumber"), most))) return {};
  std::u16string sheets, format;
  if (!data.GetOptionDisplayName(std::string("MaxBookletNumber"), most, sheets)) sheets.clear();
  if (!data.GetFeatureDisplayName(std::string("CenterMarginInfo"), format)) format.clear();
  // The description's text is never a format: its "%s" takes the one
  // insert, any other "%" stays as written.
  return SubstituteInserts(format, {sheets}, kInfoTextChars);
}

LRESULT CStaticText_CenterMarginInfo::Update(CMsgInfo&) {
  const std::u16string text = CenterMarginInfoText(GetDataMgr());
  if (GetControlWindow() != nullptr) SetWindowTextW(GetControlWindow(), text.c_str());
  Refresh();
  return 1;
}

bool CRadioButtons_PageLayoutKOVA::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  if (!CRadioButtons::Init(toolTip)) return false;
  IDataMgr& data = GetDataMgr();
  if (data.GetCstHandler() == nullptr) return true;
  handler_ = std::make_unique<CCstHandler_Poster>(data.GetCstHandler(), &data, GetControlWindow());
  BindWithHandler(*this, handler_.get());
  return true;
}

bool IsFoldAndStapleBookletOverMaximum(IDataMgr& data) {
  if (ReadValue(data, "PageLayout") != "Booklet" || ReadValue(data, "Divide") != "CustomSubsets" ||
      ReadValue(data, "BookletFinishing") != "FoldAndStaple") {
    return false;
  }
  const std::string most = ReadValue(data, "MaxBookletNumber");
  const size_t underscore = most.rfind('_');
  if (underscore == std::string::npos) return false;
  int64_t limit = 0;
  for (size_t i = underscore + 1; i < most.size(); ++i) {
    if (most[i] < '0' || most[i] > '9') return false;
    limit = std::min<int64_t>(limit * 10 + (most[i] - '0'), INT32_MAX);
  }
  if (underscore + 1 == most.size()) return false;
  int sheets = 0;
  if (FAILED(data.GetValue(std::string("SheetsPerSubsets"), sheets))) return false;
  return sheets > limit;
}

LRESULT CSpinEditBox_SheetsPerSubsets::OnKillFocus(CMsgInfo& msg) {
  IDataMgr& data = GetDataMgr();
  std::u16string before;
  if (FAILED(data.GetValue(std::string("SheetsPerSubsets"), before))) before.clear();
  const LRESULT result = CSpinEditBox::OnKillFocus(msg);
  if (!IsFoldAndStapleBookletOverMaximum(data)) return result;
  const std::string typed = ReadValue(data, "SheetsPerSubsets");
  CCstMessage_08 question(&data, StringDlls(data), GetDialogWindow());
  const CstFeatureOptionList reasons = {{"SheetsPerSubsets", typed, 3},
                                        {"PageLayout", "Booklet", 0},
                                        {"Divide", "CustomSubsets", 0},
                                        {"BookletFinishing", "FoldAndStaple", 0}};
  const CstFeatureOptionList changes = {{"BookletFinishing", "Off", 0}, {"FoldingType", "Off", 0}};
  busy_ = true;
  const bool yes = question.ShowFor("SheetsPerSubsets", typed, reasons, changes);
  busy_ = false;
  if (yes) {
    data.SetValue(std::string("BookletFinishing"), std::string("Off"));
    data.SetValue(std::string("FoldingType"), std::string("Off"));
    if (GetDialogWindow() != nullptr) PostMessageW(GetDialogWindow(), WM_APP_REFRESH, 0, 0);
  } else {
    SetText(before);
    data.SetValue(std::string("SheetsPerSubsets"), before);
  }
  return result;
}

}  // namespace Kzpf
