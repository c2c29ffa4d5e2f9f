// Changes on the installed P7410 queue through the data manager, as the
// property sheets make them: the model's own rules decide, the texts come
// from its string library, and the user's answer in the message box decides
// the outcome.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CstHandler.h"
#include "DataMgr.h"
#include "DxdSingleton.h"
#include "LayoutHandler.h"
#include "PrinterData.h"
#include "ResourceHandler.h"
#include "UserRegistry.h"
#include "installed_p7410.h"
#include "qvplat/msgbox.h"
#include "test_window.h"

namespace Kzpf {
namespace {

// Makes option changes on an installed queue through the data manager and checks each by its
// returned answer, the values the model manager then holds and the message boxes it raised. SetUp
// joins layout, resources, rule handler and printer handle to one data manager. A test prepares
// its starting state with Set, scripts the user's answer through boxes_ where one matters, runs
// Change and reads back with Value. The handler is created over the same model manager that Set
// writes to, so the rules judge the prepared state. TearDown detaches the handler before
// destroying it.
class InstalledChanges : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the lines below would run on a half-prepared fixture.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(made_.Start(printer(), description(), "P7410.gpd", u"P7410", 0, true));
    resources_ = std::make_unique<CResourceHandler>(description()->GetSourcePath());
    ASSERT_TRUE(layout_.Initialize(description(), made_.manager.get()));
    handler_ = CCstHandler::Create(description(), made_.manager.get());
    ASSERT_NE(handler_, nullptr);
    CDataMgr& data = *made_.data;
    data.SetLayoutHandler(&layout_);
    data.SetResourceHandler(resources_.get());
    // Only a plain pointer is handed over; handler_ keeps the ownership, which is why TearDown has
    // to take the pointer back.
    data.SetCstHandler(handler_.get());
    data.SetPrinterHandle(printer());
    owner_ = qvtest::MakeWindow(u"QvSheetOwner", u"P7410 Printing Preferences");
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    if (owner_ != nullptr) DestroyWindow(owner_);
    // SetUp may have stopped early, so the data manager can be missing here. The pointer is
    // cleared first, then the handler goes, and only then the manager it was created on.
    if (made_.data) made_.data->SetCstHandler(nullptr);
    handler_.reset();
    made_.Reset();
    kzfwtest::InstalledP7410::TearDown();
  }

  bool Change(const char* feature, const char* option) {
    return made_.data->ChangeOption(std::string(feature), std::string(option), handler_.get(), owner_);
  }
  // Writes to the model manager without going through ChangeOption, so a test can prepare values
  // without using up a scripted answer.
  void Set(const char* feature, const char* option) {
    ASSERT_EQ(made_.manager->SetValue(std::string(feature), std::string(option)), S_OK) << feature;
  }
  std::string Value(const char* feature) {
    std::string value;
    // The marker equals no expected option, so a failed read fails the comparison instead of
    // passing as an empty value.
    return SUCCEEDED(made_.manager->GetValue(std::string(feature), value)) ? value : "<unreadable>";
  }

  kzfwtest::InstalledManager made_;
  CLayoutHandler layout_;
  std::unique_ptr<CResourceHandler> resources_;
  std::unique_ptr<ICstHandler> handler_;
  HWND owner_ = nullptr;
  qvplat::ScriptedMessageBoxes boxes_;
};

TEST_F(InstalledChanges, TwoSidedPrintingOnSmallPaperIsRefused) {
  Set("PaperSize", "A6");
  boxes_.Press(IDOK);
  EXPECT_FALSE(Change("Duplex", "DuplexLongEdge"));
  EXPECT_EQ(Value("Duplex"), "None");
  const auto shown = boxes_.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].owner, owner_);
  EXPECT_EQ(shown[0].caption, u"Setting Not Available");
  EXPECT_EQ(shown[0].text,
            u"2-Sided Printing cannot be set to 2-Sided, Flip on Long Edge while these settings are chosen:\n"
            u"    Paper Size: A6\n");
  // A single OK button means the user is told and has no choice; the change is refused whatever is
  // pressed.
  EXPECT_EQ(shown[0].buttons, std::vector<int>{IDOK});
  EXPECT_EQ(shown[0].icon, static_cast<UINT>(MB_ICONEXCLAMATION));
}

TEST_F(InstalledChanges, SmallPaperEndsTwoSidedPrintingAndSaysSo) {
  Set("Duplex", "DuplexLongEdge");
  // No answer is scripted, because this box only announces: the paper wins and Duplex falls back
  // to None.
  EXPECT_TRUE(Change("PaperSize", "A6"));
  EXPECT_EQ(Value("PaperSize"), "A6");
  EXPECT_EQ(Value("Duplex"), "None");
  const auto shown = boxes_.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, u"Settings Changed");
  EXPECT_EQ(shown[0].text,
            u"These settings were changed to match your selection:\n"
            u"    2-Sided Printing: 1-Sided\n");

  // With the warnings switched off (the user's choice, kept once the user
  // has settings of this printer) the same change says nothing.
  std::u16string userKey;
  ASSERT_TRUE(GetPrinterRegKeyPath(printer(), GetDriverRegKeyPath(printer()), &userKey));
  ASSERT_TRUE(EnsureUserPrinterKey(printer(), GetDriverRegKeyPath(printer()), userKey));
  Set("WarningDisplaying", "NotShow");
  EXPECT_EQ(Value("WarningDisplaying"), "NotShow");
  // The paper has to leave A6 and Duplex has to be on again, otherwise the next change would meet
  // no conflict and its silence would prove nothing.
  Set("PaperSize", "A4");
  Set("Duplex", "DuplexLongEdge");
  EXPECT_TRUE(Change("PaperSize", "A6"));
  EXPECT_EQ(Value("Duplex"), "None");
  EXPECT_EQ(boxes_.Shown().size(), 1u);
}

TEST_F(InstalledChanges, TheUserDecidesWhether1200DpiEndsTonerSave) {
  Set("TonerSave", "On");
  boxes_.Press(IDNO);
  EXPECT_FALSE(Change("Resolution", "1200dpi"));
  EXPECT_EQ(Value("Resolution"), "600dpi");
  EXPECT_EQ(Value("TonerSave"), "On");

  auto shown = boxes_.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, u"Confirm Settings Change");
  EXPECT_EQ(shown[0].text,
            u"Changing Resolution to 1200 dpi conflicts with these settings:\n"
            u"    Toner Save: On\n"
            u"\nDo you want to change the following settings as well?\n"
            u"    Toner Save: Off\n"
            u"\n");
  EXPECT_EQ(shown[0].buttons, (std::vector<int>{IDYES, IDNO}));
  // The printer's identity keys the user's "do not ask again".
  EXPECT_TRUE(shown[0].checkBox);
  std::u16string printerId;
  ASSERT_TRUE(GetPrinterId(printer(), &printerId));
  EXPECT_EQ(shown[0].checkValueName, printerId);

  boxes_.Press(IDYES, true);
  EXPECT_TRUE(Change("Resolution", "1200dpi"));
  EXPECT_EQ(Value("Resolution"), "1200dpi");
  EXPECT_EQ(Value("TonerSave"), "Off");

  // Not asked again for this printer: the change goes ahead.
  Set("Resolution", "600dpi");
  // Both values are put back so that the conflict exists again. The count of two boxes below is
  // the one answered No plus the one answered Yes.
  Set("TonerSave", "On");
  EXPECT_TRUE(Change("Resolution", "1200dpi"));
  EXPECT_EQ(Value("TonerSave"), "Off");
  EXPECT_EQ(boxes_.Shown().size(), 2u);
}

TEST_F(InstalledChanges, ChangesWithoutRulesAreSetDirectly) {
  EXPECT_TRUE(Change("Orientation", "Landscape"));
  EXPECT_EQ(Value("Orientation"), "Landscape");
  EXPECT_TRUE(boxes_.Shown().empty());
}

}  // namespace
}  // namespace Kzpf
