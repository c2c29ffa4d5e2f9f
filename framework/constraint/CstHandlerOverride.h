// Handler wrappers: CCstHandler_Override forwards every operation to the
// handler it wraps, so that a dialog or control can replace only the
// operations it needs for its own feature. CCstHandler_OutputBin replaces
// the resolution with the choice of the output bin that fits the installed
// finishers and the current output and finishing settings.
//
// Both are defined with the data manager (datamgr/CstHandlerWrapper.cpp); the
// device-model manager's print-time preparation makes an output-bin wrapper
// for each job.
#pragma once

#include <memory>

#include "CstHandler.h"

namespace Kzpf {

class CCstHandler_Override : public ICstHandler {
 public:
  // `wrapped` is borrowed and must outlive the wrapper.
  explicit CCstHandler_Override(ICstHandler* wrapped) : wrapped_(wrapped) {}

  ~CCstHandler_Override() override = default;
  bool GetConstrainedFeatures(const DEVMODEW* devmode, DWORD devmodeSize, CCstFeaturesInfo& features) override {
    return GetWrappedHandler()->GetConstrainedFeatures(devmode, devmodeSize, features);
  }
  bool GetConstrainedOptions(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                             CCstOptionsInfo& options) override {
    return GetWrappedHandler()->GetConstrainedOptions(devmode, devmodeSize, feature, options);
  }
  bool CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature, const std::string& option,
                   CWhyCstInfo& why, bool clear) override {
    return GetWrappedHandler()->CheckChange(devmode, devmodeSize, feature, option, why, clear);
  }
  bool CheckChangeWithSwitches(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                               const std::string& option, CWhyCstInfo& why) override {
    return GetWrappedHandler()->CheckChangeWithSwitches(devmode, devmodeSize, feature, option, why);
  }
  // The short check stays the interface's own: this object's full form.
  using ICstHandler::CheckChange;
  // Always with the customised-driver follow-up, on the wrapped handler.
  bool ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                     const std::string& option, CFinalSolutionsInfo& solutions) override {
    return ResolveChangeWithFollowUp(GetWrappedHandler(), devmode, devmodeSize, feature, option, solutions);
  }
  bool UpdateConstraintLevels() override { return GetWrappedHandler()->UpdateConstraintLevels(); }
  int32_t GetConstraintLevel(const std::string& feature) override {
    return GetWrappedHandler()->GetConstraintLevel(feature);
  }
  bool EvaluateMacro(const std::string& macro, const std::string& feature,
                     std::vector<std::string>& options) override {
    return GetWrappedHandler()->EvaluateMacro(macro, feature, options);
  }
  // This object's own short check, then the action of the resulting kind.
  std::unique_ptr<CConstraintAction> CreateAction(const std::string& feature, const std::string& option,
                                                  CWhyCstInfo& why) override;
  CCstDMM* GetCstDMM() override { return wrapped_->GetCstDMM(); }
  bool IsKindAllowed(int32_t kind) override { return GetWrappedHandler()->IsKindAllowed(kind); }

  virtual ICstHandler* GetWrappedHandler() { return wrapped_; }

 private:
  ICstHandler* wrapped_;  // not owned
};

class CCstHandler_OutputBin : public CCstHandler_Override {
 public:
  // Both are borrowed.
  CCstHandler_OutputBin(ICstHandler* wrapped, IDeviceModelMgr* manager)
      : CCstHandler_Override(wrapped), manager_(manager) {}

  // Ignores the feature and the option: records the pair "OutputBin" and the
  // bin that suits the installed output options and the current finishing
  // settings when it differs from the current value. True.
  bool ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                     const std::string& option, CFinalSolutionsInfo& solutions) override;

 private:
  IDeviceModelMgr* manager_;  // not owned
};

}  // namespace Kzpf
