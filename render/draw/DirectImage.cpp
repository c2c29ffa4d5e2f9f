/*
 * Turns a JPEG request into PCL XL image output. ReadDirectImageRequest decodes the payload into a
 * DirectImageRequest whose data pointer still points into that payload, so the payload must
 * outlive the request. DrawJpegPassThrough then writes the state, image attributes and total
 * length with the part at offset 0, appends each part's bytes as they are, and closes the image
 * when told that the part is the last. Parts therefore have to arrive in order. JpegComponentCount
 * scans the JPEG markers to choose the colour space and to decide whether the page counts as
 * colour.
 */
#include "DirectImage.h"

#include <cstring>

#include "Clip.h"
#include "GraphicsState.h"
#include "LittleEndian.h"
#include "PclXl.h"

namespace kzr {
namespace {

namespace op {
constexpr uint8_t kBeginImage = 0xB0, kReadImage = 0xB1, kEndImage = 0xB2;
}
namespace at {
constexpr uint16_t kColorDepth = 0x62, kBlockHeight = 0x63, kColorMapping = 0x64, kCompressMode = 0x65,
                   kDestinationSize = 0x67, kSourceHeight = 0x6B, kSourceWidth = 0x6C, kStartLine = 0x6D,
                   kPadBytesMultiple = 0x6E;
}

// [offset, offset + length) inside `size` bytes.
bool Inside(uint32_t offset, uint32_t length, uint32_t size) { return offset <= size && length <= size - offset; }

}  // namespace

int ReadDirectImageRequest(const uint8_t* payload, uint32_t size, DirectImageRequest* request) {
  // The fixed header needs 28 bytes because the last field read from it without a further size
  // test is the 16-bit rotation at offset 26.
  if (payload == nullptr || request == nullptr || size < 28) return -5;
  *request = DirectImageRequest{};
  // The request's own size bounds it as well, never beyond what was given.
  const uint32_t declared = Get32(payload, 0);
  // A declared size can only narrow the limit: 60 of 80 given bytes yields 60, while 0 or 100
  // yields 80.
  const uint32_t bound = declared != 0 && declared < size ? declared : size;
  const uint32_t record = Get32(payload, 8);
  if (record == 0 || !Inside(record, 32, bound)) return -5;
  request->total = Get32(payload, 12);
  request->partOffset = Get32(payload, 16);
  request->partLength = Get32(payload, 20);
  request->sequence = Get16(payload, 24);
  request->rotation = static_cast<int16_t>(Get16(payload, 26));
  if (request->partLength > kMaxDirectPart || request->partLength > request->total) return -5;
  const uint8_t* r = payload + record;
  request->x = static_cast<int16_t>(Get16(r, 4));
  request->y = static_cast<int16_t>(Get16(r, 6));
  request->destWidth = Get16(r, 8);
  request->destHeight = Get16(r, 10);
  request->sourceWidth = Get16(r, 16);
  request->sourceHeight = Get16(r, 18);
  const uint32_t data = Get32(r, 20), info = Get32(r, 24);
  request->ropValue = Get32(r, 28);
  // Byte 30 is bits 16 to 23 of the little-endian value just read, the ROP3 code of a GDI raster
  // operation: 0x00CC0020 gives 0xCC.
  request->rop = r[30];
  if (!Inside(data, request->partLength, bound) || info == 0 || !Inside(info, 20, bound)) return -5;
  request->data = payload + data;
  const uint8_t* i = payload + info;
  request->infoKind = Get32(i, 16);
  // A mismatch does not fail the read; it is only recorded here, and the drawing and colour
  // functions refuse the request later.
  request->consistent = Get16(r, 12) == 0 && Get16(r, 14) == 0 && Get32(i, 4) == request->sourceWidth &&
                        Get32(i, 8) == request->sourceHeight;
  // The clip offset occupies bytes 36 to 39, so shorter requests simply have no clip. An offset of
  // 0 or one out of bounds is likewise ignored instead of failing the request.
  if (size >= 40) {
    const uint32_t clip = Get32(payload, 36);
    if (clip != 0 && Inside(clip, 8, bound)) {
      request->hasClip = true;
      for (int k = 0; k < 4; ++k) request->clip[k] = static_cast<int16_t>(Get16(payload, clip + 2 * k));
    }
  }
  return 0;
}

// Walks the marker segments up to the first frame header. When it ends at an end-of-image marker,
// count is left untouched, so callers preset it.
int JpegComponentCount(const uint8_t* data, uint32_t length, int* count) {
  if (data == nullptr || count == nullptr) return -1;
  int flags = 0;
  uint32_t p = 0;
  while (p + 1 < length) {
    // A 0xFF followed by 0x00 is a stuffed data byte, and one followed by 0xFF is fill; stepping a
    // single byte lets the last 0xFF of a run start the marker.
    if (data[p] != 0xFF || data[p + 1] == 0x00 || data[p + 1] == 0xFF) {
      ++p;
      continue;
    }
    const uint8_t marker = data[p + 1];
    if (marker == 0xD8) {
      if (p != 0) return -1;
      flags |= 1;
      p += 2;
      continue;
    }
    // Restart markers carry no length field, so only their two bytes are skipped.
    if (marker >= 0xD0 && marker <= 0xD7) {
      p += 2;
      continue;
    }
    if (marker == 0xD9) return flags | 2;  // the image ended before any frame
    // The gaps at 0xC4, 0xC8 and 0xCC are deliberate: those codes are not frame headers, and 0xC4
    // for instance introduces Huffman tables.
    const bool frame = (marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xC7) ||
                       (marker >= 0xC9 && marker <= 0xCB) || (marker >= 0xCD && marker <= 0xCF);
    if (frame) {
      // Marker (2), length (2), precision (1), height (2) and width (2) come before the component
      // count, which puts it at byte 9.
      if (length - p < 10) return -1;
      *count = data[p + 9];
      return flags;
    }
    if (length - p < 4) return -1;
    // The segment length includes its own two bytes but not the marker: a length of 16 advances by
    // 18. A step past the end leaves the loop and returns -1.
    p += 2 + static_cast<uint32_t>((data[p + 2] << 8) | data[p + 3]);
  }
  return -1;
}

int JpegRequestIsColor(const DirectImageRequest& request) {
  if (!request.consistent || request.infoKind != 4 || request.partOffset != 0) return 0;
  if (request.rotation != 0 && request.rotation != 90 && request.rotation != 180 && request.rotation != 270) return 0;
  int components = 0;
  return JpegComponentCount(request.data, request.partLength, &components) >= 0 && components > 1 ? 1 : 0;
}

int JpegRequestIsColor(const uint8_t* payload, uint32_t size) {
  DirectImageRequest request{};
  return ReadDirectImageRequest(payload, size, &request) == 0 ? JpegRequestIsColor(request) : 0;
}

int DrawJpegPassThrough(RendererContext* context, const DirectImageRequest& request, bool last) {
  // This runs before the checks below, which is harmless because JpegRequestIsColor itself yields
  // 0 for inconsistent requests, other kinds and later parts.
  if (context->pageColourCode == 0 && JpegRequestIsColor(request)) context->pageColourCode = 2;
  if (!request.consistent) return -5;
  if (request.infoKind != 4) return -1;
  const int16_t rotation = request.rotation;
  int result = 0;
  if (request.partOffset == 0) {
    int16_t px, py;
    // The cursor is given in the coordinates of the turned page. With x 100, y 50 and a
    // destination height of 200, a rotation of 90 gives px 50 and py -300. Other angles return
    // before anything is written.
    switch (rotation) {
      case 0: px = request.x, py = request.y; break;
      case 90: px = request.y, py = static_cast<int16_t>(-request.x - request.destHeight); break;
      case 180:
        px = static_cast<int16_t>(-request.x - request.destWidth);
        py = static_cast<int16_t>(-request.y - request.destHeight);
        break;
      case 270: px = static_cast<int16_t>(-request.y - request.destWidth), py = request.x; break;
      default: return -5;
    }
    int components = 3;
    const int scanned = JpegComponentCount(request.data, request.partLength, &components);
    // From here on failures are gathered in result while writing goes on; the end of the function
    // reduces them to -1.
    if (scanned < 0) result = -1;
    const uint8_t space = scanned >= 0 && components == 1 ? 1 : 6;  // eGray, eSRGB
    // The request's clip, or the page's printable area after any clip in
    // force is lifted; through ApplyClip, so that the clip the renderer
    // records is the one the printer now holds.
    CLIPOBJ clip{};
    clip.iDComplexity = DC_RECT;
    if (request.hasClip) {
      clip.rclBounds = RECTL{request.clip[0], request.clip[1], request.clip[2], request.clip[3]};
    } else {
      if (context->clip.kind != kClipNone) {
        if (SetClipToPage(context) != 0) result = -1;
        context->clip.kind = kClipNone;
      }
      const PageGeometry& page = context->layout.logical;
      clip.rclBounds = RECTL{0, 0, page.printWidth + 1, page.printHeight + 1};
    }
    if (ApplyClip(context, &clip, nullptr, nullptr) != 1) result = -1;
    result |= SetFillMode(context, 1) | SetPaintTxMode(context, 0) | SetSourceTxMode(context, 0) |
              SetRop(context, request.rop) | SetColorSpace(context, space);
    // The turn has to come before the cursor, whose position was computed for the turned page. A
    // rotation of 90 is written as 270 here and as 90 after the last part, 360 together.
    if (rotation != 0) result |= SetPageRotation(context, 360 - rotation);
    result |= WriteSetCursor(context, POINTL{px, py});
    result |= PxlWriteUByte(context, 0) | PxlWriteAttrId(context, at::kColorMapping);
    result |= PxlWriteUByte(context, 2) | PxlWriteAttrId(context, at::kColorDepth);
    result |= PxlWriteUInt16(context, request.sourceWidth) | PxlWriteAttrId(context, at::kSourceWidth);
    result |= PxlWriteUInt16(context, request.sourceHeight) | PxlWriteAttrId(context, at::kSourceHeight);
    result |= PxlWriteUInt16XY(context, request.destWidth, request.destHeight) |
              PxlWriteAttrId(context, at::kDestinationSize) | PxlWriteByte(context, op::kBeginImage);
    result |= PxlWriteUInt16(context, 0) | PxlWriteAttrId(context, at::kStartLine);
    result |= PxlWriteUInt16(context, request.sourceHeight) | PxlWriteAttrId(context, at::kBlockHeight);
    result |= PxlWriteUByte(context, 2) | PxlWriteAttrId(context, at::kCompressMode);
    result |= PxlWriteUByte(context, 3) | PxlWriteAttrId(context, at::kPadBytesMultiple);
    // The announced length is the total and not this part's, so later parts add bare bytes. A
    // total of 150000 can go as 65280, 65280 and 19440.
    result |= PxlWriteByte(context, op::kReadImage) | PxlWriteDataLength(context, request.total);
  }
  if (request.partLength != 0 &&
      PxlWriteBlock(context->channel, request.partLength, request.data) != static_cast<int64_t>(request.partLength))
    result = -1;
  if (last) {
    result |= PxlWriteByte(context, op::kEndImage);
    if (rotation != 0) result |= SetPageRotation(context, rotation);
  }
  return result != 0 ? -1 : 0;
}

}  // namespace kzr
