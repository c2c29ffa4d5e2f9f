// Fonts a process adds from memory (AddFontMemResourceEx): each font file is
// kept in an anonymous in-memory file and handed to fontconfig as one of the
// application's fonts, so that its families answer by face name in every font
// the process makes afterwards, as installed ones do. Nothing is written to
// any drive; the fonts go when the handle is removed or the process ends.
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "raster/raster.h"
#include "win/gdi_fonts.h"
#include "windows.h"

namespace {

struct MemFont {
  int fd;
  std::string path;
};

std::mutex& Lock() {
  static auto* m = new std::mutex;
  return *m;
}

std::set<MemFont*>& Live() {
  static auto* s = new std::set<MemFont*>;
  return *s;
}

// The number of faces FreeType sees in the file (a collection has several).
DWORD FaceCount(const std::string& path) {
  int count = 0;
  FcFontSet* set = FcFontSetCreate();
  FcBlanks* blanks = nullptr;
  if (FcFileScan(set, nullptr, nullptr, blanks, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue))
    count = set->nfont;
  FcFontSetDestroy(set);
  return static_cast<DWORD>(count);
}

}  // namespace

extern "C" {

HANDLE WINAPI AddFontMemResourceEx(PVOID pFileView, DWORD cjSize, PVOID pvResrved, DWORD* pNumFonts) {
  if (!pFileView || cjSize < 12 || pvResrved || !pNumFonts) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const int fd = memfd_create("qvfont", MFD_CLOEXEC);
  if (fd < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const auto* bytes = static_cast<const uint8_t*>(pFileView);
  for (DWORD done = 0; done < cjSize;) {
    const ssize_t n = write(fd, bytes + done, cjSize - done);
    if (n <= 0) {
      close(fd);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    done += static_cast<DWORD>(n);
  }
  auto* font = new MemFont{fd, "/proc/self/fd/" + std::to_string(fd)};
  std::lock_guard guard(Lock());
  FcInit();
  const DWORD faces = FaceCount(font->path);
  if (faces == 0 || !FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(font->path.c_str()))) {
    // Not a font file fontconfig can read.
    close(fd);
    delete font;
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  Live().insert(font);
  *pNumFonts = faces;
  qvplat::raster::FontsAddedChanged();
  return font;
}

BOOL WINAPI RemoveFontMemResourceEx(HANDLE h) {
  std::lock_guard guard(Lock());
  auto* font = static_cast<MemFont*>(h);
  if (!h || !Live().erase(font)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // fontconfig cannot forget one application font: they are cleared, and
  // the fonts still added are given to it again.
  FcConfigAppFontClear(nullptr);
  for (MemFont* other : Live()) FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(other->path.c_str()));
  close(font->fd);
  delete font;
  qvplat::raster::FontsAddedChanged();
  return TRUE;
}

}  // extern "C"
