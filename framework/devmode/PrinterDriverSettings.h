// The settings of one printer as the description-data device model sees
// them: every value the model reads or writes for a description feature, and
// every save or load of the settings, passes through here.
//
// The object owns nine storages, one per storage kind, and visits them in
// this row order everywhere:
//   0 OEMDM_MUST                             the private devmode block (borrowed)
//   1 PRINTERDATA                            printer-wide settings and account settings
//   2 EXTERNAL / DOC_PROPERTY                "UserInfo"
//   3 EXTERNAL / PRINTER_PROPERTY            "UserInfo"
//   4 EXTERNAL / POPUP                       "UserInfo"
//   5 OEMDM                                  "NonDev"
//   6 TEMPORARY                              memory only
//   7 EXTERNAL_PRINTERDATA / DEVICE_OPTIONS  device-settings packages
//   8 EXTERNAL_PRINTERDATA / DEVICE_COMMUNICATION
// Each storage but the first gets a zero-filled buffer of its own. Once all
// are bound, the description identity is recorded in the printer's data
// ("FeatureDataCache_ID_Check", then "FeatureDataCache_ID") and rows 1, 7
// and 8 write the values they carried over from older description files.
// A value read or write goes to the first row that holds the feature; a save
// or load gives every storage one target, chosen by the settings kind.
//
// One owner (the device model); no lock.
#pragma once

#include <array>
#include <memory>

#include <windows.h>

#include "DeviceDescription.h"
#include "FeatureOnDevmode.h"
#include "Preservation.h"

namespace Kzpf {

// One buffer held for one storage.
class CPreservingMemory {
 public:
  CPreservingMemory() = default;
  CPreservingMemory(const CPreservingMemory&) = delete;
  CPreservingMemory& operator=(const CPreservingMemory&) = delete;
  virtual ~CPreservingMemory() { Release(); }
  // Frees owned data; the size stays.
  virtual void Release();
  // A zero-filled buffer of `size` bytes, owned.
  void Allocate(DWORD size);
  // Borrowed bytes (the devmode block).
  void Borrow(BYTE* data, DWORD size);

  BYTE* data = nullptr;
  DWORD size = 0;
  bool owns = false;
};

class CPrinterDriverSettings {
 public:
  static constexpr DWORD kStorageCount = 9;
  // GetFeatureState for a row above 8 or a feature the row does not keep.
  static constexpr DWORD kStateNotKept = 3;
  static constexpr DWORD kPrivateHeaderSize = 32;
  // The settings kinds that the save and load tables know; any other kind
  // gives every storage target 7.
  static constexpr DWORD kSaveKinds = 10;
  static constexpr DWORD kLoadKinds = 9;

  // `description` may be null (then no storage is bound); `privateDevmode`
  // is the private devmode block or null (borrowed).
  CPrinterDriverSettings(CDeviceDescription_PlugIn* description, HANDLE printer, void* privateDevmode);
  CPrinterDriverSettings(const CPrinterDriverSettings&) = delete;
  CPrinterDriverSettings& operator=(const CPrinterDriverSettings&) = delete;

  virtual ~CPrinterDriverSettings();
  // Binds the devmode storage to the block's feature data (after its 32-byte
  // header). A null block is ignored. A block without the signature, or
  // shorter than the storage's data, is not used, and the storage lets go of
  // the block it had.
  virtual void AttachPrivateDevmode(void* privateDevmode);
  // The feature's value text decoded as two hex digits a byte. E_FAIL when
  // no storage holds the feature or on a bad digit (a final single digit is
  // one byte); S_OK with the count written in `size`; E_OUTOFMEMORY with the
  // needed count in `size` when the buffer is too small (or missing);
  // E_INVALIDARG for a null size.
  virtual HRESULT GetBinaryValue(const char* feature, BYTE* buffer, DWORD* size);
  // The feature's value text (owned by the storage's cell) from the first
  // row that answers; with a devmode, the devmode storage reads that
  // devmode's private block (and is passed over when it has none).
  virtual HRESULT GetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char* feature, const char** value);
  // Stores the bytes as lower-case hex text.
  virtual HRESULT SetBinaryValue(const char* feature, const BYTE* data, DWORD size);
  virtual HRESULT SetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char* feature, const char* value);
  // Every storage saves to the target of the kind; false when a storage
  // could not store what the target asks of it (the others still save).
  virtual bool SaveSettings(HANDLE printer, DWORD kind);
  // The values the last SaveSettings could not store, row by row.
  const std::vector<UnstoredValue>& LastUnstored() const { return unstored_; }
  // Every storage starts a load from the target of the kind; false when a
  // storage could not (not bound, or no printer for an outside place).
  virtual bool LoadSettings(HANDLE printer, DWORD kind);
  virtual DWORD GetFeatureState(DWORD row, const char* feature);
  // The buffer of row `row` for a value operation with this devmode: true
  // with `buffer` left empty when the storage uses its attached buffer (no
  // devmode, or not the devmode storage); false when the devmode has no
  // sound private block for the devmode storage.
  virtual bool GetStorageBuffer(const DEVMODEW* devmode, DWORD devmodeSize, DWORD row, FeatureBuffer* buffer);

  // The storage of a row (0 to 8); null above.
  CPreservation* Storage(DWORD row) const { return row < kStorageCount ? storages_[row].get() : nullptr; }
  // The save and load targets of a settings kind for a row.
  static DWORD SaveTarget(DWORD kind, DWORD row);
  static DWORD LoadTarget(DWORD kind, DWORD row);

 private:
  void InitializeStorages(CDeviceDescription_PlugIn* description, HANDLE printer);
  // The values that the storages read as properties.
  void CopyProperties(bool withPreference);

  std::array<std::unique_ptr<CPreservation>, kStorageCount> storages_;
  std::array<CPreservingMemory, kStorageCount> memory_;
  std::vector<UnstoredValue> unstored_;
};

}  // namespace Kzpf
