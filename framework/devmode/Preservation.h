// The base of every settings storage. The description data assigns each
// feature to one place where its value is kept ("*OEMDataType:", with
// "*Featuretype:" and "*FeatureProperty:" for the external kinds); a storage
// keeps the features of one such place in one flat data buffer:
//
// Layout side. On binding, the storage selects its features from the
// description, makes one 12-byte FeatureDefinition per feature, lays the
// values out one after another and caches that layout in the printer's data
// under the identity of the description files ("FeatureDataCache_ID"), so
// that later processes skip the work. It makes one value cell per feature.
// From a stored keyword list and definition block it can rebuild the cells of
// a previous layout, so that values written under older description files can
// be carried over.
//
// Value side. Values are read and written in the buffer through the cells as
// narrow text. A cell is loaded lazily, on its first read, from the place the
// storage was last told to load from (its load target); a save offers every
// value to the storage class's StoreValue for one target. The readers and
// writers of the places (printer data, the per-user store, a favorite, the
// document-property file, the defaults) are here; each storage class decides
// per target which of them serve.
//
// Everything read from the printer's data, the per-user store or a devmode is
// checked before use: a cached layout whose records do not name this
// description's features is rebuilt, a definition whose fields do not fit
// their widths is refused, and a cell never reads or writes past its buffer.
//
// One owner (CPrinterDriverSettings or the devmode handler); no lock of its
// own. The process-wide attribute cache stands in front of the attribute
// reads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "DeviceDescription.h"
#include "FeatureOnDevmode.h"
#include "PrinterData.h"

namespace Kzpf {

// ---- Storage targets: where values are loaded from or saved to ----------------------
inline constexpr DWORD kTargetPrinterData = 0;     // the storage's printer-data section
inline constexpr DWORD kTargetUser = 1;            // the storage's per-user section
inline constexpr DWORD kTargetFavorite = 2;        // the favorite named by "SettingName"
inline constexpr DWORD kTargetDocPropFile = 4;     // the file named by "DocPropFileName"
inline constexpr DWORD kTargetPrinterAndUser = 6;  // both copies, the newer winning
inline constexpr DWORD kTargetNone = 7;            // the buffer holds the values
inline constexpr DWORD kTargetDefaults = 8;        // the features' defaults
inline constexpr DWORD kTargetKeep = 9;            // leave the load target as it is

// ---- Storage states -------------------------------------------------------------------
inline constexpr DWORD kStorageUsedDefault = 0;  // a value since the last reset came from its default
inline constexpr DWORD kStorageLoaded = 1;       // the values came from the storage's places
inline constexpr DWORD kStorageNotLoaded = 3;    // nothing loaded yet

// The mode before any save or load set one.
inline constexpr DWORD kModeNone = 10;

// The one-byte mask of every masked package (printer data and the user's
// copy). Both plug-ins and every later version read packages written with it:
// its value never changes.
inline constexpr BYTE kPackageMask = 0x5A;

// The keyword lists and definition blocks in "PrinterDriverData".
inline constexpr const char16_t* kDriverSettingsSection = u"DriverSettings";

// Feature keyword (wide) -> value text (wide, in stored form).
using WideValueMap = std::map<std::u16string, std::u16string>;

// The printer of a handle opened again by its name with full access, for the
// clean-ups that only an administrator may make; closed when it goes. Null
// when the name cannot be read or the user may not administer the printer.
class FullAccessPrinter {
 public:
  explicit FullAccessPrinter(HANDLE printer);
  ~FullAccessPrinter();
  FullAccessPrinter(const FullAccessPrinter&) = delete;
  FullAccessPrinter& operator=(const FullAccessPrinter&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// A value that a save could not keep in its place: the feature and the size
// of its value in bytes.
struct UnstoredValue {
  std::string keyword;
  DWORD size = 0;
  DWORD target = 0;
  bool operator==(const UnstoredValue&) const = default;
};

// A feature the storage's place has no room for: its value's size and the
// bytes already taken by the features laid out before it.
struct RefusedFeature {
  std::string keyword;
  uint64_t size = 0;
  uint64_t taken = 0;
  bool operator==(const RefusedFeature&) const = default;
};

class CPreservation {
 public:
  CPreservation();
  CPreservation(const CPreservation&) = delete;
  CPreservation& operator=(const CPreservation&) = delete;

  // Clears the cells.
  virtual ~CPreservation();

  // ---- Layout ----
  virtual void SetContext(HANDLE printer);
  // Binds the storage of this kind (`featureType` and `featureProperty` may
  // be null) to the description and printer, takes the cached layout when it
  // belongs to this description or builds one (and, with `writeCache`,
  // caches it), and makes the cells. False only when the description cannot
  // list its features; the storage is then bound without cells.
  virtual bool Initialize(CDeviceDescription_PlugIn* description, HANDLE printer, const char* dataType,
                          const char* featureType, const char* featureProperty, bool writeCache);
  virtual void CreateFeatureStores(const std::vector<FeatureDefinition>& records);
  // Called after a new layout was built; nothing here.
  virtual void StoreFeatureKeywordList(HANDLE printer, const std::vector<FeatureDefinition>& records);
  // The cells of a previous layout from its keyword list (scrambled keywords,
  // one per record) and definition block (12-byte records after the 8-byte
  // header, or a headerless block of 32-byte records). False for an empty
  // list, no block, or a record count that differs from the keyword count.
  virtual bool BuildPreviousLayoutStores(CDeviceDescription_PlugIn* description, const WideList& keywords,
                                         const BYTE* block, DWORD blockSize);
  virtual bool SelectStorageFeatures(CDeviceDescription_PlugIn* description, const char* dataType,
                                     const char* featureType, const char* featureProperty,
                                     std::vector<DxdNodeKey>* entries);
  // Fills an all-zero definition; false ends it (the feature is left out).
  virtual bool ReadFeatureDefinition(const DxdNodeKey& entry, FeatureDefinition* definition);
  virtual bool ReadDataType(const DxdNodeKey& entry, FeatureDefinition* definition);
  virtual bool ReadInputType(const DxdNodeKey& entry, FeatureDefinition* definition);
  virtual bool ReadSecurity(const DxdNodeKey& entry, FeatureDefinition* definition);
  virtual bool ReadDefaultOptionIndex(const DxdNodeKey& entry, FeatureDefinition* definition);
  virtual bool ReadDMOrder(const DxdNodeKey& entry, FeatureDefinition* definition);
  // The value names of the kind's cached layout: the plain one (also that of
  // older versions) and the one of the current layout; null for a kind
  // without a cache.
  static const char16_t* GetCacheValueName(const char* dataType, const char* featureType,
                                           const char* featureProperty);
  static const char16_t* GetCacheValueNameEx(const char* dataType, const char* featureType,
                                             const char* featureProperty);
  virtual bool BuildFeatureDefinitions(CDeviceDescription_PlugIn* description, const char* dataType,
                                       const char* featureType, const char* featureProperty,
                                       std::vector<FeatureDefinition>* out);
  // Unbinds the description and destroys all cells; true when one was bound.
  virtual bool ClearFeatureStores();
  // Destroys the previous layout's cells.
  virtual bool ClearExtraStores();
  virtual DWORD GetDataSize() const { return dataSize_; }
  virtual DWORD GetPreviousDataSize() const { return previousDataSize_; }
  // Keeps the buffer (not owned) for every value operation given none; false
  // (the previous buffer kept) for a null buffer or one shorter than the data.
  virtual bool AttachBuffer(BYTE* buffer, DWORD length);
  // Lets go of the attached buffer (its owner is about to free or reuse it).
  void DetachBuffer() { buffer_ = FeatureBuffer{}; }
  virtual bool ReadDataTypeName(const DxdNodeKey& entry, std::string* name, DWORD* count);
  // The value text of the feature's first child with the key (through the
  // process-wide attribute cache); null when it has none.
  virtual const char* GetFeatureEntryValue(const DxdNodeKey& entry, const char* key);
  virtual bool MakeDefinitionFromRecord(const DxdNodeKey& entry, const BYTE* record, FeatureDefinition* definition,
                                        bool wide);
  // Description order; the devmode storage sorts.
  virtual void OrderDefinitions(std::vector<FeatureDefinition>* definitions);
  // Offsets one after another from the current data size; a definition whose
  // offset does not fit a WORD, or that would take the data past the
  // storage's limit, is refused (dropped). The data size becomes the end.
  virtual void AssignOffsets(std::vector<FeatureDefinition>* definitions);
  // The largest data buffer the storage's place can hold.
  virtual DWORD MaxDataSize() const;
  // The features the last layout had no room for (each also written to the
  // debug log with its size and the room); they get no cell, so their
  // values are refused.
  const std::vector<RefusedFeature>& Refused() const { return refused_; }

  // ---- Values ----
  // A null buffer means the attached one. The text stays owned by the cell.
  virtual HRESULT ReadFeatureValue(const FeatureBuffer* buffer, const char* keyword, const char** text);
  virtual HRESULT UpdateFeature(const FeatureBuffer* buffer, const char* keyword, const char* text);
  virtual HRESULT WriteFeatureValue(const FeatureBuffer* buffer, CFeatureOnDevmode* cell, const char* text);
  // Offers every value (loaded first where needed) to StoreValue for the
  // target; false when a value that the class stores for that target could
  // not be stored (the rest are still offered).
  virtual bool SaveAllFeatures(HANDLE printer, DWORD target);
  // What the last SaveAllFeatures could not store (each also written to the
  // debug log with the feature, its size and the place).
  const std::vector<UnstoredValue>& Unstored() const { return unstored_; }
  // Starts a load from the target (kind 8 first marks everything not
  // loaded); values are loaded later, one by one, as they are read. False
  // when the storage is not bound or has no printer for a target outside its
  // buffer.
  virtual bool Reload(HANDLE printer, DWORD target, DWORD kind);
  virtual void SetLoadSource(DWORD target);
  virtual DWORD GetLoadSource() const { return loadTarget_; }
  virtual bool LoadFeature(DWORD target, const char* keyword, CFeatureOnDevmode* cell);
  // Every cell gets its value from the map, or its default; the map is
  // emptied.
  virtual void ApplyValues(WideValueMap* values);
  virtual void ApplyImportedValues();
  virtual void ResetFeatureStores();
  virtual void SetFeatureStoresState(DWORD state);
  virtual DWORD GetFeatureState(const char* keyword);
  virtual DWORD GetState() const { return state_; }
  virtual void SetMode(DWORD mode) { mode_ = mode; }
  virtual DWORD GetMode() const { return mode_; }
  // The storage class's place for a target (false for a target it does not
  // handle).
  virtual bool StoreValue(DWORD target, const char* keyword, const char* text);
  virtual bool LoadValue(DWORD target, const char* keyword, std::string* text);
  // Whether StoreValue keeps the keyword's value for that target, so that a
  // false answer is a failure of the save.
  virtual bool StoresToTarget(DWORD target, const char* keyword);
  virtual bool DeleteLegacyData(HANDLE printer, const char* dataType, const char* featureType,
                                const char* featureProperty, DWORD source);

  // ---- The places (wide texts) ----
  virtual bool ReadDocPropValue(const std::u16string& section, const std::u16string& keyword, std::u16string* value);
  virtual bool ReadDocPropFileValue(const std::u16string& section, const std::u16string& keyword,
                                    std::u16string* value);
  virtual bool ReadUserValueOrPrinterData(const std::u16string& section, const std::u16string& keyword,
                                          std::u16string* value);
  virtual bool ReadUserValue(const std::u16string& section, const std::u16string& keyword, std::u16string* value);
  virtual bool ReadPrinterDataValue(const std::u16string& section, const std::u16string& keyword,
                                    std::u16string* value);
  // The cell's default text; sets the storage state to "used a default".
  virtual bool ReadDefaultValue(const std::u16string& keyword, std::u16string* value);
  virtual bool WriteStoredValue(const std::u16string& section, const std::u16string& keyword,
                                const std::u16string& value);
  virtual bool WriteDocPropFileValue(const std::u16string& section, const std::u16string& keyword,
                                     const std::u16string& value);
  virtual bool WriteUserValue(const std::u16string& section, const std::u16string& keyword,
                              const std::u16string& value);
  virtual bool WritePrinterDataValue(const std::u16string& section, const std::u16string& keyword,
                                     const std::u16string& value);
  // The bytes XORed with kPackageMask as a REG_BINARY of the printer-data
  // section; a length of 0 writes nothing and fails.
  virtual bool WriteMaskedPrinterData(const std::u16string& section, const std::u16string& name, const BYTE* bytes,
                                      DWORD length);
  // Accepts only a non-empty REG_BINARY of exactly `length` bytes.
  virtual bool ReadMaskedPrinterData(const std::u16string& section, const std::u16string& name, DWORD length,
                                     BYTE* bytes);

  // ---- Properties, cells ----
  CFeatureOnDevmode* FindFeatureStore(const char* keyword);
  bool SetProperty(const std::u16string& name, const std::u16string& value);
  bool GetProperty(const std::u16string& name, std::u16string* value) const;

  // The cells by keyword, and those of the previous layout.
  const std::map<std::string, std::unique_ptr<CFeatureOnDevmode>>& Cells() const { return cells_; }
  const std::map<std::u16string, std::unique_ptr<CFeatureOnDevmode>>& PreviousCells() const {
    return previousCells_;
  }
  CDeviceDescription_PlugIn* Description() const { return description_; }
  HANDLE Printer() const { return printer_; }
  const FeatureBuffer& AttachedBuffer() const { return buffer_; }
  // The model number: "*ModelID:" with its low four bits cleared (0 without
  // one); model-specific rules of the storages choose by it.
  DWORD ModelNumber();
  // The driver's key of the per-user store, as the bound description names
  // it; empty while none is bound.
  const std::u16string& DriverKey();

 protected:
  // The given buffer, else the attached one; null when neither exists.
  const FeatureBuffer* PickBuffer(const FeatureBuffer* buffer) const;
  // The checked path of the "DocPropFileName" property; empty when it is not
  // set or names no file directly in the user's temporary folder.
  std::u16string DocPropFilePath() const;
  // The feature entries of the cached layout, when the value holds sound
  // records of this description; false otherwise.
  bool ReadCachedLayout(const WCHAR* name, std::vector<FeatureDefinition>* records);
  // Writes the definition block (8-byte header and records) directly in
  // "PrinterDriverData".
  bool WriteDefinitionBlock(const WCHAR* name, const std::vector<FeatureDefinition>& records);
  // The current description identity (its fingerprint).
  DWORD DescriptionIdentity() const;
  // The layout's keyword list: each record's feature keyword, scrambled, in
  // layout order.
  WideList KeywordListOf(const std::vector<FeatureDefinition>& records) const;
  // Writes it as the REG_MULTI_SZ `name` directly in "PrinterDriverData".
  void StoreKeywordList(HANDLE printer, const std::vector<FeatureDefinition>& records, const char16_t* name);
  // A new cell for the definition.
  std::unique_ptr<CFeatureOnDevmode> MakeCell(const FeatureDefinition& definition);
  // The model numbers whose older versions kept some values elsewhere.
  bool IsLegacyModel();

  void SetStorageState(DWORD state) { state_ = state; }
  // The text that LoadValue hands back is a stored one after all (it
  // replaced a default), so a secret in it is unscrambled.
  void MarkStoredRead() { lastReadWasDefault_ = false; }
  // Binds the description when none is bound yet (data size 0 from then on);
  // a bound storage keeps its description and data size.
  void Bind(CDeviceDescription_PlugIn* description);

  using CellMap = std::map<std::string, std::unique_ptr<CFeatureOnDevmode>>;
  CellMap cells_;

 private:
  DWORD loadTarget_ = kTargetNone;
  std::vector<UnstoredValue> unstored_;
  std::vector<RefusedFeature> refused_;
  std::map<std::u16string, std::unique_ptr<CFeatureOnDevmode>> previousCells_;
  HANDLE printer_ = nullptr;
  CDeviceDescription_PlugIn* description_ = nullptr;
  DWORD state_ = kStorageNotLoaded;
  FeatureBuffer buffer_;
  DWORD previousDataSize_ = 0x10000;
  DWORD dataSize_ = 0x10000;
  std::map<std::u16string, std::u16string> properties_;
  DWORD mode_ = kModeNone;
  // Set by ReadDefaultValue, so that a loaded default is not unscrambled.
  bool lastReadWasDefault_ = false;
  bool modelNumberKnown_ = false;
  DWORD modelNumber_ = 0;
  std::u16string driverKey_;
};

}  // namespace Kzpf
