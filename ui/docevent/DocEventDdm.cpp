/*
 * Answers the device-data escape, through which a program reads and changes a printer's stored
 * driver settings with records of a group, an operation, flags, a size and a data area.
 * HandleDdmEscape makes the object from a create record, and OnDdmEscape dispatches the records
 * that follow. Open copies the spooler's DEVMODE and opens a settings manager over that copy;
 * reads and writes then work on the copy and on the lists held beside it, until Commit stores
 * them. The mode fixed at creation chooses between the printer-wide defaults (1) and the user's
 * own (0).
 */
#include "DocEventDdm.h"

#include <cstring>
#include <exception>
#include <iterator>

#include "DdmFieldBlock.h"
#include "DdmMargins.h"
#include "AdcRetrieval.h"
#include "DdmRecord.h"
#include "DevCaps.h"
#include "DeviceModelMgrDdm.h"
#include "DevmodeHandler.h"
#include "DxdSingleton.h"
#include "PrivateDevmode.h"
#include "win/printcore.h"
#include "SettingsSession.h"

namespace Kzpf {
namespace {

// SaveSettings is given the kinds as DWORDs, while OpenSettings and LoadSettingsOf are given the
// enum itself.
constexpr DWORD kSettingsKindGlobal = static_cast<DWORD>(SettingsKind::kGlobal);
constexpr DWORD kSettingsKindUser = static_cast<DWORD>(SettingsKind::kUser);
constexpr DWORD kSettingsKindDefault = static_cast<DWORD>(SettingsKind::kDefault);
constexpr DWORD kSettingsKindNoSheet = static_cast<DWORD>(SettingsKind::kPrintTime);
constexpr DWORD kSettingsKindDocProp = static_cast<DWORD>(SettingsKind::kDocumentProperties);

// The caller's text in the data area: up to its NUL, never past `size`.
std::string BoundedText(const BYTE* data, DWORD size) {
  const char* text = reinterpret_cast<const char*>(data);
  return std::string(text, strnlen(text, size));
}

// A list of NUL-ended texts and one more NUL, as the interface hands lists out.
std::string StringList(const std::vector<std::string>& texts) {
  // The texts "A" and "BC" become A, NUL, B, C, NUL, NUL: 6 bytes. No texts at all still give one
  // NUL. An empty text inside the list would look like its end to a reader.
  std::string list;
  for (const std::string& text : texts) {
    list += text;
    list.push_back('\0');
  }
  list.push_back('\0');
  return list;
}

// Name and value alternate, in the map's name order, with one more NUL at the end. The single pair
// "Arial" and "Helvetica" takes 6 + 10 + 1 = 17 bytes. WriteFontSubstitution reads the same layout
// back.
std::string NameValueList(const std::map<std::string, std::string>& pairs) {
  std::string list;
  for (const auto& [name, value] : pairs) {
    list += name;
    list.push_back('\0');
    list += value;
    list.push_back('\0');
  }
  list.push_back('\0');
  return list;
}

// The default names come first, then the user's. A name present in both maps is listed twice, and
// the size query and the read both build the list here, so their byte counts agree.
std::string WatermarkNames(const DdmWatermarkMap& defaults, const DdmWatermarkMap& user) {
  std::vector<std::string> names;
  for (const auto& entry : defaults) names.push_back(entry.first);
  for (const auto& entry : user) names.push_back(entry.first);
  return StringList(names);
}

// A list into the data area: -5 when it does not fit.
int32_t GiveList(const std::string& list, BYTE* data, DWORD size) {
  if (size < list.size()) return kDdmTooSmall;
  std::memcpy(data, list.data(), list.size());
  return kDdmOk;
}

// The spooler's record of that level by the two-call protocol; empty on failure.
std::vector<BYTE> GetPrinterRecord(HANDLE printer, DWORD level) {
  DWORD needed = 0;
  // This call is meant to fail and only report the size. If the record grows before the second
  // call, that one fails too and the result is empty. Pointers inside the record point into this
  // buffer, so a caller has to keep the vector while it uses them.
  GetPrinterW(printer, level, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<BYTE> record(needed);
  if (!GetPrinterW(printer, level, record.data(), needed, &needed)) return {};
  return record;
}

}  // namespace

// An empty name means that the spooler gave none. Commit then goes on with the handle it has,
// whereas UpdateDeviceOptions gives up.
std::u16string DdmPrinterName(HANDLE printer) {
  const std::vector<BYTE> record = GetPrinterRecord(printer, 4);
  if (record.size() < sizeof(PRINTER_INFO_4W)) return {};
  const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(record.data());
  return info->pPrinterName != nullptr ? std::u16string(info->pPrinterName) : std::u16string();
}

// Null means the record is not a create request, and it is then left untouched. The length is
// checked before any header field is read. Bit 0 of the flags becomes the mode, which stays the
// same for the object's life.
std::unique_ptr<CDocEventDdm> CDocEventDdm::HandleDdmEscape(HANDLE printer, IPrintCoreHelper* coreHelper, int escape,
                                                             BYTE* record, DWORD recordBytes) {
  if (escape != kDdmEscape || record == nullptr || recordBytes < kDdmRecordHeader) return nullptr;
  if (GetLe16(record + kDdmRecordGroup) != kDdmGroupControl || GetLe16(record + kDdmRecordOperation) != kDdmOpCreate)
    return nullptr;
  const BYTE flags = record[kDdmRecordFlags];
  auto ddm = std::make_unique<CDocEventDdm>(printer, coreHelper, (flags & 1) != 0 ? 1 : 0);
  PutLe32(record + kDdmRecordResult, static_cast<DWORD>(kDdmOk));
  return ddm;
}

// Nothing is loaded here; the DEVMODE and the settings arrive with Open.
CDocEventDdm::CDocEventDdm(HANDLE printer, IPrintCoreHelper* coreHelper, BYTE mode)
    : coreHelper_(coreHelper), printer_(printer), mode_(mode) {}

CDocEventDdm::~CDocEventDdm() { Release(); }

// The manager goes before the DEVMODE copy because its settings are wired to pointers into that
// buffer. The temporary settings file lives as long as the object's data, so that the caller can
// still use it after the read that named it.
void CDocEventDdm::Release() {
  if (!tempFile_.empty()) {
    DeleteFileW(tempFile_.c_str());
    tempFile_.clear();
  }
  manager_.reset();
  devmode_.reset();
  devmodeSize_ = 0;
  trustMarkData_.clear();
  fontSubstitution_.clear();
  defaultWatermarks_.clear();
  userWatermarks_.clear();
  marginEntries_.clear();
  margins_ = {};
}

// The casts are unchecked, so `postScript` must agree with the real kind of the core helper. The
// parts hold bare pointers into the DEVMODE copy and have to be wired again when the helper or the
// private block changes.
SettingsParts CDocEventDdm::Parts(CDeviceDescription_PlugIn_bin* description, bool postScript, void* part) {
  SettingsParts parts;
  parts.printer = printer_;
  parts.description = description;
  if (postScript) {
    parts.corePS = static_cast<IPrintCoreHelperPS*>(coreHelper_);
  } else {
    parts.coreUni = static_cast<IPrintCoreHelperUni*>(coreHelper_);
  }
  parts.publicDevmode = Devmode();
  parts.privateDevmode = part;
  return parts;
}

void* CDocEventDdm::PrivatePart(bool postScript) {
  // The offset word, the block's signature and its size are all checked
  // against the copy: an image from outside may carry anything there.
  return LocatePrivateDevmodeBlock(Devmode(), devmodeSize_, postScript ? 1 : 0);
}

// False means the escape was not handled, and the record's result field stays as it was. True
// means it was handled, with success or failure in that field. An unknown group or operation
// therefore gives false, while a known one that cannot run gives true with an error code.
bool CDocEventDdm::OnDdmEscape(IPrintCoreHelper* coreHelper, int escape, BYTE* record, DWORD recordBytes,
                               bool postScript) {
  if (escape != kDdmEscape || record == nullptr || recordBytes < kDdmRecordHeader) return false;
  // The core driver may pass another helper with a later escape, so the settings are wired again
  // before any operation could use the previous one. The member is set first because Parts reads
  // it.
  if (coreHelper != coreHelper_) {
    coreHelper_ = coreHelper;
    if (manager_ != nullptr)
      WireSettings(*manager_, Parts(manager_->GetDeviceDescription(), postScript, PrivatePart(postScript)));
  }
  const WORD group = GetLe16(record + kDdmRecordGroup);
  const WORD operation = GetLe16(record + kDdmRecordOperation);
  const BYTE flags = record[kDdmRecordFlags];
  const DWORD size = GetLe32(record + kDdmRecordSize);
  BYTE* data = record + kDdmRecordHeader;
  // The size field may claim more than the caller handed over: no operation
  // that reads or writes the data area runs on such a record.
  const bool dataInside = size <= recordBytes - kDdmRecordHeader;
  // Both helpers return true so that a case can answer and report the escape as handled in one
  // statement.
  auto answer = [&](int32_t result) {
    PutLe32(record + kDdmRecordResult, static_cast<DWORD>(result));
    return true;
  };
  // A size query hands its answer back in the record's own size field, which replaces what the
  // caller put there.
  auto answerSize = [&](size_t bytes) {
    PutLe32(record + kDdmRecordSize, static_cast<DWORD>(bytes));
    return answer(kDdmOk);
  };
  // Operations on the manager or the DEVMODE need both; the lists and the margins register can be
  // read and written without them.
  const bool open = manager_ != nullptr && devmode_ != nullptr;

  switch (group) {
    case kDdmGroupControl:
      if (operation == kDdmOpOpen) return answer(Open(postScript));
      if (operation == kDdmOpCommit) return answer(Commit(flags, postScript));
      return false;  // a second create, or an operation that does not exist

    case kDdmGroupSize:
      // These operations touch only the header, so the caller's size field is not checked against
      // the record here.
      switch (operation) {
        case kDdmOpFields: {
          if (!open) return answer(kDdmFailed);
          const DWORD bytes = DdmFieldBlockSize(*manager_);
          if (bytes == 0) return answer(kDdmFailed);
          return answerSize(bytes);
        }
        case kDdmOpDevmode:
          return answerSize(devmodeSize_);
        case kDdmOpFontSubstitution:
          return answerSize(NameValueList(fontSubstitution_).size());
        case kDdmOpTrustMark:
          return answerSize(trustMarkData_.size());
        case kDdmOpWatermarkNames:
          return answerSize(WatermarkNames(defaultWatermarks_, userWatermarks_).size());
        case kDdmOpMarginsList:
          if (!open) return answer(kDdmFailed);
          return answerSize(DdmMarginsEntryList(*manager_, Devmode(), devmodeSize_, marginEntries_).size());
        default:
          return false;
      }

    case kDdmGroupRead:
      // The operation is looked up twice on purpose: an unknown one must give false even when its
      // size field is too large, and only a known one gets the failure answer for that.
      switch (operation) {
        case kDdmOpFields:
        case kDdmOpDevmode:
        case kDdmOpFontSubstitution:
        case kDdmOpTrustMark:
        case kDdmOpWatermarkNames:
        case kDdmOpMarginsList:
        case kDdmOpMarginsRegister:
          break;
        default:
          return false;
      }
      if (!dataInside) return answer(kDdmFailed);
      switch (operation) {
        case kDdmOpFields:
          if (!open) return answer(kDdmFailed);
          return answer(ReadDdmFieldBlock(*manager_, Devmode(), devmodeSize_, data, size));
        case kDdmOpDevmode:
          return answer(ReadDevmode(flags, data, size));
        case kDdmOpFontSubstitution:
          return answer(GiveList(NameValueList(fontSubstitution_), data, size));
        case kDdmOpTrustMark:
          // With no data stored the read succeeds and leaves the data area as it was; the size
          // query has answered 0 in that case.
          if (!trustMarkData_.empty()) {
            if (size < trustMarkData_.size()) return answer(kDdmTooSmall);
            std::memcpy(data, trustMarkData_.data(), trustMarkData_.size());
          }
          return answer(kDdmOk);
        case kDdmOpWatermarkNames:
          return answer(GiveList(WatermarkNames(defaultWatermarks_, userWatermarks_), data, size));
        case kDdmOpMarginsList:
          if (!open) return answer(kDdmFailed);
          return answer(GiveList(DdmMarginsEntryList(*manager_, Devmode(), devmodeSize_, marginEntries_), data, size));
        default:  // the margins register
          if (size < 8) return answer(kDdmTooSmall);
          // The register is four 16-bit words at offsets 0, 2, 4 and 6, hence the 8 bytes asked
          // for above.
          for (int i = 0; i < 4; ++i) PutLe16(data + 2 * i, margins_[i]);
          return answer(kDdmOk);
      }

    case kDdmGroupWrite:
      switch (operation) {
        case kDdmOpFields:
        case kDdmOpDevmode:
        case kDdmOpFontSubstitution:
        case kDdmOpTrustMark:
        case kDdmOpWatermark:
        case kDdmOpMarginsEntry:
        case kDdmOpMarginsRegister:
        case kDdmOpDeviceOptions:
          break;
        default:
          return false;
      }
      if (!dataInside) return answer(kDdmFailed);
      switch (operation) {
        case kDdmOpFields:
          if (!open) return answer(kDdmFailed);
          return answer(WriteDdmFieldBlock(*manager_, Devmode(), devmodeSize_, data, size, postScript));
        case kDdmOpDevmode:
          return answer(WriteDevmode(flags, data, size, postScript));
        case kDdmOpFontSubstitution:
          return answer(WriteFontSubstitution(data, size));
        case kDdmOpTrustMark:
          // An empty block is refused, so this operation can replace the stored data but not clear
          // it.
          if (size == 0) return answer(kDdmFailed);
          trustMarkData_.assign(data, data + size);
          return answer(kDdmOk);
        case kDdmOpWatermark:
          return answer(Watermark(flags, BoundedText(data, size)));
        case kDdmOpMarginsEntry:
          return answer(MarginsEntry(flags, BoundedText(data, size)));
        case kDdmOpMarginsRegister:
          if (size < 8) return answer(kDdmTooSmall);
          for (int i = 0; i < 4; ++i) margins_[i] = GetLe16(data + 2 * i);
          return answer(kDdmOk);
        default:
          return answer(UpdateDeviceOptions(data, size));
      }

    default:
      return false;
  }
}

int32_t CDocEventDdm::Open(bool postScript) {
  if (devmode_ != nullptr) return kDdmFailed;
  // Level 8 carries the printer-wide default DEVMODE and level 2 the one that applies to the
  // caller. Commit writes back at level 8 or 9 to match.
  const std::vector<BYTE> record = GetPrinterRecord(printer_, mode_ == 1 ? 8 : 2);
  const DEVMODEW* given = nullptr;
  if (mode_ == 1 && record.size() >= sizeof(PRINTER_INFO_8W)) {
    given = reinterpret_cast<const PRINTER_INFO_8W*>(record.data())->pDevMode;
  } else if (mode_ == 0 && record.size() >= sizeof(PRINTER_INFO_2W)) {
    given = reinterpret_cast<const PRINTER_INFO_2W*>(record.data())->pDevMode;
  }
  if (given == nullptr) return kDdmFailed;
  const DWORD total = static_cast<DWORD>(given->dmSize) + given->dmDriverExtra;
  // The spooler's block holds the whole DEVMODE; one that claims more than the
  // record carries is refused.
  const BYTE* start = reinterpret_cast<const BYTE*>(given);
  // The DEVMODE lies inside the spooler's record, so its end is compared with the record's end.
  // With dmSize 220 and 1000 driver-extra bytes it needs 1220; starting at offset 100 of a
  // 1200-byte record it would end at 1320 and is refused.
  if (total == 0 || start < record.data() || start + total > record.data() + record.size()) return kDdmFailed;
  devmode_ = std::make_unique<BYTE[]>(total);
  std::memcpy(devmode_.get(), start, total);
  devmodeSize_ = total;

  CDeviceDescription_PlugIn_bin* description = nullptr;
  try {
    description = CDXDSingleton::GetInstance()->GetDeviceDescription(printer_);
  } catch (const std::exception&) {
    return kDdmFailed;
  }
  auto* part = static_cast<PrivateDevmodeBlock*>(PrivatePart(postScript));
  if (description == nullptr || part == nullptr) return kDdmFailed;

  {
    // The block ends the handler's life before the settings are opened over the same private
    // block.
    CDevmodeHandler handler(printer_, CDevmodeHandler::kUiPlugIn);
    handler.LoadFeaturesFromDevmode(Devmode(), part, coreHelper_);
  }

  manager_ = std::make_unique<CDeviceModelMgrDdm>();
  if (OpenSettings(*manager_, Parts(description, postScript, part),
                   mode_ == 1 ? SettingsKind::kGlobal : SettingsKind::kUser) != S_OK)
    return kDdmFailed;
  // The loads from here on are handed the whole object, so they come after the manager has been
  // opened.
  LoadWriteOnlyPasswords(*this);

  LoadFontSubstitution(*this);
  LoadWatermarkNames(*this);
  marginEntries_.clear();
  manager_->GetOptionList("MarginsEntryList", marginEntries_, 0);
  LoadTrustMarkData(*this);
  return kDdmOk;
}

// Bit 0 of the flags asks for a second handle with full access, opened by the printer's name. Mode
// 1 changes what every user gets and is refused without that bit; mode 0 can use the handle of the
// object.
int32_t CDocEventDdm::Commit(BYTE flags, bool postScript) {
  HANDLE use = printer_;
  HANDLE opened = nullptr;
  if ((flags & 1) != 0) {
    std::u16string name = DdmPrinterName(printer_);
    if (!name.empty()) {
      PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
      if (!OpenPrinterW(name.data(), &opened, &access)) return kDdmFailed;
      use = opened;
    }
  } else if (mode_ == 1) {
    return kDdmFailed;
  }
  // Closes the second handle on each way out, including the early failures below. It is declared
  // before the stores so that `use` stays open until the last of them is done.
  struct Closer {
    HANDLE handle;
    ~Closer() {
      if (handle != nullptr) ClosePrinter(handle);
    }
  } closer{opened};
  if (manager_ == nullptr || devmode_ == nullptr) return kDdmFailed;

  if (mode_ == 1) {
    PRINTER_INFO_8W info{Devmode()};
    if (!SetPrinterW(use, 8, reinterpret_cast<LPBYTE>(&info), 0)) return kDdmFailed;
  } else {
    // Set before SetPrinterW so that the value is in place when the user's DEVMODE is handed to
    // the spooler.
    manager_->SetValue(Devmode(), devmodeSize_, "PrinterPreference", "True");
    PRINTER_INFO_9W info{Devmode()};
    if (!SetPrinterW(use, 9, reinterpret_cast<LPBYTE>(&info), 0)) return kDdmFailed;
  }

  // Every store is still written when one fails, and the failure is reported.
  bool saved = manager_->SaveSettings(use, kSettingsKindDefault);
  // The call stands to the left of && so that it runs even when `saved` is already false; swapped
  // round, one failure would skip the stores after it.
  saved = manager_->SaveSettings(use, kSettingsKindNoSheet) && saved;
  saved = manager_->SaveSettings(use, mode_ == 1 ? kSettingsKindGlobal : kSettingsKindUser) && saved;
  saved = StoreFontSubstitution(*this, use) && saved;
  saved = StoreWatermarks(*this) && saved;
  saved = StoreTrustMarkData(*this) && saved;
  saved = StoreWriteOnlyPasswords(*this, use) && saved;
  // The printer's long-lived capability answers follow what every user now
  // gets (its installed options among it), as at the printer's initialisation.
  if (mode_ == 1) {
    CDevCaps_Handler capabilities(manager_.get(), postScript, use, true);
    capabilities.UpdateLongTimeCaches(kDevCapsRefreshAll, std::size(kDevCapsRefreshAll), 1, false);
  }
  return saved ? kDdmOk : kDdmFailed;
}

// True with an empty name means that no settings file is named, which callers tell apart from a
// failure.
bool CDocEventDdm::GetDocPropFileName(std::string* name) {
  if (manager_ == nullptr) return false;
  name->clear();
  return SUCCEEDED(manager_->GetValue(std::string("DocPropFileName"), *name));
}

bool CDocEventDdm::SetDocPropFileName(const std::string& name) {
  return manager_ != nullptr && SUCCEEDED(manager_->SetValue(std::string("DocPropFileName"), name));
}

// Bit 1 saves the document settings under a temporary file name and hands out the DEVMODE while
// that name is set. Bit 0 saves them under the name already there, if any, and counts only when
// bit 1 is clear.
int32_t CDocEventDdm::ReadDevmode(BYTE flags, BYTE* data, DWORD size) {
  if (devmode_ == nullptr || manager_ == nullptr) return kDdmFailed;
  if (size < devmodeSize_) return kDdmTooSmall;
  std::string earlier;
  if ((flags & 3) != 0 && !GetDocPropFileName(&earlier)) return kDdmFailed;
  if ((flags & 2) != 0) {
    const std::string file = GetDdmTempFileName(*this);
    if (file.empty() || !SetDocPropFileName(file)) return kDdmFailed;
    manager_->SaveSettings(printer_, kSettingsKindDocProp);
  } else if ((flags & 1) != 0 && !earlier.empty()) {
    manager_->SaveSettings(printer_, kSettingsKindDocProp);
  }
  // The copy has to be taken between the two name changes: the caller's image belongs with the
  // temporary file, while the object goes on with its earlier name.
  std::memcpy(data, devmode_.get(), devmodeSize_);
  if ((flags & 2) != 0 && !SetDocPropFileName(earlier)) return kDdmFailed;
  return kDdmOk;
}

int32_t CDocEventDdm::WriteDevmode(BYTE flags, const BYTE* data, DWORD size, bool postScript) {
  // The size must match exactly, not just fit, since the image replaces the whole copy in place.
  if (size != devmodeSize_) return kDdmWrongDevmodeSize;
  if (manager_ == nullptr || devmode_ == nullptr) return kDdmFailed;
  // The image must keep the copy's shape: the same public and driver-extra
  // sizes, and the plug-ins' part where its offset word says, with its
  // signature and a size inside the driver-extra bytes. Checked on a scratch
  // copy so a refused image changes nothing.
  std::vector<BYTE> image(data, data + size);
  auto* incoming = reinterpret_cast<DEVMODEW*>(image.data());
  const DEVMODEW* current = Devmode();
  // The first test makes sure that the image reaches past dmSize and dmDriverExtra, which lie just
  // before dmFields, so the comparisons after it read inside the buffer.
  if (size < offsetof(DEVMODEW, dmFields) || incoming->dmSize != current->dmSize ||
      incoming->dmDriverExtra != current->dmDriverExtra)
    return kDdmWrongDevmodeSize;
  if (LocatePrivateDevmodeBlock(incoming, size, postScript ? 1 : 0) == nullptr) return kDdmFailed;

  std::memcpy(devmode_.get(), image.data(), size);
  // The private block is located again because the new image brings its own offset word, and the
  // settings must be wired to the place it gives.
  void* part = PrivatePart(postScript);
  if (WireSettings(*manager_, Parts(manager_->GetDeviceDescription(), postScript, part)) != S_OK) return kDdmFailed;
  if ((flags & 1) != 0) {
    std::string file;
    if (!GetDocPropFileName(&file)) return kDdmFailed;
    // The document settings kept outside the DEVMODE are loaded from the file that the new image
    // names, so this has to follow the copy and the wiring.
    if (!file.empty()) LoadSettingsOf(*manager_, printer_, SettingsKind::kDocumentProperties);
  }
  return kDdmOk;
}

// Takes name and value pairs up to an empty name, adding to the map: a known name gets the new
// value and names not mentioned stay. A lone NUL succeeds and changes nothing. Data that ends
// before the empty name fails, but the pairs read until then remain.
int32_t CDocEventDdm::WriteFontSubstitution(const BYTE* data, DWORD size) {
  const char* text = reinterpret_cast<const char*>(data);
  DWORD at = 0;
  // One text from `at`; false when its NUL is not inside the data.
  auto take = [&](std::string* out) {
    if (at >= size) return false;
    const size_t length = strnlen(text + at, size - at);
    // A length equal to the bytes left means no NUL was found. For "AB" without a NUL, 2 bytes are
    // left and the length is 2, so the text is refused.
    if (length == size - at) return false;
    out->assign(text + at, length);
    at += static_cast<DWORD>(length) + 1;
    return true;
  };
  for (;;) {
    std::string name, value;
    if (!take(&name)) return kDdmFailed;
    if (name.empty()) return kDdmOk;
    if (!take(&value)) return kDdmFailed;
    fontSubstitution_[name] = value;
  }
}

// The lowest set bit wins: 1 loads the paper's entry into the margins register, 2 stores the
// register as the entry, 4 frees the entry. Flags of 3 therefore only load.
int32_t CDocEventDdm::MarginsEntry(BYTE flags, const std::string& paper) {
  if (manager_ == nullptr || devmode_ == nullptr) return kDdmFailed;
  if ((flags & 1) != 0) {
    DdmMarginsRegister loaded = margins_;
    const int32_t result = LoadDdmMarginsEntry(*manager_, Devmode(), devmodeSize_, marginEntries_, paper, &loaded);
    // The register takes over what the load left in `loaded`, whatever the result was.
    margins_ = loaded;
    return result;
  }
  if ((flags & 2) != 0)
    return StoreDdmMarginsEntry(*manager_, Devmode(), devmodeSize_, marginEntries_, paper, margins_);
  if ((flags & 4) != 0) return FreeDdmMarginsEntry(*manager_, Devmode(), devmodeSize_, marginEntries_, paper);
  return kDdmFailed;
}

// As with the margins entries, the lowest set bit decides: 1 selects, 2 adds, 4 deletes.
int32_t CDocEventDdm::Watermark(BYTE flags, const std::string& name) {
  if ((flags & 1) != 0) return SelectWatermark(*this, name);
  if ((flags & 2) != 0) return AddWatermark(*this, name);
  if ((flags & 4) != 0) return DeleteWatermark(*this, name);
  return kDdmFailed;
}

int32_t CDocEventDdm::UpdateDeviceOptions(const BYTE* data, DWORD size) {
  // The request: a network address at 0 and a community name at 512, each
  // read within its own half of the data.
  const std::string address = BoundedText(data, size < 512 ? size : 512);
  if (address.empty()) return kDdmNoRequest;
  const std::u16string name = DdmPrinterName(printer_);
  if (name.empty()) return kDdmFailed;
  HANDLE admin = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  std::u16string openName = name;
  // Opening with full access tests whether the caller may administer the printer. The handle is
  // closed at once and does no further work.
  if (!OpenPrinterW(openName.data(), &admin, &access)) return kDdmPrinterNotOpened;
  ClosePrinter(admin);
  if (manager_ == nullptr) return kDdmFailed;
  // The device is asked through the device library that the description
  // names (without one the retrieval cannot be prepared, its result 1), with
  // the printer's own handle: the request's sender is trusted with nothing
  // the caller's handle may not do.
  const std::string community = BoundedText(size > 512 ? data + 512 : nullptr, size > 512 ? size - 512 : 0);
  // The manager works with the object's printer handle only for the time of the retrieval, and
  // gets its former handle back before the result is returned.
  HANDLE earlier = manager_->GetPrinterHandle();
  manager_->SetPrinterHandle(printer_);
  CADCInfomationControl retrieval(nullptr, manager_.get());
  const DWORD result = retrieval.RetrieveFromAddress(address, community);
  manager_->SetPrinterHandle(earlier);
  return DdmRetrievalResult(static_cast<int32_t>(result));
}

}  // namespace Kzpf
