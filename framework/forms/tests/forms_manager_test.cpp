// The custom forms attached to the real device-model manager of the
// installed P7410 queue: the limits come from the queue's description
// through the manager, and the lists are built for the manager's printer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "DataMgr.h"
#include "Form.h"
#include "forms_fixture.h"

namespace {

using Kzpf::CForm;
using Kzpf::FormRecord;

class FormsOnTheManager : public formstest::InstalledForms {};

TEST_F(FormsOnTheManager, TheManagersPrinterAndLimitsMakeTheLists) {
  qvplat::SetMachineSetting("locale", "en-US");
  std::string cap;
  ASSERT_EQ(manager().GetGlobalAttribute(std::string("*MaxLocalForm:"), cap), S_OK);
  ASSERT_EQ(cap, "20");

  CForm forms;
  ASSERT_TRUE(forms.Attach(&manager()));
  ASSERT_TRUE(forms.Add(Record(Kzpf::kFormTypeLocal, u"Label", 101600, 152400)));
  ASSERT_TRUE(forms.Add(Record(Kzpf::kFormTypeCommon, u"Shared Label", 215900, 101600)));
  std::vector<FormRecord> both;
  ASSERT_TRUE(forms.GetForms(&both, Kzpf::kFormSelectCommon | Kzpf::kFormSelectLocal, false));
  ASSERT_EQ(both.size(), 2u);
  // The manager answers no decimal separator of its own: the "." stays
  // (never "85 x 4").
  EXPECT_EQ(both[0].displayName, u"Shared Label (8.5 x 4 in)");
  EXPECT_EQ(both[1].displayName, u"Label (4 x 6 in)");
  ASSERT_TRUE(forms.Delete(both[0]));
  ASSERT_TRUE(forms.Delete(both[1]));
  EXPECT_EQ(forms.GetLocalFormCount() + forms.GetCommonFormCount(), 0);
}

// The limits a dialog compares the counts with, read through the data
// manager's facade.
TEST_F(FormsOnTheManager, TheLimitReadersAskTheDescriptionsLimits) {
  Kzpf::CDataMgr dataMgr;
  dataMgr.SetDeviceModelMgr(&manager());
  CForm forms;
  EXPECT_EQ(forms.GetMaxLocalForm(&dataMgr), 20);
  EXPECT_EQ(forms.GetMaxCommonForm(&dataMgr), 20);
  // Without a data manager there is no limit to read.
  EXPECT_EQ(forms.GetMaxLocalForm(nullptr), 0);
}

}  // namespace
