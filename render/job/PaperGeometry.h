// The two descriptions of a side's paper in tenths of a millimetre: the
// logical page the application draws (the document's paper) and the
// physical paper the printer feeds (the device's output paper), with the
// paper source of each side and the check of a custom size before it
// becomes a BeginPage media size. Pure over the values read from the
// context (FillPaperInputs gathers them).
#pragma once

#include <cstdint>

#include "JobRecords.h"
#include "RendererContext.h"

namespace kzr {

// What the paper's kind-10 device-data record says.
struct PaperResourceFacts {
  int present;          // a kind-10 record
  uint8_t mediaSize;    // the BeginPage media size, 'Q' custom
  uint8_t mediaSizeHigh;
  uint8_t limit;        // 0 never fits, 2 within the minimum and maximum, other always
  uint16_t sizePairs[2][2];
  uint16_t minWidth, minHeight, maxWidth, maxHeight;
};

struct PaperInputs {
  // The document's paper, 1/18432 inch (printable bounds from the top-left corner).
  uint32_t width, height, left, top, right, bottom;
  int32_t landscape;
  uint16_t paperCode;
  PaperResourceFacts resource;
  int hasDocumentPaper;
  // The device's output paper, same units.
  uint32_t deviceWidth, deviceHeight, deviceLeft, deviceTop, deviceRight, deviceBottom;
  int16_t orientation;        // device parameter 7: 1 portrait, 2 landscape
  uint16_t devicePaperCode;   // device parameter 262
  int edgeToEdge;             // device parameter 383 = 1
  int deviceAreaMargins;      // device parameter 387 = 1
  uint16_t areaMargins[4];    // the user's margins in force: left, right, top, bottom
  uint32_t formatVersion;
};

// 1/18432 inch to tenths of a millimetre, rounded.
uint16_t ToTenthsMm(uint32_t units);

// 0, or -1 for an orientation other than 1 or 2 (the record is filled first).
int ComputePageGeometryRecord(const PaperInputs& in, PaperGeometryRecord* out, int* landscape, int* userSize);
// `out->fits` keeps its value where the device data says nothing about the limits.
int ComputePaperGeometryRecord(const PaperInputs& in, PaperGeometryRecord* out);
// The media size and custom extent of a BeginPage for the paper; -1 for a
// record that is no paper record or a custom size that is not 'Q'.
int CheckCustomPaper(const PaperGeometryRecord* geometry, const PaperResourceFacts* resource, uint8_t* mediaSize,
                     uint16_t extent[2]);

// The paper source of a side and the first-sheet rules.
struct SheetSourceInputs {
  uint8_t sourceMode;       // device parameter 457
  int16_t source;           // device parameter 13
  int16_t alternateSource;  // device parameter 265
  uint16_t sideCounter;     // sides emitted so far in the job
  int duplex;               // two sides per sheet
  int booklet;
  uint16_t pagesPerSide;
  int firstSourceDuplexAllowed;  // whether the first-sheet source may print the back of the side's paper
};
struct SheetSourceState {
  int32_t firstSheetMode;   // 0-3, cancelled to 0 by the rules
  int16_t firstSheetSource;
  int16_t storedSource;     // the job's first source
  uint8_t firstSheetSingle;
};
// The source of the side; changes the state as the rules say.
int16_t SelectSheetSourceFrom(const SheetSourceInputs& in, SheetSourceState* state);

// What a paper's device-data record says; nothing present for a record of
// another kind or none.
PaperResourceFacts PaperResourceFactsOf(const DeviceDataRecord* record);
// The inputs above from the context's papers and device parameters.
int FillPaperInputs(RendererContext* context, PaperInputs* in);
// The sheet the printer feeds: the output paper, or, where the output paper
// has no size of its own (a document of the user's own size, for which the
// default paper's record stands in), the document's paper, upright.
PaperRecord SheetPaper(const RendererContext* context);
// Whether the user's own margins are in force for the job (device parameter
// 387 and the context's paper margins); `margins` gets them as left, right,
// top, bottom (tenths of a millimetre, none below 0).
bool UserMarginsInForce(RendererContext* context, uint16_t margins[4]);
// The paper source of the side about to start, from the device parameters
// and the job's first-sheet settings (which it updates); 0, or -1 without
// a context.
int SelectSheetSource(RendererContext* context, int16_t* source);

}  // namespace kzr
