// The records that carry the constraint engine's answers: the feature and
// option levels that rules report, why a proposed change conflicts
// (CWhyCstInfo), and the full set of settings a resolved change sets
// (CFinalSolutionsInfo).
//
// Each record owns its entries; they are held by value in ordered lists, so
// copying a record copies its entries and destroying it releases them.
// Keywords are narrow UTF-8 texts compared byte for byte (case matters).
#pragma once

#include <cstdint>
#include <list>
#include <string>

namespace Kzpf {

// One (feature, option) pair with the action kind that produced it.
struct CstFeatureOption {
  std::string feature;
  std::string option;
  int32_t kind = 0;
};

// One option of a feature that rules restrict.
struct CstOptionLevel {
  std::string option;
  int32_t level = 0;  // the action kind of the rule
  std::string messageName;
};

// One feature with its constraint level.
struct CstFeatureLevel {
  std::string feature;
  int32_t level = 0;
};

// The action kinds of the rules; a kind is also the level reported for the
// features and options a rule constrains.
enum CstActionKind : int32_t {
  kCstNormal = 0,
  kCstSilentChange = 1,
  kCstChange = 2,
  kCstSelectionChange = 3,
  kCstSelection = 4,
  kCstMarked = 5,
  kCstNotAllow = 6,
  kCstShow = 7,
  kCstChecked = 8,
  kCstDimout = 9,
  kCstHide = 10,
};

using CstFeatureOptionList = std::list<CstFeatureOption>;
using CstOptionLevelList = std::list<CstOptionLevel>;
using CstFeatureLevelList = std::list<CstFeatureLevel>;

// Levels of 6 and above (NOTALLOW, SHOW, CHECKED, DIMOUT, HIDE) are never
// lowered by a merge with a weaker level.
inline constexpr int32_t kCstStrongLevel = 6;

// The constrained features with their levels, in the order first reported.
class CCstFeaturesInfo {
 public:
  CCstFeaturesInfo() = default;
  CCstFeaturesInfo(const CCstFeaturesInfo&) = default;
  CCstFeaturesInfo& operator=(const CCstFeaturesInfo&) = default;

  virtual ~CCstFeaturesInfo();
  virtual const CstFeatureLevelList& GetList() const;
  // Appends a new feature, or raises a listed feature's level when the new
  // one is higher.
  virtual void Add(const std::string& feature, int32_t level);
  // For a listed feature the incoming level replaces the held one, except
  // that a level below 6 does not replace a held level of 6 or more; new
  // features are appended in the other list's order.
  virtual void Merge(const CCstFeaturesInfo& other);
  virtual void Clear();

 private:
  CstFeatureLevelList entries_;
};

// The restricted options of one feature, each with level and message name.
class CCstOptionsInfo {
 public:
  CCstOptionsInfo() = default;
  CCstOptionsInfo(const CCstOptionsInfo&) = default;
  CCstOptionsInfo& operator=(const CCstOptionsInfo&) = default;

  virtual ~CCstOptionsInfo();
  virtual const CstOptionLevelList& GetList() const;
  // A listed option takes the new level and message name only when its level
  // is lower than the new one; an unlisted option is appended.
  virtual void Add(const std::string& option, int32_t level, const std::string& messageName);
  // A listed option takes the incoming level and message name unless the
  // incoming level is below 6 while the held one is 6 or more; options not
  // listed before the merge are appended afterwards in the other record's
  // order (duplicates among them kept).
  virtual void Merge(const CCstOptionsInfo& other);

 private:
  CstOptionLevelList entries_;
};

// Why a proposed change conflicts: the strongest action kind of the rules
// that fired, the last rule's message name, the reasons (current settings in
// conflict, one per feature), the solutions (settings the rules would force,
// in rule order) and the readings of macro switches.
class CWhyCstInfo {
 public:
  CWhyCstInfo() = default;
  CWhyCstInfo(const CWhyCstInfo&) = default;
  CWhyCstInfo& operator=(const CWhyCstInfo&) = default;

  virtual ~CWhyCstInfo();
  // Empties the three lists, sets the kind to 0 and empties the message name.
  virtual void Clear();
  virtual const CstFeatureOptionList& GetReasons() const;
  virtual const CstFeatureOptionList& GetSwitches() const;
  virtual const CstFeatureOptionList& GetSolutions() const;
  virtual int32_t GetKind() const;
  virtual const std::string& GetMessageId() const;
  virtual void SetKind(int32_t kind);
  virtual void SetMessageId(const std::string& name);
  // Appended unless a reason for the same feature is listed: the first
  // reason of each feature stays.
  virtual void AddReason(const std::string& feature, const std::string& option, int32_t kind);
  virtual void AddSwitch(const std::string& feature, const std::string& option, int32_t kind);
  virtual void AddSolution(const std::string& feature, const std::string& option, int32_t kind);

 private:
  int32_t kind_ = 0;
  CstFeatureOptionList reasons_;
  CstFeatureOptionList solutions_;
  std::string messageName_;
  CstFeatureOptionList switches_;
};

// The settings a resolved change sets (kind always 0), with the flags that
// the follow-up of a customised driver raises.
class CFinalSolutionsInfo {
 public:
  CFinalSolutionsInfo() = default;
  CFinalSolutionsInfo(const CFinalSolutionsInfo&) = default;
  CFinalSolutionsInfo& operator=(const CFinalSolutionsInfo&) = default;

  virtual ~CFinalSolutionsInfo();
  virtual const CstFeatureOptionList& GetSolutions() const;
  // True when an entry has both that feature and that option.
  virtual bool HasSolution(const std::string& feature, const std::string& option) const;
  // Replaces the option of a listed feature in place, else appends.
  virtual void SetSolution(const std::string& feature, const std::string& option);
  // Empties the list; the flags stay.
  virtual void Clear();
  virtual void SetLockedFeatureFlag(bool value);
  virtual bool GetLockedFeatureFlag() const;
  virtual bool GetInstallableOptionFlag() const;
  virtual void SetInstallableOptionFlag(bool value);

 private:
  CstFeatureOptionList solutions_;
  uint8_t lockedFeature_ = 0;
  uint8_t installableOption_ = 0;

 public:
  // Set by the follow-up when it chose a replacement paper size, read by the
  // actions; it has no operation of its own.
  uint8_t alternativePaperSize = 0;
};

}  // namespace Kzpf
