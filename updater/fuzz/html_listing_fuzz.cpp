// A server's HTML folder listing as the updater reads it: the links found
// by the HTML parser, resolved against the listing's folder and kept only
// on its own scheme, host and port; every name kept is a plain file name.
#include <windows.h>

#include <cstdint>
#include <string>

#include "qvplat/files.h"
#include "qvupd/HttpSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  for (const char16_t* base : {u"http://127.0.0.1:8080/updates/", u"https://h/"}) {
    for (const auto& [name, url] : qvupd::CHttpSession::ParseLinks(page, base)) {
      if (!name.empty() && !qvplat::IsPlainFileName(name)) __builtin_trap();
      if (url.size() > qvupd::CHttpSession::kMaxLink) __builtin_trap();
      qvupd::CHttpSession::DownloadName(url);
    }
  }
  return 0;
}
