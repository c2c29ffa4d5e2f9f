// The process-wide custom-forms object over the common and the local list.
#include <cstdlib>
#include <string>

#include "DataMgr.h"
#include "DebugLog.h"
#include "DeviceModelMgr.h"
#include "Form.h"
#include "KzText.h"
#include "Locks.h"
#include "ProcessState.h"

namespace Kzpf {
namespace {

// strtol reads a leading number and gives 0 when there is none; the clamps keep the result in 0 to
// 2147483647, so "-5" becomes 0 and "3000000000" becomes 2147483647.
int ToCount(const std::string& text) {
  long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < 0) return 0;
  if (value > 0x7fffffffL) return 0x7fffffff;
  return static_cast<int>(value);
}

// A null manager or a failed lookup gives 0, which callers cannot tell from a stored limit of 0.
int ReadLimit(IDeviceModelMgr* manager, const char* key) {
  std::string value;
  if (manager == nullptr || manager->GetGlobalAttribute(std::string(key), value) != S_OK) return 0;
  return ToCount(value);
}

int ReadLimit(IDataMgr* dataMgr, const char* key) {
  std::string value;
  if (dataMgr == nullptr || dataMgr->GetGlobalAttribute(std::string(key), value) != S_OK) return 0;
  return ToCount(value);
}

}  // namespace

// The lock covers both creation and Attach, and Attach takes it again on the same thread, so
// FormsLock must allow nesting. The process object keeps ownership of the pointer; callers must
// not delete it.
CForm* CForm::GetInstance(IDeviceModelMgr* manager) {
  CCriticalSection2Lock hold(FormsLock());
  CForm* form = ProcessObject<CForm, FormsLock>::Get([] { return std::make_unique<CForm>(); });
  form->Attach(manager);
  return form;
}

// Members are destroyed after this body, when the lock is already released, so the lists are
// cleared here while it is still held.
CForm::~CForm() {
  CCriticalSection2Lock hold(FormsLock());
  lists_.clear();
}

// The pointer is borrowed from lists_, so callers hold FormsLock while they use it. Until Attach
// has built the lists the answer is null, and the operations built on it return false.
CAbstractForm* CForm::AcceptingList(const FormRecord& record) {
  for (const auto& list : lists_) {
    if (list->Accepts(record)) return list.get();
  }
  return nullptr;
}

bool CForm::Add(const FormRecord& record) {
  CCriticalSection2Lock hold(FormsLock());
  CAbstractForm* list = AcceptingList(record);
  return list != nullptr && list->Add(record);
}

bool CForm::Update(const FormRecord& record) {
  CCriticalSection2Lock hold(FormsLock());
  CAbstractForm* list = AcceptingList(record);
  return list != nullptr && list->Update(record);
}

bool CForm::Delete(const FormRecord& record) {
  CCriticalSection2Lock hold(FormsLock());
  CAbstractForm* list = AcceptingList(record);
  return list != nullptr && list->Delete(record);
}

bool CForm::Reload() {
  CCriticalSection2Lock hold(FormsLock());
  // A list that cannot be read (no CustomForms key yet) keeps its records;
  // that is no failure of the reload.
  for (const auto& list : lists_) list->Load();
  return true;
}

// The probe record carries just the kind, which is enough for Accepts to pick the list. The out
// record may be null here, and its form type is overwritten even when the name is not found.
bool CForm::FindByName(const std::u16string& name, int kind, FormRecord* out) {
  CCriticalSection2Lock hold(FormsLock());
  FormRecord probe;
  probe.formType = kind;
  if (out != nullptr) out->formType = kind;
  CAbstractForm* list = AcceptingList(probe);
  return list != nullptr && list->FindByName(name, out);
}

// Lists are asked in lists_ order, so a common form wins over a local one with the same keyword.
bool CForm::FindByKeyword(const std::string& keyword, FormRecord* out) {
  CCriticalSection2Lock hold(FormsLock());
  for (const auto& list : lists_) {
    if (list->FindByKeyword(keyword, out)) return true;
  }
  return false;
}

// Two passes fix the output order, common before local, whatever order lists_ has. GetAll stands
// before "&& ok" so that one list's failure does not skip the next. A selection of 3 takes both
// lists; 0 appends nothing and returns true.
bool CForm::GetForms(std::vector<FormRecord>* out, int selection, bool otherForms) {
  CCriticalSection2Lock hold(FormsLock());
  if (out == nullptr) return false;
  bool ok = true;
  for (const auto& list : lists_) {
    if ((selection & kFormSelectCommon) != 0 && list->Kind() == kFormListCommon) {
      ok = list->GetAll(out, otherForms) && ok;
    }
  }
  for (const auto& list : lists_) {
    if ((selection & kFormSelectLocal) != 0 && list->Kind() == kFormListLocal) ok = list->GetAll(out, false) && ok;
  }
  return ok;
}

bool CForm::FindFormName(const std::u16string& name, int kind, DWORD* flags) {
  CCriticalSection2Lock hold(FormsLock());
  for (const auto& list : lists_) {
    if (list->FindNameInKind(name, kind, flags)) return true;
  }
  return false;
}

bool CForm::IsEditable(const FormRecord& record, int accessLevel) {
  CCriticalSection2Lock hold(FormsLock());
  CAbstractForm* list = AcceptingList(record);
  return list != nullptr && list->IsEditable(record, accessLevel);
}

// The level is kept for the object's life, a refusal included, so the probe's trial writes run
// once. Attach must come first: without lists the probe's Add fails and kFormDBAccessNone would be
// kept.
int CForm::GetFormDBAccessLevel() {
  CCriticalSection2Lock hold(FormsLock());
  if (accessLevel_ == kFormDBAccessUnknown) accessLevel_ = ProbeFormDBAccess();
  return accessLevel_;
}

// Finds the rights by trying them: adds a form, changes it, then deletes it. The caller holds
// FormsLock throughout, so the other locked operations cannot see the lists halfway.
int CForm::ProbeFormDBAccess() {
  // A free name: the digits of the counter accumulate (…0, …01, …012).
  std::u16string name = kFormDBProbeName;
  DWORD flags = 0;
  for (int counter = 0; FindFormName(name, kFormListCommon, &flags); ++counter) {
    for (char c : std::to_string(counter)) name += static_cast<char16_t>(c);
  }
  FormRecord record;
  record.formType = kFormTypeCommon;
  record.spoolerFlags = 0;
  record.formName = name;
  record.width = 210000;
  record.length = 297000;
  record.areaLeft = 0;
  record.areaBottom = record.length;
  record.areaRight = record.width;
  record.areaTop = 0;
  if (!Add(record)) return kFormDBAccessNone;
  // The page grows by 2 mm each way so that Update has a real change to write; the printable area
  // stays 210 by 297 mm and still fits inside.
  record.width = 212000;
  record.length = 299000;
  const int level = Update(record) ? kFormDBAccessFull : kFormDBAccessAdd;
  // Runs whether or not Update succeeded, because the added form must go in both cases.
  if (!Delete(record)) {
    // Read before the string and log work below, which may change the thread's last error; it is
    // put back afterwards for the caller.
    const DWORD error = GetLastError();
    leftProbeForm_ = record.formName;
    CLog log;
    log << "The form database probe could not delete its form " << WideToUtf8(record.formName) << " (error "
        << error << ")" << '\n';
    SetLastError(error);
  }
  return level;
}

std::u16string CForm::LeftProbeForm() {
  CCriticalSection2Lock hold(FormsLock());
  return leftProbeForm_;
}

int CForm::GetLocalFormCount() {
  CCriticalSection2Lock hold(FormsLock());
  std::vector<FormRecord> records;
  GetForms(&records, kFormSelectLocal, false);
  return static_cast<int>(records.size());
}

// Passing false leaves out the spooler's other forms, so just the custom ones are counted.
int CForm::GetCommonFormCount() {
  CCriticalSection2Lock hold(FormsLock());
  std::vector<FormRecord> records;
  GetForms(&records, kFormSelectCommon, false);
  return static_cast<int>(records.size());
}

int CForm::GetMaxLocalForm(IDataMgr* dataMgr) { return ReadLimit(dataMgr, "*MaxLocalForm:"); }

int CForm::GetMaxCommonForm(IDataMgr* dataMgr) { return ReadLimit(dataMgr, "*MaxCommonForm:"); }

// A null manager changes nothing, which lets GetInstance(nullptr) fetch the object as it stands.
// Later calls renew the printer and separator but neither reload the records nor reread the
// limits.
bool CForm::Attach(IDeviceModelMgr* manager) {
  CCriticalSection2Lock hold(FormsLock());
  if (manager == nullptr) return true;
  std::u16string separator;
  manager->GetValue(std::string("DecimalComma"), separator);
  HANDLE printer = manager->GetPrinterHandle();
  if (lists_.empty()) {
    const int maxCommon = ReadLimit(manager, "*MaxCommonForm:");
    // The common list goes in first; the loops over lists_ rely on that order.
    lists_.push_back(std::make_unique<CFormCommon>(printer, separator, maxCommon));
    const int maxLocal = ReadLimit(manager, "*MaxLocalForm:");
    lists_.push_back(std::make_unique<CFormLocal>(printer, separator, maxLocal));
    Reload();
  } else {
    for (const auto& list : lists_) {
      list->SetPrinter(printer);
      list->SetDecimalSeparator(separator);
    }
  }
  return true;
}

}  // namespace Kzpf
