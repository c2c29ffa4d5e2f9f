#include "EzMessage.h"

#include "akapp.h"
#include "qvez/helpers.h"
#include "qvplat/text.h"

namespace qvezui {

namespace {

UINT TypeOf(int id) {
  switch (id) {
    case 116: return MB_OK | MB_ICONINFORMATION;
    case 120: return MB_YESNO | MB_ICONQUESTION;
    case 153:
    case 154: return MB_YESNO | MB_ICONINFORMATION;
    default: return MB_OK | MB_ICONERROR;
  }
}

}  // namespace

bool ShowMessage(HWND owner, int id, const std::string& argument) {
  // The library's own strings: the module's, not the program's.
  WCHAR text[512] = {};
  LoadStringW(AfxGetResourceHandle(), static_cast<UINT>(id), text, 512);
  std::u16string shown = reinterpret_cast<const char16_t*>(text);
  for (const char16_t* mark : {u"%s", u"%d"}) {
    const size_t at = shown.find(mark);
    if (at != std::u16string::npos) shown.replace(at, 2, qvplat::FromAnsi(argument));
  }
  const std::u16string caption = qvplat::FromAnsi(KZEz_GetAppName());
  return ::MessageBoxW(owner, reinterpret_cast<LPCWSTR>(shown.c_str()), reinterpret_cast<LPCWSTR>(caption.c_str()),
                       TypeOf(id)) == IDYES;
}

}  // namespace qvezui
