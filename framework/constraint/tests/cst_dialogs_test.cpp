// The numbered messages of dialogs and controls: their ids, styles and
// inserts, the computed inserts (half a maximum, a cut label, form limits)
// and the results callers act on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CstDialogMessages.h"
#include "KzText.h"
#include "TableModelMgr.h"
#include "fresh_machine.h"
#include "qvplat/msgbox.h"

namespace Kzpf {
namespace {

// Every id's text names the id and shows four inserts.
std::u16string Text(UINT id) { return u"<" + Utf8ToWide(std::to_string(id)) + u">%1|%2|%3|%4"; }
// What a text shows with the inserts given (missing ones stand for nothing).
std::u16string With(UINT id, const std::vector<std::u16string>& inserts) {
  // The text begins with the id, followed by four places with bars between them. With(4078,
  // {u"Form 2"}) gives "<4078>Form 2|||", so an insert in the wrong place or one too many shows up
  // in the comparison.
  std::u16string shown = u"<" + Utf8ToWide(std::to_string(id)) + u">";
  for (size_t i = 0; i < 4; ++i) shown += (i < inserts.size() ? inserts[i] : u"") + (i < 3 ? u"|" : u"");
  return shown;
}

// These tests need no rules and no handler: a message is built on the data manager, shown, and
// compared with the last box. The settings table supplies the display names, values and limits
// that messages quote.
class DialogMessageTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    // The range ends at 4171, the highest id expected below. As each string carries its own
    // number, a message that asks for the wrong id fails visibly.
    for (UINT id = 4000; id <= 4171; ++id) data_.strings[id] = Text(id);
    settings_.Add("WatermarkName", {});
    // The ampersand marks a keyboard shortcut in a Windows label. Expected texts say "Name", so
    // messages have to remove it.
    settings_.Get("WatermarkName").displayName = u"&Name";
    settings_.Add("Duplex", {"None", "DuplexLongEdge"});
    settings_.Add("SecurePrintUserID", {});
    settings_.Get("SecurePrintUserID").displayName = u"User ID";
    data_.SetDeviceModelMgr(&settings_);
  }
  // An empty result when no box was shown makes the comparison in the test fail, whereas back() on
  // an empty vector would be undefined.
  qvplat::MessageBoxShown Last() {
    const auto shown = boxes_.Shown();
    return shown.empty() ? qvplat::MessageBoxShown{} : shown.back();
  }
  void SetMaximum(const char* feature, const char* maximum) {
    // Limits are kept as text under the attribute's full key, including the asterisk and the
    // colon. Assigning replaces an earlier limit, which lets a test go through several.
    settings_.Get(feature).attributes["*MaxLength:"] = {maximum};
  }

  cstfake::TableModelMgr settings_;
  cstfake::TableDataMgr data_;
  qvplat::ScriptedMessageBoxes boxes_;
  const std::u16string dlls_ = u"s.dll";
};

TEST_F(DialogMessageTest, FixedMessagesShowTheirIds) {
  struct Case {
    // The unique_ptr makes a case movable but not copyable, which is why the helper below moves
    // the message into the list.
    std::unique_ptr<CCstMessage> message;
    UINT caption;
    UINT text;
    UINT style;
  };
  std::vector<Case> cases;
  const auto add = [&](std::unique_ptr<CCstMessage> message, UINT caption, UINT text, UINT style) {
    cases.push_back({std::move(message), caption, text, style});
  };
  // In each row the text id is one above the caption id. Both are still written out, so a row pins
  // the pair without relying on that pattern.
  add(std::make_unique<CCstMessage_31>(&data_, dlls_, nullptr), 4061, 4062, kCstStyleOkCancel);
  add(std::make_unique<CCstMessage_44>(&data_, dlls_, nullptr), 4113, 4114, kCstStyleOkCancel);
  add(std::make_unique<CCstMessage_50>(&data_, dlls_, nullptr), 4107, 4108, kCstStyleOk);
  add(std::make_unique<CCstMessage_51>(&data_, dlls_, nullptr), 4109, 4110, kCstStyleOk);
  add(std::make_unique<CCstMessage_68>(&data_, dlls_, nullptr), 4043, 4044, kCstStyleOk);
  add(std::make_unique<CCstMessage_70>(&data_, dlls_, nullptr), 4045, 4046, kCstStyleOk);
  add(std::make_unique<CCstMessage_75>(&data_, dlls_, nullptr), 4036, 4037, kCstStyleOk);
  add(std::make_unique<CCstMessage_76>(&data_, dlls_, nullptr), 4028, 4029, kCstStyleOk);
  add(std::make_unique<CCstMessage_78>(&data_, dlls_, nullptr), 4032, 4033, kCstStyleOkCancel);
  add(std::make_unique<CCstMessage_79>(&data_, dlls_, nullptr), 4034, 4035, kCstStyleOk);
  add(std::make_unique<CCstMessage_80>(&data_, dlls_, nullptr), 4073, 4074, kCstStyleOk);
  add(std::make_unique<CCstMessage_81>(&data_, dlls_, nullptr), 4071, 4072, kCstStyleOk);
  add(std::make_unique<CCstMessage_87>(&data_, dlls_, nullptr), 4047, 4048, kCstStyleOk);
  add(std::make_unique<CCstMessage_104>(&data_, dlls_, nullptr), 4119, 4120, kCstStyleOk);
  add(std::make_unique<CCstMessage_106>(&data_, dlls_, nullptr), 4144, 4145, kCstStyleOk);
  add(std::make_unique<CCstMessage_107>(&data_, dlls_, nullptr), 4150, 4151, kCstStyleOk);
  add(std::make_unique<CCstMessage_108>(&data_, dlls_, nullptr), 4152, 4153, kCstStyleOk);
  add(std::make_unique<CCstMessage_109>(&data_, dlls_, nullptr), 4154, 4155, kCstStyleOk);
  add(std::make_unique<CCstMessage_110>(&data_, dlls_, nullptr), 4156, 4157, kCstStyleOk);
  add(std::make_unique<CCstMessage_111>(&data_, dlls_, nullptr), 4148, 4149, kCstStyleOk);
  add(std::make_unique<CCstMessage_112>(&data_, dlls_, nullptr), 4166, 4167, kCstStyleOk);
  add(std::make_unique<CCstMessage_114>(&data_, dlls_, nullptr), 4164, 4165, kCstStyleOk);
  add(std::make_unique<CCstMessage_116>(&data_, dlls_, nullptr), 4162, 4163, kCstStyleOk);
  add(std::make_unique<CCstMessage_117>(&data_, dlls_, nullptr), 4168, 4169, kCstStyleOk);
  add(std::make_unique<CCstMessage_K001>(&data_, dlls_, nullptr), 4170, 4171, kCstStyleOk);
  for (const Case& c : cases) {
    // Cancel is queued for both styles on purpose. A box with only an OK button reports IDOK when
    // it is closed, while one with OK and Cancel reports IDCANCEL, so the answer confirms the
    // style as well.
    boxes_.Press(IDCANCEL);
    const int32_t answer = c.message->Show();
    const qvplat::MessageBoxShown box = Last();
    EXPECT_EQ(box.caption, Text(c.caption)) << c.caption;
    // Text(), not With(), is expected: a message without inserts shows its string as stored, with
    // %1 to %4 still in it.
    EXPECT_EQ(box.text, Text(c.text)) << c.caption;
    EXPECT_EQ(box.type, c.style) << c.caption;
    EXPECT_EQ(answer, c.style == kCstStyleOk ? IDOK : IDCANCEL) << c.caption;
  }

  // Ids given by the caller, without inserts.
  CCstMessage_32(&data_, dlls_, nullptr).ShowFor(4001, 4002);
  // From here on the ids come from the caller; the class decides the buttons, and the type checks
  // below tell OK, Yes/No and OK/Cancel apart.
  EXPECT_EQ(Last().text, Text(4002));
  EXPECT_EQ(Last().type, kCstStyleOk);
  boxes_.Press(IDNO);
  EXPECT_EQ(CCstMessage_94(&data_, dlls_, nullptr).ShowFor(4003, 4004), IDNO);
  EXPECT_EQ(Last().caption, Text(4003));
  EXPECT_EQ(Last().type, kCstStyleYesNo);
  boxes_.Press(IDCANCEL);
  EXPECT_EQ(CCstMessage_102(&data_, dlls_, nullptr).ShowFor(4005, 4006), IDCANCEL);
  EXPECT_EQ(Last().type, kCstStyleOkCancel);
  CCstMessage_97(&data_, dlls_, nullptr).ShowFor(4007, 4008, u"Form 1");
  EXPECT_EQ(Last().text, With(4008, {u"Form 1"}));
  CCstMessage_98(&data_, dlls_, nullptr).ShowFor(u"Form 2");
  // This message takes just the insert and brings its own text id, 4078.
  EXPECT_EQ(Last().text, With(4078, {u"Form 2"}));
  CCstMessage_90 named(&data_, dlls_, nullptr);
  // The feature has to be set before ShowFor, since the insert is that feature's display name.
  named.feature = "WatermarkName";
  named.ShowFor(4009, 4010);
  EXPECT_EQ(Last().text, With(4010, {u"Name"}));
}

TEST_F(DialogMessageTest, MaximumsAreQuotedWithTheirHalf) {
  CCstMessage_24 name(&data_, dlls_, nullptr);
  // The same message object serves all four cases, so the limit must be read again at each Show
  // and not be kept from the first.
  name.feature = "WatermarkName";
  const struct {
    const char* maximum;
    std::u16string max;
    std::u16string half;
  } cases[] = {{"40", u"40", u"20"}, {"41", u"41", u"20"}, {nullptr, u"", u"0"}, {"x9", u"x9", u"0"}};
  // The half is a whole-number division: 40 gives 20 and 41 gives 20 as well. A missing limit is
  // quoted as nothing with a half of 0. The text x9 is quoted unchanged, but it does not start
  // with a number, so its half is also 0.
  for (const auto& c : cases) {
    if (c.maximum != nullptr) {
      SetMaximum("WatermarkName", c.maximum);
    } else {
      // Erasing tests an absent attribute; without it the 41 of the case before would still be in
      // force.
      settings_.Get("WatermarkName").attributes.erase("*MaxLength:");
    }
    name.Show();
    EXPECT_EQ(Last().caption, Text(4016));
    EXPECT_EQ(Last().text, With(4017, {u"Name", u"0", c.max, c.half})) << (c.maximum ? c.maximum : "none");
  }

  // The document-name variant of the name.
  settings_.Get("WatermarkName").displayName = u"Name\rEDT_Doc\rDocument &name";
  CCstMessage_24_forRetrieveDocName doc(&data_, dlls_, nullptr);
  doc.feature = "WatermarkName";
  // The display name holds a plain label, then a key and the label for that key, separated by
  // carriage returns. The key EDT_Doc selects "Document &name", which is shown without its
  // ampersand. The half of 80 is 40.
  doc.variantKey = "EDT_Doc";
  SetMaximum("WatermarkName", "80");
  doc.Show();
  EXPECT_EQ(Last().text, With(4017, {u"Document name", u"0", u"80", u"40"}));

  // The form folder's limits and the form name's maximum.
  settings_.Add("FormFolder", {});
  settings_.Add("FormName", {});
  SetMaximum("FormFolder", "64");
  settings_.Get("FormFolder").attributes["*MinLength:"] = {"1"};
  SetMaximum("FormName", "31");
  CCstMessage_48(&data_, dlls_, nullptr).Show();
  // No feature is set on this message: it finds the two features itself. The third insert, 32, is
  // half of the folder's 64, and the form name's 31 is quoted without a half.
  EXPECT_EQ(Last().text, With(4070, {u"1", u"64", u"32", u"31"}));
}

TEST_F(DialogMessageTest, RangeLabelIsCutAtItsMarkerAndShownOnOneLine) {
  CCstMessage_01 range(&data_, dlls_, nullptr);
  range.ShowFor(u"Copies\nper page [10\uFF5E200] (pages)", u"10", u"200");
  EXPECT_EQ(Last().caption, Text(4030));
  EXPECT_EQ(Last().text, With(4031, {u"Copies per page ", u"10", u"200"}));
  range.ShowFor(u"Zoom [1\uFF5E9]", u"10", u"200");  // another range: kept whole
  EXPECT_EQ(Last().text, With(4031, {u"Zoom [1\uFF5E9]", u"10", u"200"}));
}

TEST_F(DialogMessageTest, MessagesAboutValuesShowThem) {
  settings_.Set("WatermarkName", "Confidential");
  SetMaximum("WatermarkName", "32");
  CCstMessage_36 remove(&data_, dlls_, nullptr);
  remove.feature = "WatermarkName";
  boxes_.Press(IDOK);
  EXPECT_EQ(remove.Show(), IDOK);
  EXPECT_EQ(Last().text, With(4023, {u"Confidential"})) << "the value, not the name";
  EXPECT_EQ(Last().type, kCstStyleOkCancel);

  CCstMessage_29 number(&data_, dlls_, nullptr);
  number.feature = "WatermarkName";
  // A negative number checks that the sign survives the conversion to text.
  number.number = -12;
  number.Show();
  EXPECT_EQ(Last().text, With(4019, {u"Name", u"-12"}));

  CCstMessage_55 passcode(&data_, dlls_, nullptr);
  passcode.ShowFor("WatermarkName", 7);
  // The 7 is the caller's number and the 32 is the feature's maximum, set at the start of this
  // test.
  EXPECT_EQ(Last().text, With(4027, {u"Name", u"7", u"32"}));

  CCstMessage_96 tooLong(&data_, dlls_, nullptr);
  tooLong.ShowFor("WatermarkName");
  EXPECT_EQ(Last().text, With(4096, {u"Name", u"32"}));

  CCstMessage_10 given(&data_, dlls_, nullptr);
  given.text = u"Shared";
  given.style = kCstStyleYesNo;
  given.ShowFor(4011, 4012);
  EXPECT_EQ(Last().caption, Text(4011));
  EXPECT_EQ(Last().text, With(4012, {u"Shared"}));
  EXPECT_EQ(Last().type, kCstStyleYesNo);

  CCstMessage_86 size(&data_, dlls_, nullptr);
  size.ShowFor("WatermarkName", u"10.0", u"99.9");
  EXPECT_EQ(Last().text, With(4098, {u"Name"}) + With(4106, {u"10.0", u"99.9"}));
}

TEST_F(DialogMessageTest, MissingEntriesAtPrintTimeNameTheirFeatures) {
  settings_.Get("Duplex").displayName = u"2-Sided";
  CCstMessage_07_forNullUserID userId(&data_, dlls_, nullptr);
  boxes_.Press(IDOK);
  EXPECT_TRUE(userId.ShowFor("Duplex", "DuplexLongEdge"));
  EXPECT_EQ(Last().caption, Text(4011));
  // The text of 4040 is itself an insert here, and its own %1 to %4 are expected to come out
  // unchanged: inserted text is not expanded a second time.
  EXPECT_EQ(Last().text, With(4012, {u"2-Sided", u"DuplexLongEdge"}) + With(4106, {u"User ID", Text(4040)}));
  // Not named: no box, false.
  settings_.Get("Duplex").displayName = u"%s";
  // The count taken beforehand proves below that neither refused call opened a box. The display
  // name "%s" counts as having no name.
  const size_t before = boxes_.Shown().size();
  EXPECT_FALSE(userId.ShowFor("Duplex", "None"));
  CCstMessage_42_forNullMailboxNumber mailbox(&data_, dlls_, nullptr);
  EXPECT_FALSE(mailbox.ShowFor("Duplex", "None"));
  EXPECT_EQ(boxes_.Shown().size(), before);

  settings_.Add("RetrieveDocType", {});
  // Unlike the earlier variant test, no key is set on the message: it looks for this key by itself
  // and shows "Document type".
  settings_.Get("RetrieveDocType").displayName = u"Type\rCMB_D005_RetrieveDocType\rDocument &type";
  settings_.Add("RetrieveDocName", {});
  settings_.Get("RetrieveDocName").displayName = u"Doc\rEDT_D005_RetrieveDocName\rDocument name";
  CCstMessage_42_forNullDocName docName(&data_, dlls_, nullptr);
  boxes_.Press(IDCANCEL);
  EXPECT_TRUE(docName.ShowFor(4001, "RetrieveDocType")) << "the box has only OK: closing it answers OK";
  EXPECT_EQ(Last().caption, Text(4038));
  EXPECT_EQ(Last().text,
            With(4039, {Text(4001), u"Document type"}) + With(4106, {u"Document name", Text(4042)}));
}

TEST_F(DialogMessageTest, ListsOfSettings) {
  settings_.Get("Duplex").displayName = u"2-Sided";
  // Unnamed is not in the settings table, so it has no display name. The lists below leave it out
  // and go on, which is why one 4106 line is expected for two pairs.
  const CstFeatureOptionPairs pairs{{"Duplex", "None"}, {"Unnamed", "x"}};
  CCstMessage_25 poster(&data_, dlls_, nullptr);
  poster.ShowDefault("Duplex", "DuplexLongEdge", pairs);
  EXPECT_EQ(Last().caption, Text(4129));
  EXPECT_EQ(Last().text, With(4132, {u"2-Sided", u"DuplexLongEdge"}) + With(4106, {u"2-Sided", u"None"}));
  // In the heading, unlike in the list, a missing name stops the message. The 0 is no button's id,
  // so a caller can tell it from an answer.
  EXPECT_EQ(poster.ShowFor(4001, 4002, "Unnamed", "x", pairs), 0) << "a feature that cannot be named";

  CCstMessage_26 fits(&data_, dlls_, nullptr);
  boxes_.Press(IDCANCEL);
  EXPECT_EQ(fits.ShowFor("Duplex", "None", pairs), IDOK) << "an OK box closes as OK";
  EXPECT_EQ(Last().caption, Text(4133));
  CCstMessage_34 first(&data_, dlls_, nullptr);
  first.ShowFor(pairs);
  EXPECT_EQ(Last().caption, Text(4135));
  // The heading 4136 has no inserts and keeps its placeholders; the lines after it are filled in.
  EXPECT_EQ(Last().text, Text(4136) + With(4106, {u"2-Sided", u"None"}));
  CCstMessage_35 second(&data_, dlls_, nullptr);
  second.ShowFor(pairs);
  EXPECT_EQ(Last().caption, Text(4137));

  // Loading saved settings lists every change, one of its own feature too.
  CCstMessage_59 load(&data_, dlls_, nullptr);
  load.feature = "Duplex";
  load.text = u"Favorite 1";
  boxes_.Press(IDCANCEL);
  // Cancel refuses the loading. The text frames the list: 4140 with the feature and the given text
  // before it, and 4141 with the given text after it.
  EXPECT_FALSE(load.ConfirmChanges({{"Duplex", "None", 0}}));
  EXPECT_EQ(Last().text, With(4140, {u"2-Sided", u"Favorite 1"}) + With(4106, {u"2-Sided", u"None"}) +
                             With(4141, {u"Favorite 1"}));
  boxes_.Press(IDOK);
  EXPECT_TRUE(load.ConfirmChanges({}));
}

TEST_F(DialogMessageTest, InformingListsGoOnWhateverHappens) {
  CCstMessage_60 applied(&data_, dlls_, nullptr);
  CCstMessage_61 imported(&data_, dlls_, nullptr);
  applied.feature = imported.feature = "Duplex";
  EXPECT_TRUE(applied.ConfirmChanges({{"Duplex", "None", 0}}));
  EXPECT_EQ(Last().caption, Text(4142));
  EXPECT_TRUE(imported.ConfirmChanges({}));
  EXPECT_EQ(Last().caption, Text(4146));
  // A box that cannot be shown (its owner is gone) informs no less.
  const HWND gone = reinterpret_cast<HWND>(0x7777);
  CCstMessage_60 lost(&data_, dlls_, gone);
  lost.feature = "Duplex";
  EXPECT_TRUE(lost.ConfirmChanges({}));
  CCstMessage_61 lostToo(&data_, dlls_, gone);
  EXPECT_TRUE(lostToo.ConfirmChanges({}));
  // Only the first two messages count, as the attempts with the missing owner showed nothing.
  EXPECT_EQ(boxes_.Shown().size(), 2u);
}

TEST_F(DialogMessageTest, FormLimitsComeFromTheDescription) {
  settings_.globals["*MaxCommonForm:"] = "20";
  settings_.globals["*MaxLocalForm:"] = "7";
  CCstMessage_99 common(&data_, dlls_, nullptr);
  boxes_.Press(IDCANCEL);
  // The conflict arguments may be empty: the text uses just the limit from the description, and
  // Cancel becomes false.
  EXPECT_FALSE(common.ConfirmConflict("", "", {}));
  EXPECT_EQ(Last().text, With(4080, {u"20"}));
  EXPECT_EQ(Last().type, kCstStyleOkCancel);

  CCstMessage_100 count(&data_, dlls_, nullptr);
  // This check has to come before the feature is added below, since it covers the case where the
  // setting does not exist.
  EXPECT_FALSE(count.ConfirmConflict("", "", {})) << "ShareCustomForm cannot be read";
  settings_.Add("ShareCustomForm", {"On", "Off", "off"});
  const struct {
    const char* shared;
    std::u16string limit;
  } cases[] = {{"On", u"20"}, {"Off", u"7"}, {"off", u"20"}};
  // The comparison is exact. "Off" selects the local limit of 7, but "off" does not match it and
  // gets the common limit of 20, just as "On" does.
  for (const auto& c : cases) {
    settings_.Set("ShareCustomForm", c.shared);
    boxes_.Press(IDCANCEL);
    // Cancel is queued and the result is still true, so this message informs about the limit and
    // does not ask.
    EXPECT_TRUE(count.ConfirmConflict("", "", {}));
    EXPECT_EQ(Last().text, With(4082, {c.limit})) << c.shared;
  }
}

}  // namespace
}  // namespace Kzpf
