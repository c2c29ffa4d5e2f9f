// The display bindings: which kind a feature gets, the option list's
// positions and their checks, and what the bindings read and write through
// the data manager of the installed queue.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "Controls.h"
#include "DspInfo.h"
#include "KzText.h"
#include "controls_fixture.h"

namespace Kzpf {
namespace {

using kzctltest::ControlsOnP7410;

TEST_F(ControlsOnP7410, EachFeatureGetsTheBindingOfItsKind) {
  const struct {
    const char* feature;
    const std::type_info* kind;
  } cases[] = {
      {"PaperSize", &typeid(CDspInfo_Select)},
      {"Collate", &typeid(CDspInfo_Select)},
      {"Copies", &typeid(CDspInfo_Value)},
      {"wmName", &typeid(CDspInfo_Text)},
      {"NoSuchFeature", &typeid(CDspInfo)},
      {"", &typeid(CDspInfo)},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<CDspInfo> binding = CreateDspInfo(data(), c.feature);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(typeid(*binding), *c.kind) << c.feature;
  }
  // A number's limits and the length of the longer limit text.
  const std::unique_ptr<CDspInfo> copies = CreateDspInfo(data(), "Copies");
  ASSERT_TRUE(copies->Reload("Copies"));
  EXPECT_EQ(copies->GetMinValue(), 1);
  EXPECT_EQ(copies->GetMaxValue(), 999);
  EXPECT_EQ(copies->GetMaxLength(), 3);
  EXPECT_EQ(copies->GetMinLength(), 1);
  // Binding the same keyword again changes nothing.
  EXPECT_FALSE(copies->SetFeature("Copies"));
}

TEST_F(ControlsOnP7410, PositionsCountTheVisibleOptionsAndEveryIndexIsChecked) {
  CDspInfo_Select binding(data(), nullptr);
  for (const auto& [name, state] : {std::pair{"A", 0}, std::pair{"B", kOptionHidden}, std::pair{"C", 0},
                                    std::pair{"D", kOptionDisabled}}) {
    binding.AddOption(name, Utf8ToWide(name), state);
  }
  const struct {
    int visible, index;
  } positions[] = {{0, 0}, {1, 2}, {2, 3}, {3, kNoSelection}, {-1, kNoSelection}};
  for (const auto& p : positions) EXPECT_EQ(binding.VisibleIndexToIndex(p.visible), p.index) << p.visible;
  EXPECT_EQ(binding.CountVisibleBefore(3), 2);
  EXPECT_EQ(binding.CountVisibleBefore(99), 3);

  // Indices that name no option read as nothing and set nothing.
  for (int bad : {-5, -1, 4, 1000}) {
    EXPECT_EQ(binding.GetOptionName(bad), "") << bad;
    EXPECT_EQ(binding.GetOptionDisplayName(bad), u"") << bad;
    EXPECT_EQ(binding.GetOptionState(bad), kOptionHidden) << bad;
  }
  EXPECT_EQ(binding.GetSelectedIndex(), kNoSelection);
  EXPECT_FALSE(binding.SetSelectedIndex(4));
  EXPECT_FALSE(binding.SetSelectedIndex(-2));
  EXPECT_EQ(binding.GetSelectedIndex(), kNoSelection);
  EXPECT_FALSE(binding.SelectItem(nullptr, 3)) << "a position past the visible options selects nothing";
  EXPECT_EQ(binding.FindOptionByDisplayName(u"none"), kNoSelection);

  // The next selectable option wraps and skips hidden and disabled ones.
  ASSERT_TRUE(binding.SetSelectedIndex(2));
  EXPECT_EQ(binding.NextSelectableIndex(), 0);
  ASSERT_TRUE(binding.SetSelectedIndex(kNoSelection));
  EXPECT_EQ(binding.NextSelectableIndex(), 0);
}

TEST_F(ControlsOnP7410, AValueOutsideTheOptionsSelectsNothing) {
  // A free text that names no option: no option selected, not the first.
  CDspInfo_SelectText names(data(), nullptr);
  names.AddOption("A", u"Alpha", 0);
  names.AddOption("B", u"Beta", 0);
  ASSERT_EQ(data().SetValue(std::string("wmName"), std::u16string(u"Gamma")), S_OK);
  names.CDspInfo::SetFeature("wmName");
  EXPECT_TRUE(names.SyncSelection());
  EXPECT_EQ(names.GetText(), u"Gamma");
  EXPECT_EQ(names.GetSelectedIndex(), kNoSelection);
  ASSERT_EQ(data().SetValue(std::string("wmName"), std::u16string(u"Beta")), S_OK);
  EXPECT_TRUE(names.SyncSelection());
  EXPECT_EQ(names.GetSelectedIndex(), 1);

  // A list binding over the real feature follows the current value.
  const std::unique_ptr<CDspInfo> collate = CreateDspInfo(data(), "Collate");
  collate->Reload("Collate");
  collate->SyncSelection();
  ASSERT_NE(collate->GetSelectedIndex(), kNoSelection);
  std::string value;
  data().GetValue(std::string("Collate"), value);
  EXPECT_EQ(collate->GetOptionName(collate->GetSelectedIndex()), value);
}

TEST_F(ControlsOnP7410, AControlWithoutABindingReadsAsEmpty) {
  CCheckBox unbound(ui(), data(), nullptr, "CHK_T005_TonerSave", kTextKindNone);
  EXPECT_FALSE(unbound.HasDspInfo());
  EXPECT_EQ(unbound.GetFeatureName(), "");
  EXPECT_EQ(unbound.GetFeatureDisplayName(), u"");
  EXPECT_EQ(unbound.GetHotKeys(), "");
  EXPECT_EQ(unbound.GetOptionIndex(true), kNoSelection);
  EXPECT_EQ(unbound.RunItemAction(0), 0);
}

}  // namespace
}  // namespace Kzpf
