// An ANSI network resource record as the wide calls take it.
#pragma once

#include <string>

#include "qvplat/text.h"
#include "windows.h"
#include "win/winnetwk.h"

namespace qvplat::net {

// The record's texts widened and kept while the call runs; a text the
// record leaves null stays null.
class WideResource {
 public:
  explicit WideResource(const NETRESOURCEA& a)
      : local_(Widen(a.lpLocalName)), remote_(Widen(a.lpRemoteName)), comment_(Widen(a.lpComment)),
        provider_(Widen(a.lpProvider)) {
    wide_.dwScope = a.dwScope;
    wide_.dwType = a.dwType;
    wide_.dwDisplayType = a.dwDisplayType;
    wide_.dwUsage = a.dwUsage;
    wide_.lpLocalName = a.lpLocalName ? local_.data() : nullptr;
    wide_.lpRemoteName = a.lpRemoteName ? remote_.data() : nullptr;
    wide_.lpComment = a.lpComment ? comment_.data() : nullptr;
    wide_.lpProvider = a.lpProvider ? provider_.data() : nullptr;
  }
  WideResource(const WideResource&) = delete;
  WideResource& operator=(const WideResource&) = delete;
  NETRESOURCEW* get() { return &wide_; }

 private:
  static std::u16string Widen(const char* text) { return text ? FromAnsi(text) : u""; }
  std::u16string local_, remote_, comment_, provider_;
  NETRESOURCEW wide_{};
};

}  // namespace qvplat::net
