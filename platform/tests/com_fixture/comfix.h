// The interface and class ids of the COM test server "qvcomfix.dll".
#pragma once

#include "win/com.h"

struct ICounter : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Add(LONG amount) = 0;
  virtual HRESULT STDMETHODCALLTYPE Get(LONG* value) = 0;

 protected:
  ~ICounter() = default;
};

// {6B1D3F20-4C5A-4E8B-9A71-0C2D3E4F5A61}
inline constexpr CLSID CLSID_QvCounter = {0x6B1D3F20, 0x4C5A, 0x4E8B, {0x9A, 0x71, 0x0C, 0x2D, 0x3E, 0x4F, 0x5A, 0x61}};
// {6B1D3F21-4C5A-4E8B-9A71-0C2D3E4F5A61}
inline constexpr IID IID_ICounter = {0x6B1D3F21, 0x4C5A, 0x4E8B, {0x9A, 0x71, 0x0C, 0x2D, 0x3E, 0x4F, 0x5A, 0x61}};
