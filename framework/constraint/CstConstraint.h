// The rules of the description: constraint arrays ("*ConstraintsArray:" and
// "*ForcedConstraintsArray:" entries) of "*Constraint:" records that hold
// together. A record names a feature with a target expression, an action
// keyword, the solutions it forces and an optional message name:
//
//   *Constraint: LIST(PaperSize.LIST(A6,Statement),NORMAL,NONE)
//   *Constraint: LIST(Duplex.LIST(DuplexLongEdge),NOTALLOW,NONE)
//   *Constraint: LIST(Resolution.1200dpi,CHANGE,LIST(TonerSave.Off),WARNING_12)
//
// A record of an array applies when every other record of the array matches
// the current settings; records with NORMAL are only such conditions. The
// arrays are read once, when the handler is made.
//
// A record that cannot be read (no '(', fewer than three fields, an action
// keyword the table does not know) is kept in its array but skipped: it
// neither applies nor counts as a condition.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <utility>

#include <windows.h>

#include "CstRecords.h"
#include "CstTarget.h"
#include "DeviceDescription.h"

namespace Kzpf {

class CCstDMM;
class CDXDAccess;

// A record's action keyword as a kind (the table of the rules); false for a
// keyword the table does not know. "DIMOUTNOTALLOW" reads as NOTALLOW or
// DIMOUT by the description's "*DimoutNotAllowPolicy:".
bool ParseConstraintAction(const std::string& keyword, CCstDMM* dmm, int32_t& kind);

// The fields of a record's value: from just after the first '(' to the
// last character, split at commas outside parentheses.
std::vector<std::string> SplitConstraintValue(const std::string& value);

class CConstraint {
 public:
  CConstraint(CCstDMM* dmm, CDXDAccess* access);
  CConstraint(const CConstraint&) = delete;
  CConstraint& operator=(const CConstraint&) = delete;

  virtual ~CConstraint();
  virtual int32_t GetActionKind() const;
  virtual int GetTargetKind() const;
  virtual const std::string& GetFeature() const;
  // The text-length test of the record's term for the feature.
  virtual bool TestText(const std::string& feature, const std::u16string& text);
  // Whether the record's target holds the option of the feature.
  virtual bool Matches(const std::string& feature, const std::string& option);
  // The options the target names, with the action kind as level.
  virtual bool AddConstrainedOptions(CCstOptionsInfo& options);
  // The feature's current value as a reason.
  virtual bool AddCurrentValueAsReason(CWhyCstInfo& why);
  // Raises the kind (unless MARKED), sets the message name and adds the
  // solutions, resolved now.
  virtual bool CollectSolutions(CWhyCstInfo& why);
  // The switch readings of the check in progress.
  virtual bool AddSwitchReasons(CWhyCstInfo& why);
  // Reads the entry's value and parses it; true.
  virtual bool Load(const DxdNodeKey& entry);

  // Parses a record's text (Load's work); true.
  bool Parse(const std::string& value);
  // False for a record that cannot be read: it is skipped everywhere.
  bool IsUsable() const { return usable_; }
  const std::string& GetMessageName() const { return messageName_; }
  // The solutions as stored: a value resolved at loading, or a word
  // ("CURRENT_PAPERSIZE", "CURRENT_OUTPUTPAPERSIZE", "@macro") resolved when
  // the record applies.
  const std::list<std::pair<std::string, std::string>>& GetSolutions() const { return solutions_; }

 private:
  void ParseSolution(const std::string& item);
  // A solution's value when the record applies; false to skip it.
  bool ResolveSolution(const std::string& feature, const std::string& value, std::string& resolved);

  CCstDMM* dmm_;        // not owned
  CDXDAccess* access_;  // not owned
  int32_t actionKind_ = kCstNormal;
  int targetKind_ = kCstTargetWholeFeature;
  std::string feature_;
  std::unique_ptr<CTarget> target_;
  std::list<std::pair<std::string, std::string>> solutions_;
  std::string messageName_;
  bool notSameAsPaperSize_ = false;
  bool usable_ = false;
};

class CConstraintsArray {
 public:
  // A new array loaded from the entry's "*Constraint:" children.
  static std::unique_ptr<CConstraintsArray> Create(CDXDAccess* access, CCstDMM* dmm, const DxdNodeKey& entry);

  CConstraintsArray(CDXDAccess* access, CCstDMM* dmm);
  CConstraintsArray(const CConstraintsArray&) = delete;
  CConstraintsArray& operator=(const CConstraintsArray&) = delete;

  virtual ~CConstraintsArray();
  // Every whole-feature record whose other conditions hold: its feature at
  // the record's level. True.
  virtual bool AddConstrainedFeatures(const DEVMODEW* devmode, DWORD devmodeSize, CCstFeaturesInfo& features);
  // Every record of the feature whose other conditions hold: the options
  // its target names at the record's level. True.
  virtual bool AddConstrainedOptions(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                     CCstOptionsInfo& options);
  // Every record that the change to the option triggers adds the reasons of
  // the array's conditions and its own solutions. True.
  virtual bool CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                           const std::string& option, CWhyCstInfo& why);
  virtual bool Load(const DxdNodeKey& entry);
  // Whether every other condition of the array holds for the current
  // values (trial values included).
  virtual bool AllOthersHold(const CConstraint& constraint);
  virtual bool AddSwitchReasons(CWhyCstInfo& why);

  const std::list<std::unique_ptr<CConstraint>>& GetConstraints() const { return constraints_; }

 private:
  CDXDAccess* access_;  // not owned
  CCstDMM* dmm_;        // not owned
  std::list<std::unique_ptr<CConstraint>> constraints_;
};

}  // namespace Kzpf
