/*
 * Decides which ICC profile files a job may use and holds the settings page, handler and controls
 * that apply that decision. A file is checked when the page is activated, when a change would
 * bring it into use and when the user browses for one, and these paths share CheckColourProfile,
 * which looks at the folder before the file. The state lies in the data manager as pairs of a
 * choice feature and a path feature, tied together by the two ProfileChoice rows. The page and the
 * browse button write both values of a pair themselves, while the handler clears the path and
 * hands the choice back as a solution.
 */
#include "ColourProfiles.h"

#include <vector>

#include "ControlNames.h"
#include "CstDialogMessages.h"
#include "CtrCreator.h"
#include "DataMgr.h"
#include "DspCreator.h"
#include "FileDialogs.h"
#include "MailboxControls.h"
#include "ProfileCheck.h"
#include "win/icm.h"

namespace Kzpf {
namespace {

// One row for a profile kind, so that the page, the handler, the combo box and the buttons work
// with the same feature names. Only the page uses `fallback`; the handler falls back to the
// model's "DefaultOption" instead.
struct ProfileChoice {
  const char* choice;  // "ProfileMonitor" or "ProfileInputImage"
  const char* path;    // its path feature
  const char* fallback;  // the choice a refused file leaves on page activation
};
constexpr ProfileChoice kMonitorProfile{"ProfileMonitor", "MonitorICCSetting", "None"};
constexpr ProfileChoice kInputProfile{"ProfileInputImage", "InputImageICCSetting", "Monitor"};

// The result of the read is not looked at, because the callers take an empty path to mean that no
// file is set.
std::u16string ProfilePath(IDataMgr& data, const char* feature) {
  std::u16string path;
  data.GetValue(std::string(feature), path);
  return path;
}

// Folds A to Z alone and so does not depend on the locale; other letters come back unchanged.
char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Compares position by position, with "/" equal to "\" and ASCII letters without case: "C:/Color"
// matches "c:\color". Letters outside ASCII must match exactly, so a difference in their case
// counts as another folder.
bool SameFolderText(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i] == u'/' ? u'\\' : LowerAscii(a[i]);
    char16_t y = b[i] == u'/' ? u'\\' : LowerAscii(b[i]);
    if (x != y) return false;
  }
  return true;
}

std::u16string AfterLastBackslash(const std::u16string& path) {
  const size_t slash = path.rfind(u'\\');
  return slash == std::u16string::npos ? std::u16string() : path.substr(slash + 1);
}

}  // namespace

// Asks twice, first for the size and then for the text. Any failure gives an empty string, which
// IsInColourFolder turns into a refusal.
std::u16string ColourFolder() {
  DWORD bytes = 0;
  // Without a buffer this call can only report the size needed, in bytes, so its return value says
  // nothing useful and the size is tested instead.
  GetColorDirectoryW(nullptr, nullptr, &bytes);
  if (bytes < sizeof(WCHAR)) return {};
  // The size is in bytes and the string in 16-bit units: 66 bytes make 33 units, the terminator
  // among them.
  std::u16string folder(bytes / sizeof(WCHAR), u'\0');
  if (!GetColorDirectoryW(nullptr, folder.data(), &bytes)) return {};
  // The buffer still holds the terminator. The text is cut there and then loses its trailing
  // separators, because IsInColourFolder expects the separator to follow the folder's text:
  // "C:\color\" becomes "C:\color".
  folder.resize(std::char_traits<char16_t>::length(folder.c_str()));
  while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  return folder;
}

// Works on the text alone and touches no file, so it can run before anything is opened.
bool IsInColourFolder(const std::u16string& path) {
  const std::u16string folder = ColourFolder();
  // The path needs room for the folder, one separator and at least one character: with a folder of
  // 10 units it must have 12 or more. This also keeps the index path[folder.size()] below in
  // range.
  if (folder.empty() || path.size() <= folder.size() + 1) return false;
  if (!SameFolderText(path.substr(0, folder.size()), folder) || path[folder.size()] != u'\\') return false;
  const std::u16string name = path.substr(folder.size() + 1);
  if (name == u"." || name == u"..") return false;
  // A separator would lead into a subfolder, a colon can name a drive or a stream of a file, and a
  // zero would end the name early for a system call that takes a C string.
  for (char16_t c : name) {
    if (c == u'\\' || c == u'/' || c == u':' || c == 0) return false;
  }
  return true;
}

// An empty path skips the folder test and goes on to the profile check. The result 0 means
// accepted; the page and the browse button refuse on any other value, while CheckChange reacts to
// negative codes.
int32_t CheckColourProfile(IDataMgr& data, const std::string& pathFeature, const std::u16string& path) {
  // A path that points elsewhere is never opened: it may name any file or a
  // device of the machine.
  if (!path.empty() && !IsInColourFolder(path)) return kProfileOutsideColourFolder;
  CCommCheckICCProFile check(pathFeature, path, data.GetDeviceModelMgr());
  return check.CheckProfileFile() ? 0 : check.GetResult();
}

void ShowProfileFileMessage(IDataMgr& data, HWND owner, const std::u16string& path, int32_t code) {
  // Without a backslash there is no file name to put in the message, so a refused empty path stays
  // silent.
  if (path.find(u'\\') == std::u16string::npos) return;
  CCstMessage_10 message(&data, StringDlls(data), owner);
  message.text = AfterLastBackslash(path);
  message.style = kCstStyleOk;
  // The code picks the pair of texts; codes without a case of their own share the last pair.
  switch (code) {
    case kProfileCannotOpen: message.ShowFor(4087, 4088); break;
    case kProfileBadPath: message.ShowFor(4091, 4092); break;
    case kProfileOutsideColourFolder: message.ShowFor(4089, 4090); break;
    default: message.ShowFor(4093, 4094); break;
  }
}

// ---- The page ----------------------------------------------------------------------

INT_PTR CDlgProFileSettings::OnSetActive(CMsgInfo& msg) {
  IDataMgr& data = *GetDataMgr();
  // Stored files matter only while profile files are in use, so the other settings are not checked
  // and leave a stored path alone.
  if (ReadValue(data, "ProFileSettings") == "ICCFile") {
    for (const ProfileChoice& choice : {kMonitorProfile, kInputProfile}) {
      const std::u16string path = ProfilePath(data, choice.path);
      if (path.empty() || ReadValue(data, choice.choice) != "FileName") continue;
      const int32_t code = CheckColourProfile(data, choice.path, path);
      if (code == 0) continue;
      // `path` is a copy taken before the feature is emptied, so the message below can still name
      // the refused file.
      data.SetValue(std::string(choice.path), std::u16string());
      data.SetValue(std::string(choice.choice), std::string(choice.fallback));
      ShowProfileFileMessage(data, GetParent(GetHwnd()), path, code);
    }
  }
  // The base comes last so that it meets the corrected path and choice.
  return CDspPropPage::OnSetActive(msg);
}

// ---- The handlers ------------------------------------------------------------------

int32_t CCstHandler_ProFile::RefusalFor(const std::string& feature, const std::string& option, bool input) {
  const ProfileChoice& choice = input ? kInputProfile : kMonitorProfile;
  // The radio buttons' switch to "ICCFile" can bring both files into use, so a file counts when
  // its own choice already is "FileName". For the combo boxes the change itself must set this
  // choice: "ProfileMonitor" to "FileName" checks the monitor file when `input` is false and gives
  // 0 when it is true.
  if (settingSwitch_) {
    if (feature != "ProFileSettings" || option != "ICCFile" || ReadValue(*data_, choice.choice) != "FileName") {
      return 0;
    }
  } else if (feature != choice.choice || option != "FileName") {
    return 0;
  }
  const std::u16string path = ProfilePath(*data_, choice.path);
  // With no file set there is nothing to refuse, and the change goes through.
  if (path.empty()) return 0;
  return CheckColourProfile(*data_, choice.path, path);
}

bool CCstHandler_ProFile::CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                      const std::string& option, CWhyCstInfo& why, bool clear) {
  if (!CCstHandler_Override::CheckChange(devmode, devmodeSize, feature, option, why, clear)) return false;
  // The change is not refused here: its kind is set and the result stays true. Clearing the path
  // and falling back wait for ResolveChange, which works out the codes anew. A refused monitor
  // file is enough, so the input file may not be checked at this point.
  if (RefusalFor(feature, option, false) < 0 || RefusalFor(feature, option, true) < 0) why.SetKind(kCstSilentChange);
  return true;
}

bool CCstHandler_ProFile::ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                        const std::string& option, CFinalSolutionsInfo& solutions) {
  if (!CCstHandler_Override::ResolveChange(devmode, devmodeSize, feature, option, solutions)) return false;
  // Both files are looked at, since one switch to "ICCFile" can meet two refused files; each then
  // gets its own message.
  for (const bool input : {false, true}) {
    const ProfileChoice& choice = input ? kInputProfile : kMonitorProfile;
    const int32_t code = RefusalFor(feature, option, input);
    if (code == 0) continue;
    const std::u16string path = ProfilePath(*data_, choice.path);
    data_->SetValue(std::string(choice.path), std::u16string());
    ShowProfileFileMessage(*data_, owner_, path, code);
    StringVector defaults;
    // The choice goes into the solutions rather than being stored here, because the change is
    // still being resolved. If the model names no default, only the path is cleared.
    if (SUCCEEDED(data_->GetFeatureAttribute(std::string(choice.choice), "DefaultOption", defaults)) &&
        !defaults.empty()) {
      solutions.SetSolution(choice.choice, defaults.front());
    }
  }
  return true;
}

// ---- The controls ------------------------------------------------------------------

bool CRadioButtons_ProFileSettings::Init(CToolTip* toolTip) {
  // A second call must not build a new handler, since the binding was made with a plain pointer to
  // the first one.
  if (HasDspInfo()) return true;
  if (!CRadioButtons::Init(toolTip)) return false;
  IDataMgr& data = GetDataMgr();
  // The last argument makes this the handler for the "ICCFile" switch; the combo boxes pass false
  // and watch their own choice.
  handler_ = std::make_unique<CCstHandler_ProFile>(data.GetCstHandler(), &data, GetDialogWindow(), true);
  std::string feature;
  data.GetLayoutFeature(GetName(), feature);
  SetDspInfo(CreateDspInfo(data, feature, handler_.get()));
  return true;
}

bool CComboBox_ProFile::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  if (!CComboBox::Init(toolTip)) return false;
  IDataMgr& data = GetDataMgr();
  handler_ = std::make_unique<CCstHandler_ProFile>(data.GetCstHandler(), &data, GetDialogWindow(), false);
  std::string feature;
  data.GetLayoutFeature(GetName(), feature);
  SetDspInfo(CreateDspInfo(data, feature, handler_.get()));
  // The list is filled last, once the binding with its handler is in place.
  FillList();
  return true;
}

// The name of the bound feature decides which path is read; a feature that is neither of the two
// choices gives an empty name.
std::u16string CComboBox_ProFile::ProfileFileName() {
  const std::string feature = GetFeatureName();
  const char* path = feature == kMonitorProfile.choice ? kMonitorProfile.path
                     : feature == kInputProfile.choice ? kInputProfile.path
                                                       : nullptr;
  return path == nullptr ? std::u16string() : AfterLastBackslash(ProfilePath(GetDataMgr(), path));
}

void CComboBox_ProFile::UpdateDisplay(uint32_t flags, bool selectionChanged) {
  const HWND combo = GetControlWindow();
  const std::u16string file = ProfileFileName();
  // The base is told on each update that the options changed, and the file name, which is no
  // option of the feature, is added after it has run.
  CComboBox::UpdateDisplay(flags | kChangedOptions, selectionChanged);
  if (combo == nullptr || file.empty()) return;
  // The count before the addition is the index of the new last entry: with 4 entries the file gets
  // index 4, and that entry is selected below if the choice is "FileName".
  const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  if (count >= 0) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(file.c_str()));
  if (ReadValue(GetDataMgr(), GetFeatureName().c_str()) == "FileName") SendMessageW(combo, CB_SETCURSEL, count, 0);
}

LRESULT CButton_BrowseProFile::OnCommand(CMsgInfo& msg) {
  if (msg.message != WM_COMMAND || HIWORD(msg.wParam) != BN_CLICKED) return CButton::OnCommand(msg);
  Browse();
  msg.PostRefresh();
  return 1;
}

void CButton_BrowseProFile::Browse() {
  IDataMgr& data = GetDataMgr();
  // The name of the control tells the two browse buttons apart; any name but this one works on the
  // input-image profile.
  const bool monitor = GetName() == "BTN_C002_Pro_BrowseMonitor";
  const ProfileChoice& choice = monitor ? kMonitorProfile : kInputProfile;
  CCommOpenFileDlg dialog(GetControlWindow(), &data);
  dialog.SetFlags(0x1804);
  std::u16string monitorPattern, scannerPattern, monitorText, scannerText;
  data.LoadString(20377, monitorPattern);
  data.LoadString(20378, scannerPattern);
  data.LoadString(20375, monitorText);
  data.LoadString(20376, scannerText);
  // The descriptions are the model's texts: their "%s" is replaced, never
  // used as a format.
  dialog.AddFilter(SubstituteInserts(monitorText, {monitorPattern}, 260), monitorPattern);
  dialog.AddFilter(SubstituteInserts(scannerText, {scannerPattern}, 260), scannerPattern);
  dialog.SetStartFolder(ColourFolder());
  std::u16string title;
  data.GetFeatureDisplayName(std::string("ProFileBrowseTitle"), title);
  dialog.SetTitle(title);
  std::u16string path;
  // A refused file brings its message and the dialog again. Cancelling returns before anything is
  // stored, so the old choice stays.
  for (;;) {
    std::u16string folder, name;
    if (!dialog.DoModal(folder, name)) return;
    if (!folder.empty() && !name.empty()) {
      path = folder;
      // A folder such as "C:\" already ends in a backslash and must not get a second one.
      if (path.back() != u'\\') path += u'\\';
      path += name;
    }
    const int32_t code = CheckColourProfile(data, choice.path, path);
    if (code == 0) {
      // The path is stored before the choice, so "FileName" does not stand even briefly beside an
      // older path. Both are written only after the check has passed.
      data.SetValue(std::string(choice.path), path);
      data.SetValue(std::string(choice.choice), std::string("FileName"));
      return;
    }
    ShowProfileFileMessage(data, GetDialogWindow(), path, code);
  }
}

// Both paths are emptied before the base does its part. ProfileFileName then gives an empty name,
// and the combo boxes stop adding the old file to their lists.
bool CButton_DefaultProFile::ExecuteDefault() {
  GetDataMgr().SetValue(std::string(kMonitorProfile.path), std::u16string());
  GetDataMgr().SetValue(std::string(kInputProfile.path), std::u16string());
  return CButton::ExecuteDefault();
}

// Clears the same two paths as CButton_DefaultProFile, so that no chosen file outlives this
// default either.
bool CButton_DefaultColor::ExecuteDefault() {
  GetDataMgr().SetValue(std::string(kMonitorProfile.path), std::u16string());
  GetDataMgr().SetValue(std::string(kInputProfile.path), std::u16string());
  return CButton::ExecuteDefault();
}

// ---- Registration ------------------------------------------------------------------

namespace {

template <typename T>
std::unique_ptr<CCtrlBase> MakeProfileControl(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name);
}

// For controls that take a text kind; a negative kind in the parameters means none was given, and
// the colon kind is used.
template <typename T>
std::unique_ptr<CCtrlBase> MakeProfileKind(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.params.textKind >= 0 ? a.params.textKind : kTextKindColon);
}

template <typename T>
std::unique_ptr<CCtrlBase> MakeProfileButton(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.displayName);
}

std::unique_ptr<CDspPropPage> MakeProfilePage(CDspSession& session, IDataMgr& data, bool mayChange,
                                              const std::string& name) {
  return std::make_unique<CDlgProFileSettings>(&session, &data, name, mayChange);
}

}  // namespace

// The factory must fit the constructor of the class: with a text kind, with a display name, or
// with neither. A wrong pairing does not compile.
void RegisterColourProfileClasses() {
  RegisterControlClass("CRadioButtons_ProFileSettings", MakeProfileKind<CRadioButtons_ProFileSettings>);
  RegisterControlClass("CComboBox_ProFile", MakeProfileControl<CComboBox_ProFile>);
  RegisterControlClass("CButton_BrowseProFile", MakeProfileButton<CButton_BrowseProFile>);
  RegisterControlClass("CButton_DefaultProFile", MakeProfileButton<CButton_DefaultProFile>);
  RegisterControlClass("CButton_DefaultColor", MakeProfileButton<CButton_DefaultColor>);
  RegisterChildTabClass("CTAB_C002_ProFileSettings", MakeProfilePage);
}

}  // namespace Kzpf
