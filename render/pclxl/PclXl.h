// The PCL XL stream encoder: the output channel of a renderer context and
// the writers of the byte encoding (protocol class 2.1, binary binding with
// the low byte first). Writers know the encoding, not the graphics: callers
// write an operator's attributes (each a typed value, then its identifier),
// then the operator, then any embedded data it reads.
//
// Every byte passes the channel's 2048-byte buffer, or goes straight to the
// destination after a flush when it does not fit. A write that fails, to the
// spooler, a file or the page store, breaks the channel: every later write
// and flush fails too, so a job never goes on with a hole in its stream.
// All writers return 0 or -1, except PxlWriteBlock and PxlPassThrough, which
// return the bytes written or -1.
#pragma once

#include <cstdint>

#include <windows.h>

#include "RendererContext.h"
#include "SpoolOutput.h"

namespace kzr {

// ---- Encoding ----------------------------------------------------------------------------------
namespace pxl {
// Data type tags.
inline constexpr uint8_t kUByte = 0xC0, kUInt16 = 0xC1, kUInt32 = 0xC2, kSInt16 = 0xC3, kSInt32 = 0xC4,
                         kReal32 = 0xC5, kUByteArray = 0xC8, kUInt16Array = 0xC9, kUInt32Array = 0xCA,
                         kSInt16Array = 0xCB, kSInt32Array = 0xCC, kReal32Array = 0xCD, kUByteXY = 0xD0,
                         kUInt16XY = 0xD1, kUInt32XY = 0xD2, kSInt16XY = 0xD3, kSInt32XY = 0xD4, kReal32XY = 0xD5,
                         kUByteBox = 0xE0, kUInt16Box = 0xE1, kUInt32Box = 0xE2, kSInt16Box = 0xE3,
                         kSInt32Box = 0xE4, kReal32Box = 0xE5, kAttrUByte = 0xF8, kAttrUInt16 = 0xF9,
                         kEmbeddedData = 0xFA, kEmbeddedDataByte = 0xFB;
// Operators.
inline constexpr uint8_t kBeginSession = 0x41, kEndSession = 0x42, kBeginPage = 0x43, kEndPage = 0x44,
                         kComment = 0x47, kOpenDataSource = 0x48, kCloseDataSource = 0x49, kPopGS = 0x60,
                         kPushGS = 0x61, kPassThrough = 0xBF;
// Attributes.
inline constexpr uint16_t kMediaSize = 0x25, kMediaSource = 0x26, kOrientation = 0x28, kCustomMediaSize = 0x2F,
                          kCustomMediaSizeUnits = 0x30, kCommentData = 0x81, kDataOrganization = 0x82,
                          kMeasure = 0x86, kSourceType = 0x88, kUnitsPerMeasure = 0x89, kErrorReport = 0x8F;
}  // namespace pxl

// ---- The output channel -------------------------------------------------------------------------
// Where flushed and direct writes go.
enum ChannelMode : uint16_t {
  kChannelClosed = 0,
  kChannelPrinter = 1,
  kChannelStore = 2,        // appended to the page store's scratch file
  kChannelFile = 3,
  kChannelPrinterAndFile = 4,
  kChannelFileOnly = 5,
};

inline constexpr uint32_t kChannelBufferSize = 2048;

struct RecordTable {
  uint16_t capacity;
  uint16_t recordSize;
  uint16_t growth;
  uint8_t* records;
};
int RecordTableInit(RecordTable* table, uint16_t capacity, uint16_t recordSize, uint16_t growth);
int RecordTableGrow(RecordTable* table);
void RecordTableFree(RecordTable* table);

struct OutputChannel {
  uint16_t mode;
  HANDLE printer;
  uint16_t firstPageIndex;
  uint16_t recordedPageCount;
  RecordTable pageRecords;  // 116-byte page records of the page store
  uint32_t buffered;
  uint8_t buffer[kChannelBufferSize];
  TempSpoolFile pageStore;
  HMODULE messageModule;
  HANDLE file;
  uint32_t messageId;  // the text shown when a file write fails
  RecordTable pageOffsets;  // 12-byte records
  uint32_t recordingState;
  uint32_t recordingPositions[5];  // page store: first and last tagged record, next one, end or write position, read position
  int32_t broken;  // a write failed: nothing more goes out
};

// A new channel (closed, no printer, no file), with the string-resource
// library for its messages; null without memory.
OutputChannel* ChannelCreate(HMODULE messageModule);
// Closes what is open and frees the channel.
void ChannelDestroy(OutputChannel* channel);

int ChannelFlush(OutputChannel* channel);
int ChannelSetMode(OutputChannel* channel, uint16_t mode);
int ChannelWriteStore(OutputChannel* channel, uint32_t count, const void* bytes);
int ChannelOpenFile(OutputChannel* channel, const WCHAR* name);
int ChannelCloseFile(OutputChannel* channel);
int ChannelClose(OutputChannel* channel);

// ---- Writers -------------------------------------------------------------------------------------
int PxlWriteByte(RendererContext* context, uint8_t byte);
int PxlWriteUInt16Raw(RendererContext* context, uint16_t value);
int PxlWriteUInt32Raw(RendererContext* context, uint32_t value);
int PxlWriteReal32Raw(RendererContext* context, float value);
int PxlWriteAttrId(RendererContext* context, uint16_t id);
int PxlWriteUByte(RendererContext* context, uint8_t value);
int PxlWriteUInt16(RendererContext* context, uint16_t value);
int PxlWriteSInt16(RendererContext* context, int16_t value);
int PxlWriteReal32(RendererContext* context, float value);
int PxlWriteUByteXY(RendererContext* context, uint8_t x, uint8_t y);
int PxlWriteUInt16XY(RendererContext* context, uint16_t x, uint16_t y);
int PxlWriteSInt16XY(RendererContext* context, int16_t x, int16_t y);
int PxlWriteReal32XY(RendererContext* context, float x, float y);
int PxlWriteUByteBox(RendererContext* context, uint8_t a, uint8_t b, uint8_t c, uint8_t d);
int PxlWriteBox(RendererContext* context, int16_t a, int16_t b, int16_t c, int16_t d);
int PxlWriteUByteArray(RendererContext* context, uint32_t count, const uint8_t* bytes);
int PxlWriteUByteArray16(RendererContext* context, uint32_t count, const uint8_t* bytes);
int PxlWriteUInt16Array(RendererContext* context, uint32_t count, const uint16_t* values);
int PxlWriteSInt16Array(RendererContext* context, uint32_t count, const int16_t* values);
int PxlWriteDataLength(RendererContext* context, uint32_t length);
int PxlWriteData(RendererContext* context, uint32_t length, const uint8_t* bytes);
// Raw stream bytes: the count, 0 for a count of 0, or -1.
int64_t PxlWriteBlock(OutputChannel* channel, uint32_t count, const void* bytes);
// The text without its terminator as CommentData of a Comment.
int PxlComment(RendererContext* context, const char* text);
// A Comment whose data is the given bytes.
int PxlCommentBytes(RendererContext* context, uint32_t count, const uint8_t* bytes);
int PxlBeginPage(RendererContext* context, int16_t mediaSource, int16_t mediaSize, float width, float height);
// The PASSTHROUGH escape's input: a 16-bit count and that many bytes.
int64_t PxlPassThrough(RendererContext* context, uint32_t inputSize, const uint8_t* input);

}  // namespace kzr
