// Job type, delayed print time, mailbox number, network address and the
// two families of password fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DdmFieldBlock.h"
#include "DdmIds.h"
#include "DdmRecord.h"
#include "KzText.h"
#include "ddm_fake_manager.h"

namespace {

using ddmtest::FakeDdm;

// Checks job type, delayed print time, mailbox number, network address and passwords over a fake
// manager. SetUp gives the options, the job types on offer and the maximum password lengths, then
// builds the manager. Set writes integer fields, while Text and SetText go through the narrow
// string calls. Several fields share one feature, so the tests often write through one field and
// read through another to see what the second one reveals or keeps.
class DdmJob : public testing::Test {
 protected:
  void SetUp() override {
    m_.values = {{"PDLKind", "PCL"}, {"JobType", "NormalPrint"}, {"DelayedPrintTime", "5130"},
                 {"SecurePrintPasscode", ""}, {"MailboxPassword", ""}};
    m_.Options("JobType", {"NormalPrint", "SecurePrint", "SamplePrint", "Fax"});
    m_.featureAttributes[{"SecurePrintPasscode", "*MaxLength:"}] = {"12"};
    m_.featureAttributes[{"MailboxPassword", "*MaxLength:"}] = {"8"};
    m_.Build();
  }
  HRESULT Set(WORD id, int32_t value) { return m_.SetDdmValue(nullptr, 0, id, value); }
  // Returns a marker on failure, because an empty text is a valid answer for several fields and
  // must not be confused with an error.
  std::string Text(WORD id) {
    char buffer[128] = {};
    unsigned length = sizeof buffer;
    return m_.GetDdmStringA(nullptr, 0, id, buffer, &length) == S_OK ? buffer : "<failed>";
  }
  // The length passed includes the closing NUL, which is why "123456" counts as 7 against a limit
  // of 5.
  HRESULT SetText(WORD id, const std::string& text) {
    return m_.SetDdmStringA(nullptr, 0, id, text.c_str(), static_cast<unsigned>(text.size() + 1));
  }
  FakeDdm m_;
};

TEST_F(DdmJob, JobTypeAndFormFlag) {
  m_.values["JobType"] = "PublicMailBox";
  EXPECT_EQ(m_.Field(0x014E), 8);
  EXPECT_EQ(m_.Field(0x0150), 0);
  m_.values["JobType"] = "Form";
  // "Form" reads as 0, the code of a normal print, so only field 0x0150 tells the two apart.
  EXPECT_EQ(m_.Field(0x014E), 0);
  EXPECT_EQ(m_.Field(0x0150), 1);
  EXPECT_EQ(Set(0x014E, 6), E_FAIL);
  EXPECT_EQ(m_.Value("JobType"), "Form");
  EXPECT_EQ(Set(0x014E, 1), S_OK);
  EXPECT_EQ(m_.Value("JobType"), "SecurePrint");
  // Clearing the form flag must not disturb a job type that is not "Form".
  EXPECT_EQ(Set(0x0150, 0), S_OK);
  EXPECT_EQ(m_.Value("JobType"), "SecurePrint");
  EXPECT_EQ(Set(0x0150, 1), S_OK);
  EXPECT_EQ(m_.Value("JobType"), "Form");
  std::vector<int32_t> values;
  m_.GetDdmPossibleValues(0x014E, values);
  EXPECT_EQ(values, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  m_.Options("JobType", {"NormalPrint", "SecurePrint"});
  m_.GetDdmPossibleValues(0x014E, values);
  // Dropping "SamplePrint" and "Fax" from the options removes only code 5; the codes 0 to 4 stay
  // listed.
  EXPECT_EQ(values, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  m_.refused.insert("JobType");
  EXPECT_EQ(Set(0x014E, 2), E_FAIL);  // the refusal is reported
}

TEST_F(DdmJob, DelayedPrintTimeKeepsHourAndMinuteInOneNumber) {
  // The hour is the high byte and the minute the low one: 5130 is 20 * 256 + 10. Hour 7 then gives
  // 7 * 256 + 10 = 1802, and minute 59 gives 1851.
  EXPECT_EQ(m_.Field(0x01C3), 20);
  EXPECT_EQ(m_.Field(0x01C4), 10);
  EXPECT_EQ(Set(0x01C3, 7), S_OK);
  EXPECT_EQ(m_.Value("DelayedPrintTime"), "1802");
  EXPECT_EQ(Set(0x01C4, 59), S_OK);
  EXPECT_EQ(m_.Value("DelayedPrintTime"), "1851");
  // A part that does not fit its byte is refused, not cut into another time.
  EXPECT_EQ(Set(0x01C3, 300), E_FAIL);
  EXPECT_EQ(Set(0x01C4, -1), E_FAIL);
  EXPECT_EQ(m_.Value("DelayedPrintTime"), "1851");
}

TEST_F(DdmJob, MailboxNumberAndNetworkAddress) {
  m_.values["MailboxNumber"] = "12";
  EXPECT_EQ(Text(0x01B3), "12");
  EXPECT_EQ(SetText(0x01B3, ""), S_OK);
  EXPECT_EQ(m_.Value("MailboxNumber"), "");
  EXPECT_EQ(SetText(0x01B3, "123456"), E_FAIL);  // 5 characters with the NUL

  m_.values["NetworkAddress"] = "fe80::1";
  // The form of the address decides which field shows it; the other one reads as empty, not as
  // failed.
  EXPECT_EQ(Text(0x2011), "");
  EXPECT_EQ(Text(0x2015), "fe80::1");
  m_.values["NetworkAddress"] = "192.168.0.9";
  EXPECT_EQ(Text(0x2011), "192.168.0.9");
  EXPECT_EQ(Text(0x2015), "");
  // An empty write to the field that does not show the address must not erase it, so a caller can
  // write both fields back.
  EXPECT_EQ(SetText(0x2015, ""), S_OK);
  EXPECT_EQ(m_.Value("NetworkAddress"), "192.168.0.9");
  EXPECT_EQ(SetText(0x2011, "10.0.0.1"), S_OK);
  EXPECT_EQ(m_.Value("NetworkAddress"), "10.0.0.1");
}

TEST_F(DdmJob, PasswordFieldSizesFollowTheMaximumLength) {
  int type = -1;
  // The passcode may have 12 characters: 13 bytes with the NUL in plain form, and 17 in the longer
  // protected form.
  EXPECT_EQ(m_.GetDdmFieldSize(0x1427, &type), 17);
  EXPECT_EQ(type, Kzpf::kDdmTypeText);
  EXPECT_EQ(m_.GetDdmFieldSize(0x7202, &type), 13);
  EXPECT_EQ(m_.GetDdmFieldSize(0x1441, &type), 0);  // no "*MaxLength:": only the empty text fits
  EXPECT_EQ(SetText(0x7208, "a"), E_FAIL);
}

TEST_F(DdmJob, ProtectedFamilyExchangesTheProtectedForm) {
  m_.values["SecurePrintPasscode"] = "4711";
  EXPECT_EQ(Text(0x1427), Kzpf::EncodeScrambledText("4711"));
  EXPECT_EQ(SetText(0x1427, Kzpf::EncodeScrambledText("0815")), S_OK);
  EXPECT_EQ(m_.Value("SecurePrintPasscode"), "0815");
  EXPECT_EQ(SetText(0x1427, "%%%"), S_OK);  // does not decode: the empty text
  EXPECT_EQ(m_.Value("SecurePrintPasscode"), "");
}

TEST_F(DdmJob, PasswordsSetWriteOnlyAreNeverGivenOutThroughEitherFamily) {
  EXPECT_EQ(SetText(0x7202, "4711"), S_OK);
  EXPECT_EQ(m_.Value("SecurePrintPasscode"), "4711");
  EXPECT_EQ(Text(0x7202), "");
  EXPECT_EQ(Text(0x1427), "");  // not the protected form: it would give the password away
  // The wide string call is checked too, since it is another way to the same field.
  const WCHAR* ref = nullptr;
  ASSERT_EQ(m_.GetDdmStringRef(nullptr, 0, 0x1427, &ref), S_OK);
  EXPECT_EQ(std::u16string(ref), u"");

  // Nor through the field block, whichever family it reads.
  const DWORD size = Kzpf::DdmFieldBlockSize(m_);
  std::vector<BYTE> block(size);
  ASSERT_EQ(Kzpf::ReadDdmFieldBlock(m_, nullptr, 0, block.data(), size), Kzpf::kDdmOk);
  const std::string protectedForm = Kzpf::EncodeScrambledText("4711");
  // The strings are built from the whole byte range, so zero bytes in the block do not end the
  // search early.
  EXPECT_EQ(std::string(block.begin(), block.end()).find(protectedForm), std::string::npos);
  EXPECT_EQ(std::string(block.begin(), block.end()).find("4711"), std::string::npos);

  // Another password, set in the protected form, stays readable that way.
  EXPECT_EQ(SetText(0x0742, Kzpf::EncodeScrambledText("box")), S_OK);
  EXPECT_EQ(Text(0x0742), Kzpf::EncodeScrambledText("box"));
  // An empty write through the write-only family changes nothing.
  EXPECT_EQ(SetText(0x7201, ""), S_OK);
  EXPECT_EQ(m_.Value("MailboxPassword"), "box");
}

}  // namespace
