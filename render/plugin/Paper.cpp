// The paper set-up of a renderer context: the document paper the
// application draws on and the output paper the printer feeds, each a
// PaperRecord in 1/18432 inch with the kind-10 paper record of the device
// data it uses.
//
// A paper record of the device data: its identifier is the DEVMODE paper
// code, its name the paper's name; its first range record holds the minimum
// and maximum size, its second the minimum and maximum printable size, its
// third the margin pairs (left and top, right and bottom), all in tenths of
// a millimetre; its first 16-bit value is the user-size word (-1: a paper of
// any size).
#include <cstring>

#include "DeviceData.h"
#include "DeviceParams.h"
#include "PaperUtility.h"
#include "PdevJob.h"
#include "Plugin.h"
#include "qvplat/text.h"

namespace kzr {
namespace {

// A document paper without a record of its own is looked up under this code, and an output paper
// code of 256 is turned into it.
constexpr uint16_t kUserDefinedPaper = 262;
constexpr uint16_t kParamEdge = 0x017F;

// The limits of one paper record in tenths of a millimetre: first the sheet's minimum and maximum,
// then the same for its printable area. A paper of fixed size has equal minimum and maximum.
struct PaperValues {
  uint16_t minW, minH, maxW, maxH;
  uint16_t minPW, minPH, maxPW, maxPH;
  int16_t userSize;
};

// Refuses a record that is too short before any element is read: three ranges and four 16-bit
// values are needed because index 3 is the highest one used. The signed cast turns 0xFFFF into the
// -1 that SetupOutputFromDocument tests for.
bool ValuesOf(const DeviceDataRecord* r, PaperValues* v) {
  if (r == nullptr || r->kind != 10 || r->ranges.size() < 3 || r->values16.size() < 4) return false;
  v->minW = r->ranges[0].first[0];
  v->minH = r->ranges[0].first[1];
  v->maxW = r->ranges[0].second[0];
  v->maxH = r->ranges[0].second[1];
  v->minPW = r->ranges[1].first[0];
  v->minPH = r->ranges[1].first[1];
  v->maxPW = r->ranges[1].second[0];
  v->maxPH = r->ranges[1].second[1];
  v->userSize = static_cast<int16_t>(r->values16[3]);
  return true;
}

// A parameter that cannot be read counts as 0, which keeps the record's margins;
// GetPaperMarginPairs drops them for the value 1.
uint16_t EdgeSelector(RendererContext* context) {
  const uint64_t v = GetParamChecked(context, kParamEdge, 3, 2);
  return v == kParamError ? 0 : static_cast<uint16_t>(v);
}

// Gives left and top in the first pair, right and bottom in the second. With edge 1 the four
// margins become 0, so the printable area is the whole sheet. On a result of 0 the arrays are not
// filled and must not be used.
int GetPaperMarginPairs(const DeviceDataRecord* resource, int edge, uint16_t first[2], uint16_t second[2]) {
  RangePairs pairs;
  if (resource == nullptr || !GetRangeRefs(resource, &pairs)) return 0;
  first[0] = pairs.first[0];
  first[1] = pairs.first[1];
  second[0] = pairs.second[0];
  second[1] = pairs.second[1];
  if (edge == 1) first[0] = first[1] = second[0] = second[1] = 0;
  return 1;
}

// The buffer is cleared first, so a shorter name leaves no tail of the previous one. At most 31
// characters are copied.
void SetName(PaperRecord* paper, const std::u16string& name) {
  std::memset(paper->name, 0, sizeof(paper->name));
  std::memcpy(paper->name, name.data(), std::min<size_t>(name.size(), 31) * sizeof(WCHAR));
}

// The form metrics of a name through the context's printer.
bool FormMetricsOf(RendererContext* context, const WCHAR* name, FormMetrics* metrics) {
  return context->printer != nullptr && name != nullptr && name[0] != 0 &&
         GetFormMetrics(context->printer, name, 0, metrics) == kFormDone;
}

}  // namespace

// Tenths times 100 are thousandths of a millimetre, 25400 to the inch. The result is cut, not
// rounded: 2100 (210 mm) gives 152390.55 and so 152390.
uint32_t TenthsToUnits(uint32_t tenths) {
  return static_cast<uint32_t>(static_cast<float>(tenths * 100) * 18432.0f / 25400.0f);
}
// The same scale for spooler and settings sizes, which come in thousandths: 210000 gives 152390,
// the value that 2100 tenths give, so sizes from both sources can be compared.
uint32_t ThousandthsToUnits(int32_t thousandths) {
  return static_cast<uint32_t>(static_cast<float>(thousandths) * 18432.0f / 25400.0f);
}
// Adding 50 before the division rounds to the nearest tenth and makes up for the cut in the other
// direction: 152390 units give 209999 thousandths, then 210049 / 100 = 2100.
uint32_t UnitsToTenths(uint32_t units) {
  return (50 + static_cast<uint32_t>(static_cast<float>(units) * 25400.0f / 18432.0f)) / 100;
}

// A PaperRecord owns its device data record. This is its release, used when the context ends and
// when a hand-over replaces the new context's output paper.
void ReleasePaperResource(PaperRecord* paper) {
  if (paper != nullptr && paper->resource != nullptr) FreeDeviceDataRecord(&paper->resource, -1);
}

// Walks the kind-10 records from index 1 until the identifier matches. On success the caller owns
// the record and must free it or store it in a PaperRecord. Otherwise the status that ended the
// walk is returned and the output pointer is left alone; SetupOutputFromDocument tells "not found"
// from other failures by it.
uint16_t FindPaperRecord(DeviceDataStream* definition, DeviceDataStream* companion, uint16_t code,
                         DeviceDataRecord** resource) {
  if (definition == nullptr || resource == nullptr) return kDataBad;
  for (uint32_t index = 1;; ++index) {
    DeviceDataRecord* record = nullptr;
    const uint16_t status = FindRecordByIndex(definition, companion, 10, index, &record);
    if (status != kDataOk) return status;
    if (record->id == code) {
      *resource = record;
      return kDataOk;
    }
    // Each record that does not match is freed before the next one is fetched, or the walk would
    // leak one per step.
    FreeDeviceDataRecord(&record, -1);
  }
}

// The limits are converted to units with the same cut as the sizes, and both ends count as inside:
// a maximum of 2100 tenths admits a width of 152390 units but not 152391. Width and height are not
// tried the other way round.
int PaperSizeInRange(const DeviceDataRecord* resource, uint32_t width, uint32_t height) {
  PaperValues v;
  if (!ValuesOf(resource, &v)) return 0;
  return TenthsToUnits(v.minW) <= width && width <= TenthsToUnits(v.maxW) && TenthsToUnits(v.minH) <= height &&
                 height <= TenthsToUnits(v.maxH)
             ? 1
             : 0;
}

namespace {
// The edges are positions from the upper left corner, not margins. A form 2100 tenths wide with a
// right margin of 42 has its right edge at 152390 - 3047 = 149343. The base is the form's size,
// not the width already in the paper.
int ComputeImageableArea(PaperRecord* paper, const FormMetrics& form, const uint16_t first[2],
                         const uint16_t second[2]) {
  paper->left = TenthsToUnits(first[0]);
  paper->top = TenthsToUnits(first[1]);
  paper->right = TenthsToUnits(static_cast<uint32_t>(form.width)) - TenthsToUnits(second[0]);
  paper->bottom = TenthsToUnits(static_cast<uint32_t>(form.height)) - TenthsToUnits(second[1]);
  return 1;
}
}  // namespace

// On success the paper takes over the record; on 0 nothing was stored and the caller still has to
// free it. The size comes from the record's minimum, which for a fixed paper is its size. A record
// already held by the paper is not released here.
int SetPaperFromRecord(DeviceDataRecord* resource, PaperRecord* paper, int edge) {
  PaperValues v;
  uint16_t first[2], second[2];
  if (!ValuesOf(resource, &v) || !GetPaperMarginPairs(resource, edge, first, second)) return 0;
  SetName(paper, resource->name);
  paper->width = TenthsToUnits(v.minW);
  paper->height = TenthsToUnits(v.minH);
  paper->left = TenthsToUnits(first[0]);
  paper->top = TenthsToUnits(first[1]);
  paper->right = paper->width - TenthsToUnits(second[0]);
  paper->bottom = paper->height - TenthsToUnits(second[1]);
  paper->resource = resource;
  paper->landscape = 0;
  return 1;
}

// Sets size and edges alone: the default paper's record is read and freed again, and the paper's
// name and record stay as they were. When the document paper thus ends up without a record,
// SetupOutputFromDocument searches under the user-defined code.
int SetDefaultPaperGeometry(RendererContext* context, PaperRecord* paper) {
  const uint16_t code = PaperUtilGetDefaultPaper(context->pdev, nullptr, 0);
  DeviceDataRecord* resource = nullptr;
  if (FindPaperRecord(context->definitionPart, context->companionPart, code, &resource) != kDataOk) return 0;
  PaperValues v;
  uint16_t first[2], second[2];
  int result = 0;
  if (ValuesOf(resource, &v) && GetPaperMarginPairs(resource, EdgeSelector(context), first, second)) {
    paper->width = TenthsToUnits(v.minW);
    paper->height = TenthsToUnits(v.minH);
    paper->left = TenthsToUnits(first[0]);
    paper->top = TenthsToUnits(first[1]);
    paper->right = paper->width - TenthsToUnits(second[0]);
    paper->bottom = paper->height - TenthsToUnits(second[1]);
    result = 1;
  }
  FreeDeviceDataRecord(&resource, -1);
  return result;
}

// Takes the sheet size in tenths and sets the four edges from the user-defined record; width and
// height are the caller's to set. The record serves for reading only and is freed on every path,
// so SetupPaper fetches it again to keep it.
int SetupUserPaper(RendererContext* context, uint32_t w, uint32_t h, PaperRecord* paper) {
  int kind = 0;
  DeviceDataRecord* resource = nullptr;
  const uint32_t code = kUserDefinedPaper;
  if (GetParamItem(context->definitionPart, context->companionPart, 0x8001, &code, &kind, &resource) != kDataOk)
    return 0;
  PaperValues v;
  uint16_t first[2], second[2];
  char unitText[256] = {};
  if (!ValuesOf(resource, &v) || !GetPaperMarginPairs(resource, EdgeSelector(context), first, second) ||
      !Kzpf::PdevGetDeviceValue(context->pdev, "*RMUserPaperUnit:", sizeof(unitText), unitText)) {
    FreeDeviceDataRecord(&resource, -1);
    return 0;
  }
  const uint32_t unit = static_cast<uint32_t>(std::atoi(unitText));
  uint32_t left = first[0], top = first[1], right = second[0], bottom = second[1];
  const uint32_t pw = v.maxPW, ph = v.maxPH;
  // A sheet wider than the largest printable width plus margins gets the surplus split between
  // both sides, the odd tenth going left. With 2970 printable and margins of 42, a width of 3201
  // gives left 116 and right 115, leaving exactly 2970.
  if (w > pw + left + right) {
    left = (w - pw + 1) / 2;
    right = (w - pw) - left;
  }
  if (h > ph + top + bottom) {
    top = (h - ph + 1) / 2;
    bottom = (h - ph) - top;
  }
  // The part of the sheet beyond a whole number of units is added to the right and bottom margins:
  // with unit 10, a width of 2105 adds 5. The test also keeps the remainder from dividing by 0
  // when the text is no number.
  if (unit > 1) {
    right += w % unit;
    bottom += h % unit;
  }
  paper->left = TenthsToUnits(left);
  paper->top = TenthsToUnits(top);
  // The values are unsigned, so margins larger than the sheet would wrap to a huge edge; they give
  // 0 instead.
  paper->right = TenthsToUnits(w > right ? w - right : 0);
  paper->bottom = TenthsToUnits(h > bottom ? h - bottom : 0);
  return FreeDeviceDataRecord(&resource, -1) == kDataOk ? 1 : 0;
}

// Compares names without regard to case, and the first match decides: if its edges cannot be set
// up, no later form is tried. The form's size is in thousandths for the paper but is rounded to
// tenths for the margins, so 210050 becomes 2101.
int FindFormByName(RendererContext* context, const WCHAR* name, PaperRecord* paper) {
  std::vector<BYTE> forms;
  DWORD count = 0;
  if (name == nullptr || EnumPrinterForms(context->printer, &forms, &count) != kFormDone) return 0;
  const auto* all = reinterpret_cast<const FORM_INFO_1W*>(forms.data());
  for (DWORD i = 0; i < count; ++i) {
    if (all[i].pName == nullptr || !qvplat::EqualNoCase(all[i].pName, name)) continue;
    const int32_t w = all[i].Size.cx, h = all[i].Size.cy;
    paper->width = ThousandthsToUnits(w);
    paper->height = ThousandthsToUnits(h);
    return SetupUserPaper(context, static_cast<uint32_t>((w + 50) / 100), static_cast<uint32_t>((h + 50) / 100),
                          paper);
  }
  return 0;
}

// A spooler form of the given name wins over the given size, which is in tenths and is the
// fallback when the name is null, empty, unknown or fails. A zero side then means there is no
// paper.
int SetupCustomPaper(RendererContext* context, uint32_t w, uint32_t h, const WCHAR* nameSource, PaperRecord* paper) {
  if (nameSource != nullptr && nameSource[0] != 0 && FindFormByName(context, nameSource, paper)) return 1;
  if (w == 0 || h == 0) return 0;
  paper->width = TenthsToUnits(w);
  paper->height = TenthsToUnits(h);
  return SetupUserPaper(context, w, h, paper);
}

// Fills the document paper from the first source that answers, going from the settings through the
// DEVMODE to the model's default paper. Paths that end in SetDefaultPaperGeometry return its
// result and leave the record unset; the others store a record that the paper owns.
int SetupPaper(RendererContext* context, PaperRecord* paper) {
  const uint32_t mask = GetParamDmFields(context);
  const int edge = EdgeSelector(context);
  Kzpf::IDeviceModelMgr* manager = context->pdev != nullptr ? context->pdev->GetDeviceModelMgr() : nullptr;
  const uint16_t code = manager != nullptr ? CCWPaperUtility(manager).GetPaperSizeCode() : 0;
  PaperUtilGetPaperSizeName(context->pdev, paper->keyword);
  // The model's own form name comes first. The DEVMODE's name is used when the model has none and
  // the form-name bit is set.
  if (!PaperUtilGetFormName(context->pdev, paper->keyword, paper->name) && (mask & DM_FORMNAME)) {
    uint8_t text[8] = {};
    uint16_t type = kParamText;
    uint32_t width = 8;
    std::memset(paper->name, 0, sizeof(paper->name));
    if (GetDeviceParam(0x0013, context, &type, &width, text) == kParamOk) {
      const WCHAR* form = nullptr;
      // The text parameter delivers a pointer to the characters, not the characters, so its bytes
      // are copied into a pointer variable before the name is read.
      std::memcpy(&form, text, sizeof(form));
      if (form != nullptr) SetName(paper, std::u16string(form).substr(0, 31));
    }
  }
  // 3. A paper of the device data for a standard code, with the spooler's form.
  if (code != 0 && code != 256) {
    DeviceDataRecord* resource = nullptr;
    if (FindPaperRecord(context->definitionPart, context->companionPart, code, &resource) == kDataOk) {
      FormMetrics form{};
      // A paper the spooler has no form for is not accepted in this step: the record is freed and
      // the search goes on with the size of the settings.
      if (FormMetricsOf(context, paper->name, &form)) {
        int32_t w = 0, h = 0;
        if (PaperUtilGetPaperDimension(context->pdev, paper->keyword, &w, &h)) {
          paper->width = ThousandthsToUnits(w);
          paper->height = ThousandthsToUnits(h);
        }
        PaperValues v;
        uint16_t first[2], second[2];
        // The margins of the record are applied when its width is fixed. They are taken off the
        // spooler form's size, while width and height above come from the settings.
        if (ValuesOf(resource, &v) && v.minW == v.maxW && GetPaperMarginPairs(resource, edge, first, second))
          ComputeImageableArea(paper, form, first, second);
        paper->resource = resource;
        paper->substituted = 0;
        return 1;
      }
      FreeDeviceDataRecord(&resource, -1);
    }
  }
  // 4. The size of the settings, matched to a standard paper of the model.
  bool userDefined = false;
  int32_t w = 0, h = 0;
  int32_t a = 0, b = 0, c = 0, d = 0;
  if (PaperUtilGetPaperDimension(context->pdev, paper->keyword, &w, &h) && w != 0 && h != 0) {
    paper->width = ThousandthsToUnits(w);
    paper->height = ThousandthsToUnits(h);
    // The area's values come as top, bottom, right and left, its top and
    // bottom counted from the sheet's lower edge; the outputs hold them as
    // B, D, C and A. The paper's edges count down from its upper edge.
    if (PaperUtilGetImageableArea(context->pdev, paper->keyword, &a, &b, &c, &d) && a && b && c && d) {
      paper->left = ThousandthsToUnits(a);
      paper->top = ThousandthsToUnits(h > b ? h - b : 0);
      paper->right = ThousandthsToUnits(c);
      paper->bottom = ThousandthsToUnits(h > d ? h - d : 0);
      // A keyword that starts with KZC skips the match with a standard paper and takes the
      // user-defined record in step 8, keeping the edges just set.
      if (std::strncmp(paper->keyword, "KZC", 3) != 0) {
        const uint16_t found = manager != nullptr ? CCWPaperUtility(manager).FindPaperSizeCode(w, h) : 0;
        DeviceDataRecord* resource = nullptr;
        if (found != 0 &&
            FindPaperRecord(context->definitionPart, context->companionPart, found, &resource) == kDataOk) {
          paper->resource = resource;
          return 1;
        }
      }
      userDefined = true;  // step 8
    }
  }
  if (!userDefined) {
    bool custom = false;
    // 5. The DEVMODE's own width and length.
    if (mask & (DM_PAPERLENGTH | DM_PAPERWIDTH)) {
      // DEVMODE gives these two in tenths of a millimetre, which SetupCustomPaper expects, so no
      // conversion is needed. One of the two field bits is enough to try, but both values must be
      // nonzero.
      const uint16_t width = GetParamUShort(context, 0x000A), length = GetParamUShort(context, 0x0009);
      custom = width != 0 && length != 0 && SetupCustomPaper(context, width, length, nullptr, paper);
    }
    // 6. The DEVMODE's form name.
    FormMetrics form{};
    if (!custom && (mask & DM_FORMNAME) && FormMetricsOf(context, paper->name, &form))
      custom = SetupCustomPaper(context, static_cast<uint32_t>(form.width), static_cast<uint32_t>(form.height),
                                paper->name, paper) != 0;
    // 7. The DEVMODE's paper code as a spooler form.
    if (!custom) {
      const uint16_t dmPaper = GetParamUShort(context, 0x0008);
      // From here the paper code serves as a spooler form number. Without the field bit, a code or
      // a printer there is nothing to look up, and the default paper decides.
      if (!(mask & DM_PAPERSIZE) || dmPaper == 0 || context->printer == nullptr)
        return SetDefaultPaperGeometry(context, paper);
      FORM_INFO_1W info{};
      std::u16string name;
      if (GetFormByIndex(context->printer, dmPaper, &info, &name) != kFormDone ||
          !SetupCustomPaper(context, static_cast<uint32_t>((info.Size.cx + 50) / 100),
                            static_cast<uint32_t>((info.Size.cy + 50) / 100), paper->name, paper))
        return SetDefaultPaperGeometry(context, paper);
    }
  }
  // 8. The user-defined paper of the device data.
  DeviceDataRecord* user = nullptr;
  // This record is fetched to be kept, as the one SetupUserPaper read is already freed. Without it
  // the size found so far is overwritten by the default paper's.
  if (FindPaperRecord(context->definitionPart, context->companionPart, kUserDefinedPaper, &user) != kDataOk)
    return SetDefaultPaperGeometry(context, paper);
  paper->resource = user;
  paper->substituted = 0;
  return 1;
}

// The record's identifier is used as the number of a spooler form, and built-in forms alone
// replace the name. The result is 0 just for a paper without a record; a name left unchanged still
// gives 1.
int FillPaperNameFromForm(RendererContext* context, PaperRecord* paper) {
  if (paper->resource == nullptr) return 0;
  const DWORD index = paper->resource->id;
  std::u16string name;
  if (IsBuiltinForm(context->printer, index) && GetFormNameByIndex(context->printer, index, &name) == kFormDone)
    SetName(paper, name);
  return 1;
}

namespace {
// The output paper that the document paper gives when the settings name none
// the device data knows: steps 3 to 6 of the output paper's set-up.
int SetupOutputFromDocument(RendererContext* context, int edge, PaperRecord* document, PaperRecord* output);
}  // namespace

// Needs a document paper that is already set up and not yet turned, because its size may become
// the output's. The paper named by the settings is tried first.
int SetupOutputPaper(RendererContext* context, PaperRecord* document, PaperRecord* output) {
  const int edge = EdgeSelector(context);
  Kzpf::IDeviceModelMgr* manager = context->pdev != nullptr ? context->pdev->GetDeviceModelMgr() : nullptr;
  if (GetParamUShort(context, 0x0106) != 267) {
    uint16_t code = manager != nullptr ? CCWPaperUtility(manager).GetOutputPaperSizeCode() : 0;
    if (code == 256) code = kUserDefinedPaper;
    DeviceDataRecord* resource = nullptr;
    if (code != 0 && FindPaperRecord(context->definitionPart, context->companionPart, code, &resource) == kDataOk) {
      int32_t w = 0, h = 0;
      uint16_t first[2], second[2];
      // The order matters: the first call fills the keyword that the second one looks up. If any
      // of the three fails, the record is freed and the document paper decides.
      if (PaperUtilGetOutputPaperName(context->pdev, output->keyword) &&
          PaperUtilGetOutputPaperDimension(context->pdev, output->keyword, &w, &h) &&
          GetPaperMarginPairs(resource, edge, first, second)) {
        output->width = ThousandthsToUnits(w);
        output->height = ThousandthsToUnits(h);
        FormMetrics form{};
        form.width = static_cast<int16_t>((w + 50) / 100);
        form.height = static_cast<int16_t>((h + 50) / 100);
        ComputeImageableArea(output, form, first, second);
        PaperUtilGetFormName(context->pdev, output->keyword, output->name);
        output->resource = resource;
        output->substituted = 0;
        return 1;
      }
      FreeDeviceDataRecord(&resource, -1);
    }
  }
  const int done = SetupOutputFromDocument(context, edge, document, output);
  // Set after the call, since that may copy the whole document record over the output and the mark
  // with it. TransferRendererContext reads it to decide whether a running job keeps its old sheet.
  output->fromDocument = 1;
  return done;
}

namespace {
int SetupOutputFromDocument(RendererContext* context, int edge, PaperRecord* document, PaperRecord* output) {
  // 3. The document paper's own paper record.
  const uint16_t documentCode = document->resource != nullptr ? document->resource->id : kUserDefinedPaper;
  DeviceDataRecord* resource = nullptr;
  const uint16_t status =
      documentCode == 0 ? kDataBad
                        : FindPaperRecord(context->definitionPart, context->companionPart, documentCode, &resource);
  if (status == kDataOk) {
    PaperValues v{};
    const bool shaped = ValuesOf(resource, &v);  // as every paper record read whole is
    // A paper of any size names no sheet to feed, so the model's default paper takes its place.
    // From here two records are held, and each path frees the one it does not hand to the output.
    if (shaped && v.userSize == -1) {
      DeviceDataRecord* fallback = nullptr;
      const uint16_t code = PaperUtilGetDefaultPaper(context->pdev, nullptr, 0);
      if (FindPaperRecord(context->definitionPart, context->companionPart, code, &fallback) != kDataOk) {
        FreeDeviceDataRecord(&resource, -1);
        return 0;
      }
      PaperValues f{};
      // The default sheet must be at least as large as the document both ways; then only the
      // record and the substitution mark are set. Otherwise size, edges and name are filled from
      // the default paper.
      if (ValuesOf(fallback, &f) && TenthsToUnits(f.minW) >= document->width &&
          TenthsToUnits(f.minH) >= document->height) {
        FreeDeviceDataRecord(&resource, -1);
        output->resource = fallback;
        output->substituted = 1;
        return 1;
      }
      FreeDeviceDataRecord(&resource, -1);
      if (!SetPaperFromRecord(fallback, output, edge)) {
        FreeDeviceDataRecord(&fallback, -1);
        return 0;
      }
      FillPaperNameFromForm(context, output);
      return 1;
    }
    // A record of fixed size is accepted on its code alone; one with a range must also hold the
    // document's size.
    if (shaped &&
        ((v.minW == v.maxW && v.minH == v.maxH) || PaperSizeInRange(resource, document->width, document->height))) {
      // The copy that follows brings the document's record pointer along. Putting the separately
      // fetched record in its place gives each paper its own, as FreeRendererContext releases both
      // and a shared one would be freed twice.
      DeviceDataRecord* own = resource;
      *output = *document;
      output->resource = own;
      output->substituted = 0;
      return 1;
    }
    FreeDeviceDataRecord(&resource, -1);
  } else if (status != kDataNotFound) {
    return 0;
  }
  // 5. The user-defined paper, when the document's size is in its range.
  int kind = 0;
  const uint32_t user = kUserDefinedPaper;
  // The record is the output's to own if the size fits, with the same replacement of the copied
  // pointer as above; otherwise it is freed before the default paper reuses the variable.
  if (GetParamItem(context->definitionPart, context->companionPart, 0x8001, &user, &kind, &resource) == kDataOk) {
    if (PaperSizeInRange(resource, document->width, document->height)) {
      DeviceDataRecord* own = resource;
      *output = *document;
      output->resource = own;
      output->substituted = 0;
      return 1;
    }
    FreeDeviceDataRecord(&resource, -1);
  }
  // 6. The default paper as the last resort.
  const uint16_t code = PaperUtilGetDefaultPaper(context->pdev, output->keyword, sizeof(output->keyword));
  if (FindPaperRecord(context->definitionPart, context->companionPart, code, &resource) != kDataOk) return 0;
  if (!SetPaperFromRecord(resource, output, edge)) {
    FreeDeviceDataRecord(&resource, -1);
    return 0;
  }
  PaperUtilGetFormName(context->pdev, output->keyword, output->name);
  output->substituted = 1;
  return 1;
}
}  // namespace

// The document paper comes first because the output paper may be derived from it, and the turn to
// landscape comes last because that derivation compares upright sizes.
int SetupPageGeometry(RendererContext* context) {
  if (!SetupPaper(context, &context->documentPaper)) return 0;
  if (!SetupOutputPaper(context, &context->documentPaper, &context->outputPaper)) return 0;
  context->userSizeMark =
      context->documentPaper.resource != nullptr && context->documentPaper.resource->id == kUserDefinedPaper ? 1 : 0;
  // Landscape turns the document paper a quarter, the old right edge becoming the top. A sheet
  // 1000 by 2000 with left 50, top 100, right 970 and bottom 1900 becomes 2000 by 1000 with left
  // 100, top 30, right 1900 and bottom 950. The old values are saved first as each is overwritten.
  // The output paper is not turned.
  if (GetParamShort(context, 0x0007) == 2) {
    PaperRecord& p = context->documentPaper;
    const uint32_t w = p.width;
    const uint32_t left = p.left, top = p.top, right = p.right, bottom = p.bottom;
    p.left = top;
    p.top = w - right;
    p.right = bottom;
    p.bottom = w - left;
    std::swap(p.width, p.height);
    p.landscape = 1;
  }
  return 1;
}

}  // namespace kzr
