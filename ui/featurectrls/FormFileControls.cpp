/*
 * Turns what the user types or picks for a form into settings that hold a local folder and a bare
 * file name. Both ways in, the Browse button's dialog loop and the edits' checks, rest on the same
 * two tests, CanonicalFormFolder and IsPlainFormName, so a rule changed there changes for the
 * button and the edits alike. Browse stores the folder in its canonical form, while the folder
 * edit only tests the text and leaves it as typed. The length limits come from the device
 * description through the data manager.
 */
#include "FormFileControls.h"

#include <cstdlib>

#include "CstDialogMessages.h"
#include "DataMgr.h"
#include "JclText.h"
#include "MailboxControls.h"
#include "FileDialogs.h"
#include "ValueConversions.h"
#include "KzText.h"
#include "qvplat/text.h"

namespace Kzpf {
namespace {

bool IsDeviceName(std::u16string part) {
  // "CON", "NUL", "COM1" ... whatever extension follows.
  const size_t dot = part.find(u'.');
  // Cut at the first dot, not the last: "nul.tar.gz" becomes "nul" and is still caught. The spaces
  // dropped next catch "CON .txt" in the same way.
  if (dot != std::u16string::npos) part.resize(dot);
  while (!part.empty() && part.back() == u' ') part.pop_back();
  const std::string upper = qvplat::ToUpper(WideToUtf8(part));
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (upper == device) return true;
  }
  // The size test comes first, so upper[3] exists when it is read; "COM10" has five characters and
  // is not a device here.
  return upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
         upper[3] >= '0' && upper[3] <= '9';
}

int32_t MaxLengthOf(IDataMgr& data, const char* feature) {
  StringVector values;
  // 0 stands for a limit that is missing or unreadable. CheckSelection compares with "<=", so with
  // 0 it refuses a folder or name that is not empty.
  if (FAILED(data.GetFeatureAttribute(std::string(feature), std::string("*MaxLength:"), values)) || values.empty()) {
    return 0;
  }
  return std::atoi(values.front().c_str());
}

}  // namespace

bool CanonicalFormFolder(const std::u16string& folder, std::u16string& canonical) {
  // Cleared before anything is tested, so a refusal leaves an empty result. For the same reason
  // `folder` and `canonical` must not be the same string.
  canonical.clear();
  if (folder.size() < 3) return false;
  const char16_t drive = folder[0];
  const bool letter = (drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z');
  // Only "X:\...": no UNC, no "\\?\" or "\\.\" device path, nothing relative.
  if (!letter || folder[1] != u':' || (folder[2] != u'\\' && folder[2] != u'/')) return false;
  std::u16string result = std::u16string(1, drive) + u":";
  size_t at = 3;
  // "c:/forms//./a" gives "c:\forms\a\": both slashes separate, empty and "." parts are skipped,
  // and the drive letter keeps its case. For "C:\" the one part is empty and the result is "C:\"
  // again. The last part sets `at` to size + 1, which ends the loop.
  while (at <= folder.size()) {
    size_t next = folder.find_first_of(u"\\/", at);
    if (next == std::u16string::npos) next = folder.size();
    const std::u16string part = folder.substr(at, next - at);
    at = next + 1;
    if (part.empty() || part == u".") continue;
    // A ".." is refused rather than resolved, so the result cannot climb out of the folder it
    // names.
    if (part == u".." || IsDeviceName(part)) return false;
    for (char16_t c : part) {
      if (c < 0x20 || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|') {
        return false;
      }
    }
    result += u"\\" + part;
  }
  canonical = result + u"\\";
  return true;
}

bool IsPlainFormName(const std::u16string& name) {
  if (name.empty() || name == u"." || name == u".." || IsDeviceName(name)) return false;
  for (char16_t c : name) {
    if (c < 0x20 || c == u'\\' || c == u'/' || c == u':') return false;
  }
  return true;
}

// ---- CButton_BrowseForm ---------------------------------------------------------

const char* CButton_BrowseForm::NameFeature() const {
  return GetName() == "BTN_D047_Browse" ? "FormName" : "FormOverlayName";
}

std::u16string CButton_BrowseForm::GetDisplayText() {
  // The kind has to be set before the base class is asked for the text.
  SetTextKind(kTextKindOpensDialog);
  return CCtrlBase::GetDisplayText();
}

LRESULT CButton_BrowseForm::OnCommand(CMsgInfo& msg) {
  if (msg.message != WM_COMMAND || HIWORD(msg.wParam) != BN_CLICKED) return 0;
  Browse();
  // The focus comes back and the refresh is posted after a cancel too, as Browse's answer is not
  // used here.
  if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
  msg.PostRefresh();
  return 1;
}

bool CButton_BrowseForm::CheckSelection(const std::u16string& folder, const std::u16string& name) {
  // Both empty counts as no selection and passes; one empty without the other fails the tests
  // below.
  if (folder.empty() && name.empty()) return true;
  IDataMgr& data = GetDataMgr();
  std::u16string canonical;
  if (!CanonicalFormFolder(folder, canonical) || !IsPlainFormName(name)) return false;
  const int32_t folderMost = MaxLengthOf(data, "FormFolder");
  const int32_t nameMost = MaxLengthOf(data, NameFeature());
  CCheckStringCode checker(data.GetDeviceModelMgr(), NameFeature());
  return static_cast<int32_t>(folder.size()) <= folderMost && checker.CheckString(name, false) &&
         static_cast<int32_t>(name.size()) <= nameMost;
}

bool CButton_BrowseForm::Browse() {
  IDataMgr& data = GetDataMgr();
  std::u16string pattern, title, folder, description;
  data.GetFeatureDisplayName(std::string("FormBrowseFilter"), pattern);
  data.GetFeatureDisplayName(std::string("FormBrowseTitle"), title);
  data.GetValue(std::string("FormFolder"), folder);
  data.LoadString(20413u, description);
  if (const size_t at = description.find(u"%s"); at != std::u16string::npos) description.replace(at, 2, pattern);
  std::u16string start;
  // The setting is a start place only when it is a local folder; none is
  // made from it.
  if (!CanonicalFormFolder(folder, start)) start.clear();
  // A refused choice shows message 48 and opens a fresh dialog at the same start folder. Only a
  // cancel or a stored choice leaves the loop.
  for (;;) {
    CCommOpenFileDlg dialog(GetControlWindow(), &data);
    dialog.AddFilter(description, pattern);
    dialog.SetStartFolder(start);
    dialog.SetTitle(title);
    // The background-form button may name a file that does not exist yet; the other dialogs need
    // an existing one.
    dialog.SetFlags(GetName() == "BTN_D047_Browse" ? OFN_PATHMUSTEXIST : OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
    std::u16string chosenFolder, chosenFile;
    if (!dialog.DoModal(chosenFolder, chosenFile)) return false;
    // Only the last extension goes, "a.b.prn" to "a.b", and it goes before the check, so the
    // limits apply to the name as it is stored.
    if (const size_t dot = chosenFile.rfind(u'.'); dot != std::u16string::npos) chosenFile.resize(dot);
    std::u16string canonical;
    // CheckSelection lets an empty pair through, so the folder is made canonical here as well, and
    // an empty pair is never stored.
    if (CheckSelection(chosenFolder, chosenFile) && CanonicalFormFolder(chosenFolder, canonical)) {
      data.SetValue(std::string("FormFolder"), canonical);
      data.SetValue(std::string(NameFeature()), chosenFile);
      return true;
    }
    CCstMessage_48 message(&data, StringDlls(data), GetControlWindow());
    message.Show();
  }
}

// ---- The edits ------------------------------------------------------------------

bool CEditBox_FormName::IsLengthValid(const std::u16string& text) {
  // Empty has to be let through first, because IsPlainFormName refuses it.
  if (text.empty()) return true;
  return IsPlainFormName(text) && CEditBoxSBCS::IsLengthValid(text);
}

void CEditBox_FormName::ShowTextError() {
  CCstMessage_41 message(&GetDataMgr(), StringDlls(GetDataMgr()), GetDialogWindow());
  message.feature = GetFeatureName();
  message.Show();
}

bool CEditBox_FormOverlayName::IsLengthValid(const std::u16string& text) {
  return text.empty() || IsPlainFormName(text);
}

LRESULT CEditBox_FormOverlayName::OnKillFocus(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  // Without a binding, or when no error may be shown now, the text is neither checked nor stored.
  if (binding == nullptr || !ShouldShowError(&msg)) return 1;
  const std::u16string text = GetText();
  if (!IsLengthValid(text)) {
    RefuseText();
    return 1;
  }
  binding->SetText(text);
  // The refresh is posted only when ApplySelection reports success.
  if (binding->ApplySelection()) msg.PostRefresh();
  return 1;
}

void CEditBox_FormOverlayName::ShowTextError() {
  CCstMessage_41 message(&GetDataMgr(), StringDlls(GetDataMgr()), GetDialogWindow());
  message.feature = GetFeatureName();
  message.Show();
}

LRESULT CEditBox_FormFolder::OnUpdate(CMsgInfo& msg) {
  if (GetDspInfo() == nullptr || busy_) return 1;
  const std::u16string text = GetText();
  const std::u16string cut = TruncateToMaxBytes(text);
  if (cut != text) {
    // SetText makes the edit notify its dialog again while this call still runs; the flag turns
    // such a nested update away at once.
    busy_ = true;
    SetText(cut);
    if (GetControlWindow() != nullptr) SendMessageW(GetControlWindow(), EM_SETSEL, 0, -1);
    busy_ = false;
  }
  // For this one value the binding gets the cut text at each update, before the base class handles
  // the message.
  if (ReadValue(GetDataMgr(), "pfsst_DevicePF") == "Morvane") GetDspInfo()->SetText(cut);
  return CEditBox::OnUpdate(msg);
}

bool CEditBox_FormFolder::IsLengthValid(const std::u16string& text) {
  std::u16string canonical;
  // The canonical form is thrown away: this only tests, and the edit keeps the user's own
  // spelling.
  return (text.empty() || CanonicalFormFolder(text, canonical)) && CEditBoxMBCS::IsLengthValid(text);
}

}  // namespace Kzpf
