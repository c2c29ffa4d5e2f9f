// The resolution follow-up of a customised driver: a change whose
// resolution would move a feature that the administrator locked is refused,
// the flags of the solutions say which warning to show, and a refused change
// of the paper size brings a replacement paper size that the locks allow.
#include <algorithm>
#include <string>
#include <vector>

#include "CstDMM.h"
#include "CstFollowUp.h"
#include "CstHandler.h"
#include "CustomizeRecords.h"
#include "DeviceModelMgr.h"

namespace Kzpf {

namespace {

// The handler is used without a null test, so callers must pass a valid one;
// ResolveChangeWithFollowUp checks it first. A handler without a CCstDMM yields null, which the
// callers have to expect.
IDeviceModelMgr* ManagerOf(ICstHandler* handler) {
  CCstDMM* dmm = handler->GetCstDMM();
  return dmm != nullptr ? dmm->GetDeviceModelMgr() : nullptr;
}

bool IsListed(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

bool IsOptionSelectable(ICstHandler* handler, const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                        const std::string& option) {
  CCstOptionsInfo options;
  handler->GetConstrainedOptions(devmode, devmodeSize, feature, options);
  for (const CstOptionLevel& entry : options.GetList()) {
    // The first entry for the option decides, by whether the handler allows its level. An option
    // that is not in the constrained list is free and falls through to true.
    if (entry.option == option) return handler->IsKindAllowed(entry.level);
  }
  return true;
}

// The option must be selectable itself, and so must each setting that CheckChange names as a
// reason against it. The clear argument is only passed on to CheckChange: the paper size searches
// use true, the trial check in KeepLockedImageOrder uses false.
bool CanKeepSetting(ICstHandler* handler, const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                    const std::string& option, bool clear) {
  if (!IsOptionSelectable(handler, devmode, devmodeSize, feature, option)) return false;
  CWhyCstInfo why;
  handler->CheckChange(devmode, devmodeSize, feature, option, why, clear);
  for (const CstFeatureOption& reason : why.GetReasons()) {
    if (!IsOptionSelectable(handler, devmode, devmodeSize, reason.feature, reason.option)) return false;
  }
  return true;
}

bool FindFirstUsablePaperSize(ICstHandler* handler, std::string& option) {
  IDeviceModelMgr* manager = ManagerOf(handler);
  std::vector<std::string> sizes;
  if (manager == nullptr || FAILED(manager->GetOptionList(std::string("PaperSize"), sizes, 0))) return false;
  // The order of the option list decides which size wins, and option is written only on success.
  for (const std::string& size : sizes) {
    if (CanKeepSetting(handler, nullptr, 0, "PaperSize", size, true)) {
      option = size;
      return true;
    }
  }
  return false;
}

// Candidates are tried in a fixed order: the current size, the first default, then the option
// list. False covers both a current size that can stay and a search that found nothing. If "A4" is
// in use but blocked and the default "Letter" can be kept, option becomes "Letter".
bool FindAlternativePaperSize(ICstHandler* handler, std::string& option) {
  IDeviceModelMgr* manager = ManagerOf(handler);
  if (manager == nullptr) return false;
  std::string committed;
  if (SUCCEEDED(manager->GetValue(std::string("PaperSize"), committed)) &&
      CanKeepSetting(handler, nullptr, 0, "PaperSize", committed, true)) {
    return false;  // the paper size in use can stay
  }
  std::vector<std::string> defaults;
  if (FAILED(manager->GetFeatureAttribute(std::string("PaperSize"), std::string("DefaultOption"), defaults)) ||
      defaults.empty()) {
    return false;
  }
  if (CanKeepSetting(handler, nullptr, 0, "PaperSize", defaults.front(), true)) {
    option = defaults.front();
    return true;
  }
  return FindFirstUsablePaperSize(handler, option);
}

bool RemoveLockedSolutions(ICstHandler* handler, CstFeatureOptionList& remaining,
                           std::vector<std::string>& blocked) {
  CCustomizeInfo customize(ManagerOf(handler));
  bool removed = false;
  for (auto it = remaining.begin(); it != remaining.end();) {
    // A locked feature blocks a solution only if the solution would move it. With Duplex locked to
    // "Off", the pair Duplex "Off" stays in the list, while Duplex "On" is taken out and Duplex is
    // noted in blocked.
    if (customize.IsNotChange(it->feature.c_str()) && !customize.IsLockedTo(it->feature.c_str(), it->option.c_str())) {
      blocked.push_back(it->feature);
      // erase invalidates the iterator, so the loop continues from the one it returns and advances
      // by itself only when the pair is kept.
      it = remaining.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed;
}

bool KeepLockedImageOrder(ICstHandler* handler, const DEVMODEW* devmode, DWORD devmodeSize,
                          const std::vector<std::string>& blocked, const CstFeatureOptionList& remaining) {
  CCstDMM* dmm = handler->GetCstDMM();
  if (dmm == nullptr) return false;
  // Values left from an earlier trial would distort the checks, so they go first. The remaining
  // solutions are then all set before the first check, so that they are judged together and not
  // one by one.
  dmm->ClearTrialValues();
  for (const CstFeatureOption& pair : remaining) dmm->SetTrialValue(pair.feature, pair.option);
  bool fits = std::all_of(remaining.begin(), remaining.end(), [&](const CstFeatureOption& pair) {
    return CanKeepSetting(handler, devmode, devmodeSize, pair.feature, pair.option, false);
  });
  for (auto feature = blocked.begin(); fits && feature != blocked.end(); ++feature) {
    std::string value;
    // A failed read must not leave a partial value behind, so the feature is then checked with an
    // empty option.
    if (FAILED(dmm->GetValue(*feature, value))) value.clear();
    CWhyCstInfo why;
    handler->CheckChange(devmode, devmodeSize, *feature, value, why, false);
    for (const CstFeatureOption& solution : why.GetSolutions()) {
      // A solution conflicts only if it wants another option for a feature that remaining already
      // sets. If remaining holds Duplex "Off", a solution Duplex "On" ends the attempt; a feature
      // absent from remaining does not count here.
      const bool conflicts = std::any_of(remaining.begin(), remaining.end(), [&](const CstFeatureOption& pair) {
        return pair.feature == solution.feature && pair.option != solution.option;
      });
      if (conflicts) fits = false;
    }
    if (fits && !CanKeepSetting(handler, devmode, devmodeSize, *feature, value, false)) fits = false;
  }
  // Failures above only set fits to false instead of returning, so this line is reached and the
  // trial values do not outlive the check.
  dmm->ClearTrialValues();
  return fits;
}

void MarkLockedSolutions(ICstHandler* handler, CFinalSolutionsInfo& solutions, const std::vector<std::string>& blocked) {
  solutions.SetLockedFeatureFlag(true);
  CCstDMM* dmm = handler->GetCstDMM();
  std::vector<std::string> installable;
  // Without a CCstDMM the list stays empty, so only the locked-feature flag is set.
  if (dmm != nullptr) dmm->GetOptionList("InstallableOptionList", installable, 0);
  for (const std::string& feature : blocked) {
    if (IsListed(installable, feature)) solutions.SetInstallableOptionFlag(true);
  }
}

bool FollowUpCustomizedSolutions(ICstHandler* handler, const DEVMODEW* devmode, DWORD devmodeSize,
                                 const std::string& feature, CFinalSolutionsInfo& solutions) {
  const CstFeatureOptionList& pairs = solutions.GetSolutions();
  // This exception comes before the lock test, so an orientation change that also moves
  // MarginShiftPosition is accepted with its solutions untouched.
  if (feature == "Orientation" && std::any_of(pairs.begin(), pairs.end(), [](const CstFeatureOption& pair) {
        return pair.feature == "MarginShiftPosition";
      })) {
    return true;
  }
  // Working on a copy keeps the solutions intact until the outcome is known, and lets the list be
  // cleared and refilled from it below.
  CstFeatureOptionList remaining = pairs;
  std::vector<std::string> blocked;
  RemoveLockedSolutions(handler, remaining, blocked);
  if (blocked.empty()) return true;

  // The costly trial runs only for MultipleUp with a blocked ImageOrder. If it fits, the blocked
  // pairs are dropped from the solutions and the change goes through.
  if (feature == "MultipleUp" && IsListed(blocked, "ImageOrder") &&
      KeepLockedImageOrder(handler, devmode, devmodeSize, blocked, remaining)) {
    solutions.Clear();
    for (const CstFeatureOption& pair : remaining) solutions.SetSolution(pair.feature, pair.option);
    return true;
  }

  MarkLockedSolutions(handler, solutions, blocked);
  if (feature != "PaperSize") {
    solutions.alternativePaperSize = 0;
    return false;
  }
  // The requested size is refused even when a replacement is found. The solutions then hold just
  // the new PaperSize, and alternativePaperSize set to 1 tells the caller so, although the result
  // is false.
  std::string alternative;
  if (FindAlternativePaperSize(handler, alternative) && !alternative.empty()) {
    solutions.Clear();
    solutions.SetSolution("PaperSize", alternative);
    solutions.alternativePaperSize = 1;
  }
  return false;
}

bool ResolveChangeWithFollowUp(ICstHandler* handler, const DEVMODEW* devmode, DWORD devmodeSize,
                               const std::string& feature, const std::string& option,
                               CFinalSolutionsInfo& solutions) {
  if (handler == nullptr) return false;
  if (!handler->ResolveChange(devmode, devmodeSize, feature, option, solutions)) return false;
  IDeviceModelMgr* manager = ManagerOf(handler);
  // Locks matter only for a customised driver, so any other keeps the solutions exactly as
  // ResolveChange left them.
  if (manager == nullptr || !manager->IsCustomizedDriver()) return true;
  return FollowUpCustomizedSolutions(handler, devmode, devmodeSize, feature, solutions);
}

}  // namespace Kzpf
