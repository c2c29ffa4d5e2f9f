// The job data the writers read: the job attribute table's entries and
// their limits, the override texts, the accounting record, and what the
// table collects from the settings.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "JclText.h"
#include "JobAttributeTable.h"
#include "KzText.h"
#include "PrivateEscapes.h"
#include "fake_settings.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace {

using namespace Kzpf;

class JobData : public qvtest::FreshMachine {};

TEST_F(JobData, AFreshTableHoldsTheDefaults) {
  qvplat::SetMachineSetting("user", "ann");
  qvplat::SetMachineSetting("computername", "PC7");
  JobAttributeTable table;
  EXPECT_EQ(GetJobAttributeText(&table, kJobAttrUserName), "ann");
  EXPECT_EQ(GetJobAttributeText(&table, kJobAttrComputerName), "PC7");
  EXPECT_EQ(GetJobAttributeLength(&table, kJobAttrAccounting), kAccountingRecordSize);
  EXPECT_FALSE(table.IsPresent(kJobAttrJobType));
  EXPECT_EQ(GetJobAttributeLength(&table, kJobAttrJobType), 0u);
  EXPECT_FALSE(table.IsPresent(0));
}

// One table serves every document of a DC: what a document's job set is
// gone at the next one's start, and the defaults are back.
TEST_F(JobData, AResetTableKeepsNothingOfTheLastDocument) {
  qvplat::SetMachineSetting("user", "ann");
  JobAttributeTable table;
  ASSERT_TRUE(JobAttributeTableSetText(&table, kJobAttrMailAddress, "ann@example.org"));
  ASSERT_TRUE(JobAttributeTableSetText(&table, kJobAttrFaxDestinations, "0123\n0456\n"));
  ASSERT_TRUE(JobAttributeTableSetText(&table, kJobAttrSecureUserId, "jo"));
  ASSERT_TRUE(JobAttributeTableSetText(&table, kJobAttrSecurePasscode, "4711"));
  ASSERT_TRUE(JobAttributeTableSetText(&table, kJobAttrJobType, "SecurePrint"));
  ASSERT_TRUE(JobAttributeTableSetShort(&table, kJobAttrOverrideMask, 0x7F));
  ASSERT_TRUE(JobAttributeTableSetText(&table, kJobAttrUserName, "someone"));
  std::array<BYTE, kAccountingRecordSize> record{};
  record[0] = 0xFF;
  ASSERT_TRUE(JobAttributeTableSetBytes(&table, kJobAttrAccounting, record.data(), record.size()));
  JobAttributeTableReset(&table);
  for (int entry : {kJobAttrMailAddress, kJobAttrFaxDestinations, kJobAttrSecureUserId, kJobAttrSecurePasscode,
                    kJobAttrJobType, kJobAttrOverrideMask}) {
    EXPECT_FALSE(table.IsPresent(entry)) << entry;
  }
  EXPECT_EQ(GetJobAttributeText(&table, kJobAttrUserName), "ann");
  ASSERT_EQ(table.Stored(kJobAttrAccounting).size(), kAccountingRecordSize);
  EXPECT_EQ(table.Stored(kJobAttrAccounting).find_first_not_of('\0'), std::string_view::npos);
}

TEST_F(JobData, TextsKeepTheirLimits) {
  JobAttributeTable table;
  ASSERT_TRUE(JobAttributeTableSetText(&table, kJobAttrJobType, "abc"));
  EXPECT_EQ(GetJobAttributeLength(&table, kJobAttrJobType), 4u);
  // 64 bytes with the terminator: a text of 64 does not fit and the old one stays.
  EXPECT_FALSE(JobAttributeTableSetText(&table, kJobAttrJobType, std::string(64, 'x')));
  EXPECT_EQ(GetJobAttributeText(&table, kJobAttrJobType), "abc");
  EXPECT_TRUE(JobAttributeTableSetText(&table, kJobAttrJobType, std::string(63, 'x')));
  EXPECT_FALSE(JobAttributeTableSetText(&table, kJobAttrJobType, std::string("a\0b", 3)));
  EXPECT_FALSE(JobAttributeTableSetText(&table, kJobAttrAccounting, "not a text entry"));
  EXPECT_FALSE(JobAttributeTableSetText(&table, 34, "no such entry"));

  WCHAR small[3] = {};
  JobAttributeTableSetText(&table, kJobAttrDocumentName, "abc");
  EXPECT_FALSE(GetJobAttributeWideText(&table, kJobAttrDocumentName, small, sizeof small));
  WCHAR fits[4] = {};
  EXPECT_TRUE(GetJobAttributeWideText(&table, kJobAttrDocumentName, fits, sizeof fits));
  EXPECT_EQ(std::u16string(fits), u"abc");
}

TEST_F(JobData, OverrideTextsNeedTheirMaskBit) {
  JobAttributeTable table;
  JobAttributeTableSetText(&table, kJobAttrOverrideJoau, "owner");
  JobAttributeTableSetText(&table, kJobAttrOverrideLuna, "replacement");
  WCHAR buffer[65] = {};
  EXPECT_FALSE(GetJobAttributeAccountText(&table, kJobAttrOverrideJoau, buffer, sizeof buffer));  // no mask

  JobAttributeTableSetShort(&table, kJobAttrOverrideMask, 0x21);  // JOAU and LUNA
  EXPECT_TRUE(GetJobAttributeAccountText(&table, kJobAttrOverrideJoau, buffer, sizeof buffer));
  EXPECT_EQ(std::u16string(buffer), u"owner");
  EXPECT_FALSE(GetJobAttributeAccountText(&table, kJobAttrOverrideJoep, buffer, sizeof buffer));

  // A negative flags word turns off 27 to 31, not 32 and 33.
  BYTE record[kAccountingRecordSize] = {};
  record[3] = 0x80;
  JobAttributeTableSetBytes(&table, kJobAttrAccounting, record, sizeof record);
  EXPECT_FALSE(GetJobAttributeAccountText(&table, kJobAttrOverrideJoau, buffer, sizeof buffer));
  WCHAR luna[261] = {};
  EXPECT_TRUE(GetJobAttributeAccountText(&table, kJobAttrOverrideLuna, luna, sizeof luna));
  EXPECT_EQ(std::u16string(luna), u"replacement");

  // A text that does not fit leaves the buffer alone; the answer stays true.
  WCHAR tiny[4] = {u'x', 0, 0, 0};
  EXPECT_TRUE(GetJobAttributeAccountText(&table, kJobAttrOverrideLuna, tiny, sizeof tiny));
  EXPECT_EQ(std::u16string(tiny), u"x");
}

// The job owner information the renderer holds from the job-owner escapes
// becomes the optional texts: only the set ones, each cut to its entry, a
// field without its terminator read no further than the field.
TEST_F(JobData, TheJobOwnerInformationBecomesTheOptionalTexts) {
  BYTE info[kJobOwnerInfoSize] = {};
  JobAttributeTable table;
  ASSERT_TRUE(JobAttributeTableSetOwnerInfo(&table, info));
  EXPECT_FALSE(table.IsPresent(kJobAttrOverrideMask)) << "nothing set, nothing stored";

  auto put = [&info](uint32_t offset, const std::string& text) { std::memcpy(info + offset, text.data(), text.size()); };
  put(kJobOwnerOffset, "Dept 7");
  put(kBillingIdOffset, "B-1");         // its flag is not set: not taken
  std::memset(info + kAccountIdOffset, 'a', 65);   // fills its field, no terminator
  std::memset(info + kDocNameOffset, 'd', 262);    // the last field: no byte beyond the record
  info[0] = 0x01 | 0x10 | 0x40;
  ASSERT_TRUE(JobAttributeTableSetOwnerInfo(&table, info));
  uint16_t mask = 0;
  ASSERT_TRUE(GetJobAttributeShort(&table, kJobAttrOverrideMask, &mask));
  EXPECT_EQ(mask, 0x51);
  EXPECT_EQ(GetJobAttributeText(&table, kJobAttrOverrideJoau), "Dept 7");
  EXPECT_FALSE(table.IsPresent(kJobAttrOverrideAcid));
  EXPECT_EQ(GetJobAttributeText(&table, 31), std::string(64, 'a'));
  EXPECT_EQ(GetJobAttributeText(&table, 33), std::string(260, 'd'));
  WCHAR owner[65] = {};
  EXPECT_TRUE(GetJobAttributeAccountText(&table, kJobAttrOverrideJoau, owner, sizeof owner));
  EXPECT_EQ(std::u16string(owner), u"Dept 7");
  EXPECT_FALSE(JobAttributeTableSetOwnerInfo(&table, nullptr));
}

TEST_F(JobData, CollectsTheAccountingRecordAndTheSecureValues) {
  jobtest::FakeSettings settings;
  settings.values = {
      {"AccountMode", "User"},
      {"JobOwnerName_User", "Ann"},
      {"AccountID_User", "A-1"},
      {"BillingID_User", "B-7"},
      {"JobOwnerNamePassword_User", "pw"},
      {"BillingIDPassword_User", "bp"},
      {"AccountPopup_User", "On"},
      {"SpecifyJobOwnerName_User", "EnterName"},
      {"AccountSpecify", "BillingID"},
      {"BillingID_Popup", "B-9"},
      {"BillingIDPassword_Popup", "pp"},
      {"JobOwnerName_Popup", "not taken"},
      {"JobType", "SecurePrint"},
      {"SecurePrintUserID", "ann"},
      {"SecurePrintPasscode", "1234"},
      {"MailNotify", "On"},
      {"EMailAddress", "ann@example.com"},
      // An owner name longer than its field is left out, never cut.
      {"JobOwnerName_Admin", std::string(40, 'n')},
  };
  JobAttributeTable table;
  table.SetDataSource(&settings);
  JobAttributeTableCollect(&table, 1);

  const AccountingRecord record = GetJobAccountingRecord(&table);
  EXPECT_EQ(record.flags, kAccountFlagEnterName | kAccountFlagPromptSet);
  EXPECT_EQ(record.settings[kAccountOwnerName], u"Ann");
  EXPECT_EQ(record.settings[kAccountId], u"A-1");
  EXPECT_EQ(record.settings[kAccountBillingId], u"B-7");
  EXPECT_EQ(record.settings[kAccountOwnerPassword], Kzpf::Utf8ToWide(EncodeKeyForPrinter("pw")));
  EXPECT_EQ(record.settings[kAccountBillingPassword], Kzpf::Utf8ToWide(EncodeKeyForPrinter("bp")));
  EXPECT_EQ(record.prompt[kAccountBillingId], u"B-9");
  EXPECT_EQ(record.prompt[kAccountBillingPassword], Kzpf::Utf8ToWide(EncodeKeyForPrinter("pp")));
  EXPECT_EQ(record.prompt[kAccountOwnerName], u"");  // the billing branch leaves the owner fields

  EXPECT_EQ(GetJobAttributeText(&table, kJobAttrJobType), "SecurePrint");
  EXPECT_EQ(GetJobAttributeText(&table, kJobAttrSecureUserId), "ann");
  EXPECT_EQ(GetJobAttributeText(&table, kJobAttrSecurePasscode), "1234");
  EXPECT_EQ(GetJobAttributeText(&table, kJobAttrMailAddress), "ann@example.com");
  EXPECT_EQ(GetJobAttributeText(&table, kJobAttrOwnerName), "Ann");

  settings.values["AccountMode"] = "Admin";
  JobAttributeTableCollect(&table, 1);
  EXPECT_EQ(GetJobAccountingRecord(&table).settings[kAccountOwnerName], u"");
}

TEST_F(JobData, AJobTypeThatIsThereStays) {
  jobtest::FakeSettings settings;
  settings.values["JobType"] = "SecurePrint";
  JobAttributeTable table;
  table.SetDataSource(&settings);
  JobAttributeTableSetText(&table, kJobAttrJobType, "Fax");
  JobAttributeTableCollect(&table, 1);
  EXPECT_EQ(GetJobAttributeText(&table, kJobAttrJobType), "Fax");

  JobAttributeTable unread;
  jobtest::FakeSettings empty;
  unread.SetDataSource(&empty);
  JobAttributeTableCollect(&unread, 1);
  EXPECT_EQ(GetJobAttributeText(&unread, kJobAttrJobType), "NormalPrint");
}

}  // namespace
