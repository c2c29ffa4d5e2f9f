#include "SPListViewDisplayInfo.h"

#include "Locks.h"
#include "ProcessState.h"

namespace Kzpf {

CSP_ListViewDisplayInfo::~CSP_ListViewDisplayInfo() {
  recordBuffer_.clear();
  entries_.clear();
  undoCopy_.clear();
}

SPDisplayInfoMap* GetSPDisplayInfoMap() {
  return ProcessObject<SPDisplayInfoMap, SpecialPagesLock>::Get([] { return std::make_unique<SPDisplayInfoMap>(); });
}

CSP_ListViewDisplayInfo* GetSPDisplayInfo(SPDisplayInfoMap* map, int id) {
  if (map == nullptr) return nullptr;
  CCriticalSection2Lock hold(SpecialPagesLock());
  std::unique_ptr<CSP_ListViewDisplayInfo>& list = (*map)[id];
  if (list == nullptr) list = std::make_unique<CSP_ListViewDisplayInfo>();
  return list.get();
}

}  // namespace Kzpf
