// The option-table adapters: offset stacking, watermark options, input-image
// profile, accounting, folding, separator sheets and centre margin.
#include <algorithm>
#include <iterator>

#include "DdmAdapters.h"
#include "DeviceModelMgrDdm.h"

namespace Kzpf {
namespace {

// A header names the feature and the field ids of up to three columns, with 0 for a column not in
// use. Each row gives an option's number in every column. "OffsetPerCollate" thus reads 0 through
// field 0x014B and 2 through field 0x01DA.
constexpr DdmTableHeader kOffsetCatch{"OffsetStacking", 0x014B, 0x01DA, 0};
constexpr DdmTableRow kOffsetCatchRows[] = {
    {"None", {0, 0, 0}},         {"OffsetPerSet", {2, 0, 0}},     {"OffsetPerJob", {1, 0, 0}},
    {"OffsetPerPage", {0, 1, 0}}, {"OffsetPerCollate", {0, 2, 0}},
};

constexpr DdmTableHeader kWatermarkOptions{"WatermarkOptions", 0x0507, 0x053A, 0};
constexpr DdmTableRow kWatermarkOptionsRows[] = {
    {"Foreground", {0, 0, 0}}, {"Transparency", {1, 0, 0}}, {"Background", {0, 1, 0}},
};

constexpr DdmTableHeader kProfileInputImage{"ProfileInputImage", 0x0518, 0x0519, 0};
// Both profile options have 1 in the first column, so field 0x0518 alone cannot tell "Monitor"
// from "FileName"; field 0x0519 does.
constexpr DdmTableRow kProfileInputImageRows[] = {
    {"None", {0, 0, 0}}, {"Monitor", {1, 1, 0}}, {"FileName", {1, 0, 0}},
};

constexpr DdmTableHeader kEnableJba{"AccountingSystem", 0x1453, 0x1442, 0};
constexpr DdmTableRow kEnableJbaRows[] = {
    {"None", {0, 0, 0}}, {"Standard", {1, 0, 0}}, {"UseTool", {1, 1, 0}},
};

// Each single-sheet fold has its inside row right before its outside row.
constexpr DdmTableHeader kFoldingType{"FoldingType", 0x01C0, 0x01C2, 0};
// Row order matters: SingleFoldOption steps from an inside row to the next one. The two multiple
// folds have equal numbers, so a kind of 5 needs the staple field to pick between them.
constexpr DdmTableRow kFoldingTypeRows[] = {
    {"Off", {0, 0, 0}},
    {"BiFoldSingleInside", {4, 0, 0}},
    {"BiFoldSingleOutside", {4, 1, 0}},
    {"BiFoldMutiple", {5, 0, 0}},
    {"BiFoldAndStapleMultiple", {5, 0, 0}},
    {"CTriFoldSingleInside", {3, 0, 0}},
    {"CTriFoldSingleOutside", {3, 1, 0}},
    {"ZTriFoldSingleInside", {2, 0, 0}},
    {"ZTriFoldSingleOutside", {2, 1, 0}},
};
constexpr WORD kFoldKindField = 0x01C0;
constexpr WORD kFoldSideField = 0x01C2;
// Whether the multiple bi-fold is stapled (2: stapled).
constexpr WORD kFoldStapleField = 0x01D1;

constexpr DdmTableHeader kSeparatorOptions{"SeparatorOptions", 0x0521, 0x01B9, 0};
// "Blank" stands before "Printed" because SetFromTable takes the first match: turning separators
// on with a 1 in field 0x0521 selects "Blank".
constexpr DdmTableRow kSeparatorOptionsRows[] = {
    {"None", {0, 0, 0}}, {"Blank", {1, 0, 0}}, {"Printed", {1, 1, 0}},
};

constexpr DdmTableHeader kCenterMargin{"CenterMargin", 0x050B, 0x050C, 0};
constexpr DdmTableRow kCenterMarginRows[] = {
    {"Off", {0, 0, 0}}, {"On", {1, 0, 0}}, {"Auto", {1, 1, 0}},
};

}  // namespace

// ---- CDdmAdpt_MultiIDs -------------------------------------------------------------------

CDdmAdpt_MultiIDs::CDdmAdpt_MultiIDs(CDeviceModelMgrDdm* manager, const DdmTableHeader* header,
                                     const DdmTableRow* rows, size_t rowCount)
    : CDdmAdapter(manager, kDdmKindOption, 0), header_(header), rows_(rows), rowCount_(rowCount) {}

// The adapter does not own its header and rows. The derived classes pass the constant tables
// above, and any other table must likewise outlive the adapter.
CDdmAdpt_MultiIDs::~CDdmAdpt_MultiIDs() = default;

int CDdmAdpt_MultiIDs::Column(WORD id) const {
  // An id of 0 is refused first, because it would otherwise match the 0 that marks an unused id2
  // and be taken for column 2.
  if (header_ == nullptr || id == 0) return -1;
  if (id == header_->id0) return 0;
  if (id == header_->id1) return 1;
  if (id == header_->id2) return 2;
  return -1;
}

void CDdmAdpt_MultiIDs::GetIds(std::vector<WORD>& ids) {
  if (header_ == nullptr) return;
  ids.push_back(header_->id0);
  if (header_->id1 != 0) ids.push_back(header_->id1);
  if (header_->id2 != 0) ids.push_back(header_->id2);
}

HRESULT CDdmAdpt_MultiIDs::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) {
  if (header_ == nullptr || rows_ == nullptr || value == nullptr) return E_FAIL;
  std::string option;
  if (FAILED(Read(devmode, devmodeSize, header_->feature, &option))) return E_FAIL;
  const int column = Column(id);
  if (column < 0) return E_FAIL;
  // Reading goes by option name, so rows with equal numbers are no problem here. An option that
  // the table does not know fails the read.
  for (size_t i = 0; i < rowCount_; ++i) {
    if (option == rows_[i].option) {
      *value = rows_[i].values[column];
      return S_OK;
    }
  }
  return E_FAIL;
}

bool CDdmAdpt_MultiIDs::GetPossibleValues(WORD id, std::vector<int32_t>& values) {
  if (header_ == nullptr || rows_ == nullptr) return false;
  const int column = Column(id);
  if (column < 0) return false;
  bool appended = false;
  for (size_t i = 0; i < rowCount_; ++i) {
    const int32_t value = rows_[i].values[column];
    // Numbers repeat within a column, so each is added once; values the caller already had in the
    // list count too. Field 0x014B yields 0, 2, 1 from five rows. The result is true only if
    // something was added.
    if (std::find(values.begin(), values.end(), value) != values.end()) continue;
    values.push_back(value);
    appended = true;
  }
  return appended;
}

HRESULT CDdmAdpt_MultiIDs::SetFromTable(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  if (header_ == nullptr || rows_ == nullptr) return E_FAIL;
  const int column = Column(id);
  if (column < 0) return E_FAIL;
  for (size_t i = 0; i < rowCount_; ++i) {
    // The first row with the number wins, whatever option is set now. Adapters whose columns
    // repeat a number therefore check the current option before coming here.
    if (rows_[i].values[column] == value) return Write(devmode, devmodeSize, header_->feature, rows_[i].option);
  }
  return E_FAIL;
}

// ---- Offset stacking ----------------------------------------------------------------------

CDdmAdpt_OffsetCatch::CDdmAdpt_OffsetCatch(CDeviceModelMgrDdm* manager)
    : CDdmAdpt_MultiIDs(manager, &kOffsetCatch, kOffsetCatchRows, std::size(kOffsetCatchRows)) {}

HRESULT CDdmAdpt_OffsetCatch::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  // Field 331 offsets per set or job; field 474, per page or collated copy,
  // only while field 331 offsets nothing. Requests outside that are ignored.
  static constexpr const char* kBySet[] = {"None", "OffsetPerJob", "OffsetPerSet"};
  static constexpr const char* kByPage[] = {"None", "OffsetPerPage", "OffsetPerCollate"};
  // Both arrays have three entries, so this check also protects the indexing below.
  if (value < 0 || value > 2) return S_OK;
  // Both fields share one feature, which holds a single option. A write through this field
  // replaces a per-page choice as well: 0 stores "None" even over "OffsetPerPage".
  if (id == kOffsetCatch.id0) return Write(devmode, devmodeSize, Feature(), kBySet[value]);
  if (id == kOffsetCatch.id1) {
    int32_t bySet = 0;
    // A per-page write would overwrite the per-set or per-job option, so it is dropped unless the
    // first field reads 0. A failed read drops it too, and the caller still gets S_OK.
    if (FAILED(Field(devmode, devmodeSize, kOffsetCatch.id0, &bySet)) || bySet != 0) return S_OK;
    return Write(devmode, devmodeSize, Feature(), kByPage[value]);
  }
  return S_OK;
}

// ---- Watermark options -------------------------------------------------------------------

CDdmAdpt_WatermarkOptions::CDdmAdpt_WatermarkOptions(CDeviceModelMgrDdm* manager)
    : CDdmAdpt_MultiIDs(manager, &kWatermarkOptions, kWatermarkOptionsRows, std::size(kWatermarkOptionsRows)) {}

HRESULT CDdmAdpt_WatermarkOptions::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  int32_t current = 0;
  if (FAILED(GetValue(devmode, devmodeSize, id, &current))) return E_FAIL;
  // "Background" reads 0 in the first column. Without this line, writing that 0 back would match
  // the "Foreground" row first and lose the background setting.
  if (value == 0 && current == 0) return S_OK;
  // Where the feature does not list "Background", requests through the second field are ignored
  // instead of failing.
  if (id == kWatermarkOptions.id1 && !IsOptionListed(Feature(), "Background")) return S_OK;
  return SetFromTable(devmode, devmodeSize, id, value);
}

// ---- Input-image profile -----------------------------------------------------------------

CDdmAdpt_ProfileInputImage::CDdmAdpt_ProfileInputImage(CDeviceModelMgrDdm* manager)
    : CDdmAdpt_MultiIDs(manager, &kProfileInputImage, kProfileInputImageRows, std::size(kProfileInputImageRows)) {}

// Moves between three states, depending on the current option, since the table would pick the
// wrong row: a 1 in the first field matches "Monitor" before "FileName". Switching on from "None"
// gives "FileName", and clearing the monitor field goes back to "FileName", not to "None".
HRESULT CDdmAdpt_ProfileInputImage::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  std::string current;
  if (FAILED(Read(devmode, devmodeSize, Feature(), &current))) return E_FAIL;
  const bool profileOn = id == kProfileInputImage.id0;
  const bool monitor = id == kProfileInputImage.id1;
  const char* next = nullptr;
  if (current == "None") {
    if (profileOn && value == 1) next = "FileName";
    if (monitor && value == 1) next = "Monitor";
  } else if (current == "FileName") {
    if (profileOn && value == 0) next = "None";
    if (monitor && value == 1) next = "Monitor";
  } else {
    if (profileOn && value == 0) next = "None";
    if (monitor && value == 0) next = "FileName";
  }
  // Requests that change nothing, and values or ids not handled above, end here with S_OK and no
  // write.
  return next == nullptr ? S_OK : Write(devmode, devmodeSize, Feature(), next);
}

// ---- Accounting --------------------------------------------------------------------------

CDdmAdpt_EnableJBA::CDdmAdpt_EnableJBA(CDeviceModelMgrDdm* manager)
    : CDdmAdpt_MultiIDs(manager, &kEnableJba, kEnableJbaRows, std::size(kEnableJbaRows)) {}

HRESULT CDdmAdpt_EnableJBA::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  std::string current;
  if (FAILED(Read(devmode, devmodeSize, Feature(), &current))) return E_FAIL;
  if (id == kEnableJba.id0) {
    if (value == 0) return Write(devmode, devmodeSize, Feature(), "None");
    // Only "None" moves to "Standard"; with "UseTool" set the accounting is already on, and a
    // write would drop the tool.
    if (value == 1) return current == "None" ? Write(devmode, devmodeSize, Feature(), "Standard") : S_OK;
  } else if (id == kEnableJba.id1) {
    if (value == 1) return Write(devmode, devmodeSize, Feature(), "UseTool");
    // Clearing the tool field steps back to "Standard" and keeps accounting on. With any other
    // option there is no tool to clear, so nothing is written.
    if (value == 0) return current == "UseTool" ? Write(devmode, devmodeSize, Feature(), "Standard") : S_OK;
  }
  return E_FAIL;
}

// ---- Folding -----------------------------------------------------------------------------

CDdmAdpt_FoldingType::CDdmAdpt_FoldingType(CDeviceModelMgrDdm* manager)
    : CDdmAdpt_MultiIDs(manager, &kFoldingType, kFoldingTypeRows, std::size(kFoldingTypeRows)) {}

namespace {

// The option of a single-sheet fold kind (2, 3 or 4) folded to a side (0
// inside, 1 outside); null for any other kind or side.
const char* SingleFoldOption(int32_t kind, int32_t side) {
  if (kind < 2 || kind > 4 || side < 0 || side > 1) return nullptr;
  for (size_t i = 0; i + 1 < std::size(kFoldingTypeRows); ++i) {
    // The first row of a kind is its inside row and the next its outside row. Kind 3 is first met
    // at index 5, so side 1 gives row 6, "CTriFoldSingleOutside". The loop stops one row early so
    // that adding the side stays inside the table.
    if (kFoldingTypeRows[i].values[0] == kind) return kFoldingTypeRows[i + side].option;
  }
  return nullptr;
}

}  // namespace

HRESULT CDdmAdpt_FoldingType::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  if (id == kFoldKindField) {
    int32_t side = 0;
    // Read before the value is looked at, so a side that cannot be read fails the call even for
    // "Off". A new single-sheet kind keeps this side: with 1 set, kind 2 becomes
    // "ZTriFoldSingleOutside".
    if (FAILED(Field(devmode, devmodeSize, kFoldSideField, &side))) return E_FAIL;
    if (value == 0) return Write(devmode, devmodeSize, Feature(), "Off");
    if (value >= 2 && value <= 4) {
      // A side other than inside or outside names no row: refused.
      const char* option = SingleFoldOption(value, side);
      return option == nullptr ? E_FAIL : Write(devmode, devmodeSize, Feature(), option);
    }
    if (value == 5) {
      int32_t stapled = 0;
      if (FAILED(Field(devmode, devmodeSize, kFoldStapleField, &stapled))) return E_FAIL;
      // The option texts must be spelled as in kFoldingTypeRows, or GetValue would not find the
      // stored option.
      return Write(devmode, devmodeSize, Feature(), stapled == 2 ? "BiFoldAndStapleMultiple" : "BiFoldMutiple");
    }
    return SetFromTable(devmode, devmodeSize, id, value);
  }
  if (id == kFoldSideField) {
    int32_t kind = 0;
    if (FAILED(Field(devmode, devmodeSize, kFoldKindField, &kind))) return E_FAIL;
    // A side has meaning only for the single-sheet kinds 2 to 4; with folding off or a multiple
    // fold the request is ignored.
    if (kind < 2 || kind > 4) return S_OK;
    const char* option = SingleFoldOption(kind, value);
    return option == nullptr ? E_FAIL : Write(devmode, devmodeSize, Feature(), option);
  }
  return S_OK;
}

// ---- Separator sheets and centre margin ----------------------------------------------------

CDdmAdpt_SeparatorOptions::CDdmAdpt_SeparatorOptions(CDeviceModelMgrDdm* manager)
    : CDdmAdpt_MultiIDs(manager, &kSeparatorOptions, kSeparatorOptionsRows, std::size(kSeparatorOptionsRows)) {}

HRESULT CDdmAdpt_SeparatorOptions::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  int32_t current = 0;
  if (FAILED(GetValue(devmode, devmodeSize, id, &current))) return E_FAIL;
  // Writing back the number just read must not change the option. With "Printed" set, field 0x0521
  // reads 1, and the table would turn that same 1 into "Blank".
  if ((value == 0 || value == 1) && value == current) return S_OK;
  return SetFromTable(devmode, devmodeSize, id, value);
}

CDdmAdpt_CenterMargin::CDdmAdpt_CenterMargin(CDeviceModelMgrDdm* manager)
    : CDdmAdpt_MultiIDs(manager, &kCenterMargin, kCenterMarginRows, std::size(kCenterMarginRows)) {}

HRESULT CDdmAdpt_CenterMargin::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  int32_t current = 0;
  if (FAILED(GetValue(devmode, devmodeSize, id, &current))) return E_FAIL;
  // Only a change between zero and nonzero goes to the table. With "Auto" set, a 1 in field 0x050B
  // is left alone, where the table's first match would switch to "On".
  if ((value == 0) == (current == 0)) return S_OK;
  return SetFromTable(devmode, devmodeSize, id, value);
}

}  // namespace Kzpf
