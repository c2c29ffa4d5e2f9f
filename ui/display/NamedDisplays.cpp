/*
 * Gives certain tabs and dialogs extra behaviour and picks their class by layout name. The flag
 * classes write "True" or "False" to a session value through SetFlag as they open, become active,
 * are left or are destroyed, so the state lives in the data manager and not in the objects. The
 * configuration tab instead remembers two account settings at initialisation and compares them
 * when applied. Both factory functions return null for other names, which leaves the choice of
 * class to the caller.
 */
#include "NamedDisplays.h"

#include <array>
#include <utility>

#include "DataMgr.h"
#include "DspSession.h"

namespace Kzpf {
namespace {

// Does nothing without a data manager, so the destructors can call it without a test of their own.
void SetFlag(IDataMgr* data, const std::string& flag, bool on) {
  if (data != nullptr) data->SetValue(flag, std::string(on ? "True" : "False"));
}

std::string Text(IDataMgr* data, const char* feature) {
  std::string value;
  if (data == nullptr || FAILED(data->GetValue(std::string(feature), value))) value.clear();
  return value;
}

// The dialogs that mark themselves open, and their session values.
constexpr std::array<std::pair<const char*, const char*>, 12> kFlaggedDialogs = {{
    {"DLG_D016_BookletCreation", "IsOpenBookletCreationDialog"},
    {"DLG_D025_BookletFinishing", "IsOpenBookletCreationDialog"},
    {"DLG_D008_SeparatorsCovers", "IsOpenSeparatorsCoversDialog"},
    {"DLG_D009_TransparencySeparators", "IsOpenTransparencySeparatorsDialog"},
    {"DLG_D060_TransparencySeparators", "IsOpenTransparencySeparatorsDialog"},
    {"DLG_D014_Folding", "IsOpenFoldingDialog"},
    {"DLG_D014_FoldingWithTrimmer", "IsOpenFoldingDialog"},
    {"DLG_D059_TrimmerSquareFold", "IsOpenTrimmerSquareFoldDialog"},
    {"DLG_D061_PosterBooklet", "IsOpenPosterBookletDialog"},
    {"DLG_D061_PosterBooklet_Marlo", "IsOpenPosterBookletDialog"},
    {"DLG_D061_PosterBooklet_Kova", "IsOpenPosterBookletDialog"},
    // The value's name has no "Dialog" at its end.
    {"DLG_D066_AdvancedTraySelection", "IsOpenAdvancedTraySelection"},
}};

}  // namespace

CDlgWithOpenFlag::CDlgWithOpenFlag(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange,
                                   std::string flag)
    : CDspDlg(session, data, name, mayChange), flag_(std::move(flag)) {}

// Runs even when OnInitDialog never did, and then simply writes "False". Some dialogs share a
// flag, such as booklet creation and booklet finishing, so the first of two to go clears it for
// both.
CDlgWithOpenFlag::~CDlgWithOpenFlag() { SetFlag(GetDataMgr(), flag_, false); }

INT_PTR CDlgWithOpenFlag::OnInitDialog(CMsgInfo& msg) {
  // Set before the base initialisation, so code that runs during it already finds the dialog
  // marked open.
  SetFlag(GetDataMgr(), flag_, true);
  return CDspDlg::OnInitDialog(msg);
}

CDlgEditWatermark::CDlgEditWatermark(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
    : CDspDlg(session, data, name, mayChange) {
  if (data == nullptr) return;
  std::u16string old;
  // The old name is taken here, before the dialog can edit "wmName". A failed read stores an empty
  // name, so the name from an earlier edit does not linger in "wmOldName".
  if (FAILED(data->GetValue(std::string("wmName"), old))) old.clear();
  data->SetValue(std::string("wmOldName"), old);
  SetFlag(data, "IsOpenWatermarkDialog", true);
}

// Only the OK handling cleared the flag before: a cancelled dialog, or one
// that could not show, left every later watermark edit thinking the dialog
// was still open.
CDlgEditWatermark::~CDlgEditWatermark() { SetFlag(GetDataMgr(), "IsOpenWatermarkDialog", false); }

CTabWithActiveFlag::CTabWithActiveFlag(CDspSession* session, IDataMgr* data, const std::string& name,
                                       bool mayChange, std::string flag)
    : CDspTab(session, data, name, mayChange), flag_(std::move(flag)) {}

INT_PTR CTabWithActiveFlag::OnSetActive(CMsgInfo& msg) {
  SetFlag(GetDataMgr(), flag_, true);
  return CDspTab::OnSetActive(msg);
}

INT_PTR CTabWithActiveFlag::OnKillActive(CMsgInfo& msg) {
  // The base class decides first. A nonzero result means the page stays active, and clearing the
  // flag beforehand would mark it closed while it is still shown.
  const INT_PTR refused = CDspTab::OnKillActive(msg);
  if (refused != 0) return refused;
  SetFlag(GetDataMgr(), flag_, false);
  return 0;
}

INT_PTR CTabConfiguration::OnInitDialog(CMsgInfo& msg) {
  // Taken before the base initialisation, so a change made from that point on, even by the base
  // class, counts as a difference in OnApply.
  admin_ = Text(GetDataMgr(), "DisplayPreviousAccountSettings_Admin");
  user_ = Text(GetDataMgr(), "DisplayPreviousAccountSettings_User");
  return CDspTab::OnInitDialog(msg);
}

INT_PTR CTabConfiguration::OnApply(CMsgInfo& msg) {
  IDataMgr* data = GetDataMgr();
  const std::string admin = Text(data, "DisplayPreviousAccountSettings_Admin");
  const std::string user = Text(data, "DisplayPreviousAccountSettings_User");
  // One differing setting is enough: "False" at initialisation and "True" now triggers the reset,
  // while a value changed and changed back does not.
  if (data != nullptr && (admin != admin_ || user != user_)) {
    StringList entries;
    // The features to reset are gathered from the layout of the user-details dialog, so a feature
    // added to that layout is covered without a change here. Entries that yield no features are
    // skipped.
    data->EnumLayout("DLG_D030_EnterUserDetails", entries, false);
    for (const std::string& entry : entries) {
      StringVector features;
      if (!data->GetLayoutFeatures(entry, features)) continue;
      for (const std::string& feature : features) {
        StringVector values;
        // Only a feature with exactly one default value is reset; with none or several there is no
        // single value to write, and the current one stays.
        if (SUCCEEDED(data->GetFeatureAttribute(feature, "DefaultOption", values)) && values.size() == 1) {
          data->SetValue(feature, values.front());
        }
      }
    }
    // Prefers the printer of the UI information and falls back on the data manager's handle when
    // there is none. Saving happens after the whole loop, so one save covers all the resets.
    data->SaveSettings(GetUIInfo() != nullptr ? GetUIInfo()->System().Printer() : data->GetPrinterHandle(), 4);
    // The new values become the basis of comparison, so a second Apply without another change does
    // not reset the details again.
    admin_ = admin;
    user_ = user;
  }
  return CDspTab::OnApply(msg);
}

std::unique_ptr<CDspTab> MakeNamedTab(CDspSession& session, IDataMgr& data, bool mayChange, const std::string& name) {
  if (name == "TAB_T012_Fax") return std::make_unique<CTabWithActiveFlag>(&session, &data, name, mayChange, "IsOpenFaxTab");
  if (name == "TAB_T014_WatermarkForm") {
    return std::make_unique<CTabWithActiveFlag>(&session, &data, name, mayChange, "IsOpenWatermarkFormTab");
  }
  if (name == "TAB_T001_Configuration") return std::make_unique<CTabConfiguration>(&session, &data, name, mayChange);
  for (const char* withTips : {"TAB_T013_Basic", "TAB_T013_Basic_Marlo", "TAB_T016_TrayOutput",
                               "TAB_T016_TrayOutput_Marlo"}) {
    if (name == withTips) return std::make_unique<CTabWithToolTips>(&session, &data, name, mayChange);
  }
  return nullptr;
}

std::unique_ptr<CDspDlg> MakeNamedDialog(CDspSession& session, IDataMgr& data, bool mayChange,
                                         const std::string& name) {
  // Matched ahead of the table because this dialog needs its own class, which also stores the old
  // watermark name.
  if (name == "DLG_D026_EditWatermark") return std::make_unique<CDlgEditWatermark>(&session, &data, name, mayChange);
  // Names are compared exactly and the first match wins. Another dialog that needs only an open
  // flag takes a row in the table and a larger array size.
  for (const auto& [dialog, flag] : kFlaggedDialogs) {
    if (name == dialog) return std::make_unique<CDlgWithOpenFlag>(&session, &data, name, mayChange, flag);
  }
  return nullptr;
}

}  // namespace Kzpf
