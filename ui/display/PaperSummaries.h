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

namespace Kzpf {

class IDataMgr;

// A custom size value "*Size:<width>,<height>" (thousandths of a millimetre)
// as "210x297mm", or in inches as "8.2x11.6\"" (tenths truncated). Empty for a
// value that is no such size, or whose dimensions are not numbers from 0 to
// 10 metres.
std::u16string FormatCustomSize(const std::string& value, bool inches);

// The text less its last bracketed part for a delimiter pair given as the
// first two characters of `delimiters` ("(" and ")" of "()"): the part
// before the opening one (one trailing blank less) and after the closing
// one. Unchanged when the pair is incomplete, the delimiters are shorter
// than two characters, or the closing one comes first.
std::u16string RemoveBracketedPart(const std::u16string& text, const std::u16string& delimiters);

// "|name|" for every paper-size name loaded in two or more trays, in
// ascending order of name.
std::u16string GetPaperSizesInMultipleTrays(IDataMgr& data);

// The tray number of the per-tray features for a tray list position
// (counted from 1); none for a position below 1.
std::optional<uint32_t> TrayNumberOfPosition(IDataMgr& data, int64_t position);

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
