// The message box of the framework and the engine's numbered messages: how
// the text is put together from string ids and inserts, how features and
// options are named, and which message each name or kind makes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CstHandler.h"
#include "CstMessageBox.h"
#include "CstMessageCreator.h"
#include "TableModelMgr.h"
#include "fresh_machine.h"
#include "qvplat/msgbox.h"

namespace Kzpf {
namespace {

// Builds messages over in-memory settings and a small string table and checks the text, caption
// and buttons that reach the scripted message boxes. Display names and option names come from
// settings_, are cleaned by the message classes and become inserts; the inserts fill the numbered
// strings in data_, and the joined result is what boxes_ records. The tests climb from the bare
// box, through the naming of features and options, to the choice of message class by name or kind
// and the lists each class shows. Recorded boxes add up within a test, so later checks use higher
// indexes.
class MessageTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    settings_.Add("Duplex", {"None", "DuplexLongEdge"});
    settings_.Add("PaperSize", {"A4", "A5"});
    settings_.Add("Collate", {"On", "Off"});
    settings_.Get("Duplex").displayName = u"&2-Sided Printing";
    // The carriage returns separate variants of one name, of which only the first is shown, here
    // Off. The ampersand marks an access key and is dropped.
    settings_.Get("Duplex").optionNames = {{"DuplexLongEdge", u"Long &Edge"}, {"None", u"Off\rCMB_X\rNone (combo)"}};
    // The name is cut at the placeholder and the space before it goes too, leaving Paper Size. The
    // name of Collate below is cut at its line feed in the same way.
    settings_.Get("PaperSize").displayName = u"Paper Size %s:";
    settings_.Get("Collate").displayName = u"Collate\nthe copies";
    // Captions are in brackets so they stand out from body texts. 4106 is the line for one listed
    // pair, shared by the refusal, the question and the announcement; 4015 stands between the
    // reasons and the solutions of the question.
    data_.strings = {{1, u"Title"},       {2, u"A"},          {3, u"B\n"},        {4, u"%1 and %2"},
                     {4011, u"[no]"},     {4012, u"%1=%2 no;"}, {4013, u"[ask]"},   {4014, u"%1=%2?"},
                     {4015, u" then"},    {4106, u" %1=%2;"},   {4127, u"[told]"},  {4128, u"changed:"},
                     {4158, u"[locked]"}, {4159, u"locked."},   {4160, u"[option]"}, {4161, u"option locked."}};
    data_.SetDeviceModelMgr(&settings_);
  }
  CMessage Box(UINT style = kCstStyleOk) { return CMessage(&data_, u"a.dll,b.dll", nullptr, style); }
  // Gives a marker text for a box that was never shown, so a missing box fails the comparison
  // rather than reading past the end.
  std::u16string Shown(size_t index = 0) {
    const auto shown = boxes_.Shown();
    return index < shown.size() ? shown[index].text : u"<no box>";
  }

  cstfake::TableModelMgr settings_;
  cstfake::TableDataMgr data_;
  qvplat::ScriptedMessageBoxes boxes_;
};

TEST_F(MessageTest, BoxJoinsItsTextsAndFillsInserts) {
  CMessage empty = Box();
  EXPECT_EQ(empty.Show(), IDOK);
  EXPECT_EQ(Shown(), u"");
  EXPECT_EQ(boxes_.Shown().at(0).caption, u"") << "no caption set";

  CMessage box = Box(kCstStyleYesNo);
  box.LoadCaption(1);
  box.LoadCaption(999);  // not in any library: the caption stays
  box.AddTextById(2, {});
  box.AddTextById(3, {});
  box.AddTextById(4, {u"x", u"y"});
  // With no inserts the text is not formatted at all, so its marker survives into the shown text.
  box.AddText(u"%1 stays", {});
  // An id found in no library adds nothing, and its insert is dropped with it.
  box.AddTextById(999, {u"lost"});
  boxes_.Press(IDNO);
  EXPECT_EQ(box.Show(), IDNO);
  EXPECT_EQ(Shown(1), u"AB\nx and y%1 stays");
  EXPECT_EQ(boxes_.Shown().at(1).caption, u"Title");
  EXPECT_EQ(boxes_.Shown().at(1).type, kCstStyleYesNo);
  // The library list is passed on as one string, not split by the box.
  EXPECT_EQ(data_.librariesAsked.front(), u"a.dll,b.dll");
  // The scripted No has been used up, so the box now answers Yes by default. Showing does not
  // consume the collected texts.
  EXPECT_EQ(box.Show(), IDYES) << "showing again shows the same";
  EXPECT_EQ(Shown(2), Shown(1));
}

// A text with more markers than inserts fills the missing ones with
// nothing and reads nothing beyond the inserts.
TEST_F(MessageTest, MarkersWithoutInsertsStandForNothing) {
  CMessage box = Box();
  // %99 is read as one two-digit marker. Taken as %9 followed by a 9, it would leave a 9 before
  // the closing bracket.
  box.AddText(u"[%1|%2|%3|%99]", {u"one"});
  EXPECT_EQ(box.BuildText(), u"[one|||]");
  CMessage unusable = Box();
  unusable.AddText(u"%1!*d!", {u"x"});  // a conversion the formatter refuses
  // When formatting fails the raw text is kept, so the user still sees something.
  EXPECT_EQ(unusable.BuildText(), u"%1!*d!");
}

TEST_F(MessageTest, CheckBoxAddsALineFeedAndRemembersTheTick) {
  CMessage box = Box(kCstStyleYesNo);
  box.AddTextById(2, {});
  boxes_.Press(IDYES, true);
  // The first argument is the answer to give when the box is suppressed. This call shows the box
  // and returns the real answer, Yes; the next one returns IDOK without showing anything.
  EXPECT_EQ(box.ShowWithCheck(IDOK, u"P7410:1234"), IDYES);
  EXPECT_EQ(Shown(), u"A\n");
  EXPECT_TRUE(boxes_.Shown().at(0).checkBox);
  EXPECT_EQ(box.ShowWithCheck(IDOK, u"P7410:1234"), IDOK);
  EXPECT_EQ(boxes_.Shown().size(), 1u) << "stopped for that value name";
  EXPECT_EQ(box.Show(), IDYES) << "the plain box is not stopped";
}

TEST_F(MessageTest, FeaturesAndOptionsAreNamedWithoutMarksAndVariants) {
  CCstMessage message(&data_, u"a.dll", nullptr);
  std::vector<std::u16string> inserts;
  ASSERT_TRUE(message.AddFeatureOptionText("Duplex", "DuplexLongEdge", inserts));
  ASSERT_TRUE(message.AddFeatureOptionText("Duplex", "None", inserts));
  ASSERT_TRUE(message.AddFeatureOptionText("PaperSize", "A5", inserts));
  ASSERT_TRUE(message.AddFeatureOptionText("Collate", "Off", inserts));
  // Each call appends two inserts, the feature and then the option, matching %1 and %2. A5 and Off
  // have no option name for their features, so the option keyword itself is used.
  EXPECT_EQ(inserts, (std::vector<std::u16string>{u"2-Sided Printing", u"Long Edge", u"2-Sided Printing", u"Off",
                                                  u"Paper Size", u"A5", u"Collate", u"Off"}));
}

TEST_F(MessageTest, SomeFeaturesNameTheirOptionsTheirOwnWay) {
  settings_.Add("wmName", {"x"});
  settings_.Set("wmName", "Confidential");
  settings_.Add("Watermark", {"None"});
  settings_.Get("Watermark").optionNames = {{"None", u"(none)"}};
  settings_.Get("Watermark").displayName = u"Watermark";
  settings_.Add("HFFont", {"Arial"});
  settings_.Add("HFDatePosition", {"Off", "TopLeft"});
  settings_.Add("HFUserIDToPrint", {"Off"});
  settings_.Get("HFUserIDToPrint").optionNames = {{"Off", u"Do not print"}};
  CCstMessage message(&data_, u"a.dll", nullptr);
  const auto named = [&](const char* feature, const char* option) {
    std::vector<std::u16string> inserts;
    EXPECT_TRUE(message.AddFeatureOptionText(feature, option, inserts)) << feature;
    return inserts.size() == 2 ? inserts[1] : u"<none>";
  };
  // The option passed in is ignored: the text shown is the current value of the wmName setting.
  // With an empty option, as in the next check, the name of Watermark's None is used instead.
  EXPECT_EQ(named("wmName", "whatever"), u"Confidential");
  EXPECT_EQ(named("wmName", ""), u"(none)");
  EXPECT_EQ(named("HFFont", "Courier New"), u"Courier New");
  // An empty position borrows the name of the Off option of HFUserIDToPrint. A position that is
  // set, as in the next check, goes by its own name.
  EXPECT_EQ(named("HFDatePosition", ""), u"Do not print");
  EXPECT_EQ(named("HFDatePosition", "TopLeft"), u"TopLeft");
  // The two confirmations name the watermark's name setting as the watermark.
  std::u16string name;
  CCstMessage_16 told(&data_, u"a.dll", nullptr);
  told.GetFeatureDisplayName("wmName", name);
  EXPECT_EQ(name, u"Watermark");
  message.GetFeatureDisplayName("wmName", name);
  EXPECT_EQ(name, u"wmName");
}

TEST_F(MessageTest, FeaturesTheDescriptionDoesNotNameAreLeftOut) {
  // The macro lists the features that messages must not name. The message learns of it through the
  // handler set on data_, so that handler has to be in place before any name is asked for.
  auto description = cstfake::CompileDescriptionText(
      cstfake::MacroText({{"CM_NoConstraintMessageFeatures", "LIST(Collate)"}}));
  ASSERT_NE(description, nullptr);
  std::unique_ptr<ICstHandler> handler = CCstHandler::Create(description.get(), &settings_);
  data_.SetCstHandler(handler.get());
  settings_.Get("PaperSize").displayName = u" %s";  // nothing before the placeholder
  CCstMessage message(&data_, u"a.dll", nullptr);
  std::vector<std::u16string> inserts;
  EXPECT_FALSE(message.AddFeatureOptionText("Collate", "Off", inserts));
  EXPECT_FALSE(message.AddFeatureOptionText("PaperSize", "A4", inserts));
  // A refused pair leaves the inserts untouched, without a lone feature name that would shift the
  // markers of the text.
  EXPECT_TRUE(inserts.empty());

  // Such a changed feature makes the refusal show nothing; in a list its
  // line is left out.
  CCstMessage_07 refusal(&data_, u"a.dll", nullptr);
  EXPECT_FALSE(refusal.ConfirmConflict("Collate", "Off", {}));
  EXPECT_TRUE(boxes_.Shown().empty());
  // Of the three reasons one line remains: Collate is on the macro's list, and the last entry is
  // the change itself. Duplex with None stays, since the refusal drops only the exact pair and not
  // the whole feature.
  EXPECT_TRUE(refusal.ConfirmConflict("Duplex", "DuplexLongEdge",
                                      {{"Collate", "On", 6}, {"Duplex", "None", 6}, {"Duplex", "DuplexLongEdge", 6}}));
  EXPECT_EQ(Shown(), u"2-Sided Printing=Long Edge no; 2-Sided Printing=Off;");
  // data_ outlives the local handler, so its pointer is cleared before the handler is destroyed.
  data_.SetCstHandler(nullptr);
}

TEST_F(MessageTest, NamesAndKindsMakeTheirMessages) {
  CCstMessageCreator creator(&data_, u"a.dll", nullptr);
  // CreateMessage returns a plain pointer that the caller owns, hence the wrapping.
  std::unique_ptr<CCstMessage> locked(creator.CreateMessage("WARNING_113"));
  std::unique_ptr<CCstMessage> lockedOption(creator.CreateMessage("WARNING_115"));
  std::unique_ptr<CCstMessage> plain(creator.CreateMessage("WARNING_114"));
  EXPECT_EQ(locked->Show(), IDOK);
  EXPECT_EQ(lockedOption->Show(), IDOK);
  // A name without a text of its own gives a message that shows no box and answers 0, so only two
  // boxes are counted below.
  EXPECT_EQ(plain->Show(), 0);
  const auto shown = boxes_.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, u"[locked]");
  EXPECT_EQ(shown[0].text, u"locked.");
  EXPECT_EQ(shown[1].caption, u"[option]");
  EXPECT_EQ(shown[1].text, u"option locked.");

  const auto made = [&](int32_t kind) { return std::unique_ptr<CCstMessage>(creator.CreateMessage(kind, "any")); };
  EXPECT_NE(dynamic_cast<CCstMessage_07*>(made(6).get()), nullptr);
  EXPECT_NE(dynamic_cast<CCstMessage_16*>(made(2).get()), nullptr);
  auto selection = made(4);
  ASSERT_NE(dynamic_cast<CCstMessage_08*>(selection.get()), nullptr);
  EXPECT_EQ(dynamic_cast<CCstMessage_08_WithCheck*>(selection.get()), nullptr);
  EXPECT_EQ(dynamic_cast<CCstMessage_08*>(selection.get())->style, kCstStyleYesNo);
  EXPECT_NE(dynamic_cast<CCstMessage_08_WithCheck*>(made(3).get()), nullptr);
  for (int32_t kind : {0, 1, 5, 7, 10}) {
    auto message = made(kind);
    // typeid asks for exactly the base class; a dynamic_cast would accept the derived messages as
    // well. The base message agrees to everything without showing a box.
    EXPECT_EQ(typeid(*message), typeid(CCstMessage)) << kind;
    EXPECT_TRUE(message->ConfirmConflict("Duplex", "None", {}));
    EXPECT_TRUE(message->ConfirmChanges({}));
  }
  // The selection question without its own confirmation goes on silently.
  EXPECT_TRUE(selection->ConfirmConflict("Duplex", "None", {{"Collate", "On", 4}}));
  EXPECT_EQ(boxes_.Shown().size(), 2u);
}

TEST_F(MessageTest, ListsShowWhatEachMessageIsAbout) {
  const CstFeatureOptionList reasons{{"PaperSize", "A5", 4}, {"Duplex", "None", 4}};
  const CstFeatureOptionList solutions{{"Duplex", "None", 0}, {"Collate", "Off", 0}, {"Duplex", "DuplexLongEdge", 0}};
  CCstMessage_08 question(&data_, u"a.dll", nullptr);
  boxes_.Press(IDNO);
  EXPECT_FALSE(question.ShowFor("Duplex", "DuplexLongEdge", reasons, solutions));
  boxes_.Press(IDYES);
  EXPECT_TRUE(question.ShowFor("Duplex", "DuplexLongEdge", reasons, solutions));
  // Reasons and solutions of the changed feature itself are left out.
  EXPECT_EQ(Shown(), u"2-Sided Printing=Long Edge? Paper Size=A5; then Collate=Off;");

  // The announcement lists every solution but the change itself, another
  // option of the changed feature included, and goes on whatever the answer.
  CCstMessage_16 told(&data_, u"a.dll", nullptr);
  // Two boxes from the question are already recorded, so this announcement is at index 2. Cancel
  // is scripted to show that the answer does not stop the change.
  boxes_.Press(IDCANCEL);
  EXPECT_TRUE(told.ConfirmConflict("Duplex", "DuplexLongEdge", solutions));
  EXPECT_EQ(Shown(2), u"changed: 2-Sided Printing=Off; Collate=Off;");
  // Show works from the pairs member, so replacing it replaces the whole list; nothing of the
  // earlier announcement comes back.
  told.pairs = {{"Collate", "On"}};
  EXPECT_EQ(told.Show(), IDOK);
  EXPECT_EQ(Shown(3), u"changed: Collate=On;");
  EXPECT_EQ(boxes_.Shown().at(3).caption, u"[told]");
}

TEST_F(MessageTest, LengthLimitsComeFromTheFeature) {
  settings_.Add("UserName", {});
  CCstMessage message(&data_, u"a.dll", nullptr);
  // The two start values differ in purpose: the minimum must be overwritten with 0 when the
  // feature has no limits, while the maximum must stay as the caller left it.
  std::u16string minimum = u"?";
  std::u16string maximum = u"kept";
  EXPECT_FALSE(message.GetLengthLimits("UserName", minimum, maximum));
  EXPECT_EQ(minimum, u"0");
  EXPECT_EQ(maximum, u"kept");
  // The attribute names include the star and the colon; the limits are handed back as text.
  settings_.Get("UserName").attributes["*MinLength:"] = {"2"};
  settings_.Get("UserName").attributes["*MaxLength:"] = {"40"};
  EXPECT_TRUE(message.GetLengthLimits("UserName", minimum, maximum));
  EXPECT_EQ(minimum, u"2");
  EXPECT_EQ(maximum, u"40");
}

}  // namespace
}  // namespace Kzpf
