#include "SPConstraintMgr.h"

#include <memory>

#include "ProcessState.h"

namespace Kzpf {

CSPConstraintMgr* CSPConstraintMgr::GetInstance() {
  return ProcessObject<CSPConstraintMgr>::Get([] { return std::unique_ptr<CSPConstraintMgr>(new CSPConstraintMgr); });
}

CSPConstraintMgr::~CSPConstraintMgr() {
  for (int id = kListCount - 1; id >= 0; --id) lists_[id].clear();
}

}  // namespace Kzpf
