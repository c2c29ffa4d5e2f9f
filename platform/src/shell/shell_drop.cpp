// Dropped files: the HDROP block a window reads after WM_DROPFILES, and the
// stand-in for the user's drop (win/shellapi.h).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "win/memory.h"
#include "win/shellapi.h"
#include "win/text.h"
#include "win/user.h"
#include "win/window.h"

namespace {

// The names of a drop block, read once; empty for a block that is no drop.
std::vector<std::u16string> DroppedNames(HDROP drop, DROPFILES* header) {
  std::vector<std::u16string> names;
  const HGLOBAL block = reinterpret_cast<HGLOBAL>(drop);
  const SIZE_T size = GlobalSize(block);
  const auto* base = static_cast<const unsigned char*>(GlobalLock(block));
  if (!base) return names;
  DROPFILES record{};
  if (size >= sizeof record) std::memcpy(&record, base, sizeof record);
  if (size < sizeof record || record.pFiles < sizeof record || record.pFiles > size) {
    GlobalUnlock(block);
    return names;
  }
  if (header) *header = record;
  // A list without its closing NULs ends where the block ends.
  const unsigned char* at = base + record.pFiles;
  const unsigned char* end = base + size;
  if (record.fWide) {
    for (;;) {
      std::u16string name;
      char16_t c = 0;
      while (end - at >= 2 && (std::memcpy(&c, at, 2), at += 2, c != 0)) name += c;
      if (name.empty()) break;
      names.push_back(std::move(name));
    }
  } else {
    for (;;) {
      std::string name;
      while (at < end && *at != 0) name += static_cast<char>(*at++);
      if (at < end) ++at;
      if (name.empty()) break;
      const int length = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
      std::u16string wide(static_cast<size_t>(length > 0 ? length : 0), u'\0');
      if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
      names.push_back(std::move(wide));
    }
  }
  GlobalUnlock(block);
  return names;
}

}  // namespace

extern "C" {

void WINAPI DragAcceptFiles(HWND hWnd, BOOL fAccept) {
  if (!IsWindow(hWnd)) return;
  const LONG_PTR style = GetWindowLongPtrW(hWnd, GWL_EXSTYLE);
  SetWindowLongPtrW(hWnd, GWL_EXSTYLE, fAccept ? style | WS_EX_ACCEPTFILES : style & ~LONG_PTR{WS_EX_ACCEPTFILES});
}

UINT WINAPI DragQueryFileW(HDROP hDrop, UINT iFile, LPWSTR lpszFile, UINT cch) {
  const std::vector<std::u16string> names = DroppedNames(hDrop, nullptr);
  if (iFile == 0xFFFFFFFFu) return static_cast<UINT>(names.size());
  if (iFile >= names.size()) return 0;
  const std::u16string& name = names[iFile];
  if (!lpszFile) return static_cast<UINT>(name.size());
  if (cch == 0) return 0;
  const size_t copied = std::min<size_t>(name.size(), cch - 1);
  std::memcpy(lpszFile, name.data(), copied * sizeof(char16_t));
  lpszFile[copied] = u'\0';
  return static_cast<UINT>(copied);
}

BOOL WINAPI DragQueryPoint(HDROP hDrop, POINT* ppt) {
  DROPFILES header{};
  DroppedNames(hDrop, &header);
  if (ppt) *ppt = header.pt;
  return header.fNC ? FALSE : TRUE;
}

void WINAPI DragFinish(HDROP hDrop) { GlobalFree(reinterpret_cast<HGLOBAL>(hDrop)); }

}  // extern "C"

namespace qvplat {

HWND DropFiles(POINT at, const std::vector<std::u16string>& files) {
  HWND target = WindowFromPoint(at);
  while (target && !(GetWindowLongPtrW(target, GWL_EXSTYLE) & WS_EX_ACCEPTFILES))
    target = GetAncestor(target, GA_PARENT);
  if (!target) return nullptr;

  size_t characters = 1;  // the list's closing NUL
  for (const auto& f : files) characters += f.size() + 1;
  const SIZE_T size = sizeof(DROPFILES) + characters * sizeof(char16_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!block) return nullptr;
  auto* base = static_cast<unsigned char*>(GlobalLock(block));
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.pt = at;
  ScreenToClient(target, &header.pt);
  RECT client{};
  GetClientRect(target, &client);
  header.fNC = !PtInRect(&client, header.pt);
  header.fWide = TRUE;
  std::memcpy(base, &header, sizeof header);
  unsigned char* out = base + sizeof header;
  for (const auto& f : files) {
    std::memcpy(out, f.data(), f.size() * sizeof(char16_t));
    out += (f.size() + 1) * sizeof(char16_t);  // the NUL is the zeroed block's
  }
  GlobalUnlock(block);
  SendMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
  return target;
}

}  // namespace qvplat
