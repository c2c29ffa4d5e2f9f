// Constraint actions: the object that carries out one change of a feature to
// an option, chosen by the kind that the handler's check found. It sets the
// value directly, applies the change with its solutions silently, informs
// the user, asks the user, or refuses with a message.
//
// The data manager's ChangeOption runs Execute (with the messages its
// creator makes), ChangeOptionSilently runs ExecuteSilently; both delete the
// action afterwards. The order of the virtual operations is part of the
// contract; other parts derive their own actions from these classes.
//
// A change that is refused or that the user declines leaves the settings as
// they were, except that a replacement paper size that the customised-driver
// follow-up chose is applied although the change itself is refused.
#pragma once

#include <memory>
#include <cstdint>
#include <string>

#include "CstRecords.h"

namespace Kzpf {

class CCstMessageCreator;
class ICstHandler;
class IDeviceModelMgr;

class CConstraintAction {
 public:
  explicit CConstraintAction(int32_t kind) : kind_(kind) {}
  CConstraintAction(const CConstraintAction&) = delete;
  CConstraintAction& operator=(const CConstraintAction&) = delete;

  virtual ~CConstraintAction() = default;
  // Carries out the change of this action's kind, showing the messages the
  // creator makes; `why` is the record the handler's check filled. True when
  // the change was made.
  virtual bool Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager,
                       CWhyCstInfo& why, ICstHandler* handler, CCstMessageCreator* creator) = 0;
  // The change without messages: resolves it with ResolveChangeWithFollowUp
  // and applies the solutions; on a failed resolution the solutions are
  // applied only when a replacement paper size was chosen, and the answer is
  // false.
  virtual bool ExecuteSilently(const std::string& feature, const std::string& option, IDeviceModelMgr* manager,
                               ICstHandler* handler);
  // Sets every pair in order through the manager's SetValue, each even after
  // an earlier one failed; true when every write succeeded.
  virtual bool ApplySolutions(IDeviceModelMgr* manager, const CstFeatureOptionList& pairs);

  int32_t GetKind() const { return kind_; }

 private:
  int32_t kind_;
};

// The action for a kind: 0 and 5 normal, 1 silent change, 2 change, 3
// selection change, 4 selection, 6 not allowed, any other no solution.
std::unique_ptr<CConstraintAction> CreateConstraintAction(int32_t kind);

// Kinds 0 and 5: sets the value directly, without resolution or message.
class CConstraintAction_Normal : public CConstraintAction {
 public:
  explicit CConstraintAction_Normal(int32_t kind) : CConstraintAction(kind) {}
  bool Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager, CWhyCstInfo& why,
               ICstHandler* handler, CCstMessageCreator* creator) override;
  bool ExecuteSilently(const std::string& feature, const std::string& option, IDeviceModelMgr* manager,
                       ICstHandler* handler) override;
};

// Kind 1: resolves and applies without a question.
class CConstraintAction_SilentChange : public CConstraintAction {
 public:
  CConstraintAction_SilentChange() : CConstraintAction(kCstSilentChange) {}
  bool Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager, CWhyCstInfo& why,
               ICstHandler* handler, CCstMessageCreator* creator) override;
};

// Kind 2: resolves, informs the user, applies.
class CConstraintAction_Change : public CConstraintAction {
 public:
  CConstraintAction_Change() : CConstraintAction(kCstChange) {}
  bool Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager, CWhyCstInfo& why,
               ICstHandler* handler, CCstMessageCreator* creator) override;
};

// Kind 3: resolves, asks with the reasons and solutions, applies.
class CConstraintAction_SelectionChange : public CConstraintAction {
 public:
  CConstraintAction_SelectionChange() : CConstraintAction(kCstSelectionChange) {}
  bool Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager, CWhyCstInfo& why,
               ICstHandler* handler, CCstMessageCreator* creator) override;
};

// Kind 4: resolves, asks with the solutions, applies.
class CConstraintAction_Selection : public CConstraintAction {
 public:
  CConstraintAction_Selection() : CConstraintAction(kCstSelection) {}
  bool Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager, CWhyCstInfo& why,
               ICstHandler* handler, CCstMessageCreator* creator) override;
};

// Kind 6: shows the refusal and answers false; silently just false.
class CConstraintAction_NotAllow : public CConstraintAction {
 public:
  CConstraintAction_NotAllow() : CConstraintAction(kCstNotAllow) {}
  bool Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager, CWhyCstInfo& why,
               ICstHandler* handler, CCstMessageCreator* creator) override;
  bool ExecuteSilently(const std::string& feature, const std::string& option, IDeviceModelMgr* manager,
                       ICstHandler* handler) override;
};

// Every other kind: both forms answer false and do nothing.
class CConstraintAction_NoSolution : public CConstraintAction {
 public:
  explicit CConstraintAction_NoSolution(int32_t kind) : CConstraintAction(kind) {}
  bool Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager, CWhyCstInfo& why,
               ICstHandler* handler, CCstMessageCreator* creator) override;
  bool ExecuteSilently(const std::string& feature, const std::string& option, IDeviceModelMgr* manager,
                       ICstHandler* handler) override;
};

}  // namespace Kzpf
