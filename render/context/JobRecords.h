// The plain records the job's settings are evaluated into once at the job's
// start (the settings and the page layout) and the page geometry records of
// the logical page and the physical paper, which the context keeps.
#pragma once

#include <cstdint>

namespace kzr {

struct EvaluatedJob {
  uint32_t streamVersion;
  uint32_t colourMode;  // 0 automatic, 1 monochrome, 2 colour
  uint32_t automaticColour;
  uint16_t duplex;      // 1 simplex, 2 duplex
  uint16_t nup;
  uint16_t headerAtEnd;
  uint32_t ignoreEndPageWithoutStart;
  uint32_t poster;
  uint16_t posterAcross, posterDown;
  uint32_t posterOption;
  uint32_t booklet;
  uint32_t bookletKind;
  uint16_t bookletSubset;
  uint32_t comboBookletFinishing;
  uint32_t headerStamping, footerStamping, firstPageOnly, stampValue;
  uint32_t paperChangeDetection, sourceRecheck;
  uint32_t sideRequest[2];
  uint32_t formCreation, formOverlay;
  uint32_t firstSheetMode;
  uint32_t itemsRequested;
  uint32_t bookletHeaderFooterSwitch;
  int16_t itemPositions[6];
  uint16_t stapleCode, mixedSizeCode;
  uint16_t copies;
  uint32_t storePages, rendererCollates, reverseOrder, manualDuplex, trustMarking;
  uint16_t firstSheetSource;
  uint32_t collate;
  uint32_t jobType;
  uint32_t trimImages;
  uint32_t dualColour, dualColourSaturation, dualColourOn;
  uint16_t transparencyMethod;
  uint32_t stapleOn, punchOn;
  uint32_t jobInfoComment;
  uint16_t jobInfoStapleCode, jobInfoMixedSizeCode;
  uint32_t jobInfoSizePattern;
  uint32_t emphasisMode;
};

struct EvaluatedLayout {
  uint8_t turn180;
  uint32_t duplexBinding;
  uint32_t shiftEdge;
  int16_t shiftAcross, shiftDown;
  uint32_t zoomOn;
  uint16_t zoomPercent;
  uint16_t scaleAcross, scaleDown;
  uint32_t shiftKeepsOppositeEdge;
  uint32_t nupOrder;
  uint16_t nup;
  uint32_t nupRotates;
  uint16_t gridAcross, gridDown;
  uint32_t landscape, sheetRotated;
  uint16_t resolutionAcross, resolutionDown;
  uint32_t bookletNup, bookletBinding;
  uint16_t tilesAcross, tilesDown;
  uint32_t alignment;
  uint32_t paperOrientation;  // 1 landscape (from the page geometry)
  // Booklets: creep (the pages pushed out towards the fore-edge, sheet by sheet) and its margin.
  uint32_t creepOn, value050B, creepMarginOn;
  uint16_t value0144;
  uint16_t creepSize, creepMargin;
  uint32_t marginExtent[2];
  uint32_t extraShift;        // 1: the drawing moved by the two amounts (dots)
  int16_t extraAcross, extraDown;
};

// The page geometry record as it travels in page records and BeginPage
// records of the page store: 32 bytes, little-endian 16-bit fields.
struct PaperGeometryRecord {
  uint16_t paperCode;
  uint16_t width, height;
  uint16_t printWidth, printHeight;
  uint16_t leftMargin, topMargin;
  uint16_t zero[2];
  uint16_t areaLeft, areaRight, areaTop, areaBottom;  // margins of the image area
  uint16_t padding;
  uint32_t fits;  // 1 when the paper lies within its record's limits
};
static_assert(sizeof(PaperGeometryRecord) == 32);

}  // namespace kzr
