// The steps of the customised-driver follow-up of a resolution
// (ResolveChangeWithFollowUp, CstHandler.h). Each works through the handler
// it is given, so a wrapper's replacements take part; the two context
// values are passed on as the handler's operations take them.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "CstRecords.h"

namespace Kzpf {

class ICstHandler;

// For a customised driver: false, with the flags of `solutions` set, when a
// solution would move a locked feature; true otherwise.
bool FollowUpCustomizedSolutions(ICstHandler* handler, const DEVMODEW* devmode, DWORD devmodeSize,
                                 const std::string& feature, CFinalSolutionsInfo& solutions);
// Removes every pair that would move a locked feature from its locked
// option, appending the feature to `blocked`; whether any went.
bool RemoveLockedSolutions(ICstHandler* handler, CstFeatureOptionList& remaining, std::vector<std::string>& blocked);
// Whether the remaining pairs and the locked values of the blocked features
// fit together; leaves no trial values behind.
bool KeepLockedImageOrder(ICstHandler* handler, const DEVMODEW* devmode, DWORD devmodeSize,
                          const std::vector<std::string>& blocked, const CstFeatureOptionList& remaining);
// Sets the locked-feature flag, and the installable-option flag when a
// blocked feature is an option of "InstallableOptionList".
void MarkLockedSolutions(ICstHandler* handler, CFinalSolutionsInfo& solutions, const std::vector<std::string>& blocked);
// A paper size to use instead when the committed one cannot be kept: the
// description default, else the first usable one.
bool FindAlternativePaperSize(ICstHandler* handler, std::string& option);
bool FindFirstUsablePaperSize(ICstHandler* handler, std::string& option);
// The option is selectable and every reason the check of it gives is too.
bool CanKeepSetting(ICstHandler* handler, const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                    const std::string& option, bool clear);
// An option the rules list for the feature at a level that is not allowed
// (NOTALLOW, DIMOUT, HIDE) is not selectable; an unlisted one is.
bool IsOptionSelectable(ICstHandler* handler, const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                        const std::string& option);

}  // namespace Kzpf
