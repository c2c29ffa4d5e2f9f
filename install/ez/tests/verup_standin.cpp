// The version-up program's stand-in: appends its command line to the file
// beside it named like it with ".log" added, and ends with the number in
// the ".code" file beside it (0 without one).
#include <fstream>
#include <string>

#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"

int main() {
  const std::u16string line = reinterpret_cast<const char16_t*>(GetCommandLineW());
  // The program's own path: the first, quoted, word.
  std::u16string self;
  if (!line.empty() && line[0] == u'"') self = line.substr(1, line.find(u'"', 1) - 1);
  else self = line.substr(0, line.find(u' '));
  bool ok = false;
  std::ofstream(qvplat::ToHostPathForWriting(self + u".log", &ok), std::ios::app) << qvplat::ToUtf8(line) << "\n";
  std::ifstream codeFile(qvplat::ToHostPath(self + u".code"));
  int code = 0;
  codeFile >> code;
  return code;
}
