// The constraint-handler wrappers (declared in CstHandlerOverride.h): the
// action a wrapper makes from its own check, and the output-bin handler's
// resolution, which proposes the output bin that fits the installed
// finishers and the current output and finishing settings.
#include <cstdint>
#include <string>
#include <vector>

#include "ConstraintAction.h"
#include "CstHandlerOverride.h"
#include "DeviceModelMgr.h"
#include "FeatureState.h"
#include "FinishingCodes.h"

namespace Kzpf {

namespace {

// The settings that decide the output bin, read once per resolution.
struct OutputConfiguration {
  uint8_t finisher = 0;
  // True for all texts but "False", so a value that can't be read counts as a stacker.
  bool stacker = false;
  uint8_t outputMethod = 0;
  bool offsetCatchTray = false;
  // Likewise true unless the setting reads "None".
  bool offsetStacking = false;
  WORD stapleCode = 0;
  // 0 for "None", 1 for "Poster", kPageLayoutOther for the rest.
  uint8_t pageLayout = 0;
  bool bookletFoldAndStaple = false;
  WORD punchCode = 0;
  WORD foldingCode = 0;
  bool innerOutputTray = false;
  bool interposer = false;
  bool coilPunch = false;
  bool perfectBinding = false;
};

// Finisher codes.
constexpr uint8_t kFinisherNone = 0;
constexpr uint8_t kFinisherLight = 1;
constexpr uint8_t kFinisherB = 2;
constexpr uint8_t kFinisherC = 3;
constexpr uint8_t kFinisherD = 4;
constexpr uint8_t kFinisherCBooklet = 5;
constexpr uint8_t kFinisherDFold = 6;
constexpr uint8_t kFinisherSB = 7;
constexpr uint8_t kFinisherA = 10;
// For names outside the table and for a finisher that can't be read. It is not the same as
// kFinisherNone: ChooseOutputBin() sends it to CenterTray without looking at the stacker or the
// inner tray.
constexpr uint8_t kFinisherOther = 15;

// Output-method codes beyond the mail bins (3 to 12).
constexpr uint8_t kOutputNone = 0;
constexpr uint8_t kOutputLargeStack = 1;
constexpr uint8_t kOutputFaceUp = 2;
// The ten mail-bin codes must stay consecutive, because the bin number is worked out from the
// distance to this one.
constexpr uint8_t kOutputMailBin1 = 3;
constexpr uint8_t kOutputMailBin10 = 12;
constexpr uint8_t kOutputFaceDown = 13;
constexpr uint8_t kOutputTop = 14;
constexpr uint8_t kOutputHCStack = 18;

constexpr uint8_t kPageLayoutOther = 2;  // neither "None" nor "Poster"

// A committed value as text; empty when it cannot be read.
std::string Read(IDeviceModelMgr* manager, const char* feature) {
  std::string value;
  // A failed read must leave an empty text whatever the call wrote. In the comparisons below,
  // empty makes a == test false and a != test true, so the direction of each test sets the default
  // of its setting.
  if (FAILED(manager->GetValue(std::string(feature), value))) value.clear();
  return value;
}

uint8_t FinisherCode(const std::string& text) {
  struct Row {
    const char* text;
    uint8_t code;
  };
  static constexpr Row kRows[] = {{"None", kFinisherNone},       {"Light", kFinisherLight},
                                  {"BFinisher", kFinisherB},      {"CFinisher", kFinisherC},
                                  {"DFinisher", kFinisherD},      {"CFinisherBooklet", kFinisherCBooklet},
                                  {"DFinisherFold", kFinisherDFold}, {"SBFinisher", kFinisherSB},
                                  {"AFinisher", kFinisherA}};
  for (const Row& row : kRows) {
    if (text == row.text) return row.code;
  }
  return kFinisherOther;
}

uint8_t OutputMethodCode(const std::string& text) {
  if (text == "LargeStack") return kOutputLargeStack;
  if (text == "FaceUp") return kOutputFaceUp;
  // Tested on its own, as the rule below takes a single digit.
  if (text == "MailBin10") return kOutputMailBin10;
  // The length is checked first, so text[7] exists. "MailBin4" gives 3 + 3 = 6; "MailBin0" fits no
  // rule and ends as kOutputNone.
  if (text.size() == 8 && text.compare(0, 7, "MailBin") == 0 && text[7] >= '1' && text[7] <= '9') {
    return static_cast<uint8_t>(kOutputMailBin1 + (text[7] - '1'));
  }
  if (text == "FaceDown") return kOutputFaceDown;
  if (text == "Top") return kOutputTop;
  if (text == "HCStack") return kOutputHCStack;
  return kOutputNone;  // "None" and every other text
}

// Reads all settings up front, so that the choice below works on one set of values and the order
// of its tests does not matter to the reads.
OutputConfiguration ReadOutputConfiguration(IDeviceModelMgr* manager) {
  OutputConfiguration c;
  c.finisher = FinisherCode(Read(manager, "Finisher"));
  c.stacker = Read(manager, "Stacker") != "False";
  c.outputMethod = OutputMethodCode(Read(manager, "OutputMethod"));
  c.offsetCatchTray = Read(manager, "OffsetCatchTray") == "True";
  c.offsetStacking = Read(manager, "OffsetStacking") != "None";
  c.stapleCode = GetStaplePositionCode(manager);
  const std::string pageLayout = Read(manager, "PageLayout");
  c.pageLayout = pageLayout == "None" ? 0 : pageLayout == "Poster" ? 1 : kPageLayoutOther;
  c.bookletFoldAndStaple = Read(manager, "BookletFinishing") == "FoldAndStaple";
  // A tray setting counts only while its cover or separator is switched on; "Interposer" left over
  // in an unused tray setting has no effect.
  const bool interposerCover =
      (Read(manager, "AddFrontCover") == "On" && Read(manager, "FrontCoverTray") == "Interposer") ||
      (Read(manager, "AddBackCover") == "On" && Read(manager, "BackCoverTray") == "Interposer") ||
      (Read(manager, "InsertSeparators") == "On" && Read(manager, "SeparatorTray") == "Interposer");
  c.interposer = interposerCover || Read(manager, "Separators") == "Tray8" || Read(manager, "SP_CNST_6868") == "True";
  c.punchCode = GetPunchPositionCode(manager);
  c.foldingCode = GetFoldingCode(manager);
  c.innerOutputTray = Read(manager, "InnerOutputTray") == "True";
  const std::string punch = Read(manager, "PunchHoleInMenu");
  c.coilPunch = punch == "CoilPunch" || punch == "CoilPunchTab";
  c.perfectBinding = Read(manager, "EnablePerfectBinding") == "True";
  return c;
}

// A bi-fold staple is left out because most finishers send it to the booklet tray, not to the
// finisher tray; its users test for it separately.
bool IsStapled(const OutputConfiguration& c) { return c.stapleCode != 0 && c.stapleCode != kStapleBiFold; }
bool IsBookletLayout(const OutputConfiguration& c) {
  return c.pageLayout == kPageLayoutOther && c.bookletFoldAndStaple;
}
bool IsBiFold(const OutputConfiguration& c) {
  return c.foldingCode == kFoldBiFoldSingle || c.foldingCode == kFoldBiFoldMultiple;
}

// The side tray of the A finisher takes only the paper sizes that the rules
// let out there: the paper-size feature of the job's output decides.
std::string ChooseAFinisherBin(IDeviceModelMgr* manager, ICstHandler* handler) {
  // Just the text "False" ends the choice here; a side tray setting that can't be read goes on to
  // the paper-size test.
  if (Read(manager, "SideOutputTray") == "False") return "FinisherTray";
  std::string sizeFeature;
  std::string pdl;
  // Settles which of the two paper features describes the sheet that comes out: the output size
  // when the job is scaled to another page, the original size otherwise. The PCL and RHDL jobs
  // tell this by FitToNewPage, KOVA jobs by OutputPaperSize itself.
  if (SUCCEEDED(manager->GetValue(std::string("PDLKind"), pdl))) {
    std::string value;
    if (pdl == "PCL" || pdl == "RHDL") {
      if (SUCCEEDED(manager->GetValue(std::string("FitToNewPage"), value))) {
        sizeFeature = value == "On" ? "OutputPaperSize" : "PaperSize";
      }
    } else if (pdl == "KOVA") {
      if (SUCCEEDED(manager->GetValue(std::string("OutputPaperSize"), value))) {
        sizeFeature = value == "SameAsPaperSize" ? "PaperSize" : "OutputPaperSize";
      }
    }
  }
  std::vector<std::string> sizes;
  // Without a list of sizes from the rules there is nothing to compare with, so the finisher tray
  // is the fallback.
  if (!handler->EvaluateMacro("@CM_PaperSize_All_CanOutput_OutputBin_AFinisher", sizeFeature, sizes) ||
      sizes.empty()) {
    return "FinisherTray";
  }
  std::string current;
  if (FAILED(manager->GetValue(sizeFeature, current))) return "FinisherTray";
  for (const std::string& size : sizes) {
    if (size == current) return "FinisherTray";
  }
  return "SideTray";
}

// Decides in three stages, and the first that answers wins: a job saved to a mailbox, then an
// explicit output method, then the finisher with the stapling, folding, punching and offset
// settings.
std::string ChooseOutputBin(IDeviceModelMgr* manager, ICstHandler* handler, const OutputConfiguration& c) {
  if (Read(manager, "JobType") == "SaveToMailBox") {
    switch (c.finisher) {
      case kFinisherB:
      case kFinisherC:
      case kFinisherCBooklet:
      case kFinisherSB:
        return "CenterTrayALT";
      case kFinisherA:
        return "FinisherTray";
      default:
        return "CenterTray";
    }
  }

  if (c.outputMethod >= kOutputMailBin1 && c.outputMethod <= kOutputMailBin10) {
    // Turns the code back into its number: MailBin4 has code 6, and 6 - 3 + 1 = 4 gives
    // "MainBin4".
    return "MainBin" + std::to_string(c.outputMethod - kOutputMailBin1 + 1);
  }
  switch (c.outputMethod) {
    case kOutputLargeStack:
      return "FinisherTray";
    case kOutputFaceUp:
      return "SideTray";
    case kOutputFaceDown:
      return c.finisher == kFinisherNone && c.innerOutputTray ? "CenterTrayUpper" : "CenterTray";
    case kOutputTop:
      return c.finisher != kFinisherNone ? "TopTray" : "CenterTray";
    case kOutputHCStack:
      return "HCSTray";
    // The one method that leaves the choice to the finisher.
    case kOutputNone:
      break;  // by the finisher, below
    default:
      return "CenterTray";
  }

  std::string bin = "CenterTray";
  switch (c.finisher) {
    case kFinisherNone:
      if (c.stacker) return c.perfectBinding ? "PerfectBindingTray" : "HCSTopTray";
      return c.innerOutputTray ? "CenterTrayLower" : "CenterTray";

    case kFinisherLight:
      // Offset stacking needs the finisher tray only if the catch tray can't do the offset itself,
      // so offset stacking with an offset catch tray still goes to CenterTray.
      if (!IsStapled(c) && (!c.offsetStacking || c.offsetCatchTray)) return "CenterTray";
      return "FinisherTray";

    case kFinisherB:
      bin = "CenterTrayALT";
      // The same condition as for the light finisher, written the other way round.
      if (IsStapled(c) || (c.offsetStacking && !c.offsetCatchTray)) bin = "FinisherTray";
      return bin;

    case kFinisherC:
    case kFinisherCBooklet:
      // The steps run from weak to strong, each replacing the bin before it: the model's default,
      // then punching, then stapling or folding. A punched and stapled job with no offset goes
      // from TopTray to FinisherTray, so the order must stay.
      bin = IsFeatureValueTrue(manager, "*CapSupport_CFIN_DEFAULTOUTBIN_CENTER:") ? "CenterTrayALT" : "TopTray";
      if (c.punchCode != 0) bin = c.offsetStacking ? "FinisherTray" : "TopTray";
      if (IsStapled(c)) {
        bin = "FinisherTray";
      } else if (c.stapleCode == kStapleBiFold || IsBookletLayout(c) || IsBiFold(c)) {
        bin = "BookletTray";
      }
      return bin;

    case kFinisherD:
    case kFinisherDFold:
      // Perfect binding comes before all other finishing of this family.
      if (c.perfectBinding) return "PerfectBindingTray";
      // HCSTopTray needs a stacker and a job without ordinary punching, a Z-folded half sheet or
      // interposer sheets; coil punching is allowed.
      bin = (!c.stacker || (c.punchCode != 0 && !c.coilPunch) || c.foldingCode == kFoldZHalfSheet || c.interposer)
                ? "TopTray"
                : "HCSTopTray";
      // The first test that fits decides. Offset stacking comes last, so it moves a job only when
      // no staple, booklet or fold has claimed it.
      if (IsStapled(c)) {
        bin = "FinisherTray";
      } else if (c.stapleCode == kStapleBiFold || IsBookletLayout(c)) {
        bin = "BookletTray";
      } else if (c.foldingCode == kFoldZTriFold || c.foldingCode == kFoldCTriFold) {
        bin = "FoldTray";
      } else if (IsBiFold(c)) {
        bin = "BookletTray";
      } else if (c.offsetStacking) {
        bin = "FinisherTray";
      }
      return bin;

    case kFinisherSB:
      // A plain job, with no punch, staple, booklet or bi-fold. Any of these sends the job to the
      // finisher tray at once.
      if (c.punchCode == 0 && c.stapleCode == 0 && !IsBookletLayout(c) && !IsBiFold(c)) {
        bin = "CenterTrayALT";
        if (c.offsetStacking) {
          std::string type;
          const bool offsetUse =
              SUCCEEDED(manager->GetGlobalAttribute(std::string("*SBFinisherType:"), type)) && type == "USEFOROFFSET";
          // A finisher set up for offset does the offset itself, even when an offset catch tray is
          // present; otherwise the catch tray keeps the job in the bin chosen above.
          if (offsetUse || !c.offsetCatchTray) bin = "FinisherTray";
        }
        return bin;
      }
      return "FinisherTray";

    case kFinisherA:
      return ChooseAFinisherBin(manager, handler);

    default:
      return "CenterTray";
  }
}

// Whether the printer's "OutputBin" offers the bin at all.
bool IsOfferedBin(IDeviceModelMgr* manager, const std::string& bin) {
  std::vector<std::string> bins;
  // A list that can't be read counts as not offering the bin, so the present setting is kept.
  if (FAILED(manager->GetOptionList(std::string("OutputBin"), bins, 0))) return false;
  for (const std::string& offered : bins) {
    if (offered == bin) return true;
  }
  return false;
}

}  // namespace

// The change is checked through this object's own short check, so that a
// subclass's replacement of the full check decides the action too.
std::unique_ptr<CConstraintAction> CCstHandler_Override::CreateAction(const std::string& feature,
                                                                      const std::string& option, CWhyCstInfo& why) {
  // Fills the caller's reasons as well; the kind must be read after this call.
  CheckChange(nullptr, 0, feature, option, why);
  return CreateConstraintAction(why.GetKind());
}

// Looks at the stored settings as a whole and not at the change passed in, so the answer is the
// same whichever feature was changed.
bool CCstHandler_OutputBin::ResolveChange(const DEVMODEW* /*devmode*/, DWORD /*devmodeSize*/,
                                          const std::string& /*feature*/, const std::string& /*option*/,
                                          CFinalSolutionsInfo& solutions) {
  if (manager_ == nullptr) return true;  // nothing to read: nothing to correct
  const OutputConfiguration config = ReadOutputConfiguration(manager_);
  const std::string current = Read(manager_, "OutputBin");
  // The handler passes itself along because the A finisher's choice evaluates a macro of the
  // description.
  const std::string bin = ChooseOutputBin(manager_, this, config);
  // The bins are those of the finisher family; a printer whose "OutputBin"
  // does not offer the chosen one keeps its own setting rather than being
  // set to a bin it does not have.
  if (bin != current && IsOfferedBin(manager_, bin)) solutions.SetSolution("OutputBin", bin);
  // Success also when nothing was proposed; the caller learns from the solutions whether a bin has
  // to be set.
  return true;
}

}  // namespace Kzpf
