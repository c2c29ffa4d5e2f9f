// The paper loaded in the printer's sources, and the installed options (tray
// module, memory).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CustomizeRecords.h"
#include "DdmAdapters.h"
#include "DeviceModelMgrDdm.h"
#include "KzText.h"

namespace Kzpf {
namespace {

// ---- The tray fields ----
// Six kinds of field for 15 tray slots and 5 high-capacity feeder slots; the
// ids of a kind run slot by slot from its first tray id and its first
// feeder id.
enum TrayFieldKind { kNoKind = 0, kSize = 1, kDirection = 2, kType = 3, kWidth = 4, kLength = 5, kColor = 6 };

// Tray slot n of a kind has the id trayFirst + n - 1 and feeder slot n has feederFirst + n - 1, so
// one row stands for 15 consecutive tray ids and 5 consecutive feeder ids.
struct KindIds {
  WORD trayFirst;
  WORD feederFirst;
  const char* prefix;  // of the per-tray feature
};
// Indexed by TrayFieldKind, so the rows must keep the order of the enumerators; the first row
// fills the place of kNoKind, and its null prefix must never reach the string building in LookUp.
// The ranges must not overlap: sizes run from 0x1801 to 0x180F and directions start at 0x1810. The
// feeder starts lie 15 apart while 5 ids are used, so 0x1851, for instance, belongs to no kind.
constexpr KindIds kKinds[] = {
    {0, 0, nullptr},
    {0x1801, 0x184C, "PaperSize"},
    {0x1810, 0x185B, "PaperDirection"},
    {0x181F, 0x186A, "PaperType"},
    {0x182E, 0x1879, "PaperWidth"},
    {0x183D, 0x1888, "PaperLength"},
    {0x1897, 0x18A6, "PaperColor"},
};
constexpr int kTraySlots = 15;
constexpr int kFeederSlots = 5;
// The slot that carries the features of tray 8.
constexpr int kTray8Slot = 11;

// The result of LookUp. With kNoKind the id is not in the table and slot stays 0. A known kind
// with an empty feature is an id that has no setting behind it: GetValue answers 0 for it and
// SetValue accepts it without writing.
struct TrayField {
  TrayFieldKind kind = kNoKind;
  int slot = 0;         // 1-based
  bool feeder = false;  // a feeder slot
  std::string feature;  // empty for a slot without one
};

// Tests the id against the tray range and the feeder range of one kind after another. 0x1812 lies
// 2 above 0x1810, so it gives kDirection, slot 3 and "PaperDirection_Tray3"; 0x184D gives kSize,
// feeder slot 2 and no feature.
TrayField LookUp(WORD id) {
  TrayField field;
  for (int k = kSize; k <= kColor; ++k) {
    const KindIds& ids = kKinds[k];
    if (id >= ids.trayFirst && id < ids.trayFirst + kTraySlots) {
      field.kind = static_cast<TrayFieldKind>(k);
      field.slot = id - ids.trayFirst + 1;
    } else if (id >= ids.feederFirst && id < ids.feederFirst + kFeederSlots) {
      field.kind = static_cast<TrayFieldKind>(k);
      field.slot = id - ids.feederFirst + 1;
      field.feeder = true;
    } else {
      continue;
    }
    if (!field.feeder && field.slot <= 7) field.feature = std::string(ids.prefix) + "_Tray" + std::to_string(field.slot);
    // Tray 8 is the one place where slot and tray number differ: 0x180B is slot 11 and gives
    // "PaperSize_Tray8". Slots 8 to 10, slots 12 to 15 and the feeder slots keep an empty feature.
    if (!field.feeder && field.slot == kTray8Slot) field.feature = std::string(ids.prefix) + "_Tray8";
    return field;
  }
  return field;
}

// The reverse of LookUp: kSize with feeder slot 2 gives 0x184C + 2 - 1 = 0x184D. Kind and slot are
// not checked, so pass a kind from the table and a 1-based slot inside its range, or the id falls
// into a neighbouring kind.
WORD IdOf(TrayFieldKind kind, int slot, bool feeder) {
  return static_cast<WORD>((feeder ? kKinds[kind].feederFirst : kKinds[kind].trayFirst) + slot - 1);
}

// The feeder slot whose ids "HCFTray" exchanges with tray slot `tray`
// (0: none).
int ExchangedFeeder(const std::string& option, int tray) {
  // No two trays share a feeder slot under one option, which lets PrepareId run the exchange
  // backwards. With "HCF2A3" tray 7 goes with feeder slot 3 and slot 11 with feeder slot 4; feeder
  // slot 5 is never exchanged.
  if (tray == 7) {
    if (option == "HCF1A3") return 1;
    if (option == "HCF2") return 2;
    if (option == "HCF2A3") return 3;
  }
  if (tray == kTray8Slot && option == "HCF2A3") return 4;
  return 0;
}

// The paper-size codes of the custom forms by their place in the form list
// (the first 20), and of the sizes given only by their dimensions.
constexpr int32_t kCodeByDimensions = 0x0113;
constexpr int32_t kCodeUndefined = 0x0111;
constexpr int32_t kTypeUndefined = 0x1C;
constexpr const char* kUndefined = "*Undefined";

// Two separate runs of codes: index 4 gives 0x010A, index 5 jumps to 0x011F and index 19 gives
// 0x012D. From index 20 on the forms share 0x0113, so such a form can no longer be told from its
// code.
int32_t FormCode(size_t index) {
  if (index < 5) return static_cast<int32_t>(0x0106 + index);
  if (index < 20) return static_cast<int32_t>(0x011F + (index - 5));
  return kCodeByDimensions;
}

// The form-list index of a form code; -1 for any other value.
long FormIndex(int32_t code) {
  // Undoes FormCode for the first 20 forms: 0x0120 gives index 6. 0x0113 gives -1 because it names
  // no single form, and SetPaperSize handles it before asking here.
  if (code >= 0x0106 && code <= 0x010A) return code - 0x0106;
  if (code >= 0x011F && code <= 0x012D) return code - 0x011F + 5;
  return -1;
}

}  // namespace

// ---- Paper in the device -----------------------------------------------------------------

CDdmAdpt_PaperInDevice::CDdmAdpt_PaperInDevice(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindOption, 0) {}

// Lists 15 * 6 tray ids and then 5 * 6 feeder ids, 120 in total. Width and length stand before the
// size of the same slot because SetPaperSize reads them back for a size given by dimensions; a
// caller that sets the fields in list order then has both stored in time.
void CDdmAdpt_PaperInDevice::GetIds(std::vector<WORD>& ids) {
  static constexpr TrayFieldKind kSlotOrder[] = {kWidth, kLength, kSize, kDirection, kType, kColor};
  for (int slot = 1; slot <= kTraySlots; ++slot) {
    for (TrayFieldKind kind : kSlotOrder) ids.push_back(IdOf(kind, slot, false));
  }
  for (int slot = 1; slot <= kFeederSlots; ++slot) {
    for (TrayFieldKind kind : kSlotOrder) ids.push_back(IdOf(kind, slot, true));
  }
}

bool CDdmAdpt_PaperInDevice::GetPossibleValues(WORD, std::vector<int32_t>&) { return true; }

// Turns the caller's id into the id whose feature holds the data, swapping a tray with its feeder
// in both directions. With "HCF1A3" the feeder size 0x184C becomes 0x1807 and is served by
// "PaperSize_Tray7", while 0x1807 becomes 0x184C, which has no feature and so reads as 0. Without
// "HCFTray" options, or when the current one cannot be read, ids stay as they are.
WORD CDdmAdpt_PaperInDevice::PrepareId(DEVMODEW* devmode, DWORD devmodeSize, WORD id) {
  std::vector<std::string> feeders;
  if (FAILED(Options("HCFTray", &feeders)) || feeders.empty()) return id;
  std::string option;
  if (FAILED(Read(devmode, devmodeSize, "HCFTray", &option))) return id;  // no exchange known
  const TrayField field = LookUp(id);
  if (field.kind == kNoKind) return id;
  if (field.feeder) {
    // Looks for the tray whose partner is this feeder slot. A feeder slot that the current option
    // does not exchange keeps its own id.
    for (int tray : {7, kTray8Slot}) {
      if (ExchangedFeeder(option, tray) == field.slot) return IdOf(field.kind, tray, false);
    }
    return id;
  }
  const int feeder = ExchangedFeeder(option, field.slot);
  return feeder != 0 ? IdOf(field.kind, feeder, true) : id;
}

// Answers the stored number divided by 100, so "21000" reads as 210. A failed read leaves *value
// alone, which is why SetPaperSize starts its variables at 0. The tray module has the last word:
// slots 3 and 4 answer 0 with "4TrayHC", slots 5 and 6 answer 0 without it, and the result of the
// read is returned even then.
HRESULT CDdmAdpt_PaperInDevice::GetDimension(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const char* feature,
                                             bool fourTrayHc, int32_t* value) {
  std::string text;
  HRESULT hr = Read(devmode, devmodeSize, feature, &text);
  if (SUCCEEDED(hr)) *value = LeadingDecimal(text.c_str()) / 100;
  const TrayField field = LookUp(id);
  if (!field.feeder && (field.slot == 3 || field.slot == 4) && fourTrayHc) *value = 0;
  if (!field.feeder && (field.slot == 5 || field.slot == 6) && !fourTrayHc) *value = 0;
  return hr;
}

// Expects an id that went through PrepareId, with its feature name. The paper is tried as an
// option of "OutputPaperSize", then as a "*Size:" text, and what is left counts as undefined or as
// a missing tray. A failed read returns S_OK with *value untouched, so a caller needs a sensible
// starting value.
HRESULT CDdmAdpt_PaperInDevice::GetPaperSize(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const char* feature,
                                             bool fourTrayHc, int32_t* value) {
  const TrayField field = LookUp(id);
  // Trays 3 and 4 exist with the high-capacity module, trays 5 and 6
  // without it.
  if (!field.feeder && (((field.slot == 3 || field.slot == 4) && fourTrayHc) ||
                        ((field.slot == 5 || field.slot == 6) && !fourTrayHc))) {
    *value = kCodeUndefined;
    return S_OK;
  }
  std::string paper;
  if (FAILED(Read(devmode, devmodeSize, feature, &paper))) return S_OK;
  std::vector<std::string> outputs;
  if (FAILED(Options("OutputPaperSize", &outputs))) return S_OK;
  for (const std::string& option : outputs) {
    if (option != paper) continue;
    int32_t number = 0;
    // The number comes from the option of the same name under "PaperSize", not from the
    // "OutputPaperSize" list itself. An option without a number there is looked for among the
    // custom forms, and failing that is reported as given by its dimensions.
    if (OptionNumber("PaperSize", option, "*DdmMap:", &number)) {
      *value = number;
      return S_OK;
    }
    const std::vector<FormRecord> forms = DdmCustomForms(manager_);
    // The index counts through the whole form list, with forms of other types included, because
    // SetPaperSize uses it on the same unfiltered list.
    for (size_t i = 0; i < forms.size(); ++i) {
      if (forms[i].keyword == paper && forms[i].formType == kFormTypeCommon) {
        *value = FormCode(i);
        return S_OK;
      }
    }
    *value = kCodeByDimensions;
    return S_OK;
  }
  // This is the text SetPaperSize writes when no form fits, so a size set by its dimensions reads
  // back as 0x0113.
  if (paper.rfind("*Size:", 0) == 0) {
    *value = kCodeByDimensions;
    return S_OK;
  }
  // Whether the slot exists by the kind of high-capacity feeder the model has.
  std::vector<std::string> feeders;
  // 0 stands for no feeder options, 1 for feeders that exchange tray 7 alone, and 2 for a list
  // holding "HCF2" or "HCF2A3".
  int feederKind = 0;
  if (SUCCEEDED(Options("HCFTray", &feeders)) && !feeders.empty()) {
    feederKind = 1;
    for (const std::string& f : feeders) {
      if (f == "HCF2" || f == "HCF2A3") feederKind = 2;
    }
  }
  // Slots 1 to 6 always count as present, slot 7 needs some feeder option and slot 11 needs kind
  // 2. A present slot answers kCodeUndefined and a missing one 0, a value that SetPaperSize takes
  // without writing.
  bool exists = !field.feeder && field.slot <= (feederKind == 0 ? 6 : 7);
  if (feederKind == 2 && !field.feeder && field.slot == kTray8Slot) exists = true;
  *value = exists ? kCodeUndefined : 0;
  return S_OK;
}

// The exchange comes first, so the checks and the feature below belong to the slot that really
// holds the setting. An unknown id fails, while a known id without a feature succeeds with 0.
HRESULT CDdmAdpt_PaperInDevice::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) {
  if (value == nullptr) return E_FAIL;
  const WORD prepared = PrepareId(devmode, devmodeSize, id);
  const TrayField field = LookUp(prepared);
  if (field.kind == kNoKind) return E_FAIL;
  std::string composition;
  const bool fourTrayHc = SUCCEEDED(Read(devmode, devmodeSize, "TrayComposition", &composition)) &&
                          composition == "4TrayHC";
  if (field.feature.empty()) {
    *value = 0;
    return S_OK;
  }
  const char* feature = field.feature.c_str();
  switch (field.kind) {
    case kSize:
      return GetPaperSize(devmode, devmodeSize, prepared, feature, fourTrayHc, value);
    case kDirection: {
      std::string feed, direction;
      // "FB" swaps the meaning of the two directions: "SEF" reads as 1 with it and as 2 otherwise,
      // and "LEF" the other way round. A feed direction that cannot be read counts as not "FB".
      const bool fb = SUCCEEDED(Read(devmode, devmodeSize, "pfsst_FeedDirection", &feed)) && feed == "FB";
      HRESULT hr = Read(devmode, devmodeSize, feature, &direction);
      if (FAILED(hr)) return hr;
      *value = direction == "SEF" ? (fb ? 1 : 2) : direction == "LEF" ? (fb ? 2 : 1) : 0;
      return S_OK;
    }
    case kType:
    case kColor: {
      const bool type = field.kind == kType;
      const int32_t fallback = type ? kTypeUndefined : 0;
      const char* list = type ? "PaperType" : "PaperColor";
      std::string paper;
      HRESULT hr = Read(devmode, devmodeSize, feature, &paper);
      // The fallback is stored even though the error is returned, so *value is defined on this
      // path.
      if (FAILED(hr)) {
        *value = fallback;
        return hr;
      }
      std::vector<std::string> options;
      if (!paper.empty() && SUCCEEDED(Options(list, &options))) {
        for (const std::string& option : options) {
          if (option != paper) continue;
          int32_t number = 0;
          HRESULT read = S_OK;
          // A paper that is in the list but has no usable number is an error, not the fallback. A
          // failure met while reading the number is passed on; a number that is simply absent
          // gives E_FAIL.
          if (!OptionNumber(list, option, "*DdmMap:", &number, &read)) return FAILED(read) ? read : E_FAIL;
          *value = number;
          return S_OK;
        }
      }
      *value = fallback;
      return S_OK;
    }
    case kWidth:
    case kLength:
      return GetDimension(devmode, devmodeSize, prepared, feature, fourTrayHc, value);
    default:
      return E_FAIL;
  }
}

// Maps a code back to an option name in the reverse sense of GetPaperSize. The special codes must
// be handled before the search of the option list: 0 writes nothing, 0x0111 writes "*Undefined",
// 0x0113 goes by the dimensions, and the form codes go by the form list.
HRESULT CDdmAdpt_PaperInDevice::SetPaperSize(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const char* feature,
                                             int32_t value) {
  const TrayField field = LookUp(id);
  if (value == 0) return S_OK;
  if (value == kCodeUndefined) return Write(devmode, devmodeSize, feature, kUndefined);
  if (value == kCodeByDimensions) {
    std::string composition;
    const bool fourTrayHc = SUCCEEDED(Read(devmode, devmodeSize, "TrayComposition", &composition)) &&
                            composition == "4TrayHC";
    int32_t width = 0, length = 0;
    // The id has already been through PrepareId, so the sibling ids are built from its slot
    // directly; exchanging them again would lead back to the other slot.
    const TrayField widthField = LookUp(IdOf(kWidth, field.slot, field.feeder));
    const TrayField lengthField = LookUp(IdOf(kLength, field.slot, field.feeder));
    if (!widthField.feature.empty()) {
      GetDimension(devmode, devmodeSize, IdOf(kWidth, field.slot, field.feeder), widthField.feature.c_str(),
                   fourTrayHc, &width);
    }
    if (!lengthField.feature.empty()) {
      GetDimension(devmode, devmodeSize, IdOf(kLength, field.slot, field.feeder), lengthField.feature.c_str(),
                   fourTrayHc, &length);
    }
    for (const FormRecord& form : DdmCustomForms(manager_)) {
      const int32_t fw = form.width / 100, fl = form.length / 100;
      // A form fits when both sides differ by at most 100 after the division, either way round,
      // and the first fit wins. Width 2100 and length 2970 match a form of 297000 by 210500 when
      // turned: 2970 against 2970, and 2105 against 2100.
      if ((std::abs(fw - width) <= 100 && std::abs(fl - length) <= 100) ||
          (std::abs(fw - length) <= 100 && std::abs(fl - width) <= 100)) {
        return Write(devmode, devmodeSize, feature, form.keyword);
      }
    }
    // The dimensions were read as the feature's numbers divided by 100, so
    // they fit back: "*Size:" and two 11-character numbers.
    char text[32];
    // The digits lost in the division do not come back: a stored 21050 was read as 210 and is
    // written here as 21000.
    std::snprintf(text, sizeof text, "*Size:%d,%d", static_cast<int>(width * 100), static_cast<int>(length * 100));
    return Write(devmode, devmodeSize, feature, text);
  }
  if (const long index = FormIndex(value); index >= 0) {
    const std::vector<FormRecord> forms = DdmCustomForms(manager_);
    if (static_cast<size_t>(index) >= forms.size()) return S_OK;  // no such form
    return Write(devmode, devmodeSize, feature, forms[static_cast<size_t>(index)].keyword);
  }
  std::vector<std::string> outputs;
  if (SUCCEEDED(Options("OutputPaperSize", &outputs))) {
    for (const std::string& option : outputs) {
      int32_t number = 0;
      // Uses the same "PaperSize" numbers as GetPaperSize, so a written code reads back the same
      // when no earlier option shares its number. "SameAsPaperSize" is passed over even if its
      // number would match.
      if (option != "SameAsPaperSize" && OptionNumber("PaperSize", option, "*DdmMap:", &number) && number == value) {
        return Write(devmode, devmodeSize, feature, option);
      }
    }
  }
  return E_FAIL;
}

HRESULT CDdmAdpt_PaperInDevice::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  const WORD prepared = PrepareId(devmode, devmodeSize, id);
  const TrayField field = LookUp(prepared);
  if (field.kind == kNoKind) return E_FAIL;
  if (field.feature.empty()) return S_OK;
  const char* feature = field.feature.c_str();
  switch (field.kind) {
    case kSize:
      return SetPaperSize(devmode, devmodeSize, prepared, feature, value);
    case kDirection: {
      std::string feed;
      const bool fb = SUCCEEDED(Read(devmode, devmodeSize, "pfsst_FeedDirection", &feed)) && feed == "FB";
      // Mirrors the reading in GetValue and must change together with it. Values other than 1 and
      // 2 write "*Undefined", which reads back as 0.
      const char* direction = value == 1 ? (fb ? "SEF" : "LEF") : value == 2 ? (fb ? "LEF" : "SEF") : kUndefined;
      return Write(devmode, devmodeSize, feature, direction);
    }
    case kType:
    case kColor: {
      const bool type = field.kind == kType;
      if (type && value == kTypeUndefined) return Write(devmode, devmodeSize, feature, kUndefined);
      // For a type the main list is searched before "BypassPaperType"; for a colour the null entry
      // ends the loop after one list. A list that cannot be read is skipped, and a number found
      // nowhere fails.
      for (const char* list : {type ? "PaperType" : "PaperColor", type ? "BypassPaperType" : nullptr}) {
        if (list == nullptr) break;
        std::vector<std::string> options;
        if (FAILED(Options(list, &options))) continue;
        for (const std::string& option : options) {
          int32_t number = 0;
          if (OptionNumber(list, option, "*DdmMap:", &number) && number == value) {
            return Write(devmode, devmodeSize, feature, option);
          }
        }
      }
      return E_FAIL;
    }
    case kWidth:
    case kLength: {
      // The product is tested in 64 bits because the multiplication below is done in 32: 21474836
      // still fits, 21474837 would overflow.
      if (static_cast<int64_t>(value) * 100 > INT32_MAX || static_cast<int64_t>(value) * 100 < INT32_MIN) {
        return E_FAIL;
      }
      const HRESULT hr = Write(devmode, devmodeSize, feature, IntToString(value * 100));
      // The slot's size follows its new dimensions when it is given by them:
      // the caller's slot, so the feeder exchange applies to it as well.
      const TrayField own = LookUp(id);
      const WORD sizeId = IdOf(kSize, own.slot, own.feeder);
      int32_t size = 0;
      // Setting 0x0113 again makes SetPaperSize read both dimensions afresh and choose a fitting
      // form or a new "*Size:" text. Without it the size would go on naming the old dimensions.
      // Its result is dropped; the caller gets the result of the dimension write.
      if (SUCCEEDED(Field(devmode, devmodeSize, sizeId, &size)) && size == kCodeByDimensions) {
        SetField(devmode, devmodeSize, sizeId, kCodeByDimensions);
      }
      return hr;
    }
    default:
      return E_FAIL;
  }
}

// ---- Installed options -------------------------------------------------------------------

namespace {

// The option-index fields: the position of the current option in the list.
HRESULT IndexOfCurrent(CDeviceModelMgrDdm* manager, DEVMODEW* devmode, DWORD devmodeSize, const char* feature,
                       int32_t* value) {
  *value = 0;
  // Value is already 0 at this point, so a caller that ignores the failure sees the first
  // position.
  const char* current = nullptr;
  std::vector<std::string> options;
  if (FAILED(manager->GetValue(devmode, devmodeSize, feature, &current)) || current == nullptr ||
      FAILED(manager->GetOptionList(feature, options, 0))) {
    return E_FAIL;
  }
  for (size_t i = 0; i < options.size(); ++i) {
    if (options[i] == current) {
      *value = static_cast<int32_t>(i);
      return S_OK;
    }
  }
  return E_FAIL;
}

// The counterpart of IndexOfCurrent: with the options "256MB" and "512MB" the value 1 writes
// "512MB". The numbers hold as long as the list keeps its order.
HRESULT SetByIndex(CDeviceModelMgrDdm* manager, DEVMODEW* devmode, DWORD devmodeSize, const char* feature,
                   int32_t value) {
  std::vector<std::string> options;
  if (FAILED(manager->GetOptionList(feature, options, 0))) return E_FAIL;
  // A position the list does not have is refused, never looked up.
  if (value < 0 || static_cast<size_t>(value) >= options.size()) return E_FAIL;
  return manager->SetValue(devmode, devmodeSize, feature, options[static_cast<size_t>(value)].c_str());
}

// Appends 0 to n - 1 for n options, the same positions that SetByIndex accepts. An unreadable list
// adds nothing and returns false.
bool IndexValues(CDeviceModelMgrDdm* manager, const char* feature, std::vector<int32_t>& values) {
  std::vector<std::string> options;
  if (FAILED(manager->GetOptionList(feature, options, 0))) return false;
  for (size_t i = 0; i < options.size(); ++i) values.push_back(static_cast<int32_t>(i));
  return true;
}

// Two adapters below answer this id with different numbers: CDdmAdpt_TrayModuleSelect gives a
// position in the option list, CDdmAdpt_TrayModuleSelect_Kisyu gives 1 or 2.
constexpr WORD kTrayModuleId = 0x1105;
constexpr WORD kMemoryId = 0x1103;
// The model groups with one tray module only.
bool SingleModuleGroup(int32_t model) {
  // Drops the lowest four bits, so 0x07C0 to 0x07CF form one group: 0x07C5 & 0xFFF0 is 0x07C0.
  const int32_t group = model & 0xFFF0;
  return group == 0x07C0 || group == 0x0860;
}

}  // namespace

CDdmAdpt_TrayModuleSelect::CDdmAdpt_TrayModuleSelect(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_TrayModuleSelect::GetIds(std::vector<WORD>& ids) { ids.push_back(kTrayModuleId); }
HRESULT CDdmAdpt_TrayModuleSelect::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  return value == nullptr ? E_FAIL : IndexOfCurrent(manager_, devmode, devmodeSize, "TrayComposition", value);
}
HRESULT CDdmAdpt_TrayModuleSelect::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  return SetByIndex(manager_, devmode, devmodeSize, "TrayComposition", value);
}
bool CDdmAdpt_TrayModuleSelect::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  return IndexValues(manager_, "TrayComposition", values);
}

CDdmAdpt_MemorySelect::CDdmAdpt_MemorySelect(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_MemorySelect::GetIds(std::vector<WORD>& ids) { ids.push_back(kMemoryId); }
HRESULT CDdmAdpt_MemorySelect::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  return value == nullptr ? E_FAIL : IndexOfCurrent(manager_, devmode, devmodeSize, "InstalledMemory", value);
}
HRESULT CDdmAdpt_MemorySelect::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  return SetByIndex(manager_, devmode, devmodeSize, "InstalledMemory", value);
}
bool CDdmAdpt_MemorySelect::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  return IndexValues(manager_, "InstalledMemory", values);
}

CDdmAdpt_TrayModuleSelect_Kisyu::CDdmAdpt_TrayModuleSelect_Kisyu(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_TrayModuleSelect_Kisyu::GetIds(std::vector<WORD>& ids) { ids.push_back(kTrayModuleId); }

HRESULT CDdmAdpt_TrayModuleSelect_Kisyu::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  if (value == nullptr) return E_FAIL;
  int32_t model = 0;
  // Model 0 is in neither single-module group, so with an unreadable model the composition
  // decides.
  if (FAILED(Field(devmode, devmodeSize, kDdmModelIdField, &model))) model = 0;
  std::string composition;
  if (SingleModuleGroup(model)) {
    *value = 1;
  } else {
    // A composition that cannot be read counts as the plain module.
    *value = SUCCEEDED(Read(devmode, devmodeSize, "TrayComposition", &composition)) && composition == "4TrayHC" ? 2
                                                                                                              : 1;
  }
  return S_OK;
}

HRESULT CDdmAdpt_TrayModuleSelect_Kisyu::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  int32_t model = 0;
  if (FAILED(Field(devmode, devmodeSize, kDdmModelIdField, &model))) model = 0;
  // Everything but 2 ends as "4Tray", and a single-module model gets "4Tray" even for 2, in line
  // with what GetValue reports for it.
  const bool high = !SingleModuleGroup(model) && value == 2;
  return Write(devmode, devmodeSize, "TrayComposition", high ? "4TrayHC" : "4Tray");
}

bool CDdmAdpt_TrayModuleSelect_Kisyu::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  values.push_back(1);
  // No DEVMODE is passed in here, so the model comes from the description instead of the model
  // field that GetValue and SetValue read.
  if (!SingleModuleGroup(ModelIdFromDescription())) values.push_back(2);
  return false;  // the list is filled all the same
}

}  // namespace Kzpf
