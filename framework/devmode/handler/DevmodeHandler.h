// The object through which both driver plug-ins answer the core driver's
// four devmode requests about their private block: size, default, convert
// and merge. It owns the default block: it caches it (64 KB), stores it in
// the printer's data ("Default OEM DevMode") and reads or writes the driver's
// devmode image file (the dependent file ending ".dxdm"). For a devmode the
// core driver has just merged it carries the block's first-use settings, the
// customised driver's options and the devmode emulation into the settings.
//
// Blocks come from applications, stored data and files: a block of another
// signature is never read, sizes and copy ranges are checked against the
// block they are taken from and the buffer they go to, and nothing is read or
// written past either.
//
// The UI plug-in calls it under its DevMode lock; the rendering plug-in's
// objects have one each. The handler takes no lock of its own.
#pragma once

#include <memory>
#include <string>

#include <windows.h>

#include "PreservationStorages.h"
#include "PrivateDevmode.h"

struct IPrintCoreHelper;

namespace Kzpf {

class CDeviceDescription_PlugIn_bin;
class CDMLiteAccess;
class IDeviceModelMgr;
struct DevmodeEmulationTable;

// The stored default's value names (printer-data names ignore case: both name
// one value).
inline constexpr const char16_t* kStoredDefaultReadName = u"Default OEM DevMode";
inline constexpr const char16_t* kStoredDefaultWriteName = u"Default OEM Devmode";

class CDevmodeHandler {
 public:
  static constexpr DWORD kRenderPlugIn = 1;
  static constexpr DWORD kUiPlugIn = 2;

  // Loads the devmode-emulation section of the driver's customisation file
  // and records the file's path for the debug log (while none is recorded).
  CDevmodeHandler(HANDLE printer, DWORD plugInKind);
  CDevmodeHandler(const CDevmodeHandler&) = delete;
  CDevmodeHandler& operator=(const CDevmodeHandler&) = delete;
  virtual ~CDevmodeHandler();

  // OEMDM_SIZE: the default's dwSize, else the devmode storage's data size
  // plus the header.
  virtual DWORD GetSize(const OEMDMPARAM* param);
  // OEMDM_DEFAULT from the cached, stored or image default. E_FAIL without
  // one (and, with `checkLocale`, for a first-use default built for the
  // other paper region when the user may rebuild it); E_OUTOFMEMORY when the
  // part out is too small.
  virtual HRESULT CopyDefault(OEMDMPARAM* param, bool checkLocale);
  // A new default block into the part out: the header, the first-use bytes,
  // the model, and every feature's default written through the manager; then
  // cached, stored and written as the image.
  virtual HRESULT BuildDefault(OEMDMPARAM* param, IDeviceModelMgr* manager);
  // OEMDM_CONVERT: what the part in can give, by its version, into the part
  // out. A part of the layout that the current description files replaced
  // gives its settings feature by feature (ConvertByKeyword).
  virtual HRESULT Convert(OEMDMPARAM* param);
  // The settings of a block of the replaced layout (of `inEnd` bytes, the
  // replaced layout's size) into the block out of the current one, by
  // keyword; false, nothing written, for a block of another size or when no
  // replaced layout is known.
  bool ConvertByKeyword(const PrivateDevmodeBlock* in, DWORD inEnd, PrivateDevmodeBlock* out, DWORD outRoom);
  // OEMDM_MERGE: converts, rewrites the header and, under Unidrv, merges the
  // public paper fields.
  virtual HRESULT Merge(OEMDMPARAM* param);
  virtual HRESULT ApplyDmeCustomization(OEMDMPARAM* param);
  virtual void LoadFeaturesFromDevmode(DEVMODEW* devmode, PrivateDevmodeBlock* block, IPrintCoreHelper* helper);
  // True when the stored default is of the current version; else copies the
  // image into it and says whether that worked.
  virtual bool EnsureCurrentStoredDefault();
  virtual bool ApplyDriverCustomization(DEVMODEW* devmode, PrivateDevmodeBlock* block, IPrintCoreHelper* helper);
  virtual bool ApplyCustomizedDefaults(IDeviceModelMgr* manager);
  // The stored default when its version is current (it is then cached).
  virtual const PrivateDevmodeBlock* ReadStoredDefault();

  // Pieces the requests are made of.
  // The cached, stored or image default, in that order; null without one.
  const PrivateDevmodeBlock* FindDefault();
  const PrivateDevmodeBlock* ReadDevmodeImage();
  // The new header and first-use bytes (with a manager, the "*ModelID:").
  void WriteHeader(PrivateDevmodeBlock* block);
  void InitNewBlock(PrivateDevmodeBlock* block, IDeviceModelMgr* manager);
  bool ApplyFeatureDefaults(DEVMODEW* devmode, DWORD devmodeSize, IDeviceModelMgr* manager);
  bool StoreDefault(const PrivateDevmodeBlock* block);
  bool WriteDevmodeImage(const PrivateDevmodeBlock* block);
  void MergePaper(OEMDMPARAM* param);
  // The form's sides in tenths of a millimetre, smaller first; false when
  // the printer has fewer forms.
  bool GetFormSize(DWORD formNumber, LONG* smaller, LONG* larger);
  void MatchPaperSizeToForm(const DEVMODEW* in, DEVMODEW* out);
  static bool IsLetterPaperLocale();
  bool IsLocaleRebuildAllowed(const PrivateDevmodeBlock* block);
  // During first use, whether the feature has a customised default;
  // otherwise whether it is locked to it.
  bool IsCustomizedFeature(const char* feature, bool firstUse);

  HANDLE Printer() const { return printer_; }
  DWORD PlugInKind() const { return kind_; }
  bool HasCachedDefault() const { return cached_; }
  CDeviceDescription_PlugIn_bin* EnsureDeviceDescription();
  CPreservation* EnsureStorage();
  DevmodeEmulationTable* EmulationTable() const { return emulation_; }
  CDMLiteAccess* Lite() const { return lite_.get(); }

 private:
  // The block in the cache when it is a current default of at least 33
  // bytes, within what was read.
  const PrivateDevmodeBlock* AcceptIntoCache(DWORD bytesRead);
  CDMLiteAccess* BindLite(DEVMODEW* devmode, void* block, IPrintCoreHelper* helper, bool withUserStores);
  bool ApplyCustomizedFeatures(IPrintCoreHelper* helper, bool firstUse);
  bool ApplyCustomizedFeature(IPrintCoreHelper* helper, std::string feature, bool firstUse, int pass);
  bool ApplyCustomizedResolution(bool firstUse);
  bool ApplyCustomizedTray(IPrintCoreHelper* helper, bool firstUse);
  HRESULT InitDuplexFromPreConfig(DEVMODEW* devmode, IPrintCoreHelper* helper);
  void InitTTOptionDefault(DEVMODEW* devmode, PrivateDevmodeBlock* block);
  void InitTrueTypeOption(PrivateDevmodeBlock* block);
  HRESULT SetCoreOption(IPrintCoreHelper* helper, DEVMODEW* devmode, const char* feature, const char* option);
  bool IsDevmodeEmulationOn(PrivateDevmodeBlock* block);

  HANDLE printer_;
  CDeviceDescription_PlugIn_bin* description_ = nullptr;  // the loader's
  CPreservation_Devmode storage_;
  bool replacedLayoutRead_ = false;   // storage_'s previous cells were looked for
  bool replacedLayoutKnown_ = false;  // and found
  bool cached_ = false;
  std::unique_ptr<BYTE[]> cache_;  // kPrivateDevmodeMaxBytes
  DWORD kind_;
  DevmodeEmulationTable* emulation_ = nullptr;  // owned, FreeDmeSection
  std::unique_ptr<CDMLiteAccess> lite_;
};

// OEMDM_DEFAULT as the UI plug-in's DevMode entry answers it, for a DEVMODE
// whose last handler.GetSize() driver-extra bytes are the plug-ins' part:
// the current default copied, else a new one built through `manager` (a
// manager of the printer bound to no private block, initialised, its
// settings loaded). Hosts that play the core driver (the main job, tests)
// make a queue's DEVMODE with it. The part in the DEVMODE, or null.
PrivateDevmodeBlock* AnswerDefaultRequest(CDevmodeHandler& handler, DEVMODEW* devmode, IDeviceModelMgr* manager);

// OEMDM_MERGE as the rendering plug-in's DevMode entry answers it: the
// merge, then the devmode emulation, then the customised driver's options
// over the output (so that what the administrator locked is what prints).
// The OR of the first two results; the customisation's flag fails nothing.
HRESULT AnswerRenderMergeRequest(CDevmodeHandler& handler, OEMDMPARAM* param, IPrintCoreHelper* helper);

// The plug-ins' part of a DEVMODE handed in from outside (the one saved with
// the queue, which the print system hands the driver), when it is a block of
// the current version and of the size `handler` answers OEMDM_SIZE with, so
// that the settings take it as it is; null otherwise (another driver's
// DEVMODE, an older layout, damage). `host` is the core driver's kind (0
// Unidrv, 1 Pscript), which places the block. Hosts that play the core
// driver take the queue's DEVMODE with it, and make a default one
// (AnswerDefaultRequest) when it gives null.
PrivateDevmodeBlock* TakeHandedInBlock(CDevmodeHandler& handler, DEVMODEW* devmode, DWORD devmodeSize, int host);

}  // namespace Kzpf
