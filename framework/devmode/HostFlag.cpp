#include "HostFlag.h"

#include <atomic>

namespace Kzpf {

namespace {
std::atomic<int> g_host{kHostUnknown};
}  // namespace

int GetPscriptHostFlag() { return g_host.load(); }
void SetPscriptHostFlag(int host) { g_host.store(host); }

}  // namespace Kzpf
