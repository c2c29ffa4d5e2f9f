#include "SPListViewDisplayInfo.h"

#include <cstdlib>
#include <mutex>

#include "Locks.h"

namespace Kzpf {
namespace {

SPDisplayInfoMap* g_map = nullptr;  // guarded by SpecialPagesLock
std::once_flag g_registered;

}  // namespace

CSP_ListViewDisplayInfo::~CSP_ListViewDisplayInfo() {
  recordBuffer_.clear();
  for (CSPElement* e : entries_) delete e;
  entries_.clear();
  for (CSPElement* e : undoCopy_) delete e;
  undoCopy_.clear();
}

SPDisplayInfoMap* GetSPDisplayInfoMap() {
  std::call_once(g_registered, [] { std::atexit(DestroySPDisplayInfoMap); });
  CCriticalSection2Lock hold(SpecialPagesLock());
  if (g_map == nullptr) g_map = new SPDisplayInfoMap;
  return g_map;
}

CSP_ListViewDisplayInfo* GetSPDisplayInfo(SPDisplayInfoMap* map, int id) {
  if (map == nullptr) return nullptr;
  CCriticalSection2Lock hold(SpecialPagesLock());
  CSP_ListViewDisplayInfo*& list = (*map)[id];
  if (list == nullptr) list = new CSP_ListViewDisplayInfo;
  return list;
}

void DestroySPDisplayInfoMap() {
  CCriticalSection2Lock hold(SpecialPagesLock());
  if (g_map == nullptr) return;
  for (auto& [id, list] : *g_map) {
    delete list;
    list = nullptr;
  }
  g_map->clear();
  delete g_map;
  g_map = nullptr;
}

}  // namespace Kzpf
