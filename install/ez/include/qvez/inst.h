// The start-up tool core's installer object: its selection and silent mode,
// the driver kinds with their predicates and model lists, string-list
// helpers, and the printer, driver and default-printer queries.
//
// The lists it fills are once per process, shared by every object and
// emptied when any object is destroyed: one object is in use at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>
#include <string>

#include "qvez/model.h"
#include "qvez/records.h"
#include "windows.h"

namespace qvez {
struct DataKind;
}
using KZEzUIntArray = std::vector<unsigned>;

// The settings of one printer parked while its driver is replaced: the size
// slots and the temporary file of each kind of data.
struct KZEzVersionUpRecord {
  int32_t sizes[25] = {};
  std::string files[22];
};
// The record the savers and loaders use when called without a data folder;
// none at load.
KZEzVersionUpRecord*& KZEzCurrentRecord();

class CKZEzInst {
 public:
  CKZEzInst();
  ~CKZEzInst();
  CKZEzInst(const CKZEzInst&) = default;
  CKZEzInst& operator=(const CKZEzInst&) = default;

  void SetSilentMode(int flag) { silent_ = flag; }
  int IsSilentMode() const { return silent_; }
  void SetDrvKind(int kind) { drvKind_ = kind; }
  int GetDrvKind() const { return drvKind_; }
  int GetOsKind() const { return osKind_; }
  // Up to 31 characters; a longer pattern is refused (false), the old one kept.
  int SetFormName(const char* pattern);
  const char* GetFormName() const { return formName_; }
  // Silent: the exit code; otherwise the text, or the last error's system
  // text for a null text.
  void SilentMessageBox(int code, const char* text) const;

  // ---- Driver kinds ----
  static int IsPLIDriver(int kind);
  static int IsKOVADriver(int kind);
  static int IsQTL2Driver(int kind);
  static int IsiDPFDriver(int kind);
  static int IsPFDriver(int kind);
  static int IsNotPFDriver(int kind);
  static int IsNotPFDriverOld(int kind);
  static int IsDefinePaperG2(int kind);
  static int IsDefinePaperG3(int kind);
  // The driver's devmode version text of a kind ("80.16"; "" for 0-17 and
  // outside the kinds).
  static const char* DriverVersionText(int kind);

  void SetSupportModelList(int kind, const KZEzStringList* list);
  void GetSupportModelList(int kind, KZEzStringList& out);
  void SetSupportFAXModelList(const KZEzStringList* list);
  const KZEzStringList& GetSupportFAXModelList() const;
  void GetPLIModelList(KZEzStringList& out);
  void GetKOVAModelList(KZEzStringList& out);
  void GetQTL2ModelList(KZEzStringList& out);
  void GetStampG1ModelList(KZEzStringList& out);
  void GetPaperMarginG1ModelList(KZEzStringList& out);
  int IsDriverInfoForThisOS(unsigned long version) const;

  // ---- String lists ----
  // Ascending by unsigned bytes; equal strings keep their order.
  static void SortStringList(KZEzStringList& list);
  static void SortStringList(KZEzStringList& list, KZEzStringList& paired);
  static void GetFileInDirectory(const char* folder, const char* pattern, KZEzStringList& out);
  static int CombineList(KZEzStringList& a, const KZEzStringList& b);

  // ---- Printers and drivers ----
  int IsExistPrinter(const char* name) const;
  int IsExistPrinterDriver(const char* name) const;
  int GetPrinterList(KZEzStringList** names, KZEzStringList** drivers, int withConnections) const;
  int GetPrinterDriverList(KZEzStringList** out) const;
  std::string GetDriverName(const char* printer) const;
  int GetDataFileName(const char* driver, char* out) const;
  int GetPrinterComment(const char* printer, char* out) const;  // cut to a MAX_PATH buffer
  // The whole comment, for the checks of its length.
  int GetPrinterComment(const char* printer, std::string* comment) const;
  int IsNetworkSharedPrinter(const std::string& printer, int* out) const;
  void GetDefaultPrinterKZ(char* out) const;
  int SetDefaultPrinterKZ(const char* printer) const;


  // ---- INF reading ----
  // The usable INF files (right signature, a driver kind of the supported
  // model lists, the kind's devmode version) of PATH.INI's folders, else of
  // the program's folder; *usedPathFile 1 when PATH.INI named them.
  int SetDriverPath(int ignorePathFile, int* usedPathFile);
  int SetDriverPathIn(const char* programFolder, int ignorePathFile, int* usedPathFile);
  KZEzStringList* GetModelNameList();
  int SelectModelName(const char* model);
  const char* GetModelName() const { return modelName_; }
  const char* GetInfPath() const { return infPath_; }
  const char* GetInfFolder() const { return infFolder_; }
  // The folder SetDriverPath searched: the installation source, which holds
  // the installer and the monitor files a set-up disk takes.
  const char* GetSourceFolder() const { return sourceFolder_; }
  void GetInfDrvKind(const char* inf, int* kind);
  int GetInfByModelName(const char* model, char* inf, char* folder, char* file) const;
  // The key's value in the INF's models section decorated for the running
  // Windows ("[Manufacturer]"'s best decoration); its length, 0 when missing.
  unsigned long GetModelSectionName(const char* inf, const char* key, char* out, unsigned long size) const;
  int GetDataSection(const char* inf, const char* model, _KZPRTINS_INFO* info);
  // Parallel lists, one entry per file; every name the INF gives is a bare
  // file name (else the call fails as an unreadable INF).
  int GetCopyFiles(const char* inf, const char* model, KZEzStringList& sources, KZEzStringList& folders,
                   KZEzStringList& targets);
  int IsUseCoreDriverInf(const char* model, const char* inf) const;
  int GetCoreDriverSectionList(const char* inf, const char* model, KZEzStringList& out) const;
  int GetCoreDriverDataSectionName(const char* inf, const char* model, std::string& out);
  int GetCoreDrvInfFile(std::string& out) const;
  int GetCoreDriverFiles(const char* inf, const char* model, const char* tempFolder, KZEzStringList& sources,
                         KZEzStringList& targets, KZEzStringList& folders);
  static int CheckGUID(const char* text);
  // The media folder of a file (the INF's folder joined with its disk's
  // folder, which stays below it).
  int GetSourceDisksPath(const char* file, char* outFolder, const char* inf) const;
  void GetSourceDisksSubPath(const char* file, const char* folder, char* outSubFolder) const;
  int GetAddRegistry(const char* inf, const char* model, KZEzStringList& out) const;
  // root, subkey, value name, flags, value; the flags read as a number.
  static int SplitAddRegistry(const char* line, HKEY* root, char* subkey, char* valueName, char* value);
  static int SplitAddRegistry(const char* line, HKEY* root, char* subkey, char* valueName, char* value,
                              DWORD* flags);
  void GetDefineString(const char* token, char* out) const;
  void GetManufacturer(char* out) const;
  void GetOemUrl(const char* manufacturer, char* out) const;
  int GetSourceDriverFileName_iDPF(const char* inf, const char* model, char* out);
  int GetInstallDriverFileName_iDPF(const char* inf, const char* model, char* out);

 protected:
  // The model's install section (by driver kind), cut at its first comma.
  std::string InstallSection(const char* inf, const char* model, unsigned long size) const;
  std::string DecoratedInstallSection(const char* inf, const char* model, unsigned long size) const;

 public:

  // ---- Printer data files ----
  // The size slots (the layout of _KZEZ_FILESIZE_INFO), then the three
  // favourite and four user-setting file sizes.
  uint32_t* FileSizes() { return fileSizes_; }
  void SetFileSizes(const _KZEZ_FILESIZE_INFO& sizes) { std::memcpy(fileSizes_, &sizes, sizeof sizes); }
  _KZEZ_FILESIZE_INFO GetFileSizes() const {
    _KZEZ_FILESIZE_INFO sizes;
    std::memcpy(&sizes, fileSizes_, sizeof sizes);
    return sizes;
  }
  int16_t GetModelNo() const { return modelNo_; }
  void SetDataFilesInfo();
  void GetDataFilesInfo(KZEzStringList** names, KZEzUIntArray** sizes) const;
  void SetUserFilesInfo(int index);
  void GetUserFilesInfo(KZEzStringList** names, KZEzUIntArray** sizes) const;
  void GetDriverFilesInfo(KZEzStringList** names, KZEzUIntArray** sizes) const;
  static void EnumValues(HKEY root, const char* subkey, KZEzStringList& out);
  void MakeDefaultPrivateEnv(BYTE* block) const;

  // The data kinds every driver kind shares. A saver without a data folder
  // writes a temporary file named in the current version-up record.
  int CheckDevmodeSize(const char* printer, unsigned long size) const;
  int SaveDefaultDevMode(const char* printer, const char* folder);
  int LoadDefaultDevMode(const char* printer, const char* folder, const char* fromVersion = nullptr,
                         const char* toVersion = nullptr);
  int SaveDevModeUser(const char* printer, const char* folder);
  int LoadDevModeUser(const char* printer, const char* folder, const char* fromVersion = nullptr,
                      const char* toVersion = nullptr);
  int SavePrinterData(const char* printer, const char* folder);
  int LoadPrinterData(const char* printer, const char* folder, const char* fromVersion = nullptr,
                      const char* toVersion = nullptr);
  int SaveFontSubTable_NT(const char* printer, const char* folder);
  int LoadFontSubTable_NT(const char* printer, const char* folder);
  int SaveFontSubTable_95(const char* printer, const char* folder);
  int LoadFontSubTable_95(const char* printer, const char* folder);
  int SaveCommonCustomForms(const char* printer, const char* folder);
  int LoadCommonCustomForms(const char* printer, const char* folder);
  int LoadDefinePaper_NT(const char* printer, const std::vector<BYTE>& printerData);
  // The 1-based place of the printer's form of that name; *paper is left as
  // it was when no form matches.
  int GetPaperID(const char16_t* printer, const char16_t* form, DWORD* paper) const;
  static int IsPrinterCustomForms(const char* form);
  int GetBackupKey(const char* printer, WORD* key) const;
  int SetBackupKey(const char* printer, WORD key) const;
  // Where the backup key lies in "Default DevMode" for this kind and OS.
  size_t BackupKeyOffset() const;

  // ---- Registry text files and the iDPF properties ----
  // root\subkey into the file (nothing when the key is missing); *size the
  // file's bytes.
  int SaveRegKey(HKEY root, const char* file, const char* subkey, unsigned long* size, const char* const* names,
                 int count);
  int LoadRegKey(HKEY root, const char* file, const char* subkey, unsigned long size);
  int SaveiDPFProperties(const char* printer, const char* folder);
  int LoadiDPFProperties_iDPF(const char* printer, const char* folder);

  // ---- Properties ----
  // Every data file of the printer for its driver kind; the record gets the
  // sizes and the data-file list is rebuilt.
  int SaveProperties(const char* printer, const char* folder, _KZEZ_FILESIZE_INFO* record);
  int LoadProperties(const char* printer, const char* folder, const _KZEZ_FILESIZE_INFO* record);

  // ---- The KOVA family's data files ----
  // Records are read in the sizes of the OS that saved them (the disk's
  // INI names it; -1: this machine's).
  void SetSourceOsKind(int os) { sourceOsKind_ = os; }
  int SaveNonDevKOVA(const char* printer, const char* folder);
  int LoadNonDevKOVA(const char* printer, const char* folder);
  int SaveSPInfoKOVA(const char* printer, const char* folder);
  int LoadSPInfoKOVA(const char* printer, const char* folder);
  int SaveTMBInfoKOVA(const char* printer, const char* folder);
  int LoadTMBInfoKOVA(const char* printer, const char* folder);
  int SavePaperMarginKOVA(const char* printer, const char* folder);
  int LoadPaperMarginKOVA(const char* printer, const char* folder);
  int SaveFaxSendListKOVA(const char* printer, const char* folder);
  int LoadFaxSendListKOVA(const char* printer, const char* folder);
  int SaveNonDevUserKOVA(const char* printer, const char* folder);
  int LoadNonDevUserKOVA(const char* printer, const char* folder);
  int SaveSPInfoUserKOVA(const char* printer, const char* folder);
  int LoadSPInfoUserKOVA(const char* printer, const char* folder);
  int SaveTMBInfoUserKOVA(const char* printer, const char* folder);
  int LoadTMBInfoUserKOVA(const char* printer, const char* folder);
  int SavePaperMarginUserKOVA(const char* printer, const char* folder);
  int LoadPaperMarginUserKOVA(const char* printer, const char* folder);
  int SaveSenderInfoKOVA(const char* folder);
  int LoadSenderInfoKOVA(const char* folder);
  int SaveStampsKOVA(const char* printer, const char* folder);
  int LoadStampsKOVA(const char* printer, const char* folder);
  int SaveFavoriteKOVA(const char* printer, const char* folder);
  int LoadFavoriteKOVA(const char* printer, const char* folder);
  int SaveDefinePaperKOVA_NT(const char* printer, const char* folder);
  int LoadDefinePaperKOVA_NT(const char* printer, const char* folder);
  // One favourite's FAVORITE_nn, DEVMODE_nn and PAPERMARGIN_nn (size slots 25-27).
  int SaveFavoriteSettingKOVA(HKEY favorite, int index, const char* folder);
  int LoadFavoriteSettingKOVA(HKEY favorite, int index, const char* folder);
  int SaveFavoriteDevModeKOVA(HKEY favorite, int index, const char* folder);
  int LoadFavoriteDevModeKOVA(HKEY favorite, int index, const char* folder);
  int SaveFavoritePaperMarginKOVA(HKEY favorite, int index, const char* folder);
  int LoadFavoritePaperMarginKOVA(HKEY favorite, int index, const char* folder);
  size_t MarginRecordBytes() const;
  size_t SenderRecordBytes() const;
  size_t StampDataBytes() const;
  int DefinePaperForms() const;
  bool SourceIsNt() const;

 protected:
  int SaveChunks(const char* printer, const char* folder, const qvez::DataKind& kind, const char* chunk,
                 const char* sizeName);
  int LoadChunks(const char* printer, const char* folder, const qvez::DataKind& kind, const char* chunk,
                 const char* sizeName);
  int SaveUserValue(const char* printer, const char* folder, const qvez::DataKind& kind, const char* value,
                    const char* sizeName);
  int LoadUserValue(const char* printer, const char* folder, const qvez::DataKind& kind, const char* value,
                    const char* sizeName);
  int SaveRecords(HKEY key, const char* sub, const char* folder, const qvez::DataKind& kind, size_t record);
  int OpenStampMarginKey(const char* printer, HKEY* key) const;
  int sourceOsKind_ = -1;

 public:
  // ---- The PLI and QTL2 families' data files ----
  // The version word is the old driver's in a driver update (0 with a data folder).
  int SaveSubPLI_95(const char* printer, const char* folder);
  int LoadSubPLI_95(const char* printer, const char* folder);
  int SavePrivateEnvPLI_95(const char* printer, const char* folder, uint16_t version);
  int LoadPrivateEnvPLI_95(const char* printer, const char* folder, uint16_t version);
  int SaveFaxInfoPLI_95(const char* printer, const char* folder);
  int LoadFaxInfoPLI_95(const char* printer, const char* folder, uint16_t version);
  int SaveUserInfoPLI_95(const char* printer, const char* folder);
  int LoadUserInfoPLI_95(const char* printer, const char* folder);
  int SaveUserInfoPLI_NT(const char* printer, const char* folder, uint16_t version);
  int LoadUserInfoPLI_NT(const char* printer, const char* folder, const char* unused);
  int LoadUserInfo2PLI_NT(const char* printer, const char* folder, const char* newVersion);
  // The QTL2 stamps: a record length, then the stamps; loaded as whole stamps only.
  int SaveStampsQTL2(const char* folder);
  int LoadStampsQTL2(const char* folder);
  // One user setting's files (sizes in slots 28-31).
  int SaveUserSettingQTL2(HKEY setting, int index, const char* folder);
  int LoadUserSettingQTL2(HKEY setting, int index, const char* folder);
  int SaveUserDefaultDevModeQTL2(HKEY setting, int index, const char* folder);
  int LoadUserDefaultDevModeQTL2(HKEY setting, int index, const char* folder);
  int SaveUserPrinterDataQTL2_NT(HKEY setting, int index, const char* folder);
  int LoadUserPrinterDataQTL2_NT(HKEY setting, int index, const char* folder);
  int SaveUserFontSubTableQTL2_95(HKEY setting, int index, const char* folder);
  int LoadUserFontSubTableQTL2_95(HKEY setting, int index, const char* folder);

 protected:
  int SaveUserValueQTL2(HKEY setting, int index, const char* folder, const char* value, const char* pattern, int slot);
  int LoadUserValueQTL2(HKEY setting, int index, const char* folder, const char* value, const char* pattern, int slot);

 public:
  // ---- Favourites and user settings of the driver families ----
  int GetFavoriteNum(const char* printer, int* count);
  // A favourite that is not there saves nothing and zeroes the record.
  int SaveFavorite(const char* printer, int index, const char* folder, KZEZ_FAVORITE_INFO* record);
  int LoadFavorite(const char* printer, int index, const char* folder, const KZEZ_FAVORITE_INFO* record);
  void SetFavoriteFilesInfo(int index);
  void GetFavoriteFilesInfo(KZEzStringList** names, KZEzUIntArray** sizes) const;
  int GetUserSettingNum(int* count);
  int SaveUserSetting(int index, const char* folder, KZEZ_USERSETTING_INFO* record);
  int LoadUserSetting(int index, const char* folder, const KZEZ_USERSETTING_INFO* record);
  // The printer deleted and added again from its own settings, once the
  // spooler has taken them under a stand-in name.
  int RemakePrinter(const char* printer);

 protected:
  int UserSettingVersion(bool fromMedia, char* version);

 public:
  // ---- The version-up check ----
  int GetSourceDriverVersion(char* out);
  int GetTargetDriverVersion(char* out);
  int GetDriverVersionForVerUp(char* media, char* installed);
  // *result: 1 the media's driver is newer than an installed one of the
  // kind, 2 no difference, 3 an installed one is newer, 4 the media cannot
  // be used.
  int CheckVerUp(int kind, int* result, const char* model);
  int GetVerupModels(int kind, KZEzStringList* out);
  int SavePropertiesForVerUp(const char* printer, const char* installedVersion, const char* unused);
  int LoadPropertiesForVerUp(const char* printer, const char* oldVersion, const char* newVersion);
  void DeleteTmpInfoForVerUp();

 protected:
  std::string InstalledDriverFile(const DRIVER_INFO_2A& driver);
  int VerUpCandidates(int kind, const char* model, KZEzStringList* candidates, bool* usable);

 public:
  // ---- Ports and port monitors ----
  // The lists stay the library's, valid until the next call.
  void GetPortMonitorList(int mask, KZEzStringList** names, KZEzUIntArray** kinds) const;
  int IsExistPortMonitor(const char* monitor) const;
  int AddPrinterPort(HWND owner, const char* monitor) const;
  void GetPortList(int mask, KZEzStringList** names, KZEzStringList** descriptions) const;
  int IsExistPort(const char* port) const;
  int IsLPRPort(const char* port) const;
  void GetPortMonitorUsedPort(const char* port, char* monitor) const;
  static void SplitPortName(const char* path, char* folder, char* name);
  int GetTcpipInfo(const char* port, _KZEZ_TCPIP_INFO* info, bool dpu) const;
  int GetTcpipInfo_95(const char* port, _KZEZ_TCPIP_INFO* info) const;
  int GetTcpipInfo_2000(const char* port, _KZEZ_TCPIP_INFO* info) const;
  // Port keys are written while the spooler is stopped.
  int AddPrinterLocalPort_95(const char* port);
  int AddPrinterLocalPort_NT(const char* port);
  int AddPrinterLPRPort_NT(const char* port);
  int AddPrinterTCPIPPort_2000(const char* port, const _KZEZ_TCPIP_INFO* info);
  int AddPrinterDPUPort_NT(const char* port, const _KZEZ_TCPIP_INFO* info);
  int AddPrinterDPUPort_95(const char* port, const _KZEZ_TCPIP_INFO* info);
  int AddPrinterPortAutomatic(HWND owner, const char* monitor, const char* port, const _KZEZ_TCPIP_INFO* info);
  static int IsDPUMonitor(const char* monitor);
  int IsDPUSupport(int modelNo) const;
  int GetDPUVersion(char* version);
  int GetCurrentDPUVersion(char* version);
  int InstallDPUMonitor();
  int UnInstallDPUMonitor();
  int StoreDPUPortInfo();
  int RestoreDPUPortInfo();
  int InstallDPUMonitorAutomatic();

 protected:
  int WritePortKeys(const std::function<bool()>& write);
  std::string DpuMediaFile(bool help) const;

 public:
  // ---- Driver installation ----
  // The selected model's driver from the media; its INF registered with the system.
  int InstallDriver();
  // A printer of the selected model's driver; a same-named one goes only
  // when the user agrees (silent: refused, exit code 5).
  int CreatePrinter(const char* printer, const char* port, const char* comment);
  int GetColorProfile(char* out);
  int InstallColorProfile(const char* profile);
  int AssociateColorProfile(const char* profile, const char* printer);
  int SetOemUrl(const char* manufacturer, const char* url);
  int SetDefaultDevmode_95(const char* printer);
  // The spooler environment of this machine's drivers.
  const char* Environment() const;
  // An AddReg line's key is the driver family's or the driver's own.
  int IsDriverRegistryLine(HKEY root, const char* subkey) const;

 protected:
  int WriteRegistryLine(const char* line);

 public:
  // ---- Removal and the spooler ----
  int DelPrinter(const char* printer, int kind);
  int DelPrinterAddRegistry(const char* printer, int kind) const;
  int DelPrinterDriver(const char* driver, int kind, int flag);
  int DelDriver(const char* driver);
  int DelDriverFiles(const char* driver, const KZEzStringList& files);
  int DelDriverTempFiles(const char* driver, int kind, int flag);
  int DelDriverAddRegistry(const char* driver, int kind, int flag);
  int DelDriverAddRegistryPLI(const char* driver, int flag);
  int DelDriverAddRegistryKOVA(const char* driver, int kind, int flag);
  int DelDriverAddRegistryQTL2(const char* driver);
  int DelDriverColorProfile(const char* driver);
  int GetDeleteColorProfile(const char* driver, char* out) const;
  int GetDriverUseFiles(const char* driver, KZEzStringList& out) const;
  int IsFileUsedOtherPrinterDriver(const char* driver, const char* file, int* used) const;
  int GetPrinterUsePrinterDriver(const char* driver, KZEzStringList& out) const;
  // Now, else at the next restart.
  int DeleteExistFile(const char* path);
  // The folder's files, then the folder (subfolders are not entered).
  int DeleteExistDir(const char* folder);
  void DeleteTempFiles(const char* pattern);
  int InitSpooler();
  // The spooler and its dependants stopped and started again; whatever
  // fails, what was stopped is started again.
  int RebootSpooler();

 protected:
  // Silent: the code; otherwise the text in an error box over the active window.
  void Report(int code, const char* text) const;
  KZEzStringList ModelsOfKinds(const std::vector<int>& kinds);

 public:
  // ---- Driver files of a set-up disk ----
  // The files (paths relative to the disk's folder, as the copies write
  // them) and their sizes in KB, for the selected model or every supported
  // model of the kind; the driver file list.
  int GetDriverFilesSize(unsigned long* kb);
  int GetAllDriverFilesSize(unsigned long* kb);
  int CopyDriverFiles(const char* target);
  int CopyAllDriverFiles(const char* target);

 protected:
  // The data folder rule for one kind: the bytes written and the size slot
  // set; the file read with the size its slot gives (*none: slot 0).
  int WriteDataFile(const qvez::DataKind& kind, const char* folder, const void* bytes, size_t size);
  int ReadDataFile(const qvez::DataKind& kind, const char* folder, std::vector<BYTE>* bytes, bool* none);
  std::string DataFilePath(const qvez::DataKind& kind, const char* folder) const;
  // One driver file of a set-up disk: the media's sub-folder and its name.
  struct DiskFile {
    std::string sub, name;
  };
  std::vector<DiskFile> SelectedModelDiskFiles(bool* ok);

 public:
  // ---- Copies ----
  // srcFolder\srcName (or its compressed twin) expanded into
  // dstFolder\dstName (srcName when null; a new temporary file when dstFolder
  // is empty); the path written, or empty. On the NT kinds a target in use
  // is replaced at the next restart from srcFolder, and the reboot flag set.
  std::string CopyFiles(const char* srcFolder, const char* dstFolder, const char* srcName, const char* dstName);
  std::string CopyWithExpand(const char* srcFolder, const char* dstFolder, const char* srcName, const char* dstName);
  std::string CopyWithLZCopy(const char* srcFolder, const char* dstFolder, const char* srcName, const char* dstName);
  int CopyOnReboot(const char* srcFolder, const char* dstFolder, const char* srcName, const char* dstName);
  // The file as it is, plain or under its compressed name.
  int CopyExistFile(const char* file, const char* srcFolder, const char* dstFolder);
  int Copy(const char* srcFolder, const char* dstFolder, const char* srcName, const char* dstName);
  std::string MakeTempFile() const;
  int CreateTempDir(char* out) const;
  int IsDriverFileWritable(const char* folder, const char* file) const;
  int CanIRenameFile_NT(const char* folder, const char* file) const;
  static unsigned long ByteToKiro(unsigned long bytes) { return bytes / 1024 + (bytes % 1024 ? 1 : 0); }

  // ---- Versions ----
  // >0 a newer, 0 equal, <0 b newer; parts split at '.' or ',' read as numbers.
  static int CompareFileVersion(const char* a, const char* b);
  int CanIGetDriverVersion(const char* path, int* hasVersion);
  int GetDriverVersion(const char* path, char* version);
  int GetFileTimeStamp(const char* path, FILETIME* time);
  void GetVersionCheckPath(const char* folder, char* out) const;
  int GetDriverVersionComp(const char* srcFolder, const char* dstFolder, const char* name, int* comparison);
  int GetNeedDriverFileCopy(const char* srcFolder, const char* dstFolder, const char* srcName, const char* dstName,
                            int* need);
  // d0.d2d3 -> d0*100 + d2*10 + d3 ("2.15" gives 215).
  static uint16_t VersionWord(const char* text);

 protected:
  std::string CopyExpanding(const char* srcFolder, const char* dstFolder, const char* srcName, const char* dstName,
                            bool expandTool);

  int drvKind_ = -1;
  int silent_ = 0;
  int16_t modelNo_ = 0;
  char modelName_[MAX_PATH] = {};
  char infPath_[MAX_PATH] = {};
  char infFolder_[MAX_PATH] = {};
  char sourceFolder_[MAX_PATH] = {};
  char infFile_[MAX_PATH] = {};
  int osKind_ = -1;
  uint32_t fileSizes_[32] = {};
  char formName_[32] = {};
};
