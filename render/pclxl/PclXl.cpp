/*
 * Encodes PCL XL values, attribute ids, operators and data blocks as little-endian bytes and
 * delivers them through one buffered output channel. The encoders end in Buffered, which collects
 * bytes in the channel's buffer; ChannelFlush empties it to the print spooler, a file, both, or
 * the temporary page store, depending on the channel's mode. A failed delivery marks the channel
 * broken, and from then on writes are refused, so callers may check late without sending a stream
 * with a gap. An operator's attributes go out value first, then attribute id, with the operator
 * byte last. A channel is created closed, needs a mode before it accepts bytes, and is closed
 * before it is destroyed.
 */
#include "PclXl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Support.h"
#include "TraceLog.h"

namespace kzr {
namespace {

constexpr uint32_t kCaptionId = 4121;

// A file write failed: the user is told where a desktop shows it; otherwise
// it goes to the log.
void ShowFileWriteMessage(OutputChannel* channel, size_t captionLimit) {
  WCHAR text[256] = {};
  WCHAR caption[256] = {};
  if (channel->messageModule != nullptr) {
    if (channel->messageId != 0) LoadStringW(channel->messageModule, channel->messageId, text, 256);
    LoadStringW(channel->messageModule, kCaptionId, caption, 256);
  }
  // Ends the text even when nothing was loaded or the string filled the buffer.
  text[255] = 0;
  caption[captionLimit] = 0;
  // A message box blocks until someone dismisses it, so without a visible desktop the print job
  // would hang here.
  if (!HasInteractiveDesktop()) {
    LogWrite("output file: %s", WideToAnsi(text[0] ? text : u"the output file cannot be written").c_str());
    return;
  }
  MessageBoxW(GetActiveWindow(), text, caption, MB_SETFOREGROUND | MB_ICONINFORMATION);
}

bool Usable(const OutputChannel* channel) {
  return channel != nullptr && channel->mode != kChannelClosed && !channel->broken;
}

// Returns -1 so that a caller can mark the channel and fail in one expression. The mark is sticky:
// Usable refuses later writes and ChannelFlush discards what is still buffered.
int Broken(OutputChannel* channel) {
  channel->broken = 1;
  return -1;
}

// Writes bytes straight to the mode's destination.
int WriteDirect(OutputChannel* channel, const void* bytes, uint32_t count) {
  const uint16_t mode = channel->mode;
  if (mode == kChannelStore) return ChannelWriteStore(channel, count, bytes) == 0 ? 0 : Broken(channel);
  if (mode == kChannelPrinter || mode == kChannelPrinterAndFile) {
    DWORD written = 0;
    if (channel->printer == nullptr || !WriteSpool(channel->printer, bytes, count, &written) || written != count)
      return Broken(channel);
  }
  if (mode == kChannelFile || mode == kChannelPrinterAndFile || mode == kChannelFileOnly) {
    DWORD written = 0;
    if (channel->file == INVALID_HANDLE_VALUE || !FileWrite(channel->file, bytes, count, &written) ||
        written != count) {
      ShowFileWriteMessage(channel, 31);
      return Broken(channel);
    }
  }
  return 0;
}

// Bytes that exactly fill the buffer are still kept; the flush comes with the next write that does
// not fit. That write then goes directly to the destination, even a small one, and leaves the
// buffer empty.
int Buffered(OutputChannel* channel, const void* bytes, uint32_t count) {
  if (!Usable(channel)) return -1;
  if (channel->buffered + count <= kChannelBufferSize) {
    std::memcpy(channel->buffer + channel->buffered, bytes, count);
    channel->buffered += count;
    return 0;
  }
  // The older bytes must leave first to keep the stream in order.
  if (ChannelFlush(channel) != 0) return -1;
  return WriteDirect(channel, bytes, count);
}

int Write(RendererContext* context, const void* bytes, uint32_t count) {
  if (context == nullptr) return -1;
  return Buffered(context->channel, bytes, count);
}

int Tagged(RendererContext* context, uint8_t tag, const void* bytes, uint32_t count) {
  // Room for the tag and at most 16 value bytes; the largest value passed here is the 8 bytes of a
  // real32 pair or a sint16 box. Tag and value go out in one write.
  uint8_t encoded[17];
  encoded[0] = tag;
  std::memcpy(encoded + 1, bytes, count);
  return Write(context, encoded, count + 1);
}

// An array's element count: a ubyte value below 256 (unless always 16-bit), else uint16.
int ArrayHeader(RendererContext* context, uint8_t tag, uint32_t count, bool always16) {
  // Refused before any byte is written, since the count field has no wider form. A count of 300
  // (0x012C) becomes the tag, kUInt16, 2C, 01; a count of 44 becomes the tag, kUByte, 2C.
  if (count > 0xFFFF) return -1;
  if (!always16 && count < 256) {
    const uint8_t h[3] = {tag, pxl::kUByte, static_cast<uint8_t>(count)};
    return Write(context, h, 3);
  }
  const uint8_t h[4] = {tag, pxl::kUInt16, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
  return Write(context, h, 4);
}

}  // namespace

// The records start zeroed. A growth of 0 makes a table of fixed size, which RecordTableGrow
// refuses to enlarge. An earlier block is not released here, so the table must not already own
// one.
int RecordTableInit(RecordTable* table, uint16_t capacity, uint16_t recordSize, uint16_t growth) {
  if (table == nullptr || capacity == 0 || recordSize == 0) return -1;
  table->records = static_cast<uint8_t*>(std::calloc(capacity, recordSize));
  if (table->records == nullptr) return -1;
  table->capacity = capacity;
  table->recordSize = recordSize;
  table->growth = growth;
  return 0;
}

// Moves the records to a larger block, so pointers into the old one are invalid afterwards. On
// failure the table keeps its old block and capacity. The added records are zeroed.
int RecordTableGrow(RecordTable* table) {
  if (table == nullptr || table->records == nullptr || table->growth == 0) return -1;
  // Summed in 32 bits so that exceeding the 16-bit capacity is noticed: 65000 + 1000 gives 66000
  // and is refused instead of wrapping to 464.
  const uint32_t capacity = uint32_t{table->capacity} + table->growth;
  if (capacity > 0xFFFF) return -1;
  auto* bigger = static_cast<uint8_t*>(std::calloc(capacity, table->recordSize));
  if (bigger == nullptr) return -1;
  std::memcpy(bigger, table->records, size_t{table->capacity} * table->recordSize);
  std::free(table->records);
  table->records = bigger;
  table->capacity = static_cast<uint16_t>(capacity);
  return 0;
}

// The table is reset after the release, so freeing it again does nothing.
void RecordTableFree(RecordTable* table) {
  if (table == nullptr) return;
  std::free(table->records);
  *table = RecordTable{};
}

OutputChannel* ChannelCreate(HMODULE messageModule) {
  // Zeroed memory gives an empty buffer, no printer and an unbroken channel. The file handle is
  // set separately because its "none" value is INVALID_HANDLE_VALUE, not zero.
  auto* channel = static_cast<OutputChannel*>(std::calloc(1, sizeof(OutputChannel)));
  if (channel == nullptr) return nullptr;
  channel->mode = kChannelClosed;
  channel->file = INVALID_HANDLE_VALUE;
  channel->messageModule = messageModule;
  TempSpoolFileInit(&channel->pageStore, 0, messageModule);
  return channel;
}

// Does not flush: bytes still buffered are lost unless ChannelClose ran before. The printer handle
// is left alone.
void ChannelDestroy(OutputChannel* channel) {
  if (channel == nullptr) return;
  if (channel->file != INVALID_HANDLE_VALUE) CloseHandle(channel->file);
  // A name without an open handle still means a temporary file to remove.
  if (channel->pageStore.file != INVALID_HANDLE_VALUE || channel->pageStore.name[0] != 0)
    TempSpoolFileDelete(&channel->pageStore);
  RecordTableFree(&channel->pageRecords);
  RecordTableFree(&channel->pageOffsets);
  std::free(channel);
}

// Sends the buffer to the destination of the current mode, so it has to run before the mode or the
// file handle changes. The buffer is empty afterwards even on failure; nothing is kept for a
// retry.
int ChannelFlush(OutputChannel* channel) {
  if (channel == nullptr || channel->mode == kChannelClosed) return -1;
  if (channel->broken) {
    channel->buffered = 0;
    return -1;
  }
  if (channel->buffered == 0) return 0;
  int result = 0;
  const uint16_t mode = channel->mode;
  if (mode == kChannelStore) {
    if (ChannelWriteStore(channel, channel->buffered, channel->buffer) != 0) result = Broken(channel);
  }
  if (mode == kChannelPrinter || mode == kChannelPrinterAndFile) {
    DWORD written = 0;
    if (channel->printer == nullptr || !WriteSpool(channel->printer, channel->buffer, channel->buffered, &written) ||
        written != channel->buffered)
      result = Broken(channel);
  }
  // The result check keeps the file from receiving bytes the printer has just failed to take.
  if ((mode == kChannelFile || mode == kChannelPrinterAndFile || mode == kChannelFileOnly) &&
      channel->file != INVALID_HANDLE_VALUE && result == 0) {
    DWORD written = 0;
    if (!FileWrite(channel->file, channel->buffer, channel->buffered, &written) || written != channel->buffered) {
      ShowFileWriteMessage(channel, 255);
      result = Broken(channel);
    }
  }
  channel->buffered = 0;
  return result;
}

int ChannelSetMode(OutputChannel* channel, uint16_t mode) {
  if (channel == nullptr || channel->mode > kChannelFileOnly || mode > kChannelFileOnly) return -1;
  // Buffered bytes belong to the old mode's destination and go there before the switch. A closed
  // channel has nothing to send, and ChannelFlush would report it as an error. The mode changes
  // even if the flush fails; only the result tells.
  const int result = channel->mode == kChannelClosed ? 0 : ChannelFlush(channel);
  channel->mode = mode;
  return result;
}

// Appends to the page store but does not mark the channel broken; WriteDirect and ChannelFlush do
// that on a failure returned from here.
int ChannelWriteStore(OutputChannel* channel, uint32_t count, const void* bytes) {
  if (channel == nullptr || (bytes == nullptr && count != 0)) return -1;
  TempSpoolFile* store = &channel->pageStore;
  if (store->file == INVALID_HANDLE_VALUE || !store->usable) return -1;
  // The file position may have been moved since the last write, so each append seeks to the end
  // again.
  if (TempSpoolFileSeekEnd(store) < 0) return -1;
  const int64_t written = TempSpoolFileWrite(store, bytes, count);
  return written == static_cast<int64_t>(count) ? 0 : -1;
}

int ChannelOpenFile(OutputChannel* channel, const WCHAR* name) {
  if (channel == nullptr || name == nullptr) return -1;
  // An existing file of that name is emptied, and sharing is denied while it is open.
  HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE || FileSeekEnd(file) < 0) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    channel->file = INVALID_HANDLE_VALUE;
    return -1;
  }
  // Flushed while the old mode is still set, so earlier bytes do not end up in the new file. If
  // this fails, -1 is returned although the new file is already in place.
  const int flushed = channel->mode == kChannelClosed ? 0 : ChannelFlush(channel);
  channel->file = file;
  channel->mode = kChannelFile;
  return flushed;
}

int ChannelCloseFile(OutputChannel* channel) {
  if (channel == nullptr || channel->file == INVALID_HANDLE_VALUE) return -1;
  // Must precede the mode change and CloseHandle, or the last buffered bytes would miss the file.
  int result = ChannelFlush(channel);
  if (FileSeekEnd(channel->file) < 0) result = -1;
  // The channel falls back to the printer rather than to closed, which lets ChannelClose go on
  // with its own flush.
  channel->mode = kChannelPrinter;
  if (!CloseHandle(channel->file)) result = -1;
  channel->file = INVALID_HANDLE_VALUE;
  return result;
}

// Ends file output first, then flushes what remains for the current mode. The printer handle is
// only forgotten here, not closed. With no printer set the result is -1 and the mode does not
// become closed.
int ChannelClose(OutputChannel* channel) {
  if (channel == nullptr) return -1;
  int result = 0;
  if (channel->mode == kChannelFile) {
    result = ChannelCloseFile(channel);
  } else if (channel->mode == kChannelPrinterAndFile) {
    result = ChannelFlush(channel);
    channel->mode = kChannelPrinter;
    if (channel->file != INVALID_HANDLE_VALUE) CloseHandle(channel->file);
    channel->file = INVALID_HANDLE_VALUE;
  }
  if (channel->mode != kChannelClosed && ChannelFlush(channel) != 0) result = -1;
  if (channel->printer == nullptr) return -1;
  channel->printer = nullptr;
  channel->mode = kChannelClosed;
  return result;
}

int PxlWriteByte(RendererContext* context, uint8_t byte) { return Write(context, &byte, 1); }

int PxlWriteUInt16Raw(RendererContext* context, uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return Write(context, b, 2);
}

int PxlWriteUInt32Raw(RendererContext* context, uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return Write(context, b, 4);
}

// The bit pattern is copied, not converted: 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
int PxlWriteReal32Raw(RendererContext* context, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  return PxlWriteUInt32Raw(context, bits);
}

// Follows the value it names. Ids below 256 take the two-byte form, larger ones three bytes with
// the low byte first.
int PxlWriteAttrId(RendererContext* context, uint16_t id) {
  if (id < 256) {
    const uint8_t b[2] = {pxl::kAttrUByte, static_cast<uint8_t>(id)};
    return Write(context, b, 2);
  }
  const uint8_t b[3] = {pxl::kAttrUInt16, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
  return Write(context, b, 3);
}

namespace {
void Put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
}  // namespace

int PxlWriteUByte(RendererContext* context, uint8_t value) { return Tagged(context, pxl::kUByte, &value, 1); }

int PxlWriteUInt16(RendererContext* context, uint16_t value) {
  uint8_t b[2];
  Put16(b, value);
  return Tagged(context, pxl::kUInt16, b, 2);
}

int PxlWriteSInt16(RendererContext* context, int16_t value) {
  uint8_t b[2];
  Put16(b, static_cast<uint16_t>(value));
  return Tagged(context, pxl::kSInt16, b, 2);
}

int PxlWriteReal32(RendererContext* context, float value) {
  uint8_t b[4];
  Put32(b, Bits(value));
  return Tagged(context, pxl::kReal32, b, 4);
}

int PxlWriteUByteXY(RendererContext* context, uint8_t x, uint8_t y) {
  const uint8_t b[2] = {x, y};
  return Tagged(context, pxl::kUByteXY, b, 2);
}

int PxlWriteUInt16XY(RendererContext* context, uint16_t x, uint16_t y) {
  uint8_t b[4];
  Put16(b, x);
  Put16(b + 2, y);
  return Tagged(context, pxl::kUInt16XY, b, 4);
}

int PxlWriteSInt16XY(RendererContext* context, int16_t x, int16_t y) {
  uint8_t b[4];
  Put16(b, static_cast<uint16_t>(x));
  Put16(b + 2, static_cast<uint16_t>(y));
  return Tagged(context, pxl::kSInt16XY, b, 4);
}

int PxlWriteReal32XY(RendererContext* context, float x, float y) {
  uint8_t b[8];
  Put32(b, Bits(x));
  Put32(b + 4, Bits(y));
  return Tagged(context, pxl::kReal32XY, b, 8);
}

int PxlWriteUByteBox(RendererContext* context, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t v[4] = {a, b, c, d};
  return Tagged(context, pxl::kUByteBox, v, 4);
}

// Picks the shorter encoding when all four values fit a byte: (0, 0, 100, 200) takes 5 bytes with
// its tag instead of 9.
int PxlWriteBox(RendererContext* context, int16_t a, int16_t b, int16_t c, int16_t d) {
  const uint16_t v[4] = {static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c),
                         static_cast<uint16_t>(d)};
  // The values were made unsigned above, so one test also rejects negatives: -1 has become 65535
  // and forces the sint16 form.
  if (v[0] <= 255 && v[1] <= 255 && v[2] <= 255 && v[3] <= 255)
    return PxlWriteUByteBox(context, static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]),
                            static_cast<uint8_t>(v[2]), static_cast<uint8_t>(v[3]));
  uint8_t bytes[8];
  for (int i = 0; i < 4; ++i) Put16(bytes + 2 * i, v[i]);
  return Tagged(context, pxl::kSInt16Box, bytes, 8);
}

int PxlWriteUByteArray(RendererContext* context, uint32_t count, const uint8_t* bytes) {
  if (count != 0 && bytes == nullptr) return -1;
  if (ArrayHeader(context, pxl::kUByteArray, count, false) != 0) return -1;
  return count ? Write(context, bytes, count) : 0;
}

// For arrays whose count must be uint16 even when it is below 256; otherwise the same as
// PxlWriteUByteArray.
int PxlWriteUByteArray16(RendererContext* context, uint32_t count, const uint8_t* bytes) {
  if (count != 0 && bytes == nullptr) return -1;
  if (ArrayHeader(context, pxl::kUByteArray, count, true) != 0) return -1;
  return count ? Write(context, bytes, count) : 0;
}

namespace {
// An array's 16-bit values, little-endian, a batch of them to a write (a
// text run's characters and advances are written with each run).
template <typename Value>
int WriteWords(RendererContext* context, uint32_t count, const Value* values) {
  uint8_t batch[256];
  while (count != 0) {
    // At most 128 values fit a batch, so 300 values go out as 128, 128 and 44. A count of 0 never
    // enters the loop, which is why a null pointer is accepted with it.
    const uint32_t n = std::min<uint32_t>(count, sizeof(batch) / 2);
    // The cast keeps the bits of negative values: -2 becomes 0xFFFE and is written FE FF.
    for (uint32_t i = 0; i < n; ++i) Put16(batch + 2 * i, static_cast<uint16_t>(values[i]));
    if (Write(context, batch, 2 * n) != 0) return -1;
    values += n;
    count -= n;
  }
  return 0;
}
}  // namespace

int PxlWriteUInt16Array(RendererContext* context, uint32_t count, const uint16_t* values) {
  if (count != 0 && values == nullptr) return -1;
  if (ArrayHeader(context, pxl::kUInt16Array, count, false) != 0) return -1;
  return WriteWords(context, count, values);
}

int PxlWriteSInt16Array(RendererContext* context, uint32_t count, const int16_t* values) {
  if (count != 0 && values == nullptr) return -1;
  if (ArrayHeader(context, pxl::kSInt16Array, count, false) != 0) return -1;
  return WriteWords(context, count, values);
}

// Lengths up to 255 take two bytes in all, longer ones five; 256 is the long tag followed by 00 01
// 00 00. The caller must then write exactly that many bytes, or the printer will read data as
// operators.
int PxlWriteDataLength(RendererContext* context, uint32_t length) {
  if (length < 256) {
    const uint8_t b[2] = {pxl::kEmbeddedDataByte, static_cast<uint8_t>(length)};
    return Write(context, b, 2);
  }
  uint8_t b[5];
  b[0] = pxl::kEmbeddedData;
  Put32(b + 1, length);
  return Write(context, b, 5);
}

int PxlWriteData(RendererContext* context, uint32_t length, const uint8_t* bytes) {
  if (length != 0 && bytes == nullptr) return -1;
  if (PxlWriteDataLength(context, length) != 0) return -1;
  return length ? Write(context, bytes, length) : 0;
}

// Raw bytes without tag or length. The 64-bit result can hold any 32-bit count and still tell it
// from -1. A count of 0 succeeds before the channel is looked at, even on a broken one.
int64_t PxlWriteBlock(OutputChannel* channel, uint32_t count, const void* bytes) {
  if (count == 0) return 0;
  if (!Usable(channel) || bytes == nullptr) return -1;
  return Buffered(channel, bytes, count) == 0 ? count : -1;
}

int PxlComment(RendererContext* context, const char* text) {
  if (text == nullptr) return -1;
  // The terminating zero is not sent. A text longer than 65535 bytes is refused by the array
  // header.
  return PxlCommentBytes(context, static_cast<uint32_t>(std::strlen(text)), reinterpret_cast<const uint8_t*>(text));
}

int PxlCommentBytes(RendererContext* context, uint32_t count, const uint8_t* bytes) {
  if (PxlWriteUByteArray(context, count, bytes) != 0 || PxlWriteAttrId(context, pxl::kCommentData) != 0) return -1;
  return PxlWriteByte(context, pxl::kComment);
}

// A negative mediaSource leaves the attribute out. A negative mediaSize selects the custom size,
// and only then are width and height used. BeginPage comes last because the operator consumes the
// attributes written before it.
int PxlBeginPage(RendererContext* context, int16_t mediaSource, int16_t mediaSize, float width, float height) {
  if (PxlWriteUByte(context, 0) != 0 || PxlWriteAttrId(context, pxl::kOrientation) != 0) return -1;
  if (mediaSource >= 0) {
    if (PxlWriteUByte(context, static_cast<uint8_t>(mediaSource)) != 0 ||
        PxlWriteAttrId(context, pxl::kMediaSource) != 0)
      return -1;
  }
  if (mediaSize >= 0) {
    if (PxlWriteUByte(context, static_cast<uint8_t>(mediaSize)) != 0 || PxlWriteAttrId(context, pxl::kMediaSize) != 0)
      return -1;
  } else {
    if (PxlWriteReal32XY(context, width, height) != 0 || PxlWriteAttrId(context, pxl::kCustomMediaSize) != 0 ||
        PxlWriteUByte(context, 1) != 0 || PxlWriteAttrId(context, pxl::kCustomMediaSizeUnits) != 0)
      return -1;
  }
  return PxlWriteByte(context, pxl::kBeginPage);
}

// The input begins with its own 16-bit little-endian length, followed by the data; bytes beyond
// that length are ignored. Returns the number of data bytes sent, without the header, or -1.
int64_t PxlPassThrough(RendererContext* context, uint32_t inputSize, const uint8_t* input) {
  if (context == nullptr || input == nullptr || inputSize < 2) return -1;
  const uint32_t n = static_cast<uint32_t>(input[0] | (input[1] << 8));
  // With inputSize 10, a length of 8 is accepted and 9 refused. The check for at least 2 bytes
  // above keeps this subtraction from wrapping.
  if (n == 0 || n > inputSize - 2) return -1;
  // The operator, the embedded-data tag and a 32-bit length, which is used here even for data
  // shorter than 256 bytes.
  uint8_t head[6] = {pxl::kPassThrough, pxl::kEmbeddedData};
  Put32(head + 2, n);
  if (Write(context, head, 6) != 0) return -1;
  return PxlWriteBlock(context->channel, n, input + 2) == n ? n : -1;
}

}  // namespace kzr
