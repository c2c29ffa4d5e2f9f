// The form file's name and folder: the Browse buttons of the
// create-background-form dialog, the form-overlay dialog and the watermark
// and form tab, the name edits and the folder edit.
//
// A form folder is taken only as a canonical local folder (a drive, a
// colon, a backslash and the rest, without ".." and without device names);
// UNC, device and relative paths are refused, and no folder is ever made
// from a setting. A form name is a file name without folder parts.
#pragma once

#include <string>

#include "Controls.h"

namespace Kzpf {

// The canonical form of a form folder, ending in a backslash; false when
// it is not a local folder of a drive.
bool CanonicalFormFolder(const std::u16string& folder, std::u16string& canonical);
// A form name that is a bare file name.
bool IsPlainFormName(const std::u16string& name);

class CButton_BrowseForm : public CButton {
 public:
  CButton_BrowseForm(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                     const std::string& ownerName)
      : CButton(ui, data, dialog, name, ownerName) {}
  LRESULT OnCommand(CMsgInfo& msg) override;
  // Its feature has no open action, yet the button opens the file dialog:
  // its text says so as a dialog's entry does ("Browse...").
  std::u16string GetDisplayText() override;
  // Opens the file dialog until a choice passes its checks or the user
  // cancels; the choice is stored. False on cancel.
  virtual bool Browse();
  // The folder and name within the description's limits and rules.
  virtual bool CheckSelection(const std::u16string& folder, const std::u16string& name);

 protected:
  // "FormName" for the background-form dialog, else "FormOverlayName".
  const char* NameFeature() const;
};

// An empty name is accepted; message 41 names the limits.
class CEditBox_FormName : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;
  bool IsLengthValid(const std::u16string& text) override;
  void ShowTextError() override;
};

// Stored when the focus leaves, as typed, when it is a plain name.
class CEditBox_FormOverlayName : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;
  LRESULT OnKillFocus(CMsgInfo& msg) override;
  bool IsLengthValid(const std::u16string& text) override;
  void ShowTextError() override;
};

// Cut to its bytes as typed; a folder that is not canonical and local is
// refused when the focus leaves.
class CEditBox_FormFolder : public CEditBoxMBCS {
 public:
  using CEditBoxMBCS::CEditBoxMBCS;
  LRESULT OnUpdate(CMsgInfo& msg) override;
  bool IsLengthValid(const std::u16string& text) override;
};

}  // namespace Kzpf
