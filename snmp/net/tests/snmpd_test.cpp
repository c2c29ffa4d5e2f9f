// Exchanges with Net-SNMP's snmpd on loopback: SNMPv1/v2c through the
// library's own session, SNMPv3 through the Net-SNMP session.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "snmpd_fixture.h"
#include "CPmcAutoPtr.h"
#include "CPmsSnmpTarget.h"
#include "PmcNetSnmp.h"
#include "SessionDispatcher.h"
#include "qvplat/machine.h"

namespace {

constexpr const char* kSysDescr = "1.3.6.1.2.1.1.1.0";
constexpr const char* kSysName = "1.3.6.1.2.1.1.5.0";
// Config gives this object its value with an override line, so its text is known in advance.
// kMissing beside it must stay without any such line, because tests depend on the agent not having
// it.
constexpr const char* kFixedValue = "1.3.6.1.4.1.99999.7.0";
constexpr const char* kMissing = "1.3.6.1.4.1.99999.8.0";

// Counts how often the agent's log mentions an incoming datagram. The search resumes one character
// after each hit and ends at npos, so an empty log gives "0". Callers compare the text before and
// after an action instead of relying on an absolute number.
std::string count_connections(const std::string& log) {
  size_t n = 0;
  for (size_t at = log.find("Connection from"); at != std::string::npos; at = log.find("Connection from", at + 1)) ++n;
  return std::to_string(n);
}

// One snmpd serves the whole suite, as the start and stop sit in the per-suite hooks. Tests
// therefore share its log and its users, and a test that looks at the log has to compare with an
// earlier reading.
class Snmpd : public qvtest::SnmpdSuite<Snmpd> {
 public:
  // Adds the two users that lack something: md5only has no privacy pass phrase, nobody has no
  // authentication either. The tests also use md5des and shaaes, which are not added here and so
  // have to be in the default configuration.
  static qvtest::SnmpdConfig Config() {
    qvtest::SnmpdConfig config;
    config.users.push_back({"md5only", "MD5", "md5only-auth-pass", "", "", false});
    config.users.push_back({"nobody", "", "", "", "", false});
    // The agent's configuration gets the identifier with a leading dot, which marks it as
    // absolute; the constant itself has none.
    config.extra_lines.push_back(std::string("override .") + kFixedValue + " octet_str \"fixed value\"");
    return config;
  }

  // The machine is created and selected before the base class starts the agent. Teardown goes the
  // other way round: the agent's suite is taken down first, then the folder is removed, with an
  // error_code so that a failed removal throws nothing.
  static void SetUpTestSuite() {
    machine_ = qvplat::CreateFreshMachine("snmpd");
    qvplat::UseMachine(machine_);
    SnmpdSuite<Snmpd>::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    SnmpdSuite<Snmpd>::TearDownTestSuite();
    std::error_code ec;
    std::filesystem::remove_all(machine_, ec);
  }

 protected:
  // Port 0 stands for the port of the running agent; any other value is used as given, which lets
  // a test aim at a port without an agent. The caller owns the result and holds it in a
  // CPmcAutoPtr.
  IPmcNetworkAddress* AgentAddress(unsigned short port = 0) {
    return pmc_create_network_address_with_kind("127.0.0.1", IPmcNetworkAddress::PROTOCOL_UDP_IPV4,
                                                port != 0 ? port : Agent().port(), nullptr);
  }

  // Retries are set to 0, so the timeout is the whole wait of an exchange and a test that expects
  // silence lasts about timeout_ms. The caller takes over the returned target.
  CPmsCommunityTarget* Community(int version, const char* community = "public", int timeout_ms = 1000) {
    CPmsCommunityTarget* t = pms_create_community_target_object(nullptr);
    t->set_version(version);
    t->set_timeout(timeout_ms);
    t->set_retries(0);
    t->set_max_size(1400);
    t->set_community(community);
    CPmcAutoPtr<IPmcNetworkAddress> address(AgentAddress());
    t->set_address(address.get());
    return t;
  }

  // Takes the address from the caller, so that it can point away from the agent or be shared by
  // several targets of one thread. General settings go through target(), the user and the key
  // settings through the USM object itself. No engine id is set here.
  static CPmsUsmTarget* Usm(IPmcNetworkAddress* address, const char* user, int level, int auth, const char* auth_pass,
                            int priv, const char* priv_pass, int timeout_ms = 1000) {
    CPmsUsmTarget* t = pms_create_usm_target(nullptr);
    t->target()->set_version(PMS_VERSION_3);
    t->target()->set_timeout(timeout_ms);
    t->target()->set_retries(0);
    t->target()->set_address(address);
    t->set_user(user);
    t->set_security_level(level);
    t->set_auth_protocol(auth);
    t->set_priv_protocol(priv);
    t->set_auth_passphrase(auth_pass);
    t->set_priv_passphrase(priv_pass);
    return t;
  }

  // The same target, aimed at the suite's agent. It is a member and not static because it needs
  // AgentAddress.
  CPmsUsmTarget* Usm(const char* user, int level, int auth, const char* auth_pass, int priv, const char* priv_pass,
                     int timeout_ms = 1000) {
    CPmcAutoPtr<IPmcNetworkAddress> address(AgentAddress());
    return Usm(address.get(), user, level, auth, auth_pass, priv, priv_pass, timeout_ms);
  }

  // Makes a GET with one binding whose value is NULL, as a request carries no values. The caller
  // owns the PDU and may add more bindings before sending it.
  static IPmsPdu* Get(const char* oid) {
    IPmsPdu* pdu = pms_create_pdu(nullptr);
    pdu->set_type(PMS_PDU_GET);
    pdu->set_error_status(0);
    pdu->set_error_index(0);
    pdu->add(pms_create_oid(oid, nullptr)->as_oid(), pms_create_value(PMS_ASN_NULL, nullptr));
    return pdu;
  }

  // The answer replaces the contents of the PDU that was sent, so callers read type, error status
  // and values from the same object afterwards. Each call uses a dispatcher of its own, and no
  // state of one is carried into the next exchange.
  static long Exchange(IPmsPdu* pdu, IPmsSnmpTarget* target) {
    CPmcAutoPtr<SessionDispatcher> dispatcher(pms_create_session_dispatcher(nullptr));
    return dispatcher->send_sync(pdu, target);
  }

  static std::string Text(IPmsPdu* pdu, unsigned index = 0) {
    IPmsVarBind* b = pdu->bindings() != nullptr ? pdu->bindings()->at(index) : nullptr;
    if (b == nullptr || b->value() == nullptr) return "<none>";
    CPmcAutoPtr<IPmcString> text(b->value()->to_text_string(nullptr));
    return text ? text->c_str() : "<none>";
  }

  // Static because the suite hooks that set and remove it are static and run without a test
  // object.
  static inline std::filesystem::path machine_;
};

TEST_F(Snmpd, CommunityGetOverBothVersions) {
  for (int version : {PMS_VERSION_1, PMS_VERSION_2C}) {
    CPmcAutoPtr<CPmsCommunityTarget> target(Community(version));
    CPmcAutoPtr<IPmsPdu> pdu(Get(kSysDescr));
    pdu->add(pms_create_oid(kFixedValue, nullptr)->as_oid(), pms_create_value(PMS_ASN_NULL, nullptr));
    ASSERT_EQ(PMC_S_OK, Exchange(pdu.get(), target->target())) << version;
    // The type was PMS_PDU_GET before the exchange, so this shows that the PDU now holds the
    // answer and that the texts below come from the agent.
    EXPECT_EQ(PMS_PDU_RESPONSE, pdu->type());
    EXPECT_EQ(0, pdu->error_status());
    EXPECT_EQ(Agent().config().sys_descr, Text(pdu.get(), 0));
    EXPECT_EQ("fixed value", Text(pdu.get(), 1));
    EXPECT_EQ(Agent().port(), target->address()->port());
  }
}

TEST_F(Snmpd, MissingObjectsAnswerAsEachVersionSays) {
  CPmcAutoPtr<CPmsCommunityTarget> v1(Community(PMS_VERSION_1));
  CPmcAutoPtr<IPmsPdu> pdu(Get(kSysName));
  pdu->add(pms_create_oid(kMissing, nullptr)->as_oid(), pms_create_value(PMS_ASN_NULL, nullptr));
  ASSERT_EQ(PMC_S_OK, Exchange(pdu.get(), v1->target()));
  // SNMPv1 has one error for the whole message. The index counts from 1, so 2 points at kMissing,
  // the second binding, and not at the sysName before it.
  EXPECT_EQ(2, pdu->error_status());  // noSuchName
  EXPECT_EQ(2, pdu->error_index());

  CPmcAutoPtr<CPmsCommunityTarget> v2(Community(PMS_VERSION_2C));
  CPmcAutoPtr<IPmsPdu> pdu2(Get(kMissing));
  ASSERT_EQ(PMC_S_OK, Exchange(pdu2.get(), v2->target()));
  // In SNMPv2c a missing object is no error of the message: the status stays 0 and the binding
  // carries a special value type in place of a value.
  EXPECT_EQ(0, pdu2->error_status());
  ASSERT_NE(nullptr, pdu2->bindings()->at(0)->value());
  EXPECT_EQ(PMS_ASN_NOSUCHOBJECT, pdu2->bindings()->at(0)->value()->type());
}

TEST_F(Snmpd, AWrongCommunityGetsNoAnswer) {
  // An agent does not answer a community it does not know, so the sender can only see a timeout.
  // The wait is cut to 300 ms because the test spends it in full.
  CPmcAutoPtr<CPmsCommunityTarget> target(Community(PMS_VERSION_2C, "not-the-community", 300));
  CPmcAutoPtr<IPmsPdu> pdu(Get(kSysName));
  EXPECT_EQ(PMS_E_TIMEOUT, Exchange(pdu.get(), target->target()));
}

TEST_F(Snmpd, CommunityBroadcastExchangeFindsTheAgent) {
  CPmcAutoPtr<CPmsCommunityTarget> target(Community(PMS_VERSION_1, "public", 300));
  CPmcAutoPtr<IPmsPdu> pdu(Get(kSysName));
  CPmcAutoPtr<SessionDispatcher> dispatcher(pms_create_session_dispatcher(nullptr));
  IPmsSnmpPacketList* raw = nullptr;
  ASSERT_EQ(PMC_S_OK, dispatcher->send_broad_cast_sync(pdu.get(), target->target(), &raw));
  CPmcAutoPtr<IPmsSnmpPacketList> list(raw);
  // The search is aimed at the loopback address, where a single agent listens, so one entry is
  // expected. The size is asserted before the first entry is read.
  ASSERT_EQ(1u, list->size());
  IPmcPtrListIterator* it = list->create_iterator(nullptr);
  IPmsSnmpPacket* packet = list->get(it);
  // The iterator goes back to the list that made it. The packet pointer is still read afterwards,
  // while the list is held until the end of the test.
  list->release_iterator(it);
  EXPECT_STREQ("127.0.0.1", packet->target()->address()->text_data());
  EXPECT_EQ(Agent().config().sys_name, Text(packet->pdu()));
}

// Holds bare pointers, so any text that is not a literal must outlive the table; long_name in the
// refusal test is declared before its table for that reason.
struct UsmCase {
  const char* user;
  int level, auth;
  const char* auth_pass;
  int priv;
  const char* priv_pass;
};

TEST_F(Snmpd, UsmGetAtEverySecurityLevel) {
  const UsmCase cases[] = {
      {"md5des", PMS_USM_AUTH_PRIV, PMS_USM_AUTH_MD5, "md5des-auth-pass", PMS_USM_PRIV_DES, "md5des-priv-pass"},
      {"shaaes", PMS_USM_AUTH_PRIV, PMS_USM_AUTH_SHA, "shaaes-auth-pass", PMS_USM_PRIV_AES, "shaaes-priv-pass"},
      // The privacy code is read only at authPriv.
      {"md5only", PMS_USM_AUTH_NOPRIV, PMS_USM_AUTH_MD5, "md5only-auth-pass", 7, ""},
      {"nobody", PMS_USM_NOAUTH_NOPRIV, 0, "", 0, ""},
  };
  for (const UsmCase& c : cases) {
    // The counter is running, so it is read before the exchange and compared after it. The check
    // asks for a rise and not for a number, as one exchange can take several hashes and ciphers.
    unsigned long crypto_before = pms_netsnmp_crypto_calls();
    CPmcAutoPtr<CPmsUsmTarget> target(Usm(c.user, c.level, c.auth, c.auth_pass, c.priv, c.priv_pass));
    CPmcAutoPtr<IPmsPdu> pdu(Get(kSysName));
    pdu->add(pms_create_oid(kFixedValue, nullptr)->as_oid(), pms_create_value(PMS_ASN_NULL, nullptr));
    ASSERT_EQ(PMC_S_OK, Exchange(pdu.get(), target->target())) << c.user;
    EXPECT_EQ(PMS_PDU_RESPONSE, pdu->type());
    EXPECT_EQ(Agent().config().sys_name, Text(pdu.get(), 0)) << c.user;
    EXPECT_EQ("fixed value", Text(pdu.get(), 1)) << c.user;
    EXPECT_STREQ(c.user, target->user());
    EXPECT_EQ(c.level, target->security_level());
    // Usm never sets an engine id, so a non-empty one here was learnt during the exchange and
    // written back to the caller's target.
    EXPECT_GT(target->engine_id()->length(), 0u);
    EXPECT_EQ(Agent().port(), target->address()->port());
    // Net-SNMP's keys, digests and ciphers came from the library's back end.
    if (c.level != PMS_USM_NOAUTH_NOPRIV) {
      EXPECT_GT(pms_netsnmp_crypto_calls(), crypto_before) << c.user;
    }
  }
}

// Separates two outcomes: a problem that the agent reports comes back as PMS_E_SECURITY, while one
// it meets with silence comes back as PMS_E_TIMEOUT. The md5only row fails because that user was
// configured without privacy and is asked for authPriv.
TEST_F(Snmpd, UsmSecurityFailuresHaveTheirCode) {
  struct Case {
    UsmCase user;
    long expected;
  } cases[] = {
      {{"md5des", PMS_USM_AUTH_PRIV, PMS_USM_AUTH_MD5, "wrong-auth-pass", PMS_USM_PRIV_DES, "md5des-priv-pass"},
       PMS_E_SECURITY},
      {{"stranger", PMS_USM_AUTH_PRIV, PMS_USM_AUTH_SHA, "stranger-pass", PMS_USM_PRIV_AES, "stranger-pass"},
       PMS_E_SECURITY},
      // The user exists with MD5; SHA keys do not authenticate.
      {{"md5des", PMS_USM_AUTH_PRIV, PMS_USM_AUTH_SHA, "md5des-auth-pass", PMS_USM_PRIV_DES, "md5des-priv-pass"},
       PMS_E_SECURITY},
      {{"md5only", PMS_USM_AUTH_PRIV, PMS_USM_AUTH_MD5, "md5only-auth-pass", PMS_USM_PRIV_DES, "md5only-auth-pass"},
       PMS_E_SECURITY},
      // A wrong privacy key authenticates, but what it encrypted reads as
      // noise to the agent, which drops it without a report.
      {{"shaaes", PMS_USM_AUTH_PRIV, PMS_USM_AUTH_SHA, "shaaes-auth-pass", PMS_USM_PRIV_AES, "wrong-priv-pass"},
       PMS_E_TIMEOUT},
  };
  for (const Case& c : cases) {
    const UsmCase& u = c.user;
    CPmcAutoPtr<CPmsUsmTarget> target(Usm(u.user, u.level, u.auth, u.auth_pass, u.priv, u.priv_pass, 300));
    CPmcAutoPtr<IPmsPdu> pdu(Get(kSysName));
    EXPECT_EQ(c.expected, Exchange(pdu.get(), target->target())) << u.user << " " << u.auth_pass;
  }
}

TEST_F(Snmpd, UnusableUsmTargetsAreRefusedBeforeSending) {
  // Taken before any exchange of this test, since other tests of the suite have already left their
  // own lines in the shared log.
  std::string before = count_connections(Agent().log());
  const std::string long_name(33, 'u');
  // Each row spoils one setting of the otherwise valid md5des target: a name of 33 characters, an
  // empty name, then a level, an authentication code and a privacy code outside the accepted
  // values.
  const UsmCase cases[] = {
      {long_name.c_str(), PMS_USM_AUTH_PRIV, PMS_USM_AUTH_MD5, "md5des-auth-pass", PMS_USM_PRIV_DES, "md5des-priv-pass"},
      {"", PMS_USM_AUTH_PRIV, PMS_USM_AUTH_MD5, "md5des-auth-pass", PMS_USM_PRIV_DES, "md5des-priv-pass"},
      {"md5des", 3, PMS_USM_AUTH_MD5, "md5des-auth-pass", PMS_USM_PRIV_DES, "md5des-priv-pass"},
      {"md5des", PMS_USM_AUTH_PRIV, 3, "md5des-auth-pass", PMS_USM_PRIV_DES, "md5des-priv-pass"},
      {"md5des", PMS_USM_AUTH_PRIV, PMS_USM_AUTH_MD5, "md5des-auth-pass", 7, "md5des-priv-pass"},
  };
  for (const UsmCase& c : cases) {
    // Starts with a harmless name; the name of the row is set in the branches below, where the
    // result of set_user can be checked for the long one.
    CPmcAutoPtr<CPmsUsmTarget> target(Usm("placeholder", c.level, c.auth, c.auth_pass, c.priv, c.priv_pass));
    // The target itself refuses names over 32 characters; write it as a caller could.
    if (std::string(c.user).size() > 32) {
      EXPECT_NE(PMC_S_OK, target->set_user(c.user));
      // Empties the name after the refused call, so that the exchange does not depend on what that
      // call left behind. From here the row is refused in the same way as the one with the empty
      // name.
      target->set_user("");
    } else {
      target->set_user(c.user);
    }
    CPmcAutoPtr<IPmsPdu> pdu(Get(kSysName));
    EXPECT_EQ(PMC_E_INVALIDARG, Exchange(pdu.get(), target->target())) << c.user << " " << c.level;
  }
  // A datagram sent by mistake would reach the agent's log a moment later. Without the pause the
  // count could be read too early and match by luck.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(before, count_connections(Agent().log()));
}

TEST_F(Snmpd, UsmWithoutAnAgentTimesOut) {
  // The agent's port plus one: nobody listens there.
  CPmcAutoPtr<IPmcNetworkAddress> address(
      AgentAddress(static_cast<unsigned short>(Agent().port() == 65535 ? 65534 : Agent().port() + 1)));
  CPmcAutoPtr<CPmsUsmTarget> target(Usm(address.get(), "md5des", PMS_USM_AUTH_PRIV, PMS_USM_AUTH_MD5,
                                        "md5des-auth-pass", PMS_USM_PRIV_DES, "md5des-priv-pass", 300));
  CPmcAutoPtr<IPmsPdu> pdu(Get(kSysName));
  // The target waits 300 ms and does not retry. The limit of three seconds is wide enough for a
  // slow machine and still catches a wait that does not end.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PMS_E_TIMEOUT, Exchange(pdu.get(), target->target()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(Snmpd, UsmBroadcastFindsTheEngineAndAsksIt) {
  CPmcAutoPtr<CPmsUsmTarget> target(Usm("shaaes", PMS_USM_AUTH_PRIV, PMS_USM_AUTH_SHA, "shaaes-auth-pass",
                                        PMS_USM_PRIV_AES, "shaaes-priv-pass", 300));
  CPmcAutoPtr<IPmsPdu> pdu(Get(kSysName));
  CPmcAutoPtr<SessionDispatcher> dispatcher(pms_create_session_dispatcher(nullptr));
  IPmsSnmpPacketList* raw = nullptr;
  ASSERT_EQ(PMC_S_OK, dispatcher->send_broad_cast_sync(pdu.get(), target->target(), &raw));
  CPmcAutoPtr<IPmsSnmpPacketList> list(raw);
  ASSERT_EQ(1u, list->size());
  IPmcPtrListIterator* it = list->create_iterator(nullptr);
  IPmsSnmpPacket* packet = list->get(it);
  list->release_iterator(it);
  EXPECT_EQ(Agent().config().sys_name, Text(packet->pdu()));
  EXPECT_STREQ("127.0.0.1", packet->target()->address()->text_data());
  void* view = nullptr;
  // The packet hands out its target in the general form. The USM view is asked for by number and
  // checked for null before the cast, and it has to carry the engine id that the search found.
  packet->target()->get_interface(PMS_TARGET_VIEW_USM_OPS, &view);
  ASSERT_NE(nullptr, view);
  EXPECT_GT(static_cast<IPmsUsmTarget*>(view)->engine_id()->length(), 0u);

  // An engine that answers the probe but refuses the user is left out.
  CPmcAutoPtr<CPmsUsmTarget> wrong(Usm("shaaes", PMS_USM_AUTH_PRIV, PMS_USM_AUTH_SHA, "wrong-auth-pass",
                                       PMS_USM_PRIV_AES, "shaaes-priv-pass", 300));
  // The first list is already held by its own pointer, so raw can be cleared and used for the
  // second search.
  raw = nullptr;
  // A refused user does not make the search fail: the call still returns PMC_S_OK, and the outcome
  // shows in the empty list.
  ASSERT_EQ(PMC_S_OK, dispatcher->send_broad_cast_sync(pdu.get(), wrong->target(), &raw));
  CPmcAutoPtr<IPmsSnmpPacketList> none(raw);
  EXPECT_EQ(0u, none->size());
}

// SNMPv3 operations on several threads at once (with SNMPv2c exchanges in
// between) each see only their own library state.
TEST_F(Snmpd, ConcurrentUsmOperationsDoNotDisturbEachOther) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Six threads make three exchanges each. The remainder of t by 3 chooses the kind: 0 and 3 use
  // MD5 with DES, 1 and 4 SHA with AES, 2 and 5 SNMPv2c. Each kind thus runs twice in parallel
  // with itself and with the others.
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      CPmcAutoPtr<IPmcNetworkAddress> address(AgentAddress());
      for (int i = 0; i < 3; ++i) {
        CPmcAutoPtr<IPmsPdu> pdu(Get(t % 3 == 2 ? kSysDescr : kSysName));
        long code;
        std::string expected;
        if (t % 3 == 0) {
          CPmcAutoPtr<CPmsUsmTarget> u(Usm(address.get(), "md5des", PMS_USM_AUTH_PRIV, PMS_USM_AUTH_MD5,
                                           "md5des-auth-pass", PMS_USM_PRIV_DES, "md5des-priv-pass", 3000));
          code = Exchange(pdu.get(), u->target());
          expected = Agent().config().sys_name;
        } else if (t % 3 == 1) {
          // A wrong key on this thread must not leak into the others.
          bool wrong = i == 1;
          CPmcAutoPtr<CPmsUsmTarget> u(Usm(address.get(), "shaaes", PMS_USM_AUTH_PRIV, PMS_USM_AUTH_SHA,
                                           wrong ? "wrong-auth-pass" : "shaaes-auth-pass", PMS_USM_PRIV_AES,
                                           "shaaes-priv-pass", 3000));
          code = Exchange(pdu.get(), u->target());
          if (wrong) {
            // The middle one of the three exchanges has the wrong key and must fail with the
            // security code. The right key follows on the same thread, so a key kept from the
            // failed exchange would show up in the next round.
            if (code != PMS_E_SECURITY) ++failures;
            continue;
          }
          expected = Agent().config().sys_name;
        } else {
          // Built by hand and not with Community, so it uses the address of this thread and leaves
          // the number of retries at the target's default.
          CPmcAutoPtr<CPmsCommunityTarget> c(pms_create_community_target_object(nullptr));
          c->set_version(PMS_VERSION_2C);
          c->set_timeout(3000);
          c->set_max_size(1400);
          c->set_community("public");
          c->set_address(address.get());
          code = Exchange(pdu.get(), c->target());
          expected = Agent().config().sys_descr;
        }
        // Threads only count their failures; the check against zero follows on the main thread.
        // The text is compared as well as the code, which would catch an answer meant for another
        // thread's request.
        if (code != PMC_S_OK || Text(pdu.get()) != expected) ++failures;
      }
    });
  }
  // The threads hold references to failures and to the fixture, so they have to end before this
  // function does.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
}

}  // namespace

namespace {

// The folder of an agent whose owner was killed goes when the next agent
// of its kind makes its own; the folder of a running owner stays.
TEST(SnmpdFolders, AKilledOwnersFolderIsSweptByTheNext) {
  // The process id in the prefix keeps parallel runs of this test apart: a sweep by one run cannot
  // match the folders of another.
  const std::string prefix = "qv-snmpd-sweep-" + std::to_string(::getpid()) + "-";
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  const pid_t child = ::fork();
  // The child leaves with _exit, which skips the exit handlers and buffered output it inherited
  // from the test process.
  if (child == 0) ::_exit(0);
  // Must come before waitpid. Until it is reaped, an ended child keeps its process entry, and its
  // start time can still be read; afterwards the id is free again.
  const unsigned long long childStart = qvtest::SnmpdProcess::StartTime(child);
  int status = 0;
  ::waitpid(child, &status, 0);
  struct Case {
    const char* name;
    long pid;
    unsigned long long start;
    // Expected outcome of the sweep. The first owner no longer runs, and the second is this very
    // process with its true start time. If no start time could be read for the child, 1 is written
    // in its place.
    bool kept;
  } cases[] = {{"killed", child, childStart ? childStart : 1, false},
               {"running", ::getpid(), qvtest::SnmpdProcess::StartTime(::getpid()), true}};
  for (const Case& c : cases) {
    std::filesystem::create_directories(temp / (prefix + c.name) / "persist");
    // The owner file holds the process id and the start time, separated by a space. The temporary
    // stream closes at the end of the statement, so the text is in the file before MakeFolder
    // looks for it.
    std::ofstream(temp / (prefix + c.name) / ".owner") << c.pid << " " << c.start << "\n";
  }
  {
    qvtest::SnmpdProcess next;
    std::string why;
    ASSERT_TRUE(next.MakeFolder(prefix, &why)) << why;
    // Checked while next still exists, so that what is seen is the effect of MakeFolder and not of
    // anything done when the object goes away.
    for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(temp / (prefix + c.name)), c.kept) << c.name;
  }
  std::error_code ec;
  // The folder of the running owner is meant to survive the sweep, so the test has to remove it
  // itself.
  std::filesystem::remove_all(temp / (prefix + "running"), ec);
}

}  // namespace
