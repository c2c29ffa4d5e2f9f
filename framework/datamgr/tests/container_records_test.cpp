// Paper-form records and the trace formatter.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CustomizeRecords.h"

namespace {

using Kzpf::FormRecord;

// Lengths are in thousandths of a millimetre: 210000 is 210 mm. The area covers the whole sheet,
// with top 0 and bottom 297000, so vertical positions grow downwards. Each call returns a fresh
// record that a test can alter.
FormRecord A4() {
  FormRecord form;
  form.id = 9;
  form.width = 210000;
  form.length = 297000;
  form.areaLeft = 0;
  form.areaBottom = 297000;
  form.areaRight = 210000;
  form.areaTop = 0;
  form.formType = Kzpf::kFormTypeFixed;
  form.keyword = "A4";
  form.formName = u"A4";
  form.spoolerFlags = 1;
  form.displayName = u"A4 (210 x 297 mm)";
  return form;
}

TEST(FormRecordTest, ANewRecordIsEmpty) {
  const FormRecord form;
  EXPECT_EQ(form.id, 0);
  // The OR is 0 only if all six fields are 0.
  EXPECT_EQ(form.width | form.length | form.areaLeft | form.areaBottom | form.areaRight | form.areaTop, 0);
  EXPECT_EQ(form.formType, 0);
  EXPECT_TRUE(form.keyword.empty() && form.formName.empty() && form.displayName.empty());
}

TEST(FormRecordTest, EveryFieldButTheDisplayNameCounts) {
  FormRecord other = A4();
  other.displayName = u"Another name";
  EXPECT_EQ(A4(), other);
  // The comparison skips the display name, so only reading the field shows that a copy kept it.
  const FormRecord copy = other;  // copies keep every field
  EXPECT_EQ(copy.displayName, u"Another name");

  // Each entry changes one field to a value A4 does not have, so a field left out of the
  // comparison fails its own entry.
  const std::function<void(FormRecord&)> changes[] = {
      [](FormRecord& f) { f.id = 10; },          [](FormRecord& f) { f.width = 1; },
      [](FormRecord& f) { f.length = 1; },       [](FormRecord& f) { f.areaLeft = 1; },
      [](FormRecord& f) { f.areaBottom = 1; },   [](FormRecord& f) { f.areaRight = 1; },
      [](FormRecord& f) { f.areaTop = 1; },      [](FormRecord& f) { f.formType = Kzpf::kFormTypeLocal; },
      [](FormRecord& f) { f.keyword = "A5"; },   [](FormRecord& f) { f.formName = u"A5"; },
      [](FormRecord& f) { f.spoolerFlags = 0; },
  };
  int index = 0;
  for (const auto& change : changes) {
    FormRecord changed = A4();
    change(changed);
    EXPECT_NE(A4(), changed) << index++;
  }
}

TEST(FormatTraceTest, AnswersWhetherTheLineFits) {
  EXPECT_TRUE(Kzpf::FormatTrace(u"UICommand:CUICmd_OpenDialog::Execute entry.\n"));
  EXPECT_TRUE(Kzpf::FormatTrace(u"%d, 0x%x, %d, %d, %d", 1, 0x2a, 3, 4, 5));
  // 259 characters still fit and 260 do not, as in a buffer of 260 with one place kept for the
  // terminator.
  const std::u16string fits(259, u'x'), full(260, u'x'), long300(300, u'x'), huge(1500, u'x');
  EXPECT_TRUE(Kzpf::FormatTrace(fits.c_str()));
  EXPECT_FALSE(Kzpf::FormatTrace(full.c_str()));
  EXPECT_FALSE(Kzpf::FormatTrace(long300.c_str()));
  // Longer than the formatter itself writes: still a plain "no".
  EXPECT_FALSE(Kzpf::FormatTrace(huge.c_str()));
  // The expanded text counts, not the format: two characters here become 1500.
  EXPECT_FALSE(Kzpf::FormatTrace(u"%s", huge.c_str()));
  EXPECT_FALSE(Kzpf::FormatTrace(nullptr));
}

}  // namespace
