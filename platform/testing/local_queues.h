// The machine's local queues as the spooler lists them (level 2), for tests
// and tools that look at what an installation left.
#pragma once

#include <string>
#include <vector>

#include "windows.h"
#include "win/winspool.h"

namespace qvtest {

struct LocalQueue {
  std::u16string name, port, driver;
};

// Empty when the spooler lists none (or cannot list them).
inline std::vector<LocalQueue> LocalQueues() {
  std::vector<LocalQueue> queues;
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed + 16);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return queues;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  auto text = [](const char16_t* s) { return std::u16string(s ? s : u""); };
  for (DWORD i = 0; i < count; ++i)
    queues.push_back({text(info[i].pPrinterName), text(info[i].pPortName), text(info[i].pDriverName)});
  return queues;
}

}  // namespace qvtest
