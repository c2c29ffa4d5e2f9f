/*
 * Holds images back so that an optional enhancement library can judge several of them together
 * before they are printed. PrepareImageBatch decides whether the coming image belongs with those
 * waiting and flushes them if not; QueueImage then takes a private copy of pixels and clip.
 * FlushPendingImages sends the list through ConvertBatch and OutputBatch. The queue hangs on the
 * renderer context, and its batching mark, batch key and library binding are shared by all these
 * steps. CreateImageQueue must have run before anything can be queued.
 */
#include "ImageBatch.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Clip.h"
#include "Colour.h"
#include "DeviceDataSet.h"
#include "DeviceParams.h"
#include "GraphicsState.h"
#include "ImageOutput.h"
#include "Support.h"
#include "TraceLog.h"

namespace kzr {

// One held-back image. The entry, its pixels and its clip path are three separate allocations,
// freed together by RemoveFirst.
struct QueuedImage {
  QueuedImage* next;
  RECTL destination;
  // Stays zeroed when no clip was given, which reads as DC_TRIVIAL.
  CLIPOBJ clip;  // bounds and complexity
  BYTE* clipPath;  // flat copy of a complex clip
  uint32_t clipBytes, clipSegments;
  uint32_t width, height;
  uint8_t* pixels;  // BGR, rows packed
  QueuedImage* previous;
};

namespace {

ImageQueue* QueueOf(RendererContext* context) { return static_cast<ImageQueue*>(context->imageQueue); }

// Accepts a plain file name only: a separator, a drive colon, "." or ".." would lead out of the
// folder it is appended to.
bool BareName(const std::u16string& name) {
  return !name.empty() && name.find_first_of(u"\\/:") == std::u16string::npos && name != u"." && name != u"..";
}

void RemoveFirst(ImageQueue* q) {
  QueuedImage* e = q->first;
  if (e == nullptr) return;
  q->first = e->next;
  // first and last become null together, which QueueImage relies on when it appends to an empty
  // list.
  if (q->first != nullptr) q->first->previous = nullptr;
  else q->last = nullptr;
  --q->count;
  std::free(e->clipPath);
  std::free(e->pixels);
  std::free(e);
}

void DropAll(ImageQueue* q) {
  while (q->first != nullptr) RemoveFirst(q);
}

// The library over the held-back images: 0, -1, -6 a library error.
int ConvertBatch(RendererContext* context, ImageQueue* q, int keep) {
  // Clearing the mark here also keeps the library out of this flush, because the test below reads
  // it.
  if (!keep) q->batching = 0;
  NieBinding& nie = q->library;
  const bool library = q->batching && nie.handle != nullptr;
  if (library && nie.begin(nie.handle, nie.setting) != 0) return -6;
  for (QueuedImage* e = q->first; e != nullptr; e = e->next) {
    // Corrections come before the library looks at the pixels, so what it gathers describes the
    // corrected images. It has to see all of them before the end call, hence a second loop for the
    // conversion.
    ApplyImageCorrections(context, e->pixels, e->width * e->height);
    if (library && nie.param(nie.handle, e->pixels, static_cast<uint16_t>(e->width), static_cast<uint16_t>(e->height)) != 0)
      return -6;
  }
  bool convert = library;
  if (library) {
    const uint16_t ended = nie.end(nie.handle);
    // An answer of 1 is no error: the images are printed unconverted and batching stops.
    if (ended == 1) {
      convert = false;
      q->batching = 0;
    } else if (ended != 0) {
      return -6;
    }
  }
  int result = 0;
  for (QueuedImage* e = q->first; e != nullptr && result == 0; e = e->next) {
    const size_t bytes = static_cast<size_t>(e->width) * e->height * 3;
    if (convert) {
      // Converted into a buffer of its own and copied back only on success.
      std::vector<uint8_t> out(bytes);
      if (nie.convert(nie.handle, e->pixels, out.data(), static_cast<uint16_t>(e->width),
                      static_cast<uint16_t>(e->height)) != 0)
        result = -6;
      else
        std::memcpy(e->pixels, out.data(), bytes);
    }
    // Applied with or without the library, and after its conversion.
    ApplyImageMatrix(context, e->pixels, e->width * e->height);
  }
  if (library) nie.remove(nie.handle);
  return result;
}

// 1 when every held-back image was drawn.
int OutputBatch(RendererContext* context, ImageQueue* q) {
  while (q->first != nullptr) {
    QueuedImage* e = q->first;
    // 0xCC is plain source copy, the one operation DecideBatch lets into a batch.
    if (SetRop(context, 0xCC) != 0) return 0;
    // A copy, so that the destination used for the image below stays as queued whatever ApplyClip
    // does to its argument.
    RECTL bounds = e->destination;
    const SavedClipPath saved{e->clipPath, e->clipBytes, e->clipSegments};
    if (ApplyClip(context, &e->clip, &bounds, e->clipPath != nullptr ? &saved : nullptr) != 1) return 0;
    if (WriteDirectImage(context, e->destination, e->width, e->height, e->pixels) != 1) return 0;
    // An entry leaves the list only once drawn; after a failure the rest is still there for
    // FlushPendingImages to drop.
    RemoveFirst(q);
  }
  return 1;
}

}  // namespace

// Replaces any earlier queue, so it can be called again. Only lack of memory is an error (-2);
// without a usable library the queue still exists, and PrepareImageBatch then does nothing because
// the handle is null.
int CreateImageQueue(RendererContext* context) {
  ReleaseImageQueue(context);
  auto* q = static_cast<ImageQueue*>(std::calloc(1, sizeof(ImageQueue)));
  if (q == nullptr) return -2;
  context->imageQueue = q;
  // A built-in conversion grid takes the place of the image-enhancement library.
  q->library.setting = ColourGridRequested(context) ? 0 : static_cast<uint8_t>(GetParamShort(context, 291));
  if (q->library.setting != 0) {
    std::u16string interfaceName, engineName;
    const std::u16string folder = GetDriverDirectory(context->printer);
    if (!folder.empty() && GetImageLibraryName(context, 4, &interfaceName) == 0 &&
        GetImageLibraryName(context, 1, &engineName) == 0 &&
        BindEnhancementLibrary(&q->library, folder, interfaceName, engineName) != 0)
      LogWrite("the image-enhancement library cannot be used: printing goes on without it\n");
  }
  return 0;
}

void ReleaseImageQueue(RendererContext* context) {
  ImageQueue* q = QueueOf(context);
  if (q == nullptr) return;
  DropAll(q);
  // The library goes before the queue, since its binding lives inside the queue's memory.
  ReleaseEnhancementLibrary(&q->library);
  std::free(q);
  context->imageQueue = nullptr;
}

int BindEnhancementLibrary(NieBinding* b, const std::u16string& folder, const std::u16string& interfaceName,
                           const std::u16string& engineName) {
  // Only files of the driver's own folder, named without any folder.
  if (!BareName(interfaceName) || !BareName(engineName) || folder.empty() || folder.back() != u'\\') return -1;
  const std::u16string interfacePath = folder + interfaceName, enginePath = folder + engineName;
  HMODULE module = LoadLibraryW(interfacePath.c_str());
  if (module == nullptr) return -1;
  // Everything is gathered in a local copy and stored only when complete, so a failure leaves *b
  // as it was. The copy also carries the setting over.
  NieBinding bound = *b;
  bound.module = module;
  bound.load = reinterpret_cast<NieLoad>(GetProcAddress(module, "NIE_LoadNIE32"));
  bound.free = reinterpret_cast<NieFree>(GetProcAddress(module, "NIE_FreeNIE32"));
  bound.begin = reinterpret_cast<NieBegin>(GetProcAddress(module, "NIE_CreateParam_Begin32"));
  bound.param = reinterpret_cast<NieParam>(GetProcAddress(module, "NIE_CreateParam32"));
  bound.end = reinterpret_cast<NieEnd>(GetProcAddress(module, "NIE_CreateParam_End32"));
  bound.remove = reinterpret_cast<NieDelete>(GetProcAddress(module, "NIE_DeleteParam32"));
  bound.convert = reinterpret_cast<NieConvert>(GetProcAddress(module, "NIE_ColorConvert32"));
  // The engine is loaded last in this chain, once every entry point is known to be present.
  if (!bound.load || !bound.free || !bound.begin || !bound.param || !bound.end || !bound.remove || !bound.convert ||
      (bound.handle = bound.load(enginePath.c_str())) == nullptr) {
    FreeLibrary(module);
    return -1;
  }
  *b = bound;
  return 0;
}

void ReleaseEnhancementLibrary(NieBinding* b) {
  if (b->module == nullptr) return;
  // remove and free are code inside the module, so they must run before FreeLibrary.
  if (b->handle != nullptr) {
    b->remove(b->handle);
    b->free(b->handle);
  }
  FreeLibrary(b->module);
  const uint8_t setting = b->setting;
  *b = NieBinding{};
  b->setting = setting;
}

// Returns 8 for an image that cannot be batched, 7 for one that joins the current batch, 6 for one
// that starts a new batch. After 100x50, a 100x60 image joins by its width and the height is no
// longer tracked; 100x70 then joins too, but 80x50 starts anew.
int DecideBatch(BatchKey* key, uint32_t width, uint32_t height, uint32_t depth, uint8_t rop) {
  if (key == nullptr) return -1;
  if (rop != 0xCC || (depth != 16 && depth != 24 && depth != 32)) {
    *key = BatchKey{};
    return 8;
  }
  if (key->state == 3 && key->depth == depth) {
    const bool w = key->trackedWidth != 0, h = key->trackedHeight != 0;
    if (w && h) {
      const bool sameW = key->trackedWidth == width, sameH = key->trackedHeight == height;
      if (sameW && sameH) return 7;
      if (sameW) {
        key->trackedHeight = 0;
        return 7;
      }
      if (sameH) {
        key->trackedWidth = 0;
        return 7;
      }
    } else if (w && key->trackedWidth == width) {
      return 7;
    } else if (h && key->trackedHeight == height) {
      return 7;
    }
  }
  *key = BatchKey{3, static_cast<uint16_t>(depth), width, height, width, height};
  return 6;
}

int PrepareImageBatch(RendererContext* context, uint32_t width, uint32_t height, uint32_t depth, uint8_t rop) {
  ImageQueue* q = QueueOf(context);
  if (q == nullptr || q->library.handle == nullptr || q->library.setting == 0) return 0;
  const int decision = DecideBatch(&q->key, width, height, depth, rop);
  if (decision == 8 || decision == 6) {
    // The waiting images are flushed before the mark changes, as ConvertBatch reads the mark to
    // choose whether to use the library on them.
    if (FlushPendingImages(context, 1) != 0) return -1;
    q->batching = decision == 6 ? 1 : 0;
  } else if (decision == 7) {
    // Set again because a flush in between may have cleared it while the key still matches.
    q->batching = 1;
  }
  return 0;
}

bool BatchingImages(RendererContext* context) {
  const ImageQueue* q = QueueOf(context);
  return q != nullptr && q->batching != 0;
}

// Copies all it needs, so the caller keeps its own buffer and clip. The entry is linked last, and
// a failure leaves the queue unchanged.
int QueueImage(RendererContext* context, CLIPOBJ* clip, const RECTL& destination, uint32_t width, uint32_t height,
               const uint8_t* pixels) {
  ImageQueue* q = QueueOf(context);
  // The library takes width and height as 16-bit numbers.
  if (q == nullptr || pixels == nullptr || width > 65535 || height > 65535) return -1;
  auto* e = static_cast<QueuedImage*>(std::calloc(1, sizeof(QueuedImage)));
  if (e == nullptr) return -2;
  const size_t bytes = static_cast<size_t>(width) * height * 3;
  e->pixels = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
  if (e->pixels == nullptr) {
    std::free(e);
    return -2;
  }
  std::memcpy(e->pixels, pixels, bytes);
  e->destination = destination;
  e->width = width, e->height = height;
  if (clip != nullptr) {
    e->clip = *clip;
    if (clip->iDComplexity == DC_COMPLEX) {
      // The copied CLIPOBJ holds no path data, so the path is flattened now for the later drawing.
      // The path object is deleted whether or not that worked.
      PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
      uint32_t segments = 0;
      const uint32_t size = path != nullptr ? MeasurePath(path, &segments) : 0;
      e->clipPath = size != 0 ? static_cast<BYTE*>(std::malloc(size)) : nullptr;
      const bool flat = e->clipPath != nullptr && FlattenPath(e->clipPath, path, size, segments) == 1;
      if (path != nullptr) EngDeletePath(path);
      if (!flat) {
        std::free(e->clipPath);
        std::free(e->pixels);
        std::free(e);
        return -1;
      }
      e->clipBytes = size, e->clipSegments = segments;
    } else if (clip->iDComplexity != DC_TRIVIAL && clip->iDComplexity != DC_RECT) {
      std::free(e->pixels);
      std::free(e);
      return -1;
    }
  }
  e->previous = q->last;
  if (q->last != nullptr) q->last->next = e;
  else q->first = e;
  q->last = e;
  ++q->count;
  return 0;
}

// Returns 0 when nothing waited or all was drawn. Drawing starts only after the whole batch was
// converted; on failure the remaining images are discarded and the job is marked as failed. With
// keep zero, batching ends even if the queue is empty.
int FlushPendingImages(RendererContext* context, int keep) {
  if (context == nullptr) return -1;
  ImageQueue* q = QueueOf(context);
  if (q == nullptr || q->first == nullptr) {
    if (q != nullptr && !keep) q->batching = 0;
    return 0;
  }
  if (ConvertBatch(context, q, keep) == 0 && OutputBatch(context, q) == 1) return 0;
  DropAll(q);
  context->flags |= kFlagJobFailed;
  return -1;
}

}  // namespace kzr
