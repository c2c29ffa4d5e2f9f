// The actions that carry a change out, through the data manager's
// ChangeOption as the dialogs call it: set, silent, announced, asked and
// refused changes, what each shows in the message box, and what the user's
// answer does to the settings.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ConstraintAction.h"
#include "CstHandler.h"
#include "CstMessageBox.h"
#include "CstMessageCreator.h"
#include "KzText.h"
#include "TableModelMgr.h"
#include "fresh_machine.h"
#include "qvplat/msgbox.h"
#include "cst_rule_text.h"

namespace Kzpf {
namespace {

using Writes = std::vector<std::pair<std::string, std::string>>;

using csttest::Array;

// One rule per kind, each on its own feature and each with two solutions.
const std::string kRules =
    Array("Silent", {"LIST(Resolution.1200dpi,SILENTCHANGE,LIST(TonerSave.Off,Collate.Off))"}) +
    Array("Change", {"LIST(PaperSize.A6,CHANGE,LIST(Duplex.None,PaperSize.A6,Collate.Off))"}) +
    Array("Ask", {"LIST(TonerSave.On,NORMAL,NONE)", "LIST(Resolution.600dpi,SELECTIONCHANGE,LIST(TonerSave.Off))"}) +
    Array("Confirm", {"LIST(Orientation.Landscape,SELECTION,LIST(Collate.Off))"}) +
    Array("Refuse", {"LIST(PaperSize.A6,NORMAL,NONE)", "LIST(Duplex.DuplexLongEdge,NOTALLOW,NONE)"}) +
    Array("Marked", {"LIST(Collate.On,MARKED,LIST(Duplex.None))"}) +
    Array("Shown", {"LIST(Copies.5,SHOW,NONE)"}) + Array("Checked", {"LIST(Copies.6,CHECKED,NONE)"}) +
    Array("Dimmed", {"LIST(Copies.7,DIMOUT,NONE)"}) + Array("Hidden", {"LIST(Copies.8,HIDE,NONE)"});

// The fixture joins a table of settings, a data manager that holds the message strings, and a
// handler compiled from rule text; scripted boxes answer for the user. A test sets the starting
// values, queues a button with Press where a box is expected, calls Change, and then compares the
// recorded writes and the boxes shown.
class ActionTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    settings_.Add("Resolution", {"600dpi", "1200dpi"});
    settings_.Add("TonerSave", {"Off", "On"});
    settings_.Add("PaperSize", {"A4", "A6"});
    settings_.Add("Duplex", {"None", "DuplexLongEdge"});
    settings_.Add("Collate", {"On", "Off"});
    settings_.Add("Orientation", {"Portrait", "Landscape"});
    settings_.Add("Copies", {"1", "5", "6", "7", "8"});
    settings_.Add("WarningDisplaying", {"Show", "Hide"});
    // Message texts quote display names, so these features are named after themselves to give
    // predictable texts. Copies gets no name here: its rules end without a box.
    for (const char* feature : {"Resolution", "TonerSave", "PaperSize", "Duplex", "Collate", "Orientation"}) {
      settings_.Get(feature).displayName = Kzpf::Utf8ToWide(feature);
    }
    // Captions stand in brackets, and the texts take their inserts at %1 and %2. 4106 is the line
    // used for one listed setting, so Collate with Off becomes "- Collate: Off".
    data_.strings = {{4011, u"[not allowed]"},       {4012, u"%1 to %2 is not allowed with:\n"},
                     {4013, u"[confirm]"},           {4014, u"%1 to %2 conflicts with:\n"},
                     {4015, u"and changes:\n"},      {4106, u"- %1: %2\n"},
                     {4127, u"[changed]"},           {4128, u"These settings changed:\n"},
                     {4158, u"[locked]"},            {4159, u"A locked setting would change."},
                     {4160, u"[locked option]"},     {4161, u"A locked option would change."}};
    data_.SetDeviceModelMgr(&settings_);
    // A failed assertion inside Rules leaves that helper alone, but it counts as a fatal failure
    // during SetUp, and googletest then skips the test body.
    Rules(kRules);
  }
  // Replaces the whole rule set. ASSERT macros need a function that returns void, so a test that
  // calls this wraps it in ASSERT_NO_FATAL_FAILURE to stop when the text does not compile. The new
  // handler is built on the new description, and the data manager must then be given it in place
  // of the old one.
  void Rules(const std::string& text) {
    description_ = cstfake::CompileDescriptionText(text);
    ASSERT_NE(description_, nullptr);
    handler_ = CCstHandler::Create(description_.get(), &settings_);
    ASSERT_NE(handler_, nullptr);
    data_.SetCstHandler(handler_.get());
  }
  // Clearing the writes first limits a test's expectation to this one change. The cast picks the
  // ChangeOption overload that takes an owner window; a bare nullptr would fit the overload taking
  // a message creator just as well.
  bool Change(const std::string& feature, const std::string& option) {
    settings_.writes.clear();
    return data_.ChangeOption(feature, option, handler_.get(), static_cast<HWND>(nullptr));
  }

  // Members are destroyed in reverse order, so the handler goes before the description and the
  // settings whose addresses it was given. Keep these declarations in this order.
  cstfake::TableModelMgr settings_;
  cstfake::TableDataMgr data_;
  std::unique_ptr<CDeviceDescription_PlugIn_bin> description_;
  std::unique_ptr<ICstHandler> handler_;
  qvplat::ScriptedMessageBoxes boxes_;
};

TEST_F(ActionTest, NoRuleSetsTheValueDirectly) {
  EXPECT_TRUE(Change("Orientation", "Portrait"));
  // Orientation.Portrait stands in none of the rules, so the request itself is the single write.
  EXPECT_EQ(settings_.writes, (Writes{{"Orientation", "Portrait"}}));
  // MARKED only marks: its solutions are not applied.
  EXPECT_TRUE(Change("Collate", "On"));
  EXPECT_EQ(settings_.writes, (Writes{{"Collate", "On"}}));
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(ActionTest, SilentChangeAppliesEveryResolvedSetting) {
  settings_.Set("TonerSave", "On");
  EXPECT_TRUE(Change("Resolution", "1200dpi"));
  // The rule names TonerSave and Collate but not Resolution; the requested setting is added to the
  // solutions and written with them. The expected order is by feature name, not the order in the
  // rule.
  EXPECT_EQ(settings_.writes, (Writes{{"Collate", "Off"}, {"Resolution", "1200dpi"}, {"TonerSave", "Off"}}));
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(ActionTest, ChangeTellsTheUserWhatChangedWithIt) {
  settings_.Set("Duplex", "DuplexLongEdge");
  // The answer has to be queued before the change, because the box is shown and answered inside
  // ChangeOption.
  boxes_.Press(IDOK);
  EXPECT_TRUE(Change("PaperSize", "A6"));
  EXPECT_EQ(settings_.writes, (Writes{{"Collate", "Off"}, {"Duplex", "None"}, {"PaperSize", "A6"}}));
  const auto shown = boxes_.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, u"[changed]");
  // The change itself is not listed among what changed with it.
  EXPECT_EQ(shown[0].text, u"These settings changed:\n- Collate: Off\n- Duplex: None\n");
  EXPECT_EQ(shown[0].type, kCstStyleOk);

  // Warnings switched off: the same change, no box.
  settings_.Set("WarningDisplaying", "Hide");
  // The first run left the new values behind. Putting the old ones back makes the second run face
  // the same three differences, so only the warning setting separates the two runs.
  settings_.Set("PaperSize", "A4");
  settings_.Set("Duplex", "DuplexLongEdge");
  settings_.Set("Collate", "On");
  EXPECT_TRUE(Change("PaperSize", "A6"));
  EXPECT_EQ(settings_.writes.size(), 3u);
  // Shown() accumulates over the test, so a count that is still one means the second change added
  // no box.
  EXPECT_EQ(boxes_.Shown().size(), 1u);
}

TEST_F(ActionTest, SelectionChangeAsksAndTheAnswerDecides) {
  // TonerSave.On is the condition of the Ask rule. Without it a change to 600dpi would not meet
  // the conflict and there would be nothing to ask.
  settings_.Set("TonerSave", "On");
  settings_.Set("Resolution", "1200dpi");
  boxes_.Press(IDNO);
  EXPECT_FALSE(Change("Resolution", "600dpi"));
  EXPECT_TRUE(settings_.writes.empty());
  EXPECT_EQ(settings_.Value("Resolution"), "1200dpi");

  boxes_.Press(IDYES);
  EXPECT_TRUE(Change("Resolution", "600dpi"));
  EXPECT_EQ(settings_.writes, (Writes{{"Resolution", "600dpi"}, {"TonerSave", "Off"}}));

  const auto shown = boxes_.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, u"[confirm]");
  // The text is put together from 4014 with the requested change, a 4106 line for the conflicting
  // setting at its present value, 4015, and a 4106 line for the value it would get. The requested
  // Resolution is not repeated among the changes.
  EXPECT_EQ(shown[0].text,
            u"Resolution to 600dpi conflicts with:\n- TonerSave: On\nand changes:\n- TonerSave: Off\n");
  EXPECT_EQ(shown[0].buttons, (std::vector<int>{IDYES, IDNO}));
  EXPECT_EQ(shown[0].icon, static_cast<UINT>(MB_ICONINFORMATION));
  EXPECT_FALSE(shown[0].checkBox) << "the printer has no identity to remember the answer by";

  // Warnings switched off: applied without asking.
  settings_.Set("WarningDisplaying", "Hide");
  settings_.Set("TonerSave", "On");
  settings_.Set("Resolution", "1200dpi");
  EXPECT_TRUE(Change("Resolution", "600dpi"));
  EXPECT_EQ(settings_.writes.size(), 2u);
  EXPECT_EQ(boxes_.Shown().size(), 2u);
}

// A creator of a dialog whose confirmation the user declines.
class DecliningCreator : public CCstMessageCreator {
 public:
  using CCstMessageCreator::CCstMessageCreator;
  using CCstMessageCreator::CreateMessage;
  class Declining : public CCstMessage {
   public:
    using CCstMessage::CCstMessage;
    bool ConfirmConflict(const std::string&, const std::string&, const CstFeatureOptionList&) override {
      return false;
    }
  };
  // Only the selection kind gets the declining message, built from this creator's own data
  // manager, string file names and window. Other kinds go to the base class, so their behaviour
  // stays as it is elsewhere.
  std::unique_ptr<CCstMessage> CreateMessage(int32_t kind, const std::string& name) override {
    if (kind == kCstSelection) return std::make_unique<Declining>(GetDataMgr(), GetResourceDllNames(), GetOwnerWindow());
    return CCstMessageCreator::CreateMessage(kind, name);
  }
};

TEST_F(ActionTest, SelectionGoesOnUnlessTheMessageDeclines) {
  // The engine's own question for this kind confirms without a box, even
  // with warnings switched off.
  settings_.Set("WarningDisplaying", "Hide");
  EXPECT_TRUE(Change("Orientation", "Landscape"));
  EXPECT_EQ(settings_.writes, (Writes{{"Collate", "Off"}, {"Orientation", "Landscape"}}));
  EXPECT_TRUE(boxes_.Shown().empty());

  settings_.Set("Orientation", "Portrait");
  // The next call goes to ChangeOption directly to pass the creator, so it lacks the clearing that
  // Change does.
  settings_.writes.clear();
  DecliningCreator creator(&data_, u"strings.dll", nullptr);
  EXPECT_FALSE(data_.ChangeOption("Orientation", "Landscape", handler_.get(), &creator));
  EXPECT_TRUE(settings_.writes.empty());
}

TEST_F(ActionTest, NotAllowedNamesTheConflictAndRefuses) {
  settings_.Set("PaperSize", "A6");
  boxes_.Press(IDOK);
  // Pressing OK closes the notice and does not accept the change: the result is false and nothing
  // is written.
  EXPECT_FALSE(Change("Duplex", "DuplexLongEdge"));
  EXPECT_TRUE(settings_.writes.empty());
  const auto shown = boxes_.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, u"[not allowed]");
  EXPECT_EQ(shown[0].text, u"Duplex to DuplexLongEdge is not allowed with:\n- PaperSize: A6\n");
  EXPECT_EQ(shown[0].icon, static_cast<UINT>(MB_ICONEXCLAMATION));

  // Silently: refused without a box.
  CWhyCstInfo why;
  // ExecuteSilently gets the settings and the handler but neither a window nor a message creator.
  // The refusal must therefore come from the rule alone, and the box count stays at the one shown
  // above.
  std::unique_ptr<CConstraintAction> action(handler_->CreateAction("Duplex", "DuplexLongEdge", why));
  ASSERT_NE(action, nullptr);
  EXPECT_FALSE(action->ExecuteSilently("Duplex", "DuplexLongEdge", &settings_, handler_.get()));
  EXPECT_EQ(boxes_.Shown().size(), 1u);
}

TEST_F(ActionTest, KindsWithoutSolutionRefuseWithoutABox) {
  // The values 5 to 8 reach the SHOW, CHECKED, DIMOUT and HIDE rules in that order, and none of
  // these rules offers a solution.
  for (const char* copies : {"5", "6", "7", "8"}) EXPECT_FALSE(Change("Copies", copies)) << copies;
  EXPECT_TRUE(settings_.writes.empty());
  EXPECT_TRUE(boxes_.Shown().empty());
  for (int32_t kind : {7, 8, 9, 10, 11, -1}) {
    std::unique_ptr<CConstraintAction> action(CreateConstraintAction(kind));
    // The cast also yields null for a null action, so this assertion protects the GetKind call
    // below. Kinds such as -1 still get an action, and it keeps the number it was created with.
    ASSERT_NE(dynamic_cast<CConstraintAction_NoSolution*>(action.get()), nullptr) << kind;
    EXPECT_EQ(action->GetKind(), kind);
  }
}

TEST_F(ActionTest, RefusedPaperSizeAppliesTheReplacementAndShowsWhy) {
  // A6 would set Duplex to None, which the lock forbids, so the request is refused. A4 cannot be
  // kept with two-sided printing either, because of the second rule. Letter stands in neither rule
  // and is the default, so it becomes the replacement.
  ASSERT_NO_FATAL_FAILURE(Rules(
      Array("SmallEndsDuplex", {"LIST(Duplex.DuplexLongEdge,NORMAL,NONE)", "LIST(PaperSize.A6,CHANGE,LIST(Duplex.None))"}) +
      Array("NoA4Duplex", {"LIST(Duplex.DuplexLongEdge,NORMAL,NONE)", "LIST(PaperSize.A4,NOTALLOW,NONE)"})));
  settings_.Add("PaperSize", {"A4", "A6", "Letter"});
  settings_.Get("PaperSize").attributes["DefaultOption"] = {"Letter"};
  settings_.Set("Duplex", "DuplexLongEdge");
  settings_.Lock("Duplex", "DuplexLongEdge");
  boxes_.Press(IDOK);
  // The result is false although something was written: it tells whether the requested A6 was
  // applied, not whether the settings stayed the same.
  EXPECT_FALSE(Change("PaperSize", "A6"));
  EXPECT_EQ(settings_.writes, (Writes{{"PaperSize", "Letter"}}));
  const auto shown = boxes_.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, u"[locked]");
  EXPECT_EQ(shown[0].text, u"A locked setting would change.");
}

// A write that fails is reported; the other settings are still written.
TEST_F(ActionTest, FailedWriteIsReported) {
  settings_.Set("TonerSave", "On");
  // Collate comes first in the write order, so the two later writes prove that a failure does not
  // end the loop.
  settings_.refuseWrites.insert("Collate");
  EXPECT_FALSE(Change("Resolution", "1200dpi"));
  EXPECT_EQ(settings_.writes, (Writes{{"Resolution", "1200dpi"}, {"TonerSave", "Off"}}));
  // Now both settings of the Confirm rule refuse to be written, the requested one and its
  // solution.
  settings_.refuseWrites.insert("Orientation");
  EXPECT_FALSE(Change("Orientation", "Landscape"));

  CConstraintAction_SilentChange action;
  // One refused entry makes the whole result false even though Duplex can be written. With Duplex
  // alone the result is true, and a null settings manager gives false.
  EXPECT_FALSE(action.ApplySolutions(&settings_, {{"Collate", "Off", 0}, {"Duplex", "None", 0}}));
  EXPECT_TRUE(action.ApplySolutions(&settings_, {{"Duplex", "None", 0}}));
  EXPECT_FALSE(action.ApplySolutions(nullptr, {{"Duplex", "None", 0}}));
}

}  // namespace
}  // namespace Kzpf
