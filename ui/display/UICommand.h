// One-shot UI commands: a control, menu entry or dialog makes one on its
// stack when the user acts, runs Execute once and drops it. Opening a dialog
// or one of the plug-in's property sheets saves every setting first and puts
// them back when the user cancels; the reset commands bring the features of
// a tab or dialog, or of the whole sheet, back to their defaults.
#pragma once

#include <memory>
#include <string>

#include <windows.h>

#include "DataMgr.h"

namespace Kzpf {

class CDspDlg;
class CDspPropSheet;
class CDspSession;

class CUICommand {
 public:
  virtual ~CUICommand() = default;
  virtual INT_PTR Execute() = 0;
};

// A snapshot of every setting, and putting it back.
class CUICmd_SettingsBackup : public CUICommand {
 public:
  explicit CUICmd_SettingsBackup(IDataMgr& data) : data_(data) {}
  INT_PTR Execute() override;
  virtual INT_PTR Restore();
  void Free() { snapshot_.reset(); }

 private:
  IDataMgr& data_;
  std::unique_ptr<SettingsMap> snapshot_;
};

// Runs a dialog modally; on Cancel every setting goes back to what it was.
// The dialog's result, 0 without a dialog.
class CUICmd_OpenDlg : public CUICommand {
 public:
  CUICmd_OpenDlg(CDspDlg* dialog, IDataMgr& data) : dialog_(dialog), backup_(data), data_(data) {}
  INT_PTR Execute() override;

 protected:
  // After the restore of a cancelled dialog.
  virtual void OnCancelled() {}
  IDataMgr& Data() { return data_; }

 private:
  CDspDlg* dialog_;  // not owned
  CUICmd_SettingsBackup backup_;
  IDataMgr& data_;
};

// The secure-print, sample-print and background-form dialogs: cancelled
// without the value they collect, the job falls back to normal printing.
class CUICmd_OpenDlg_JobType : public CUICmd_OpenDlg {
 public:
  CUICmd_OpenDlg_JobType(CDspDlg* dialog, IDataMgr& data, std::string dialogName)
      : CUICmd_OpenDlg(dialog, data), dialogName_(std::move(dialogName)) {}

 protected:
  void OnCancelled() override;

 private:
  std::string dialogName_;
};

// The web address dialog: cancelled while no address is stored, the web
// browser is no longer opened after printing (with what that brings).
class CUICmd_OpenDlg_SpecifyURL : public CUICmd_OpenDlg {
 public:
  using CUICmd_OpenDlg::CUICmd_OpenDlg;

 protected:
  void OnCancelled() override;
};

// The custom paper dialogs: after a cancel the paper choices go through the
// constraint engine again.
class CUICmd_OpenDlg_CustomPaperSize : public CUICmd_OpenDlg {
 public:
  CUICmd_OpenDlg_CustomPaperSize(CDspDlg* dialog, IDataMgr& data, HWND owner)
      : CUICmd_OpenDlg(dialog, data), owner_(owner) {}

 protected:
  void OnCancelled() override;

 private:
  HWND owner_;
};

// The e-mail confirmation dialog: cancelled without an address, the
// notification goes off.
class CUICmd_OpenDlg_EmailJobConfirmation : public CUICmd_OpenDlg {
 public:
  using CUICmd_OpenDlg::CUICmd_OpenDlg;

 protected:
  void OnCancelled() override;
};

// One of the plug-in's property sheets, on the page that the third value of
// the feature's "*Action:" names.
class CUICmd_OpenPropSheet : public CUICommand {
 public:
  CUICmd_OpenPropSheet(CDspPropSheet* sheet, IDataMgr& data, std::string feature)
      : sheet_(sheet), backup_(data), data_(data), feature_(std::move(feature)) {}
  INT_PTR Execute() override;

 private:
  CDspPropSheet* sheet_;  // not owned
  CUICmd_SettingsBackup backup_;
  IDataMgr& data_;
  std::string feature_;
};

// What the reset commands share. `sessionKind`: 1 document properties, 2
// device properties; each resets only the features of its sheet.
class CUICmd_DefaultBase : public CUICommand {
 public:
  CUICmd_DefaultBase(IDataMgr& data, int sessionKind) : data_(data), sessionKind_(sessionKind) {}
  virtual void RemoveInvocationFeatures(StringList& list);
  virtual void RemoveFeaturesWithoutData(StringList& list);
  virtual void RemoveNotResettable(StringList& list);
  // A "*GPDKeywordMap:" or "*PPDKeywordMap:", or a readable "*OEMDataType:"
  // that is not "TEMPORARY".
  virtual bool IsResettable(const std::string& feature);
  // Each feature of the list to its default; `silent` with its constraint
  // follow-ups and without messages, else the feature alone.
  virtual void ResetToDefaults(const StringList& list, bool silent);
  virtual bool IsStringType(const std::string& feature);
  virtual bool IsByteType(const std::string& feature);
  virtual void ResetStringFeature(const std::string& feature);
  virtual void ResetOptionFeature(const std::string& feature, bool silent);
  virtual bool HasData(const std::string& feature);
  virtual bool IsInvocationFeature(const std::string& feature);

  // The property-type filter: printer properties only in device commands,
  // the rest only in document commands.
  void SelectFeaturesByPropertyType(StringList& list);
  // Without the header-and-footer features when "IsEnableChangeHF" is
  // "True".
  void ApplyHeaderFooterRule(StringList& list);
  void RemoveExternalFeatures(StringList& list);

 protected:
  IDataMgr& Data() { return data_; }
  int SessionKind() const { return sessionKind_; }
  // The first value of a feature attribute; false when it cannot be read.
  bool FirstAttribute(const std::string& feature, const char* key, std::string& value);
  bool TypeIs(const std::string& feature, const char* kind);

 private:
  IDataMgr& data_;
  int sessionKind_;
};

// Resets the features of one tab or dialog (and what it opens).
class CUICmd_Default : public CUICmd_DefaultBase {
 public:
  // `session` gives the sheets' tab names (collected once per session).
  CUICmd_Default(IDataMgr& data, CDspSession& session, std::string displayName);
  INT_PTR Execute() override;
  virtual void CollectFeatures(const std::string& name, StringList& names);
  virtual void AddRelatedFeatures(const std::string& name, StringList& list);
  virtual size_t CollectChanged(const StringList& list, StringList& changed);
  virtual void BuildFeatureList(StringList& list);

 private:
  CDspSession& session_;
  std::string displayName_;
};

// Without "PrintPositionBitmap".
class CUICmd_Default_PrintPosition : public CUICmd_Default {
 public:
  using CUICmd_Default::CUICmd_Default;
  void BuildFeatureList(StringList& list) override;
};

// Without the features kept outside the settings ("*OEMDataType:" EXTERNAL).
class CUICmd_Default_FuncID1646 : public CUICmd_Default {
 public:
  using CUICmd_Default::CUICmd_Default;
  void BuildFeatureList(StringList& list) override;
};

// Resets every feature of the sheet.
class CUICmd_DefaultAll : public CUICmd_DefaultBase {
 public:
  using CUICmd_DefaultBase::CUICmd_DefaultBase;
  INT_PTR Execute() override;
  virtual void CollectAllFeatures(StringList& list);
  virtual void ApplyDocumentOpenRule();
};

// After saved settings are recalled: every document setting (a feature of
// type "DOC_PROPERTY" or of no type) that the driver customisation locks
// goes back to its default; message 112 when any did. The number of
// settings reset.
int ResetDocumentFeaturesToDefault(IDataMgr& data, HWND owner);

}  // namespace Kzpf
