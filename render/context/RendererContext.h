// The renderer context: the state of one PDEV, one record in a heap of its
// own, tagged "QTLD" as its first and last field. Every C-style routine of
// the renderer takes it first; every entry point checks both tags before it
// touches anything else.
//
// Conventions of the renderer routines: 0 for success, -1 for failure (a
// few support routines a small status code); page and job routines OR the
// results of their steps; nothing throws. A failed step sets the job-failed
// bit of the flag word, after which drawing answers FALSE and the end of the
// document still closes the job.
//
// Units: 1/18432 inch for paper geometry, tenths of a millimetre for device
// data and spooler forms, device pixels in the page stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

#include "GraphicsCache.h"
#include "JobRecords.h"
#include "win/winddi.h"

namespace Kzpf {
class COemPDEVBase;
}

namespace kzr {

struct DeviceDataSet;
struct DeviceDataStream;
struct DeviceDataRecord;
struct OutputChannel;
struct PageRecorder;
struct JobAttrTable;
struct ImageOutputState;

// "QTLD" as a four-character constant.
inline constexpr uint32_t kContextTag = 0x51544C44u;

// ---- Flag word ----------------------------------------------------------------------------
inline constexpr uint32_t kFlagDocumentOpen = 0x4;
inline constexpr uint32_t kFlagJobFailed = 0x8;
inline constexpr uint32_t kFlagParamCacheLoaded = 0x1000;
inline constexpr uint32_t kFlagOutputBegun = 0x4000;
inline constexpr uint32_t kFlagPageOpen = 0x8000;
inline constexpr uint32_t kFlagHandedOverNew = 0x100000;    // the next StartDoc starts no job
inline constexpr uint32_t kFlagHandedOverOld = 0x80000000u;  // DisablePDEV ends no job

// ---- Job state word -------------------------------------------------------------------------
inline constexpr uint32_t kJobStarted = 0x1;
inline constexpr uint32_t kJobBegun = 0x2;       // the page begin of the job is done
inline constexpr uint32_t kSideOpen = 0x4;
inline constexpr uint32_t kLogicalPageOpen = 0x8;
inline constexpr uint32_t kBlankSide = 0x10;
inline constexpr uint32_t kGeometryStale = 0x40;
inline constexpr uint32_t kDrawingBegun = 0x80;
inline constexpr uint32_t kJobAborted = 0x8000;

// ---- Page mode word ---------------------------------------------------------------------------
inline constexpr uint32_t kPageModeRecording = 0x8000;   // a recording session: the page store is open
inline constexpr uint32_t kPageModeRecordedPage = 0x0001;
inline constexpr uint32_t kPageModeRecordBlank = 0x0002;
inline constexpr uint32_t kPageModeRecordBegin = 0x0004;
inline constexpr uint32_t kPageModeRecordEnd = 0x0008;
inline constexpr uint32_t kPageModeRecordSideEnd = 0x0010;
inline constexpr uint32_t kPageModeRecordPlacement = 0x0020;
inline constexpr uint32_t kPageModeBlankSide = 0x0200;

// ---- Paper ------------------------------------------------------------------------------------
// Lengths in 1/18432 inch.
struct PaperRecord {
  WCHAR name[32];
  char keyword[32];
  uint32_t left, top, right, bottom;  // the printable area, from the paper's top-left corner
  uint32_t width, height;
  int32_t landscape;
  int32_t substituted;  // a default or replacement paper, not the one asked for
  DeviceDataRecord* resource;  // kind-10 record of the device data, owned
  // The output paper was made from the document paper (no output paper of
  // its own was chosen or found): a new DEVMODE makes a new one.
  int32_t fromDocument;
};

// The user-set margins of the document paper, as read.
struct PaperMargins {
  int16_t dmPaperCode;
  int16_t boundPaperCode;
  int16_t left, right, top, bottom;
};
static_assert(sizeof(PaperMargins) == 12);

// The page geometry of a logical page or of the physical paper, in device
// pixels.
struct PageGeometry {
  int32_t paperWidth, paperHeight;
  int32_t printLeft, printTop, printWidth, printHeight;
  int16_t paperCode;
  int16_t mediaSource;
};

// ---- Job parameter cache -------------------------------------------------------------------------
struct JobParamEntry {
  uint32_t state;  // 1 holds a value
  uint16_t number;
  uint16_t type;
  uint8_t value[4];
};
static_assert(sizeof(JobParamEntry) == 12);
inline constexpr int kJobParamCacheSize = 13;

// ---- Job settings (the evaluated settings of the current job) -----------------------------------
struct JobSettings {
  WCHAR documentName[261];
  uint16_t copies;
  uint16_t sidesPerSheet;    // 1 or 2
  uint16_t pagesPerSide;     // logical pages per side
  uint16_t colourMode;       // 0 automatic per page, 1 monochrome, 2 colour
  uint8_t formCreation;      // the job writes a form file
  uint8_t formOverlay;       // a form overlay is used
  uint8_t comboBookletFinishing;
  uint8_t trustMarking;
  uint8_t manualDuplex;
  uint8_t driverCollation;
  uint8_t bookletMode;
  uint8_t posterMode;
  uint8_t storePages;        // pages go to the page store and are replayed at the end
  uint8_t headerAtEnd;       // the job header waits for the end of the document
  uint8_t insertBlankFirst;  // the job starts with an inserted blank page
  uint8_t firstSheetSingle;  // the first sheet is printed single-sided
  uint8_t blankBack;         // the blank-back setting
  uint8_t paperChangeDetection;
  uint8_t newSectionSupport;
  uint8_t orientationNotices;
  uint8_t ignoreEndPageWithoutStart;  // device parameter 1334
  uint8_t dualColourPrint;
  uint8_t insertSheets;      // inserted sheets enabled
  uint8_t trailingSheet;     // a trailing sheet is enabled
  int16_t insertSource;
  int16_t trailingSource;
  int16_t firstSheetSource;
  int16_t fillerSource;
  uint16_t insertList[20];   // sheet numbers before which a sheet is inserted
  int16_t sideRequest[2];    // the "KZSR" values, -1 when none
  uint8_t firstBookletOrder;
  uint16_t transparencyMethod;  // "TransparentProcessMethod": bit 0 alpha blends, bit 1 transparent blits drawn
  int32_t reverseOrder;      // the pages are written last to first
  int32_t firstSheetMode;    // 2: a blank first sheet from the first-sheet source
  uint8_t emphasisMode;      // red text: 0 off, 1 light shading, 2 dark shading, 3 underlined
  uint8_t headerStamping;    // headers are stamped on the pages
  uint8_t footerStamping;    // footers are stamped on the pages
  uint8_t stampItems;        // stamp items are asked for
  uint32_t stampValue;       // not 0: stamps are drawn see-through, in two hatched passes
  uint32_t duplexBinding;    // the layout's duplex binding: with manual duplex, 2 (or 1 from the bypass
                             // tray) turns the backs' form by 180 degrees
  uint16_t colourGridMode;     // the built-in conversion grid: 0 none, 2-6 a table, other values table 0
  uint16_t colourGridVariant;  // 1 the first family of grids, other values the second
  uint8_t forcedMonochrome;    // the job is forced to monochrome: no conversion grid
  EvaluatedJob evaluated;    // what the fields above were taken from
  int16_t firstSideSource;   // the paper source of the job's first side
  uint32_t trustMarkingValues[2];  // the job data's, the first one switching trust marking
};

struct PageLayoutSettings {
  PageGeometry logical;   // the logical page
  PageGeometry physical;  // the physical paper of the side
  uint16_t nup;
  uint16_t resolution;
  uint8_t bookletNup;
  EvaluatedLayout evaluated;
  PaperGeometryRecord logicalRecord;   // the logical page, tenths of a millimetre
  PaperGeometryRecord physicalRecord;  // the physical paper
  int32_t paperSource;                 // of the current side (4 the bypass tray, 7 re-read per page)
  uint8_t userSize;                    // the document's paper is a user-defined size
  PaperGeometryRecord firstPageRecord; // manual duplex: the physical paper of the first page
};

struct PageCounters {
  int32_t sheetCounter;        // sheets completed in the job
  uint16_t sideCounter;        // sides emitted, stopping at 0xFFFF
  uint16_t logicalPageCounter; // logical pages ended, stopping at 0xFFFF
  uint16_t nupPosition;        // logical pages on the open side
  uint16_t sidesOnSheet;       // 0, 1 or 2
  uint32_t pendingPage;
  uint32_t pendingSide;
  uint16_t sidesEnded;
  uint16_t firstRecordedPage;
  uint16_t recordedPageCount;
  uint8_t logicalCountValid;
};

// The block that the job's page begin hands, with the work buffer, to the
// job-setting routines; copied whole into the saved page settings.
struct PageSettings {
  uint32_t prepared;
  int16_t mediaSource;
  int16_t paperCode;
  uint32_t reserved[6];
};

struct ClipState {
  uint32_t kind;  // 0 none, 1 rectangle, 2 path, 3 unknown
  RECTL rect;
  void* path;     // cached clip path (heap)
  uint32_t pathBytes;
  uint32_t pathSegments;
  uint32_t counters[2];
};

struct DownloadedFonts {
  uint16_t count;
  void* list;  // the most recently used font first
};

// The text attributes last written to the stream.
struct TextAttributeCache {
  int32_t resendAll;
  int16_t angle;
  float scale[2];
  float shear[2];
  float bold;
  uint8_t subMode;
  uint8_t writingMode;
  char fontName[98];  // "No Font" when none is selected
  float size;
  uint16_t symbolSet;
};

// Private-escape state (its fields belong to the escape handlers).
struct EscapeStatus {
  uint32_t pending;  // the direct image in progress: its sequence id, 0 for none
  uint32_t flags;
  uint32_t gateOpen;
  uint32_t level;             // 0x02000000 or up to 0x02010000
  uint32_t layoutAllowed;
  uint32_t colourSwitchAllowed;
  uint16_t directCounter;     // the last sequence id given, 1 ... 0x3FFF
  uint32_t expectedTotal;
  uint32_t received;
  // Requests for parameters 0x0127, 0x0108, 0x0126, 0x0141, 0x0128, 0x0010
  // (-1 none), then the page colour mode.
  int16_t requests[6];
  int16_t pageColourMode;
  uint32_t colourSwitching;
  uint32_t applied;
  int16_t saved[7];
  uint32_t disableFormFile;
};

// ---- The context ----------------------------------------------------------------------------------
struct RendererContext {
  uint32_t startTag;
  uint32_t jobId;
  PageSettings pageSettings;
  BYTE* workBuffer;  // 6148 bytes from the heap
  HANDLE heap;
  HANDLE printer;
  uint32_t deviceResolution;
  uint16_t copies;
  HANDLE engine;
  HPALETTE defaultPalette;
  uint32_t flags;
  PaperRecord documentPaper;
  PaperRecord outputPaper;
  DeviceDataSet* deviceData;
  DeviceDataStream* definitionPart;
  DeviceDataStream* companionPart;
  void** deviceFontDescriptors;
  uint32_t offeredDeviceFonts;
  WCHAR* fontSubstTable;  // global memory
  struct TextRouteMemo* textRoutes;  // what text runs learnt of their fonts (Drawing.h)
  void** deviceFontTable;
  uint16_t* allFontsList;
  uint32_t deviceFontTableCount;
  OutputChannel* channel;
  JobSettings jobSettings;
  PageLayoutSettings layout;
  uint32_t jobState;
  uint32_t pageMode;
  BYTE pageModeCompanion[32];
  int32_t pageColourCode;
  BYTE pageColourList[80];
  int32_t pageColourState;
  PageCounters counters;
  int32_t stampMode;
  uint32_t startTick;
  int32_t headerMode;
  // Set when stamp mode comes on: the first paper offset of the stamps of
  // an N-up side with headers clips them to the page's cell.
  int32_t stampPlacementPending;
  int32_t pageTurn;
  int32_t userSizeMark;
  uint16_t pageStoreValues[2];
  int32_t rotationCode;
  int32_t startPageCallMode;
  int32_t placementFlag;
  int32_t bookletHalfMark;  // the page being placed is a booklet half of the sheet (set by the booklet code)
  uint16_t manualDuplexPageTotal;
  int32_t replayOrderState;
  PageGeometry firstPagePaper;
  WCHAR* trustMarkingTempFile;  // global memory
  PaperMargins paperMargins;
  int32_t hasPaperMargins;
  int32_t colourModeLock;
  void* headerFooterTexts;  // global memory
  int32_t directFax;
  EscapeStatus escapeStatus;
  BYTE jobOwnerInfo[850];
  JobAttrTable* jobAttrTable;
  PageRecorder* pageRecorder;
  void* imageQueue;
  void* colourRecord;
  uint32_t* jobColourState;
  ImageOutputState* imageOutput;
  void* jpegState;
  void* imageRotation;
  PageSettings savedPageSettings;
  struct {
    uint32_t size;
    BYTE* data;
  } trustMarkingData[2];
  // The job data's two trust-marking values, when the job data gave them.
  uint32_t jobTrustValues[2];
  uint8_t jobTrustValuesGiven;
  struct {
    uint32_t colourStateWord;
    void* rotationBuffer;
  } colourStateRecord;
  int32_t savedFirstPlacement[6];
  struct {
    int32_t bookletSheets;
    int16_t manualDuplexFirstPass;
  } pageCountHints;
  ClipState clip;
  GraphicsStateCache graphicsStateCache;
  TextAttributeCache textAttributes;
  DownloadedFonts downloadedFonts;
  Kzpf::COemPDEVBase* pdev;
  BYTE* pendingFaxCover;
  const void* residentFontNames;
  HANDLE outputPrinter;  // the job's output printer handle
  int32_t currentMediaSource;
  JobParamEntry jobParamCache[kJobParamCacheSize];
  uint8_t colourKind;  // 1 monochrome, 2 colour, 18 colour only
  struct {
    uint32_t size;        // of the form's stream, 0 without one
    uint16_t colourMode;  // from the form's comments
    uint8_t measured;     // the job's first side looked for the form
    uint8_t defined;      // the stream "MACRO" went out whole
    uint8_t pending;      // defined before the stored pages are replayed
    uint8_t rotatedDefined;  // the form turned by 180 degrees went out whole as "ROTBK"
  } formOverlay;
  float stampPlacement[6];  // the page's placement when footers or booklet headers began
  uint32_t endTag;
};

// Both tags in place.
inline bool IsValidContext(const RendererContext* context) {
  return context != nullptr && context->startTag == kContextTag && context->endTag == kContextTag;
}

}  // namespace kzr
