// The request object against snmpd: GET, SET and walks over SNMPv1, the
// community path of version code 1 and SNMPv3, and the agent behaviours
// that must end an exchange (error statuses, the end of the view, an agent
// that repeats itself).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "CPmcAutoPtr.h"
#include "IPmcGetData.h"
#include "p7410_agent.h"
#include "fresh_machine.h"

namespace {

using qvsnmptest::AgentSpec;
using qvsnmptest::SnmpAgent;
using qvsnmptest::V3User;

// Named without its instance. The agent serves it with .0 at the end, which the requests add by
// passing true to add_oid_string.
constexpr const char* kLongText = "1.3.6.1.4.1.32473.1.8.99.1";
// The subtree that the agent hands over to the looping script.
constexpr const char* kLoop = "1.3.6.1.4.1.32473.9";

// All tests share one agent, and each builds its own request objects through the Community and V3
// helpers. The request must be initialised before a binding is added, while the community may be
// set earlier, which is why Community calls set_community first.
class GetData : public qvtest::FreshMachine {
 public:
  static void SetUpTestSuite() {
    std::string why;
    // Comes first, since the agent is to run inside that network. On failure no folder and no
    // agent exist, and TearDownTestSuite has to cope with both being absent.
    if (!qvsnmptest::EnterPrivateNetwork(&why)) {
      skip_ = why;
      return;
    }
    // A pass_persist script that answers every GetNext with the same OID.
    char folder[] = "/tmp/qvsnmp-loop-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the template must be a writable
    // array and not a string literal.
    script_dir_ = mkdtemp(folder);
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before the agent starts. Its first line turns off output buffering; otherwise the
    // answers would stay in perl while snmpd waits. It answers PING with PONG as pass_persist
    // demands, and for a set it also reads the extra value line to stay in step.
    std::ofstream(script_dir_ + "/loop.pl")
        << "$| = 1;\nwhile (my $c = <STDIN>) { chomp $c;\n"
           "  if ($c eq 'PING') { print \"PONG\\n\"; next; }\n"
           "  my $o = <STDIN>; if ($c eq 'set') { <STDIN>; print \"not-writable\\n\"; next; }\n"
           "  print \".1.3.6.1.4.1.32473.9.1.1\\ninteger\\n7\\n\"; }\n";
    AgentSpec spec = qvsnmptest::PrinterAgent();
    spec.lines.push_back("override ." + std::string(kLongText) + ".0 octet_str \"" + std::string(300, 'L') + "\"");
    spec.lines.push_back("pass_persist ." + std::string(kLoop) + " /usr/bin/perl " + script_dir_ + "/loop.pl");
    agent_ = new SnmpAgent;
    if (!agent_->Start(spec, &why)) skip_ = why;
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
    // The folder name is empty when the set-up ended early, and then there is nothing to remove.
    if (!script_dir_.empty()) std::system(("rm -rf " + script_dir_).c_str());
  }

 protected:
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    FreshMachine::SetUp();
  }

  // A request bound to the agent with a community (version 0 or 1).
  CPmcAutoPtr<IPmcGetData> Community(int version = 0, const char* community = nullptr,
                                     const char* address = "127.0.0.1", int timeout_ms = 500) {
    CPmcAutoPtr<IPmcGetData> request(pmc_create_get_data(nullptr));
    // With null the object keeps its own default community, which the reading tests rely on.
    if (community != nullptr) {
      EXPECT_EQ(request->set_community(community), 0);
    }
    EXPECT_EQ(request->init(address, IPmcNetworkAddress::PROTOCOL_UDP_IPV4, 161, version, nullptr, 0, 0, 0,
                            nullptr, nullptr, nullptr, timeout_ms, 1, 0),
              0);
    return request;
  }
  // A request of an SNMPv3 user (level 2 with privacy, else 1).
  CPmcAutoPtr<IPmcGetData> V3(const V3User& user, const char* auth_pass = nullptr) {
    CPmcAutoPtr<IPmcGetData> request(pmc_create_get_data(nullptr));
    // Numeric codes for init: a user with MD5 and DES gives auth 1 and priv 1 at level 2, and one
    // without privacy gives priv 0 at level 1.
    int auth = std::strcmp(user.auth, "SHA") == 0 ? 2 : 1;
    int priv = user.priv == nullptr ? 0 : std::strcmp(user.priv, "AES") == 0 ? 2 : 1;
    EXPECT_EQ(request->init("127.0.0.1", IPmcNetworkAddress::PROTOCOL_UDP_IPV4, 161, 2, user.name,
                            priv != 0 ? 2 : 1, auth, priv, auth_pass != nullptr ? auth_pass : user.auth_pass,
                            user.priv_pass, nullptr, 500, 1, 0),
              0);
    return request;
  }
  // Stores the first failing code in result. The read is skipped if the identifier is not
  // accepted, and the buffer starts zeroed, so a failure before any text arrives returns an empty
  // string.
  static std::string Text(IPmcGetData* request, const char* oid, long* result) {
    char buffer[PMC_GET_DATA_TEXT_SIZE] = {};
    *result = request->add_oid_string(oid, true);
    if (*result == 0) *result = request->get_value_string(buffer);
    return buffer;
  }

  static inline SnmpAgent* agent_ = nullptr;
  static inline std::string skip_;
  static inline std::string script_dir_;
};

TEST_F(GetData, ReadsOneValueAsTextOrInteger) {
  for (int version : {0, 1}) {  // both community codes go out as SNMPv1
    long result = -1;
    // The temporary request lives until the end of the whole statement, so the raw pointer from
    // get() stays valid throughout Text.
    EXPECT_EQ(Text(Community(version).get(), "1.3.6.1.2.1.1.5", &result), "P7410-lab");
    EXPECT_EQ(result, 0);
  }
  auto request = Community();
  ASSERT_EQ(request->add_oid_string("1.3.6.1.2.1.25.2.2", true), 0);
  int memory = 0;
  EXPECT_EQ(request->get_value_integer(&memory), 0);
  EXPECT_EQ(memory, 1535);
  // A counter is an integer value too (the printer's page counter).
  request = Community();
  // The identifier already ends in its row index, so false keeps it as it is.
  ASSERT_EQ(request->add_oid_string("1.3.6.1.2.1.43.10.2.1.4.1.1", false), 0);
  int pages = 0;
  EXPECT_EQ(request->get_value_integer(&pages), 0);
  EXPECT_EQ(pages, 48213);

  // Two bindings asked for three values: two filled, then -7.
  request = Community();
  ASSERT_EQ(request->add_oid_string("1.3.6.1.2.1.43.11.1.1.8.1.1", false), 0);
  ASSERT_EQ(request->add_oid_string("1.3.6.1.2.1.43.11.1.1.9.1.1", false), 0);
  int values[3] = {-9, -9, -9};
  EXPECT_EQ(request->get_values_integer(values, 3), -7);
  EXPECT_EQ(values[0], 100);
  EXPECT_EQ(values[1], 64);
  // The third value has no binding behind it and keeps its marker.
  EXPECT_EQ(values[2], -9);
}

TEST_F(GetData, ALongTextIsCutAndTerminated) {
  auto request = Community();
  ASSERT_EQ(request->add_oid_string(kLongText, true), 0);
  // The 16 extra bytes are a guard behind the size that get_value_string may fill; the loop below
  // checks that each is still #.
  char buffer[PMC_GET_DATA_TEXT_SIZE + 16];
  std::memset(buffer, '#', sizeof buffer);
  ASSERT_EQ(request->get_value_string(buffer), 0);
  EXPECT_EQ(std::strlen(buffer), PMC_GET_DATA_TEXT_SIZE - 1);
  for (size_t i = PMC_GET_DATA_TEXT_SIZE; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << i;
}

TEST_F(GetData, WalkKeepsOneReplyPerRowOfTheSubtree) {
  auto request = Community();
  ASSERT_EQ(request->add_oid_string("1.3.6.1.2.1.25.2.3.1.1", false), 0);
  ASSERT_EQ(request->add_oid_string("1.3.6.1.2.1.25.2.3.1.3", false), 0);
  CPmcAutoPtr<IPmcPtrList<IPmsPdu>> list(pms_create_pdu_list(nullptr));
  // Both columns travel in one request, so each reply holds the index and the description of one
  // row. The second argument is the subtree that bounds the walk, here the first column.
  ASSERT_EQ(request->get_data(list.get(), "1.3.6.1.2.1.25.2.3.1.1"), 0);
  ASSERT_EQ(list->size(), 3u);  // the fourth answer lies outside the subtree
  IPmcPtrListIterator* it = list->create_iterator(nullptr);
  int row = 0;
  const char* names[] = {"Main memory", "RAM disk", "Job spool"};
  for (IPmsPdu* pdu; (pdu = list->get(it)) != nullptr; list->next(it), ++row) {
    IPmsValue* value = nullptr;
    // take_first removes the value from the reply and hands it over, so the test must release it.
    // The values come in the order in which the columns were added.
    pdu->take_first(nullptr, &value);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->to_int(nullptr), row + 1);
    value->release();
    pdu->take_first(nullptr, &value);
    ASSERT_NE(value, nullptr);
    IPmcString* text = value->to_text_string(nullptr);
    EXPECT_STREQ(text->c_str(), names[row]);
    text->release();
    value->release();
  }
  list->release_iterator(it);
}

TEST_F(GetData, WalkEndsAtTheEndOfTheAgentsView) {
  // SNMPv1 answers noSuchName there, SNMPv3 endOfMibView: both end the walk
  // normally, without a row.
  CPmcAutoPtr<IPmcGetData> requests[] = {Community(), V3(qvsnmptest::kFactoryUser)};
  for (auto& request : requests) {
    // The subtree lies behind everything the agent serves, so the very first step of the walk
    // meets the end.
    ASSERT_EQ(request->add_oid_string("1.3.6.1.9", false), 0);
    CPmcAutoPtr<IPmcPtrList<IPmsPdu>> list(pms_create_pdu_list(nullptr));
    EXPECT_EQ(request->get_data(list.get(), "1.3.6.1.9"), 0);
    EXPECT_EQ(list->size(), 0u);
  }
}

TEST_F(GetData, WalkStopsWhenTheAgentDoesNotMoveOn) {
  auto request = Community();
  ASSERT_EQ(request->add_oid_string(kLoop, false), 0);
  CPmcAutoPtr<IPmcPtrList<IPmsPdu>> list(pms_create_pdu_list(nullptr));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(request->get_data(list.get(), kLoop), -7);
  // The first answer is a proper row of the subtree and is kept. The second repeats its identifier
  // and ends the walk with -7.
  EXPECT_EQ(list->size(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(GetData, SetSucceedsOnlyWithoutAnErrorStatus) {
  const char* job = "1.3.6.1.4.1.32473.1.8.76.3.2.1.1";
  auto request = Community(0, "private");
  // The column and the instance are given apart and joined by the call; the check below reads the
  // joined identifier.
  ASSERT_EQ(request->add_oid_value(job, "101.2.65.66", 1414), 0);
  EXPECT_EQ(request->set_data(), 0);
  auto check = Community();
  ASSERT_EQ(check->add_oid_string((std::string(job) + ".101.2.65.66").c_str(), false), 0);
  int value = 0;
  ASSERT_EQ(check->get_value_integer(&value), 0);
  EXPECT_EQ(value, 1414);

  struct Case {
    const char* oid;
    const char* instance;
    const char* why;
  };
  const Case refused[] = {
      {"1.3.6.1.2.1.1.5", "0", "read-only: noSuchName"},
      {job, "101.2.88.89", "an octet string object: badValue"},
  };
  for (const Case& c : refused) {
    // A new request for each case, so that each SET carries just the one binding under test.
    request = Community(0, "private");
    ASSERT_EQ(request->add_oid_value(c.oid, c.instance, 1), 0);
    EXPECT_EQ(request->set_data(), -7) << c.why;
  }
}

TEST_F(GetData, NothingIsSentBeforeInit) {
  CPmcAutoPtr<IPmcGetData> request(pmc_create_get_data(nullptr));
  char text[PMC_GET_DATA_TEXT_SIZE] = {};
  int value = 0;
  CPmcAutoPtr<IPmcPtrList<IPmsPdu>> list(pms_create_pdu_list(nullptr));
  EXPECT_EQ(request->add_oid_string("1.3.6.1.2.1.1.5", true), -2);
  EXPECT_EQ(request->add_oid_value("1.3.6.1.2.1.1.5", "0", 1), -2);
  EXPECT_EQ(request->set_data(), -2);
  EXPECT_EQ(request->get_data(list.get(), "1.3"), -2);
  EXPECT_EQ(request->get_value_string(text), -2);
  EXPECT_EQ(request->get_values_integer(&value, 1), -2);
  EXPECT_EQ(request->get_value_integer(&value), -2);
  EXPECT_EQ(request->set_community(std::string(256, 'c').c_str()), -2);
  // The only call that succeeds before init: 255 characters fit, 256 do not.
  EXPECT_EQ(request->set_community(std::string(255, 'c').c_str()), 0);
  EXPECT_EQ(request->set_community(nullptr), -2);

  // This request is initialised, so the -2 now comes from the texts: an empty arc in 1..3 and an
  // instance that is no number.
  auto bound = Community();
  EXPECT_EQ(bound->add_oid_string("1..3", false), -2);
  EXPECT_EQ(bound->add_oid_value("1.3", "x", 1), -2);
}

TEST_F(GetData, SnmpV3UsersReadWithTheirKeys) {
  for (const V3User* user : {&qvsnmptest::kFactoryUser, &qvsnmptest::kShaAesUser, &qvsnmptest::kAuthOnlyUser}) {
    long result = -1;
    EXPECT_EQ(Text(V3(*user).get(), "1.3.6.1.2.1.1.5", &result), "P7410-lab") << user->name;
    EXPECT_EQ(result, 0) << user->name;
  }
  long result = 0;
  // The returned text does not matter here; result starts at 0, so the -214 has to come from the
  // exchange.
  Text(V3(qvsnmptest::kFactoryUser, "wrong-pass-phrase").get(), "1.3.6.1.2.1.1.5", &result);
  EXPECT_EQ(result, -214);
}

TEST_F(GetData, NoAnswerEndsWithTheTimeOut) {
  // A wrong community is not answered by snmpd; neither is an address where
  // no agent listens.
  CPmcAutoPtr<IPmcGetData> requests[] = {Community(0, "wrong", "127.0.0.1", 200),
                                         Community(0, nullptr, "127.0.0.9", 200)};
  for (auto& request : requests) {
    long result = 0;
    auto start = std::chrono::steady_clock::now();
    Text(request.get(), "1.3.6.1.2.1.1.5", &result);
    // Either code counts as no answer, so the test does not settle which of the two a given case
    // produces.
    EXPECT_TRUE(result == -203 || result == -204) << result;
    // Far above the 200 ms time-out, so a slow machine passes while a request that never gives up
    // does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
}

}  // namespace
