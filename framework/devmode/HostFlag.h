// Which core printer driver hosts the plug-ins in this process: the UI
// plug-in learns it when the core driver hands over its helper interface
// (Unidrv or Pscript); until then it is not known. Devmode handling, the
// storages and the public-field rules choose host-specific steps by it, and
// the device-model manager maps description features onto the keywords of
// that core driver ("*GPDKeywordMap:" under Unidrv, "*PPDKeywordMap:" under
// Pscript). The rendering plug-in always runs under Unidrv.
//
// One process-wide number, read and written atomically: the last host any
// object of the process learnt. A process may hold queues of both kinds (a
// PostScript and a PCL queue of one model), so a plug-in object that knows
// its own host opens a CHostScope around its work: while the scope lives,
// the calling thread reads and writes the object's own host instead.
#pragma once

namespace Kzpf {

inline constexpr int kHostUnidrv = 0;
inline constexpr int kHostPscript = 1;
inline constexpr int kHostUnknown = 2;  // the value at load

int GetPscriptHostFlag();
// Inside a scope: the scope's host (and the process-wide value, which stays
// the last host learnt).
void SetPscriptHostFlag(int host);
// The process-wide value, whatever scope the thread is in.
int GetProcessHostFlag();

// Points the calling thread's host at `*host` (the object's own, borrowed)
// until the scope ends; scopes nest. A host still kHostUnknown reads as the
// process-wide value.
class CHostScope {
 public:
  explicit CHostScope(int* host);
  ~CHostScope();
  CHostScope(const CHostScope&) = delete;
  CHostScope& operator=(const CHostScope&) = delete;

 private:
  int* previous_;
};

}  // namespace Kzpf
