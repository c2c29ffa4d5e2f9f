// The constraint handler: the interface through which the data manager and
// the user interface reach the rules between options, and the handler over
// the constraint arrays of one device description.
//
// Most operations take two leading context values, a devmode block and its
// size, which every caller passes as null and 0 and which a handler only
// passes on. Kinds and levels are the action kinds of the rules:
//   0 NORMAL, 1 SILENTCHANGE, 2 CHANGE, 3 SELECTIONCHANGE, 4 SELECTION,
//   5 MARKED, 6 NOTALLOW, 7 SHOW, 8 CHECKED, 9 DIMOUT, 10 HIDE.
// The order of the virtual operations is part of the contract.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "CstRecords.h"

namespace Kzpf {

class CConstraintAction;
class CConstraintsArray;
class CCstDMM;
class CDXDAccess;
class CDeviceDescription_PlugIn_bin;
class IDeviceModelMgr;

class ICstHandler {
 public:
  ICstHandler() = default;
  ICstHandler(const ICstHandler&) = delete;
  ICstHandler& operator=(const ICstHandler&) = delete;

  virtual ~ICstHandler() = default;
  // Adds every constrained feature with its level; true.
  virtual bool GetConstrainedFeatures(const DEVMODEW* devmode, DWORD devmodeSize, CCstFeaturesInfo& features) = 0;
  // Adds every constrained option of the feature with its level; true.
  virtual bool GetConstrainedOptions(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                     CCstOptionsInfo& options) = 0;
  // Checks a change of the feature to the option and fills `why`; `clear`
  // drops the trial values afterwards. True.
  virtual bool CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                           const std::string& option, CWhyCstInfo& why, bool clear) = 0;
  // As CheckChange, both rule lists always, with the macro switch readings.
  virtual bool CheckChangeWithSwitches(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                       const std::string& option, CWhyCstInfo& why) = 0;
  // The short form: the full form above, with `clear` set. A wrapper that
  // replaces the full form changes this one too.
  virtual bool CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                           const std::string& option, CWhyCstInfo& why);
  // Adds the (feature, option) pairs that the change requires; true when the
  // change can be made.
  virtual bool ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                             const std::string& option, CFinalSolutionsInfo& solutions) = 0;
  // Recomputes the level of every feature; true.
  virtual bool UpdateConstraintLevels() = 0;
  // The level of the last UpdateConstraintLevels; 0 when none applies. At 9
  // the user interface disables a feature's control, at 10 it hides it.
  virtual int32_t GetConstraintLevel(const std::string& feature) = 0;
  // Evaluates the macro (a text starting with '@') for the feature context
  // and appends the option keywords it names; true when it gave a result.
  virtual bool EvaluateMacro(const std::string& macro, const std::string& feature,
                             std::vector<std::string>& options) = 0;
  // Checks the change through this object's own short CheckChange, filling
  // `why`, and makes the action of the resulting kind (null when none is
  // made).
  virtual std::unique_ptr<CConstraintAction> CreateAction(const std::string& feature, const std::string& option,
                                                          CWhyCstInfo& why) = 0;
  virtual CCstDMM* GetCstDMM() = 0;
  // False for 6, 9 and 10.
  virtual bool IsKindAllowed(int32_t kind) = 0;
};

// The handler over the constraint arrays of one device description.
class CCstHandler : public ICstHandler {
 public:
  // A new handler over the description's "*ConstraintsArray:" and
  // "*ForcedConstraintsArray:" entries for that manager; null without a
  // description (there are no rules to check) or when memory runs out.
  static std::unique_ptr<ICstHandler> Create(CDeviceDescription_PlugIn_bin* description, IDeviceModelMgr* manager);

  ~CCstHandler() override;
  bool GetConstrainedFeatures(const DEVMODEW* devmode, DWORD devmodeSize, CCstFeaturesInfo& features) override;
  bool GetConstrainedOptions(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                             CCstOptionsInfo& options) override;
  bool CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature, const std::string& option,
                   CWhyCstInfo& why, bool clear) override;
  bool CheckChangeWithSwitches(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                               const std::string& option, CWhyCstInfo& why) override;
  using ICstHandler::CheckChange;
  bool ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                     const std::string& option, CFinalSolutionsInfo& solutions) override;
  bool UpdateConstraintLevels() override;
  int32_t GetConstraintLevel(const std::string& feature) override;
  bool EvaluateMacro(const std::string& macro, const std::string& feature,
                     std::vector<std::string>& options) override;
  std::unique_ptr<CConstraintAction> CreateAction(const std::string& feature, const std::string& option,
                                                  CWhyCstInfo& why) override;
  CCstDMM* GetCstDMM() override;
  bool IsKindAllowed(int32_t kind) override;

  // Points the trial-value layer at another manager and clears it.
  virtual void ResetTrialValues(IDeviceModelMgr* manager);
  // Tests one change against the forced or the normal rule list.
  virtual bool TestChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                          const std::string& option, CWhyCstInfo& why, bool forced, bool clear);
  virtual void Initialize(IDeviceModelMgr* manager);
  virtual void LoadConstraints();
  virtual void LoadForcedConstraints();
  // One step of a resolution cascade (at most 20 levels deep).
  virtual bool ResolveStep(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                           const std::string& option, bool forced, unsigned depth);
  // True for 1 to 4.
  virtual bool IsChangeKind(int32_t kind);

 protected:
  explicit CCstHandler(CDeviceDescription_PlugIn_bin* description);

 private:
  CDeviceDescription_PlugIn_bin* description_;  // not owned
  std::unique_ptr<CCstDMM> dmm_;
  std::unique_ptr<CDXDAccess> access_;
  std::list<std::unique_ptr<CConstraintsArray>> arrays_;
  std::list<std::unique_ptr<CConstraintsArray>> forcedArrays_;
  CCstFeaturesInfo levels_;
};

// The resolution that the data manager, the actions and the handler wrappers
// use: the handler's ResolveChange, then, for a customised driver, the
// follow-up that keeps locked features unchanged: a resolution that would
// change a locked feature is refused, with the flags of `solutions` saying
// why (a locked feature, one that is an installable option) and, for a
// change of "PaperSize", the replacement paper size in `solutions` with its
// flag set. False for a null handler.
bool ResolveChangeWithFollowUp(ICstHandler* handler, const DEVMODEW* devmode, DWORD devmodeSize,
                               const std::string& feature, const std::string& option,
                               CFinalSolutionsInfo& solutions);

// Evaluates a constraint macro of the description against the manager's
// current settings without a handler. True, with the option keywords the
// macro names appended, when the text is a macro of the description that
// reaches a result; false with `options` untouched otherwise.
bool EvaluateConstraintMacro(CDeviceDescription_PlugIn_bin* description, IDeviceModelMgr* manager,
                             const std::string& macro, const std::string& feature,
                             std::vector<std::string>& options);

}  // namespace Kzpf
