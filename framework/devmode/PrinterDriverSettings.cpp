/*
 * Routes each feature of the driver to the storage that keeps it. Nine storages, one per table
 * row, are bound to the description in turn; all but the devmode row get memory of their own,
 * while that row works on the private block of a devmode owned by someone else. Reads and changes
 * of a single value try the rows in order until one succeeds. Saving and loading visit every row
 * and take its target from a table indexed by settings kind, after a few values were passed
 * between rows as properties.
 */
#include "PrinterDriverSettings.h"

#include <cstring>
#include <new>

#include "FeatureDataCache.h"
#include "HostFlag.h"
#include "KzText.h"
#include "PreservationStorages.h"
#include "PrinterDataStorage.h"
#include "PrivateDevmode.h"
#include "UserDriverSettings.h"

namespace Kzpf {

namespace {

struct Row {
  const char* dataType;
  const char* featureType;
  const char* featureProperty;
};

// The row order is shared: the storages made in the constructor, the columns of both target tables
// and the row constants below must follow it. It is also the order in which a feature is searched.
constexpr Row kRows[CPrinterDriverSettings::kStorageCount] = {
    {"OEMDM_MUST", nullptr, nullptr},
    {"PRINTERDATA", nullptr, nullptr},
    {"EXTERNAL", "DOC_PROPERTY", nullptr},
    {"EXTERNAL", "PRINTER_PROPERTY", nullptr},
    {"EXTERNAL", "POPUP", nullptr},
    {"OEMDM", nullptr, nullptr},
    {"TEMPORARY", nullptr, nullptr},
    {"EXTERNAL_PRINTERDATA", nullptr, "DEVICE_OPTIONS"},
    {"EXTERNAL_PRINTERDATA", nullptr, "DEVICE_COMMUNICATION"},
};

// Save targets by settings kind (rows 0 to 8).
constexpr BYTE kSaveTargets[CPrinterDriverSettings::kSaveKinds][CPrinterDriverSettings::kStorageCount] = {
    {7, 0, 7, 1, 7, 7, 7, 6, 6},  // 0 the printer's property sheet
    {7, 7, 0, 7, 7, 0, 7, 6, 6},  // 1 printer-wide document defaults
    {7, 7, 1, 7, 7, 1, 7, 6, 6},  // 2 the user's document defaults
    {7, 7, 1, 7, 7, 4, 7, 6, 6},  // 3 an application's document properties
    {7, 7, 7, 7, 1, 7, 7, 6, 6},  // 4 without a property sheet
    {2, 7, 7, 7, 7, 2, 7, 7, 7},  // 5 a favorite
    {7, 7, 7, 7, 7, 4, 7, 7, 7},  // 6
    {7, 0, 0, 0, 0, 0, 7, 0, 0},  // 7 the printer's initialisation
    {7, 0, 0, 0, 0, 0, 7, 0, 0},  // 8 the driver upgrade
    {7, 7, 7, 7, 7, 7, 7, 0, 0},  // 9
};

// Load targets by settings kind.
constexpr BYTE kLoadTargets[CPrinterDriverSettings::kLoadKinds][CPrinterDriverSettings::kStorageCount] = {
    {7, 0, 1, 1, 1, 7, 7, 6, 6},  // 0
    {7, 0, 0, 1, 1, 0, 7, 6, 6},  // 1
    {7, 0, 1, 1, 1, 1, 7, 6, 6},  // 2
    {7, 0, 1, 1, 1, 4, 7, 6, 6},  // 3
    {7, 0, 1, 1, 1, 4, 7, 6, 6},  // 4
    {2, 7, 7, 7, 7, 2, 7, 7, 7},  // 5
    {9, 9, 9, 9, 9, 4, 9, 9, 9},  // 6
    {7, 8, 8, 8, 8, 8, 7, 8, 8},  // 7
    {7, 0, 0, 0, 0, 0, 7, 0, 0},  // 8
};

constexpr DWORD kDevmodeRow = 0;
constexpr DWORD kPrinterDataRow = 1;
constexpr DWORD kNonDevRow = 5;
constexpr DWORD kTemporaryRow = 6;
// This row and the next must stay last, since saving and loading pick out both with a single
// comparison against this number.
constexpr DWORD kDeviceOptionsRow = 7;
constexpr DWORD kDeviceCommunicationRow = 8;

}  // namespace

void CPreservingMemory::Release() {
  // Borrowed bytes belong to the devmode's owner and are only forgotten, not freed.
  if (data != nullptr && owns) delete[] data;
  owns = false;
  data = nullptr;
}

void CPreservingMemory::Allocate(DWORD bytes) {
  Release();
  // At least one byte, so that a storage without features still gets a buffer that is not null;
  // the size stays 0. The brackets zero the memory.
  data = new BYTE[bytes == 0 ? 1 : bytes]();
  size = bytes;
  owns = true;
}

// The caller keeps ownership, so the bytes must stay valid until the next Release, Allocate or
// Borrow.
void CPreservingMemory::Borrow(BYTE* bytes, DWORD length) {
  Release();
  data = bytes;
  size = length;
  owns = false;
}

// For an application's document properties (kind 3) the non-devmode row 5 gives 4, the
// document-property file, while the user's defaults (kind 2) give 1, the per-user data. A kind or
// row out of range gives no target.
DWORD CPrinterDriverSettings::SaveTarget(DWORD kind, DWORD row) {
  if (row >= kStorageCount || kind >= kSaveKinds) return kTargetNone;
  return kSaveTargets[kind][row];
}

// Loading is not the mirror of saving: for kind 0, row 2 is loaded from target 1 but saved with 7,
// so the printer's property sheet shows these values without storing them.
DWORD CPrinterDriverSettings::LoadTarget(DWORD kind, DWORD row) {
  if (row >= kStorageCount || kind >= kLoadKinds) return kTargetNone;
  return kLoadTargets[kind][row];
}

CPrinterDriverSettings::CPrinterDriverSettings(CDeviceDescription_PlugIn* description, HANDLE printer,
                                               void* privateDevmode) {
  // Index for index the same order as kRows; the last two rows share a class and differ only in
  // the flag.
  storages_[0] = std::make_unique<CPreservation_Devmode>();
  storages_[1] = std::make_unique<CPreservation_PrinterData_PS>();
  storages_[2] = std::make_unique<CPreservation_UserInfo_DocProp>();
  storages_[3] = std::make_unique<CPreservation_UserInfo_UserOnly>();
  storages_[4] = std::make_unique<CPreservation_UserInfo_UserOnly>();
  storages_[5] = std::make_unique<CPreservation_NonDev>();
  storages_[6] = std::make_unique<CPreservation_Temp>();
  storages_[7] = std::make_unique<CPreservation_UserDriverSettings>(true);
  storages_[8] = std::make_unique<CPreservation_UserDriverSettings>(false);
  if (description != nullptr) InitializeStorages(description, printer);
  // Comes after the binding, because the block is measured against the data size the layout needs.
  AttachPrivateDevmode(privateDevmode);
}

CPrinterDriverSettings::~CPrinterDriverSettings() {
  // The storages go first, since they are attached to the memory released afterwards.
  for (auto& storage : storages_) {
    if (storage) storage->ClearFeatureStores();
    storage.reset();
  }
  for (CPreservingMemory& memory : memory_) memory.Release();
}

void CPrinterDriverSettings::InitializeStorages(CDeviceDescription_PlugIn* description, HANDLE printer) {
  for (DWORD row = 0; row < kStorageCount; ++row) {
    const Row& kind = kRows[row];
    storages_[row]->Initialize(description, printer, kind.dataType, kind.featureType, kind.featureProperty, true);
    // The other rows get their buffer only now, because its size is known once the layout is
    // built. The devmode row waits for AttachPrivateDevmode.
    if (row == kDevmodeRow) continue;
    memory_[row].Allocate(storages_[row]->GetDataSize());
    storages_[row]->AttachBuffer(memory_[row].data, memory_[row].size);
  }

  const DWORD identity = description->GetOption();
  CFeatureDataCache cache;
  // Recorded only after all rows were initialised: the printer-data storage compares the same
  // identity to decide whether to import, and would find nothing to do if it were written earlier.
  bool recorded = cache.IsFeatureDataCacheIdMatch(printer, identity);
  if (!recorded) {
    // The check value first: a process that stops between the two writes
    // leaves a state that the next one recognises as half-written.
    BYTE bytes[4];
    std::memcpy(bytes, &identity, sizeof(bytes));
    SetPrinterDataBinaryRaw(printer, kFeatureDataCacheIdCheck, bytes, sizeof(bytes));
    recorded = SetPrinterDataBinaryRaw(printer, kFeatureDataCacheId, bytes, sizeof(bytes));
  }
  // Applying writes the package in the new layout. If the identity could not be recorded, the next
  // binding would again take the stored package for an old one, so the imported values are not
  // written back.
  if (recorded) {
    for (DWORD row : {kPrinterDataRow, kDeviceOptionsRow, kDeviceCommunicationRow}) {
      storages_[row]->ApplyImportedValues();
    }
  }
}

void CPrinterDriverSettings::AttachPrivateDevmode(void* privateDevmode) {
  // Null keeps the block attached before.
  if (privateDevmode == nullptr) return;
  CPreservation* storage = storages_[kDevmodeRow].get();
  const auto* block = static_cast<const PrivateDevmodeBlock*>(privateDevmode);
  const DWORD size = storage->GetDataSize();
  // The block comes from a devmode that an application or the store handed
  // in: its own header says how far it reaches.
  const bool sound = block->dwSignature == kPrivateDevmodeSignature && block->dwSize >= kPrivateHeaderSize &&
                     block->dwSize <= kPrivateDevmodeMaxBytes && block->dwSize - kPrivateHeaderSize >= size;
  // The header size is tested before it is subtracted, as the unsigned difference would otherwise
  // wrap to a huge number. If the cells need 300 bytes, the block must hold at least 300 beyond
  // its header.
  if (!sound) {
    memory_[kDevmodeRow].Release();
    // Never keep reading the block the model moved away from.
    storage->DetachBuffer();
    return;
  }
  BYTE* data = static_cast<BYTE*>(privateDevmode) + kPrivateHeaderSize;
  // The length is all that follows the header, which may be more than the cells need.
  memory_[kDevmodeRow].Borrow(data, block->dwSize - kPrivateHeaderSize);
  storage->AttachBuffer(data, block->dwSize - kPrivateHeaderSize);
}

// True with an empty buffer means the row should use what it has attached; false means that this
// devmode cannot serve the row.
bool CPrinterDriverSettings::GetStorageBuffer(const DEVMODEW* devmode, DWORD devmodeSize, DWORD row,
                                              FeatureBuffer* buffer) {
  if (buffer != nullptr) *buffer = FeatureBuffer{};
  if (devmode == nullptr || row != kDevmodeRow) return true;
  // The public part of the devmode precedes the block, so a devmode no larger than block header
  // and cells cannot contain it.
  if (devmodeSize <= storages_[kDevmodeRow]->GetDataSize() + kPrivateHeaderSize) return false;
  DWORD blockSize = 0;
  const PrivateDevmodeBlock* block = LocatePrivateDevmodeBlock(devmode, devmodeSize, GetPscriptHostFlag(), &blockSize);
  if (block == nullptr) return false;
  if (buffer != nullptr) {
    // The const is cast away because SetValue writes into the caller's devmode through this
    // pointer.
    buffer->data = reinterpret_cast<BYTE*>(const_cast<PrivateDevmodeBlock*>(block)) + kPrivateHeaderSize;
    buffer->length = blockSize - kPrivateHeaderSize;
  }
  return true;
}

HRESULT CPrinterDriverSettings::GetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char* feature,
                                         const char** value) {
  if (value == nullptr) return E_INVALIDARG;
  HRESULT hr = E_FAIL;
  for (DWORD row = 0; row < kStorageCount; ++row) {
    FeatureBuffer buffer;
    // A devmode without a usable private block only skips the devmode row; the others are still
    // asked.
    if (!GetStorageBuffer(devmode, devmodeSize, row, &buffer)) continue;
    hr = storages_[row]->ReadFeatureValue(buffer.data != nullptr ? &buffer : nullptr, feature, value);
    // The first row that succeeds ends the search. If none does, the caller gets the failure of
    // the last row tried.
    if (SUCCEEDED(hr)) return hr;
  }
  return hr;
}

HRESULT CPrinterDriverSettings::SetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char* feature,
                                         const char* value) {
  if (value == nullptr) return E_INVALIDARG;
  HRESULT hr = E_FAIL;
  for (DWORD row = 0; row < kStorageCount; ++row) {
    FeatureBuffer buffer;
    if (!GetStorageBuffer(devmode, devmodeSize, row, &buffer)) continue;
    hr = storages_[row]->UpdateFeature(buffer.data != nullptr ? &buffer : nullptr, feature, value);
    // Only the first row that accepts the feature is changed, the same one a read would normally
    // reach first.
    if (SUCCEEDED(hr)) return hr;
  }
  return hr;
}

HRESULT CPrinterDriverSettings::GetBinaryValue(const char* feature, BYTE* buffer, DWORD* size) {
  if (size == nullptr) return E_INVALIDARG;
  const char* text = nullptr;
  HRESULT hr = E_FAIL;
  // No devmode is passed, so the devmode row answers from its attached block.
  for (DWORD row = 0; row < kStorageCount && FAILED(hr); ++row) hr = storages_[row]->ReadFeatureValue(nullptr, feature, &text);
  if (FAILED(hr) || text == nullptr) return E_FAIL;
  // A copy, so that the caller's size changes only when the buffer is too small, where it receives
  // the room reported, or on success.
  DWORD room = *size;
  hr = HexToBytes(text, buffer, &room);
  if (hr == E_OUTOFMEMORY) {
    *size = room;
    return hr;
  }
  // Other failures leave the caller's size alone. On success it is half the digits: "0A1B2C" has 6
  // characters, and (6 + 1) / 2 gives 3 bytes.
  if (FAILED(hr)) return E_FAIL;
  // The count of bytes written, so that the caller knows where they end.
  *size = static_cast<DWORD>((std::strlen(text) + 1) / 2);
  return S_OK;
}

HRESULT CPrinterDriverSettings::SetBinaryValue(const char* feature, const BYTE* data, DWORD size) {
  // Null with size 0 is allowed and stores an empty value.
  if (data == nullptr && size != 0) return E_INVALIDARG;
  const std::string text = BytesToHex(data, size);
  HRESULT hr = E_FAIL;
  for (DWORD row = 0; row < kStorageCount && FAILED(hr); ++row) {
    hr = storages_[row]->UpdateFeature(nullptr, feature, text.c_str());
  }
  return hr;
}

// Hands values kept by one row to others that need them to choose where they read or write, so it
// must run before the rows are visited. A value that cannot be read leaves the property as it was.
void CPrinterDriverSettings::CopyProperties(bool withPreference) {
  const char* text = nullptr;
  if (SUCCEEDED(storages_[kTemporaryRow]->ReadFeatureValue(nullptr, "SettingName", &text)) && text != nullptr) {
    storages_[kDevmodeRow]->SetProperty(u"SettingName", Utf8ToWide(text));
    storages_[kNonDevRow]->SetProperty(u"SettingName", Utf8ToWide(text));
  }
  if (SUCCEEDED(storages_[kDevmodeRow]->ReadFeatureValue(nullptr, "DocPropFileName", &text)) && text != nullptr) {
    storages_[kNonDevRow]->SetProperty(u"DocPropFileName", Utf8ToWide(text));
  }
  // Needed for loading only: it decides whether the non-devmode row takes the per-user copy or the
  // printer's data.
  if (withPreference &&
      SUCCEEDED(storages_[kDevmodeRow]->ReadFeatureValue(nullptr, "PrinterPreference", &text)) && text != nullptr) {
    storages_[kNonDevRow]->SetProperty(u"PrinterPreference", Utf8ToWide(text));
  }
}

bool CPrinterDriverSettings::SaveSettings(HANDLE printer, DWORD kind) {
  CopyProperties(false);
  bool ok = true;
  unstored_.clear();
  for (DWORD row = 0; row < kStorageCount; ++row) {
    if (row >= kDeviceOptionsRow) storages_[row]->SetMode(kind);
    // A failure is remembered but does not stop the loop, so the remaining rows are still saved.
    if (!storages_[row]->SaveAllFeatures(printer, SaveTarget(kind, row))) ok = false;
    const std::vector<UnstoredValue>& lost = storages_[row]->Unstored();
    // Collects what each row could not store, for this save alone, as the list was emptied above.
    unstored_.insert(unstored_.end(), lost.begin(), lost.end());
  }
  return ok;
}

bool CPrinterDriverSettings::LoadSettings(HANDLE printer, DWORD kind) {
  // Read from the blocks attached now, before any row is reloaded.
  CopyProperties(true);
  bool ok = true;
  for (DWORD row = 0; row < kStorageCount; ++row) {
    if (row >= kDeviceOptionsRow) storages_[row]->SetMode(kind);
    if (!storages_[row]->Reload(printer, LoadTarget(kind, row), kind)) ok = false;
  }
  return ok;
}

DWORD CPrinterDriverSettings::GetFeatureState(DWORD row, const char* feature) {
  if (row >= kStorageCount) return kStateNotKept;
  return storages_[row]->GetFeatureState(feature);
}

}  // namespace Kzpf
