// The evaluation of a job's settings: device parameters, feature options,
// capability keywords and the job data turned once into two plain records,
// the job's settings and its page layout, which every later decision reads.
// A value out of its range ends the evaluation with -1 (the record is then
// partly filled); a checked read that fails gives 0xFFFFFFFF, which equals
// no tested value.
#pragma once

#include <cstdint>

#include "RendererContext.h"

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
};

int EvaluateJobRecord(RendererContext* context, uint32_t streamVersion, EvaluatedJob* job);
int EvaluateLayoutRecord(RendererContext* context, const EvaluatedJob& job, EvaluatedLayout* layout);
// The page rotation code (0 none, 1 no rotation, 2 180, 3 90, 4 270); left
// unchanged where the rules say so.
int ComputePageRotationCode(const EvaluatedJob& job, const EvaluatedLayout& layout, int32_t* code, bool atJobStart);

}  // namespace kzr
