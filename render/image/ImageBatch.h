// The image-enhancement library that a model's description names, and the
// batches of images held back for it: consecutive source-copy images of 16
// to 32 bits that belong together (the bands of one picture) wait in the
// job's queue; before anything else is drawn the library analyses them all,
// converts each, and they are drawn in the order they came. A flush that
// fails drops the held-back images and fails the job, so the loss shows.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

#include "RendererContext.h"
#include "win/winddi.h"

namespace kzr {

struct BatchKey {
  uint16_t state;  // 3 while a batch is open
  uint16_t depth;
  uint32_t trackedWidth, trackedHeight, firstWidth, firstHeight;  // 0: no longer tracked
};
static_assert(sizeof(BatchKey) == 20);

// The library's entry points (all status 0 for success).
using NieLoad = void*(WINAPI*)(const WCHAR* enginePath);
using NieFree = uint16_t(WINAPI*)(void* handle);
using NieBegin = uint16_t(WINAPI*)(void* handle, int setting);
using NieParam = uint16_t(WINAPI*)(void* handle, const uint8_t* pixels, uint16_t width, uint16_t height);
using NieEnd = uint16_t(WINAPI*)(void* handle);
using NieDelete = uint16_t(WINAPI*)(void* handle);
using NieConvert = uint16_t(WINAPI*)(void* handle, const uint8_t* in, uint8_t* out, uint16_t width, uint16_t height);

struct NieBinding {
  HMODULE module;
  NieLoad load;
  NieFree free;
  NieBegin begin;
  NieParam param;
  NieEnd end;
  NieDelete remove;
  NieConvert convert;
  void* handle;
  uint8_t setting;  // device parameter 291
};

struct QueuedImage;
struct ImageQueue {
  BatchKey key;
  uint32_t count;
  QueuedImage* first;
  QueuedImage* last;
  NieBinding library;
  int batching;  // the batching bit of the image word
};

// The job's queue (context->imageQueue), with the library bound when the
// setting asks for it. 0, or -2 without memory.
int CreateImageQueue(RendererContext* context);
void ReleaseImageQueue(RendererContext* context);
// Loads the interface library and the engine, both bare file names in
// `folder`; 0 bound, -1 not (printing goes on without the library).
int BindEnhancementLibrary(NieBinding* binding, const std::u16string& folder, const std::u16string& interfaceName,
                           const std::u16string& engineName);
void ReleaseEnhancementLibrary(NieBinding* binding);

// 6 a new batch, 7 the batch goes on, 8 no batching, -1 without a key.
int DecideBatch(BatchKey* key, uint32_t width, uint32_t height, uint32_t depth, uint8_t rop);
// Before an image blit: flushes or opens a batch; 0, or -1 when a flush failed.
int PrepareImageBatch(RendererContext* context, uint32_t width, uint32_t height, uint32_t depth, uint8_t rop);
// Whether the next image is held back.
bool BatchingImages(RendererContext* context);
// Holds an image back: its destination, clip and BGR pixels (copied).
// 0, -1 failure, -2 out of memory.
int QueueImage(RendererContext* context, CLIPOBJ* clip, const RECTL& destination, uint32_t width, uint32_t height,
               const uint8_t* pixels);

// Draws the held-back images (through the library unless `keep` is 0): 0,
// or -1 when they could not be drawn; they are then dropped and the job is
// marked failed.
int FlushPendingImages(RendererContext* context, int keep);

}  // namespace kzr
