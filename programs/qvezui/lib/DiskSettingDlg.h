// The new printer's settings for the set-up disk: its name, comment, port
// and default flag, then the destination. The NT family picks the port from
// the machine's ports (or adds one); Windows 95/98/Me takes a network path
// or one of the local ports.
#pragma once

#include <string>

#include "DiskWriter.h"
#include "MediaPrepDlg.h"
#include "QvEzUiResources.h"
#include "akdialog.h"

namespace qvezui {

class CDiskSettingDlg : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  BOOL OnInitDialog() override;
  void OnOK() override;
  // What OK hands to the destination, or false when a field is refused
  // (its message shown).
  bool Take(DiskPrinter* printer);

 protected:
  CDiskSettingDlg(UINT id, DiskWriter* writer, CKZEzInst* inst, CKZEzModel* model, ChosenPrinter chosen,
                  CWnd* parent)
      : CDialog(id, parent), writer_(writer), inst_(inst), model_(model), chosen_(std::move(chosen)) {}
  // The characters a printer name may not hold and the message that says so.
  virtual const char* Forbidden() const = 0;
  virtual int ForbiddenMessage() const = 0;
  // The comment's and the name's limits.
  virtual int CommentLimit() const = 0;
  // The port as the user set it; false after its message.
  virtual bool TakePort(std::string* port) = 0;
  // The dialog's own start, between the comment and the name.
  virtual void InitPorts() = 0;
  void Show(int id);
  void OnAbout();
  void OnSysCommand(UINT id, LPARAM lp);

  DiskWriter* writer_;
  CKZEzInst* inst_;
  CKZEzModel* model_;
  ChosenPrinter chosen_;

 private:
  HICON icon_ = nullptr;
};

class CDiskSettingNTDlg : public CDiskSettingDlg {
  DECLARE_MESSAGE_MAP()
 public:
  CDiskSettingNTDlg(DiskWriter* writer, CKZEzInst* inst, CKZEzModel* model, ChosenPrinter chosen,
                    CWnd* parent = nullptr)
      : CDiskSettingDlg(IDD_DISK_SETTING_NT, writer, inst, model, std::move(chosen), parent) {}

 private:
  const char* Forbidden() const override { return "!\\,"; }
  int ForbiddenMessage() const override { return 133; }
  int CommentLimit() const override;
  bool TakePort(std::string* port) override;
  void InitPorts() override;
  void FillPorts();
  void OnPortChanged();
  void OnAddPort();
};

class CDiskSetting95Dlg : public CDiskSettingDlg {
  DECLARE_MESSAGE_MAP()
 public:
  CDiskSetting95Dlg(DiskWriter* writer, CKZEzInst* inst, CKZEzModel* model, ChosenPrinter chosen,
                    CWnd* parent = nullptr)
      : CDiskSettingDlg(IDD_DISK_SETTING_95, writer, inst, model, std::move(chosen), parent) {}

 private:
  const char* Forbidden() const override { return "=\\;,"; }
  int ForbiddenMessage() const override { return 132; }
  int CommentLimit() const override { return 259; }
  bool TakePort(std::string* port) override;
  void InitPorts() override;
  void OnBrowse();
};

}  // namespace qvezui
