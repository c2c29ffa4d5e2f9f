// The settings store of one printer as the description-data device model
// sees it: every value that the model reads or writes for a description
// feature, and every save or load of a settings set, passes through it.
//
// The store will keep each feature in one of nine storages (the private
// devmode block, printer data, the per-user store, memory ...), chosen by the
// feature's description data, and run the saves and loads per storage kind.
// Until those storages exist this store keeps every description feature's
// value in memory for its own life: a feature's first read answers the
// description's default (its "*DefaultOption:", else its first "*Option:"),
// a read or write with a devmode uses the same values, saves answer true,
// loads change nothing and every feature's state is "not kept" (3).
//
// One owner (the device model); no lock.
#pragma once

#include <map>
#include <string>

#include <windows.h>

#include "DeviceDescription.h"

namespace Kzpf {

class CPrinterDriverSettings {
 public:
  // The storage indices, in the order in which the storages are asked.
  static constexpr DWORD kStorageCount = 9;
  // The answer of GetFeatureState for a feature that a storage does not keep.
  static constexpr DWORD kStateNotKept = 3;
  // The private devmode block's header; the feature data follows it.
  static constexpr DWORD kPrivateHeaderSize = 32;

  // `description` may be null (then no feature is held); `privateDevmode` is
  // the private devmode block or null (borrowed).
  CPrinterDriverSettings(CDeviceDescription_PlugIn* description, HANDLE printer, void* privateDevmode);
  CPrinterDriverSettings(const CPrinterDriverSettings&) = delete;
  CPrinterDriverSettings& operator=(const CPrinterDriverSettings&) = delete;

  virtual ~CPrinterDriverSettings();
  // Binds the devmode storage to the block's feature data (after its 32-byte
  // header); a null block is ignored.
  virtual void AttachPrivateDevmode(void* privateDevmode);
  // The feature's value text decoded as two hex digits a byte. E_FAIL when
  // no storage holds the feature or on a bad digit (a final single digit is
  // one byte); S_OK with the count written in `size`;
  // E_OUTOFMEMORY with the needed count in `size` when the buffer is too
  // small (or missing); E_INVALIDARG for a null size.
  virtual HRESULT GetBinaryValue(const char* feature, BYTE* buffer, DWORD* size);
  // The feature's value text (owned by the store) from the storages; with a
  // devmode, the devmode storage reads that devmode. E_FAIL when none holds
  // the feature.
  virtual HRESULT GetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char* feature, const char** value);
  // Stores the bytes as lower-case hex text.
  virtual HRESULT SetBinaryValue(const char* feature, const BYTE* data, DWORD size);
  // Stores the value text in the first storage that takes the feature;
  // E_FAIL when none does.
  virtual HRESULT SetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char* feature, const char* value);
  // Saves the storages that take part in settings kind `kind`; true.
  virtual bool SaveSettings(HANDLE printer, DWORD kind);
  // Loads the storages of settings kind `kind`; true.
  virtual bool LoadSettings(HANDLE printer, DWORD kind);
  // The state of the feature's record in storage `index`; kStateNotKept for
  // an index above 8 or a feature the storage does not keep.
  virtual DWORD GetFeatureState(DWORD index, const char* feature);
  // The buffer that storage `index` uses for a value operation with this
  // devmode: true with `buffer` left null when the storage uses its attached
  // buffer (no devmode, or not the devmode storage); false when the devmode
  // cannot hold the private block.
  virtual bool GetStorageBuffer(const DEVMODEW* devmode, DWORD devmodeSize, DWORD index, BYTE** buffer);

 private:
  // The feature's value cell, made with the description's default on first
  // use; null when the description has no such feature.
  std::string* Cell(const char* feature);

  CDeviceDescription_PlugIn* description_;  // not owned
  HANDLE printer_;
  BYTE* privateData_ = nullptr;  // the attached block's feature data (borrowed)
  // feature keyword -> value text
  std::map<std::string, std::string> values_;
};

}  // namespace Kzpf
