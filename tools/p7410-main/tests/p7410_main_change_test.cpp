// The main job's changes through the constraint engine on the installed
// P7410 queue: what each change showed and which settings moved with it.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "ConstrainedChange.h"
#include "CstHandler.h"
#include "DataMgr.h"
#include "LayoutHandler.h"
#include "ResourceHandler.h"
#include "installed_p7410.h"

namespace {

using p7410main::ChangeThroughConstraints;
using p7410main::ConstrainedChange;

// Fixture that attaches layout, resource and constraint handlers to a data manager over the
// installed queue. A test puts a starting value in place with Set, makes one change through
// ChangeThroughConstraints, then checks the returned record or its printed text.
class MainJobChange : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the steps below would run on a half-built queue.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(made_.Start(printer(), description(), "P7410.gpd", u"P7410", 0, true));
    resources_ = std::make_unique<Kzpf::CResourceHandler>(description()->GetSourcePath());
    ASSERT_TRUE(layout_.Initialize(description(), made_.manager.get()));
    handler_ = Kzpf::CCstHandler::Create(description(), made_.manager.get());
    ASSERT_NE(handler_, nullptr);
    // The data manager gets plain pointers; the fixture's members keep ownership and must stay
    // alive while it uses them.
    made_.data->SetLayoutHandler(&layout_);
    made_.data->SetResourceHandler(resources_.get());
    made_.data->SetCstHandler(handler_.get());
    made_.data->SetPrinterHandle(printer());
  }
  void TearDown() override {
    // Detached before handler_ is freed, so the data manager holds no dangling pointer while made_
    // is reset. The data can be null when SetUp stopped early.
    if (made_.data) made_.data->SetCstHandler(nullptr);
    handler_.reset();
    made_.Reset();
    kzfwtest::InstalledP7410::TearDown();
  }
  // Writes straight through the manager, not through ChangeThroughConstraints, so no change record
  // is made for the starting value. A failed assertion ends only this helper, not the calling
  // test.
  void Set(const char* feature, const char* option) {
    ASSERT_EQ(made_.manager->SetValue(std::string(feature), std::string(option)), S_OK) << feature;
  }
  std::string Printed(const ConstrainedChange& change) {
    std::ostringstream out;
    p7410main::PrintConstrainedChange(change, out);
    return out.str();
  }

  kzfwtest::InstalledManager made_;
  Kzpf::CLayoutHandler layout_;
  std::unique_ptr<Kzpf::CResourceHandler> resources_;
  std::unique_ptr<Kzpf::ICstHandler> handler_;
};

TEST_F(MainJobChange, ConflictPrintsTheMessageAndWhatMovedWithIt) {
  Set("Duplex", "DuplexLongEdge");
  const ConstrainedChange change = ChangeThroughConstraints(*made_.data, "PaperSize", "A6");
  EXPECT_TRUE(change.made);
  // The requested feature is listed among the moved ones, and Duplex comes before it although
  // PaperSize was asked for.
  EXPECT_EQ(Printed(change),
            "PaperSize=A6: changed\n"
            "  message \"Settings Changed\" (answered OK):\n"
            "    | These settings were changed to match your selection:\n"
            "    |     2-Sided Printing: 1-Sided\n"
            "  settings that moved:\n"
            "    Duplex: DuplexLongEdge -> None\n"
            "    PaperSize: A4 -> A6\n"
            "    SelectedFormName: \"\" -> A6\n");  // the form the paper size stands for
}

TEST_F(MainJobChange, RefusedChangeMovesNothing) {
  // The reverse order of the conflict test: with A6 already set, two-sided printing is refused
  // instead of moving the paper size.
  Set("PaperSize", "A6");
  const ConstrainedChange change = ChangeThroughConstraints(*made_.data, "Duplex", "DuplexShortEdge");
  EXPECT_FALSE(change.made);
  ASSERT_EQ(change.messages.size(), 1u);
  EXPECT_EQ(change.messages[0].caption, "Setting Not Available");
  EXPECT_TRUE(change.moved.empty());
  EXPECT_NE(Printed(change).find("DuplexShortEdge: refused\n"), std::string::npos);
  EXPECT_NE(Printed(change).find("  no setting moved\n"), std::string::npos);
}

// Asked whether the other settings may change, the job answers Yes: it was
// asked for the change.
TEST_F(MainJobChange, QuestionIsAnsweredWithItsDefault) {
  Set("TonerSave", "On");
  const ConstrainedChange change = ChangeThroughConstraints(*made_.data, "Resolution", "1200dpi");
  EXPECT_TRUE(change.made);
  ASSERT_EQ(change.messages.size(), 1u);
  EXPECT_EQ(change.messages[0].answer, "Yes");
  // Two entries: the requested resolution and the toner saving that gave way to it.
  ASSERT_EQ(change.moved.size(), 2u);
  EXPECT_EQ(change.moved[0].feature, "Resolution");
  EXPECT_EQ(change.moved[1].feature, "TonerSave");
  EXPECT_EQ(change.moved[1].after, "Off");
}

}  // namespace
