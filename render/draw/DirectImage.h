// Direct images: a JPEG that an application sends by private escape goes
// into the page stream unchanged, wrapped in BeginImage, ReadImage with JPEG
// compression and EndImage, in one or more parts. Every offset of the
// request is checked against the bytes given before it is followed.
#pragma once

#include <cstdint>

#include "RendererContext.h"

namespace kzr {

// The largest part of JPEG data one escape may carry.
inline constexpr uint32_t kMaxDirectPart = 0xFF00;

// The fields of a direct-image request, every offset checked.
struct DirectImageRequest {
  uint32_t total;       // JPEG bytes over all parts
  uint32_t partOffset;  // of this part within them
  uint32_t partLength;
  uint16_t sequence;
  int16_t rotation;
  int16_t x, y;
  uint16_t destWidth, destHeight, sourceWidth, sourceHeight;
  uint8_t rop;
  uint32_t ropValue;
  const uint8_t* data;  // this part's JPEG bytes
  bool hasClip;
  int16_t clip[4];
  bool consistent;      // the record's reserved fields 0, the information record's size that of the image
  uint32_t infoKind;
};

// 0 with the request read; -5 when a field lies outside the bytes given or
// the part is longer than one escape may carry.
int ReadDirectImageRequest(const uint8_t* payload, uint32_t size, DirectImageRequest* request);

// 0 with the number of components (bit 0 of the result: a start-of-image
// marker was seen, bit 1: an end of image before any frame header); -1
// when no frame header is found.
int JpegComponentCount(const uint8_t* data, uint32_t length, int* count);

// 1 when the request is one that DrawJpegPassThrough writes, is the
// image's first part, and its JPEG has more than one component; else 0.
int JpegRequestIsColor(const uint8_t* payload, uint32_t size);
int JpegRequestIsColor(const DirectImageRequest& request);

// Writes this part (a colour JPEG marks a page not yet marked as colour); `last` when no bytes of the image are expected after it.
// 0, -5 for an inconsistent request, -1 for a failed write or a JPEG
// information kind other than 4.
int DrawJpegPassThrough(RendererContext* context, const DirectImageRequest& request, bool last);

}  // namespace kzr
