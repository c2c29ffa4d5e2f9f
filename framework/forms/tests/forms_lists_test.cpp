// The custom forms of both stores over the installed P7410 queue: the
// spooler's form database and the user's CustomForms key, added, changed,
// deleted, listed and capped as the description's limits say.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "Form.h"
#include "KzText.h"
#include "PaperQueries.h"
#include "UserRegistry.h"
#include "forms_fixture.h"

namespace {

using Kzpf::CForm;
using Kzpf::CFormCommon;
using Kzpf::CFormLocal;
using Kzpf::FormRecord;

class FormsLists : public formstest::InstalledForms {
 protected:
  // Builds the same path that CFormLocal derives from the printer, so the tests can look at the
  // store without going through the list.
  std::u16string CustomFormsKey() { return Kzpf::GetDriverRegKeyPath(printer()) + u"\\CustomForms"; }

  std::vector<FormRecord> Forms(CForm& forms, int selection, bool others = false) {
    std::vector<FormRecord> out;
    EXPECT_TRUE(forms.GetForms(&out, selection, others));
    return out;
  }
};

// Takes one spooler form through its whole life and checks the spooler and the reloaded list after
// each step. The locale is set first because the expected display names are in inches.
TEST_F(FormsLists, ACommonFormIsAddedChangedAndDeletedInTheSpooler) {
  qvplat::SetMachineSetting("locale", "en-US");
  CForm forms;
  ASSERT_TRUE(forms.Attach(&manager()));
  std::vector<BYTE> storage;
  // The form count before the change predicts the new form's position, so the test does not depend
  // on how many built-in forms there are.
  const size_t before = SpoolerForms(printer(), &storage).size();
  EXPECT_EQ(forms.GetCommonFormCount(), 0);

  // Sizes are in thousandths of a millimetre: 101600 / 25400 is 4 inches and 152400 / 25400 is 6.
  FormRecord record = Record(Kzpf::kFormTypeCommon, u"Photo 4x6", 101600, 152400);
  ASSERT_TRUE(forms.Add(record));
  FORM_INFO_1W stored{};
  ASSERT_TRUE(SpoolerHas(printer(), u"Photo 4x6", &stored));
  EXPECT_EQ(stored.Flags, FORM_USER);
  EXPECT_EQ(stored.Size.cx, 101600);
  EXPECT_EQ(stored.ImageableArea.bottom, 152400);

  // The list was reloaded: the form is the spooler's last one and its
  // keyword follows its place among all forms, built-in ones included.
  std::vector<FormRecord> common = Forms(forms, Kzpf::kFormSelectCommon);
  ASSERT_EQ(common.size(), 1u);
  const std::string keyword = "KZC_" + std::to_string(before + 1);
  EXPECT_EQ(common[0].keyword, keyword);
  EXPECT_EQ(common[0].id, static_cast<int>(before + 1));
  EXPECT_EQ(common[0].formType, Kzpf::kFormTypeCommon);
  EXPECT_EQ(common[0].displayName, u"Photo 4x6 (4 x 6 in)");
  FormRecord found;
  ASSERT_TRUE(forms.FindByKeyword(keyword, &found));
  EXPECT_EQ(found, common[0]);
  ASSERT_TRUE(forms.FindByName(u"Photo 4x6", Kzpf::kFormTypeCommon, &found));
  EXPECT_FALSE(forms.FindByName(u"photo 4x6", Kzpf::kFormTypeCommon, &found));  // exact within the list
  // The 99 is no form flag, and FORM_USER is 0, so the check below proves that the call really
  // wrote the value.
  DWORD flags = 99;
  EXPECT_TRUE(forms.FindFormName(u"PHOTO 4X6", Kzpf::kFormListCommon, &flags));  // the spooler's way
  EXPECT_EQ(flags, FORM_USER);

  // 127000 / 25400 is 5 inches, which the display name must show after the reload. The keyword
  // still finds the form because its place in the spooler has not changed.
  record.width = 127000;
  ASSERT_TRUE(forms.Update(record));
  ASSERT_TRUE(SpoolerHas(printer(), u"Photo 4x6", &stored));
  EXPECT_EQ(stored.Size.cx, 127000);
  ASSERT_TRUE(forms.FindByKeyword(keyword, &found));
  EXPECT_EQ(found.width, 127000);
  EXPECT_EQ(found.displayName, u"Photo 4x6 (5 x 6 in)");

  ASSERT_TRUE(forms.Delete(record));
  EXPECT_FALSE(SpoolerHas(printer(), u"Photo 4x6"));
  EXPECT_EQ(forms.GetCommonFormCount(), 0);
  // A second delete is the spooler's failure, reported as such.
  EXPECT_FALSE(forms.Delete(record));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));
}

// Follows a user's own form through the registry, reading the values directly so that a mistake in
// the list's own loading cannot hide a wrong write.
TEST_F(FormsLists, ALocalFormIsAddedChangedAndDeletedInTheUserStore) {
  CForm forms;
  ASSERT_TRUE(forms.Attach(&manager()));
  FormRecord record = Record(Kzpf::kFormTypeLocal, u"Seven77", 100000, 200000);
  ASSERT_TRUE(forms.Add(record));

  // Stored under the hex form of its name, never the plain name.
  const std::u16string subkey = Kzpf::WideToHex(u"Seven77");
  // Seven characters at four hex digits each make 28.
  ASSERT_EQ(subkey.size(), 28u);
  Kzpf::CCurrentUserRegAccess key(CustomFormsKey() + u"\\" + subkey);
  DWORD value = 0;
  ASSERT_TRUE(key.ReadDword(u"FormWidth", &value));
  EXPECT_EQ(value, 100000u);
  ASSERT_TRUE(key.ReadDword(u"FormLength", &value));
  EXPECT_EQ(value, 200000u);
  EXPECT_FALSE(Kzpf::CCurrentUserRegAccess(CustomFormsKey() + u"\\Seven77").KeyExists());
  // Nothing reached the spooler.
  EXPECT_FALSE(SpoolerHas(printer(), u"Seven77"));

  std::vector<FormRecord> local = Forms(forms, Kzpf::kFormSelectLocal);
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0].id, 256);
  EXPECT_EQ(local[0].keyword, "KZL_1");
  EXPECT_EQ(local[0].formName, u"Seven77");
  EXPECT_EQ(local[0].spoolerFlags, 0);
  EXPECT_EQ(local[0].areaLeft, 0);
  EXPECT_EQ(local[0].areaBottom, 200000);
  EXPECT_EQ(local[0].areaRight, 100000);
  EXPECT_EQ(local[0].areaTop, 0);
  EXPECT_EQ(forms.GetLocalFormCount(), 1);
  // The access level concerns the spooler's database only, so a local form stays editable even
  // with none.
  EXPECT_TRUE(forms.IsEditable(local[0], Kzpf::kFormDBAccessNone));
  DWORD flags = 99;
  EXPECT_TRUE(forms.FindFormName(u"Seven77", Kzpf::kFormListLocal, &flags));
  EXPECT_EQ(flags, 0u);
  // The local search is exact in case, unlike the spooler search for common forms.
  EXPECT_FALSE(forms.FindFormName(u"seven77", Kzpf::kFormListLocal, &flags));

  record.length = 250000;
  ASSERT_TRUE(forms.Update(record));
  ASSERT_TRUE(key.ReadDword(u"FormLength", &value));
  EXPECT_EQ(value, 250000u);
  // The at(0) also shows that the update rewrote the same subkey, and that the reloaded list has
  // the new length.
  EXPECT_EQ(Forms(forms, Kzpf::kFormSelectLocal).at(0).length, 250000);

  ASSERT_TRUE(forms.Delete(record));
  EXPECT_FALSE(key.KeyExists());
  // Only the form's own subkey goes; the parent key stays, so the following reload can enumerate
  // it and arrive at zero forms.
  EXPECT_TRUE(Kzpf::CCurrentUserRegAccess(CustomFormsKey()).KeyExists());
  EXPECT_EQ(forms.GetLocalFormCount(), 0);
}

TEST_F(FormsLists, SelectionsListCommonFormsFirstThenLocalOnes) {
  CForm forms;
  ASSERT_TRUE(forms.Attach(&manager()));
  // The local form is added first on purpose, so the expected order below can only come from the
  // selection and not from the order of adding.
  ASSERT_TRUE(forms.Add(Record(Kzpf::kFormTypeLocal, u"Mine", 90000, 140000)));
  ASSERT_TRUE(forms.Add(Record(Kzpf::kFormTypeCommon, u"Shared", 90000, 140000)));
  std::vector<FormRecord> both = Forms(forms, Kzpf::kFormSelectCommon | Kzpf::kFormSelectLocal);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].formName, u"Shared");
  EXPECT_EQ(both[1].formName, u"Mine");
  // The other spooler forms: the built-in ones, never the custom one.
  std::vector<FormRecord> others = Forms(forms, Kzpf::kFormSelectCommon, true);
  ASSERT_FALSE(others.empty());
  EXPECT_EQ(others[0].formName, u"Letter");
  // The keyword counts places among all spooler forms, so the first built-in form has number 1
  // even though it is not in the custom list.
  EXPECT_EQ(others[0].keyword, "KZC_1");
  EXPECT_EQ(others[0].spoolerFlags, static_cast<int>(FORM_BUILTIN));
  for (const FormRecord& r : others) EXPECT_NE(r.formName, u"Shared");
}

TEST_F(FormsLists, RecordsOfNoListsKindChangeNothing) {
  CForm forms;
  ASSERT_TRUE(forms.Attach(&manager()));
  std::vector<BYTE> storage;
  const size_t before = SpoolerForms(printer(), &storage).size();
  // None of these kinds belongs to the common or the local list, so each operation must be refused
  // before it reaches a store, even with full access.
  for (int kind : {Kzpf::kFormTypeFixed, Kzpf::kFormTypeCustom, 7}) {
    FormRecord record = Record(kind, u"Stray", 100000, 100000);
    EXPECT_FALSE(forms.Add(record)) << kind;
    EXPECT_FALSE(forms.Update(record)) << kind;
    EXPECT_FALSE(forms.Delete(record)) << kind;
    EXPECT_FALSE(forms.IsEditable(record, Kzpf::kFormDBAccessFull)) << kind;
  }
  EXPECT_EQ(SpoolerForms(printer(), &storage).size(), before);
  // The key would exist if even one of the calls had written a local form.
  EXPECT_FALSE(Kzpf::CCurrentUserRegAccess(CustomFormsKey()).KeyExists());
}

TEST_F(FormsLists, TheCommonListTakesOnlyCustomFormsUpToItsCap) {
  // Among the printer forms only the driver's own names count; a user form
  // whose name begins with a backslash is another program's.
  struct Seed {
    const char16_t* name;
    DWORD flags;
    bool custom;
  };
  const Seed seeds[] = {
      {u"\\Server Form", FORM_USER, false},     {u"Other Driver Paper", FORM_PRINTER, false},
      {u"P7410 Custom Paper 1", FORM_PRINTER, true}, {u"Plain User", FORM_USER, true},
      {u"Third User", FORM_USER, true},
  };
  // The forms go straight into the spooler, since FORM_PRINTER and backslash names have to exist
  // before a list is loaded and sorted.
  for (const Seed& s : seeds) {
    FORM_INFO_1W form = SpoolerForm(s.name, s.flags, 100000, 150000);
    ASSERT_TRUE(AddFormW(printer(), 1, reinterpret_cast<LPBYTE>(&form))) << GetLastError();
  }
  // The cap of 20 is well above the three custom seeds, so this first part tests only the sorting
  // by flag and name.
  CFormCommon all(printer(), u"", 20);
  // The sorting of printer forms below rests on these names, so the test stops here if the queue's
  // strings did not load.
  ASSERT_EQ(all.PrinterFormNames().size(), 20u);
  ASSERT_TRUE(all.Load());
  std::vector<std::u16string> names;
  for (const FormRecord& r : all.GetRecords(false)) names.push_back(r.formName);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"P7410 Custom Paper 1", u"Plain User", u"Third User"}));
  std::vector<std::u16string> otherNames;
  for (const FormRecord& r : all.GetRecords(true)) otherNames.push_back(r.formName);
  // Each seed must be in exactly the list its custom field names: this loop covers the others, and
  // the comparison above covers the custom list.
  for (const Seed& s : seeds) {
    const bool listed = std::find(otherNames.begin(), otherNames.end(), s.name) != otherNames.end();
    EXPECT_EQ(listed, !s.custom) << qvplat::ToUtf8(s.name);
  }

  // A cap of 2: the third custom form is filed among the others.
  CFormCommon capped(printer(), u"", 2);
  ASSERT_TRUE(capped.Load());
  ASSERT_EQ(capped.GetRecords(false).size(), 2u);
  // The first two custom seeds fill the cap. "Third User" was added to the spooler last, so it is
  // also the last of the others.
  EXPECT_EQ(capped.GetRecords(true).back().formName, u"Third User");
  // Without "*MaxCommonForm:" nothing is taken.
  CFormCommon none(printer(), u"", 0);
  ASSERT_TRUE(none.Load());
  EXPECT_TRUE(none.GetRecords(false).empty());

  // Editing rights follow the access level and the form's origin.
  std::vector<FormRecord> others = all.GetRecords(true);
  // Built-in forms lead the spooler's enumeration, so the first of the others is one of them.
  FormRecord builtin = others.front();
  ASSERT_EQ(builtin.spoolerFlags, static_cast<int>(FORM_BUILTIN));
  FormRecord foreignPrinterForm;
  for (const FormRecord& r : others) {
    if (r.formName == u"Other Driver Paper") foreignPrinterForm = r;
  }
  const std::vector<FormRecord> custom = all.GetRecords(false);
  EXPECT_TRUE(all.IsEditable(custom[0], Kzpf::kFormDBAccessFull));   // own printer form
  EXPECT_TRUE(all.IsEditable(custom[1], Kzpf::kFormDBAccessFull));   // user form
  // The right to add forms does not include the right to change them; the same form is editable
  // one line above with full access.
  EXPECT_FALSE(all.IsEditable(custom[1], Kzpf::kFormDBAccessAdd));
  EXPECT_FALSE(all.IsEditable(builtin, Kzpf::kFormDBAccessFull));
  EXPECT_FALSE(all.IsEditable(foreignPrinterForm, Kzpf::kFormDBAccessFull));
}

// Seeds the registry directly, so the loading is tested apart from Write, and covers the cap, a
// cap of zero and a damaged entry in turn.
TEST_F(FormsLists, TheLocalListLoadsSubkeysInOrderUpToItsCap) {
  for (const char16_t* name : {u"First", u"Second", u"Third"}) {
    const std::u16string path = CustomFormsKey() + u"\\" + Kzpf::WideToHex(name);
    ASSERT_TRUE(Kzpf::WriteHkcuDword(path, u"FormLength", 200000));
    ASSERT_TRUE(Kzpf::WriteHkcuDword(path, u"FormWidth", 100000));
  }
  Kzpf::WideList subkeys;
  // The expected order is read from the registry itself, because enumeration need not follow the
  // order in which the subkeys were written.
  ASSERT_TRUE(Kzpf::CCurrentUserRegAccess(CustomFormsKey()).EnumKeys(&subkeys));
  std::vector<std::u16string> order;
  for (const std::u16string& s : subkeys) order.push_back(Kzpf::HexToWide(s));

  CFormLocal capped(printer(), u"", 2);
  ASSERT_TRUE(capped.Load());
  std::vector<FormRecord> records = capped.GetRecords(false);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].formName, order[0]);
  EXPECT_EQ(records[0].keyword, "KZL_1");
  EXPECT_EQ(records[1].formName, order[1]);
  EXPECT_EQ(records[1].keyword, "KZL_2");

  // Without "*MaxLocalForm:" the list stays empty.
  CFormLocal none(printer(), u"", 0);
  // A cap of zero is still a successful load: the key is enumerated, and the loop stops before its
  // first record.
  ASSERT_TRUE(none.Load());
  EXPECT_TRUE(none.GetRecords(false).empty());

  // A subkey without both values is skipped; the forms after it still load,
  // numbered without a gap.
  ASSERT_TRUE(Kzpf::CCurrentUserRegAccess(CustomFormsKey() + u"\\" + Kzpf::WideToHex(order[1]))
                  .DeleteValue(u"FormWidth"));
  CFormLocal broken(printer(), u"", 20);
  EXPECT_TRUE(broken.Load());
  records = broken.GetRecords(false);
  // Of the three subkeys the middle one now lacks its width. The third therefore moves up to
  // second place and is numbered KZL_2, not KZL_3.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].formName, order[0]);
  EXPECT_EQ(records[1].formName, order[2]);
  EXPECT_EQ(records[1].keyword, "KZL_2");
}

// No form has been added, so the CustomForms key does not exist and the enumeration fails. Load
// must then return before it clears anything.
TEST_F(FormsLists, WithoutAKeyTheLocalLoadFailsAndKeepsItsRecords) {
  CFormLocal local(printer(), u"", 20);
  EXPECT_FALSE(local.Load());
  FormRecord kept = Record(Kzpf::kFormTypeLocal, u"Kept", 1, 1);
  // A record is planted by hand, because the first failed load leaves nothing whose survival could
  // be seen.
  local.SetRecords({kept});
  EXPECT_FALSE(local.Load());
  ASSERT_EQ(local.GetRecords(false).size(), 1u);
  EXPECT_EQ(local.GetRecords(false)[0].formName, u"Kept");
}

// Names the registry cannot hold as a subkey, and sizes no paper has, are
// refused with a clear error; nothing is written, and the CustomForms key
// itself is never the target.
TEST_F(FormsLists, LocalFormsRefuseNamesAndSizesTheStoreCannotHold) {
  CForm forms;
  ASSERT_TRUE(forms.Attach(&manager()));
  ASSERT_TRUE(forms.Add(Record(Kzpf::kFormTypeLocal, u"Keeper", 100000, 100000)));
  // The longest permitted name must be accepted, while the first case below is one character
  // longer and must fail; together they fix the limit exactly.
  const std::u16string longest(Kzpf::kMaxLocalFormNameLength, u'x');
  ASSERT_TRUE(forms.Add(Record(Kzpf::kFormTypeLocal, longest, 100000, 100000)));
  EXPECT_EQ(forms.GetLocalFormCount(), 2);

  struct Case {
    std::u16string name;
    int32_t width, length;
    DWORD error;
  };
  const Case cases[] = {
      {std::u16string(Kzpf::kMaxLocalFormNameLength + 1, u'x'), 100000, 100000, ERROR_INVALID_NAME},
      {std::u16string(300, u'y'), 100000, 100000, ERROR_INVALID_NAME},
      {u"", 100000, 100000, ERROR_INVALID_NAME},
      {u"Flat", 0, 100000, ERROR_INVALID_FORM_SIZE},
      {u"Negative", 100000, -5, ERROR_INVALID_FORM_SIZE},
  };
  for (const Case& c : cases) {
    // Clearing the error first makes sure the code checked below was set by this call and not left
    // by the case before.
    SetLastError(0);
    EXPECT_FALSE(forms.Add(Record(Kzpf::kFormTypeLocal, c.name, c.width, c.length))) << c.name.size();
    EXPECT_EQ(GetLastError(), c.error) << c.name.size();
  }
  // Deleting with an empty name would address the CustomForms key itself.
  EXPECT_FALSE(forms.Delete(Record(Kzpf::kFormTypeLocal, u"", 1, 1)));
  Kzpf::CCurrentUserRegAccess key(CustomFormsKey());
  EXPECT_TRUE(key.KeyExists());
  Kzpf::WideList names;
  ASSERT_TRUE(key.EnumValueNames(&names));
  // A write with an empty name would have put FormLength and FormWidth directly into this key, so
  // it must hold no values of its own.
  EXPECT_TRUE(names.empty());
  // Both valid forms are still listed, so neither the refused calls nor the empty delete touched
  // them.
  EXPECT_EQ(forms.GetLocalFormCount(), 2);
}

// A form database whose changes the test can refuse, and which can report
// no forms at all; everything else is the spooler's.
class RefusingFormDB : public Kzpf::CFormDBAccess {
 public:
  using Kzpf::CFormDBAccess::CFormDBAccess;
  bool refuseSet = false;
  bool empty = false;

  // Sets an error before failing, as the spooler would, so the test can check that the caller
  // still sees that code.
  BOOL SetForm(const std::u16string& name, FORM_INFO_1W* form) override {
    if (refuseSet) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    return Kzpf::CFormDBAccess::SetForm(name, form);
  }
  // Reports success with nothing needed. EnumAll looks at the needed size rather than at this
  // result, so it takes the answer as a failed read.
  BOOL EnumForms(BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned) override {
    if (!empty) return Kzpf::CFormDBAccess::EnumForms(buffer, size, needed, returned);
    *needed = 0;
    *returned = 0;
    return TRUE;
  }
};

// Covers two failures behind one list: a change the spooler refuses, and an enumeration that
// returns nothing. In both cases the records loaded earlier must survive.
TEST_F(FormsLists, ARefusedSpoolerChangeIsReportedAndLeavesTheListsAsTheyWere) {
  auto access = std::make_unique<RefusingFormDB>(printer());
  // The list takes ownership of the access object in the next line. The plain pointer stays valid
  // for as long as the list lives and is used to switch the failures on later.
  RefusingFormDB* db = access.get();
  CFormCommon common(printer(), u"", 20, std::move(access));
  FormRecord record = Record(Kzpf::kFormTypeCommon, u"Label", 100000, 50000);
  // Nothing is refused yet, so this form reaches the real spooler and gives the list a record to
  // keep.
  ASSERT_TRUE(common.Add(record));
  ASSERT_EQ(common.GetRecords(false).size(), 1u);

  db->refuseSet = true;
  FormRecord wider = record;
  wider.width = 120000;
  SetLastError(0);
  EXPECT_FALSE(common.Update(wider));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Update returns before its reload when SetForm fails, so the list still shows the old width of
  // 100000, the same as the spooler.
  EXPECT_EQ(common.GetRecords(false).at(0).width, 100000);
  FORM_INFO_1W stored{};
  ASSERT_TRUE(SpoolerHas(printer(), u"Label", &stored));
  EXPECT_EQ(stored.Size.cx, 100000);

  // A database that reports no forms keeps both lists.
  db->empty = true;
  const size_t others = common.GetRecords(true).size();
  EXPECT_FALSE(common.Load());
  EXPECT_EQ(common.GetRecords(false).size(), 1u);
  EXPECT_EQ(common.GetRecords(true).size(), others);
  DWORD flags = 0;
  // The name search enumerates the database anew instead of using the kept records, so "Label" is
  // not found although the list still holds it.
  EXPECT_FALSE(common.FindNameInKind(u"Label", Kzpf::kFormListCommon, &flags));
}

}  // namespace
