// A .bmp or .ico file as a user or a skin hands it to LoadImageW: the
// picture is decoded or refused, and nothing outside the file is read.
#include <windows.h>

#include <cstdint>

#include "fuzz_machine.h"
#include "win/gdi_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = qvfuzz::WriteInput(u"picture.bmp", data, size);
  const auto* name = reinterpret_cast<LPCWSTR>(path.c_str());
  if (HANDLE bitmap = LoadImageW(nullptr, name, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)) DeleteObject(bitmap);
  if (HANDLE icon = LoadImageW(nullptr, name, IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE))
    DestroyIcon(static_cast<HICON>(icon));
  return 0;
}
