// The special-pages model's size dialogs and its advanced paper selection,
// each opened as its control opens it and shown in a real window: the class
// the factory makes for its name, its caption, no model text left as a
// template; a PNG of each.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "DspCreator.h"
#include "SPDialogClasses.h"
#include "SPDialogs.h"
#include "joboptions_model.h"
#include "qvplat/msgbox.h"
#include "test_window.h"

namespace ui = qvtest::ui;

namespace {

using namespace Kzpf;

class SPScreens : public kzjobtest::JobOptionsSession {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override {
    static const kzfwtest::InstalledTemplate made(
        {}, {std::filesystem::path(KZSPTEST_MODEL_DIR) / "P7410_SPDialogs.dxdt"},
        {qvplat::ModuleOutputDir() / "kzspdlgl.so"});
    return made;
  }
  void SetUp() override {
    JobOptionsSession::SetUp();
    if (HasFatalFailure()) return;
    RegisterSpecialPagesClasses();
  }

  // What a person sees: the window shows, and no label or box holds a
  // placeholder a model text would have kept.
  static void ExpectShownWithoutPlaceholders(HWND dialog) {
    EXPECT_TRUE(IsWindowVisible(dialog));
    for (HWND item = GetWindow(dialog, GW_CHILD); item != nullptr; item = GetWindow(item, GW_HWNDNEXT)) {
      const std::u16string text = ui::TextOf(item);
      EXPECT_TRUE(text.find(u"%1") == std::u16string::npos && text.find(u"%s") == std::u16string::npos)
          << qvplat::ToUtf8(text);
    }
  }
  // The add dialog over which the paper selection shows, and its user.
  static inline HWND nested_ = nullptr;
  static inline std::function<void(HWND)> paperUser_;
};

template <typename T>
bool MadeAs(const CDspDlg* made) {
  return dynamic_cast<const T*>(made) != nullptr;
}

// The size dialogs, the name without "DLG_" among them. OK in the one
// without the prefix does what the job's own size dialog does: the
// landscape size is told and stood upright and becomes the job's paper size.
TEST_F(SPScreens, TheSizeDialogsOpenByNameShowAndTheUnprefixedOneIsTheJobsSizeDialog) {
  const struct Case {
    const char* name;
    bool (*made)(const CDspDlg*);
    const char* picture;
    bool ok;
  } cases[] = {
      {"DLG_D034_SpecifyPaperSize", MadeAs<CDlgSpecifyPaperSize>, "sp-job-custom-size.png", false},
      {"DLG_D040_SPSpecifyPaperSize2nd", MadeAs<CDlgSPSpecifyPaperSize>, "sp-back-cover-custom-size.png", false},
      {"D032_InstallableOptions", MadeAs<CDlgSpecifyPaperSize>, "sp-installable-options-name.png", true},
  };
  CDspCreator creator;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.made(creator.CreateDlg(session(), data(), true, c.name).get()));
    Set("PaperSize", "A4");
    // Whole inches (the boxes may show inches), landscape.
    ASSERT_EQ(data().SetValue(std::string("CustomPageWidth"), 2032), S_OK);
    ASSERT_EQ(data().SetValue(std::string("CustomPageLength"), 1524), S_OK);
    ASSERT_EQ(data().SetValue(std::string("SPCustomPageWidth2nd"), 2540), S_OK);
    ASSERT_EQ(data().SetValue(std::string("SPCustomPageLength2nd"), 2794), S_OK);
    qvplat::ScriptedMessageBoxes boxes;
    std::u16string caption;
    const INT_PTR result = WithUser(
        [&](HWND dialog) {
          ExpectShownWithoutPlaceholders(dialog);
          caption = ui::TextOf(dialog);
          qvtest::Screenshot(dialog, c.picture);
          ui::Click(GetDlgItem(dialog, c.ok ? IDOK : IDCANCEL));
        },
        [&] { return Open(c.name); });
    EXPECT_EQ(caption, u"Custom Size");
    EXPECT_EQ(result, c.ok ? IDOK : IDCANCEL);
    EXPECT_EQ(boxes.Shown().size(), c.ok ? 1u : 0u) << "the landscape size is told on OK only";
    int width = -1, length = -1;
    data().GetValue(std::string("CustomPageWidth"), width);
    data().GetValue(std::string("CustomPageLength"), length);
    EXPECT_EQ(width, c.ok ? 1524 : 2032);
    EXPECT_EQ(length, c.ok ? 2032 : 1524);
    EXPECT_EQ(Value("PaperSize"), c.ok ? "SpecifySize" : "A4");
  }
}

// The advanced paper selection, opened by the Paper button of each add
// dialog: both covers' paper boxes filled; a paper chosen there reaches the
// special page's setting.
TEST_F(SPScreens, TheAdvancedPaperSelectionOpensFromEachAddDialogWithItsBoxesFilled) {
  const struct Case {
    const char* dialog;
    const char* button;
    const char* picture;  // one picture shows it
  } cases[] = {
      {"DLG_D035_AddCovers", "BTN_D035_AdvancedPaper", "sp-advanced-paper-selection.png"},
      {"DLG_D036_AddInserts", "BTN_D036_AdvancedPaper", nullptr},
      {"DLG_D037_AddExceptions", "BTN_D037_AdvancedPaper", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    Set("SPPaperColor", "White");
    std::u16string caption;
    std::vector<int> counts;
    std::string chosen;
    const INT_PTR result = WithUser(
        [&](HWND dialog) {
          const HWND outer = dialog;
          SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
            const HWND active = GetActiveWindow();
            if (active == nullptr || active == nested_ || !IsWindowVisible(active)) return;
            KillTimer(nullptr, id);
            ui::Pump();
            auto user = std::move(paperUser_);
            user(active);
          });
          nested_ = outer;
          paperUser_ = [&](HWND paper) {
            ExpectShownWithoutPlaceholders(paper);
            caption = ui::TextOf(paper);
            for (const char* box : {"CMB_D039_SPPaperSize", "CMB_D039_SPPaperColor", "CMB_D039_SPPaperType",
                                    "CMB_D039_SPPaperSize2nd", "CMB_D039_SPPaperColor2nd", "CMB_D039_SPPaperType2nd"})
              counts.push_back(static_cast<int>(SendMessageW(Item(paper, box), CB_GETCOUNT, 0, 0)));
            if (c.picture != nullptr) qvtest::Screenshot(paper, c.picture);
            EXPECT_TRUE(ui::PickItem(Item(paper, "CMB_D039_SPPaperColor"), std::u16string(u"Blue")));
            ui::Pump();
            ui::Click(GetDlgItem(paper, IDOK));
          };
          ui::Click(Item(dialog, c.button));
          ui::Pump();
          chosen = Value("SPPaperColor");
          ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open(c.dialog); });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(caption, u"Special Paper");
    ASSERT_EQ(counts.size(), 6u) << "the paper selection did not show";
    for (int count : counts) EXPECT_GT(count, 0);
    EXPECT_EQ(chosen, "Blue");
    // Cancel in the add dialog takes back what its paper selection chose.
    EXPECT_EQ(Value("SPPaperColor"), "White");
  }
}

}  // namespace
