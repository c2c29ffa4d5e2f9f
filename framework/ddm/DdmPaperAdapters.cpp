// Output paper size, perfect-binding sizes, N-up image order and binding
// edge; page composition, mixed-page orientation, stamp scale, the paper
// navigator's size and the custom forms.
#include <string>

#include "CustomizeRecords.h"
#include "DdmAdapters.h"
#include "DeviceModelMgrDdm.h"
#include "Form.h"
#include "KzText.h"
#include "ValueConversions.h"

namespace Kzpf {
namespace {

// The output size that means "as large as the paper" (no fitting), the one
// read for an output size without a device-data number, and the two long
// sizes that no paper size carries.
constexpr int32_t kSameAsPaper = 0x010B;
constexpr int32_t kNoOutputNumber = 0x0100;
constexpr int32_t kLongA = 0x0137;
constexpr int32_t kLongB = 0x0138;

constexpr WORD kOutputPaperSizeId = 0x0106;
constexpr WORD kNupId = 0x0108;
constexpr WORD kMarginEdgeId = 0x0145;
// The binding edge has no storage of its own: CDdmAdpt_MarginEdge derives it from this code field.
// The number equals kSameAsPaper by value only; here it is a field id, there a paper number.
constexpr WORD kBindingCodeField = 0x010B;
constexpr WORD kOrientationField = 0x0007;
constexpr WORD kPagesPerSheetField = 0x0127;
// The device-data number of a PaperSize option.
int32_t PaperNumber(CDeviceModelMgrDdm* manager, const std::string& option) {
  // Works in one direction only, so a setter finds the option for a number by converting each
  // listed option and comparing. Two options with the same number resolve to the one listed first.
  return TextToNumber(PaperSizeOptionToDdmValue(manager, option));
}

// The last failure of two writes, else the second's code: a first write
// that failed is not hidden behind a second that succeeded.
// The model's group from the model-id field; 0 when it cannot be read.
WORD ModelGroupFromField(CDeviceModelMgrDdm* manager, DEVMODEW* devmode, DWORD devmodeSize) {
  int32_t id = 0;
  // The failure path sets id to 0 again, so whatever a failed read left in it cannot pass for a
  // model.
  if (FAILED(manager->GetDdmValue(devmode, devmodeSize, kDdmModelIdField, &id))) id = 0;
  // The low four bits are dropped, so models that differ only there share a group: 0x1234 and
  // 0x1239 both give 0x1230.
  return static_cast<WORD>(id & 0xFFF0);
}

}  // namespace

// ---- Output paper size -------------------------------------------------------------------

CDdmAdpt_OutputPaperSize::CDdmAdpt_OutputPaperSize(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_OutputPaperSize::GetIds(std::vector<WORD>& ids) { ids.push_back(kOutputPaperSizeId); }

// "As large as the paper" is stored in two ways. For a kind other than "KOVA" it is "FitToNewPage"
// "Off", whatever the output size says; otherwise it is the output size "SameAsPaperSize". If the
// kind or the fit cannot be read, the output size alone decides, and only its own read failure
// fails the call.
HRESULT CDdmAdpt_OutputPaperSize::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  if (value == nullptr) return E_FAIL;
  std::string kind, fit;
  if (SUCCEEDED(Read(devmode, devmodeSize, "PDLKind", &kind)) && kind != "KOVA" &&
      SUCCEEDED(Read(devmode, devmodeSize, "FitToNewPage", &fit)) && fit == "Off") {
    *value = kSameAsPaper;
    return S_OK;
  }
  std::string output;
  if (FAILED(Read(devmode, devmodeSize, "OutputPaperSize", &output))) return E_FAIL;
  *value = output == "SameAsPaperSize" ? kSameAsPaper : PaperNumber(manager_, output);
  return S_OK;
}

HRESULT CDdmAdpt_OutputPaperSize::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  // Mirrors the two forms GetValue knows: kinds other than "KOVA" only switch fitting off and
  // leave the stored output size as it was, while "KOVA" stores "SameAsPaperSize".
  if (value == kSameAsPaper) {
    std::string kind;
    HRESULT hr = Read(devmode, devmodeSize, "PDLKind", &kind);
    if (FAILED(hr)) return hr;
    return kind != "KOVA" ? Write(devmode, devmodeSize, "FitToNewPage", "Off")
                          : Write(devmode, devmodeSize, "OutputPaperSize", "SameAsPaperSize");
  }
  std::vector<std::string> options;
  // The options searched are those of "PaperSize", although the match is written to
  // "OutputPaperSize"; the two features share their option names here.
  HRESULT hr = Options("PaperSize", &options);
  if (SUCCEEDED(hr)) {
    for (const std::string& option : options) {
      if (PaperNumber(manager_, option) != value) continue;
      // The first write is held in a named result to fix the order: fitting goes on before the
      // size is written. As two arguments of one call, the writes could run in either order. The
      // second write is tried even when the first failed.
      const HRESULT fit = Write(devmode, devmodeSize, "FitToNewPage", "On");
      hr = BothDdmWrites(fit, Write(devmode, devmodeSize, "OutputPaperSize", option));
      break;
    }
  }
  // The long sizes are found by number, not by the search above, so they are written even when the
  // option list could not be read; their result then replaces the earlier one in hr.
  if (value == kLongA || value == kLongB) {
    const HRESULT fit = Write(devmode, devmodeSize, "FitToNewPage", "On");
    hr = BothDdmWrites(fit, Write(devmode, devmodeSize, "OutputPaperSize", value == kLongA ? "LONG_A" : "LONG_B"));
  }
  // For a number that no option carries this is still the result of Options, so the call succeeds
  // with nothing written.
  return hr;
}

// The option names come from "OutputPaperSize", but their numbers are looked up under "PaperSize".
// An option without a "*DdmMap:" number is left out. The answer is true even when the options
// cannot be read, and the list then holds just kSameAsPaper.
bool CDdmAdpt_OutputPaperSize::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  values.push_back(kSameAsPaper);
  std::vector<std::string> options;
  if (FAILED(Options("OutputPaperSize", &options))) return true;
  for (const std::string& option : options) {
    int32_t number = 0;
    if (option != "SameAsPaperSize" && OptionNumber("PaperSize", option, "*DdmMap:", &number)) {
      values.push_back(number);
    }
  }
  return true;
}

CDdmAdpt_OutputPaperSize_PS::CDdmAdpt_OutputPaperSize_PS(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_OutputPaperSize_PS::GetIds(std::vector<WORD>& ids) { ids.push_back(kOutputPaperSizeId); }

// The answer starts as kSameAsPaper and is replaced only when a fit switch is "On" and its size
// can be read, so failed reads do not fail the call. The booklet pair is asked first; if its size
// has no number, the ordinary pair decides.
HRESULT CDdmAdpt_OutputPaperSize_PS::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  if (value == nullptr) return E_FAIL;
  *value = kSameAsPaper;
  std::string booklet, size;
  int32_t number = 0;
  if (SUCCEEDED(Read(devmode, devmodeSize, "BookletFitToNewPage", &booklet)) && booklet == "On" &&
      SUCCEEDED(Read(devmode, devmodeSize, "BookletOutputPaperSize", &size)) &&
      OptionNumber("BookletOutputPaperSize", size, "*DdmMap:", &number)) {
    *value = number;
    return S_OK;
  }
  std::string fit, output;
  if (SUCCEEDED(Read(devmode, devmodeSize, "FitToNewPage", &fit)) && fit == "On" &&
      SUCCEEDED(Read(devmode, devmodeSize, "OutputPaperSize", &output))) {
    // On this one platform "SameAsPaperSize" is answered directly. Elsewhere it goes through the
    // number lookup like any other option, and gives kNoOutputNumber (0x0100) when it has no
    // number.
    std::string platform;
    if (ReadSetting("pfsst_DevicePF", &platform) && platform == "Morvane" && output == "SameAsPaperSize") {
      *value = kSameAsPaper;
    } else {
      *value = OptionNumber("PaperSize", output, "*DdmMap:", &number) ? number : kNoOutputNumber;
    }
  }
  return S_OK;
}

HRESULT CDdmAdpt_OutputPaperSize_PS::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  std::string booklet;
  // The booklet switch selects which pair of features the whole call works on. Any text other than
  // "Off" counts as booklet, whereas GetValue asks for "On".
  HRESULT hr = Read(devmode, devmodeSize, "BookletFitToNewPage", &booklet);
  if (FAILED(hr)) return hr;
  // Only the switch of the selected pair is turned off. With the booklet switch on, "FitToNewPage"
  // keeps its value, and GetValue then falls back to it.
  if (value == kSameAsPaper) {
    return booklet != "Off" ? Write(devmode, devmodeSize, "BookletFitToNewPage", "Off")
                            : Write(devmode, devmodeSize, "FitToNewPage", "Off");
  }
  const char* feature = booklet != "Off" ? "BookletOutputPaperSize" : "OutputPaperSize";
  std::vector<std::string> options;
  hr = Options(feature, &options);
  if (FAILED(hr) || options.empty()) return hr;
  for (const std::string& option : options) {
    int32_t number = 0;
    // Each lookup also stores its result in hr, which is why the loop can end with a failure code
    // although the options themselves were read.
    if (!OptionNumber(feature, option, "*DdmMap:", &number, &hr) || number != value) continue;
    // The booklet switch is already on in this branch, so the size alone is written; the ordinary
    // pair needs its switch turned on first.
    if (booklet != "Off") return Write(devmode, devmodeSize, feature, option);
    const HRESULT fit = Write(devmode, devmodeSize, "FitToNewPage", "On");
    return BothDdmWrites(fit, Write(devmode, devmodeSize, feature, option));
  }
  return hr;  // the last attribute read
}

bool CDdmAdpt_OutputPaperSize_PS::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  std::vector<std::string> options;
  if (FAILED(Options("OutputPaperSize", &options))) return true;
  for (const std::string& option : options) {
    int32_t number = 0;
    if (option != "SameAsPaperSize" && OptionNumber("PaperSize", option, "*DdmMap:", &number)) {
      values.push_back(number);
    }
  }
  return true;
}

// ---- Perfect binding --------------------------------------------------------------------

namespace {

// The one place that ties the three ids to their features. GetValue and SetValue turn the null for
// any other id into E_FAIL; GetPossibleValues adds nothing for it.
const char* PerfectBindingFeature(WORD id) {
  switch (id) {
    case 0x7260: return "FinishingSize";
    case 0x725D: return "BodyPaperSize";
    case 0x7273: return "CoverPaperSize";
    default: return nullptr;
  }
}

}  // namespace

CDdmAdpt_PaperSize_PerfectBinding::CDdmAdpt_PaperSize_PerfectBinding(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindOption, 0) {}

void CDdmAdpt_PaperSize_PerfectBinding::GetIds(std::vector<WORD>& ids) {
  ids.push_back(0x7260);
  ids.push_back(0x725D);
  ids.push_back(0x7273);
}

HRESULT CDdmAdpt_PaperSize_PerfectBinding::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) {
  const char* feature = PerfectBindingFeature(id);
  std::string option;
  if (feature == nullptr || value == nullptr || FAILED(Read(devmode, devmodeSize, feature, &option))) return E_FAIL;
  *value = PaperNumber(manager_, option);
  return S_OK;
}

HRESULT CDdmAdpt_PaperSize_PerfectBinding::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  const char* feature = PerfectBindingFeature(id);
  if (feature == nullptr) return E_FAIL;
  std::vector<std::string> options;
  HRESULT hr = Options(feature, &options);
  if (FAILED(hr)) return hr;
  // The search runs over the feature's own options, so a paper that, say, the cover does not offer
  // is never written. Such a number leaves the devmode unchanged and still returns S_OK.
  for (const std::string& option : options) {
    if (PaperNumber(manager_, option) == value) return Write(devmode, devmodeSize, feature, option);
  }
  return S_OK;
}

bool CDdmAdpt_PaperSize_PerfectBinding::GetPossibleValues(WORD id, std::vector<int32_t>& values) {
  const char* feature = PerfectBindingFeature(id);
  std::vector<std::string> options;
  if (feature == nullptr || FAILED(Options(feature, &options))) return true;
  for (const std::string& option : options) {
    int32_t number = 0;
    if (OptionNumber("PaperSize", option, "*DdmMap:", &number)) values.push_back(number);
  }
  return true;
}

// ---- N-up image order --------------------------------------------------------------------

CDdmAdpt_NupType::CDdmAdpt_NupType(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindOption, 0) {}

// The id is offered only when the "PDLKind" setting can be read: for kinds other than "PS" without
// condition, for "PS" only when "OSType" reads "WindowsVista".
void CDdmAdpt_NupType::GetIds(std::vector<WORD>& ids) {
  std::string kind, os;
  if (!ReadSetting("PDLKind", &kind)) return;
  if (kind != "PS" || (ReadSetting("OSType", &os) && os == "WindowsVista")) ids.push_back(kNupId);
}

HRESULT CDdmAdpt_NupType::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  std::string up, order;
  if (value == nullptr || FAILED(Read(devmode, devmodeSize, "MultipleUp", &up)) ||
      FAILED(Read(devmode, devmodeSize, "ImageOrder", &order))) {
    return E_FAIL;
  }
  // Two features fold into one number. "None" gives 0 whatever the order; "2Up" knows two orders,
  // 1 and 2; all other counts know four, 3 to 6, where 6 also takes any order not named here.
  if (up == "None") {
    *value = 0;
  } else if (up == "2Up") {
    *value = order == "Converse_Horz" ? 2 : 1;
  } else if (order == "Regular_Horz") {
    *value = 3;
  } else if (order == "Regular_Vert") {
    *value = 4;
  } else if (order == "Converse_Horz") {
    *value = 5;
  } else {
    *value = 6;
  }
  return S_OK;
}

HRESULT CDdmAdpt_NupType::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  // Indexed by the value, as the reverse of GetValue's order part. Several values share an order,
  // so the number read back depends on "MultipleUp": writing 3 while it is "2Up" stores
  // "Regular_Horz", which reads as 1.
  static constexpr const char* kOrders[] = {"Regular_Horz",  "Regular_Horz", "Converse_Horz", "Regular_Horz",
                                            "Regular_Vert",  "Converse_Horz", "Converse_Vert"};
  // This check keeps the index inside the seven entries of kOrders.
  if (value < 0 || value > 6) return E_FAIL;
  // Only the order is written; the pages per sheet stay the user's. A
  // write the manager refuses is reported, not taken as done.
  return Write(devmode, devmodeSize, "ImageOrder", kOrders[value]);
}

bool CDdmAdpt_NupType::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  for (int32_t v = 0; v <= 6; ++v) values.push_back(v);
  return true;
}

// ---- Binding edge ------------------------------------------------------------------------

CDdmAdpt_MarginEdge::CDdmAdpt_MarginEdge(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_MarginEdge::GetIds(std::vector<WORD>& ids) { ids.push_back(kMarginEdgeId); }

HRESULT CDdmAdpt_MarginEdge::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  int32_t code = 0;
  if (value == nullptr || FAILED(Field(devmode, devmodeSize, kBindingCodeField, &code))) return E_FAIL;
  // Each edge from 1 to 4 answers to two codes, which are exactly the two found in its row of
  // kCodes in SetValue. The two tables must change together, or an edge written would read back as
  // another.
  switch (code) {
    case 0: *value = 0; break;
    case 5: case 6: *value = 1; break;
    case 4: case 8: *value = 2; break;
    case 1: case 3: *value = 3; break;
    case 2: case 7: *value = 4; break;
    default: return E_FAIL;
  }
  return S_OK;
}

HRESULT CDdmAdpt_MarginEdge::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t edge) {
  int32_t pages = 1, orientation = 1, code = 0;
  Field(devmode, devmodeSize, kPagesPerSheetField, &pages);
  Field(devmode, devmodeSize, kOrientationField, &orientation);
  Field(devmode, devmodeSize, kBindingCodeField, &code);
  // Clearing the edge comes before the checks on pages and orientation, so it works for layouts
  // that have no column in kCodes.
  if (edge == 0) return SetField(devmode, devmodeSize, kBindingCodeField, 0);
  if (edge < 1 || edge > 4) return E_FAIL;
  const WORD perSheet = static_cast<WORD>(pages & 0xFFFF);
  const WORD turned = static_cast<WORD>(orientation & 0xFFFF);
  // Class 1 holds the square counts 1, 4, 9 and 16; class 2 holds 2, 8 and 32. Any other count,
  // such as 6, stays at 0 and is refused, as is an orientation other than 1 or 2. Without that,
  // the column below could leave the table.
  int pageClass = 0;
  if (perSheet == 1 || perSheet == 4 || perSheet == 9 || perSheet == 16) pageClass = 1;
  if (perSheet == 2 || perSheet == 8 || perSheet == 32) pageClass = 2;
  if (pageClass == 0 || (turned != 1 && turned != 2)) return E_FAIL;
  // Columns: (orientation 1, class 1), (1, 2), (2, 1), (2, 2).
  static constexpr int32_t kCodes[4][4] = {{6, 5, 5, 6}, {8, 4, 4, 8}, {1, 3, 3, 1}, {2, 7, 7, 2}};
  // Orientation 2 with 2 pages per sheet is class 2, so the column is (2 - 1) * 2 + (2 - 1) = 3.
  // Edge 3 then takes kCodes[2][3] = 1, which GetValue reads back as edge 3.
  const int column = (turned - 1) * 2 + (pageClass - 1);
  return SetField(devmode, devmodeSize, kBindingCodeField, kCodes[edge - 1][column]);
}

bool CDdmAdpt_MarginEdge::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  for (int32_t v = 0; v <= 4; ++v) values.push_back(v);
  return true;
}

// ---- Page composition --------------------------------------------------------------------

CDdmAdpt_PageComposeType::CDdmAdpt_PageComposeType(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_PageComposeType::GetIds(std::vector<WORD>& ids) { ids.push_back(0x0141); }

HRESULT CDdmAdpt_PageComposeType::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  std::string layout;
  if (value == nullptr || FAILED(Read(devmode, devmodeSize, "PageLayout", &layout))) return E_FAIL;
  *value = layout == "Booklet" ? 2 : layout == "Poster" ? 1 : 0;
  return S_OK;
}

// Two features are kept in step: "BookletLayout" is "On" only together with the page layout
// "Booklet". It is written first, and the layout is tried even if that write failed. Values other
// than 1 and 2 all reset the layout to "None".
HRESULT CDdmAdpt_PageComposeType::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  if (value == 2) {
    const HRESULT booklet = Write(devmode, devmodeSize, "BookletLayout", "On");
    return BothDdmWrites(booklet, Write(devmode, devmodeSize, "PageLayout", "Booklet"));
  }
  if (value == 1) {
    std::string kind;
    // Poster is refused before anything is written, both for "PS" and when the kind is unknown, so
    // a refusal leaves the booklet state alone.
    if (!ReadSetting("PDLKind", &kind) || kind == "PS") return E_FAIL;
    const HRESULT booklet = Write(devmode, devmodeSize, "BookletLayout", "Off");
    return BothDdmWrites(booklet, Write(devmode, devmodeSize, "PageLayout", "Poster"));
  }
  const HRESULT booklet = Write(devmode, devmodeSize, "BookletLayout", "Off");
  return BothDdmWrites(booklet, Write(devmode, devmodeSize, "PageLayout", "None"));
}

bool CDdmAdpt_PageComposeType::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  values.push_back(0);
  values.push_back(2);
  std::string kind;
  // Poster is listed for "KOVA" alone, a narrower condition than in SetValue, which turns down
  // only "PS" and an unreadable kind.
  if (ReadSetting("PDLKind", &kind) && kind == "KOVA") values.push_back(1);
  return true;
}

// ---- Mixed-page orientation --------------------------------------------------------------

CDdmAdpt_MixPageOrientation::CDdmAdpt_MixPageOrientation(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_MixPageOrientation::GetIds(std::vector<WORD>& ids) { ids.push_back(0x0148); }

HRESULT CDdmAdpt_MixPageOrientation::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  std::string option;
  if (value == nullptr || FAILED(Read(devmode, devmodeSize, "MixPageOrientation", &option))) return E_FAIL;
  // The number for landscape depends on the model group: 0 where the flags are inverted, 2
  // elsewhere. Portrait is 1 for both, and so is any option other than "Landscape".
  const bool inverted = UsesInvertedDdmFlags(ModelGroupFromField(manager_, devmode, devmodeSize));
  *value = option == "Landscape" ? (inverted ? 0 : 2) : 1;
  return S_OK;
}

HRESULT CDdmAdpt_MixPageOrientation::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  const bool inverted = UsesInvertedDdmFlags(ModelGroupFromField(manager_, devmode, devmodeSize));
  // Only the landscape number of this model's group counts; everything else becomes portrait. A 0
  // therefore means landscape on an inverted model and portrait on the others.
  const bool landscape = inverted ? value == 0 : value == 2;
  return Write(devmode, devmodeSize, "MixPageOrientation", landscape ? "Landscape" : "Portrait");
}

bool CDdmAdpt_MixPageOrientation::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  std::string text;
  // No devmode is at hand here, so the model comes from the "*ModelID:" text instead of the
  // model-id field. The mask must match the one in ModelGroupFromField, or the listed values would
  // not fit those GetValue answers.
  if (!GlobalText("*ModelID:", &text)) return true;
  const bool inverted = UsesInvertedDdmFlags(static_cast<WORD>(TextToNumber(text) & 0xFFF0));
  values.push_back(inverted ? 0 : 2);
  values.push_back(1);
  return true;
}

// ---- Stamp scale -------------------------------------------------------------------------

CDdmAdpt_StampScale::CDdmAdpt_StampScale(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindNumber, 0) {}
void CDdmAdpt_StampScale::GetIds(std::vector<WORD>& ids) { ids.push_back(0x0740); }

// The interface counts in tenths of the stored unit: a "wmScale" of "150" is answered as 1500. The
// product is formed in 64 bits because a large stored number times 10 could overflow a signed
// 32-bit value.
HRESULT CDdmAdpt_StampScale::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  std::string scale;
  if (value == nullptr || FAILED(Read(devmode, devmodeSize, "wmScale", &scale))) return E_FAIL;
  *value = static_cast<int32_t>(static_cast<int64_t>(TextToNumber(scale)) * 10);
  return S_OK;
}

HRESULT CDdmAdpt_StampScale::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  // The division drops the last digit: 1005 is stored as "100" and reads back as 1000.
  return Write(devmode, devmodeSize, "wmScale", IntToString(value / 10));
}

// ---- Paper navigator ---------------------------------------------------------------------

CDdmAdpt_MFNaviPaperSize::CDdmAdpt_MFNaviPaperSize(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_MFNaviPaperSize::GetIds(std::vector<WORD>& ids) { ids.push_back(0x075B); }

HRESULT CDdmAdpt_MFNaviPaperSize::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  std::string option;
  if (value == nullptr || FAILED(Read(devmode, devmodeSize, "MFNaviPaperSize", &option))) return E_FAIL;
  *value = PaperNumber(manager_, option);
  return S_OK;
}

HRESULT CDdmAdpt_MFNaviPaperSize::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  // Refused up front, in line with GetPossibleValues, which leaves "SameAsPaperSize" out.
  if (value == kSameAsPaper) return E_FAIL;
  std::vector<std::string> options;
  // Candidates are the "PaperSize" options, while the list offered to callers comes from
  // "MFNaviPaperSize". A number without a match writes nothing and returns S_OK.
  HRESULT hr = Options("PaperSize", &options);
  if (FAILED(hr)) return hr;
  for (const std::string& option : options) {
    if (PaperNumber(manager_, option) == value) return Write(devmode, devmodeSize, "MFNaviPaperSize", option);
  }
  return S_OK;
}

bool CDdmAdpt_MFNaviPaperSize::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  std::vector<std::string> options;
  if (FAILED(Options("MFNaviPaperSize", &options))) return true;
  for (const std::string& option : options) {
    int32_t number = 0;
    if (option != "SameAsPaperSize" && OptionNumber("PaperSize", option, "*DdmMap:", &number)) {
      values.push_back(number);
    }
  }
  return true;
}

// ---- Custom forms -------------------------------------------------------------------------

std::vector<FormRecord> DdmCustomForms(CDeviceModelMgrDdm* manager) {
  // Returned empty when there is no manager, printer or form object; the two adapters below then
  // answer 0 or an empty text instead of failing.
  std::vector<FormRecord> forms;
  // The forms are the printer's: without one there are none (and the
  // process-wide form object is not bound to no printer).
  if (manager == nullptr || manager->GetPrinterHandle() == nullptr) return forms;
  if (CForm* form = CForm::GetInstance(manager)) form->GetForms(&forms, kFormSelectCommon | kFormSelectLocal, false);
  return forms;
}

namespace {

// Three runs of 20 ids follow each other without a gap: widths from 0x1701, lengths from 0x1715,
// names from 0x1729. An id's distance from the start of its run is the form's index, so a new
// count would also have to move the later starts.
constexpr WORD kFormWidthFirst = 0x1701;
constexpr WORD kFormLengthFirst = 0x1715;
constexpr WORD kFormNameFirst = 0x1729;
constexpr WORD kFormFieldCount = 20;

}  // namespace

CDdmAdpt_CustomPaperSize::CDdmAdpt_CustomPaperSize(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindNumber, 0) {}

void CDdmAdpt_CustomPaperSize::GetIds(std::vector<WORD>& ids) {
  // One loop covers widths and lengths, which holds only while the length run starts right where
  // the width run ends.
  for (WORD id = kFormWidthFirst; id < kFormLengthFirst + kFormFieldCount; ++id) ids.push_back(id);
}

HRESULT CDdmAdpt_CustomPaperSize::GetValue(DEVMODEW*, DWORD, WORD id, int32_t* value) {
  if (value == nullptr || id < kFormWidthFirst || id >= kFormLengthFirst + kFormFieldCount) return E_FAIL;
  const bool width = id < kFormLengthFirst;
  // Id 0x1717 lies in the length run and gives index 2, the third form.
  const size_t index = width ? id - kFormWidthFirst : id - kFormLengthFirst;
  // The forms are fetched again on each read, so the index refers to the list as it is now. A slot
  // past its end reads as 0 with S_OK. Sizes are divided by 100 without rounding: 210050 gives
  // 2100.
  const std::vector<FormRecord> forms = DdmCustomForms(manager_);
  *value = index < forms.size() ? (width ? forms[index].width : forms[index].length) / 100 : 0;
  return S_OK;
}

// Forms cannot be changed through these ids: a write is accepted, so the caller sees no error, and
// has no effect.
HRESULT CDdmAdpt_CustomPaperSize::SetValue(DEVMODEW*, DWORD, WORD, int32_t) { return S_OK; }

CDdmAdpt_CustomPaperName::CDdmAdpt_CustomPaperName(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindText, 64) {}

void CDdmAdpt_CustomPaperName::GetIds(std::vector<WORD>& ids) {
  for (WORD id = kFormNameFirst; id < kFormNameFirst + kFormFieldCount; ++id) ids.push_back(id);
}

HRESULT CDdmAdpt_CustomPaperName::GetString(DEVMODEW*, DWORD, WORD id, std::u16string& text) {
  // The bounds check must come before the subtraction below, since an id under the first would
  // wrap to a huge unsigned index.
  if (id < kFormNameFirst || id >= kFormNameFirst + kFormFieldCount) return E_FAIL;
  const size_t index = id - kFormNameFirst;
  const std::vector<FormRecord> forms = DdmCustomForms(manager_);
  text = index < forms.size() ? forms[index].formName : std::u16string();
  return S_OK;
}

HRESULT CDdmAdpt_CustomPaperName::SetString(DEVMODEW*, DWORD, WORD, const std::u16string&) { return S_OK; }

}  // namespace Kzpf
