#include "HostFlag.h"

#include <atomic>

namespace Kzpf {

namespace {
std::atomic<int> g_host{kHostUnknown};
thread_local int* t_scope = nullptr;
}  // namespace

int GetPscriptHostFlag() {
  if (t_scope != nullptr && *t_scope != kHostUnknown) return *t_scope;
  return g_host.load();
}

void SetPscriptHostFlag(int host) {
  if (t_scope != nullptr) *t_scope = host;
  g_host.store(host);
}

int GetProcessHostFlag() { return g_host.load(); }

CHostScope::CHostScope(int* host) : previous_(t_scope) { t_scope = host; }
CHostScope::~CHostScope() { t_scope = previous_; }

}  // namespace Kzpf
