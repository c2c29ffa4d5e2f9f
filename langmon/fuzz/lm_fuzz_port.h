// The port record the language monitor's fuzz targets hand its parsers: a
// USB port of the P7410 on the process's one machine, made anew per input
// so that no input sees what an earlier one left.
#pragma once

#include <cstdlib>

#include "LangMon.h"
#include "fuzz_machine.h"

namespace qvlm {

class FuzzPort {
 public:
  FuzzPort() {
    static const bool attached = [] {
      qvfuzz::Machine();
      return ProcessAttach();
    }();
    if (!attached) std::abort();
    port = CreatePortContext(u"USB001", u"P7410");
    if (port == nullptr) std::abort();
    port->portKind = kKindClassified | kKindUsb | kKindBidi;
    port->modelBits = kP7410Model;
  }
  ~FuzzPort() { FreePortContext(port); }
  FuzzPort(const FuzzPort&) = delete;
  FuzzPort& operator=(const FuzzPort&) = delete;

  PortContext* port = nullptr;
};

}  // namespace qvlm
