// The colour profile settings: a monitor profile and an input-image profile
// for the job, each "None", "FileName" (the file in "MonitorICCSetting" or
// "InputImageICCSetting"), "Monitor" or another choice of the model, and
// "ProFileSettings" "ICCFile" when profile files are used.
//
// A profile file is taken only from the machine's colour folder (the one
// GetColorDirectoryW names): the browse buttons start there and refuse a
// file elsewhere, and a stored path that points anywhere else is dropped
// without the file being opened. A file in the folder must be an RGB
// monitor or scanner profile (CCommCheckICCProFile). A refused file is named
// in message 10 and its choice falls back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Controls.h"
#include "CstHandlerOverride.h"
#include "DspTab.h"

namespace Kzpf {

// The path does not lie directly in the machine's colour folder.
inline constexpr int32_t kProfileOutsideColourFolder = -11;

// The machine's colour folder, empty when the spooler does not name one.
std::u16string ColourFolder();
// True when `path` names a file directly inside the colour folder: the
// folder, one backslash, a file name without further separators, not "."
// or ".." (the folder compared without regard to ASCII case).
bool IsInColourFolder(const std::u16string& path);
// 0 when the profile may be used; otherwise kProfileOutsideColourFolder
// (the file is not opened) or the check's negative code.
int32_t CheckColourProfile(IDataMgr& data, const std::string& pathFeature, const std::u16string& path);
// Message 10 for the path's file name with the texts of the code; nothing
// for a path without a backslash.
void ShowProfileFileMessage(IDataMgr& data, HWND owner, const std::u16string& path, int32_t code);

class CDlgProFileSettings : public CDspPropPage {
 public:
  using CDspPropPage::CDspPropPage;
  // Drops a chosen file that is no longer acceptable, then the base.
  INT_PTR OnSetActive(CMsgInfo& msg) override;
};

// Switching "ProFileSettings" to "ICCFile" (the radio buttons) or a choice
// to "FileName" (the combo boxes) checks the file that would then be used.
class CCstHandler_ProFile : public CCstHandler_Override {
 public:
  CCstHandler_ProFile(ICstHandler* wrapped, IDataMgr* data, HWND owner, bool settingSwitch)
      : CCstHandler_Override(wrapped), data_(data), owner_(owner), settingSwitch_(settingSwitch) {}
  using CCstHandler_Override::CheckChange;
  bool CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature, const std::string& option,
                   CWhyCstInfo& why, bool clear) override;
  bool ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                     const std::string& option, CFinalSolutionsInfo& solutions) override;

 private:
  // The refusal code of the monitor (`input` false) or input-image file the
  // change would bring into use; 0 when none.
  int32_t RefusalFor(const std::string& feature, const std::string& option, bool input);

  IDataMgr* data_;
  HWND owner_;
  bool settingSwitch_;
};

class CRadioButtons_ProFileSettings : public CRadioButtons {
 public:
  using CRadioButtons::CRadioButtons;
  bool Init(CToolTip* toolTip) override;

 private:
  std::unique_ptr<CCstHandler_ProFile> handler_;
};

class CComboBox_ProFile : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;
  // The chosen file's name as the last entry of the list.
  void UpdateDisplay(uint32_t flags, bool selectionChanged) override;

  // The file name of the choice's profile: the text after the last
  // backslash of its path; empty without one.
  std::u16string ProfileFileName();

 private:
  std::unique_ptr<CCstHandler_ProFile> handler_;
};

// With the suffix of a control that opens a dialog.
class CButton_BrowseProFile : public CButton_DOT {
 public:
  using CButton_DOT::CButton_DOT;
  LRESULT OnCommand(CMsgInfo& msg) override;
  // The file dialog in the colour folder until an acceptable file is
  // chosen or the user cancels.
  virtual void Browse();
};

class CButton_DefaultProFile : public CButton {
 public:
  using CButton::CButton;
  bool ExecuteDefault() override;
};

class CButton_DefaultColor : public CButton {
 public:
  using CButton::CButton;
  bool ExecuteDefault() override;
};

void RegisterColourProfileClasses();

}  // namespace Kzpf
