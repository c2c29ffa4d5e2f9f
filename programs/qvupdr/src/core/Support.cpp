#include "core/Support.h"

#include "qvplat/text.h"
#include "qvupd/Registry.h"

namespace qvupdr {

using qvupd::CReg;

namespace {

bool Matches(const std::u16string& wanted, const std::u16string& have) {
  return wanted.empty() || qvplat::EqualNoCase(wanted, have);
}

std::u16string DriverKey(const std::u16string& driver) { return std::u16string(kPrintersKey) + u"\\" + driver; }

}  // namespace

bool ReadDriverString(const std::u16string& driver, const char16_t* name, std::u16string* text) {
  // The checker only reads the table: asking for more would fail on a key
  // the installation protected for reading.
  CReg key;
  if (key.Open(HKEY_LOCAL_MACHINE, DriverKey(driver).c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS) return false;
  std::u16string value;
  if (key.QueryString(name, &value) != ERROR_SUCCESS) return false;
  *text = value;
  return true;
}

int CUpdateSupport::ReadPrinters() {
  Drivers.clear();
  CReg table;
  if (table.Open(HKEY_LOCAL_MACHINE, kPrintersKey, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE) != ERROR_SUCCESS)
    return -1;
  for (DWORD index = 0;; ++index) {
    char16_t name[260] = {};
    DWORD length = 260;
    const LONG status = table.EnumKey(index, name, &length);
    if (status == ERROR_NO_MORE_ITEMS) return 0;
    if (status != ERROR_SUCCESS) continue;
    CSupportObject row;
    const std::u16string driver(name, length);
    ReadDriverString(driver, u"AIONAME", &row.AioName);
    ReadDriverString(driver, u"DRVRSRCFILE", &row.ResourceFile);
    ReadDriverString(driver, u"ModelNumber", &row.ModelNumber);
    ReadDriverString(driver, u"PDL", &row.Pdl);
    ReadDriverString(driver, u"PrinterModel", &row.PrinterModel);
    ReadDriverString(driver, u"PSdrv", &row.PsDriver);
    ReadDriverString(driver, u"DrvLangFile", &row.LangFile);
    CReg key;
    DWORD id = 0;
    if (key.Open(HKEY_LOCAL_MACHINE, DriverKey(driver).c_str(), KEY_QUERY_VALUE) == ERROR_SUCCESS &&
        key.QueryDWordValue(&id, u"DrvLangStrID") == ERROR_SUCCESS)
      row.LangStringId = static_cast<int32_t>(id);
    ReadDriverString(driver, u"DrvVerFile", &row.VersionFile);
    row.DriverName = driver;
    Drivers.push_back(row);
  }
}

int CUpdateSupport::FindNext(CSupportObject* query, size_t& at) const {
  if (!query) return 0;
  for (; at < Drivers.size(); ++at) {
    const CSupportObject& r = Drivers[at];
    if (Matches(query->AioName, r.AioName) && Matches(query->DriverName, r.DriverName) &&
        Matches(query->ResourceFile, r.ResourceFile) && Matches(query->ModelNumber, r.ModelNumber) &&
        Matches(query->Pdl, r.Pdl) && Matches(query->PrinterModel, r.PrinterModel) &&
        Matches(query->PsDriver, r.PsDriver) && Matches(query->LangFile, r.LangFile) &&
        Matches(query->VersionFile, r.VersionFile) &&
        (query->LangStringId == -1 || query->LangStringId == r.LangStringId)) {
      *query = r;
      return 1;
    }
  }
  return 0;
}

std::vector<std::u16string> CUpdateSupport::Models() const {
  std::vector<std::u16string> models;
  for (const CSupportObject& r : Drivers) {
    if (r.PrinterModel.empty()) continue;
    bool seen = false;
    for (const std::u16string& m : models) seen = seen || m == r.PrinterModel;
    if (!seen) models.push_back(r.PrinterModel);
  }
  return models;
}

int AddModelIfCheckEnabled(const char16_t* kind, const std::u16string& model, std::vector<std::u16string>* list) {
  if (!list) return 0;
  list->clear();
  CReg key;
  if (key.Open(HKEY_CURRENT_USER, (std::u16string(kModelSwitchKey) + u"\\" + model).c_str(), KEY_QUERY_VALUE) !=
      ERROR_SUCCESS) {
    list->push_back(model);  // no per-user entry: every kind is looked at
    return 1;
  }
  DWORD value = 0;
  if (key.QueryDWordValue(&value, kind) == ERROR_SUCCESS && value == 1) list->push_back(model);
  return 1;
}

}  // namespace qvupdr
