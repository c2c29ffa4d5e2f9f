// Registration of the common control classes: what InitCommonControls[Ex]
// does for a program, and what a property sheet does for itself.
#include <mutex>

#include "comctl/comctl.h"
#include "kernel/actctx.h"
#include "win/shlwapi.h"
#include "windows.h"

namespace qvplat::comctl {

// Registers the window classes of the common controls, reports their version and loads icons at a
// requested size. Both InitCommonControls entry points lead to RegisterAll, which calls one
// registration function per control; RegisterControl is the shared helper that fills in the class
// and leaves an already registered name alone, so initialising repeatedly is allowed.
// DllGetVersion and LoadIconWithScaleDown stand apart from this and need no earlier call.
void RegisterControl(const char16_t* name, WNDPROC proc, UINT style) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(nullptr, name, &existing)) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // CS_GLOBALCLASS lets other modules in the process create windows of this class without naming
  // the module that registered it.
  wc.style = style | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  // Room for one pointer per window, at offset 0, where a control's state is looked up.
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

void RegisterAll() {
  RegisterTab();
  RegisterTree();
  RegisterProgress();
  RegisterTrackbar();
  RegisterToolTip();
  RegisterHeader();
  RegisterListView();
  RegisterDateTime();
  RegisterIpAddress();
}

}  // namespace qvplat::comctl

extern "C" {
void WINAPI InitCommonControls() { qvplat::comctl::RegisterAll(); }
// Which classes the caller asks for is not looked at: a structure of the right size registers them
// all.
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* p) {
  if (!p || p->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  qvplat::comctl::RegisterAll();
  return TRUE;
}

// The version programs check before they use newer controls: 6.10 under a
// context that asks for the common controls 6 (a manifest), else 5.82, the
// controls every program gets without one.
HRESULT WINAPI DllGetVersion(DLLVERSIONINFO* info) {
  if (!info || (info->cbSize != sizeof(DLLVERSIONINFO) && info->cbSize != sizeof(DLLVERSIONINFO2))) return E_INVALIDARG;
  const bool six = qvplat::kernel::CommonControlsVersion() == 6;
  info->dwMajorVersion = six ? 6 : 5;
  info->dwMinorVersion = six ? 10 : 82;
  info->dwBuildNumber = six ? 7601 : 7601;
  info->dwPlatformID = DLLVER_PLATFORM_NT;
  if (info->cbSize == sizeof(DLLVERSIONINFO2)) {
    // The larger structure begins with the smaller one, so the cast adds fields behind those
    // already set. Version 6.10 packs to 0x0006000A1DB10000.
    auto* v2 = reinterpret_cast<DLLVERSIONINFO2*>(info);
    v2->dwFlags = 0;
    v2->ullVersion = MAKEDLLVERULL(info->dwMajorVersion, info->dwMinorVersion, info->dwBuildNumber, 0);
  }
  return S_OK;
}

HRESULT WINAPI LoadIconWithScaleDown(HINSTANCE instance, LPCWSTR name, int cx, int cy, HICON* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!name || cx <= 0 || cy <= 0) return E_INVALIDARG;
  // Must run straight after the failing call, while its error is still set. An error of 0 is
  // replaced, since HRESULT_FROM_WIN32(0) would be S_OK.
  auto fail = [] {
    const DWORD error = GetLastError();
    return HRESULT_FROM_WIN32(error ? error : ERROR_RESOURCE_NAME_NOT_FOUND);
  };
  if (!instance) {
    // The system's own icons come in every size.
    *out = static_cast<HICON>(LoadImageW(nullptr, name, IMAGE_ICON, cx, cy, 0));
    return *out ? S_OK : fail();
  }
  HRSRC group = FindResourceW(instance, name, RT_GROUP_ICON);
  const auto* dir = group ? static_cast<const uint8_t*>(LockResource(LoadResource(instance, group))) : nullptr;
  const DWORD dirSize = group ? SizeofResource(instance, group) : 0;
  if (!dir) return fail();
  // The directory has a 6-byte header with the count at offset 4, then 14 bytes per image. Numbers
  // are put together from bytes, low byte first.
  const uint16_t count = dirSize >= 6 ? static_cast<uint16_t>(dir[4] | (dir[5] << 8)) : 0;
  // Three images need 6 + 42 = 48 bytes; a shorter resource is refused before its entries are
  // read.
  if (count == 0 || dirSize < 6 + 14u * count) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  // The smallest image at least as large as asked, else the largest; deeper colour breaks ties.
  int best = -1, bestW = 0, bestH = 0, bestBits = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = dir + 6 + 14 * i;
    // Width and height are single bytes, in which 0 stands for 256.
    const int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256, bits = e[6] | (e[7] << 8);
    const bool fits = w >= cx && h >= cy, bestFits = best >= 0 && bestW >= cx && bestH >= cy;
    bool better = best < 0;
    // Asked for 32 by 32 with 16, 48 and 256 on offer, 16 is taken first, 48 replaces it because
    // it fits, and 256 loses for its larger area.
    if (!better && fits != bestFits) better = fits;
    else if (!better && fits) better = w * h < bestW * bestH || (w * h == bestW * bestH && bits > bestBits);
    else if (!better) better = w * h > bestW * bestH || (w * h == bestW * bestH && bits > bestBits);
    if (better) best = i, bestW = w, bestH = h, bestBits = bits;
  }
  // There is at least one entry and the first is always accepted, so best is a valid index here.
  const uint8_t* e = dir + 6 + 14 * best;
  const WORD id = static_cast<WORD>(e[12] | (e[13] << 8));
  HRSRC image = FindResourceW(instance, MAKEINTRESOURCEW(id), RT_ICON);
  auto* bits = image ? static_cast<PBYTE>(LockResource(LoadResource(instance, image))) : nullptr;
  if (!bits) return fail();
  *out = CreateIconFromResourceEx(bits, SizeofResource(instance, image), TRUE, 0x00030000, cx, cy, 0);
  return *out ? S_OK : fail();
}
}
