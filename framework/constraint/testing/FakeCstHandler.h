// Test doubles of the constraint engine: a constraint handler whose answers
// a test programs, and the action it hands out. Both record what they were
// asked, so a test can check what the code under test passed on.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ConstraintAction.h"
#include "CstHandler.h"

namespace Kzpf::cstfake {

// What a FakeConstraintAction was asked; shared with the test, so it stays
// readable after the code under test deleted the action.
struct FakeActionLog {
  int32_t kind = 0;
  int executeCalls = 0;
  int executeSilentlyCalls = 0;
  std::string feature;
  std::string option;
  IDeviceModelMgr* manager = nullptr;
  ICstHandler* handler = nullptr;
  CCstMessageCreator* creator = nullptr;
  int32_t whyKind = -1;  // the kind of the record handed to Execute
  bool deleted = false;
};

// Answers Execute and ExecuteSilently with `result`; when `applies` is set
// and the result is true, it first writes the option through the manager's
// SetValue, as a normal action does.
class FakeConstraintAction : public CConstraintAction {
 public:
  FakeConstraintAction(int32_t kind, bool result, bool applies, std::shared_ptr<FakeActionLog> log);
  ~FakeConstraintAction() override;
  bool Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager, CWhyCstInfo& why,
               ICstHandler* handler, CCstMessageCreator* creator) override;
  bool ExecuteSilently(const std::string& feature, const std::string& option, IDeviceModelMgr* manager,
                       ICstHandler* handler) override;

 private:
  bool Run(const std::string& feature, const std::string& option, IDeviceModelMgr* manager);

  bool result_;
  bool applies_;
  std::shared_ptr<FakeActionLog> log_;
};

// One call the fake handler received, with its arguments.
struct FakeCstCall {
  std::string operation;  // "CheckChange", "CheckChangeWithSwitches", "ResolveChange", ...
  // The feature keyword (EvaluateMacro: the feature context).
  std::string feature;
  std::string option;  // EvaluateMacro: the macro text
  bool clear = false;  // the full CheckChange's flag
  const DEVMODEW* devmode = nullptr;
  DWORD devmodeSize = 0;
};

// A handler whose answers the test programs. Unprogrammed questions get the
// answers of a description without rules: kind 0, no reasons or solutions,
// a resolution that only changes the feature itself, level 0, no macro.
class FakeCstHandler : public ICstHandler {
 public:
  FakeCstHandler();
  ~FakeCstHandler() override;

  // ---- Programming ----
  // The record CheckChange (every form) fills for the change.
  void SetCheckResult(const std::string& feature, const std::string& option, const CWhyCstInfo& why);
  // What ResolveChange answers for the change and the pairs it adds; with
  // `alternativePaperSize` it also raises that flag of the solutions.
  void SetResolveResult(const std::string& feature, const std::string& option, bool result,
                        const CstFeatureOptionList& pairs, bool alternativePaperSize = false);
  void SetConstrainedFeatures(const CCstFeaturesInfo& features);
  void SetConstrainedOptions(const std::string& feature, const CCstOptionsInfo& options);
  // The level UpdateConstraintLevels makes visible for the feature.
  void SetConstraintLevel(const std::string& feature, int32_t level);
  void SetMacroResult(const std::string& macro, const std::string& feature, const std::vector<std::string>& options);
  // What the actions of CreateAction answer, and whether they write the
  // option through the manager before answering true.
  void SetActionResult(bool result, bool applies = true);

  // ---- What happened ----
  const std::vector<FakeCstCall>& Calls() const { return calls_; }
  // The log of the last action CreateAction made (null before the first).
  std::shared_ptr<FakeActionLog> LastAction() const { return lastAction_; }

  // ---- ICstHandler ----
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
  CCstDMM* GetCstDMM() override { return nullptr; }
  bool IsKindAllowed(int32_t kind) override;

 private:
  using Key = std::pair<std::string, std::string>;
  struct Resolution {
    bool result = true;
    CstFeatureOptionList pairs;
    bool alternativePaperSize = false;
  };

  void Record(const char* operation, const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
              const std::string& option, bool clear = false);
  void Fill(const std::string& feature, const std::string& option, CWhyCstInfo& why) const;

  std::map<Key, CWhyCstInfo> checks_;
  std::map<Key, Resolution> resolutions_;
  CCstFeaturesInfo constrainedFeatures_;
  std::map<std::string, CCstOptionsInfo> constrainedOptions_;
  std::map<std::string, int32_t> programmedLevels_;
  std::map<std::string, int32_t> levels_;
  std::map<Key, std::vector<std::string>> macros_;
  bool actionResult_ = true;
  bool actionApplies_ = true;
  std::shared_ptr<FakeActionLog> lastAction_;
  std::vector<FakeCstCall> calls_;
};

}  // namespace Kzpf::cstfake
