// Form overlay registration: a print file this driver wrote earlier (a PJL
// job header that ends in a page-language switch, the page data, the job's
// end) is sent to the printer as a job of its own, with a new job header
// whose job type is "Form", so that the device keeps the page as a form.
//
// A form file is opened and checked before any job starts: a file whose
// layout is not recognised makes no job at all. The page data must not
// hold a Universal Exit Language sequence of its own (it could carry PJL
// the user never saw), and files of 2 GiB or more are refused.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

#include "Controls.h"
#include "FileDialogs.h"

namespace Kzpf {

class IDataMgr;

// Form file kinds.
inline constexpr uint16_t kFormNotLocated = 0;
inline constexpr uint16_t kFormAfterPlLine = 1;      // header ends with "@PL>"
inline constexpr uint16_t kFormAfterEnterLine = 2;   // "@PJL ENTER LANGUAGE="
inline constexpr uint16_t kFormWithOwnTrailer = 3;   // ends with its own job trailer (never sent)

class CKzFormFile {
 public:
  CKzFormFile() = default;
  CKzFormFile(const CKzFormFile&) = delete;
  CKzFormFile& operator=(const CKzFormFile&) = delete;
  virtual ~CKzFormFile() { Close(); }

  // Opens the file for reading; the extension (the browse filter's pattern
  // without its "*") names what GetFormName drops.
  bool OpenFormFile(const std::u16string& path, const std::u16string& extension);
  void Close();
  // Finds the page data; false, with the reason in Refusal(), when the file
  // is not a form file.
  bool LocateFormData();
  // The file name without its folder and, when it ends in the extension,
  // without that.
  std::u16string GetFormName() const;
  // The bytes to send: from DataStart(), DataLength() of them.
  uint32_t DataStart() const { return dataStart_; }
  uint32_t DataLength() const;
  uint16_t Kind() const { return kind_; }
  // Reads `count` bytes from `offset`; the bytes read.
  DWORD ReadAt(uint32_t offset, void* buffer, DWORD count);
  const std::string& Refusal() const { return refusal_; }

 private:
  bool Refuse(const std::string& why);

  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::u16string path_;
  std::u16string extension_;
  uint16_t kind_ = kFormNotLocated;
  uint32_t size_ = 0;
  uint32_t dataStart_ = 0;
  uint32_t dataEnd_ = 0;
  std::string refusal_;
};

// The spooler handle of the registration job: a job left open when it goes
// is aborted, and the handle is given up whatever ClosePrinter answers.
class CFormPrinter {
 public:
  CFormPrinter() = default;
  CFormPrinter(const CFormPrinter&) = delete;
  CFormPrinter& operator=(const CFormPrinter&) = delete;
  virtual ~CFormPrinter();
  bool Open(const std::u16string& printerName);
  // The job is ended; false when a spooler call failed.
  bool Finish();
  HANDLE Handle() const { return printer_; }
  void SetJobOpen(bool open) { jobOpen_ = open; }

 private:
  HANDLE printer_ = nullptr;
  bool jobOpen_ = false;
};

// The open dialog of the form file: its OK button says what it does
// (string 23083, when there is one). The item dialog that cannot take the
// label is not shown.
class CCommOpenFileDlg_SubmitForm : public CCommOpenFileDlg {
 public:
  using CCommOpenFileDlg::CCommOpenFileDlg;
  std::u16string OkButtonLabel() const;

 protected:
  void FillOpenFileName(OPENFILENAMEW& record) override;
  bool ConfigureItemDialog(IFileDialog* dialog) override;
};

// Sends the registration job of `form` (located) to the data manager's
// printer; 0 when the job was spooled whole, -1 on any failure (an open job
// is aborted).
int PrintFormOverlay(IDataMgr& data, CKzFormFile& form, HWND owner);

// What the button does with a chosen file: the registration job, and on
// success the completion message; true when it was registered and the user
// pressed OK (the form name then stands in "FormOverlayName").
bool RegisterFormOverlay(IDataMgr& data, HWND owner, const std::u16string& path, const std::u16string& fileName);

// "BTN_T014_RegisterForm": picks a form file and registers it.
class CButton_OpenRegisterForm : public CButton {
 public:
  using CButton::CButton;
  LRESULT OnCommand(CMsgInfo& msg) override;
};

}  // namespace Kzpf
