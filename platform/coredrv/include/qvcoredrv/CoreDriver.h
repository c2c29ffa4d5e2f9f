// The stand-in core printer drivers (Unidrv and Pscript kinds): the feature
// data they read from a model's data file, the private part they keep in a
// DEVMODE, and factories for their helper interfaces (win/printcore.h).
//
// Data file format (one keyword line per line, "*%" lines are comments):
//   *GPDSpecVersion: "1.0"        first line: the Unidrv kind
//   *PPD-Adobe: "4.3"             first line: the Pscript kind
//   *<Name>: <value>              a global (base) attribute
//   *Feature: <keyword>  { ... }  a feature; inside it:
//       *DefaultOption: <option>      the default (first option when absent)
//       *DevmodeField: <dm field>...  public DEVMODE fields the feature sets
//       *<Name>: <value>              a feature attribute
//       *Option: <keyword> [{ ... }]  an option; inside it:
//           *DevmodeValue: <n>...     the values of the feature's fields
//           *<Name>: <value>          an option attribute
//   *InvalidCombination: <Feature>.<Option> <Feature>.<Option>
//   *FontSubstitution: "<TrueType face>" "<device font>"
// Values: "text" (kADT_ASCII), L"text" (kADT_UNICODE), TRUE/FALSE (kADT_BOOL),
// a number (kADT_DWORD; kADT_LONG when negative), INT(n), LONG(n), SIZE(cx cy),
// RECT(l t r b), CUSTOMSIZE(15 numbers), BINARY(hex digits).
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <windows.h>

#include "win/winspool.h"

namespace qvcoredrv {

enum class CoreKind { kUnidrv = 0, kPscript = 1 };

// A malformed data file: the text names the file, the line and the fault.
class CoreDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AttributeValue {
  DWORD type = kADT_UNKNOWN;  // EATTRIBUTE_DATATYPE
  std::vector<BYTE> bytes;    // little-endian values; texts with their terminator
};
using AttributeMap = std::map<std::string, AttributeValue, std::less<>>;

struct CoreOption {
  std::string keyword;
  AttributeMap attributes;
  std::vector<LONG> devmodeValues;  // one per field of the feature
};

struct CoreFeature {
  std::string keyword;
  AttributeMap attributes;
  std::vector<CoreOption> options;
  size_t defaultOption = 0;
  std::vector<std::string> devmodeFields;  // "dmPaperSize", ...
  std::vector<PCSTR> optionList;           // the option keywords, for EnumOptions
};

// A pair of selections that cannot stand together.
struct CoreConstraint {
  size_t featureA, optionA, featureB, optionB;
};

class CoreDriverData {
 public:
  // Limits of the DEVMODE's private part: one byte per feature holds the
  // selected option.
  static constexpr size_t kMaxFeatures = 96;
  static constexpr size_t kMaxOptions = 254;
  // Face names are LOGFONT face names: 31 characters and the terminator.
  static constexpr size_t kMaxFaceName = 31;
  static constexpr size_t kMaxFormName = CCHFORMNAME - 1;

  // Throw CoreDataError.
  static std::shared_ptr<const CoreDriverData> Parse(std::string_view text, const std::string& sourceName);
  // A Windows path of the machine or a host path.
  static std::shared_ptr<const CoreDriverData> LoadFile(const std::u16string& path);

  CoreKind Kind() const { return kind_; }
  const std::vector<CoreFeature>& Features() const { return features_; }
  const AttributeMap& GlobalAttributes() const { return globals_; }
  const std::vector<CoreConstraint>& Constraints() const { return constraints_; }
  const std::vector<std::pair<std::u16string, std::u16string>>& FontSubstitutions() const { return fonts_; }
  const std::vector<PCSTR>& FeatureList() const { return featureList_; }
  // -1 when absent.
  int FindFeature(std::string_view keyword) const;
  int FindOption(size_t feature, std::string_view keyword) const;
  // Changes with every feature or option added, removed or reordered; a
  // DEVMODE made for other data is refused.
  DWORD Fingerprint() const { return fingerprint_; }

 private:
  friend class DataParser;
  CoreKind kind_ = CoreKind::kUnidrv;
  std::vector<CoreFeature> features_;
  AttributeMap globals_;
  std::vector<CoreConstraint> constraints_;
  std::vector<std::pair<std::u16string, std::u16string>> fonts_;
  std::vector<PCSTR> featureList_;
  DWORD fingerprint_ = 0;
};

// ---- The core driver's private part of a DEVMODE ---------------------------------------
// Lies right after the public fields (dmSize bytes); the plug-ins' parts follow
// it. Little-endian; the offset words at 8 (where Unidrv keeps it) and 114
// (Pscript) both give the offset of the plug-ins' parts from dmSize.
struct CorePrivatePart {
  DWORD signature;     // kUnidrvSignature or kPscriptSignature
  WORD version;        // kCorePartVersion
  WORD size;           // sizeof(CorePrivatePart)
  WORD oemOffset;      // = size
  WORD featureCount;   // features of the data
  DWORD dataId;        // CoreDriverData::Fingerprint
  BYTE selection[CoreDriverData::kMaxFeatures];  // option index per feature
  WORD reserved;
  WORD oemOffsetPs;    // = size
};
static_assert(sizeof(CorePrivatePart) == 116);
static_assert(offsetof(CorePrivatePart, oemOffset) == 8 && offsetof(CorePrivatePart, dataId) == 12 &&
              offsetof(CorePrivatePart, selection) == 16 && offsetof(CorePrivatePart, oemOffsetPs) == 114);

inline constexpr DWORD kUnidrvSignature = 0x4E555651;   // "QVUN"
inline constexpr DWORD kPscriptSignature = 0x53505651;  // "QVPS"
inline constexpr WORD kCorePartVersion = 1;

// A default DEVMODE of the data's kind, as the core driver makes it: the public
// part (dmSpecVersion 0x0401, dmSize 220, the fields of the default options),
// the private part, and `oemExtraBytes` zero bytes for the plug-ins' parts.
// The device name is cut to 31 characters, as the spooler does.
std::vector<BYTE> MakeDefaultDevmode(const CoreDriverData& data, std::u16string_view deviceName,
                                     DWORD oemExtraBytes = 0);

// Empty when the DEVMODE is one the data's core driver accepts; else why not.
std::string CheckDevmode(const CoreDriverData& data, const DEVMODEW* devmode, DWORD size);

// The plug-in's part a DEVMODE handed in (an application's, the queue's)
// carries behind this core driver's own part, as long as the part's own
// header (OEM_DMEXTRAHEADER's dwSize) says: of the plug-in's current layout
// or of an older one, which the plug-in converts (OEMDM_MERGE). Empty when
// the DEVMODE has no core part where `made` (one this core driver made) has
// it, or its plug-in part is cut short.
std::vector<BYTE> HandedInPluginPart(const DEVMODEW* in, const DEVMODEW* made);

// ---- Helpers -------------------------------------------------------------------------
// Each works on the DEVMODE it was made over (borrowed: it must outlive the
// helper; `size` is its whole size, dmSize + dmDriverExtra or more). E_INVALIDARG
// for a null output, a DEVMODE the core driver refuses or data of the other kind.
HRESULT CreateCoreHelperUni(std::shared_ptr<const CoreDriverData> data, DEVMODEW* devmode, DWORD size,
                            IPrintCoreHelperUni** helper);
HRESULT CreateCoreHelperPS(std::shared_ptr<const CoreDriverData> data, DEVMODEW* devmode, DWORD size,
                           IPrintCoreHelperPS** helper);
// Either kind. *object is the POEMUIOBJ that every call wants back.
HRESULT CreateCoreUI(std::shared_ptr<const CoreDriverData> data, DEVMODEW* devmode, DWORD size,
                     IPrintCoreUI2** ui, POEMUIOBJ* object);

// Points a helper made here at another current DEVMODE (the one its calls
// without a DEVMODE of their own work on), as the core driver does for the
// device context it renders: the plug-ins then read that context's settings.
// With `onlyIf`, only while the current one is `onlyIf` (else S_FALSE).
// E_INVALIDARG for a helper not made here or a DEVMODE the core driver refuses.
HRESULT SetCurrentDevmode(IPrintCoreHelper* helper, DEVMODEW* devmode, DWORD size, const DEVMODEW* onlyIf = nullptr);

// The same over a data file (a Windows path of the machine or a host path),
// loaded for this helper alone. A file that cannot be read or is malformed
// gives HRESULT_FROM_WIN32(ERROR_INVALID_DATA), with the reader's text in
// *error when asked.
HRESULT CreateCoreHelperUni(const std::u16string& dataFile, DEVMODEW* devmode, DWORD size,
                            IPrintCoreHelperUni** helper, std::string* error = nullptr);
HRESULT CreateCoreHelperPS(const std::u16string& dataFile, DEVMODEW* devmode, DWORD size, IPrintCoreHelperPS** helper,
                           std::string* error = nullptr);

// The DEVMODE saved with a queue (its PRINTER_INFO_2 pDevMode), the one the
// print system hands the driver; empty when the queue has none or cannot be
// read.
std::vector<BYTE> QueueDevmode(HANDLE printer);
// Saves `devmode` (dmSize + dmDriverExtra bytes) as the queue's DEVMODE, as
// the core driver's sheet of the printing defaults does. 0, or the Windows
// error of the read or the write (ERROR_ACCESS_DENIED without the right to
// change the printer).
DWORD StoreQueueDevmode(HANDLE printer, const DEVMODEW* devmode);

// ---- A core driver instance --------------------------------------------------------------
// What a host playing the core driver sets up for the plug-ins: the data, a
// default DEVMODE of its own, the helper of the data's kind and the UI callback
// over that DEVMODE, all released when it goes. The helpers borrow the DEVMODE,
// so an instance is neither copied nor moved.
//
//   qvcoredrv::CoreDriverInstance core(u"C:\\Drivers\\P7410\\P7410.gpd", u"P7410");
//   if (!core.Ok()) report(core.Error());
//   manager.SetCoreHelperUni(core.Uni());  // null under the Pscript kind
//   manager.SetPublicDevmode(core.Devmode());
class CoreDriverInstance {
 public:
  // Over loaded data (null data is a failure).
  CoreDriverInstance(std::shared_ptr<const CoreDriverData> data, std::u16string_view deviceName,
                     DWORD oemExtraBytes = 0);
  // Over a data file (a Windows path of the machine or a host path). A file
  // that cannot be read or is malformed leaves Data() null and the reader's
  // text in Error().
  CoreDriverInstance(const std::u16string& dataFile, std::u16string_view deviceName, DWORD oemExtraBytes = 0);
  // Over a DEVMODE saved with a queue (QueueDevmode): the instance works on a
  // copy of it, as the core driver works on the DEVMODE the print system
  // hands it. A DEVMODE the core driver refuses (another driver's, damaged,
  // none at all) leaves the instance failed, with the reason in Error().
  CoreDriverInstance(const std::u16string& dataFile, std::vector<BYTE> savedDevmode);
  ~CoreDriverInstance();
  CoreDriverInstance(const CoreDriverInstance&) = delete;
  CoreDriverInstance& operator=(const CoreDriverInstance&) = delete;

  // S_OK when the data, the DEVMODE, the helper and the UI callback are all
  // there; HRESULT_FROM_WIN32(ERROR_INVALID_DATA) when the data is not, else
  // the helpers' refusal. Error() says why in words; empty when Ok().
  bool Ok() const { return status_ == S_OK; }
  HRESULT Status() const { return status_; }
  const std::string& Error() const { return error_; }

  const std::shared_ptr<const CoreDriverData>& Data() const { return data_; }
  // Empty (null, 0) when the data is not there.
  DEVMODEW* Devmode() { return devmode_.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(devmode_.data()); }
  const DEVMODEW* Devmode() const {
    return devmode_.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(devmode_.data());
  }
  DWORD DevmodeSize() const { return static_cast<DWORD>(devmode_.size()); }
  // The helper of the data's kind; the other kind's is null.
  IPrintCoreHelperUni* Uni() const { return uni_; }
  IPrintCoreHelperPS* PS() const { return ps_; }
  IPrintCoreHelper* Helper() const;
  IPrintCoreUI2* UI() const { return ui_; }
  POEMUIOBJ UIObject() const { return uiObject_; }

 private:
  void Load(const std::u16string& dataFile);
  void Start(std::u16string_view deviceName, DWORD oemExtraBytes);
  void Bind(const char* which);

  std::shared_ptr<const CoreDriverData> data_;
  std::vector<BYTE> devmode_;
  IPrintCoreHelperUni* uni_ = nullptr;
  IPrintCoreHelperPS* ps_ = nullptr;
  IPrintCoreUI2* ui_ = nullptr;
  POEMUIOBJ uiObject_ = nullptr;
  HRESULT status_ = E_FAIL;
  std::string error_;
};

}  // namespace qvcoredrv
