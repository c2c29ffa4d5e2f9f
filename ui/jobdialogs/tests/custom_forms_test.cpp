// The custom paper size dialog where only the test model shows it (the
// limits of an older PostScript description), the size texts, the range
// text, the preview and the store's room. The dialog's forms as a user keeps
// them are shown on the P7410's own description (shipped_dialogs_test.cpp).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>

#include "CustomForms.h"
#include "Form.h"
#include "UnitTrimControls.h"
#include "custom_forms_fixture.h"
#include "installed_p7410.h"
#include "joboptions_model.h"
#include "qvplat/msgbox.h"
#include "win/commctrl.h"

namespace ui = qvtest::ui;

namespace {

using CustomForms = kzjobtest::CustomFormsOn<kzjobtest::JobOptionsSession>;

// Ticking "add to the list" keeps the form within the store's room: the
// recorded action of every row of room, sharing and access.
TEST(CustomFormAdd, TickingAddRecordsWhatTheStoresRoomAllows) {
  constexpr int kNone = -1, kSelection = 4, kRefused = 6, kSilent = 1;
  struct Case {
    const char* what;
    Kzpf::CustomFormRoom room;  // local, common, most local, most common, access
    const char* share;
    int kind;
    bool shareOff;
    const char* message;
  } cases[] = {
      {"common full, local room, shared: offered locally", {3, 20, 20, 20, 3}, "On", kSelection, true, "WARNING_99"},
      {"common full, local room, not shared", {3, 20, 20, 20, 3}, "Off", kNone, false, nullptr},
      {"both full, shared", {20, 20, 20, 20, 3}, "On", kRefused, false, "WARNING_100"},
      {"both full, not shared", {20, 20, 20, 20, 3}, "Off", kRefused, false, "WARNING_100"},
      {"no limits at all, not shared", {0, 0, 0, 0, 3}, "Off", kRefused, false, "WARNING_100"},
      {"room, no right to share: sharing goes silently", {3, 3, 20, 20, 1}, "On", kSilent, true, nullptr},
      {"local full, shared, no right to share", {20, 3, 20, 20, 1}, "On", kSilent, true, nullptr},
      {"room, may add shared forms", {3, 3, 20, 20, 2}, "On", kNone, false, nullptr},
      {"room, full rights", {3, 3, 20, 20, 3}, "Off", kNone, false, nullptr},
      {"local full, not shared, common room", {20, 3, 20, 20, 3}, "Off", kRefused, false, "WARNING_100"},
  };
  for (const Case& c : cases) {
    const Kzpf::AddCustomFormDecision made = Kzpf::DecideAddCustomForm(c.room, c.share);
    EXPECT_EQ(made.kind, c.kind) << c.what;
    EXPECT_EQ(made.shareOff, c.shareOff) << c.what;
    EXPECT_EQ(std::string(made.message ? made.message : ""), std::string(c.message ? c.message : "")) << c.what;
    EXPECT_EQ(made.defaultSharingOff, c.room.common >= c.room.maxCommon && c.room.local < c.room.maxLocal) << c.what;
  }
}

// The description is of an older version: a PostScript driver takes the
// width and length limits from the core driver's custom page size, here
// 88.95 to 297.049 mm wide (89.0 to 297.0 shown) and 100.001 to 431.8 mm
// long, not the description's 76.2 to 215.9 and 127.0 to 355.6.
class OldPostScriptForms : public CustomForms {
 protected:
  std::string PrepareCoreDataFile() override {
    DWORD needed = 0;
    GetPrinterDriverW(printer(), nullptr, 3, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    if (needed == 0 || !GetPrinterDriverW(printer(), nullptr, 3, buffer.data(), needed, &needed)) return {};
    std::u16string folder(reinterpret_cast<const char16_t*>(reinterpret_cast<DRIVER_INFO_3W*>(buffer.data())->pDataFile));
    folder.resize(folder.find_last_of(u'\\') + 1);
    std::ifstream in(qvplat::ToUtf8(kzfwtest::ShippedDataFile("P7410.ppd")), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string from = "CUSTOMSIZE(1 76200 215900  2 127000 355600", to = "CUSTOMSIZE(1 88950 297049  2 100001 431800";
    const size_t at = text.find(from);
    if (at == std::string::npos) return {};
    text.replace(at, from.size(), to);
    std::ofstream(qvplat::ToHostPath(folder + u"P7410_OldPS.ppd"), std::ios::binary) << text;
    return "P7410_OldPS.ppd";
  }
};

TEST(CustomFormLimits, OnlyADescriptionOlderThanTwelveTakesTheCoreDriversLimits) {
  const std::string versions[] = {"1.1", "1.199", "1.0", "x"};
  for (const std::string& v : versions) EXPECT_TRUE(Kzpf::IsCoreDriverRangeVersion(&v)) << v;
  const std::string newer[] = {"1.2", "1.1996", "2.0"};
  for (const std::string& v : newer) EXPECT_FALSE(Kzpf::IsCoreDriverRangeVersion(&v)) << v;
  EXPECT_TRUE(Kzpf::IsCoreDriverRangeVersion(nullptr)) << "no version at all";
}

// Typed sizes are checked against the core driver's limits in the
// PostScript language and against the description's in any other; a size
// beyond them is brought to the nearer limit with message 86 naming it.
TEST_F(OldPostScriptForms, ThePostScriptLimitsComeFromTheCoreDriver) {
  Set("Units", "Millimeter");
  struct Case {
    const char* pdl;
    const char16_t* typed;
    const char* stored;
    const char16_t* limit;  // named by message 86, null: none shown
    std::vector<std::u16string> range;  // in the range text
  } cases[] = {
      {"PS", u"250", "2500", nullptr, {u"89.0", u"297.0", u"100.1", u"431.8"}},
      {"PS", u"80", "890", u"89.0", {u"89.0"}},
      {"PCL", u"250", "2159", u"215.9", {u"76.2", u"215.9", u"127.0", u"355.6"}},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.pdl) + " " + qvplat::ToUtf8(c.typed);
    Set("PDLKind", c.pdl);
    qvplat::ScriptedMessageBoxes boxes;
    std::u16string range;
    WithUser(
        [&](HWND dialog) {
          ui::Click(Item(dialog, "RBN_D052_CustomFormUnits_mm"));
          ui::Pump();
          range = ui::TextOf(Item(dialog, "TXT_D052_CustomFormInfo"));
          TypeInto(Item(dialog, "SPN_D052_CustomFormWidth"), c.typed);
          SetFocus(Item(dialog, "EDT_D052_CustomFormName"));
          ui::Pump();
          if (c.limit == nullptr) qvtest::Screenshot(dialog, "custom-form-postscript-range.png");
          ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open("DLG_D052_CustomForm"); });
    for (const std::u16string& limit : c.range) {
      EXPECT_NE(range.find(limit), std::u16string::npos) << what << ": " << qvplat::ToUtf8(range);
    }
    ASSERT_EQ(boxes.Shown().size(), c.limit != nullptr ? 1u : 0u) << what;
    if (c.limit != nullptr) {
      EXPECT_NE(boxes.Shown()[0].text.find(c.limit), std::u16string::npos) << what << ": "
                                                                           << qvplat::ToUtf8(boxes.Shown()[0].text);
    }
  }
}

// A stored size beyond the core driver's limits is shown as it is; leaving
// the field names the nearer limit (message 86) and stores it.
TEST_F(OldPostScriptForms, AStoredSizeBeyondTheLimitsIsShownThenBroughtToTheNearerOne) {
  Set("Units", "Millimeter");
  Set("PDLKind", "PS");
  qvplat::ScriptedMessageBoxes boxes;
  std::u16string shown;
  std::string left;
  WithUser(
      [&](HWND dialog) {
        ui::Click(Item(dialog, "RBN_D052_CustomFormUnits_mm"));
        ui::Pump();
        // The description allows 80 mm; the core driver does not.
        ASSERT_EQ(data().SetValue(std::string("CustomFormWidth"), 800), S_OK);
        PostMessageW(dialog, WM_APP + 1, 0, 0);
        ui::Pump();
        shown = ui::TextOf(Item(dialog, "SPN_D052_CustomFormWidth"));
        SetFocus(Item(dialog, "SPN_D052_CustomFormWidth"));
        ui::Pump();
        SetFocus(Item(dialog, "EDT_D052_CustomFormName"));
        ui::Pump();
        left = Value("CustomFormWidth");
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D052_CustomForm"); });
  EXPECT_EQ(shown, u"80.0");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_NE(boxes.Shown()[0].text.find(u"89.0"), std::u16string::npos) << qvplat::ToUtf8(boxes.Shown()[0].text);
  EXPECT_EQ(left, "890");
}

// A step of the up-down control shows and keeps the size but applies it
// only when the field is left; Alt+D stays in a field whose text is
// refused.
TEST_F(OldPostScriptForms, AnUpDownStepStoresWithoutApplyingAndAltDKeepsABadSize) {
  Set("Units", "Millimeter");
  Set("PDLKind", "PS");
  qvplat::ScriptedMessageBoxes boxes;
  std::string stepped, left;
  bool refreshed = true, stayed = false;
  size_t boxesAfterGoodKey = 1;
  WithUser(
      [&](HWND dialog) {
        auto* width = ControlOf<Kzpf::CSpinEditBox_Decimal_CustomForm>(dialog, "SPN_D052_CustomFormWidth");
        ASSERT_NE(width, nullptr);
        EXPECT_TRUE(width->HasCoreDriverRange());
        ui::Click(Item(dialog, "RBN_D052_CustomFormUnits_mm"));
        ui::Pump();
        TypeInto(width->GetControlWindow(), u"296.9");
        NMUPDOWN change{};
        change.hdr.idFrom = static_cast<UINT_PTR>(width->GetSpinID());
        change.hdr.code = UDN_DELTAPOS;
        change.iDelta = 1;
        Kzpf::CMsgInfo msg(WM_NOTIFY, change.hdr.idFrom, reinterpret_cast<LPARAM>(&change), dialog);
        EXPECT_EQ(width->OnDeltaPos(msg), 1);
        refreshed = msg.refreshPosted;
        stepped = Value("CustomFormWidth");
        EXPECT_EQ(ui::TextOf(width->GetControlWindow()), u"297.0");
        SendMessageW(width->GetControlWindow(), WM_SYSKEYDOWN, 'D', 1 << 29);
        ui::Pump();
        boxesAfterGoodKey = boxes.Shown().size();
        SetFocus(Item(dialog, "EDT_D052_CustomFormName"));
        ui::Pump();
        left = Value("CustomFormWidth");
        TypeInto(width->GetControlWindow(), u"12x");
        SendMessageW(width->GetControlWindow(), WM_SYSKEYDOWN, 'D', 1 << 29);
        ui::Pump();
        stayed = GetFocus() == width->GetControlWindow();
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D052_CustomForm"); });
  EXPECT_EQ(stepped, "2100") << "a step is not applied";
  EXPECT_FALSE(refreshed);
  EXPECT_EQ(left, "2970") << "the core driver's maximum, applied when the field is left";
  EXPECT_EQ(boxesAfterGoodKey, 0u);
  ASSERT_EQ(boxes.Shown().size(), 1u) << "the range message for the refused text";
  EXPECT_TRUE(stayed);
}

// The texts and numbers the dialog reads from the model and the store are
// checked before they are used.
TEST(CustomFormTexts, SizeTextsLimitsAndCoreRangesAreCheckedBeforeUse) {
  struct SizeCase {
    const char16_t* display;
    const char16_t* size;
  } sizes[] = {{u"Ticket (5.9 x 9.8 in)", u"5.9 x 9.8 in"}, {u"A (b) (1 x 2 mm)", u"1 x 2 mm"},
               {u"No size", u""}, {u"Open (1 x 2", u""}, {u"Closed 1 x 2)", u""}, {u"()", u""}, {u"", u""}};
  for (const SizeCase& c : sizes) EXPECT_EQ(Kzpf::FormSizeText(c.display), c.size) << qvplat::ToUtf8(c.display);

  struct NumberCase {
    const char* text;
    bool ok;
    int32_t value;
  } numbers[] = {{"3556", true, 3556}, {"-20", true, -20}, {"999999999", true, 999999999},
                 {"9999999999", false, 0}, {"12a", false, 0}, {"", false, 0}, {"-", false, 0}, {" 1", false, 0}};
  for (const NumberCase& c : numbers) {
    int32_t value = 0;
    EXPECT_EQ(Kzpf::ParseBoundedInteger(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }

  const int32_t record[6] = {0, 76201, 215900, 1, 127000, 355600};
  int32_t minimum = 0, maximum = 0;
  ASSERT_TRUE(Kzpf::ReadCustomPageSizeRange(reinterpret_cast<const BYTE*>(record), sizeof(record), true, minimum,
                                            maximum));
  EXPECT_EQ(minimum, 763);  // rounded up
  EXPECT_EQ(maximum, 2159);
  ASSERT_TRUE(Kzpf::ReadCustomPageSizeRange(reinterpret_cast<const BYTE*>(record), sizeof(record), false, minimum,
                                            maximum));
  EXPECT_EQ(minimum, 1270);
  EXPECT_EQ(maximum, 3556);
  // A record shorter than its six numbers, or a reversed range, is no range.
  EXPECT_FALSE(Kzpf::ReadCustomPageSizeRange(reinterpret_cast<const BYTE*>(record), sizeof(record) - 1, false,
                                             minimum, maximum));
  const int32_t reversed[6] = {0, 215900, 76200, 1, 127000, 355600};
  EXPECT_FALSE(Kzpf::ReadCustomPageSizeRange(reinterpret_cast<const BYTE*>(reversed), sizeof(reversed), true,
                                             minimum, maximum));
}

// A text of the model is filled in as text: printf and FormatMessage
// markers in it stay as they are and read no argument.
TEST(CustomFormTexts, ModelTextsTakeTheirInsertsAsText) {
  struct Case {
    const char16_t* text;
    const char16_t* filled;
  } cases[] = {{u"%1.%2", u"297.0"}, {u"%2 %1 %%1 %3", u"0 297 %1 "}, {u"%s %d %n %1!d! 100%", u"%s %d %n 297!d! 100%"},
               {u"%", u"%"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Kzpf::SubstituteNumberedInserts(c.text, {u"297", u"0"}, 64), c.filled) << qvplat::ToUtf8(c.text);
  }
  EXPECT_EQ(Kzpf::SubstituteNumberedInserts(u"%1%1%1", {std::u16string(40, u'x')}, 100).size(), 100u);
}

// The preview draws to the scale of the largest size allowed, and nothing
// at all without positive limits; a sheet far beyond them ends the scale's
// growth instead of holding the dialog.
TEST(CustomFormPreview, TheOutlineIsBoundedAndNeedsPositiveLimits) {
  struct Case {
    const char* what;
    double maxWidth, maxLength;
    int32_t width, length;
    bool drawn;
    RECT outline;
  } cases[] = {
      {"A4 against 3048 x 4318", 3048, 4318, 2100, 2970, true, {0, 0, 2100 * 200 / 4318, 2970 * 200 / 4318}},
      {"a sheet as large as the limits", 2000, 2000, 2000, 2000, true, {0, 0, 181, 181}},
      {"no maximum width", 0, 4318, 2100, 2970, false, {}},
      {"a negative maximum", -1, 4318, 2100, 2970, false, {}},
      {"a sheet of no width", 3048, 4318, 0, 2970, false, {}},
      {"a sheet far beyond the limits", 1, 1, 2000000000, 2000000000, true, {}},
  };
  for (const Case& c : cases) {
    RECT outline{};
    EXPECT_EQ(Kzpf::CBitmapCtrl_CustomFormPreview::OutlineOf(c.maxWidth, c.maxLength, c.width, c.length, 200, outline),
              c.drawn)
        << c.what;
    if (c.drawn && c.outline.right != 0) {  // the scale of the limits
      EXPECT_EQ(outline.right, c.outline.right) << c.what;
      EXPECT_EQ(outline.bottom, c.outline.bottom) << c.what;
    }
    if (c.drawn) {
      EXPECT_LT(outline.right, 200) << c.what;
    }
  }
}

}  // namespace
