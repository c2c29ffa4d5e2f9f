// The device-data interface of a printer DC: escape 4608, which an outside
// program sends with ExtEscape and which reaches the UI plug-in as the
// document event DOCUMENTEVENT_ESCAPE. The first escape (create) makes one
// CDocEventDdm for the DC; later escapes open it on the printer's default
// DEVMODE, read and write numbered device-data fields, the DEVMODE image and
// several lists, and commit the result to the printer's default DEVMODE and
// the settings stores. The record layout and the result codes are in
// DdmRecord.h.
//
// The record comes from another program: its size field is checked against
// the bytes the caller handed over, a DEVMODE image against the copy made at
// Open (sizes, the offset word of the plug-ins' part, its signature), and
// every text is read within the data area; a fault answers a result code,
// never a read or write out of bounds.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "WatermarkInfo.h"

struct IPrintCoreHelper;

namespace Kzpf {

class CDeviceDescription_PlugIn_bin;
struct SettingsParts;

class CDeviceModelMgrDdm;

// Whole watermark definitions by name (ANSI), in byte order of the names.
using DdmWatermarkMap = std::map<std::string, WatermarkData>;

class CDocEventDdm {
 public:
  // The object for a create request (escape 4608, group 0, operation 1000),
  // with 1 written to the record's result; null, the record untouched, for
  // anything else. `recordBytes` is the size of the caller's buffer.
  static std::unique_ptr<CDocEventDdm> HandleDdmEscape(HANDLE printer, IPrintCoreHelper* coreHelper, int escape,
                                                       BYTE* record, DWORD recordBytes);

  CDocEventDdm(HANDLE printer, IPrintCoreHelper* coreHelper, BYTE mode);
  CDocEventDdm(const CDocEventDdm&) = delete;
  CDocEventDdm& operator=(const CDocEventDdm&) = delete;
  ~CDocEventDdm();

  // Every later escape of the DC; true when it was handled (its outcome is
  // the record's result). `postScript`: the plug-in runs under the
  // PostScript core driver.
  bool OnDdmEscape(IPrintCoreHelper* coreHelper, int escape, BYTE* record, DWORD recordBytes, bool postScript);
  // Before the DC's document-event object frees this one: removes the
  // temporary file and empties everything.
  void Release();

  // What the operations work on (for the document-event side and tests).
  CDeviceModelMgrDdm* Manager() const { return manager_.get(); }
  DEVMODEW* Devmode() const { return reinterpret_cast<DEVMODEW*>(devmode_.get()); }
  DWORD DevmodeSize() const { return devmodeSize_; }
  BYTE Mode() const { return mode_; }
  std::map<std::string, std::string>& FontSubstitution() { return fontSubstitution_; }
  DdmWatermarkMap& DefaultWatermarks() { return defaultWatermarks_; }
  DdmWatermarkMap& UserWatermarks() { return userWatermarks_; }
  std::array<WORD, 4>& Margins() { return margins_; }
  const std::vector<std::string>& MarginEntries() const { return marginEntries_; }
  std::vector<BYTE>& TrustMarkData() { return trustMarkData_; }
  HANDLE Printer() const { return printer_; }
  std::u16string& TempFile() { return tempFile_; }

 private:
  // One operation's answer into the record; `data`/`size` are the record's
  // data area, already checked to lie inside the caller's buffer.
  int32_t Open(bool postScript);
  int32_t Commit(BYTE flags, bool postScript);
  int32_t ReadDevmode(BYTE flags, BYTE* data, DWORD size);
  int32_t WriteDevmode(BYTE flags, const BYTE* data, DWORD size, bool postScript);
  int32_t WriteFontSubstitution(const BYTE* data, DWORD size);
  int32_t MarginsEntry(BYTE flags, const std::string& paper);
  int32_t Watermark(BYTE flags, const std::string& name);
  int32_t UpdateDeviceOptions(const BYTE* data, DWORD size);

  // The plug-ins' part inside `devmode_`, checked; null when it is not there.
  void* PrivatePart(bool postScript);
  // The parts the manager is wired from: the printer, `description`, the
  // core helper of the kind, the DEVMODE copy and its plug-ins' `part`.
  SettingsParts Parts(CDeviceDescription_PlugIn_bin* description, bool postScript, void* part);
  bool GetDocPropFileName(std::string* name);
  bool SetDocPropFileName(const std::string& name);

  std::unique_ptr<CDeviceModelMgrDdm> manager_;
  IPrintCoreHelper* coreHelper_;
  HANDLE printer_;
  std::unique_ptr<BYTE[]> devmode_;
  DWORD devmodeSize_ = 0;
  BYTE mode_;  // 0 per-user defaults, 1 global defaults
  std::map<std::string, std::string> fontSubstitution_;
  std::u16string tempFile_;
  DdmWatermarkMap defaultWatermarks_;
  DdmWatermarkMap userWatermarks_;
  std::array<WORD, 4> margins_{};
  std::vector<std::string> marginEntries_;
  std::vector<BYTE> trustMarkData_;
};

// What the interface needs of the watermark and page-decoration side, kept
// beside the object until that side holds them. Texts are ANSI.
// The printer's table; for a printer without one the driver's defaults
// (DefaultFontSubstitution).
bool LoadFontSubstitution(CDocEventDdm& ddm);
// The driver's default table: the TrueType faces each device font of the
// description replaces ("*SubstFont:"), mapped to its "*XFMName:"; false
// when the device fonts cannot be listed.
bool DefaultFontSubstitution(IDeviceModelMgr* manager, std::map<std::string, std::string>* table);
bool StoreFontSubstitution(CDocEventDdm& ddm, HANDLE printer);
// Every predefined and every user watermark as a record, by name; the
// current watermark settings are left as they were.
void LoadWatermarkNames(CDocEventDdm& ddm);
// The user collection back to the user's store: names no longer in it are
// deleted, the others written (new ones in name order, up to the store's
// maximum; beyond it they are dropped). False when a delete or a write
// within the maximum failed. The current watermark is left as it was.
bool StoreWatermarks(CDocEventDdm& ddm);
// The named record (predefined first) into the watermark settings and its
// name into "wmName": 1; -22 for a name neither collection holds; -10 when
// the record or the name cannot be set.
int32_t SelectWatermark(CDocEventDdm& ddm, const std::string& name);
// The current watermark settings into the user collection under `name`: 1;
// -10 for a predefined name or settings that cannot be read. The store is
// written at commit.
int32_t AddWatermark(CDocEventDdm& ddm, const std::string& name);
// 1, or -22 when the user collection has no such name; the store loses it
// at commit.
int32_t DeleteWatermark(CDocEventDdm& ddm, const std::string& name);
// The object's temporary file (made on the first call with the prefix
// "ddm" in the temporary folder), UTF-8; empty when it cannot be made.
std::string GetDdmTempFileName(CDocEventDdm& ddm);
bool LoadTrustMarkData(CDocEventDdm& ddm);
bool StoreTrustMarkData(CDocEventDdm& ddm);

// The password features set through the write-only fields stay write-only
// with the settings they were committed with: the marks are kept where the
// commit stores the default DEVMODE (the printer's data for the global
// default, the user's registry for the user's own) and given to the manager
// at Open, so that no later interface object, in any process, gives such a
// password out through the protected fields.
inline constexpr const char16_t* kDdmWriteOnlyValue = u"DdmWriteOnlyPasswords";
void LoadWriteOnlyPasswords(CDocEventDdm& ddm);
// The printer's name (printer information level 4); empty when unknown.
std::u16string DdmPrinterName(HANDLE printer);
bool StoreWriteOnlyPasswords(CDocEventDdm& ddm, HANDLE printer);

}  // namespace Kzpf
