/*
 * Makes the one CSPConstraintMgr on first request, even when threads race, and deletes it in an
 * atexit handler; the once flag stays set, so later calls return null.
 */
#include "SPConstraintMgr.h"

#include <cstdlib>
#include <mutex>

namespace Kzpf {
namespace {

CSPConstraintMgr* g_instance = nullptr;
std::once_flag g_made;

void DestroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

}  // namespace

CSPConstraintMgr* CSPConstraintMgr::GetInstance() {
  std::call_once(g_made, [] {
    g_instance = new CSPConstraintMgr;
    std::atexit(DestroyInstance);
  });
  return g_instance;
}

CSPConstraintMgr::~CSPConstraintMgr() {
  for (int id = kListCount - 1; id >= 0; --id) lists_[id].clear();
}

}  // namespace Kzpf
