// The device search through the exports: a real broadcast (255.255.255.255)
// and multicast (ff02::1) search that reaches two agents, each in a network
// namespace of its own behind a bridge in the test's private namespace.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "IPmcGetData.h"
#include "p7410_agent.h"
#include "PSWApi.h"
#include "fresh_machine.h"

namespace {

using qvsnmptest::AgentSpec;
using qvsnmptest::SnmpAgent;

// One row of the iteration. The object_id member holds whatever the fourth buffer received, which
// after a firmware update search is the system description.
struct Found {
  std::string address, name, object_id;
  // Compares the addresses as text, which is enough for hosts 2 and 3. A host 10 would sort before
  // host 2.
  bool operator<(const Found& o) const { return address < o.address; }
};

// The two agents are started once and shared by all tests of the suite, while each test gets a
// fresh machine and its own context. Tests must therefore leave the agents unchanged.
class Search : public qvtest::FreshMachine {
 public:
  static void SetUpTestSuite() {
    std::string why;
    // The host number is also the key to the array: host 2 goes to slot 0 and host 3 to slot 1.
    for (int host : {2, 3}) {
      AgentSpec spec;
      spec.bridged_host = host;
      spec.sys_object_id = PSW_SUPPORTED_MODEL_OID;
      spec.sys_name = "printer" + std::to_string(host);
      spec.sys_descr = "P7410 unit " + std::to_string(host);
      // SNMPv3 tells agents apart by engine ID and ties a user's keys to it, so the two agents
      // need different ones.
      spec.engine_id = "p7410engine" + std::to_string(host);
      qvsnmptest::AddUser(&spec.lines, qvsnmptest::kFactoryUser);
      // Stored before Start is called, so TearDownTestSuite deletes the agent even when it did not
      // start.
      agents_[host - 2] = new SnmpAgent;
      if (!agents_[host - 2]->Start(spec, &why)) {
        // Only the reason is kept here. SetUp turns it into a skip for every test, so a machine
        // that cannot run the agents reports skips and not failures.
        skip_ = why;
        return;
      }
    }
  }
  // After a failed start the second slot may still be null, which delete accepts. The loop
  // variable is a reference, so the array itself is cleared.
  static void TearDownTestSuite() {
    for (SnmpAgent*& agent : agents_) {
      delete agent;
      agent = nullptr;
    }
  }

 protected:
  void SetUp() override {
    // The macro returns from SetUp at once, so no context is made and the test body does not run.
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    FreshMachine::SetUp();
    ASSERT_EQ(PSWInit(&ctx_), PSW_OK);
  }
  void TearDown() override {
    PSWUnInit(ctx_);
    FreshMachine::TearDown();
  }

  // Every device the iteration hands out, in its order.
  std::vector<Found> ReadAll(void* ctx) {
    // Reads from the current position to the end and leaves it there. A second call gives an empty
    // list unless the position is reset first.
    std::vector<Found> all;
    // The reserved buffer is a single byte, so the call may write no more than the terminator
    // there. The 'r' put in beforehand proves that it does write it.
    char address[64], name[64], reserved[1], oid[512];
    std::memset(reserved, 'r', sizeof reserved);
    while (PSWGetDeviceNext(ctx, address, name, reserved, oid) == 1) {
      EXPECT_EQ(reserved[0], '\0');
      all.push_back({address, name, oid});
    }
    return all;
  }
  // The agents may answer in either order, so tests that check a device by its index sort first.
  static std::vector<Found> Sorted(std::vector<Found> all) {
    std::sort(all.begin(), all.end());
    return all;
  }

  void* ctx_ = nullptr;
  // All zero, for the SNMPv1 searches, which need no user.
  PSWUsmParams none_ = {};
  static inline SnmpAgent* agents_[2] = {};
  static inline std::string skip_;
};

TEST_F(Search, BroadcastFindsEveryAgentOnce) {
  // Starts at a value that no search returns, so a call that leaves the count unwritten is
  // noticed.
  int32_t found = -1;
  ASSERT_EQ(PSWFindDeviceSNMPEx(ctx_, nullptr, PSW_TRANSPORT_UDP, PSW_SNMP_V1, none_, 400, 1, &found), PSW_OK);
  ASSERT_EQ(found, 2);  // two tries, one entry per agent
  std::vector<Found> first = ReadAll(ctx_);
  std::vector<Found> sorted = Sorted(first);
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(sorted[0].address, "10.77.0.2");
  EXPECT_EQ(sorted[0].name, "printer2");
  EXPECT_EQ(sorted[0].object_id, PSW_SUPPORTED_MODEL_OID);
  EXPECT_EQ(sorted[1].address, "10.77.0.3");
  EXPECT_EQ(sorted[1].name, "printer3");

  // The end stays the end until the position is reset; then the same order.
  char buffer[512];
  // One buffer can stand in for all four, since only the return value counts here.
  EXPECT_EQ(PSWGetDeviceNext(ctx_, buffer, buffer, buffer, buffer), 0);
  PSWFindResetPosition(ctx_);
  EXPECT_EQ(PSWGetDeviceNext(ctx_, buffer, nullptr, buffer, buffer), 0);  // does not move on
  std::vector<Found> again = ReadAll(ctx_);
  ASSERT_EQ(again.size(), 2u);
  // Compared with the unsorted first reading, because the sorted copy would hide a change of
  // order.
  EXPECT_EQ(again[0].address, first[0].address);
  EXPECT_EQ(again[1].address, first[1].address);

  // A search to one address replaces the whole result.
  ASSERT_EQ(PSWFindDeviceSNMP(ctx_, "10.77.0.3", PSW_TRANSPORT_UDP, 400, 0, &found), PSW_OK);
  ASSERT_EQ(found, 1);
  std::vector<Found> one = ReadAll(ctx_);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].name, "printer3");
}

TEST_F(Search, SnmpV3SearchFindsTheEnginesAndReadsWithTheUser) {
  PSWUsmParams user = {};
  std::strcpy(user.userName, qvsnmptest::kFactoryUser.name);
  user.securityLevel = PSW_USM_AUTH_PRIV;
  // These codes must name the same protocols as the strings in kFactoryUser, or the agents would
  // refuse the user.
  user.authProtocol = PSW_USM_AUTH_HMAC_MD5;
  user.privProtocol = PSW_USM_PRIV_DES;
  std::strcpy(user.authPassphrase, qvsnmptest::kFactoryUser.auth_pass);
  std::strcpy(user.privPassphrase, qvsnmptest::kFactoryUser.priv_pass);
  int32_t found = -1;
  ASSERT_EQ(PSWFindDeviceSNMPEx(ctx_, nullptr, PSW_TRANSPORT_UDP, PSW_SNMP_V3, user, 500, 0, &found), PSW_OK);
  ASSERT_EQ(found, 2);
  std::vector<Found> all = Sorted(ReadAll(ctx_));
  EXPECT_EQ(all[0].name, "printer2");
  EXPECT_EQ(all[1].name, "printer3");

  // Engines that do not know the pass phrase are left out, not an error.
  std::strcpy(user.authPassphrase, "not-the-pass-phrase");
  // The count still holds 2 from the search before, so the 0 below must have been written by this
  // call.
  ASSERT_EQ(PSWFindDeviceSNMPEx(ctx_, nullptr, PSW_TRANSPORT_UDP, PSW_SNMP_V3, user, 500, 0, &found), PSW_OK);
  EXPECT_EQ(found, 0);
}

TEST_F(Search, MulticastSearchOverIpv6) {
  int32_t found = -1;
  ASSERT_EQ(PSWFindDeviceSNMPEx(ctx_, nullptr, PSW_TRANSPORT_UDP6, PSW_SNMP_V1, none_, 500, 0, &found), PSW_OK);
  ASSERT_EQ(found, 2);
  std::set<std::string> names;
  for (const Found& f : ReadAll(ctx_)) {
    names.insert(f.name);
    // Only an IPv6 address contains a colon, so this shows which transport found the device.
    EXPECT_NE(f.address.find(':'), std::string::npos) << f.address;
  }
  // A set would hide a device listed twice, but the count of 2 checked above rules that out.
  EXPECT_EQ(names, (std::set<std::string>{"printer2", "printer3"}));
}

TEST_F(Search, FirmwareUpdateSearchAsksForTheSystemDescription) {
  void* fwup = nullptr;
  ASSERT_EQ(FWUPInit(&fwup), PSW_OK);
  int32_t found = -1;
  ASSERT_EQ(FWUPFindDeviceSNMPEx(fwup, nullptr, PSW_TRANSPORT_UDP, PSW_SNMP_V1, none_, 400, 0, "public", &found),
            PSW_OK);
  ASSERT_EQ(found, 2);
  // The handle from FWUPInit is read with PSWGetDeviceNext here, so both families of calls must
  // accept it.
  std::vector<Found> all = Sorted(ReadAll(fwup));
  EXPECT_EQ(all[0].object_id, "P7410 unit 2");
  EXPECT_EQ(all[0].name, "");
  EXPECT_EQ(all[1].object_id, "P7410 unit 3");
  // ReadAll has left the position at the end, so without this reset the next call would return 0.
  FWUPFindResetPosition(fwup);
  char buffer[512];
  EXPECT_EQ(FWUPGetDeviceNext(fwup, buffer, buffer, buffer, buffer), 1);
  // TearDown releases only ctx_, so the test has to release this handle itself.
  FWUPUnInit(fwup);
}

TEST_F(Search, TheFindCommunityAndSilence) {
  int32_t found = -1;
  ASSERT_EQ(PSWCommandString(ctx_, "CmdSetCommunityFind", "wrong", nullptr), PSW_OK);
  ASSERT_EQ(PSWFindDeviceSNMP(ctx_, nullptr, PSW_TRANSPORT_UDP, 300, 0, &found), PSW_OK);
  EXPECT_EQ(found, 0);  // no answer is no error
  char buffer[512];
  EXPECT_EQ(PSWGetDeviceNext(ctx_, buffer, buffer, buffer, buffer), 0);
  // An empty find community keeps the earlier one.
  ASSERT_EQ(PSWCommandString(ctx_, "CmdSetCommunityFind", "", nullptr), PSW_OK);
  // Still finds nothing, which shows that "wrong" stayed in force. Had the empty text brought back
  // a default of "public", both agents would have answered.
  ASSERT_EQ(PSWFindDeviceSNMP(ctx_, nullptr, PSW_TRANSPORT_UDP, 300, 0, &found), PSW_OK);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(PSWCommandString(ctx_, "CmdSetCommunityFind", "public", nullptr), PSW_OK);
  ASSERT_EQ(PSWFindDeviceSNMP(ctx_, nullptr, PSW_TRANSPORT_UDP, 300, 0, &found), PSW_OK);
  EXPECT_EQ(found, 2);
  // An address where nobody listens: the time-out ends the search normally.
  ASSERT_EQ(PSWFindDeviceSNMP(ctx_, "10.77.0.99", PSW_TRANSPORT_UDP, 200, 0, &found), PSW_OK);
  EXPECT_EQ(found, 0);
}

TEST_F(Search, TransportsOfTheBridgeAreAvailable) {
  // The test's namespace has the bridge with an IPv4 and an IPv6 address.
  EXPECT_EQ(PSWTransportAvailable(PSW_TRANSPORT_UDP), 1);
  EXPECT_EQ(PSWTransportAvailable(PSW_TRANSPORT_UDP6), 1);
  EXPECT_EQ(PSWTransportAvailable(PSW_TRANSPORT_NONE), 0);
}

TEST_F(Search, TheToolBoxRoadThroughTheLibraryLoadedByName) {
  HMODULE library = LoadLibraryW(u"QVSNMP.DLL");
  ASSERT_NE(library, nullptr);
  // Uses EXPECT because an ASSERT cannot return from a function that gives back a value. This way
  // every missing name is reported, not just the first.
  auto bind = [&](const char* name) {
    FARPROC proc = GetProcAddress(library, name);
    EXPECT_NE(proc, nullptr) << name;
    return proc;
  };
  // GetProcAddress knows no types, so these casts rest on the header's function types matching the
  // exports.
  auto init = reinterpret_cast<PFN_PSWInit>(bind("PSWInit"));
  auto uninit = reinterpret_cast<PFN_PSWUnInit>(bind("PSWUnInit"));
  auto find = reinterpret_cast<PFN_PSWFindDeviceSNMPEx>(bind("PSWFindDeviceSNMPEx"));
  auto reset = reinterpret_cast<PFN_PSWFindResetPosition>(bind("PSWFindResetPosition"));
  auto next = reinterpret_cast<PFN_PSWGetDeviceNext>(bind("PSWGetDeviceNext"));
  // The two factories, by their decorated names.
  using CreateGetData = IPmcGetData* (*)(long*);
  using CreatePduList = IPmcPtrList<IPmsPdu>* (*)(long*);
  // The decorated name holds the length of the function name, 19, and its parameter, Pl for
  // pointer to long. Another parameter type would change the name and the lookup would fail, while
  // a changed return type would go unnoticed.
  auto create_get_data = reinterpret_cast<CreateGetData>(bind("_Z19pmc_create_get_dataPl"));
  auto create_pdu_list = reinterpret_cast<CreatePduList>(bind("_Z19pms_create_pdu_listPl"));
  // Stops the test if a name was missing, before a null pointer gets called.
  ASSERT_FALSE(::testing::Test::HasFailure());

  void* ctx = nullptr;
  ASSERT_EQ(init(&ctx), PSW_OK);
  int32_t found = 0;
  ASSERT_EQ(find(ctx, nullptr, PSW_TRANSPORT_UDP, PSW_SNMP_V1, none_, 400, 0, &found), PSW_OK);
  EXPECT_EQ(found, 2);
  reset(ctx);
  char address[128] = {}, name[256] = {}, reserved[256] = {}, oid[256] = {};
  ASSERT_EQ(next(ctx, address, name, reserved, oid), 1);
  EXPECT_STREQ(oid, PSW_SUPPORTED_MODEL_OID);
  // The address and name were copied into local buffers, so they can still be used below.
  uninit(ctx);

  // One read of the found printer through the request object.
  long result = -1;
  IPmcGetData* request = create_get_data(&result);
  ASSERT_NE(request, nullptr);
  ASSERT_EQ(request->init(address, IPmcNetworkAddress::PROTOCOL_UDP_IPV4, 161, 0, nullptr, 0, 0, 0, nullptr,
                          nullptr, nullptr, 400, 1, 0),
            0);
  ASSERT_EQ(request->add_oid_string("1.3.6.1.2.1.1.5.0", false), 0);
  char text[PMC_GET_DATA_TEXT_SIZE] = {};
  ASSERT_EQ(request->get_value_string(text), 0);
  // Making a std::string compares the characters. Two bare arrays would be compared by address.
  EXPECT_EQ(std::string(text), name);
  request->release();
  IPmcPtrList<IPmsPdu>* list = create_pdu_list(&result);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->size(), 0u);
  // Both objects are given back through their own methods before the library is unloaded, since
  // the code of those methods lies in it.
  list->destroy();
  FreeLibrary(library);
}

}  // namespace
