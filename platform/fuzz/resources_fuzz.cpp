// A module's resource directory as a module file carries it (a damaged or
// hostile one included): the program's own QvResourceDirectory holds the
// input, and the layer's readers take it as they take any module's, through
// every kind of resource the suite loads. A directory that fails the checks
// serves nothing; none is read past its end.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_machine.h"
#include "win/gdi_bitmap.h"

namespace {

constexpr size_t kCapacity = 65536;

}  // namespace

// Found by the layer as the program's directory (dladdr places it inside
// the program); exported by the link (qv_add_fuzzer ... EXPORTS).
extern "C" {
__attribute__((visibility("default"), used, aligned(16))) unsigned char QvResourceDirectory[kCapacity];
}

namespace {

struct Found {
  std::vector<WORD> ids;
  std::vector<std::u16string> names;
};

BOOL CALLBACK Collect(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  auto* found = reinterpret_cast<Found*>(param);
  if (IS_INTRESOURCE(name)) {
    found->ids.push_back(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
  } else {
    found->names.emplace_back(reinterpret_cast<const char16_t*>(name));
  }
  return found->ids.size() + found->names.size() < 64;
}

Found Names(LPCWSTR type) {
  Found found;
  EnumResourceNamesW(nullptr, type, Collect, reinterpret_cast<LONG_PTR>(&found));
  return found;
}

// Every byte of the resource's data, as a caller that trusts SizeofResource reads it.
unsigned ReadRaw(LPCWSTR type, LPCWSTR name) {
  HRSRC info = FindResourceW(nullptr, name, type);
  if (!info) return 0;
  const DWORD size = SizeofResource(nullptr, info);
  const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, info)));
  unsigned sum = 0;
  for (DWORD i = 0; data && i < size; ++i) sum += data[i];
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    qvfuzz::Machine();
    // The thread's own UI language spares every lookup a read of the machine's settings.
    SetThreadUILanguage(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    return true;
  }();
  (void)once;
  std::memset(QvResourceDirectory, 0, kCapacity);
  std::memcpy(QvResourceDirectory, data, size < kCapacity ? size : kCapacity);
  unsigned sum = 0;

  for (WORD block : Names(RT_STRING).ids) {
    for (UINT id = (block - 1u) * 16u; id < block * 16u; ++id) {
      WCHAR text[256];
      sum += static_cast<unsigned>(LoadStringW(nullptr, id, text, 256));
      const WCHAR* direct = nullptr;
      sum += static_cast<unsigned>(LoadStringW(nullptr, id, reinterpret_cast<LPWSTR>(&direct), 0));
    }
  }
  for (LPCWSTR type : {RT_RCDATA, RT_DIALOG, RT_MENU, RT_BITMAP, RT_GROUP_ICON, RT_ICON}) {
    const Found found = Names(type);
    for (WORD id : found.ids) sum += ReadRaw(type, MAKEINTRESOURCEW(id));
    for (const std::u16string& name : found.names) sum += ReadRaw(type, reinterpret_cast<LPCWSTR>(name.c_str()));
  }
  const Found bitmaps = Names(RT_BITMAP);
  for (WORD id : bitmaps.ids) {
    if (HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(id))) DeleteObject(bitmap);
  }
  const Found icons = Names(RT_GROUP_ICON);
  for (WORD id : icons.ids) {
    if (HANDLE icon = LoadImageW(nullptr, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE))
      DestroyIcon(static_cast<HICON>(icon));
  }
  return static_cast<int>(sum & 0);
}
