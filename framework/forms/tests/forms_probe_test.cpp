// What the current user may do with the spooler's form database, probed
// once with a form of its own; the process-wide object; the form lists as a
// Letter country and as an A4 country show them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "Form.h"
#include "PaperQueries.h"
#include "forms_fixture.h"

namespace {

using Kzpf::CForm;
using Kzpf::FormRecord;

class FormsProbe : public formstest::InstalledForms {
 protected:
  size_t SpoolerCount(HANDLE printer) {
    std::vector<BYTE> storage;
    return SpoolerForms(printer, &storage).size();
  }
};

TEST_F(FormsProbe, AnAdministerHandleMayAddAndChangeAndLeavesNoProbeForm) {
  CForm forms;
  ASSERT_TRUE(forms.Attach(&manager()));
  const size_t before = SpoolerCount(printer());
  EXPECT_EQ(forms.GetFormDBAccessLevel(), Kzpf::kFormDBAccessFull);
  EXPECT_EQ(SpoolerCount(printer()), before);
  EXPECT_FALSE(SpoolerHas(printer(), Kzpf::kFormDBProbeName));
  // Cached: the probe does not run again.
  FORM_INFO_1W blocker = SpoolerForm(Kzpf::kFormDBProbeName, FORM_USER, 1000, 1000);
  ASSERT_TRUE(AddFormW(printer(), 1, reinterpret_cast<LPBYTE>(&blocker)));
  EXPECT_EQ(forms.GetFormDBAccessLevel(), Kzpf::kFormDBAccessFull);
  EXPECT_EQ(SpoolerCount(printer()), before + 1);
}

TEST_F(FormsProbe, AReadOnlyHandleCannotAddAndChangesNothing) {
  Kzpf::CDeviceModelMgr user;
  Wire(user, ReadOnlyPrinter());
  CForm forms;
  ASSERT_TRUE(forms.Attach(&user));
  const size_t before = SpoolerCount(printer());
  EXPECT_EQ(forms.GetFormDBAccessLevel(), Kzpf::kFormDBAccessNone);
  EXPECT_EQ(SpoolerCount(printer()), before);
  // Such a user edits no common form, but local forms remain theirs.
  FormRecord common = Record(Kzpf::kFormTypeCommon, u"Theirs", 100000, 100000);
  EXPECT_FALSE(forms.Add(common));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(forms.IsEditable(common, forms.GetFormDBAccessLevel()));
  FormRecord local = Record(Kzpf::kFormTypeLocal, u"Mine", 100000, 100000);
  EXPECT_TRUE(forms.Add(local));
  EXPECT_TRUE(forms.IsEditable(local, forms.GetFormDBAccessLevel()));
}

// A user whose changes to existing forms are refused: can add, cannot change.
class NoChangeForms : public CForm {
 public:
  bool Update(const FormRecord& record) override {
    ++updates;
    return record.formType != Kzpf::kFormTypeCommon && CForm::Update(record);
  }
  int updates = 0;
};

// A user whose deletions of common forms are refused.
class NoDeleteForms : public CForm {
 public:
  bool Delete(const FormRecord& record) override {
    if (record.formType == Kzpf::kFormTypeCommon) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    return CForm::Delete(record);
  }
};

TEST_F(FormsProbe, AProbeFormThatCannotBeDeletedIsReported) {
  NoDeleteForms forms;
  ASSERT_TRUE(forms.Attach(&manager()));
  EXPECT_EQ(forms.LeftProbeForm(), u"");
  EXPECT_EQ(forms.GetFormDBAccessLevel(), Kzpf::kFormDBAccessFull);
  EXPECT_EQ(forms.LeftProbeForm(), Kzpf::kFormDBProbeName);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(SpoolerHas(printer(), Kzpf::kFormDBProbeName));  // what the report is about
  // A probe that cleans up leaves no report.
  CForm clean;
  ASSERT_TRUE(clean.Attach(&manager()));
  EXPECT_EQ(clean.GetFormDBAccessLevel(), Kzpf::kFormDBAccessFull);
  EXPECT_EQ(clean.LeftProbeForm(), u"");
}

TEST_F(FormsProbe, AddingWithoutChangingIsTheMiddleLevelAndTheFormIsRemoved) {
  NoChangeForms forms;
  ASSERT_TRUE(forms.Attach(&manager()));
  const size_t before = SpoolerCount(printer());
  EXPECT_EQ(forms.GetFormDBAccessLevel(), Kzpf::kFormDBAccessAdd);
  EXPECT_EQ(forms.updates, 1);
  EXPECT_EQ(SpoolerCount(printer()), before);
  EXPECT_FALSE(SpoolerHas(printer(), Kzpf::kFormDBProbeName));
  // At this level no common form is editable.
  FormRecord own = Record(Kzpf::kFormTypeCommon, u"Own", 100000, 100000);
  EXPECT_FALSE(forms.IsEditable(own, forms.GetFormDBAccessLevel()));
  EXPECT_TRUE(forms.IsEditable(own, Kzpf::kFormDBAccessFull));
}

TEST_F(FormsProbe, AnExistingProbeNameIsLeftAloneAndTheNextFreeNameUsed) {
  // "FormForTryDBAccess" and "...0" are taken: the probe goes on to "...01"
  // (the digits accumulate), and deletes only its own form.
  for (const char16_t* name : {u"FormForTryDBAccess", u"formfortrydbaccess0"}) {
    FORM_INFO_1W form = SpoolerForm(name, FORM_USER, 100000, 100000);
    ASSERT_TRUE(AddFormW(printer(), 1, reinterpret_cast<LPBYTE>(&form)));
  }
  CForm forms;
  ASSERT_TRUE(forms.Attach(&manager()));
  EXPECT_EQ(forms.GetFormDBAccessLevel(), Kzpf::kFormDBAccessFull);
  FORM_INFO_1W kept{};
  ASSERT_TRUE(SpoolerHas(printer(), u"FormForTryDBAccess", &kept));
  EXPECT_EQ(kept.Size.cx, 100000);
  EXPECT_TRUE(SpoolerHas(printer(), u"formfortrydbaccess0"));
  EXPECT_FALSE(SpoolerHas(printer(), u"FormForTryDBAccess01"));
}

TEST_F(FormsProbe, TheProcessWideObjectIsMadeOnceAndAttachedToEachManager) {
  CForm* first = CForm::GetInstance(&manager());
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->Add(Record(Kzpf::kFormTypeLocal, u"Once", 100000, 100000)));
  Kzpf::CDeviceModelMgr user;
  Wire(user, ReadOnlyPrinter());
  EXPECT_EQ(CForm::GetInstance(&user), first);
  // A later attach hands the printer on and keeps the lists: the read-only
  // handle now decides what the spooler allows.
  EXPECT_EQ(first->GetLocalFormCount(), 1);
  EXPECT_FALSE(first->Add(Record(Kzpf::kFormTypeCommon, u"Shared", 100000, 100000)));
  EXPECT_EQ(first->GetMaxLocalForm(nullptr), 0);
}

// The paper lists as users of a Letter country and of an A4 country see
// them: sizes in inches or in millimetres, from the same records.
TEST_F(FormsProbe, PaperListsInALetterLocaleAndAnA4Locale) {
  struct Case {
    const char* locale;
    bool letterCountry;
    const char16_t* letter;
    const char16_t* a4;
    const char16_t* custom;
  };
  const Case cases[] = {
      {"en-US", true, u"Letter (8.5 x 11 in)", u"A4 (8.2 x 11.6 in)", u"Wide Label (4 x 6 in)"},
      {"de-DE", false, u"Letter (215 x 279 mm)", u"A4 (210 x 297 mm)", u"Wide Label (101 x 152 mm)"},
  };
  for (const Case& c : cases) {
    qvplat::SetMachineSetting("locale", c.locale);
    EXPECT_EQ(Kzpf::IsLetterSizeLocale(), c.letterCountry) << c.locale;
    CForm forms;
    ASSERT_TRUE(forms.Attach(&manager()));
    FormRecord label = Record(Kzpf::kFormTypeLocal, u"Wide Label", 101600, 152400);
    ASSERT_TRUE(forms.Add(label));
    std::vector<FormRecord> others;
    ASSERT_TRUE(forms.GetForms(&others, Kzpf::kFormSelectCommon, true));
    ASSERT_GE(others.size(), 9u);
    EXPECT_EQ(others[0].displayName, c.letter) << c.locale;
    EXPECT_EQ(others[8].formName, u"A4");
    EXPECT_EQ(others[8].displayName, c.a4) << c.locale;
    std::vector<FormRecord> local;
    ASSERT_TRUE(forms.GetForms(&local, Kzpf::kFormSelectLocal, false));
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].displayName, c.custom) << c.locale;
    ASSERT_TRUE(forms.Delete(label));
  }
}

}  // namespace
