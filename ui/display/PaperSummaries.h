// The paper and finishing summaries: read-only multi-line fields that show
// the current paper (size, colour, type, tray, covers, separators) and
// finishing (staple, punch, fold, collate) in the model's own display texts,
// rebuilt on every refresh; and the paper texts the tray menus share (a
// custom size, a name without its bracketed part, the sizes loaded in more
// than one tray).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "FeatureControls.h"
#include "PaperTexts.h"

namespace Kzpf {

class IDataMgr;

class CEditBox_PaperSummary : public CEditBox_Summary {
 public:
  using CEditBox_Summary::CEditBox_Summary;
  // The text made afresh from the settings; 1.
  LRESULT Update(CMsgInfo& msg) override;
  // "MN_SelectPaper" for the paper-output tab's summary while its selection
  // button is enabled (or the layout has none); empty otherwise.
  std::string GetSummaryMenuName() override;
  std::u16string BuildText();

 private:
  std::u16string Label(UINT id);
  std::u16string Variant(const std::u16string& text) const { return SelectTextVariant(text); }
  std::u16string OptionName(const std::string& feature, const std::string& option);
  std::u16string SequenceSuffix(const std::string& option);
  std::u16string Brackets(const std::u16string& inner);
  std::u16string TrayDetails(const std::string& tray);
  std::u16string PaperSizeText(const std::string& feature);
  std::u16string PaperTypeText(const std::string& feature, const char* kind, UINT delimiters);
  bool FeatureLine(const std::string& key, std::u16string& line);
  bool MixedSizeLine(std::u16string& line);
  bool TrayLine(std::u16string& line);
  bool CoverLine(const char* onOff, const char* trayFeature, UINT label, std::u16string& line);
  bool TransparencyLine(std::u16string& line);

  std::u16string multiTray_;
};

class CEditBox_FinishingSummary : public CEditBox_Summary {
 public:
  using CEditBox_Summary::CEditBox_Summary;
  LRESULT Update(CMsgInfo& msg) override;
  std::string GetSummaryMenuName() override;
  std::u16string BuildText();
};

}  // namespace Kzpf
