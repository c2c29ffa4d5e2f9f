// Held jobs (secure, sample, delayed, mailbox), accounting and owner lines,
// job names and document names: what goes into the job header, what is
// refused, and that hostile names never end a line or a quoted value.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "DebugLog.h"
#include "JclText.h"
#include "ProcessState.h"
#include "KzText.h"
#include "qvplat/machine.h"
#include "writer_cases.h"

namespace {

using namespace Kzpf;
using namespace jobtest;

// Settings and table live as long as one test, and a test usually calls Write several times. Each
// call therefore sees what the earlier steps set, and moving a step changes the lines expected
// after it.
class JobWriters : public qvtest::FreshMachine {
 protected:
  void JobType(const char* type) { JobAttributeTableSetText(&table_, kJobAttrJobType, type); }
  // A failed ASSERT_TRUE leaves this helper but not the test that called it: the test is marked
  // failed and runs on with the entry not set.
  void Text(int entry, const std::string& text) { ASSERT_TRUE(JobAttributeTableSetText(&table_, entry, text)); }
  // Runs the writer without job numbers. A caller that passes no flag for refused learns nothing
  // of a refusal, so a test that expects one has to pass its own.
  template <class W>
  std::string Write(int32_t kind = kPdlPcl, bool* refused = nullptr) {
    return RunWriter<W>(settings_, table_, kind, nullptr, refused);
  }

  FakeSettings settings_;
  JobAttributeTable table_;
};

// ---- Held jobs ----

TEST_F(JobWriters, SampleAndPublicMailboxJobs) {
  JobType("SamplePrint");
  EXPECT_EQ(Write<CJclWriter_ACPR>(), Set("HOLD", "PROOF"));
  JobType("PublicMailBox");
  EXPECT_EQ(Write<CJclWriter_ACPR>(), Set("HOLD", "STORE") + Set("HOLDTYPE", "PUBLIC"));
  JobType("NormalPrint");
  // The same table with another job type: the hold lines depend on the type set last, and a normal
  // job gets none.
  EXPECT_EQ(Write<CJclWriter_ACPR>(), "");
}

TEST_F(JobWriters, SecureJobCarriesItsEncodedPasscode) {
  JobType("SecurePrint");
  Text(kJobAttrSecurePasscode, "1234");
  const std::string key = EncodeKeyForPrinter("1234");
  // These two guards give the comparisons below their meaning. If the encoder returned an empty
  // text or the passcode itself, the expected lines would be built from the same wrong value and
  // still match.
  ASSERT_FALSE(key.empty());
  ASSERT_NE(key, "1234");
  EXPECT_EQ(Write<CJclWriter_ACPR>(),
            Set("HOLD", "STORE") + Set("HOLDTYPE", "SECURE") + Set("HOLDKEY", "\"" + key + "\""));
  // The capability changes the name of the key from HOLDKEY to HOLDENCRYPTKEY; the encoded value
  // stays the same.
  settings_.Capability("ENCRYPTPIN");
  EXPECT_EQ(Write<CJclWriter_ACPR>(),
            Set("HOLD", "STORE") + Set("HOLDTYPE", "SECURE") + Set("HOLDENCRYPTKEY", "\"" + key + "\""));
}

TEST_F(JobWriters, ASecureJobWithoutPasscodeIsRefused) {
  JobType("SecurePrint");
  bool refused = false;
  // The lines of a refused job are not compared, as the test is about the flag alone.
  Write<CJclWriter_ACPR>(kPdlPcl, &refused);
  EXPECT_TRUE(refused);
  // A private mailbox needs no passcode.
  JobType("PrivateMailBox");
  // The flag comes in still true from the secure job, so the check after this also shows that a
  // run which refuses nothing sets it back to false.
  EXPECT_EQ(Write<CJclWriter_ACPR>(kPdlPcl, &refused), Set("HOLD", "STORE") + Set("HOLDTYPE", "PRIVATE"));
  EXPECT_FALSE(refused);
}

// The user name a secure job is released under: written, or the job refused.
TEST_F(JobWriters, ASecureJobWhoseUserNameCannotBeWrittenIsRefused) {
  JobType("SecurePrint");
  // The third name closes the quoted value and opens a PJL line of its own that would switch the
  // hold off. For a secure job it has the same outcome as an empty name: the whole job is refused,
  // not just the line.
  const struct {
    const char* user;
    bool refused;
  } cases[] = {{"ann", false}, {"", true}, {"ann\"\n@PJL SET HOLD=OFF", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    Text(kJobAttrSecureUserId, c.user);
    bool refused = false;
    const std::string written = Write<CJclWriter_USERNAME>(kPdlPcl, &refused);
    EXPECT_EQ(refused, c.refused);
    if (!c.refused) {
      EXPECT_EQ(written, Set("USERNAME", "\"ann\""));
    }
  }
  // A held sample job may go without one.
  JobType("SamplePrint");
  Text(kJobAttrSecureUserId, "");
  // Starts as true so that the check below fails if the run leaves the flag untouched.
  bool refused = true;
  EXPECT_EQ(Write<CJclWriter_USERNAME>(kPdlPcl, &refused), "");
  EXPECT_FALSE(refused);
}

TEST_F(JobWriters, MailboxJobs) {
  JobType("SaveToMailBox");
  settings_.values["MailboxNumber"] = "12";
  // Without a password the box is named by its number and no HOLDTYPE is written.
  EXPECT_EQ(Write<CJclWriter_ACPR>(), Set("HOLD", "BOXSTORE") + Set("BOXNUMBER", "12"));

  settings_.values["MailboxPassword"] = "secret";
  bool refused = false;
  Write<CJclWriter_ACPR>(kPdlPcl, &refused);
  EXPECT_TRUE(refused) << "a mailbox password the model cannot carry must not be dropped silently";

  // With the capability the settings refused above now pass: the job becomes PRIVATE and the
  // encoded password stands before the box number.
  settings_.Capability("ENCRYPTPIN");
  EXPECT_EQ(Write<CJclWriter_ACPR>(kPdlPcl, &refused),
            Set("HOLD", "BOXSTORE") + Set("HOLDTYPE", "PRIVATE") +
                Set("BOXENCRYPTKEY", "\"" + EncodeKeyForPrinter("secret") + "\"") + Set("BOXNUMBER", "12"));
  EXPECT_FALSE(refused);

  settings_.values["MailboxNumber"] = "12\n@PJL SET HOLD=OFF";
  // Looks for the one key instead of comparing with an empty text, because the password is still
  // set and the other lines of the job may be written.
  EXPECT_EQ(Write<CJclWriter_ACPR>().find("BOXNUMBER"), std::string::npos);
  settings_.values["MailboxNumber"] = "";
  EXPECT_EQ(Write<CJclWriter_ACPR>().find("BOXNUMBER"), std::string::npos);
}

TEST_F(JobWriters, DelayedJobsPrintTodayOrTomorrow) {
  JobType("DelayedPrint");
  // The value packs the hour into the high byte and the minute into the low one: 0x0A1E is hour
  // 0x0A and minute 0x1E, so 10:30. A time earlier than the clock's moves to the next day, which
  // has to carry over the month and the year: 28 February 2024 gives the 29th in a leap year, and
  // 31 December gives 1 January 2025. Hour 24 and minute 60 are out of range and give no line.
  const struct {
    int year, month, day, hour, minute;
    int value;
    const char* expected;
  } kCases[] = {
      {2024, 3, 7, 9, 5, 0x0A1E, "2024:03:07:10:30"},  // later today
      {2024, 3, 7, 9, 5, 0x0905, "2024:03:07:09:05"},  // the current minute is today
      {2024, 3, 7, 9, 5, 0x0904, "2024:03:08:09:04"},  // a minute earlier is tomorrow
      {2024, 2, 28, 23, 59, 0x0000, "2024:02:29:00:00"},
      {2024, 12, 31, 23, 59, 0x0000, "2025:01:01:00:00"},
      {2024, 3, 7, 9, 5, 0x1800, nullptr},  // 24:00
      {2024, 3, 7, 9, 5, 0x0A3C, nullptr},  // 10:60
  };
  for (const auto& c : kCases) {
    // The clock stands three seconds past the minute. At 09:05:03 the value 0x0905 still counts as
    // today, so the comparison goes by whole minutes.
    FixedClock clock(MakeTime(c.year, c.month, c.day, c.hour, c.minute, 3));
    // The setting holds the packed number as decimal text: 0x0A1E is passed as "2590".
    settings_.values["DelayedPrintTime"] = std::to_string(c.value);
    EXPECT_EQ(Write<CJclWriter_ACPR>(), c.expected != nullptr ? Attr("PRTM", c.expected) : "") << c.value;
  }
  settings_.values.erase("DelayedPrintTime");
  EXPECT_EQ(Write<CJclWriter_ACPR>(), "");
}

TEST_F(JobWriters, UserNameOfHeldJobs) {
  Text(kJobAttrSecureUserId, "ann");
  JobType("NormalPrint");
  // The user name is in the table already, so the missing line comes from the job type.
  EXPECT_EQ(Write<CJclWriter_USERNAME>(), "");
  JobType("SamplePrint");
  EXPECT_EQ(Write<CJclWriter_USERNAME>(), Set("USERNAME", "\"ann\""));
  // Written as it stands, this text would close the value, switch the hold off and open a second
  // USERNAME whose quote the writer's own closing quote completes. The line is left out whole, not
  // cleaned up.
  Text(kJobAttrSecureUserId, "ann\"\r\n@PJL SET HOLD=OFF\r\n@PJL SET USERNAME=\"x");
  EXPECT_EQ(Write<CJclWriter_USERNAME>(), "");
}

TEST_F(JobWriters, JobNameOfHeldJobs) {
  JobType("SecurePrint");
  Text(kJobAttrDocumentName, "Quarterly report");
  EXPECT_EQ(Write<CJclWriter_JOBNAME>(), "") << "without a length for job names there is no line";

  settings_.OptionAttribute("PJLInfo", "JOBNAME", "*MaxLength:", {"10"});
  // The nine letters of "Quarterly" and the blank after it make ten bytes, so the cut keeps that
  // blank inside the quotes.
  EXPECT_EQ(Write<CJclWriter_JOBNAME>(), Set("JOBNAME", "\"Quarterly \""));

  Text(kJobAttrDocumentName, "     ");
  EXPECT_EQ(Write<CJclWriter_JOBNAME>(), "");
  Text(kJobAttrDocumentName, "My \"report\"");
  EXPECT_EQ(Write<CJclWriter_JOBNAME>(), "");
  Text(kJobAttrDocumentName, "r\xE9sum\xE9");
  // Each 0xE9 of the name becomes the two bytes C3 A9. The result has eight bytes and stays within
  // the length of ten set above.
  settings_.Capability("UTF8");
  EXPECT_EQ(Write<CJclWriter_JOBNAME>(), Set("JOBNAME", "\"r\xC3\xA9sum\xC3\xA9\""));

  // A name entered by hand takes the place of the document name, which is still in the table.
  settings_.values["RetrieveDocType"] = "Manual";
  settings_.values["RetrieveDocName"] = "Mine";
  EXPECT_EQ(Write<CJclWriter_JOBNAME>(), Set("JOBNAME", "\"Mine\""));
  // The range 41 to 5A is A to Z, so "Mine" fails on its second letter.
  settings_.OptionAttribute("PJLInfo", "JOBNAME", "*MinMaxSb:", {"41,5A"});
  EXPECT_EQ(Write<CJclWriter_JOBNAME>(), "") << "lower-case letters lie outside the repertoire";
  JobType("NormalPrint");
  // This name would pass the range set above, so the empty result is due to the normal job type
  // alone.
  settings_.values["RetrieveDocName"] = "MINE";
  EXPECT_EQ(Write<CJclWriter_JOBNAME>(), "");
}

// The comment line is not quoted, so a line break in the name is what could end it. The line end
// differs too: a bare LF for PCL, CR LF for PostScript on the platform that writes the comment
// there.
TEST_F(JobWriters, DocumentNameComment) {
  Text(kJobAttrDocumentName, "Report");
  EXPECT_EQ(Write<CJclWriter_DNAME>(), "@PJL COMMENT DNAME=Report\n");
  EXPECT_EQ(Write<CJclWriter_DNAME>(kPdlKova), "");
  EXPECT_EQ(Write<CJclWriter_DNAME>(kPdlPostScript), "");
  settings_.values["pfsst_DevicePF"] = "Morvane";
  EXPECT_EQ(Write<CJclWriter_DNAME>(kPdlPostScript), "@PJL COMMENT DNAME=Report\r\n");

  for (const char* refused : {"   ", "Two\nlines", "Two\rlines", "Tab\there"}) {
    Text(kJobAttrDocumentName, refused);
    EXPECT_EQ(Write<CJclWriter_DNAME>(), "") << refused;
  }
  // A name whose 260th byte leads a two-byte character loses that byte.
  qvplat::SetMachineSetting("acp", "932");
  // The text has exactly 260 bytes, so its length alone needs no cut. In code page 932, 0x82 is a
  // lead byte with no trail after it, and it goes, which leaves 259.
  Text(kJobAttrDocumentName, std::string(259, 'a') + "\x82");
  EXPECT_EQ(Write<CJclWriter_DNAME>(), "@PJL COMMENT DNAME=" + std::string(259, 'a') + "\n");
  // The writer stores the cut name back in the table, so the order in which writers run matters to
  // those that read this entry.
  EXPECT_EQ(GetJobAttributeText(&table_, kJobAttrDocumentName), std::string(259, 'a'))
      << "later readers see the cut name";
}

TEST_F(JobWriters, DateAndTimeComments) {
  // A fixed clock makes both texts exact: the month stands before the day, and each part is padded
  // to two digits. One writer produces both lines.
  FixedClock clock(MakeTime(2024, 3, 7, 9, 5, 3));
  const std::string comments = "@PJL COMMENT DATE=03/07/2024\n@PJL COMMENT TIME=09:05:03\n";
  EXPECT_EQ(Write<CJclWriter_DATE>(kPdlPcl), comments);
  EXPECT_EQ(Write<CJclWriter_DATE>(kPdlRhdl), comments);
  EXPECT_EQ(Write<CJclWriter_DATE>(kPdlKova), "");
  EXPECT_EQ(Write<CJclWriter_DATE>(kPdlPostScript), "");
}


TEST_F(JobWriters, SecretsNeverReachTheLog) {
  // The process keeps the first customisation file recorded (an earlier
  // test's driver may have recorded its own): switch the log on in that one.
  std::u16string config = GetCustomizationFilePath();
  if (config.empty()) {
    config = u"C:\\Drivers\\P7410\\P7410.cfg";
    ASSERT_TRUE(SetCustomizationFilePath(config));
  }
  const std::filesystem::path host = qvplat::ToHostPath(config);
  std::filesystem::create_directories(host.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the switch is reset and the mask read.
  std::ofstream(host, std::ios::binary) << "[Log]\r\nLog=0x1\r\n";
  CLog::ResetSwitch();
  // With the log off, the search for secrets at the end would find nothing in an empty text and
  // prove nothing.
  ASSERT_NE(CLog::GetMask(), 0u);

  // A secure job whose user ID would end the line: the line is left out and
  // logged by its key.
  JobType("SecurePrint");
  Text(kJobAttrSecurePasscode, "S3cr3tPin");
  Text(kJobAttrSecureUserId, "ann\r\n@PJL SET HOLD=OFF");
  EXPECT_EQ(Write<CJclWriter_USERNAME>(), "");
  Write<CJclWriter_ACPR>();
  // A mailbox password the model cannot carry refuses the job.
  JobType("SaveToMailBox");
  // The ENCRYPTPIN capability is not set in this test, which is what makes the password impossible
  // to carry.
  settings_.values["MailboxPassword"] = "MbxSecret9";
  bool refused = false;
  Write<CJclWriter_ACPR>(kPdlPcl, &refused);
  EXPECT_TRUE(refused);
  CLog::ResetSwitch();

  std::ifstream in(qvplat::ToHostPath(u"C:\\DEBUG_LOG\\DEBUG_LOG.txt"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  // These two finds show that both events were really logged; without them the absence of the
  // secrets would say little.
  EXPECT_NE(log.find("USERNAME"), std::string::npos) << log;
  EXPECT_NE(log.find("refused"), std::string::npos) << log;
  // Both forms of each secret are searched for, because the encoded key is what the printer
  // receives and must stay out of the log just as the clear text must.
  for (const std::string& secret : {std::string("S3cr3tPin"), EncodeKeyForPrinter("S3cr3tPin"),
                                    std::string("MbxSecret9"), EncodeKeyForPrinter("MbxSecret9")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

// ---- Accounting ----

class AccountWriters : public JobWriters {
 protected:
  // The base set-up runs first. The defaults after it let an owner line be written; a test that
  // needs another accounting system or length sets its own value over them.
  void SetUp() override {
    JobWriters::SetUp();
    settings_.values["AccountingSystem"] = "UseDevice";
    Text(kJobAttrUserName, "ann");
    Text(kJobAttrComputerName, "PC7");
    settings_.OptionAttribute("PJLInfo", "JOAU", "*MaxLength:", {"32"});
  }
  // Builds a whole record from zeros: the flags go into the first four bytes, low byte first, and
  // each text goes to its field's offset as UTF-16 with the low byte first, so u"B" is stored as
  // 42 00. The zeros end a text shorter than its field. Lengths are not checked, so a text must
  // fit its field. Fields left empty in a later call do not keep their earlier text.
  void Record(uint32_t flags, const std::u16string& owner, const std::u16string& billing,
              const std::u16string& billingPassword, const std::u16string& ownerPassword = u"") {
    BYTE record[kAccountingRecordSize] = {};
    for (int i = 0; i < 4; ++i) record[i] = static_cast<BYTE>(flags >> (8 * i));
    auto put = [&record](const AccountingField& field, const std::u16string& text) {
      for (size_t i = 0; i < text.size(); ++i) {
        record[field.offset + 2 * i] = static_cast<BYTE>(text[i]);
        record[field.offset + 2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
      }
    };
    put(kAccountSettingsSet[kAccountOwnerName], owner);
    put(kAccountSettingsSet[kAccountBillingId], billing);
    put(kAccountSettingsSet[kAccountBillingPassword], billingPassword);
    put(kAccountSettingsSet[kAccountOwnerPassword], ownerPassword);
    ASSERT_TRUE(JobAttributeTableSetBytes(&table_, kJobAttrAccounting, record, sizeof record));
  }
};

TEST_F(AccountWriters, NoAccountingSystemWritesNoAccountKeys) {
  // The owner settings below would give an owner line under UseDevice, so the empty result comes
  // from this value. The computer name is not an account key and is still written.
  settings_.values["AccountingSystem"] = "None";
  settings_.values["AccountMode"] = "User";
  settings_.values["SpecifyJobOwnerName_User"] = "LoginName";
  EXPECT_EQ(Write<CJclWriter_JOAU>() + Write<CJclWriter_JOEP>() + Write<CJclWriter_ACID>(), "");
  settings_.OptionAttribute("PJLInfo", "CNAM", "*MaxLength:", {"15"});
  EXPECT_EQ(Write<CJclWriter_CNAM>(), Attr("CNAM", "PC7"));
}

TEST_F(AccountWriters, OwnerFromTheSettings) {
  settings_.values["AccountMode"] = "User";
  settings_.values["SpecifyJobOwnerName_User"] = "LoginName";
  // Owners taken from the settings carry a leading @, and a login name is joined to the computer
  // name by a backslash.
  EXPECT_EQ(Write<CJclWriter_JOAU>(), Attr("JOAU", "@ann\\PC7"));
  settings_.values["SpecifyJobOwnerName_User"] = "EnterName";
  settings_.values["JobOwnerName_User"] = "Ann Lee";
  EXPECT_EQ(Write<CJclWriter_JOAU>(), Attr("JOAU", "@Ann Lee"));
  settings_.values["SpecifyJobOwnerName_User"] = "Ask";
  // Ask keeps the line with an empty value, while a hostile name further down drops the line
  // altogether.
  EXPECT_EQ(Write<CJclWriter_JOAU>(), Attr("JOAU", ""));
  settings_.values["SpecifyJobOwnerName_User"] = "EnterName";
  settings_.values["JobOwnerName_User"] = "Ann\"\n@PJL SET JOBATTR=\"@ACID=999";
  EXPECT_EQ(Write<CJclWriter_JOAU>(), "");
}

TEST_F(AccountWriters, OwnerFromTheAccountingRecord) {
  // With this capability the owner comes from the accounting record, or from the login name while
  // there is no record, and is written without the leading @. The login name "UnknownUser" counts
  // as no name.
  settings_.Capability("JBA");
  Text(kJobAttrUserName, "UnknownUser");
  EXPECT_EQ(Write<CJclWriter_JOAU>(), "") << "no owner entered and no login name";
  Text(kJobAttrUserName, "ann");
  EXPECT_EQ(Write<CJclWriter_JOAU>(), Attr("JOAU", "ann"));
  Record(kAccountFlagEnterName, u"Ann Lee", u"", u"");
  EXPECT_EQ(Write<CJclWriter_JOAU>(), Attr("JOAU", "Ann Lee"));
  Record(kAccountFlagEnterName, u"Ann\"Lee", u"", u"");
  EXPECT_EQ(Write<CJclWriter_JOAU>(), "") << "a quote never reaches the quoted value";
  // Under BillingID the owner entered in the record is passed over: the line says UnknownUser and
  // the password line is empty.
  settings_.values["AccountIDSelection"] = "BillingID";
  Record(kAccountFlagEnterName, u"Ann Lee", u"", u"");
  EXPECT_EQ(Write<CJclWriter_JOAU>(), Attr("JOAU", "UnknownUser"));
  EXPECT_EQ(Write<CJclWriter_JOEP>(), Attr("JOEP", ""));
}

TEST_F(AccountWriters, OwnerPasswordFromTheSettings) {
  settings_.values["AccountMode"] = "Admin";
  settings_.values["JobOwnerNamePassword_Admin"] = "pw";
  const std::string encoded = EncodeKeyForPrinter("pw");
  EXPECT_EQ(Write<CJclWriter_JOEP>(), Attr("JOAP", encoded));
  settings_.Capability("ENCRIPTPIN");
  EXPECT_EQ(Write<CJclWriter_JOEP>(), Attr("JOEP", encoded));
  settings_.Capability("ENCRYPTPIN");  // the other capability does not select the key
  settings_.globals.erase("*CapSupport_ENCRIPTPIN:");
  EXPECT_EQ(Write<CJclWriter_JOEP>(), Attr("JOAP", encoded));
}

TEST_F(AccountWriters, BillingIdAndItsPassword) {
  settings_.Capability("JBA");
  settings_.Capability("JBA_CHARGE");
  settings_.values["AccountIDSelection"] = "UseAll";
  Record(0, u"", u"B-7", u"");
  EXPECT_EQ(Write<CJclWriter_ACID>(), Attr("ACID", "B-7") + Attr("ACEP", ""));
  // The record's password is written just as it stands, unlike the owner password from the
  // settings, which is encoded first. With no billing ID neither line is written, even if a
  // password is there.
  Record(0, u"", u"B-7", u"QmM=");
  EXPECT_EQ(Write<CJclWriter_ACID>(), Attr("ACID", "B-7") + Attr("ACEP", "QmM="));
  Record(0, u"", u"", u"QmM=");
  EXPECT_EQ(Write<CJclWriter_ACID>(), "");
  JobType("Fax");
  // The same record as in the first step, so the fax job type alone is what removes the lines.
  Record(0, u"", u"B-7", u"");
  EXPECT_EQ(Write<CJclWriter_ACID>(), "");
}

TEST_F(AccountWriters, AnOverrideReplacesTheOwner) {
  settings_.values["AccountMode"] = "User";
  settings_.values["SpecifyJobOwnerName_User"] = "LoginName";
  // The override replaces the login name and is written without the leading @; its result is the
  // same with the JBA capability on.
  Text(kJobAttrOverrideJoau, "Dept 7");
  JobAttributeTableSetShort(&table_, kJobAttrOverrideMask, 0x1);
  EXPECT_EQ(Write<CJclWriter_JOAU>(), Attr("JOAU", "Dept 7"));
  settings_.Capability("JBA");
  EXPECT_EQ(Write<CJclWriter_JOAU>(), Attr("JOAU", "Dept 7"));
}

TEST_F(AccountWriters, ComputerName) {
  EXPECT_EQ(Write<CJclWriter_CNAM>(), "") << "without a length for computer names there is no line";
  settings_.OptionAttribute("PJLInfo", "CNAM", "*MaxLength:", {"3"});
  EXPECT_EQ(Write<CJclWriter_CNAM>(), Attr("CNAM", "PC7"));
  // A name one byte too long is not cut as a job name is: the fixed text takes its place, and the
  // limit is not applied to that text.
  settings_.OptionAttribute("PJLInfo", "CNAM", "*MaxLength:", {"2"});
  EXPECT_EQ(Write<CJclWriter_CNAM>(), Attr("CNAM", "UnknownHost"));
  settings_.OptionAttribute("PJLInfo", "CNAM", "*MaxLength:", {"15"});
  settings_.OptionAttribute("PJLInfo", "CNAM", "*MinMaxSb:", {"41,5A"});
  EXPECT_EQ(Write<CJclWriter_CNAM>(), Attr("CNAM", "UnknownHost")) << "the digit lies outside the repertoire";
}

TEST_F(AccountWriters, OwnerAttributeText) {
  EXPECT_EQ(Write<CJclWriter_JOBATTR>(), "");
  Text(kJobAttrOwnerAttribute, "@OWNR=ann");
  // The text is the whole quoted value, key included, so the writer adds nothing but the quotes
  // around it.
  EXPECT_EQ(Write<CJclWriter_JOBATTR>(), "@PJL SET JOBATTR=\"@OWNR=ann\"\n");
  Text(kJobAttrOwnerAttribute, "@OWNR=ann\"\n@PJL SET HOLD=OFF");
  EXPECT_EQ(Write<CJclWriter_JOBATTR>(), "");
}

}  // namespace
