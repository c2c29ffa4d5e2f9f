// The custom paper size dialog of the test model, worked by a scripted user
// in real windows: forms listed, added, saved under another name, shared,
// deleted; the preview, the size texts and the range text.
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
#include "installed_p7410.h"
#include "joboptions_model.h"
#include "qvplat/msgbox.h"
#include "win/commctrl.h"

namespace ui = qvtest::ui;

namespace {

class CustomForms : public kzjobtest::JobOptionsSession {
 protected:
  void SetUp() override {
    kzjobtest::JobOptionsSession::SetUp();
    // The store is the process's: a session on a new machine reads it anew,
    // as the first page of a sheet does.
    if (!HasFatalFailure()) Store()->Reload();
  }
  Kzpf::CForm* Store() { return Kzpf::CForm::GetInstance(data().GetDeviceModelMgr()); }
  // The rows of the form list: name and size text.
  static std::vector<std::pair<std::u16string, std::u16string>> Rows(HWND list) {
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      std::pair<std::u16string, std::u16string> row;
      for (int column = 1; column <= 2; ++column) {
        char16_t buffer[128] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = 128;
        SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
        (column == 1 ? row.first : row.second) = buffer;
      }
      rows.push_back(row);
    }
    return rows;
  }
  static void SelectRow(HWND list, int row) {
    LVITEMW none{};
    none.stateMask = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    ui::Pump();
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = row >= 0 ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    SendMessageW(list, LVM_SETITEMSTATE, row >= 0 ? row : -1, reinterpret_cast<LPARAM>(&state));
    ui::Pump();
  }
};

// A scripted user keeps forms in the store through the dialog: each step's
// rows are what the list shows after it, and the next dialog lists what the
// store kept. A delete answered No, and one the spooler refuses, keep the
// form.
TEST_F(CustomForms, AScriptedUserListsAddsRenamesSharesAndDeletesForms) {
  Set("Units", "Millimeter");
  using Rows = std::vector<std::pair<std::u16string, std::u16string>>;
  struct Step {
    const char* what;
    std::function<void(HWND)> act;
    std::vector<int> presses;  // the answers of the boxes the step brings
    Rows rows;
    size_t boxes;  // the boxes the step brings
  };
  const auto type = [&](HWND dialog, const char* entry, const std::u16string& text) {
    TypeInto(Item(dialog, entry), text);
  };
  const auto form = [&](const std::u16string& name, const std::u16string& width, const std::u16string& length,
                        bool share) {
    return [=, this](HWND dialog) {
      ui::Click(Item(dialog, "RBN_D052_CustomFormUnits_mm"));
      ui::Pump();
      type(dialog, "EDT_D052_CustomFormName", name);
      type(dialog, "SPN_D052_CustomFormWidth", width);
      type(dialog, "SPN_D052_CustomFormLength", length);
      const HWND shared = Item(dialog, "CHK_D052_ShareCustomForm");
      if (ui::IsChecked(shared) != share) ui::Click(shared);
      ui::Pump();
      ui::Click(Item(dialog, "BTN_D052_SaveCustomForm"));
      ui::Pump();
    };
  };
  const auto pick = [&](int row, const char* button) {
    return [=, this](HWND dialog) {
      SelectRow(Item(dialog, "LST_D052_CustomFormListView"), row);
      if (button != nullptr) {
        ui::Click(Item(dialog, button));
        ui::Pump();
      }
    };
  };
  const Rows two = {{u"Wide Envelope", u"110.0 x 220.0 mm"}, {u"Mine", u"100.0 x 150.0 mm"}};
  const Rows three = {{u"Wide Envelope", u"110.0 x 220.0 mm"}, {u"Mine", u"100.0 x 150.0 mm"},
                      {u"Mine Too", u"100.0 x 150.0 mm"}};
  Step steps[] = {
      {"an empty store lists nothing", [](HWND) {}, {}, {}, 0},
      {"a shared form", form(u"Wide Envelope", u"110", u"220", true), {}, {{u"Wide Envelope", u"110.0 x 220.0 mm"}}, 0},
      {"a form of the user's own comes after the shared ones", form(u"Mine", u"100", u"150", false), {}, two, 0},
      {"a listed form saved under another name", [&](HWND dialog) {
         pick(1, nullptr)(dialog);
         type(dialog, "EDT_D052_CustomFormName", u"Mine Too");
         ui::Click(Item(dialog, "BTN_D052_SaveCustomForm"));
         ui::Pump();
       }, {}, three, 0},
      {"a delete answered No", pick(1, "BTN_D052_DeleteCustomForm"), {IDNO}, three, 1},
      {"a delete the spooler refuses keeps the form and what the fields show", [&](HWND dialog) {
         // The user's rights on the printer went while the dialog was open.
         HANDLE user = nullptr;
         PRINTER_DEFAULTSW rights{nullptr, nullptr, PRINTER_ACCESS_USE};
         ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"P7410"), &user, &rights));
         data().SetPrinterHandle(user);
         pick(0, "BTN_D052_DeleteCustomForm")(dialog);
         data().SetPrinterHandle(printer());
         Store()->Reload();
         ClosePrinter(user);
         EXPECT_EQ(ui::TextOf(Item(dialog, "EDT_D052_CustomFormName")), u"Wide Envelope");
         EXPECT_NE(Value("CustomFormListView"), "None");
       }, {IDYES}, three, 1},
      {"a delete", pick(1, "BTN_D052_DeleteCustomForm"), {IDYES}, {three[0], three[2]}, 1},
      {"a shared form overwritten after its question",
       form(u"Wide Envelope", u"120", u"220", true), {IDYES}, {{u"Wide Envelope", u"120.0 x 220.0 mm"}, three[2]}, 1},
      {"a form another program deleted meanwhile: no question, nothing else goes", [&](HWND dialog) {
         pick(1, nullptr)(dialog);
         Kzpf::FormRecord gone;
         ASSERT_TRUE(Store()->FindByName(u"Mine Too", Kzpf::kFormTypeLocal, &gone));
         ASSERT_TRUE(Store()->Delete(gone));
         ui::Click(Item(dialog, "BTN_D052_DeleteCustomForm"));
         ui::Pump();
       }, {}, {{u"Wide Envelope", u"120.0 x 220.0 mm"}}, 0},
      // The sizes stand in the unit the dialog shows, not in the system's.
      {"the dialog turned to inches", [&](HWND dialog) {
         ui::Click(Item(dialog, "RBN_D052_CustomFormUnits_inch"));
         ui::Pump();
       }, {}, {{u"Wide Envelope", u"4.72 x 8.66 inch"}}, 0},
  };
  WithUser(
      [&](HWND dialog) {
        for (Step& step : steps) {
          qvplat::ScriptedMessageBoxes boxes;
          for (int press : step.presses) boxes.Press(press);
          step.act(dialog);
          ui::Pump();
          if (std::string(step.what) == "a delete") qvtest::Screenshot(dialog, "custom-form-list.png");
          EXPECT_EQ(CustomForms::Rows(Item(dialog, "LST_D052_CustomFormListView")), step.rows) << step.what;
          EXPECT_EQ(boxes.Shown().size(), step.boxes) << step.what;
        }
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D052_CustomForm"); });
  // Cancel keeps what the store holds: the next dialog lists the same form,
  // the spooler's.
  Rows listed;
  WithUser(
      [&](HWND dialog) {
        listed = CustomForms::Rows(Item(dialog, "LST_D052_CustomFormListView"));
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D052_CustomForm"); });
  EXPECT_EQ(listed, steps[std::size(steps) - 1].rows);
  std::vector<Kzpf::FormRecord> stored;
  ASSERT_TRUE(Store()->GetForms(&stored, Kzpf::kFormSelectCommon | Kzpf::kFormSelectLocal, false));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].formType, Kzpf::kFormTypeCommon);
  EXPECT_EQ(stored[0].width, 120000);
}

// OK makes the picked form or the typed size the job's paper: a listed form
// by its keyword; a typed size after message 102 as "SpecifySize"; Cancel
// on that message, or a length shorter than the width (message 87, the two
// swapped), keeps the dialog open.
TEST_F(CustomForms, OkAppliesThePickedFormOrTheTypedSize) {
  Set("Units", "Millimeter");
  Kzpf::FormRecord stored;
  stored.width = 150000;
  stored.length = 250000;
  stored.areaRight = stored.width;
  stored.areaBottom = stored.length;
  stored.formType = Kzpf::kFormTypeLocal;
  stored.formName = u"Ticket";
  ASSERT_TRUE(Store()->Add(stored));
  ASSERT_TRUE(Store()->FindByName(u"Ticket", Kzpf::kFormTypeLocal, &stored));
  struct Case {
    const char* what;
    bool pick;
    const char16_t* width;
    const char16_t* length;
    std::vector<int> presses;
    INT_PTR result;
    const char* pageWidth;  // "CustomPageWidth" after the dialog
    const char16_t* form;  // "SelectedFormName" after it
    size_t boxes;
  } cases[] = {
      {"a listed form", true, nullptr, nullptr, {}, IDOK, "1000", u"Ticket", 0},
      {"a typed size", false, u"200", u"280", {IDOK}, IDOK, "2000", u"", 1},
      {"a typed size, Cancel on the question", false, u"200", u"280", {IDCANCEL}, IDCANCEL, "1000", u"", 1},
      {"a length shorter than the width", false, u"210", u"200", {IDOK}, IDCANCEL, "1000", u"", 1},
  };
  for (const Case& c : cases) {
    Set("PaperSize", "A4");
    Set("CustomPageWidth", "1000");
    data().SetValue(std::string("SelectedFormName"), std::u16string());
    qvplat::ScriptedMessageBoxes boxes;
    for (int press : c.presses) boxes.Press(press);
    std::u16string widthAfter, lengthAfter;
    const INT_PTR result = WithUser(
        [&](HWND dialog) {
          ui::Click(Item(dialog, "RBN_D052_CustomFormUnits_mm"));
          ui::Pump();
          if (c.pick) SelectRow(Item(dialog, "LST_D052_CustomFormListView"), 0);
          if (c.width != nullptr) {
            TypeInto(Item(dialog, "SPN_D052_CustomFormWidth"), c.width);
            TypeInto(Item(dialog, "SPN_D052_CustomFormLength"), c.length);
          }
          ui::Click(GetDlgItem(dialog, IDOK));
          ui::Pump();
          if (IsWindow(dialog) && IsWindowVisible(dialog)) {
            widthAfter = ui::TextOf(Item(dialog, "SPN_D052_CustomFormWidth"));
            lengthAfter = ui::TextOf(Item(dialog, "SPN_D052_CustomFormLength"));
            ui::Click(GetDlgItem(dialog, IDCANCEL));
          }
        },
        [&] { return Open("DLG_D052_CustomForm"); });
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(Value("CustomPageWidth"), c.pageWidth) << c.what;
    EXPECT_EQ(WideValue("SelectedFormName"), c.form) << c.what;
    EXPECT_EQ(boxes.Shown().size(), c.boxes) << c.what;
    if (std::string(c.what) == "a typed size") {
      EXPECT_EQ(Value("CustomPageLength"), "2800");
      EXPECT_EQ(Value("PaperSize"), "SpecifySize");
    }
    if (std::string(c.what) == "a length shorter than the width") {
      // The user sees the two swapped.
      EXPECT_EQ(widthAfter, u"200.0");
      EXPECT_EQ(lengthAfter, u"210.0");
    }
  }
}

// The sizes stand with the decimal separator of the user's locale, and a
// size typed with it is read as the user meant it.
TEST_F(CustomForms, SizesStandWithTheSeparatorOfTheUsersLocale) {
  const struct {
    const char* locale;
    const char16_t* shown;
    const char16_t* typed;
  } cases[] = {{"de-DE", u"210,0", u"148,5"}, {"en-US", u"210.0", u"148.5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    qvplat::SetMachineSetting("locale", c.locale);
    std::unique_ptr<Kzpf::CDspTab> basic = Kzpf::CDspCreator().CreateTab(session(), data(), true, "TAB_T013_Basic");
    ASSERT_NE(basic, nullptr);
    {
      qvplat::ScriptedMessageBoxes boxes;
      basic->SetupSession(false, nullptr);
    }
    Set("Units", "Millimeter");
    Set("PaperSize", "A4");
    Set("CustomPageWidth", "2100");
    Set("CustomPageLength", "2970");
    qvplat::ScriptedMessageBoxes boxes;
    boxes.Press(IDOK);
    std::u16string shown;
    const INT_PTR result = WithUser(
        [&](HWND dialog) {
          ui::Click(Item(dialog, "RBN_D052_CustomFormUnits_mm"));
          ui::Pump();
          shown = ui::TextOf(Item(dialog, "SPN_D052_CustomFormWidth"));
          TypeInto(Item(dialog, "SPN_D052_CustomFormWidth"), c.typed);
          ui::Click(GetDlgItem(dialog, IDOK));
          ui::Pump();
          if (IsWindow(dialog) && IsWindowVisible(dialog)) ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open("DLG_D052_CustomForm"); });
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Value("CustomPageWidth"), "1485");
  }
}

// In the printer's properties the dialog only keeps forms: no OK, and
// Cancel reads "Close"; in the document's properties both are there.
TEST_F(CustomForms, ThePrinterPropertiesKeepFormsWithoutOk) {
  for (const int kind : {Kzpf::kSheetDocumentProperties, Kzpf::kSheetPrinterProperties}) {
    session().SetSheetKind(kind);
    bool okShown = false;
    std::u16string cancel;
    WithUser(
        [&](HWND dialog) {
          okShown = IsWindowVisible(GetDlgItem(dialog, IDOK));
          cancel = ui::TextOf(GetDlgItem(dialog, IDCANCEL));
          ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open("DLG_D052_CustomForm"); });
    EXPECT_EQ(okShown, kind == Kzpf::kSheetDocumentProperties) << kind;
    EXPECT_EQ(cancel, kind == Kzpf::kSheetDocumentProperties ? u"Cancel" : u"Close") << kind;
  }
}

// A form name may not be empty or begin with a blank or a backslash
// (message 96, the last good name back); one further in is accepted.
TEST_F(CustomForms, TheNameIsRefusedWhenItBeginsWithABlankOrABackslash) {
  struct Case {
    const char16_t* typed;
    bool accepted;
  } cases[] = {{u" Blank", false}, {u"\\Server", false}, {u"A\\B and C", true}};
  for (const Case& c : cases) {
    qvplat::ScriptedMessageBoxes boxes;
    std::u16string after;
    WithUser(
        [&](HWND dialog) {
          TypeInto(Item(dialog, "EDT_D052_CustomFormName"), c.typed);
          SetFocus(Item(dialog, "SPN_D052_CustomFormWidth"));
          ui::Pump();
          after = ui::TextOf(Item(dialog, "EDT_D052_CustomFormName"));
          ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open("DLG_D052_CustomForm"); });
    EXPECT_EQ(boxes.Shown().size(), c.accepted ? 0u : 1u) << qvplat::ToUtf8(c.typed);
    EXPECT_EQ(after, c.accepted ? std::u16string(c.typed) : std::u16string(u"New Form")) << qvplat::ToUtf8(c.typed);
  }
}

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

// With the shared forms full (20 of 20) ticking "add" asks to keep the form
// for this user only (OK: added unshared; Cancel: nothing changes); with the
// user's own forms full too it is refused and names the maximum.
TEST_F(CustomForms, TickingAddWithAFullStoreOffersTheUsersOwnListOrRefuses) {
  const auto fill = [&](int kind, const char16_t* prefix) {
    for (int i = 0; i < 20; ++i) {
      Kzpf::FormRecord record;
      record.width = 100000 + i * 1000;
      record.length = 200000;
      record.areaRight = record.width;
      record.areaBottom = record.length;
      record.formType = kind;
      record.formName = std::u16string(prefix) + qvplat::FromUtf8(std::to_string(i));
      ASSERT_TRUE(Store()->Add(record)) << i;
    }
  };
  ASSERT_NO_FATAL_FAILURE(fill(Kzpf::kFormTypeCommon, u"Shared "));
  ASSERT_EQ(Store()->GetCommonFormCount(), 20);
  struct Case {
    const char* what;
    int press;  // the answer to the box, 0: none asked
    bool fillLocal;
    int buttons;  // of the box shown
    const char* added;
    const char* shared;
    bool shareEnabled;
  } cases[] = {
      {"Cancel keeps the box clear and the sharing", IDCANCEL, false, 2, "Off", "On", true},
      {"OK adds the form for this user only", IDOK, false, 2, "On", "Off", false},
      {"both lists full: refused", IDOK, true, 1, "Off", "On", true},
  };
  for (const Case& c : cases) {
    if (c.fillLocal) {
      ASSERT_NO_FATAL_FAILURE(fill(Kzpf::kFormTypeLocal, u"Mine "));
    }
    qvplat::ScriptedMessageBoxes boxes;
    boxes.Press(c.press);
    std::string added, shared;
    bool shareEnabled = false;
    WithUser(
        [&](HWND dialog) {
          const HWND share = Item(dialog, "CHK_D052_ShareCustomForm");
          if (!ui::IsChecked(share)) ui::Click(share);
          ui::Pump();
          ui::Click(Item(dialog, "CHK_D052_AddCustomForm"));
          ui::Pump();
          added = Value("AddCustomForm");
          shared = Value("ShareCustomForm");
          shareEnabled = IsWindowEnabled(share) != FALSE;
          if (c.press == IDOK && !c.fillLocal) qvtest::Screenshot(dialog, "custom-form-added-unshared.png");
          ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open("DLG_D052_CustomForm"); });
    ASSERT_EQ(boxes.Shown().size(), 1u) << c.what;
    EXPECT_EQ(boxes.Shown()[0].buttons.size(), static_cast<size_t>(c.buttons)) << c.what;
    EXPECT_NE(boxes.Shown()[0].text.find(u"20"), std::u16string::npos) << c.what << ": the maximum is named";
    EXPECT_EQ(added, c.added) << c.what;
    EXPECT_EQ(shared, c.shared) << c.what;
    EXPECT_EQ(shareEnabled, c.shareEnabled) << c.what << ": an added form stays with the user's own";
  }
  // The store is the process's and keeps a list the next machine lacks:
  // the forms go with the test.
  std::vector<Kzpf::FormRecord> added;
  ASSERT_TRUE(Store()->GetForms(&added, Kzpf::kFormSelectCommon | Kzpf::kFormSelectLocal, false));
  for (const Kzpf::FormRecord& record : added) EXPECT_TRUE(Store()->Delete(record));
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
