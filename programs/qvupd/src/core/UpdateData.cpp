/*
 * Moves the updater's state between the registry, the print spooler and a CUpdateInfoData.
 * Constructing that object loads the table of registered drivers, through which a model's drivers
 * and local printers are found. The choices follow a fixed path: LoadModelChoices reads the stored
 * lists, BuildProductLists adds the registered models they lack, IsProductSelected answers from
 * them and SaveProductSelection writes a list back. The order matters, because reading clears a
 * list first and would discard added defaults. Results start at 0 for undecided; SetStatus and
 * SetStatusAll normally fill only those, while MarkSuspended overwrites by choice.
 */
#include "core/UpdateData.h"

#include <algorithm>

#include "qvupd/Printers.h"
#include "qvupd/Registry.h"
#include "win/winspool.h"

namespace qvupd {

namespace {

// The invariant locale keeps the outcome independent of the user's language settings. The length
// -1 makes both texts end at their first null character.
bool SameNoCase(const std::u16string& a, const std::u16string& b) {
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

// Case counts here, unlike in SameNoCase, so "M1" and "m1" are two different entries.
bool Contains(const std::vector<std::u16string>& list, const std::u16string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

std::u16string RowKey(const std::u16string& subKey) { return std::u16string(kPrintersKey) + u"\\" + subKey; }

// The subkey names of an open key, in index order; an index that fails for
// another reason than the end is passed over.
std::vector<std::u16string> SubKeys(CReg& key) {
  std::vector<std::u16string> names;
  // The bound ends the loop even if the enumeration keeps failing with an error other than the end
  // of the list.
  for (DWORD i = 0; i < 100000; ++i) {
    char16_t name[MAX_PATH] = {};
    // The call replaces the buffer size with the length of the name, so it must be set again for
    // each index.
    DWORD length = MAX_PATH;
    const LONG status = key.EnumKey(i, name, &length);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_SUCCESS) names.emplace_back(name, length);
  }
  return names;
}

// Duplicates are checked against the caller's list as well, and the returned count includes the
// entries it already held. With toolsOnly a row needs a readable AIONAME, but its text is not
// examined.
int ListModels(std::vector<std::u16string>* models, bool toolsOnly) {
  CReg key;
  if (key.Open(HKEY_LOCAL_MACHINE, kPrintersKey, KEY_READ) != ERROR_SUCCESS) return -1;
  for (const std::u16string& sub : SubKeys(key)) {
    CReg row;
    if (row.Open(HKEY_LOCAL_MACHINE, RowKey(sub).c_str(), KEY_READ) != ERROR_SUCCESS) continue;
    std::u16string text;
    if (toolsOnly && row.QueryString(u"AIONAME", &text) != ERROR_SUCCESS) continue;
    std::u16string model;
    if (row.QueryString(u"PrinterModel", &model) == ERROR_SUCCESS && !Contains(*models, model))
      models->push_back(model);
  }
  return static_cast<int>(models->size());
}

// Only an empty query field is a wildcard. An empty field in the row does not match a query that
// asks for a text.
bool MatchField(const std::u16string& query, const std::u16string& row) {
  return query.empty() || SameNoCase(query, row);
}

}  // namespace

// ---- The registered drivers

int CUpdateSupport::ReadPrinterString(const std::u16string& subKey, const char16_t* name, std::u16string* text) {
  CReg key;
  if (key.Open(HKEY_LOCAL_MACHINE, RowKey(subKey).c_str(), KEY_READ) != ERROR_SUCCESS) return -1;
  std::u16string value;
  if (key.QueryString(name, &value) != ERROR_SUCCESS) return -2;
  *text = value;
  return 0;
}

int CUpdateSupport::ReadPrinterDWord(const std::u16string& subKey, const char16_t* name, DWORD* value) {
  CReg key;
  if (key.Open(HKEY_LOCAL_MACHINE, RowKey(subKey).c_str(), KEY_READ) != ERROR_SUCCESS) return -1;
  DWORD v = 0;
  if (key.QueryDWordValue(&v, name) != ERROR_SUCCESS) return -2;
  *value = v;
  return 0;
}

int CUpdateSupport::ReadPrinterRecords() {
  // Clearing first means that a missing Printers key leaves an empty table, not the rows of an
  // earlier read.
  rows_.clear();
  CReg key;
  if (key.Open(HKEY_LOCAL_MACHINE, kPrintersKey, KEY_READ) != ERROR_SUCCESS) return -1;
  for (const std::u16string& sub : SubKeys(key)) {
    // The return values of the text reads can be ignored, because a failed read leaves the field
    // empty in this new object. A row with missing values is still added.
    CSupportObject row;
    ReadPrinterString(sub, u"AIONAME", &row.aioName);
    ReadPrinterString(sub, u"DRVRSRCFILE", &row.resourceFile);
    ReadPrinterString(sub, u"ModelNumber", &row.modelNumber);
    ReadPrinterString(sub, u"PDL", &row.pdl);
    ReadPrinterString(sub, u"PrinterModel", &row.printerModel);
    ReadPrinterString(sub, u"PSdrv", &row.psDriver);
    ReadPrinterString(sub, u"DrvLangFile", &row.langFile);
    DWORD id = 0;
    // The registry holds an unsigned number, and the cast brings back negative ones: 0xFFFFFF9B
    // becomes -101. When the read fails, the id stays -1.
    if (ReadPrinterDWord(sub, u"DrvLangStrID", &id) == 0) row.langStringId = static_cast<int32_t>(id);
    ReadPrinterString(sub, u"DrvVerFile", &row.versionFile);
    row.driverName = sub;
    rows_.push_back(row);
  }
  return 0;
}

// The query is overwritten with the whole matching row, so a caller that goes on searching must
// set up a new query for each call, or it would look for a copy of the last row. If rows 0 and 2
// match, the cursor goes from 0 to 1, then to 3, and with three rows the next call returns false.
bool CUpdateSupport::FindNextSupport(CSupportObject* query, size_t* cursor) const {
  for (size_t i = *cursor; i < rows_.size(); ++i) {
    const CSupportObject& r = rows_[i];
    if (MatchField(query->aioName, r.aioName) && MatchField(query->driverName, r.driverName) &&
        MatchField(query->resourceFile, r.resourceFile) && MatchField(query->modelNumber, r.modelNumber) &&
        MatchField(query->pdl, r.pdl) && MatchField(query->printerModel, r.printerModel) &&
        MatchField(query->psDriver, r.psDriver) && MatchField(query->langFile, r.langFile) &&
        (query->langStringId == -1 || query->langStringId == r.langStringId) &&
        MatchField(query->versionFile, r.versionFile)) {
      *query = r;
      *cursor = i + 1;
      return true;
    }
  }
  *cursor = rows_.size();
  return false;
}

// ---- The update data

CUpdateInfoData::CUpdateInfoData() {
  support.ReadPrinterRecords();
  ResetUpdateData();
}

// The constructor runs this too, so its values replace the member initialisers, as with
// connectionKind. openReason, startMode and the start and end times are not touched. A new member
// that belongs to a single run has to be added here.
void CUpdateInfoData::ResetUpdateData() {
  model.clear();
  printer.clear();
  port.clear();
  portOption.clear();
  firmwareFile.clear();
  connectionKind = 0;
  ipVersion = 0;
  resultSoftware = resultFirmware = resultVqa = resultZhl = 0;
  installedSoftwareDate = offeredSoftwareDate = 0;
  installedVqa = offeredVqa = installedZhl = offeredZhl = Version4{};
  choicesFw.clear();
  choicesDrv.clear();
  choicesSsw.clear();
  choicesVqa.clear();
  choicesZhl.clear();
  drivers.clear();
  descriptionRoute = 0;
  deviceHigh = deviceLow = offeredHigh = offeredLow = 0;
  deviceVForm = deviceMcu = offeredVForm = offeredMcu = Version4{};
  afterFirmware = 0;
  refusals.clear();
  firmwareForm = kFirmwareInvalid;
}

// ---- Choice lists

int ListRegisteredModels(std::vector<std::u16string>* models) { return ListModels(models, false); }

int ListToolModels(std::vector<std::u16string>* models) { return ListModels(models, true); }

int ReadSelectionList(const char16_t* valueName, const std::vector<std::u16string>& models, ChoiceList* list) {
  list->clear();
  CReg store;
  if (store.Open(HKEY_CURRENT_USER, kChoiceKey, KEY_READ | KEY_SET_VALUE) != ERROR_SUCCESS) return 0;
  // The index advances only past a key that stays, so the increment is left to each branch.
  for (DWORD i = 0; i < 100000;) {
    char16_t name[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    const LONG status = store.EnumKey(i, name, &length);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) {
      ++i;
      continue;
    }
    const std::u16string model(name, length);
    CReg key;
    if (key.Open(HKEY_CURRENT_USER, (std::u16string(kChoiceKey) + u"\\" + model).c_str(),
                 KEY_READ | KEY_SET_VALUE) != ERROR_SUCCESS) {
      ++i;
      continue;
    }
    if (Contains(models, model)) {
      // Every product's stored choice is the user's: it is read, not assumed.
      DWORD state = 0;
      // A missing value or a state other than 1 and 2 keeps the model out of the list.
      // BuildProductLists then treats it as new and gives it the default.
      if (key.QueryDWordValue(&state, valueName) == ERROR_SUCCESS && (state == 1 || state == 2))
        list->push_back(CUpdateInfo(model, static_cast<int>(state)));
      ++i;
      continue;
    }
    // Only this product's value is removed, and the key goes once nothing else is in it. If an
    // unregistered model holds FW and DRV, the FW pass leaves the key with one value and the DRV
    // pass deletes it. A registered model without tools loses just its VQA and ZHL values, because
    // those passes get the shorter model list.
    key.DeleteValue(valueName);
    DWORD values = 0, subKeys = 0;
    const bool empty = key.QueryInfoKey(nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                                        nullptr, nullptr) == ERROR_SUCCESS &&
                       values == 0 && subKeys == 0;
    // Windows removes a deleted key only after its last handle is closed, and the index is kept on
    // the assumption that the key is gone at once.
    key.Close();
    if (empty && store.DeleteKey(model.c_str()) == ERROR_SUCCESS) continue;  // the next key moved to index i
    ++i;
  }
  return 1;
}

namespace {

bool AddModels(ChoiceList* list, const std::vector<std::u16string>& models, int state) {
  bool added = false;
  for (const std::u16string& model : models) {
    // Case is ignored here, so two registered spellings of one model give a single entry, with the
    // first spelling.
    const bool listed = std::any_of(list->begin(), list->end(), [&](const CUpdateInfo& e) { return SameNoCase(e.model, model); });
    if (listed) continue;
    list->push_back(CUpdateInfo(model, state));
    added = true;
  }
  return added;
}

}  // namespace

bool AddMissingModels(ChoiceList* list, int productBit) {
  std::vector<std::u16string> models;
  // If the Printers key cannot be opened the list of models stays empty, so nothing is added and
  // the result is false.
  ListRegisteredModels(&models);
  return AddModels(list, models, productBit == kProductFirmware ? 1 : 2);
}

bool AddMissingToolModels(ChoiceList* list, int productBit) {
  // Only the two tools have their own model list; another product bit leaves the list unchanged.
  if (productBit != kProductVqa && productBit != kProductZhl) return false;
  std::vector<std::u16string> models;
  ListToolModels(&models);
  return AddModels(list, models, 2);
}

// The first entry with state 1 or 2 decides; an entry with another state is passed over. Callers
// must keep 0 and -1 apart, as MarkSuspended does.
int IsProductSelected(const ChoiceList& list, const std::u16string& model) {
  for (const CUpdateInfo& e : list) {
    if (!SameNoCase(e.model, model)) continue;
    if (e.state == 1) return 1;
    if (e.state == 2) return 0;
  }
  return -1;
}

bool CollectSelectedModels(const ChoiceList& list, std::vector<std::u16string>* models) {
  if (!models) return false;
  for (const CUpdateInfo& e : list)
    if (e.state == 1 && !Contains(*models, e.model)) models->push_back(e.model);
  return true;
}

int ReadCheckSettings(CUpdateInfoData* data) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    CReg key;
    if (key.Open(root, kUpdaterKey, KEY_READ) != ERROR_SUCCESS) continue;
    DWORD update = 0, day = 0;
    // Both values must come from the same root. If HKCU has UPDATE but no DAY, and HKLM has 1 and
    // 7, the result is 1 and 7 and the return value is 0.
    if (key.QueryDWordValue(&update, u"UPDATE") == ERROR_SUCCESS && key.QueryDWordValue(&day, u"DAY") == ERROR_SUCCESS) {
      data->checkUpdate = static_cast<int>(update);
      data->checkDays = static_cast<int>(day);
      return root == HKEY_CURRENT_USER ? 1 : 0;
    }
  }
  data->checkUpdate = 1;
  data->checkDays = 30;
  return 0;
}

int LoadModelChoices(CUpdateInfoData* data) {
  int existed = 1;
  CReg key;
  if (key.Open(HKEY_CURRENT_USER, kChoiceKey, KEY_READ) != ERROR_SUCCESS) {
    existed = 0;
    // The key is made before the lists are read because ReadSelectionList only opens it. The five
    // lists are then empty, and BuildProductLists fills them with defaults.
    key.Create(HKEY_CURRENT_USER, kChoiceKey, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS);
  }
  key.Close();
  std::vector<std::u16string> models, toolModels;
  ListRegisteredModels(&models);
  ListToolModels(&toolModels);
  ReadSelectionList(u"FW", models, &data->choicesFw);
  ReadSelectionList(u"DRV", models, &data->choicesDrv);
  ReadSelectionList(u"SSW", models, &data->choicesSsw);
  ReadSelectionList(u"VQA", toolModels, &data->choicesVqa);
  ReadSelectionList(u"ZHL", toolModels, &data->choicesZhl);
  return existed;
}

// Call this after LoadModelChoices, so that a stored choice is already listed and does not get a
// default beside it.
int BuildProductLists(CUpdateInfoData* data) {
  AddMissingModels(&data->choicesFw, kProductFirmware);
  AddMissingModels(&data->choicesDrv, kProductDriver);
  const bool added = AddMissingModels(&data->choicesSsw, kProductSoftware);
  AddMissingToolModels(&data->choicesVqa, kProductVqa);
  AddMissingToolModels(&data->choicesZhl, kProductZhl);
  return added ? 1 : 0;
}

bool SaveProductSelection(const char16_t* valueName, const ChoiceList& list) {
  if (list.empty()) return false;
  for (const CUpdateInfo& e : list) {
    CReg key;
    // Create opens a key that already exists, so the values of the other products under the same
    // model are kept. A model whose key cannot be opened is skipped, and the function still
    // returns true.
    if (key.Create(HKEY_CURRENT_USER, (std::u16string(kChoiceKey) + u"\\" + e.model).c_str(), nullptr,
                   REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS) != ERROR_SUCCESS)
      continue;
    key.SetDWordValue(static_cast<DWORD>(e.state), valueName);
  }
  return true;
}

bool BuildDriverList(const std::vector<std::u16string>& names, std::vector<CUpdateDriverInfo>* drivers) {
  if (!drivers) return false;
  for (const std::u16string& name : names) {
    // A new record has both results at 0, which lets a later unforced SetStatusAll fill it.
    CUpdateDriverInfo record;
    record.driverName = name;
    drivers->push_back(record);
  }
  return true;
}

void SetStatusAll(std::vector<CUpdateDriverInfo>* drivers, int result, bool force) {
  for (CUpdateDriverInfo& d : *drivers) {
    // An earlier decision survives an unforced write: with result 3, a record at 1 keeps its
    // results and a record at 0 gets 3 on both sides. A cancellation replaces either.
    if (d.result32 == 0 || result == kResultCancelled || force) {
      d.result32 = result;
      d.result64 = result;
    }
  }
}

void SetStatus(int* target, int result, bool force) {
  if (*target == 0 || result == kResultCancelled || force) *target = result;
}

void MarkSuspended(CUpdateInfoData* data) {
  const std::u16string& m = data->model;
  if (IsProductSelected(data->choicesDrv, m) == 1) SetStatusAll(&data->drivers, kResultCancelled, true);
  if (IsProductSelected(data->choicesSsw, m) == 1) data->resultSoftware = kResultCancelled;
  if (IsProductSelected(data->choicesFw, m) == 1) data->resultFirmware = kResultCancelled;
  // The tools need all three answers: a chosen tool is cancelled, an unlisted one becomes not
  // offered and so drops out of the log, and one that is listed but not chosen keeps its result.
  const int vqa = IsProductSelected(data->choicesVqa, m), zhl = IsProductSelected(data->choicesZhl, m);
  if (vqa == 1) data->resultVqa = kResultCancelled;
  if (vqa == -1) data->resultVqa = kResultNotOffered;
  if (zhl == 1) data->resultZhl = kResultCancelled;
  if (zhl == -1) data->resultZhl = kResultNotOffered;
}

// ---- Printers

unsigned CountDriverPrinters(const std::u16string& driverName, std::vector<std::u16string>* printers) {
  DWORD needed = 0, count = 0;
  // The first call only asks for the buffer size. If it reports none, there are no printers to
  // count. The texts in the records point into the buffer, so it must outlive the loop.
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  if (!needed) return 0;
  std::vector<BYTE> list(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, list.data(), needed, &needed, &count)) return 0;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(list.data());
  unsigned n = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (!info[i].pDriverName || !SameNoCase(driverName, info[i].pDriverName)) continue;
    ++n;
    if (printers) printers->push_back(info[i].pPrinterName);
  }
  return n;
}

unsigned FindModelPrinters(const CUpdateSupport& support, const std::u16string& model,
                           std::vector<std::u16string>* printers) {
  std::vector<std::u16string> drivers;
  size_t cursor = 0;
  while (cursor < support.Rows().size()) {
    // A new query is needed on each pass, because FindNextSupport fills the old one with the row
    // it found.
    CSupportObject query;
    query.printerModel = model;
    if (!support.FindNextSupport(&query, &cursor)) break;
    if (!Contains(drivers, query.driverName)) drivers.push_back(query.driverName);
  }
  // A printer has one driver and each driver is listed once, so the sum counts no printer twice.
  unsigned total = 0;
  for (const std::u16string& d : drivers) total += CountDriverPrinters(d, printers);
  return total;
}

// The search stops at the first printer with a pending job. A model without local printers gives
// 0.
int IsAnyPrinterBusy(const CUpdateSupport& support, const std::u16string& model) {
  std::vector<std::u16string> printers;
  FindModelPrinters(support, model, &printers);
  for (const std::u16string& p : printers)
    if (PrinterHasPendingJob(p)) return 1;
  return 0;
}

bool GetSupportedPrinters(std::vector<std::u16string>* printers) {
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> list(needed ? needed : 1);
  if (needed && !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, list.data(), needed, &needed, &count)) return false;
  // With no buffer needed there are no records, so the count is forced to 0 and the loop below
  // never reads the one-byte placeholder. That case still returns true; only a failed second call
  // returns false.
  if (!needed) count = 0;
  std::vector<std::u16string> drivers;
  CReg key;
  // Without the Printers key no driver name can match, so nothing is appended and the function
  // still succeeds.
  if (key.Open(HKEY_LOCAL_MACHINE, kPrintersKey, KEY_READ) == ERROR_SUCCESS) drivers = SubKeys(key);
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(list.data());
  for (DWORD i = 0; i < count; ++i)
    if (info[i].pDriverName && info[i].pPrinterName && Contains(drivers, info[i].pDriverName))
      printers->push_back(info[i].pPrinterName);
  return true;
}

// ---- The companion tools' programs

int ReadToolValue(const std::u16string& keyPath, const char16_t* valueName, std::u16string* text) {
  CReg key;
  if (key.Open(HKEY_LOCAL_MACHINE, keyPath.c_str(), KEY_READ) != ERROR_SUCCESS) return -1;
  // Reading into a local text first leaves the caller's text unchanged when the value cannot be
  // read.
  std::u16string value;
  if (key.QueryString(valueName, &value, 260) != ERROR_SUCCESS) return -2;
  *text = value;
  return 0;
}

int ReadVqaProgram(const std::u16string& toolKey, std::u16string* path) {
  return ReadToolValue(std::u16string(kToolKeysRoot) + u"\\" + toolKey, u"VQANAME", path);
}

int ReadZhlProgram(const std::u16string& toolKey, std::u16string* path) {
  return ReadToolValue(std::u16string(kToolKeysRoot) + u"\\" + toolKey, u"ZHLNAME", path);
}

}  // namespace qvupd
