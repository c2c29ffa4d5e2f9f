// The update data of one wizard run: the model and printer, the printer's
// connection, the per-user choices of each product, the registered printer
// drivers of the suite, one record per driver of the model, and every
// product's versions and result.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qvupd/Versions.h"

namespace qvupd {

// Product kinds as the choice lists, the tabs and a run's mask know them.
enum ProductKind : int { kProductDriver = 1, kProductSoftware = 2, kProductFirmware = 4, kProductVqa = 16, kProductZhl = 32 };

// A result of one product: 0 not decided, 1 updated, 5 updated and the
// computer must restart, 2 cancelled, 3 failed, -1 not necessary, 4 not
// offered.
enum UpdateResult : int {
  kResultNone = 0, kResultUpdated = 1, kResultCancelled = 2, kResultFailed = 3, kResultNotOffered = 4,
  kResultRestart = 5, kResultNotNecessary = -1
};

inline constexpr const char16_t* kChoiceKey = u"Software\\Quorvel\\Updater\\PrinterModel";

// One entry of a choice list: a model and 1 chosen, 2 not.
struct CUpdateInfo {
  CUpdateInfo() = default;
  CUpdateInfo(std::u16string m, int s) : model(std::move(m)), state(s) {}
  virtual ~CUpdateInfo() = default;
  std::u16string model;
  int state = 0;
};
using ChoiceList = std::vector<CUpdateInfo>;

// One registered printer driver (a subkey of the Printers key), also used
// as a query: an empty text or DrvLangStrID -1 matches anything.
struct CSupportObject {
  virtual ~CSupportObject() = default;
  void Reset() { *this = CSupportObject(); }
  std::u16string driverName, aioName, resourceFile, modelNumber, pdl, printerModel, psDriver, langFile;
  int32_t langStringId = -1;
  std::u16string versionFile;
};

class CUpdateSupport {
 public:
  CUpdateSupport() = default;
  virtual ~CUpdateSupport() = default;
  // The rows of the Printers key in enumeration order: 0, -1 without it.
  int ReadPrinterRecords();
  // 0 read, -1 key cannot be opened, -2 value unreadable (the text or value
  // keeps what it held).
  static int ReadPrinterString(const std::u16string& subKey, const char16_t* name, std::u16string* text);
  static int ReadPrinterDWord(const std::u16string& subKey, const char16_t* name, DWORD* value);
  // From *cursor on, the next row matching the query's non-empty fields
  // (any case); copied into the query, the cursor moved past it.
  bool FindNextSupport(CSupportObject* query, size_t* cursor) const;
  const std::vector<CSupportObject>& Rows() const { return rows_; }
  std::vector<CSupportObject>& Rows() { return rows_; }

 private:
  std::vector<CSupportObject> rows_;
};

// One installed driver of the model in the run.
struct CUpdateDriverInfo {
  virtual ~CUpdateDriverInfo() = default;
  std::u16string driverName;
  std::u16string modelText;  // ModelNumber, or ModelNumber "_" PDL
  std::u16string file32, file64;
  int languageIndex = 0;
  int module32 = -1, module64 = -1;
  int result32 = 0, result64 = 0;
  Version4 installed32, installed64;
  Version4 offered32, offered64;
  int after32 = 0, after64 = 0;
};

// A line the run adds to its log entry: a package that was refused.
struct RefusalNote {
  std::u16string package;
  int reason = 0;  // RunRefusal
};

struct CUpdateInfoData {
  CUpdateInfoData();
  virtual ~CUpdateInfoData() = default;
  // Everything of one run back to its start (the settings and the support
  // table stay).
  void ResetUpdateData();

  std::u16string model;
  int checkUpdate = 1;
  int checkDays = 30;
  std::u16string printer;
  std::u16string port;
  int connectionKind = -1;
  int ipVersion = 0;
  std::u16string portOption;
  int resultSoftware = 0, resultFirmware = 0, resultVqa = 0, resultZhl = 0;
  // The service software's packaged dates and the two tools' versions:
  // what is installed, what the server offers.
  uint32_t installedSoftwareDate = 0, offeredSoftwareDate = 0;
  Version4 installedVqa, offeredVqa, installedZhl, offeredZhl;
  std::u16string firmwareFile;
  int openReason = 0;  // of the settings dialog: 0, 1 first use, 2 new model, 3 handled
  int startMode = 0;   // 1 for a printer, 2 for a model
  ChoiceList choicesFw, choicesDrv, choicesSsw, choicesVqa, choicesZhl;
  CUpdateSupport support;
  std::vector<CUpdateDriverInfo> drivers;
  int descriptionRoute = 0;
  // The firmware: the device's values before the update, the offered ones.
  int firmwareForm = kFirmwareInvalid;
  uint32_t deviceHigh = 0, deviceLow = 0;
  Version4 deviceVForm, deviceMcu;
  uint32_t offeredHigh = 0, offeredLow = 0;
  Version4 offeredVForm, offeredMcu;
  int afterFirmware = 0;
  std::vector<RefusalNote> refusals;
  SYSTEMTIME startTime{}, endTime{};
};

// ---- Choice lists and the registered drivers

// The distinct PrinterModel values of the Printers rows (enumeration
// order), appended to `models`; the number of entries, -1 without the key.
int ListRegisteredModels(std::vector<std::u16string>* models);
// The same for the rows that have an AIONAME (the models with tools).
int ListToolModels(std::vector<std::u16string>* models);
// The choice list of `valueName` ("FW", "DRV", "SSW", "VQA", "ZHL") from
// the model subkeys of HKCU ...\PrinterModel: every stored choice is read;
// models no longer registered lose the value (and an empty key goes). 1
// read, 0 without the key (the list is then empty).
int ReadSelectionList(const char16_t* valueName, const std::vector<std::u16string>& models, ChoiceList* list);
// Appends the registered models the list lacks: chosen for firmware (bit
// 4), not chosen otherwise; true when one was added.
bool AddMissingModels(ChoiceList* list, int productBit);
bool AddMissingToolModels(ChoiceList* list, int productBit);
// 1 chosen, 0 not, -1 not listed (any case).
int IsProductSelected(const ChoiceList& list, const std::u16string& model);
inline int CountModelSupport(const ChoiceList& list, const std::u16string& model) {
  return IsProductSelected(list, model) == 1 ? 1 : 0;
}
bool CollectSelectedModels(const ChoiceList& list, std::vector<std::u16string>* models);
// HKCU UPDATE and DAY, else HKLM, else 1 and 30; 1 only when both came from
// HKCU.
int ReadCheckSettings(CUpdateInfoData* data);
// 1 when the HKCU choice key existed (0: made now); the five lists read.
int LoadModelChoices(CUpdateInfoData* data);
// The registered models every list lacks added; 1 when the service
// software's list (the new-model sign) received one.
int BuildProductLists(CUpdateInfoData* data);
// Writes the states of a list under HKCU ...\PrinterModel\<model>.
bool SaveProductSelection(const char16_t* valueName, const ChoiceList& list);

// One record per name, appended.
bool BuildDriverList(const std::vector<std::u16string>& names, std::vector<CUpdateDriverInfo>* drivers);
// Writes `result` into both results of each record whose x86 result is 0,
// or always for result 2 or a forced write.
void SetStatusAll(std::vector<CUpdateDriverInfo>* drivers, int result, bool force);
// A single result by the same rule.
void SetStatus(int* target, int result, bool force);
// A suspend of the computer during a run: the products the user chose for
// the model are cancelled (the driver records forced).
void MarkSuspended(CUpdateInfoData* data);

// The local printers of the model (through its drivers' rows); their
// number, names appended when a list is given.
unsigned FindModelPrinters(const CUpdateSupport& support, const std::u16string& model,
                           std::vector<std::u16string>* printers);
unsigned CountDriverPrinters(const std::u16string& driverName, std::vector<std::u16string>* printers);
// The local printers whose driver is named exactly (case counts) by a
// subkey of the Printers key, in the spooler's order; false when the
// printers cannot be listed.
bool GetSupportedPrinters(std::vector<std::u16string>* printers);

// ---- The companion tools' programs

// Where each tool key (a row's AIONAME) keeps the two tools' program paths.
inline constexpr const char16_t* kToolKeysRoot = u"Software\\Wow6432Node\\Quorvel\\Pellandor";
// A text value (at most 259 characters) of any HKLM key: 0 read, -1 the key
// cannot be opened, -2 the value cannot be read.
int ReadToolValue(const std::u16string& keyPath, const char16_t* valueName, std::u16string* text);
// VQANAME (the address-book tool) and ZHLNAME (the scan-button tool) of the
// tool key's subkey: as ReadToolValue.
int ReadVqaProgram(const std::u16string& toolKey, std::u16string* path);
int ReadZhlProgram(const std::u16string& toolKey, std::u16string* path);
// 1 when a local queue of the model holds a job not yet printed.
int IsAnyPrinterBusy(const CUpdateSupport& support, const std::u16string& model);

}  // namespace qvupd
