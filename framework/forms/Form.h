// Custom paper forms: paper sizes that users define themselves and choose
// like any other paper size. A custom form lives in one of two places:
//   common forms  forms of the spooler's form database of the printer's
//                 server, seen by every user and application (adding or
//                 changing them usually needs administrative rights);
//   local forms   forms of the current user only, in the per-user registry
//                 store: driver key + "\CustomForms", one subkey per form
//                 named by WideToHex of the form name, with the REG_DWORD
//                 values "FormLength" and "FormWidth" (micrometres).
// CForm is the one process-wide object that holds both lists, keeps them
// current, answers lookups, adds, changes and deletes forms, and finds out
// what the current user may do with the spooler's form database.
//
// Lengths are micrometres (the spooler's form unit). Every failure is a
// false result (a spooler failure leaves its last error as the spooler set
// it); nothing throws. The lists are reached only through CForm, whose
// operations (but the two limit readers) hold FormsLock for their whole run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "CustomizeRecords.h"

namespace Kzpf {

class CCurrentUserRegAccess;
class CPaperNameFormat;
class IDataMgr;
class IDeviceModelMgr;

// List kinds (the form types of their records).
inline constexpr int kFormListCommon = kFormTypeCommon;  // 1
inline constexpr int kFormListLocal = kFormTypeLocal;    // 2

// GetForms selection bits.
inline constexpr int kFormSelectLocal = 1;
inline constexpr int kFormSelectCommon = 2;

// What the current user may do with the spooler's form database.
inline constexpr int kFormDBAccessUnknown = 0;  // not probed yet
inline constexpr int kFormDBAccessNone = 1;     // cannot add
inline constexpr int kFormDBAccessAdd = 2;      // can add but not change
inline constexpr int kFormDBAccessFull = 3;     // can add and change

// The name of the form the access probe adds and deletes again.
inline constexpr const char16_t* kFormDBProbeName = u"FormForTryDBAccess";

// The local list's subkey below the driver key.
inline constexpr const char16_t* kCustomFormsSubKey = u"CustomForms";

// The longest form name a local form may have: its subkey name (four hex
// digits a code unit) must fit the registry's 255 characters.
inline constexpr size_t kMaxLocalFormNameLength = 63;

// The spooler's form functions on one printer handle; each answers the
// spooler's result unchanged.
class CFormDBAccess {
 public:
  explicit CFormDBAccess(HANDLE printer) : printer_(printer) {}

  virtual BOOL AddForm(FORM_INFO_1W* form);
  virtual BOOL DeleteForm(const std::u16string& name);
  virtual BOOL EnumForms(BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned);
  virtual BOOL SetForm(const std::u16string& name, FORM_INFO_1W* form);
  virtual BOOL GetForm(const std::u16string& name, BYTE* buffer, DWORD size, DWORD* needed);
  virtual void SetPrinter(HANDLE printer) { printer_ = printer; }
  // After the slots above: the owner deletes test doubles through a base
  // pointer.
  virtual ~CFormDBAccess() = default;

  HANDLE Printer() const { return printer_; }

 private:
  HANDLE printer_;
};

// One list of custom forms.
class CAbstractForm {
 public:
  CAbstractForm(HANDLE printer, const std::u16string& decimalSeparator, int kind, int maxCount)
      : printer_(printer), decimalSeparator_(decimalSeparator), kind_(kind), maxCount_(maxCount < 0 ? 0 : maxCount) {}
  CAbstractForm(const CAbstractForm&) = delete;
  CAbstractForm& operator=(const CAbstractForm&) = delete;

  virtual ~CAbstractForm() = default;
  virtual bool Add(const FormRecord& record) = 0;
  virtual bool Update(const FormRecord& record) = 0;
  virtual bool Delete(const FormRecord& record) = 0;
  // The first record whose form name equals the name exactly, copied.
  virtual bool FindByName(const std::u16string& name, FormRecord* out);
  // The first record with that keyword, copied.
  virtual bool FindByKeyword(const std::string& keyword, FormRecord* out);
  // Appends GetRecords(otherForms); true.
  virtual bool GetAll(std::vector<FormRecord>* out, bool otherForms);
  // The record's form type is this list's kind.
  virtual bool Accepts(const FormRecord& record);
  virtual bool Load() = 0;
  // Whether a form of that name exists in the store of `kind` (this list's
  // kind only), with its spooler flags.
  virtual bool FindNameInKind(const std::u16string& name, int kind, DWORD* flags) = 0;
  virtual bool IsEditable(const FormRecord& record, int accessLevel) = 0;
  virtual void SetPrinter(HANDLE printer) { printer_ = printer; }
  virtual void SetDecimalSeparator(const std::u16string& separator) { decimalSeparator_ = separator; }
  virtual std::vector<FormRecord> GetRecords(bool otherForms);
  virtual void SetRecords(const std::vector<FormRecord>& records) { records_ = records; }
  virtual std::string MakeKeyword(int number) = 0;
  virtual int GetMaxCount() { return maxCount_; }
  virtual std::u16string GetDecimalSeparator() { return decimalSeparator_; }

  HANDLE Printer() const { return printer_; }
  int Kind() const { return kind_; }

 protected:
  std::vector<FormRecord> records_;

 private:
  HANDLE printer_;
  std::u16string decimalSeparator_;
  int kind_;
  int maxCount_;
};

// The current user's forms in the per-user registry store.
class CFormLocal : public CAbstractForm {
 public:
  // The key path is made here once, from the printer's driver key.
  CFormLocal(HANDLE printer, const std::u16string& decimalSeparator, int maxCount);
  ~CFormLocal() override;

  // Write "FormLength" and "FormWidth" under the form's subkey (made when
  // missing; a form of the same name is overwritten), then reload. False for
  // an empty name or one longer than kMaxLocalFormNameLength.
  bool Add(const FormRecord& record) override;
  bool Update(const FormRecord& record) override;
  // Deletes the form's subkey, then reloads.
  bool Delete(const FormRecord& record) override;
  // The subkeys in enumeration order, up to the cap; false (old records
  // kept) when the key does not open, false when a subkey lacks a value (the
  // forms before it stay).
  bool Load() override;
  bool FindNameInKind(const std::u16string& name, int kind, DWORD* flags) override;
  bool IsEditable(const FormRecord& record, int accessLevel) override;
  // "KZL_" + number.
  std::string MakeKeyword(int number) override;

  const std::u16string& KeyPath() const { return keyPath_; }

 private:
  bool Write(const FormRecord& record);

  std::u16string keyPath_;
  std::unique_ptr<CCurrentUserRegAccess> registry_;
};

// The custom forms of the spooler's form database.
class CFormCommon : public CAbstractForm {
 public:
  // Loads the printer's own form names (strings 20110 to 20129 of the
  // default string library).
  CFormCommon(HANDLE printer, const std::u16string& decimalSeparator, int maxCount);
  // The same over another form-database access (taken over).
  CFormCommon(HANDLE printer, const std::u16string& decimalSeparator, int maxCount,
              std::unique_ptr<CFormDBAccess> access);
  ~CFormCommon() override;

  // AddFormW, SetFormW (by the record's name), DeleteFormW (by name); after
  // the spooler's success the lists are reloaded.
  bool Add(const FormRecord& record) override;
  bool Update(const FormRecord& record) override;
  bool Delete(const FormRecord& record) override;
  // Every spooler form, in enumeration order: the custom ones (up to the
  // cap) and the other ones. False, with the lists kept, when the spooler
  // reports no forms.
  bool Load() override;
  // Any spooler form (custom or not), names compared without regard to case.
  bool FindNameInKind(const std::u16string& name, int kind, DWORD* flags) override;
  bool IsEditable(const FormRecord& record, int accessLevel) override;
  void SetPrinter(HANDLE printer) override;
  // The other-forms flag selects the list of the other spooler forms.
  std::vector<FormRecord> GetRecords(bool otherForms) override;
  // "KZC_" + number.
  std::string MakeKeyword(int number) override;

  // One of the printer's own form names (exact comparison).
  bool IsPrinterFormName(const std::u16string& name) const;
  const std::vector<std::u16string>& PrinterFormNames() const { return printerFormNames_; }

 private:
  // Every level-1 form of the spooler; false when it reports none.
  bool EnumAll(std::vector<BYTE>* buffer, DWORD* count);
  FormRecord MakeRecord(const FORM_INFO_1W& form, int position, const CPaperNameFormat& displayNames);

  std::vector<FormRecord> otherRecords_;
  std::unique_ptr<CFormDBAccess> access_;
  std::vector<std::u16string> printerFormNames_;
};

// The process-wide object over both lists.
class CForm {
 public:
  // The process-wide object: made on first call (its destruction registered
  // for process exit), then attached to `manager`. Under FormsLock.
  static CForm* GetInstance(IDeviceModelMgr* manager);

  // Tests may make objects of their own; the process uses GetInstance.
  CForm() = default;
  CForm(const CForm&) = delete;
  CForm& operator=(const CForm&) = delete;

  // Deletes both lists under FormsLock.
  virtual ~CForm();
  // The list that accepts the record; false when none.
  virtual bool Add(const FormRecord& record);
  virtual bool Update(const FormRecord& record);
  virtual bool Delete(const FormRecord& record);
  // Load of every list; true.
  virtual bool Reload();
  // Sets the out record's form type to `kind`, then looks in that list.
  virtual bool FindByName(const std::u16string& name, int kind, FormRecord* out);
  virtual bool FindByKeyword(const std::string& keyword, FormRecord* out);
  // Selection bit 2: the common list (with the other-forms flag); then bit
  // 1: the local list. Appends.
  virtual bool GetForms(std::vector<FormRecord>* out, int selection, bool otherForms);
  virtual bool FindFormName(const std::u16string& name, int kind, DWORD* flags);
  virtual bool IsEditable(const FormRecord& record, int accessLevel);
  // The cached level; probes the form database on first call.
  virtual int GetFormDBAccessLevel();
  // The name of the probe form when the probe could not delete it again (it
  // stays in the spooler's form database, and the debug log says so with the
  // spooler's error); empty when the probe left nothing behind.
  std::u16string LeftProbeForm();
  virtual int GetLocalFormCount();
  virtual int GetCommonFormCount();
  // "*MaxLocalForm:" and "*MaxCommonForm:" of the data manager (0 when
  // missing); without the forms lock.
  virtual int GetMaxLocalForm(IDataMgr* dataMgr);
  virtual int GetMaxCommonForm(IDataMgr* dataMgr);
  // Takes the manager's decimal separator ("DecimalComma") and printer; the
  // first call builds and loads the lists. True.
  virtual bool Attach(IDeviceModelMgr* manager);

 private:
  int ProbeFormDBAccess();
  CAbstractForm* AcceptingList(const FormRecord& record);

  std::vector<std::unique_ptr<CAbstractForm>> lists_;  // the common list, then the local list
  int accessLevel_ = kFormDBAccessUnknown;
  std::u16string leftProbeForm_;
};

}  // namespace Kzpf
