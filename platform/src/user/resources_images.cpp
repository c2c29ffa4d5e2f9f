// Pictures: bitmaps from RT_BITMAP resources and .bmp files, icons from
// RT_GROUP_ICON resources and .ico files, and the handles they live behind.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

#include "kernel/modules.h"
#include "kernel/resources.h"
#include "gdi/dib.h"
#include "gdi/resources_gdi.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/gdi.h"
#include "win/resources.h"
#include "win/user.h"

namespace qvplat {
namespace {

// Upper limit for a width or a height. DecodeDib, LoadImageW and CreateIconFromResourceEx test
// against it before they multiply or allocate by a size.
constexpr LONG kMaxDimension = 32767;
constexpr int kDefaultIconSize = 32;  // SM_CXICON / SM_CYICON

// Copies the bytes because fields in a file or resource may be unaligned. The value comes out in
// the host's byte order, so the little-endian formats read here need a little-endian host. The
// caller checks that four bytes are there.
uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t Get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// One colour channel of a BI_BITFIELDS pixel, scaled to 8 bits.
uint32_t Channel(uint32_t pixel, uint32_t mask) {
  // A channel without a mask is 0; the test also keeps the shift loop below from searching for a
  // set bit that does not exist.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  // The largest value the channel can hold. Mask 0x7C00 gives shift 10 and max 31, so a stored 16
  // becomes 16 * 255 / 31 = 131, and 31 becomes 255.
  uint32_t max = mask >> shift;
  return ((pixel & mask) >> shift) * 255 / max;
}

// Nearest-neighbour resampling to cx x cy.
void Stretch(GdiBitmap& b, LONG cx, LONG cy) {
  // The same size or a non-positive target leaves the bitmap as it is.
  if ((cx == b.width && cy == b.height) || cx <= 0 || cy <= 0) return;
  std::vector<uint32_t> out(static_cast<size_t>(cx) * static_cast<size_t>(cy));
  for (LONG y = 0; y < cy; ++y) {
    // Rounds down, so sy stays below b.height. Going from 4 rows to 2, rows 0 and 1 take source
    // rows 0 and 2.
    LONG sy = static_cast<LONG>(int64_t{y} * b.height / cy);
    for (LONG x = 0; x < cx; ++x) {
      LONG sx = static_cast<LONG>(int64_t{x} * b.width / cx);
      out[static_cast<size_t>(y) * static_cast<size_t>(cx) + static_cast<size_t>(x)] =
          b.pixels[static_cast<size_t>(sy) * static_cast<size_t>(b.width) + static_cast<size_t>(sx)];
    }
  }
  // Replaced only after the loop, which still reads the old pixels by the old width and height.
  b.pixels = std::move(out);
  b.width = cx;
  b.height = cy;
}

// Reads the whole file into memory. A path that cannot be translated and a file that cannot be
// opened both report ERROR_FILE_NOT_FOUND. An empty file succeeds with no bytes and is turned down
// by the size checks of the callers.
bool ReadHostFile(LPCWSTR windowsPath, std::string* bytes) {
  bool ok = false;
  std::string host = ToHostPath(windowsPath, &ok);
  std::ifstream in(host, std::ios::binary);
  if (!ok || !in) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return true;
}

// ---- Handles ---------------------------------------------------------------------

// LR_SHARED images: one object per module file, name, type and size.
using SharedKey = std::tuple<std::string, std::u16string, UINT, int, int>;
// Guards the map behind Shared(). It is held for one lookup or one store, not while an image is
// being loaded.
std::mutex g_sharedLock;
std::map<SharedKey, HANDLE>& Shared() {
  static auto* shared = new std::map<SharedKey, HANDLE>;  // outlives static destructors
  return *shared;
}

// Ids and names share one string field: id 101 becomes "#101", and a name is upper-cased so that
// its case does not matter. IS_INTRESOURCE has to be asked first, since an id is not a pointer to
// text. A null module leaves the first field empty, as for images from files, whose path is then
// the name.
SharedKey KeyOf(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy) {
  std::u16string n =
      IS_INTRESOURCE(name) ? u"#" + FromUtf8(std::to_string(reinterpret_cast<ULONG_PTR>(name))) : ToUpper(name);
  return {module ? ModuleHostPath(module) : std::string(), n, type, cx, cy};
}

// Returns null when there is nothing to reuse, and the caller then makes the image. The map holds
// bare handle values, so each hit is resolved before it is handed out.
HANDLE SharedHandle(const SharedKey& key) {
  std::lock_guard guard(g_sharedLock);
  auto it = Shared().find(key);
  if (it == Shared().end()) return nullptr;
  if (!ResolveHandle(it->second)) {  // closed behind our back
    // Dropping the dead entry lets the next RememberShared store a fresh handle under the same
    // key.
    Shared().erase(it);
    return nullptr;
  }
  return it->second;
}

// Replaces a handle already stored under the key.
void RememberShared(const SharedKey& key, HANDLE handle) {
  std::lock_guard guard(g_sharedLock);
  Shared()[key] = handle;
}

// ---- Bitmaps ---------------------------------------------------------------------

// With `section` (LR_CREATEDIBSECTION at its own size) the bitmap keeps the
// DIB's depth and colour table, which the program reads back (GetObjectW's
// DIBSECTION, GetDIBColorTable); a core header still becomes 32 bits.
std::shared_ptr<GdiBitmap> Decode(const uint8_t* data, size_t size, bool section) {
  // A null result is not yet a failure: the same bytes then go to DecodeDib, which makes a 32-bit
  // bitmap of them.
  if (section)
    if (auto dib = gdi::DibSectionFromPacked(data, size)) return dib;
  return DecodeDib(data, size);
}

// Sets ERROR_INVALID_DATA only when the resource was found but did not decode; when it is not
// found, no error is set here.
std::shared_ptr<GdiBitmap> BitmapFromResource(HINSTANCE module, LPCWSTR name, bool section) {
  const uint8_t* data = nullptr;
  DWORD size = 0;
  if (!res::FindData(module, name, RT_BITMAP, &data, &size)) return nullptr;
  auto bitmap = Decode(data, size, section);
  if (!bitmap) SetLastError(ERROR_INVALID_DATA);
  return bitmap;
}

std::shared_ptr<GdiBitmap> BitmapFromFile(LPCWSTR path, bool section) {
  std::string file;
  if (!ReadHostFile(path, &file)) return nullptr;
  // The size is tested first, so the two signature bytes exist when they are read.
  if (file.size() < sizeof(BITMAPFILEHEADER) || file[0] != 'B' || file[1] != 'M') {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // Behind the file header a .bmp has the same layout as an RT_BITMAP resource, so both go through
  // Decode.
  auto bitmap = Decode(reinterpret_cast<const uint8_t*>(file.data()) + sizeof(BITMAPFILEHEADER),
                       file.size() - sizeof(BITMAPFILEHEADER), section);
  if (!bitmap) SetLastError(ERROR_INVALID_DATA);
  return bitmap;
}

// ---- Icons -----------------------------------------------------------------------

struct IconChoice {
  int width = 0, height = 0, bits = 0;
  // Points into the caller's file buffer, which must live until MakeIcon has copied the image.
  const uint8_t* image = nullptr;  // .ico file
  uint32_t size = 0;
  // Names the RT_ICON resource to fetch next; stays 0 for an .ico file.
  uint16_t id = 0;  // RT_ICON resource
};

// The directory entry nearest to the wanted size; deeper colour breaks ties.
// `entrySize` is 16 in an .ico file (image offset last) and 14 in an
// RT_GROUP_ICON resource (image id last).
bool ChooseIcon(const uint8_t* dir, size_t size, size_t entrySize, int cx, int cy, IconChoice* out) {
  // The header is a reserved 0, the type (1 for icons, 2 for cursors) and the entry count, 16 bits
  // each.
  if (size < 6 || Get16(dir) != 0 || Get16(dir + 2) != 1) return false;
  uint16_t count = Get16(dir + 4);
  // The whole directory must be present, which keeps the entry reads in the loop within bounds.
  // Three entries of a group resource need 6 + 14 * 3 = 48 bytes.
  if (count == 0 || size < 6 + entrySize * count) return false;
  int wantX = cx ? cx : kDefaultIconSize, wantY = cy ? cy : kDefaultIconSize;
  int best = -1;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* e = dir + 6 + entrySize * i;
    IconChoice c;
    // The size is stored in one byte, where 0 stands for 256.
    c.width = e[0] ? e[0] : 256;
    c.height = e[1] ? e[1] : 256;
    c.bits = Get16(e + 6);
    c.size = Get32(e + 8);
    if (entrySize == 16) {
      uint32_t offset = Get32(e + 12);
      // Testing the offset first keeps size - offset from wrapping around. One entry that points
      // outside the file rejects the whole file, even if another entry would have been chosen.
      if (offset > size || c.size > size - offset) return false;
      c.image = dir + offset;
    } else {
      c.id = Get16(e + 12);
    }
    // Sum of the differences in width and height. For a wanted 32 x 32, both 16 x 16 and 48 x 48
    // are 32 away, so the deeper one wins; at equal depth the earlier entry stays.
    int distance = std::abs(c.width - wantX) + std::abs(c.height - wantY);
    // Until an entry has been taken, *out holds nothing to compare with; best < 0 then accepts the
    // first one whatever its distance.
    int bestDistance = best < 0 ? 0 : std::abs(out->width - wantX) + std::abs(out->height - wantY);
    if (best < 0 || distance < bestDistance || (distance == bestDistance && c.bits > out->bits)) {
      *out = c;
      best = i;
    }
  }
  return true;
}

// Copies the image bytes undecoded, so the source buffer is needed only during the call. A cx or
// cy of 0 takes the chosen entry's size; another value is only recorded, and the picture is not
// resampled here.
HICON MakeIcon(const uint8_t* image, size_t size, const IconChoice& choice, int cx, int cy, bool shared) {
  auto icon = std::make_shared<UserIcon>();
  icon->width = cx ? cx : choice.width;
  icon->height = cy ? cy : choice.height;
  icon->image.assign(image, image + size);
  icon->shared = shared;
  return static_cast<HICON>(RegisterHandle(icon));
}

// Takes two lookups: the group resource is a directory that yields an id, and the RT_ICON resource
// of that id holds the picture.
HICON IconFromResource(HINSTANCE module, LPCWSTR name, int cx, int cy, bool shared) {
  const uint8_t* group = nullptr;
  DWORD groupSize = 0;
  if (!res::FindData(module, name, RT_GROUP_ICON, &group, &groupSize)) return nullptr;
  IconChoice choice;
  const uint8_t* image = nullptr;
  DWORD imageSize = 0;
  if (!ChooseIcon(group, groupSize, 14, cx, cy, &choice)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (!res::FindData(module, MAKEINTRESOURCEW(choice.id), RT_ICON, &image, &imageSize)) return nullptr;
  return MakeIcon(image, imageSize, choice, cx, cy, shared);
}

HICON IconFromFile(LPCWSTR path, int cx, int cy, bool shared) {
  std::string file;
  if (!ReadHostFile(path, &file)) return nullptr;
  IconChoice choice;
  if (!ChooseIcon(reinterpret_cast<const uint8_t*>(file.data()), file.size(), 16, cx, cy, &choice)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // choice.image points into `file`, so the icon has to be made before this function returns.
  return MakeIcon(choice.image, choice.size, choice, cx, cy, shared);
}

// ---- Cursors -----------------------------------------------------------------------

struct CursorChoice {
  int width = 0, height = 0, bits = 0;
  // Comes from the directory entry of a .cur file; for a resource, CursorFromResource fills it in
  // once the image has been found.
  POINT hotspot{0, 0};
  const uint8_t* image = nullptr;  // .cur file
  uint32_t size = 0;
  uint16_t id = 0;  // RT_CURSOR resource
};

// The image nearest to the wanted size (32 x 32 for 0). A .cur file's
// entries (16 bytes) hold byte sizes, the hot spot and the image's offset;
// an RT_GROUP_CURSOR's (14 bytes) hold the width, the height of both masks,
// the depth and the id of the RT_CURSOR resource, which starts with the hot
// spot.
bool ChooseCursor(const uint8_t* dir, size_t size, bool file, int cx, int cy, CursorChoice* out) {
  if (size < 6 || Get16(dir) != 0 || Get16(dir + 2) != 2) return false;
  const uint16_t count = Get16(dir + 4);
  // Selects the entry layout as well as the step from one entry to the next.
  const size_t entrySize = file ? 16 : 14;
  if (count == 0 || size < 6 + entrySize * count) return false;
  const int wantX = cx ? cx : kDefaultIconSize, wantY = cy ? cy : kDefaultIconSize;
  int best = -1;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* e = dir + 6 + entrySize * i;
    CursorChoice c;
    if (file) {
      c.width = e[0] ? e[0] : 256;
      c.height = e[1] ? e[1] : 256;
      // A cursor file keeps the hot spot where an icon entry has its planes and depth.
      c.hotspot = {Get16(e + 4), Get16(e + 6)};
      c.size = Get32(e + 8);
      const uint32_t offset = Get32(e + 12);
      if (offset > size || c.size > size - offset) return false;
      c.image = dir + offset;
      // With no depth in the entry, it is read from the DIB header of the image, and the size test
      // keeps that read inside the image. A shorter header, such as the 12-byte core header,
      // counts as 32. The value matters only for breaking ties.
      c.bits = c.size >= 40 && Get32(c.image) >= 40 ? Get16(c.image + 14) : 32;
    } else {
      c.width = Get16(e);
      // The stored height covers both masks: an entry of 32 x 64 is a 32 x 32 cursor.
      c.height = Get16(e + 2) / 2;
      c.bits = Get16(e + 6);
      c.size = Get32(e + 8);
      c.id = Get16(e + 12);
    }
    const int distance = std::abs(c.width - wantX) + std::abs(c.height - wantY);
    const int bestDistance = best < 0 ? 0 : std::abs(out->width - wantX) + std::abs(out->height - wantY);
    // Same rule as in ChooseIcon: nearest size, then deeper colour, then the earlier entry.
    if (best < 0 || distance < bestDistance || (distance == bestDistance && c.bits > out->bits)) {
      *out = c;
      best = i;
    }
  }
  return true;
}

HCURSOR MakeCursor(const uint8_t* image, size_t size, const CursorChoice& choice, int cx, int cy, bool shared) {
  auto cursor = std::make_shared<UserIcon>();
  cursor->width = cx ? cx : choice.width;
  cursor->height = cy ? cy : choice.height;
  cursor->image.assign(image, image + size);
  cursor->shared = shared;
  // Cursors and icons share the UserIcon type; this flag tells them apart.
  cursor->cursor = true;
  // Drawn at another size, the hot spot stays on the same part of the picture.
  cursor->hotX = choice.width ? choice.hotspot.x * cursor->width / choice.width : 0;
  // A hot spot at 8 in a picture 32 high, drawn 48 high, moves to 8 * 48 / 32 = 12. A resource
  // entry can carry a size of 0, which would otherwise divide by zero.
  cursor->hotY = choice.height ? choice.hotspot.y * cursor->height / choice.height : 0;
  return static_cast<HCURSOR>(RegisterHandle(cursor));
}

HCURSOR CursorFromResource(HINSTANCE module, LPCWSTR name, int cx, int cy, bool shared) {
  const uint8_t* group = nullptr;
  DWORD groupSize = 0;
  if (!res::FindData(module, name, RT_GROUP_CURSOR, &group, &groupSize)) return nullptr;
  CursorChoice choice;
  if (!ChooseCursor(group, groupSize, false, cx, cy, &choice)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  const uint8_t* image = nullptr;
  DWORD imageSize = 0;
  if (!res::FindData(module, MAKEINTRESOURCEW(choice.id), RT_CURSOR, &image, &imageSize)) return nullptr;
  // Room for the 4-byte hot spot and at least 24 bytes of picture.
  if (imageSize < 4 + 24) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  choice.hotspot = {Get16(image), Get16(image + 2)};
  // The hot spot is cut off, so the stored image starts with the picture itself, as it does for a
  // cursor from a file.
  return MakeCursor(image + 4, imageSize - 4, choice, cx, cy, shared);
}

HCURSOR CursorFromFile(LPCWSTR path, int cx, int cy, bool shared) {
  std::string file;
  if (!ReadHostFile(path, &file)) return nullptr;
  CursorChoice choice;
  if (!ChooseCursor(reinterpret_cast<const uint8_t*>(file.data()), file.size(), true, cx, cy, &choice)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // The hot spot already came with the chosen entry. The image still lies in `file` and is copied
  // here.
  return MakeCursor(choice.image, choice.size, choice, cx, cy, shared);
}

// IDI_APPLICATION .. IDI_SHIELD: one shared object each, without pixels.
HICON SystemIcon(LPCWSTR name) {
  auto id = reinterpret_cast<ULONG_PTR>(name);
  if (!IS_INTRESOURCE(name) || id < 32512 || id > 32518) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // The size in the key is fixed at 0 x 0, so each system icon has one object whatever size was
  // asked for, and also when the caller did not pass LR_SHARED.
  SharedKey key{std::string(), u"#" + FromUtf8(std::to_string(id)), IMAGE_ICON, 0, 0};
  if (HANDLE h = SharedHandle(key)) return static_cast<HICON>(h);
  IconChoice size;
  size.width = size.height = kDefaultIconSize;
  // No image bytes: the object carries just the default size and, set next, the id that says which
  // icon it is.
  HICON icon = MakeIcon(nullptr, 0, size, 0, 0, true);
  if (auto object = ResolveHandleAs<UserIcon>(icon)) object->systemId = static_cast<int>(id);
  RememberShared(key, icon);
  return icon;
}

}  // namespace

// Turns a packed DIB (header, masks, colour table, pixels) into 32-bit pixels, top row first, with
// blue in the low byte, then green and red. Malformed or unsupported data gives null without
// setting an error; the bitmap loaders above set it.
std::shared_ptr<GdiBitmap> DecodeDib(const uint8_t* data, size_t size) {
  // 12 bytes is the smallest header, so the size field and the whole core header can be read after
  // this test.
  if (!data || size < 12) return nullptr;
  uint32_t headerSize = Get32(data);
  int64_t width, height;
  uint16_t planes, bits;
  uint32_t compression = BI_RGB, colorsUsed = 0;
  size_t paletteEntry = 4;
  if (headerSize == 12) {  // BITMAPCOREHEADER
    width = Get16(data + 4);
    height = Get16(data + 6);
    planes = Get16(data + 8);
    bits = Get16(data + 10);
    // The core header's colour table has three bytes per entry, without the fourth padding byte of
    // the later formats.
    paletteEntry = 3;
  } else if (headerSize >= 40 && headerSize <= size) {
    width = static_cast<int32_t>(Get32(data + 4));
    height = static_cast<int32_t>(Get32(data + 8));
    planes = Get16(data + 12);
    bits = Get16(data + 14);
    compression = Get32(data + 16);
    colorsUsed = Get32(data + 32);
  } else {
    return nullptr;
  }
  bool topDown = height < 0;
  // A negative height means that the top row is stored first: -2 is two rows, top down. The 64-bit
  // type can also hold the negated minimum of a 32-bit height.
  if (topDown) height = -height;
  if (planes != 1 || width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) return nullptr;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
  // Run-length and other compressed forms are refused; explicit masks are accepted only at 16 and
  // 32 bits.
  if (compression != BI_RGB && !(compression == BI_BITFIELDS && (bits == 16 || bits == 32))) return nullptr;

  // Running offset: it moves past the header, then the masks, the colour table, and ends at the
  // first pixel row.
  size_t at = headerSize;
  uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
  // Without explicit masks a 16-bit pixel has five bits per channel, red highest.
  if (bits == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  if (compression == BI_BITFIELDS) {
    // The masks follow a 40-byte header; the longer headers hold them.
    size_t m = headerSize == 40 ? at : 40;
    if (m + 12 > size) return nullptr;
    for (int i = 0; i < 3; ++i) masks[i] = Get32(data + m + 4 * static_cast<size_t>(i));
    // Only the 40-byte header has the masks behind it; in a longer one they are already covered by
    // headerSize.
    if (headerSize == 40) at += 12;
  }
  // The colour table as stored; an index beyond what the depth can address
  // never occurs, one beyond the table gives black.
  size_t storedColors = colorsUsed ? colorsUsed : (bits <= 8 ? size_t{1} << bits : 0);
  // A count of 0 means the full table for the depth, 256 at 8 bits and none above 8 bits. The
  // limit bounds the table size computed below.
  if (storedColors > 65536) return nullptr;
  // Separates entries that can be used from entries that take up space. A 4-bit image with 20
  // stored colours uses 16 of them but skips all 20, and a 24-bit image skips its table unused.
  size_t paletteCount = bits <= 8 ? std::min(storedColors, size_t{1} << bits) : 0;
  const uint8_t* palette = data + at;
  size_t paletteSize = storedColors * paletteEntry;
  if (at + paletteSize > size) return nullptr;
  at += paletteSize;
  // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, which gives a stride of 16
  // bytes.
  size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  // Covers each row the loop will read. It also comes before the allocation, so a header claiming
  // a large picture without its data allocates nothing.
  if (at + stride * static_cast<size_t>(height) > size) return nullptr;

  auto b = std::make_shared<GdiBitmap>();
  b->width = static_cast<LONG>(width);
  b->height = static_cast<LONG>(height);
  b->pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  auto fromPalette = [&](size_t index) -> uint32_t {
    if (index >= paletteCount) return 0;
    const uint8_t* c = palette + index * paletteEntry;
    return uint32_t{c[0]} | (uint32_t{c[1]} << 8) | (uint32_t{c[2]} << 16);
  };
  for (int64_t row = 0; row < height; ++row) {
    // Output row 0 is the top one. With three rows stored bottom up it comes from stored row 2;
    // stored top down, from row 0.
    const uint8_t* src = data + at + stride * static_cast<size_t>(topDown ? row : height - 1 - row);
    uint32_t* dst = &b->pixels[static_cast<size_t>(row) * static_cast<size_t>(width)];
    for (int64_t x = 0; x < width; ++x) {
      size_t i = static_cast<size_t>(x);
      uint32_t p = 0;
      switch (bits) {
        case 1:
          // The leftmost pixel is the highest bit of its byte: pixel 9 is bit 6 of byte 1.
          p = fromPalette((src[i / 8] >> (7 - i % 8)) & 1);
          break;
        case 4:
          // The even pixel of a pair sits in the upper four bits.
          p = fromPalette((src[i / 2] >> (i % 2 ? 0 : 4)) & 0xF);
          break;
        case 8:
          p = fromPalette(src[i]);
          break;
        case 16: {
          uint32_t v = Get16(src + 2 * i);
          // The masks are ordered red, green, blue, while the result has blue lowest, hence the
          // reversed order.
          p = Channel(v, masks[2]) | (Channel(v, masks[1]) << 8) | (Channel(v, masks[0]) << 16);
          break;
        }
        case 24:
          p = uint32_t{src[3 * i]} | (uint32_t{src[3 * i + 1]} << 8) | (uint32_t{src[3 * i + 2]} << 16);
          break;
        case 32: {
          // With masks the top byte of the result is 0; without them the stored value is kept
          // whole, top byte included.
          uint32_t v = Get32(src + 4 * i);
          if (compression == BI_BITFIELDS)
            p = Channel(v, masks[2]) | (Channel(v, masks[1]) << 8) | (Channel(v, masks[0]) << 16);
          else
            p = v;
          break;
        }
      }
      dst[x] = p;
    }
  }
  return b;
}

}  // namespace qvplat

using namespace qvplat;

extern "C" {

// Does not use the shared map: a successful call makes a new bitmap with its own handle, always in
// the 32-bit form.
HBITMAP WINAPI LoadBitmapW(HINSTANCE module, LPCWSTR name) {
  if (!module) {  // the system's own bitmaps (OBM_*) are not provided
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto bitmap = BitmapFromResource(module, name, false);
  return bitmap ? static_cast<HBITMAP>(RegisterHandle(bitmap)) : nullptr;
}

// Asks for the shared 32 x 32 icon, so repeated calls give the same handle while it is still open,
// and DestroyIcon leaves it alone.
HICON WINAPI LoadIconW(HINSTANCE module, LPCWSTR name) {
  return static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

HANDLE WINAPI LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  if (!name || cx < 0 || cy < 0 || cx > kMaxDimension || cy > kMaxDimension) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool fromFile = (flags & LR_LOADFROMFILE) != 0;
  // A file needs a path, and an integer id is not one.
  if (fromFile && IS_INTRESOURCE(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Must come before the key is built, so that a request for the default size and one for 32 x 32
  // find the same shared object.
  if ((type == IMAGE_ICON || type == IMAGE_CURSOR) && (flags & LR_DEFAULTSIZE)) {
    if (!cx) cx = kDefaultIconSize;
    if (!cy) cy = kDefaultIconSize;
  }
  bool shared = (flags & LR_SHARED) != 0;
  // The module plays no part when loading from a file, so it is left out of the key.
  SharedKey key = KeyOf(fromFile ? nullptr : module, name, type, cx, cy);
  if (shared) {
    if (HANDLE h = SharedHandle(key)) return h;
  }
  HANDLE result = nullptr;
  switch (type) {
    case IMAGE_BITMAP: {
      if (!module && !fromFile) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
      }
      // A DIB section in the DIB's own format where it keeps its size.
      const bool section = (flags & LR_CREATEDIBSECTION) && !cx && !cy;
      auto bitmap = fromFile ? BitmapFromFile(name, section) : BitmapFromResource(module, name, section);
      if (!bitmap) return nullptr;
      // Each dimension left at 0 keeps its own size: cx 64 and cy 0 turn 32 x 32 into 64 x 32. A
      // bitmap with a store is not resampled.
      if (!bitmap->store) Stretch(*bitmap, cx ? cx : bitmap->width, cy ? cy : bitmap->height);
      bitmap->shared = shared;
      result = RegisterHandle(bitmap);
      break;
    }
    case IMAGE_ICON:
      if (fromFile)
        result = IconFromFile(name, cx, cy, shared);
      else if (!module)
        return SystemIcon(name);
      else
        result = IconFromResource(module, name, cx, cy, shared);
      break;
    // System cursors are returned straight from LoadCursorW and are not entered in the map here.
    case IMAGE_CURSOR:
      if (fromFile)
        result = CursorFromFile(name, cx, cy, shared);
      else if (!module)
        return LoadCursorW(nullptr, name);
      else
        result = CursorFromResource(module, name, cx, cy, shared);
      break;
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      return nullptr;
  }
  // Reached only by images loaded above; SystemIcon has returned by then and stores its own entry.
  if (result && shared) RememberShared(key, result);
  return result;
}

// Takes a single image, as an RT_ICON resource holds it, not a group directory, so there is no
// entry to choose and the size comes from the picture's own header.
HICON WINAPI CreateIconFromResourceEx(PBYTE bits, DWORD size, BOOL isIcon, DWORD version, int cx, int cy, UINT) {
  // The minimum of 24 bytes covers the PNG signature and the width and height read below.
  if (!bits || size < 24 || !isIcon || version != 0x00030000 || cx < 0 || cy < 0 || cx > kMaxDimension ||
      cy > kMaxDimension) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  IconChoice choice;
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (std::memcmp(bits, kPng, 8) == 0) {
    // PNG stores its numbers with the highest byte first: 00 00 01 00 is 256. A value with the top
    // bit set turns negative and is refused by the range test below.
    choice.width = static_cast<int>((bits[16] << 24) | (bits[17] << 16) | (bits[18] << 8) | bits[19]);
    choice.height = static_cast<int>((bits[20] << 24) | (bits[21] << 16) | (bits[22] << 8) | bits[23]);
  } else if (size >= 40 && Get32(bits) >= 40) {
    // A DIB's height counts the image and its mask.
    choice.width = static_cast<int>(Get32(bits + 4));
    // A stored height of 64 is a 32-pixel icon.
    choice.height = static_cast<int>(Get32(bits + 8)) / 2;
  } else {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (choice.width <= 0 || choice.height <= 0 || choice.width > kMaxDimension || choice.height > kMaxDimension) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return MakeIcon(bits, size, choice, cx, cy, false);
}

// Also takes cursor handles, since they are UserIcon objects too. A shared one reports success but
// stays registered, because other holders may have been given the same handle.
BOOL WINAPI DestroyIcon(HICON icon) {
  auto object = ResolveHandleAs<UserIcon>(icon);
  if (!object) return FALSE;
  if (!object->shared) UnregisterHandle(icon);
  return TRUE;
}

BOOL WINAPI DeleteObject(HGDIOBJ handle) {
  auto object = ResolveHandleAs<GdiObject>(handle);
  if (!object) return FALSE;
  // A bitmap stays while a memory DC holds it.
  if (auto bitmap = std::dynamic_pointer_cast<GdiBitmap>(object); bitmap && bitmap->selectedInto) return FALSE;
  // A shared bitmap from LoadImageW survives deletion in the same way as a shared icon, and the
  // call still returns TRUE.
  if (!object->shared) UnregisterHandle(handle);
  return TRUE;
}

// What is written depends on the object's own Describe; an unknown handle or a negative size
// returns 0 without reaching it.
int WINAPI GetObjectW(HANDLE handle, int size, LPVOID out) {
  auto object = ResolveHandleAs<GdiObject>(handle);
  if (!object || size < 0) return 0;
  return object->Describe(size, out);
}

}  // extern "C"
