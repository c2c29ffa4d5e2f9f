// The job-option dialogs the P7410 offers itself, on its own description in
// real windows, worked by a scripted user: the margins dialog (one paper
// size to one entry, a new paper size brings the entry's default margins, a
// pair of margins as wide as the paper is refused, the edits follow the
// orientation) and the custom paper size dialog (forms listed, added, saved
// under another name, shared, deleted; the picked form or the typed size
// applied; the user's decimal separator; the printer properties' form; the
// names refused; a full store), the page layout dialog (the page borders
// and their preview, a picture for every arrangement the printer offers)
// and the poster and booklet dialog (what the layout chosen does not use
// dimmed, the crop marks and subsets taken, its preview).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

#include "CustomForms.h"
#include "DeviceModel.h"
#include "DeviceModelMgr.h"
#include "MarginsDialog.h"
#include "PageLayoutControls.h"
#include "custom_forms_fixture.h"
#include "joboptions_model.h"
#include "qvplat/msgbox.h"

namespace ui = qvtest::ui;

namespace {

class MarginsDialog : public kzjobtest::ShippedJobSession {
 protected:
  // The texts of a combo box's list.
  static std::vector<std::u16string> ListOf(HWND combo) { return qvtest::ui::ComboRows(combo); }
  // What the description keeps of a setting, below the option it reads as.
  std::string StoredCode(const char* feature) {
    auto* manager = dynamic_cast<Kzpf::CDeviceModelMgr*>(data().GetDeviceModelMgr());
    Kzpf::CDeviceModel* description = manager != nullptr ? manager->GetModel(Kzpf::kModelKindPlugIn) : nullptr;
    const char* text = nullptr;
    if (description == nullptr || FAILED(description->GetValue(feature, &text)) || text == nullptr) return {};
    return text;
  }
};

// Entry 3 on a scripted user's dialog: the list leaves out the papers
// entries 1 and 2 have; a paper picked by its name is kept as its
// device-data code and resets entry 3's margins; on OK a pair that reaches
// the paper's width is refused with message 50, one a tenth less is kept.
TEST_F(MarginsDialog, AnEntryTakesAFreePaperAndMarginsWithinIt) {
  Set("SpecifyMargins", "On");
  // Entry 1 starts on the job's paper (Letter here): it is given another.
  Set("MarginsEntry1_PaperSize", "Legal");
  Set("MarginsEntry2_PaperSize", "A4");
  Set("MarginsEntryList", "MarginsEntry3_PaperSize");
  Set("MarginsEntry3_PaperSize", "A5");
  Set("MarginsEntry3_Left", "123");
  std::vector<std::u16string> offered;
  std::string leftAfterPaper, paperAfter, storedPaper;
  WithUser(
      [&](HWND dialog) {
        const HWND combo = Item(dialog, "CMB_D071_MarginsPaperSize");
        offered = ListOf(combo);
        ui::PickItem(combo, u"Letter");
        ui::Pump();
        leftAfterPaper = Value("MarginsEntry3_Left");
        paperAfter = Value("MarginsEntry3_PaperSize");
        storedPaper = StoredCode("MarginsEntry3_PaperSize");
        qvtest::Screenshot(dialog, "margins.png");
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D071_Margins"); });
  EXPECT_EQ(std::count(offered.begin(), offered.end(), u"A4"), 0) << "entry 2 has it";
  EXPECT_EQ(std::count(offered.begin(), offered.end(), u"Legal"), 0) << "entry 1 has it";
  EXPECT_EQ(std::count(offered.begin(), offered.end(), u"Letter"), 1);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), u"Not Defined"), 1);
  EXPECT_EQ(paperAfter, "Letter");
  EXPECT_EQ(storedPaper, "1") << "the entry keeps Letter's device-data code";
  EXPECT_EQ(leftAfterPaper, "42") << "the new paper brings the default margins: the printer's 4.2 mm";

  Set("MarginsEntry3_PaperSize", "A4");
  Set("MarginsEntry2_PaperSize", "NotDefined");
  struct Case {
    const char16_t* left;
    const char16_t* right;
    bool kept;
  } cases[] = {{u"100.0", u"110.0", false}, {u"100.0", u"109.9", true}};
  for (const Case& c : cases) {
    Set("Units", "Millimeter");
    qvplat::ScriptedMessageBoxes boxes;
    const INT_PTR result = WithUser(
        [&](HWND dialog) {
          ui::Click(Item(dialog, "RBN_D071_Units_mm"));
          ui::Pump();
          TypeInto(Item(dialog, "SPN_D071_MarginsEntry_Right"), c.right);
          // The user moves to the left edit; the dialog redisplays; then they type.
          SetFocus(Item(dialog, "SPN_D071_MarginsEntry_Left"));
          ui::Pump();
          TypeInto(Item(dialog, "SPN_D071_MarginsEntry_Left"), c.left);
          ui::Click(GetDlgItem(dialog, IDOK));
          ui::Pump();
          if (IsWindow(dialog) && IsWindowVisible(dialog)) ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open("DLG_D071_Margins"); });
    EXPECT_EQ(result, c.kept ? IDOK : IDCANCEL) << qvplat::ToUtf8(c.right);
    ASSERT_FALSE(boxes.Shown().empty() && !c.kept);
    if (c.kept) {
      EXPECT_EQ(Value("MarginsEntry3_Right"), "1099");
    } else {
      EXPECT_EQ(boxes.Shown().back().caption, u"Margins Too Large");
    }
  }
}

// In landscape the top edit writes the entry's left margin; with the user's
// margins off every edit shows the printer's own, greyed.
TEST_F(MarginsDialog, TheEditsFollowTheOrientationAndTheMarginsSetting) {
  Set("SpecifyMargins", "On");
  Set("Units", "Millimeter");
  Set("MarginsEntryList", "MarginsEntry2_PaperSize");
  Set("MarginsEntry2_PaperSize", "A4");
  Set("Orientation", "Landscape");
  WithUser(
      [&](HWND dialog) {
        ui::Click(Item(dialog, "RBN_D071_Units_mm"));
        ui::Pump();
        TypeInto(Item(dialog, "SPN_D071_MarginsEntry_Top"), u"7.5");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D071_Margins"); });
  EXPECT_EQ(Value("MarginsEntry2_Left"), "75");
  EXPECT_EQ(Value("MarginsEntry2_Top"), "42");

  Set("Orientation", "Portrait");
  Set("SpecifyMargins", "Off");
  std::vector<std::u16string> shown;
  bool anyEnabled = false;
  WithUser(
      [&](HWND dialog) {
        ui::Click(Item(dialog, "RBN_D071_Units_mm"));
        ui::Pump();
        for (const char* side : {"Left", "Right", "Top", "Bottom"}) {
          const HWND edit = Item(dialog, std::string("SPN_D071_MarginsEntry_") + side);
          shown.push_back(ui::TextOf(edit));
          anyEnabled = anyEnabled || IsWindowEnabled(edit);
        }
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D071_Margins"); });
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"4.2", u"4.2", u"4.2", u"4.2"})) << "the printer's own";
  EXPECT_FALSE(anyEnabled);
}

using CustomForms = kzjobtest::CustomFormsOn<kzjobtest::ShippedJobSession>;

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

class PosterBookletDialog : public kzjobtest::ShippedJobSession {
 protected:
  // Whether the poster's size and crop marks, the custom subsets and the
  // sheets of a subset can be used.
  std::vector<bool> Usable(HWND dialog) {
    std::vector<bool> usable;
    for (const char* entry : {"CMB_D061_PosterMode", "CHK_D061_PosterCropMarks", "RBN_D061_Divide_CustomSubsets",
                              "SPN_D061_SheetsPerSubsets"})
      usable.push_back(IsWindowEnabled(Item(dialog, entry)) != FALSE);
    return usable;
  }
};

// The dialog dims what the layout chosen does not use: the poster's size and
// crop marks without a poster, the subsets without a booklet, the sheets of
// a subset without custom subsets. A poster with crop marks, then a booklet
// in subsets of three sheets, are what OK takes.
TEST_F(PosterBookletDialog, WhatTheLayoutDoesNotUseIsDimmedAndTheChoicesAreTaken) {
  Set("PageLayout", "None");
  std::vector<std::vector<bool>> seen;
  INT_PTR result = WithUser(
      [&](HWND dialog) {
        ui::Pump();
        seen.push_back(Usable(dialog));
        ui::Click(Item(dialog, "RBN_D061_PageLayout_Poster"));
        ui::Pump();
        seen.push_back(Usable(dialog));
        ui::Click(Item(dialog, "CHK_D061_PosterCropMarks"));
        ui::Pump();
        qvtest::Screenshot(dialog, "p7410-poster-crop-marks.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D061_PosterBooklet"); });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(Value("PageLayout"), "Poster");
  EXPECT_EQ(Value("PosterCropMarks"), "On");
  result = WithUser(
      [&](HWND dialog) {
        ui::Click(Item(dialog, "RBN_D061_PageLayout_Booklet"));
        ui::Pump();
        seen.push_back(Usable(dialog));
        ui::Click(Item(dialog, "RBN_D061_Divide_CustomSubsets"));
        ui::Pump();
        seen.push_back(Usable(dialog));
        TypeInto(Item(dialog, "SPN_D061_SheetsPerSubsets"), u"3");
        SetFocus(GetDlgItem(dialog, IDOK));
        ui::Pump();
        qvtest::Screenshot(dialog, "p7410-booklet-subsets.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D061_PosterBooklet"); });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(Value("PageLayout"), "Booklet");
  EXPECT_EQ(Value("Divide"), "CustomSubsets");
  EXPECT_EQ(Value("SheetsPerSubsets"), "3");
  EXPECT_EQ(seen, (std::vector<std::vector<bool>>{{false, false, false, false},
                                                  {true, true, false, false},
                                                  {false, false, true, false},
                                                  {false, false, true, true}}))
      << "normal, poster, booklet, custom subsets";
}

// A preview picture's pixels (0x00RRGGBB, rows top first) and the box of
// those that are not the transparent magenta.
struct PreviewPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  RECT drawn{};  // empty when every pixel is magenta
  int Count(uint32_t colour) const { return static_cast<int>(std::count(pixels.begin(), pixels.end(), colour)); }
};

bool ReadPreview(HMODULE module, int32_t id, PreviewPicture* picture) {
  auto bitmap = static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
  if (bitmap == nullptr) return false;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  picture->width = info.bmWidth, picture->height = info.bmHeight;
  picture->pixels.assign(static_cast<size_t>(info.bmWidth) * static_cast<size_t>(info.bmHeight), 0);
  BITMAPINFO format{};
  format.bmiHeader = {sizeof(BITMAPINFOHEADER), info.bmWidth, -info.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(info.bmHeight), picture->pixels.data(), &format,
                             DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(bitmap);
  if (rows != info.bmHeight) return false;
  RECT box{info.bmWidth, info.bmHeight, 0, 0};
  for (int y = 0; y < info.bmHeight; ++y) {
    for (int x = 0; x < info.bmWidth; ++x) {
      uint32_t& p = picture->pixels[static_cast<size_t>(y) * static_cast<size_t>(info.bmWidth) + static_cast<size_t>(x)];
      p &= 0xFFFFFF;
      if (p == 0xFF00FF) continue;
      box = {std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x + 1),
             std::max<LONG>(box.bottom, y + 1)};
    }
  }
  picture->drawn = box.right > box.left ? box : RECT{};
  return true;
}

class PageLayoutDialog : public kzjobtest::ShippedJobSession {
 protected:
  std::vector<std::string> Options(const char* feature) {
    Kzpf::StringVector options;
    EXPECT_EQ(data().GetOptionList(std::string(feature), options, 0), S_OK) << feature;
    return {options.begin(), options.end()};
  }
};

// Four pages a sheet: ticking the page borders draws them in the preview
// (its picture the bordered one) and OK takes them.
TEST_F(PageLayoutDialog, ThePageBordersShowInThePreviewAndAreTaken) {
  Set("MultipleUp", "4Up");
  Set("DrawOutlines", "Off");
  int32_t before = -1, after = -1;
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        auto* preview = ControlOf<Kzpf::CBitmapCtrl_NupBooklet>(dialog, "BMP_T006_BookletFinishingBitmap");
        ASSERT_NE(preview, nullptr);
        before = preview->GetBitmapID();
        ui::Click(Item(dialog, "CHK_D206_DrawOutlines"));
        ui::Pump();
        after = preview->GetBitmapID();
        qvtest::Screenshot(dialog, "p7410-page-layout-borders.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D206_PageLayout"); });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(before, 40532) << "grey, four pages, portrait, left to right";
  EXPECT_EQ(after, 40534) << "the same, bordered";
  EXPECT_EQ(Value("DrawOutlines"), "On");
}

// A table over every arrangement the printer's description offers (the
// pages per sheet in each order, a booklet, each poster size; portrait and
// landscape; with and without page borders, crop marks and subsets): the
// preview names a picture that its library holds, drawn for that
// arrangement and no other. The sheet stands upright or lies as it is read,
// the borders and the crop marks add their lines. Where the preview's table
// has no picture (a booklet of two pages a sheet read top to bottom; a strip
// of three or four sheets with crop marks) it paints nothing.
TEST_F(PageLayoutDialog, EveryArrangementThePrinterOffersHasAPictureOfItsOwn) {
  using Settings = std::map<std::string, std::string>;
  std::vector<Settings> arrangements;
  for (const std::string& orientation : Options("Orientation")) {
    for (const std::string& pages : Options("MultipleUp")) {
      for (const std::string& order : Options("ImageOrder")) {
        for (const std::string& borders : Options("DrawOutlines")) {
          arrangements.push_back({{"PageLayout", "None"}, {"Orientation", orientation}, {"MultipleUp", pages},
                                  {"ImageOrder", order}, {"DrawOutlines", borders}});
          for (const std::string& subsets : Options("Divide"))
            arrangements.push_back({{"PageLayout", "Booklet"}, {"Orientation", orientation}, {"MultipleUp", pages},
                                    {"ImageOrder", order}, {"DrawOutlines", borders}, {"Divide", subsets}});
        }
      }
    }
    for (const std::string& size : Options("PosterMode"))
      for (const std::string& crop : Options("PosterCropMarks"))
        arrangements.push_back({{"PageLayout", "Poster"}, {"Orientation", orientation}, {"MultipleUp", "None"},
                                {"PosterMode", size}, {"PosterCropMarks", crop}});
  }
  ASSERT_EQ(arrangements.size(), 2u * (6 * 4 * 2 * 3 + 6 * 2)) << "the description's options";

  std::map<int32_t, PreviewPicture> pictures;
  std::vector<int32_t> ids;
  WithUser(
      [&](HWND dialog) {
        auto* preview = ControlOf<Kzpf::CBitmapCtrl_NupBooklet>(dialog, "BMP_T006_BookletFinishingBitmap");
        ASSERT_NE(preview, nullptr);
        for (const Settings& settings : arrangements) {
          for (const auto& [feature, option] : settings) Set(feature.c_str(), option);
          const int32_t id = preview->GetBitmapID();
          ids.push_back(id);
          if (id == 0 || pictures.count(id)) continue;
          HMODULE module = preview->GetBitmapModule(id);
          ASSERT_NE(module, nullptr) << "picture " << id;
          EXPECT_EQ(module, data().LoadModule(u"kzp7410l.dll", 0, nullptr, 0)) << "the printer's own library";
          ASSERT_TRUE(ReadPreview(module, id, &pictures[id])) << "picture " << id;
        }
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D206_PageLayout"); });
  ASSERT_EQ(ids.size(), arrangements.size());

  // Where the others differ in one setting only: the same arrangement
  // without the borders, without the crop marks.
  const auto otherwise = [&](Settings settings, const char* feature, const char* option) {
    settings[feature] = option;
    for (size_t k = 0; k < arrangements.size(); ++k)
      if (arrangements[k] == settings) return ids[k];
    return int32_t{-1};
  };
  std::map<std::vector<uint32_t>, int32_t> drawings;
  for (size_t k = 0; k < arrangements.size(); ++k) {
    const Settings& a = arrangements[k];
    const auto at = [&](const char* feature) {
      const auto found = a.find(feature);
      return found != a.end() ? found->second : std::string();
    };
    std::string what;
    for (const auto& [feature, option] : a) what += feature + "=" + option + " ";
    SCOPED_TRACE(what);
    const bool none = (at("PageLayout") == "Booklet" && at("MultipleUp") == "2Up" &&
                       (at("ImageOrder") == "Regular_Vert" || at("ImageOrder") == "Converse_Vert")) ||
                      (at("PageLayout") == "Poster" && (at("PosterMode") == "1x3" || at("PosterMode") == "1x4") &&
                       at("PosterCropMarks") == "On");
    if (none) {
      EXPECT_EQ(ids[k], 0);
      continue;
    }
    ASSERT_NE(ids[k], 0);
    const PreviewPicture& p = pictures.at(ids[k]);
    EXPECT_EQ(p.width, 160);
    EXPECT_EQ(p.height, 112);
    ASSERT_GT(p.drawn.right, p.drawn.left) << "picture " << ids[k] << " is blank";
    EXPECT_GT(static_cast<int>(p.pixels.size()) - p.Count(0xFF00FF) - p.Count(0xFFFFFF), 300)
        << "picture " << ids[k] << " draws its sheets";
    if (!drawings.emplace(p.pixels, ids[k]).second)
      EXPECT_EQ(drawings[p.pixels], ids[k]) << "the same picture as another arrangement's";

    // The sheet as it is read: a portrait page's sheet stands, its two- and
    // eight-up sheet and its booklet lie; a landscape page's the other way.
    const int w = p.drawn.right - p.drawn.left, h = p.drawn.bottom - p.drawn.top;
    const bool landscape = at("Orientation") == "Landscape";
    if (at("PageLayout") == "None") {
      const bool lying = at("MultipleUp") == "2Up" || at("MultipleUp") == "8Up";
      EXPECT_EQ(w > h, lying != landscape) << "picture " << ids[k] << " is " << w << " x " << h;
    } else if (at("PageLayout") == "Booklet") {
      EXPECT_EQ(w > h, !landscape) << "picture " << ids[k] << " is " << w << " x " << h;
    }
    if (at("DrawOutlines") == "On" && at("MultipleUp") != "None") {
      const int32_t plain = otherwise(a, "DrawOutlines", "Off");
      ASSERT_GT(plain, 0);
      EXPECT_NE(plain, ids[k]);
      EXPECT_GT(p.Count(0x6E6E6E), pictures.at(plain).Count(0x6E6E6E)) << "the borders are drawn";
    }
    if (at("PosterCropMarks") == "On") {
      const int32_t plain = otherwise(a, "PosterCropMarks", "Off");
      ASSERT_GT(plain, 0);
      EXPECT_GT(p.Count(0x000000), pictures.at(plain).Count(0x000000)) << "the crop marks are drawn";
    }
  }
  // The printer's arrangements: 74 of pages per sheet, 48 booklets (whole
  // and in subsets, and of pages per sheet), 20 posters.
  EXPECT_EQ(pictures.size(), 142u);
}

// The picture follows what the user picks: eight landscape pages a sheet
// read right to left with their borders in the page layout dialog; in the
// poster and booklet dialog (which shows the same preview) a poster of 3 x 3
// sheets with crop marks, then a booklet.
TEST_F(PageLayoutDialog, ThePreviewFollowsWhatTheUserPicks) {
  for (const auto& [feature, option] : {std::pair{"Orientation", "Landscape"}, {"PageLayout", "None"},
                                        {"MultipleUp", "None"}, {"ImageOrder", "Regular_Horz"},
                                        {"DrawOutlines", "Off"}, {"PosterMode", "2x2"}, {"PosterCropMarks", "Off"}})
    Set(feature, option);
  std::vector<int32_t> seen;
  INT_PTR result = WithUser(
      [&](HWND dialog) {
        auto* preview = ControlOf<Kzpf::CBitmapCtrl_NupBooklet>(dialog, "BMP_T006_BookletFinishingBitmap");
        ASSERT_NE(preview, nullptr);
        seen.push_back(preview->GetBitmapID());
        ASSERT_TRUE(ui::PickItem(Item(dialog, "CMB_D206_MultipleUp"), 3));  // 8 pages
        ui::Pump();
        ASSERT_TRUE(ui::PickItem(Item(dialog, "CMB_T006_ImageOrder"), 2));  // right to left
        ui::Pump();
        ui::Click(Item(dialog, "CHK_D206_DrawOutlines"));
        ui::Pump();
        seen.push_back(preview->GetBitmapID());
        qvtest::Screenshot(dialog, "p7410-page-layout-preview.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D206_PageLayout"); });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(Value("MultipleUp"), "8Up");
  EXPECT_EQ(Value("ImageOrder"), "Converse_Horz");
  result = WithUser(
      [&](HWND dialog) {
        auto* preview = ControlOf<Kzpf::CBitmapCtrl_NupBooklet>(dialog, "BMP_D016_BookletFinishingBitmap");
        ASSERT_NE(preview, nullptr);
        ui::Click(Item(dialog, "RBN_D061_PageLayout_Poster"));
        ui::Pump();
        ASSERT_TRUE(ui::PickItem(Item(dialog, "CMB_D061_PosterMode"), 1));  // 3 x 3 sheets
        ui::Pump();
        ui::Click(Item(dialog, "CHK_D061_PosterCropMarks"));
        ui::Pump();
        seen.push_back(preview->GetBitmapID());
        qvtest::Screenshot(dialog, "p7410-poster-preview.png");
        ui::Click(Item(dialog, "RBN_D061_PageLayout_Booklet"));
        ui::Pump();
        seen.push_back(preview->GetBitmapID());
        EXPECT_NE(preview->GetBitmapModule(seen.back()), nullptr);
        qvtest::Screenshot(dialog, "p7410-booklet-preview.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D061_PosterBooklet"); });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(Value("PosterMode"), "3x3");
  // Grey and landscape: one page; eight right to left with borders; a
  // poster of 3 x 3 sheets with crop marks; a booklet of eight pages a
  // sheet, right to left with borders.
  EXPECT_EQ(seen, (std::vector<int32_t>{40514, 40622, 21066, 14319}));
}

}  // namespace
