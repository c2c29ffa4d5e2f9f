// The job's settings and page geometry for an ordinary job: copies,
// simplex or duplex and the colour mode from the device parameters, one
// logical page per side placed without a transform, the document paper on
// the output paper. A job with trust marking, copies the renderer collates,
// reverse order or manual duplex keeps its pages in the page store until the
// end of the document.
#include <cstring>

#include "DeviceData.h"
#include "DeviceParams.h"
#include "JobServices.h"
#include "PageState.h"
#include "PdevJob.h"
#include "Support.h"

namespace kzr {
namespace {

constexpr uint16_t kParamCopies = 0x000C;
constexpr uint16_t kParamColour = 0x000F;
constexpr uint16_t kParamDuplex = 0x0010;
constexpr uint16_t kParamIgnoreEndPage = 1334;
constexpr uint16_t kParamCollate = 0x0012;
constexpr uint16_t kParamReverseOrder = 0x0520;
constexpr uint16_t kParamManualDuplex = 0x0555;
constexpr uint16_t kParamFormCreation = 336, kParamFormOverlay = 339, kParamOverlayName = 340;
constexpr uint32_t kCapNewSection = 0xFFFF003C;

bool FeatureIs(RendererContext* context, const char* feature, const char* value) {
  char buffer[64] = {};
  return Kzpf::PdevGetFeatureValue(context->pdev, feature, sizeof(buffer), buffer) && std::strcmp(buffer, value) == 0;
}

int32_t ToPixels(uint32_t units, uint32_t resolution) {
  return static_cast<int32_t>(static_cast<uint64_t>(units) * resolution / 18432);
}

void GeometryOf(const PaperRecord& paper, uint32_t resolution, int16_t paperCode, PageGeometry* g) {
  g->paperWidth = ToPixels(paper.width, resolution);
  g->paperHeight = ToPixels(paper.height, resolution);
  g->printLeft = ToPixels(paper.left, resolution);
  g->printTop = ToPixels(paper.top, resolution);
  g->printWidth = ToPixels(paper.right > paper.left ? paper.right - paper.left : 0, resolution);
  g->printHeight = ToPixels(paper.bottom > paper.top ? paper.bottom - paper.top : 0, resolution);
  g->paperCode = paperCode;
}

int16_t PaperCodeOf(const PaperRecord& paper);

}  // namespace

int EvaluateJobSettings(RendererContext* context, uint32_t /*streamVersion*/, PageSettings* settings, BYTE* work) {
  if (context == nullptr || settings == nullptr || work == nullptr) return -1;
  JobSettings& s = context->jobSettings;
  s.copies = context->copies != 0 ? context->copies : GetParamUShort(context, kParamCopies);
  if (s.copies == 0) s.copies = 1;
  s.sidesPerSheet = GetParamShort(context, kParamDuplex) > 1 ? 2 : 1;
  s.pagesPerSide = 1;
  s.colourMode = context->colourKind != 1 && GetParamShort(context, kParamColour) == 2 ? 2 : 1;
  s.trustMarking = FeatureIs(context, "TrustMarking", "On") ? 1 : 0;
  s.headerAtEnd = s.trustMarking;
  // The renderer writes the copies itself when the device does not collate.
  const uint64_t collate = GetParamChecked(context, kParamCollate, kParamShort, 2);
  s.driverCollation = s.copies != 1 && collate == 1 && CheckDeviceFlagPair(context->pdev, context, context) == 2;
  const uint64_t reverse = GetParamChecked(context, kParamReverseOrder, kParamLong4, 4);
  s.reverseOrder = reverse != kParamError && reverse != 0 ? 1 : 0;
  s.manualDuplex = GetParamShort(context, kParamDuplex) == 2 && FeatureIs(context, "pfsst_ManualDuplex", "True") &&
                   GetDeviceParamValue(context, kParamManualDuplex, kParamLong4) != 0;
  s.storePages = s.trustMarking || s.driverCollation || s.reverseOrder || s.manualDuplex;
  // Form creation (parameter 336) and overlay (339, with the form's name in 340).
  s.formCreation = GetParamChecked(context, kParamFormCreation, kParamShort, 2) == 1 ? 1 : 0;
  const uint64_t overlayName = GetParamChecked(context, kParamOverlayName, kParamText, 8);
  s.formOverlay = GetParamChecked(context, kParamFormOverlay, kParamShort, 2) == 1 && overlayName != kParamError &&
                          overlayName != 0 && reinterpret_cast<const WCHAR*>(overlayName)[0] != 0
                      ? 1
                      : 0;
  if (!(context->jobState & kJobBegun)) context->formOverlay = {};
  s.dualColourPrint = FeatureIs(context, "DualColorPrint", "On") ? 1 : 0;
  s.ignoreEndPageWithoutStart = GetParamFlag(context, kParamIgnoreEndPage) != 0 ? 1 : 0;
  s.newSectionSupport = GetCapSupport(context, kCapNewSection) ? 1 : 0;
  // Any other text leaves the method as it was.
  if (FeatureIs(context, "TransparentProcessMethod", "Type1")) s.transparencyMethod = 1;
  else if (FeatureIs(context, "TransparentProcessMethod", "Type2")) s.transparencyMethod = 3;
  else if (FeatureIs(context, "TransparentProcessMethod", "Type3")) s.transparencyMethod = 2;
  else if (FeatureIs(context, "TransparentProcessMethod", "Type4")) s.transparencyMethod = 0;
  s.sideRequest[0] = s.sideRequest[1] = -1;
  s.insertSource = s.trailingSource = s.firstSheetSource = s.fillerSource = 0;
  return 0;
}

int PrepareJobStart(RendererContext* context, PageSettings* settings, BYTE* work) {
  if (context == nullptr || settings == nullptr || work == nullptr) return -1;
  ComputePageGeometry(context, &context->layout.logical);
  GeometryOf(context->outputPaper, context->deviceResolution, PaperCodeOf(context->outputPaper),
             &context->layout.physical);
  context->layout.nup = context->jobSettings.pagesPerSide;
  context->layout.resolution = static_cast<uint16_t>(context->deviceResolution);
  context->rotationCode = 1;
  settings->prepared = 1;
  settings->paperCode = context->layout.physical.paperCode;
  return 0;
}

int SetPageColourMode(RendererContext* context) {
  context->pageColourCode = context->jobSettings.colourMode == 2 ? 2 : 1;
  return 0;
}

int CheckPageChanges(RendererContext* /*context*/, int* newSheet) {
  if (newSheet) *newSheet = 0;
  return 0;
}

int RequestPaperDirection(RendererContext* /*context*/) { return 0; }

int ComputePageGeometry(RendererContext* context, PageGeometry* geometry) {
  if (context == nullptr || geometry == nullptr) return -1;
  GeometryOf(context->documentPaper, context->deviceResolution, PaperCodeOf(context->documentPaper), geometry);
  return 0;
}

int ComputePaperGeometry(RendererContext* context, PageGeometry* geometry) {
  if (context == nullptr || geometry == nullptr) return -1;
  GeometryOf(context->documentPaper, context->deviceResolution, PaperCodeOf(context->documentPaper), geometry);
  return 0;
}

int TestDeviceFeature(RendererContext* context, uint32_t capability) { return GetCapSupport(context, capability); }

int LogicalPagePlacement(RendererContext* /*context*/, float matrix[6]) {
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  std::memcpy(matrix, identity, sizeof(identity));
  return 0;
}

int FirstCellPlacement(RendererContext* context, float matrix[6]) { return LogicalPagePlacement(context, matrix); }

int RecordPlacement(RendererContext* context, const float matrix[6]) {
  if (context->pageRecorder == nullptr) return -1;
  return SetPlacement(&context->pageRecorder->holder, matrix);
}


int16_t QueryTrayMedia(RendererContext* /*context*/, int16_t /*source*/) {
  return 1;  // eAutoSelect: the printer takes the paper from a tray that holds it
}

int16_t GetPagePaperSize(RendererContext* context, const PageGeometry* paper, float* width, float* height) {
  // DEVMODE paper codes and the PCL XL media size enumeration.
  struct Size {
    int16_t paperCode;
    int16_t mediaSize;
  };
  static constexpr Size kSizes[] = {{1, 0},  {5, 1},  {9, 2},  {7, 3},  {4, 4},   {8, 5},   {20, 6},
                                    {37, 7}, {28, 8}, {27, 9}, {12, 10}, {13, 11}, {34, 12}, {11, 16},
                                    {70, 17}};
  if (paper != nullptr) {
    for (const Size& s : kSizes)
      if (s.paperCode == paper->paperCode) return s.mediaSize;
  }
  // Any other size goes as a custom size in millimetres.
  const PaperRecord& out = context->outputPaper;
  if (width) *width = static_cast<float>(out.width) * 25.4f / 18432.0f;
  if (height) *height = static_cast<float>(out.height) * 25.4f / 18432.0f;
  return kCustomMediaSize;
}

namespace {
int16_t PaperCodeOf(const PaperRecord& paper) {
  return paper.resource != nullptr ? static_cast<int16_t>(paper.resource->id) : 0;
}
}  // namespace

}  // namespace kzr
