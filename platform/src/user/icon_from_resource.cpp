// CreateIconFromResource: an icon or cursor from one RT_ICON or RT_CURSOR
// image's bytes (a cursor's begin with its hot spot, two 16-bit values), or
// from an animated cursor's RIFF "ACON" data, whose first frame is taken (a
// ".cur" or ".ico" file in an "icon" chunk of the "fram" list). The image
// itself is read by CreateIconFromResourceEx; a cursor is kept as an icon of
// its picture.
#include <cstdint>
#include <cstring>

#include "win/resources.h"
#include "win/user.h"

namespace {

uint32_t Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The first image of an icon or cursor file (its directory, then the data).
bool FirstImageOfFile(const BYTE* file, size_t size, const BYTE** image, size_t* imageSize) {
  if (size < 6 + 16 || Le16(file) != 0 || (Le16(file + 2) != 1 && Le16(file + 2) != 2) || Le16(file + 4) == 0)
    return false;
  const uint32_t bytes = Le32(file + 6 + 8), offset = Le32(file + 6 + 12);
  if (offset > size || bytes > size - offset) return false;
  *image = file + offset;
  *imageSize = bytes;
  return true;
}

// The first frame's file in RIFF "ACON" data.
bool FirstFrameOfAni(const BYTE* data, size_t size, const BYTE** file, size_t* fileSize) {
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "ACON", 4) != 0) return false;
  const size_t end = 8 + static_cast<size_t>(Le32(data + 4)) < size ? 8 + Le32(data + 4) : size;
  for (size_t at = 12; at + 8 <= end;) {
    const uint32_t length = Le32(data + at + 4);
    if (length > end - at - 8) return false;
    if (std::memcmp(data + at, "LIST", 4) == 0 && length >= 4 && std::memcmp(data + at + 8, "fram", 4) == 0) {
      for (size_t in = at + 12; in + 8 <= at + 8 + length;) {
        const uint32_t chunk = Le32(data + in + 4);
        if (chunk > at + 8 + length - in - 8) return false;
        if (std::memcmp(data + in, "icon", 4) == 0) {
          *file = data + in + 8;
          *fileSize = chunk;
          return true;
        }
        in += 8 + chunk + (chunk & 1);
      }
      return false;
    }
    at += 8 + length + (length & 1);
  }
  return false;
}

}  // namespace

extern "C" HICON WINAPI CreateIconFromResource(PBYTE presbits, DWORD dwResSize, BOOL fIcon, DWORD dwVer) {
  if (!presbits) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BYTE* file = nullptr;
  size_t fileSize = 0;
  if (FirstFrameOfAni(presbits, dwResSize, &file, &fileSize)) {
    const BYTE* image = nullptr;
    size_t imageSize = 0;
    if (!FirstImageOfFile(file, fileSize, &image, &imageSize)) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    return CreateIconFromResourceEx(const_cast<PBYTE>(image), static_cast<DWORD>(imageSize), TRUE, dwVer, 0, 0, 0);
  }
  if (!fIcon) {
    // A cursor's image follows its hot spot.
    if (dwResSize < 4) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    return CreateIconFromResourceEx(presbits + 4, dwResSize - 4, TRUE, dwVer, 0, 0, 0);
  }
  return CreateIconFromResourceEx(presbits, dwResSize, TRUE, dwVer, 0, 0, 0);
}
