// Whether a text is well-formed XML, as Debian's xmllint reads it.
#pragma once

#include <cstdio>
#include <string>

namespace sptest {

// 0 when xmllint reads the text as well-formed XML.
inline int XmllintStatus(const std::string& text) {
  FILE* pipe = popen("xmllint --noout - 2>/dev/null", "w");
  if (pipe == nullptr) return -1;
  fwrite(text.data(), 1, text.size(), pipe);
  return pclose(pipe);
}

}  // namespace sptest
