// Binding a context to a printer and reading it through the exports, against
// snmpd serving a P7410 (127.0.0.1 and ::1) and a printer of another model
// (127.0.0.2), over the community path and SNMPv3.
#include <windows.h>

#include <gtest/gtest.h>
#include <iterator>
#include <fstream>

#include <cstring>
#include <thread>
#include <string>

#include "CPmcAutoPtr.h"
#include "IPmcGetData.h"
#include "p7410_agent.h"
#include "PSWApi.h"
#include "PSWSettings.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/wincrypt.h"

namespace {

using qvsnmptest::AgentSpec;
using qvsnmptest::SnmpAgent;
using qvsnmptest::V3User;

// One arc below the supported model, joined from two string literals at compile time. It begins
// with the supported identifier, so a check that only compared the beginning would take this
// printer for a P7410.
constexpr const char* kOtherModel = PSW_SUPPORTED_MODEL_OID ".1";

// Turns an agent's user into the block the exports take. A null priv selects authentication
// without privacy; for the protocols, SHA and AES are recognised by name and anything else becomes
// MD5 or DES. auth_pass replaces the user's own phrase, which lets a test send a wrong key for a
// known user.
PSWUsmParams Block(const V3User& user, const char* auth_pass = nullptr) {
  PSWUsmParams block = {};
  // strcpy does not check lengths, so a user added to the test agents must have a name and phrases
  // that fit the fields of the block.
  std::strcpy(block.userName, user.name);
  block.securityLevel = user.priv != nullptr ? PSW_USM_AUTH_PRIV : PSW_USM_AUTH_NOPRIV;
  block.authProtocol = std::strcmp(user.auth, "SHA") == 0 ? PSW_USM_AUTH_HMAC_SHA : PSW_USM_AUTH_HMAC_MD5;
  std::strcpy(block.authPassphrase, auth_pass != nullptr ? auth_pass : user.auth_pass);
  // Without privacy these fields keep the zeros from the initialisation, and user.priv_pass is not
  // read.
  if (user.priv != nullptr) {
    block.privProtocol = std::strcmp(user.priv, "AES") == 0 ? PSW_USM_PRIV_AES : PSW_USM_PRIV_DES;
    std::strcpy(block.privPassphrase, user.priv_pass);
  }
  return block;
}

// How a test reaches the printer.
struct Road {
  // Becomes the last part of the gtest name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  int32_t version;
  const V3User* user;  // SNMPv3 only
};
// Each DeviceRoads test runs once for each row, so a new row adds a full pass over options, tables
// and jobs.
const Road kRoads[] = {
    {"community_v1", PSW_SNMP_V1, nullptr},
    {"community_code1", PSW_SNMP_V2C, nullptr},
    {"v3_md5_des", PSW_SNMP_V3, &qvsnmptest::kFactoryUser},
    {"v3_sha_aes", PSW_SNMP_V3, &qvsnmptest::kShaAesUser},
    {"v3_auth_no_priv", PSW_SNMP_V3, &qvsnmptest::kAuthOnlyUser},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Road. Without
// it a failure would print the parameter as raw bytes.
void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

// Three agents serve a whole suite while each test gets its own context. DeviceRoads inherits the
// static set-up, so gtest runs it once for each of the two suites, and the static pointers are
// filled anew the second time. What a test writes to an agent, such as the cancelled job, stays
// there for later tests of the same suite.
class DeviceAgents : public qvtest::FreshMachine {
 public:
  // An agent that cannot start is no failure: the reason goes to skip_, and SetUp then skips each
  // test with that text.
  static void SetUpTestSuite() {
    std::string why;
    AgentSpec printer = qvsnmptest::PrinterAgent("udp:127.0.0.1:161,udp6:[::1]:161");
    AgentSpec other;
    // Each agent has a loopback address of its own, so all three can listen on port 161 and a test
    // picks a printer by address alone.
    other.listen = "udp:127.0.0.2:161";
    other.sys_object_id = kOtherModel;
    other.sys_name = "other-model";
    // A printer whose values do not fit the records: a description longer
    // than its field, a one-octet error state, a job index that ends early.
    AgentSpec odd;
    odd.listen = "udp:127.0.0.3:161";
    // The supported model, so that binding succeeds and the odd values reach the code that reads
    // the records.
    odd.sys_object_id = PSW_SUPPORTED_MODEL_OID;
    // snmpd directives, each fixing one object instance. The job rows end in 74.79, an index of
    // two octets, where a regular index such as JOB00001 has eight.
    odd.lines = {
        "override .1.3.6.1.2.1.25.2.3.1.2.1 object_id .1.3.6.1.2.1.25.2.1.2",
        "override .1.3.6.1.2.1.25.2.3.1.3.1 octet_str \"" + std::string(600, 'D') + "\"",
        "override .1.3.6.1.2.1.25.3.5.1.1.1 integer 4",
        "override .1.3.6.1.2.1.25.3.5.1.2.1 octet_str 0x80",
        "override .1.3.6.1.4.1.32473.1.8.51.3.1.1.1.1 integer 2",
        "override .1.3.6.1.4.1.32473.1.8.51.4.1.1.7.1.2 integer 3",
        "override .1.3.6.1.4.1.32473.1.8.59.6.1.1.4.1 object_id .1.3.6.1.4.1.32473.1.8.58.2.3",
        "override .1.3.6.1.4.1.32473.1.8.59.6.1.1.5.1 integer 10",
        "override .1.3.6.1.4.1.32473.1.8.59.6.1.1.6.1 integer 20",
        "override .1.3.6.1.4.1.32473.1.8.59.10.1.1.7.1.1.74.79 integer 30",
        "override .1.3.6.1.4.1.32473.1.8.51.5.1.1.4.1.10.3 octet_str \"Print\"",
        "override .1.3.6.1.4.1.32473.1.8.51.5.1.1.4.1.20.3 octet_str \"Completed\"",
        "override .1.3.6.1.4.1.32473.1.8.51.5.1.1.4.1.30.3 octet_str \"Admin\"",
    };
    printer_ = new SnmpAgent;
    other_ = new SnmpAgent;
    odd_ = new SnmpAgent;
    // The chain stops at the first agent that fails, so why holds the reason of that one. All
    // three objects exist by then, and TearDownTestSuite can delete them whether they were started
    // or not.
    if (!printer_->Start(printer, &why) || !other_->Start(other, &why) || !odd_->Start(odd, &why)) skip_ = why;
  }
  static void TearDownTestSuite() {
    delete printer_;
    delete other_;
    delete odd_;
  }

 protected:
  void SetUp() override {
    // The macro returns from SetUp, so no context is made. gtest still calls TearDown, where ctx_
    // is then null.
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    FreshMachine::SetUp();
    ASSERT_EQ(PSWInit(&ctx_), PSW_OK);
  }
  void TearDown() override {
    PSWUnInit(ctx_);
    FreshMachine::TearDown();
  }
  // Binds ctx_ the way the road says. A community road has no user and passes a zeroed block.
  int32_t Bind(const Road& road, const char* address = "127.0.0.1") {
    PSWUsmParams block = road.user != nullptr ? Block(*road.user) : PSWUsmParams{};
    return PSWInitDeviceEx(ctx_, address, PSW_TRANSPORT_UDP, road.version, block, 500, 1);
  }
  // Uses EXPECT because ASSERT needs a function returning void. After a failed read the test goes
  // on with the zeroed, thus empty, text.
  std::string Text(const char* name, uint16_t index = 0) {
    char text[PSW_OPTION_TEXT_SIZE] = {};
    EXPECT_EQ(PSWGetOptionValueString(ctx_, name, index, text), PSW_OK) << name;
    return text;
  }
  int32_t Number(const char* name, uint16_t index = 0) {
    // An unlikely start value, so that a read that wrote nothing stands out in the failure
    // message.
    int32_t value = -12345;
    EXPECT_EQ(PSWGetOptionValueInteger(ctx_, name, index, &value), PSW_OK) << name;
    return value;
  }
  bool Flag(const char* name) {
    int16_t value = -1;
    EXPECT_EQ(PSWGetOptionValueBoolean(ctx_, name, 0, &value), PSW_OK) << name;
    // Only 1 counts as true. A failed read leaves -1 and returns false, but the EXPECT above has
    // reported it by then, so EXPECT_FALSE on this result cannot hide it.
    return value == 1;
  }

  void* ctx_ = nullptr;
  static inline SnmpAgent* printer_ = nullptr;
  static inline SnmpAgent* other_ = nullptr;
  static inline SnmpAgent* odd_ = nullptr;
  // Not cleared between suites: once an agent has failed to start, the remaining tests of this
  // fixture skip as well.
  static inline std::string skip_;
};

TEST_F(DeviceAgents, BindingChecksTheModelBySysObjectId) {
  ASSERT_EQ(PSWInitDevice(ctx_, "127.0.0.1", PSW_TRANSPORT_UDP, 500, 1), PSW_OK);
  // The text is matched as a beginning of the printer's identifier, and null or an empty text
  // matches whatever was read. So 1.3.6.1.4.1.32473.2 matches and its neighbour ending in 3 does
  // not.
  EXPECT_EQ(PSWIsSupportedOID(ctx_, nullptr), 1);
  EXPECT_EQ(PSWIsSupportedOID(ctx_, ""), 1);
  EXPECT_EQ(PSWIsSupportedOID(ctx_, "1.3.6.1.4.1.32473.2"), 1);
  EXPECT_EQ(PSWIsSupportedOID(ctx_, "1.3.6.1.4.1.32473.3"), 0);
  EXPECT_EQ(PSWIsSupportedOID(ctx_, kOtherModel), 0);  // longer than the identifier read

  // Another model: -2, yet its identifier answers, and nothing can be read.
  EXPECT_EQ(PSWInitDevice(ctx_, "127.0.0.2", PSW_TRANSPORT_UDP, 500, 1), PSW_E_INVALIDARG);
  EXPECT_EQ(PSWIsSupportedOID(ctx_, "1.3.6.1.4.1.32473.2"), 1);
  // The text that was too long for the P7410 matches now, because the identifier kept is that of
  // the printer last asked, even though binding to it failed.
  EXPECT_EQ(PSWIsSupportedOID(ctx_, kOtherModel), 1);
  int32_t count = 0;
  EXPECT_EQ(PSWGetNumberOfStorageInfo(ctx_, &count), PSW_E_NODEVICE);  // the earlier binding's object is gone

  // An IPv6 text with the IPv4 transport is refused before anything is sent.
  EXPECT_EQ(PSWInitDevice(ctx_, "::1", PSW_TRANSPORT_UDP, 500, 1), PSW_E_INVALIDARG);
  // An address text longer than its field is refused, not cut.
  EXPECT_EQ(PSWInitDevice(ctx_, std::string(64, '1').c_str(), PSW_TRANSPORT_UDP, 500, 1), PSW_E_INVALIDARG);
  // No agent: the time-out.
  EXPECT_EQ(PSWInitDevice(ctx_, "127.0.0.9", PSW_TRANSPORT_UDP, 200, 0), -203);
}

TEST_F(DeviceAgents, AWrongSnmpV3KeyFailsWithTheSecurityCode) {
  EXPECT_EQ(PSWInitDeviceEx(ctx_, "127.0.0.1", PSW_TRANSPORT_UDP, PSW_SNMP_V3,
                            Block(qvsnmptest::kFactoryUser, "not-the-pass-phrase"), 500, 0),
            -214);
  PSWUsmParams unknown = Block(qvsnmptest::kFactoryUser);
  // Only the name is changed and the phrases stay right. An unknown user gives the same -214 as a
  // wrong pass phrase, so a caller cannot tell the two apart.
  std::strcpy(unknown.userName, "nobody");
  EXPECT_EQ(PSWInitDeviceEx(ctx_, "127.0.0.1", PSW_TRANSPORT_UDP, PSW_SNMP_V3, unknown, 500, 0), -214);
}

// Joins the agents and the context of DeviceAgents with a Road parameter. A test must call
// Bind(GetParam()) itself, since SetUp leaves ctx_ unbound.
class DeviceRoads : public DeviceAgents, public ::testing::WithParamInterface<Road> {};

TEST_P(DeviceRoads, OptionsAreWhatTheAgentServes) {
  ASSERT_EQ(Bind(GetParam()), PSW_OK);
  // Asserted, like the binding, because the checks below all read options and would only repeat
  // one failure many times.
  ASSERT_EQ(PSWRefreshOptions(ctx_), PSW_OK);
  EXPECT_EQ(Text("SysName"), "P7410-lab");
  EXPECT_EQ(Text("PrinterRomVersion"), qvsnmptest::kRomVersion);
  EXPECT_EQ(Text("NetWareSAPUnitName"), "P7410_NW");
  EXPECT_EQ(Number("MemorySizeInKByte"), 1535);
  // 1535 / 1024 is 1.499, reported as 1: the size in megabytes is not rounded up.
  EXPECT_EQ(Number("MemorySizeInMByte"), 1);
  EXPECT_TRUE(Flag("Scanner"));
  EXPECT_FALSE(Flag("Copier"));
  EXPECT_TRUE(Flag("FAXUnit"));
  EXPECT_TRUE(Flag("RamDisk"));
  EXPECT_TRUE(Flag("DuplexModule"));
  EXPECT_TRUE(Flag("InTrayMSI"));
  // Asserted because the loop below reads trays 0 to 2.
  ASSERT_EQ(Number("NumberOfInputTray"), 3);

  struct Tray {
    // The numbers in each row follow this order, and the texts follow the order of the next line.
    int index, type, size, direction, sheets, percent, feed, cross_feed;
    const char *name, *model, *media;
  };
  // The percentage is derived from level and capacity: the first tray holds 125 of 250 sheets, so
  // 50. A -1 stands where there is no such figure, as for the second tray, whose capacity of 100
  // is known all the same.
  const Tray trays[] = {
      {1, 4, 25, 3, 250, 50, 297000, 210000, "Tray 1", "PF-250", "stationery"},
      {2, 5, 25, 2, 100, -1, 210000, 297000, "Bypass", "MPT", "plain"},
      {3, 4, 10000, 1, -1, -1, 110000, 85000, "Tray 2", "PF-500", "plain"},
  };
  // i is a position counted from 0, while InputTrayIndex is the printer's own number counted from
  // 1, so position 0 is tray 1.
  for (uint16_t i = 0; i < 3; ++i) {
    const Tray& t = trays[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(Number("InputTrayIndex", i), t.index);
    EXPECT_EQ(Number("InputTrayType", i), t.type);
    EXPECT_EQ(Number("InputTrayMediaSize", i), t.size);
    EXPECT_EQ(Number("InputTrayMediaDirection", i), t.direction);
    EXPECT_EQ(Number("InputTrayMaxCapacityInSheets", i), t.sheets);
    EXPECT_EQ(Number("InputTrayCurrentLevelInPercent", i), t.percent);
    EXPECT_EQ(Number("InputTrayMediaDimFeedDirChosen", i), t.feed);
    EXPECT_EQ(Number("InputTrayMediaDimXFeedDirChosen", i), t.cross_feed);
    EXPECT_EQ(Text("InputTrayName", i), t.name);
    EXPECT_EQ(Text("InputTrayModelName", i), t.model);
    EXPECT_EQ(Text("InputTrayMediaType", i), t.media);
  }
  // The description arrives in UTF-8 and is kept in the OEM code page.
  UINT oem = GetOEMCP();
  // In both of these code pages the u with two dots is the byte 0x81. Elsewhere the byte may
  // differ, so the text is not compared there. The hex escape ends before the r, which is no hex
  // digit.
  if (oem == 437 || oem == 850) {
    EXPECT_EQ(Text("InputTrayDescription", 0), "Kassette f\x81r A4");
  }

  char text[PSW_OPTION_TEXT_SIZE] = {};
  // Position 3 is one past the last of the three trays.
  EXPECT_EQ(PSWGetOptionValueString(ctx_, "InputTrayName", 3, text), PSW_E_NOENTRY);
  uint32_t unsigned_value = 0;
  // The name is valid for the signed getter above, so the refusal is about the unsigned type and
  // not about the name.
  EXPECT_EQ(PSWGetOptionValueUInteger(ctx_, "MemorySizeInKByte", 0, &unsigned_value), PSW_E_NOTSUPPORTED);
  // The upper half of the index word is not part of it (a caller that binds
  // the function by name with a 32-bit index).
  using WideIndexGetter = int32_t (*)(void*, const char*, uint32_t, int32_t*);
  // The step through void (*)() keeps the compiler from warning about a cast between unlike
  // function types. The pointer then passes a full 32-bit index to a function that takes 16 bits.
  auto integer_getter = reinterpret_cast<WideIndexGetter>(reinterpret_cast<void (*)()>(&PSWGetOptionValueInteger));
  int32_t type = 0;
  // The low half of 0x10001 is 1, so the second tray must answer, the bypass with type 5.
  EXPECT_EQ(integer_getter(ctx_, "InputTrayType", 0x10001u, &type), PSW_OK);
  EXPECT_EQ(type, 5);
}

TEST_P(DeviceRoads, TablesAreWhatTheAgentServes) {
  ASSERT_EQ(Bind(GetParam()), PSW_OK);
  PSWStorageInfo storage;
  // Filled with a byte that is not zero, so the check below can tell an untouched record from a
  // cleared one.
  std::memset(&storage, 0x5a, sizeof storage);
  EXPECT_EQ(PSWGetStorageInfo(ctx_, 0, &storage), PSW_E_NOENTRY);  // nothing read yet
  EXPECT_EQ(static_cast<unsigned char>(storage.description[0]), 0x5a);

  int32_t count = 0;
  // The count call is what fetches the rows. The getter that found no entry just above now answers
  // for positions 0 to 2.
  ASSERT_EQ(PSWGetNumberOfStorageInfo(ctx_, &count), PSW_OK);
  ASSERT_EQ(count, 3);
  const int storage_types[] = {2, 8, 0};  // hrStorageTypes.9 is none of the eight
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(PSWGetStorageInfo(ctx_, i, &storage), PSW_OK);
    EXPECT_EQ(storage.type, storage_types[i]);
  }
  // storage still holds the row of the last pass of the loop, position 2.
  EXPECT_STREQ(storage.description, "Job spool");
  EXPECT_EQ(storage.allocationUnit, 512);
  EXPECT_EQ(storage.size, 1000);
  EXPECT_EQ(PSWGetStorageInfo(ctx_, 3, &storage), PSW_E_NOENTRY);
  // A negative position is treated like one past the end, not as a bad argument.
  EXPECT_EQ(PSWGetStorageInfo(ctx_, -1, &storage), PSW_E_NOENTRY);

  ASSERT_EQ(PSWGetNumberOfDeviceInfo(ctx_, &count), PSW_OK);
  ASSERT_EQ(count, 4);
  const int device_types[] = {5, 102, 0, 151};
  PSWDeviceInfo device;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(PSWGetDeviceInfo(ctx_, i, &device), PSW_OK);
    EXPECT_EQ(device.type, device_types[i]);
  }
  // Again the row left by the loop, here position 3.
  EXPECT_STREQ(device.description, "Finisher");
  EXPECT_EQ(device.status, 2);

  PSWPrinterInfo printer = {};
  ASSERT_EQ(PSWGetPrinterInfo(ctx_, &printer), PSW_OK);
  EXPECT_EQ(printer.status, 3);
  const uint8_t error_bytes[4] = {0x00, 0x40, 0x00, 0x00};
  // The error state is a string of bits that may contain zero octets, so it is compared as memory
  // and not as text.
  EXPECT_EQ(std::memcmp(printer.errorState, error_bytes, 4), 0);

  ASSERT_EQ(PSWGetNumberOfInputTrayInfo(ctx_, &count), PSW_OK);
  ASSERT_EQ(count, 3);
  PSWInputTrayInfo tray = {};
  ASSERT_EQ(PSWGetInputTrayInfo(ctx_, 0, &tray), PSW_OK);
  EXPECT_EQ(tray.type, 4);
  EXPECT_EQ(tray.dimensionUnit, 4);
  EXPECT_EQ(tray.feedDimensionDeclared, 297000);
  EXPECT_EQ(tray.crossFeedDimensionChosen, 210000);
  EXPECT_EQ(tray.capacityUnit, 8);
  EXPECT_EQ(tray.maxCapacity, 250);
  EXPECT_EQ(tray.currentLevel, 125);
  EXPECT_STREQ(tray.mediaName, "iso-a4-white");
  EXPECT_STREQ(tray.name, "Tray 1");
  // The record keeps the UTF-8 bytes, while the option InputTrayDescription gives the same text in
  // the OEM code page.
  EXPECT_STREQ(tray.description, qvsnmptest::kDescriptionUtf8);  // as the printer sends it
  EXPECT_STREQ(tray.mediaType, "stationery");
  EXPECT_STREQ(tray.mediaColor, "white");

  ASSERT_EQ(PSWGetNumberOfOutputTrayInfo(ctx_, &count), PSW_OK);
  ASSERT_EQ(count, 2);
  PSWOutputTrayInfo output = {};
  ASSERT_EQ(PSWGetOutputTrayInfo(ctx_, 1, &output), PSW_OK);
  EXPECT_EQ(output.type, 4);
  EXPECT_EQ(output.status, 2);
  EXPECT_STREQ(output.name, "Face Up");
  EXPECT_STREQ(output.description, "Rear output");

  // The waste toner row is not a toner.
  ASSERT_EQ(PSWGetNumberOfTonerInfo(ctx_, &count), PSW_OK);
  ASSERT_EQ(count, 1);
  PSWTonerInfo toner = {};
  ASSERT_EQ(PSWGetTonerInfo(ctx_, 0, &toner), PSW_OK);
  EXPECT_EQ(toner.supplyUnit, 19);
  EXPECT_EQ(toner.maxCapacity, 100);
  EXPECT_EQ(toner.level, 64);
  EXPECT_STREQ(toner.description, "Black Toner Cartridge");

  ASSERT_EQ(PSWGetNumberOfAlertInfo(ctx_, &count), PSW_OK);
  ASSERT_EQ(count, 2);
  PSWAlertInfo alert = {};
  ASSERT_EQ(PSWGetAlertInfo(ctx_, 1, &alert), PSW_OK);
  EXPECT_EQ(alert.severity, 4);
  EXPECT_EQ(alert.group, 11);
  EXPECT_EQ(alert.groupIndex, 1);
  EXPECT_EQ(alert.code, 1104);
  EXPECT_STREQ(alert.description, "Toner low");
}

TEST_P(DeviceRoads, JobsAndCharacterSets) {
  ASSERT_EQ(Bind(GetParam()), PSW_OK);
  int32_t charset = 0;
  ASSERT_EQ(PSWGetCharSet(ctx_, 0, &charset), PSW_OK);
  EXPECT_EQ(charset, 106);
  ASSERT_EQ(PSWGetCharSet(ctx_, 1, &charset), PSW_OK);
  EXPECT_EQ(charset, 3);

  int32_t count = 0;
  ASSERT_EQ(PSWGetNumberOfJobInfo(ctx_, PSW_JOBS_ALL, &count), PSW_OK);
  ASSERT_EQ(count, 2);
  PSWJobInfo job = {};
  ASSERT_EQ(PSWGetJobInfo(ctx_, 0, &job), PSW_OK);
  EXPECT_EQ(job.jobType, 3);
  EXPECT_EQ(job.state, 17);
  EXPECT_EQ(job.value10, 1);
  // 4000000000 is more than a signed 32-bit integer can hold (2147483647), so this shows that the
  // value is not read as a signed one.
  EXPECT_EQ(job.value16_5, 4000000000u);
  EXPECT_EQ(job.value16_6, 3u);
  EXPECT_STREQ(job.text6_5, "Print");
  EXPECT_STREQ(job.text6_6, "Completed");
  EXPECT_STREQ(job.text10_7, "Admin");
  EXPECT_STREQ(job.indexText, "JOB00001");
  EXPECT_STREQ(job.name, "report.pdf");
  // A failure in here is reported with a line inside the lambda, so the values in the message have
  // to tell which call it was.
  auto expect_time = [](const PSWJobTime& t, int y, int mo, int d, int h, int mi, int s) {
    EXPECT_EQ(t.year, y);
    EXPECT_EQ(t.month, mo);
    EXPECT_EQ(t.day, d);
    EXPECT_EQ(t.hour, h);
    EXPECT_EQ(t.minutes, mi);
    EXPECT_EQ(t.seconds, s);
  };
  expect_time(job.time10_10, 2011, 12, 31, 23, 59, 58);
  expect_time(job.time16_4, 2012, 2, 10, 8, 9, 10);
  ASSERT_EQ(PSWGetJobInfo(ctx_, 1, &job), PSW_OK);
  EXPECT_STREQ(job.text6_6, "Printing");
  expect_time(job.time10_10, 2011, 1, 1, 0, 15, 30);
  // An SNMP date starts with the year in two octets, high one first: 7 * 256 + 220 = 2012. The
  // parts that were not sent come out as 0, so month and day can be 0 in a record.
  expect_time(job.time16_4, 2012, 0, 0, 0, 0, 0);  // two octets only

  // Each count call replaces the rows kept for PSWGetJobInfo, and positions count within the
  // selection. letter.doc was at position 1 among all jobs and is at 0 once the jobs in state 17
  // are left out, with nothing behind it.
  ASSERT_EQ(PSWGetNumberOfJobInfo(ctx_, PSW_JOBS_17, &count), PSW_OK);
  ASSERT_EQ(count, 1);
  ASSERT_EQ(PSWGetJobInfo(ctx_, 0, &job), PSW_OK);
  EXPECT_STREQ(job.name, "report.pdf");
  ASSERT_EQ(PSWGetNumberOfJobInfo(ctx_, PSW_JOBS_NOT_17, &count), PSW_OK);
  ASSERT_EQ(count, 1);
  ASSERT_EQ(PSWGetJobInfo(ctx_, 0, &job), PSW_OK);
  EXPECT_STREQ(job.name, "letter.doc");
  EXPECT_EQ(PSWGetJobInfo(ctx_, 1, &job), PSW_E_NOENTRY);
}

// The lambda names each instance after its road, as in
// Roads/DeviceRoads.JobsAndCharacterSets/v3_md5_des, so one road can be picked with a gtest
// filter. Without it the instances would only be numbered.
INSTANTIATE_TEST_SUITE_P(Roads, DeviceRoads, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

TEST_F(DeviceAgents, CancelJobWritesWithTheWriteCommunity) {
  ASSERT_EQ(PSWInitDevice(ctx_, "127.0.0.1", PSW_TRANSPORT_UDP, 500, 1), PSW_OK);
  EXPECT_EQ(PSWCancelJob(ctx_, "AB"), PSW_OK);  // "private" unless set
  // The result is read back with a separate request object, so the check does not depend on
  // anything ctx_ keeps.
  CPmcAutoPtr<IPmcGetData> check(pmc_create_get_data(nullptr));
  ASSERT_EQ(check->init("127.0.0.1", IPmcNetworkAddress::PROTOCOL_UDP_IPV4, 161, 0, nullptr, 0, 0, 0, nullptr,
                        nullptr, nullptr, 500, 1, 0),
            0);
  // The end of the identifier, 2.65.66, is the job text used as a table index: its length, then
  // the codes of A and B.
  ASSERT_EQ(check->add_oid_string("1.3.6.1.4.1.32473.1.8.76.3.2.1.1.101.2.65.66", false), 0);
  int value = 0;
  ASSERT_EQ(check->get_value_integer(&value), 0);
  EXPECT_EQ(value, 1414);
  // The printer refuses the value for this job (badValue): a failure.
  EXPECT_EQ(PSWCancelJob(ctx_, "XY"), -7);

  // The read-only community cannot write; a wrong one is not answered.
  ASSERT_EQ(PSWCommandString(ctx_, "CmdSetCommunityWrite", "public", nullptr), PSW_OK);
  // The context is bound again after each change of the community, so the write that follows
  // belongs to a binding made with the new one.
  ASSERT_EQ(PSWInitDevice(ctx_, "127.0.0.1", PSW_TRANSPORT_UDP, 300, 0), PSW_OK);
  EXPECT_EQ(PSWCancelJob(ctx_, "AB"), -7);
  ASSERT_EQ(PSWCommandString(ctx_, "CmdSetCommunityWrite", "wrong", nullptr), PSW_OK);
  ASSERT_EQ(PSWInitDevice(ctx_, "127.0.0.1", PSW_TRANSPORT_UDP, 300, 0), PSW_OK);
  // -7 was an answer from the agent, whereas -203 means that none came. The binding just before
  // still worked, because its reads use another community than the write.
  EXPECT_EQ(PSWCancelJob(ctx_, "AB"), -203);
}

TEST_F(DeviceAgents, TheOptionCommunityGoesToEveryRead) {
  // A single stored community serves the model check and the tables alike, so a wrong one already
  // stops the binding.
  ASSERT_EQ(PSWCommandString(ctx_, "CmdSetCommunityGetOption", "wrong", nullptr), PSW_OK);
  // The model check reads with it too.
  EXPECT_EQ(PSWInitDevice(ctx_, "127.0.0.1", PSW_TRANSPORT_UDP, 300, 0), -203);
  // The agent lets the write community read too, so the binding and the toner count both succeed
  // with it.
  ASSERT_EQ(PSWCommandString(ctx_, "CmdSetCommunityGetOption", "private", nullptr), PSW_OK);
  ASSERT_EQ(PSWInitDevice(ctx_, "127.0.0.1", PSW_TRANSPORT_UDP, 300, 0), PSW_OK);
  int32_t count = 0;
  EXPECT_EQ(PSWGetNumberOfTonerInfo(ctx_, &count), PSW_OK);
  EXPECT_EQ(count, 1);
}

TEST_F(DeviceAgents, FirmwareUpdateContextBindsAnyModelOverEitherProtocol) {
  void* fwup = nullptr;
  ASSERT_EQ(FWUPInit(&fwup), PSW_OK);
  PSWUsmParams none = {};
  // The same address is refused with -2 for a PSW context, which insists on the supported model.
  ASSERT_EQ(FWUPInitDeviceEx(fwup, "127.0.0.2", PSW_SNMP_V1, none, 500, 1, "public"), PSW_OK);
  EXPECT_EQ(PSWIsSupportedOID(fwup, ""), 1);
  // Object identifiers of printers begin with 1, so a no to this text, beside the yes to the empty
  // one, fits a context that holds no identifier to compare with.
  EXPECT_EQ(PSWIsSupportedOID(fwup, "1"), 0);
  PSWDeviceInfo device = {};
  ASSERT_EQ(FWUPGetDeviceInfo(fwup, &device), PSW_OK);
  EXPECT_STREQ(device.description, "Quorvel P7410 Laser Printer");
  // The record was zeroed before the call, so these two lines hold whether the call sets the
  // fields to 0 or leaves them alone.
  EXPECT_EQ(device.type, 0);
  EXPECT_EQ(device.status, 0);

  // A text with a colon goes over UDP/IPv6.
  ASSERT_EQ(FWUPInitDeviceEx(fwup, "::1", PSW_SNMP_V1, none, 500, 1, "public"), PSW_OK);
  char serial[PSW_SERIAL_NUMBER_SIZE] = {};
  ASSERT_EQ(FWUPGetPrtSerialNumberInfo(fwup, serial), PSW_OK);
  EXPECT_STREQ(serial, qvsnmptest::kSerialNumber);
  FWUPUnInit(fwup);
}

// The factory user's pass phrases are a setting beside the modules: no
// module of the library holds them as text.
TEST(FactoryUser, ItsPassPhrasesAreNoTextOfTheModules) {
  const PSWUsmParams factory = psw_factory_user();
  ASSERT_STREQ(factory.userName, qvsnmptest::kFactoryUser.name);
  EXPECT_STREQ(factory.authPassphrase, qvsnmptest::kFactoryUser.auth_pass);
  EXPECT_STREQ(factory.privPassphrase, qvsnmptest::kFactoryUser.priv_pass);
  // Reads each module whole and looks for the phrases as plain one-byte text.
  for (const char* module : {"qvsnmp.so", "qvlangmon.so"}) {
    std::ifstream in(qvplat::ModuleOutputDir() / module, std::ios::binary);
    // A module that cannot be opened must fail here, since a search in an empty string would find
    // nothing and pass.
    ASSERT_TRUE(in) << module;
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* phrase : {factory.authPassphrase, factory.privPassphrase}) {
      // An empty phrase would be found at offset 0 of any file, and a very short one could turn up
      // by chance, so the length is checked before the search.
      ASSERT_GT(std::strlen(phrase), 8u);
      EXPECT_EQ(bytes.find(phrase), std::string::npos) << module << " holds a pass phrase";
    }
  }
}

TEST_F(DeviceAgents, TheDefaultUserIsASetting) {
  // A block that gives nothing (texts empty, codes out of range) takes the
  // whole default user: the factory user, unless the setting names another.
  PSWUsmParams defaults = {};
  // Zero could be a valid code, so -1 is used to say that no code is given; the texts are left
  // empty.
  defaults.securityLevel = defaults.authProtocol = defaults.privProtocol = -1;
  EXPECT_EQ(PSWInitDeviceEx(ctx_, "127.0.0.1", PSW_TRANSPORT_UDP, PSW_SNMP_V3, defaults, 500, 0), PSW_OK);

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\SNMP\\SNMPv3 User", 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // An ASSERT that fails in this lambda or the next two returns from the lambda only, and the test
  // goes on.
  auto set_text = [&](const char16_t* name, const std::u16string& value) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
  };
  auto set_code = [&](const char16_t* name, DWORD value) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
  };
  // A pass phrase is kept protected with the machine's key; the text a
  // setting written before holds is read too.
  auto set_secret = [&](const char16_t* name, const std::u16string& value) {
    // The protected data is the bare UTF-16 text without a terminator: 16 characters give 32
    // bytes. The const_cast is there because DATA_BLOB has only a non-const pointer, although the
    // input is not written to.
    DATA_BLOB in{static_cast<DWORD>(value.size() * 2), reinterpret_cast<BYTE*>(const_cast<char16_t*>(value.data()))};
    DATA_BLOB out{};
    // The machine flag ties the data to this computer and not to the user who wrote it, so a
    // process under another account can read the setting too.
    ASSERT_TRUE(CryptProtectData(&in, name, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out));
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_BINARY, out.pbData, out.cbData), ERROR_SUCCESS);
    // CryptProtectData allocates the output, and the caller must free it with LocalFree.
    LocalFree(out.pbData);
  };
  set_text(u"UserName", u"siteadmin");
  // One phrase is stored protected and the next as plain text, so a single user covers both stored
  // forms.
  set_secret(u"AuthPassphrase", u"site-auth-phrase");
  set_text(u"PrivPassphrase", u"site-priv-phrase");
  set_code(u"AuthProtocol", 2);
  set_code(u"PrivProtocol", 2);
  set_code(u"SecurityLevel", 7);  // out of range: the factory level stays
  RegCloseKey(key);

  // The setting is read when a context is made.
  EXPECT_EQ(PSWInitDeviceEx(ctx_, "127.0.0.1", PSW_TRANSPORT_UDP, PSW_SNMP_V3, defaults, 500, 0), PSW_OK);
  // ctx_ was made before the setting was written and still binds as the factory user. Only a
  // context made afterwards takes siteadmin. Both calls succeed, so the check that really tells
  // the two users apart is the one with the factory name below.
  void* fresh = nullptr;
  ASSERT_EQ(PSWInit(&fresh), PSW_OK);
  EXPECT_EQ(PSWInitDeviceEx(fresh, "127.0.0.1", PSW_TRANSPORT_UDP, PSW_SNMP_V3, defaults, 500, 0), PSW_OK);
  EXPECT_EQ(PSWRefreshOptions(fresh), PSW_OK);
  // The factory user's pass phrases are no longer the default.
  PSWUsmParams factory_name = defaults;
  // The block gives a name but no phrases, so the phrases come from the default user, which is now
  // siteadmin. They do not belong to this name, and the agent's refusal shows as -214.
  std::strcpy(factory_name.userName, "Ndrivers");
  EXPECT_EQ(PSWInitDeviceEx(fresh, "127.0.0.1", PSW_TRANSPORT_UDP, PSW_SNMP_V3, factory_name, 500, 0), -214);
  PSWUnInit(fresh);
}

TEST_F(DeviceAgents, ContextsOfTwoThreadsWorkAtTheSameTime) {
  // One over SNMPv3 with each user, at once: neither disturbs the other.
  const V3User* users[] = {&qvsnmptest::kFactoryUser, &qvsnmptest::kShaAesUser};
  // One row for each thread: the result of PSWInit, of the last binding and of the last read. A
  // thread writes only its own row and the main thread reads after the joins, so no lock is
  // needed.
  int32_t results[2][3] = {};
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    // i is captured by value because the loop changes it while the thread runs. The arrays are
    // captured by reference and outlive the threads, which are joined below.
    threads[i] = std::thread([&, i] {
      void* ctx = nullptr;
      results[i][0] = PSWInit(&ctx);
      for (int round = 0; round < 3 && results[i][0] == PSW_OK; ++round) {
        results[i][1] = PSWInitDeviceEx(ctx, "127.0.0.1", PSW_TRANSPORT_UDP, PSW_SNMP_V3, Block(*users[i]), 1000, 1);
        int32_t count = 0;
        // A failed binding is copied into the last column, so the single test at the end of the
        // round covers both calls.
        results[i][2] = results[i][1] == PSW_OK ? PSWGetNumberOfAlertInfo(ctx, &count) : results[i][1];
        // A wrong count is turned into a number of its own, for example -1005 for five alerts, so
        // the check after the join shows what was read.
        if (results[i][2] == PSW_OK && count != 2) results[i][2] = -1000 - count;
        if (results[i][2] != PSW_OK) break;
      }
      PSWUnInit(ctx);
    });
  }
  // Joined before any check: the results are complete only then, and destroying a thread that was
  // not joined would end the process.
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(results[i][0], PSW_OK) << i;
    EXPECT_EQ(results[i][1], PSW_OK) << i;
    EXPECT_EQ(results[i][2], PSW_OK) << i;
  }
}

TEST_F(DeviceAgents, ValuesThatDoNotFitTheRecords) {
  ASSERT_EQ(PSWInitDevice(ctx_, "127.0.0.3", PSW_TRANSPORT_UDP, 500, 1), PSW_OK);
  int32_t count = 0;
  ASSERT_EQ(PSWGetNumberOfStorageInfo(ctx_, &count), PSW_OK);
  ASSERT_EQ(count, 1);
  PSWStorageInfo storage;
  // The filler has no zero byte, so the length check below relies on the terminator that the call
  // itself writes.
  std::memset(&storage, 0x5a, sizeof storage);
  ASSERT_EQ(PSWGetStorageInfo(ctx_, 0, &storage), PSW_OK);
  EXPECT_EQ(std::strlen(storage.description), sizeof storage.description - 1);  // cut, terminated

  PSWPrinterInfo printer;
  std::memset(&printer, 0x5a, sizeof printer);
  ASSERT_EQ(PSWGetPrinterInfo(ctx_, &printer), PSW_OK);
  // The agent sends a single octet, 0x80. The other three must be set to 0 by the call, or the
  // filler 0x5a would show.
  const uint8_t error_bytes[4] = {0x80, 0, 0, 0};
  EXPECT_EQ(std::memcmp(printer.errorState, error_bytes, 4), 0);

  // The job index carries two of the eight bytes it must: an error, no row.
  EXPECT_EQ(PSWGetNumberOfJobInfo(ctx_, PSW_JOBS_ALL, &count), -401);
  // count still held 1 from the storage table, so this shows that the failed call sets it to 0.
  EXPECT_EQ(count, 0);
  PSWJobInfo job = {};
  EXPECT_EQ(PSWGetJobInfo(ctx_, 0, &job), PSW_E_NOENTRY);
}

}  // namespace
