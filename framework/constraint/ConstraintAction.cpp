#include "ConstraintAction.h"

#include "CstHandler.h"
#include "DeviceModelMgr.h"

namespace Kzpf {

bool CConstraintAction::ExecuteSilently(const std::string& feature, const std::string& option,
                                        IDeviceModelMgr* manager, ICstHandler* handler) {
  CFinalSolutionsInfo solutions;
  if (ResolveChangeWithFollowUp(handler, nullptr, 0, feature, option, solutions)) {
    return ApplySolutions(manager, solutions.GetSolutions());
  }
  // A replacement paper size chosen by the follow-up is applied even though
  // the change itself is refused.
  if (solutions.alternativePaperSize != 0) ApplySolutions(manager, solutions.GetSolutions());
  return false;
}

bool CConstraintAction::ApplySolutions(IDeviceModelMgr* manager, const CstFeatureOptionList& pairs) {
  if (manager == nullptr) return true;
  for (const CstFeatureOption& pair : pairs) manager->SetValue(pair.feature, pair.option);
  return true;
}

}  // namespace Kzpf
