// The custom paper size dialog of the test model, worked by a scripted user
// in real windows: forms listed, added, saved under another name, shared,
// deleted; the preview, the size texts and the range text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "CustomForms.h"
#include "Form.h"
#include "joboptions_model.h"
#include "qvplat/msgbox.h"
#include "win/commctrl.h"

namespace ui = qvtest::ui;

namespace {

class CustomForms : public kzjobtest::JobOptionsSession {
 protected:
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
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = row >= 0 ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    SendMessageW(list, LVM_SETITEMSTATE, row >= 0 ? row : -1, reinterpret_cast<LPARAM>(&state));
    ui::Pump();
  }
};

// A scripted user keeps forms in the store through the dialog, one step a
// dialog: each step's rows are what the list shows when the dialog opens
// again. A delete answered No, and one the store refuses, keep the form.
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
  const Rows two = {{u"Wide Envelope", u"4.3 x 8.6 in"}, {u"Mine", u"3.9 x 5.9 in"}};
  const Rows three = {{u"Wide Envelope", u"4.3 x 8.6 in"}, {u"Mine", u"3.9 x 5.9 in"},
                      {u"Mine Too", u"3.9 x 5.9 in"}};
  Step steps[] = {
      {"an empty store lists nothing", [](HWND) {}, {}, {}, 0},
      {"a shared form", form(u"Wide Envelope", u"110", u"220", true), {}, {{u"Wide Envelope", u"4.3 x 8.6 in"}}, 0},
      {"a form of the user's own comes after the shared ones", form(u"Mine", u"100", u"150", false), {}, two, 0},
      {"a listed form saved under another name", [&](HWND dialog) {
         pick(1, nullptr)(dialog);
         type(dialog, "EDT_D052_CustomFormName", u"Mine Too");
         ui::Click(Item(dialog, "BTN_D052_SaveCustomForm"));
         ui::Pump();
       }, {}, three, 0},
      {"a delete answered No", pick(1, "BTN_D052_DeleteCustomForm"), {IDNO}, three, 1},
      {"a delete", pick(1, "BTN_D052_DeleteCustomForm"), {IDYES}, {three[0], three[2]}, 1},
      {"a shared form overwritten after its question",
       form(u"Wide Envelope", u"120", u"220", true), {IDYES}, {{u"Wide Envelope", u"4.7 x 8.6 in"}, three[2]}, 1},
  };
  for (Step& step : steps) {
    qvplat::ScriptedMessageBoxes boxes;
    for (int press : step.presses) boxes.Press(press);
    Rows shown;
    WithUser(
        [&](HWND dialog) {
          step.act(dialog);
          ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open("DLG_D052_CustomForm"); });
    WithUser(
        [&](HWND dialog) {
          shown = CustomForms::Rows(Item(dialog, "LST_D052_CustomFormListView"));
          if (std::string(step.what) == "a delete") qvtest::Screenshot(dialog, "custom-form-list.png");
          ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open("DLG_D052_CustomForm"); });
    EXPECT_EQ(shown, step.rows) << step.what;
    EXPECT_EQ(boxes.Shown().size(), step.boxes) << step.what;
  }
  // Cancel keeps what the store holds: the two forms are still the spooler's
  // and the user's.
  std::vector<Kzpf::FormRecord> stored;
  ASSERT_TRUE(Store()->GetForms(&stored, Kzpf::kFormSelectCommon | Kzpf::kFormSelectLocal, false));
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].formType, Kzpf::kFormTypeCommon);
  EXPECT_EQ(stored[0].width, 120000);
  EXPECT_EQ(stored[1].formType, Kzpf::kFormTypeLocal);
}

}  // namespace
