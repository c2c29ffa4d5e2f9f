// The job's settings, taken from the one evaluation of the job (and its page
// layout at the job's start), and the page geometry: the document paper on
// the output paper, one logical page per side placed without a transform. A
// job with trust marking, copies the renderer collates, reverse order or
// manual duplex keeps its pages in the page store until the end of the
// document.
#include <cstring>

#include "DeviceData.h"
#include "DeviceParams.h"
#include "EscapeRequests.h"
#include "Feed.h"
#include "JobEvaluation.h"
#include "JobFrame.h"
#include "JobServices.h"
#include "PageState.h"
#include "PaperGeometry.h"
#include "PdevJob.h"
#include "Support.h"

namespace kzr {
namespace {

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

int EvaluateJobSettings(RendererContext* context, uint32_t streamVersion, PageSettings* settings, BYTE* work) {
  if (context == nullptr || settings == nullptr || work == nullptr) return -1;
  JobSettings& s = context->jobSettings;
  // The one evaluation of the job; the settings below are read from it.
  // The job data's trust-marking value switches trust marking; without job
  // values the "TrustMarking" option stands in for it.
  if (context->jobTrustValuesGiven) {
    s.trustMarkingValues[0] = context->jobTrustValues[0];
    s.trustMarkingValues[1] = context->jobTrustValues[1];
    s.trustMarking = context->jobTrustValues[0] != 0 ? 1 : 0;
  } else {
    s.trustMarking = FeatureIs(context, "TrustMarking", "On") ? 1 : 0;
  }
  EvaluatedJob& j = s.evaluated;
  j = EvaluatedJob{};
  if (EvaluateJobRecord(context, streamVersion, &j) != 0) return -1;
  s.copies = j.copies != 0 && j.copies != 0xFFFF ? j.copies : 1;
  s.sidesPerSheet = j.duplex;
  // The layout's N-up count, once the layout is evaluated at the job's start.
  s.pagesPerSide = 1;
  // A monochrome model prints every page in monochrome.
  s.colourMode = context->colourKind == 1 ? 1 : static_cast<uint16_t>(j.colourMode);
  s.trustMarking = j.trustMarking ? 1 : 0;
  s.headerAtEnd = j.headerAtEnd ? 1 : 0;
  s.driverCollation = j.rendererCollates ? 1 : 0;
  s.reverseOrder = j.reverseOrder ? 1 : 0;
  s.manualDuplex = j.manualDuplex ? 1 : 0;
  s.storePages = j.storePages ? 1 : 0;
  s.posterMode = j.poster ? 1 : 0;
  s.bookletMode = j.booklet ? 1 : 0;
  s.comboBookletFinishing = j.comboBookletFinishing ? 1 : 0;
  s.paperChangeDetection = j.paperChangeDetection ? 1 : 0;
  s.formCreation = j.formCreation ? 1 : 0;
  s.formOverlay = j.formOverlay ? 1 : 0;
  if (!(context->jobState & kJobBegun)) context->formOverlay = {};
  s.dualColourPrint = j.dualColourOn ? 1 : 0;
  s.ignoreEndPageWithoutStart = j.ignoreEndPageWithoutStart ? 1 : 0;
  s.transparencyMethod = j.transparencyMethod;
  s.emphasisMode = static_cast<uint8_t>(j.emphasisMode);
  s.headerStamping = j.headerStamping ? 1 : 0;
  s.footerStamping = j.footerStamping ? 1 : 0;
  s.stampItems = j.itemsRequested ? 1 : 0;
  s.stampValue = j.stampValue;
  s.firstSheetMode = static_cast<int32_t>(j.firstSheetMode);
  s.firstSheetSource = static_cast<int16_t>(j.firstSheetSource);
  s.newSectionSupport = GetCapSupport(context, kCapNewSection) ? 1 : 0;
  s.sideRequest[0] = s.sideRequest[1] = -1;
  s.insertSource = s.trailingSource = s.fillerSource = 0;
  return 0;
}

int PrepareJobStart(RendererContext* context, PageSettings* settings, BYTE* work) {
  if (context == nullptr || settings == nullptr || work == nullptr) return -1;
  ApplyEscapeRequests(context, &context->escapeStatus);
  // What the application and the UI set by the job-owner escapes goes where
  // the job header's writers read it: the job data's optional texts.
  Kzpf::DocumentInfoBase* document = context->pdev != nullptr ? context->pdev->GetDocumentInfo() : nullptr;
  if (document != nullptr) Kzpf::JobAttributeTableSetOwnerInfo(document->JobAttributes(), context->jobOwnerInfo);
  // The job record again, now that the application's requests are in the
  // parameters: a two-sided or N-up request must reach the job as well as
  // its layout. The record is not zeroed; what the job start set stays.
  if (EvaluateJobSettings(context, StreamVersion(context), settings, work) != 0) return -1;
  // The page geometry records and the layout, evaluated once for the job.
  PageLayoutSettings& layout = context->layout;
  int landscape = 0, userSize = 0;
  if (ComputeSideGeometry(context, &landscape, &userSize) != 0) return -1;
  layout.userSize = userSize ? 1 : 0;
  layout.firstPageRecord = PaperGeometryRecord{};
  layout.evaluated = EvaluatedLayout{};
  if (EvaluateLayoutRecord(context, context->jobSettings.evaluated, &layout.evaluated) != 0) return -1;
  layout.evaluated.paperOrientation = landscape ? 1 : 0;
  context->jobSettings.duplexBinding = layout.evaluated.duplexBinding;
  // Every logical page is placed in its cell of the side; a booklet places
  // its pages when it writes its sheets, one recorded page a side (in booklet
  // N-up the N logical pages of one half).
  JobSettings& s = context->jobSettings;
  s.pagesPerSide = (s.bookletMode && !layout.evaluated.bookletNup) || layout.evaluated.nup == 0 ? 1 : layout.evaluated.nup;
  layout.nup = s.pagesPerSide;
  int16_t source = 0;
  SelectSheetSource(context, &source);
  layout.paperSource = source;
  context->currentMediaSource = source;
  layout.bookletNup = layout.evaluated.bookletNup ? 1 : 0;
  layout.resolution = static_cast<uint16_t>(context->deviceResolution);
  ComputePageRotationCode(context->jobSettings.evaluated, layout.evaluated, &context->rotationCode, true);
  settings->prepared = 1;
  settings->paperCode = context->layout.physical.paperCode;
  return 0;
}

int SetPageColourMode(RendererContext* context) {
  if (context == nullptr) return -1;
  int result = 0;
  const EscapeStatus& escape = context->escapeStatus;
  if (escape.colourSwitching) {
    // The mode the application set for the page; none given (0xFFFF) or an
    // unknown value keeps the mode and fails the page start.
    const uint16_t mode = static_cast<uint16_t>(escape.pageColourMode);
    if (mode == 0 || (mode >= 4 && mode <= 9)) context->pageColourCode = 0;
    else if (mode <= 3) context->pageColourCode = mode;
    else result = -1;
  } else {
    context->pageColourCode = context->jobSettings.colourMode;
  }
  context->pageColourState = context->pageColourCode != 0 ? 2 : 0;
  ResetPageGraphics(context, 0);
  ComputePageRotationCode(context->jobSettings.evaluated, context->layout.evaluated, &context->rotationCode, false);
  return result;
}

int CheckPageChanges(RendererContext* context, int* newSheet) {
  if (newSheet) *newSheet = 0;
  if (context == nullptr) return 0;
  JobSettings& s = context->jobSettings;
  PageLayoutSettings& layout = context->layout;
  const EvaluatedJob& j = s.evaluated;
  bool changed = false;
  const bool firstSheetRule = s.firstSheetMode == 1 || s.firstSheetMode == 3;
  if (j.sourceRecheck || firstSheetRule) {
    int16_t source = 7;
    if (SelectSheetSource(context, &source) != 0) source = 7;
    if (source != layout.paperSource) {
      layout.paperSource = source;
      changed = true;
    }
  }
  const auto differs = [](const PaperGeometryRecord& a, const PaperGeometryRecord& b) {
    return a.paperCode != b.paperCode || a.width != b.width || a.height != b.height;
  };
  if (j.paperChangeDetection && differs(layout.physicalRecord, layout.logicalRecord)) {
    if (!layout.userSize) layout.physicalRecord = layout.logicalRecord;
    if (firstSheetRule && s.sidesPerSheet == 2 && context->counters.sideCounter == 1 &&
        GetParamChecked(context, 0x0109, kParamUShort, 2) == 7)
      layout.paperSource = 7;
    if (layout.paperSource == 7) changed = true;
  }
  if (s.manualDuplex) {
    // Manual duplex turns the stack over: it holds only while every page
    // keeps the first page's paper.
    if (layout.firstPageRecord.paperCode == 0) {
      layout.firstPageRecord = layout.physicalRecord;
    } else if (differs(layout.physicalRecord, layout.firstPageRecord)) {
      s.manualDuplex = 0;
      context->replayOrderState |= 0x100;
    }
  }
  context->currentMediaSource = layout.paperSource;
  if (newSheet) *newSheet = changed ? 1 : 0;
  return 0;
}

int RequestPaperDirection(RendererContext* context) {
  if (context == nullptr) return 0;
  const PageLayoutSettings& layout = context->layout;
  const JobSettings& s = context->jobSettings;
  FeedRequest r{};
  r.orientation = static_cast<int32_t>(layout.evaluated.paperOrientation);
  r.paperSize = layout.physicalRecord.paperCode == 267 ? layout.logicalRecord.paperCode : layout.physicalRecord.paperCode;
  r.tray = static_cast<uint16_t>(layout.paperSource);
  r.furtherTray = static_cast<uint16_t>(GetParamChecked(context, 0x01B6, kParamByte, 1));
  r.mode = 0;
  r.paperKind = s.bookletMode ? 2 : layout.evaluated.nup;
  r.feedDirection = 0;
  r.feedCodes[0] = s.evaluated.stapleCode;
  r.feedCodes[1] = s.evaluated.mixedSizeCode;
  return FeedRotation(context, r);
}

int SelectSheetSource(RendererContext* context, int16_t* source) {
  if (context == nullptr || source == nullptr) return -1;
  JobSettings& s = context->jobSettings;
  SheetSourceInputs in{};
  in.sourceMode = static_cast<uint8_t>(GetDeviceParamValue(context, 457, kParamByte));
  in.source = static_cast<int16_t>(GetDeviceParamValue(context, 13, kParamShort));
  in.alternateSource = static_cast<int16_t>(GetDeviceParamValue(context, 265, kParamShort));
  in.sideCounter = context->counters.sideCounter;
  in.duplex = s.sidesPerSheet == 2;
  in.booklet = s.bookletMode;
  in.pagesPerSide = s.pagesPerSide;
  in.firstSourceDuplexAllowed = IsDuplexAllowed(context, s.firstSheetSource, &context->layout.physicalRecord);
  SheetSourceState state{s.firstSheetMode, s.firstSheetSource, s.firstSideSource, s.firstSheetSingle};
  *source = SelectSheetSourceFrom(in, &state);
  s.firstSheetMode = state.firstSheetMode;
  s.firstSideSource = state.storedSource;
  s.firstSheetSingle = state.firstSheetSingle;
  return 0;
}

int ComputePageGeometry(RendererContext* context, PageGeometry* geometry) {
  if (context == nullptr || geometry == nullptr) return -1;
  GeometryOf(context->documentPaper, context->deviceResolution, PaperCodeOf(context->documentPaper), geometry);
  return 0;
}

int ComputeSideGeometry(RendererContext* context, int* landscape, int* userSize) {
  PageLayoutSettings& layout = context->layout;
  ComputePageGeometry(context, &layout.logical);
  const PaperRecord sheet = SheetPaper(context);
  GeometryOf(sheet, context->deviceResolution, PaperCodeOf(sheet), &layout.physical);
  PaperInputs paper{};
  FillPaperInputs(context, &paper);
  const int result = ComputePageGeometryRecord(paper, &layout.logicalRecord, landscape, userSize);
  ComputePaperGeometryRecord(paper, &layout.physicalRecord);
  return result;
}

int ComputePaperGeometry(RendererContext* context, PageGeometry* geometry) {
  if (context == nullptr || geometry == nullptr) return -1;
  GeometryOf(context->documentPaper, context->deviceResolution, PaperCodeOf(context->documentPaper), geometry);
  return 0;
}

// Feature 16 is one every device has; the others are its capability flags.
int TestDeviceFeature(RendererContext* context, uint32_t capability) {
  return capability == 16 ? 1 : GetCapSupport(context, capability);
}




int16_t GetPagePaperSize(RendererContext* context, const PaperGeometryRecord* paper, float* width, float* height) {
  // DEVMODE paper codes and the PCL XL media size enumeration.
  struct Size {
    int16_t paperCode;
    int16_t mediaSize;
  };
  static constexpr Size kSizes[] = {{1, 0},  {5, 1},  {9, 2},  {7, 3},  {4, 4},   {8, 5},   {20, 6},
                                    {37, 7}, {28, 8}, {27, 9}, {12, 10}, {13, 11}, {34, 12}, {11, 16},
                                    {70, 17}};
  constexpr uint8_t kAnySizePaper = 0xFF;
  // The side's physical paper against its own record: its media size, or a
  // custom size with its extent in millimetres. The sheet is the output
  // paper's (a document fitted to another paper goes on that paper); where
  // the default paper only stands in for it, the document paper's.
  if (context != nullptr && paper != nullptr) {
    PaperInputs in{};
    FillPaperInputs(context, &in);
    const PaperRecord& output = context->outputPaper;
    const PaperResourceFacts sheet =
        output.substituted ? PaperResourceFacts{} : PaperResourceFactsOf(output.resource);
    const PaperResourceFacts& facts = sheet.present ? sheet : in.resource;
    uint8_t media = 0;
    uint16_t extent[2] = {0, 0};
    if (CheckCustomPaper(paper, &facts, &media, extent) == 0) {
      // The paper of any size has no media size of its own (its byte is
      // 0xFF, which no interpreter takes): it goes as a custom size too.
      if (media == kAnySizePaper) {
        media = kCustomMediaSize;
        extent[0] = paper->width, extent[1] = paper->height;
        if (extent[0] == 0 || extent[1] == 0) {
          const PaperRecord sheet = SheetPaper(context);
          extent[0] = ToTenthsMm(sheet.width), extent[1] = ToTenthsMm(sheet.height);
        }
      }
      if (media != kCustomMediaSize) return media;
      if (extent[0] != 0 && extent[1] != 0) {
        if (width) *width = extent[0] / 10.0f;
        if (height) *height = extent[1] / 10.0f;
        return kCustomMediaSize;
      }
    }
  }
  // Without a paper record: the DEVMODE paper code.
  if (paper != nullptr) {
    for (const Size& s : kSizes)
      if (s.paperCode == paper->paperCode) return s.mediaSize;
  }
  // Any other size goes as a custom size in millimetres.
  if (paper != nullptr && paper->width != 0 && paper->height != 0) {
    if (width) *width = paper->width / 10.0f;
    if (height) *height = paper->height / 10.0f;
    return kCustomMediaSize;
  }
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
