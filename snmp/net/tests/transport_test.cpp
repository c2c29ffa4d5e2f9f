// The SNMPv1/v2c request session against a scripted agent on loopback: the
// agent's sockets are plain host sockets, its messages made with the
// framework's own coder.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CPmcAutoPtr.h"
#include "CPmsSnmpTarget.h"
#include "RequestSession.h"
#include "SessionDispatcher.h"
#include "fresh_machine.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

// The target is there to give the coder its version and community; nothing is sent to it. The size
// limit of 65000 keeps the agent's answers clear of the limit under test, which belongs to the
// session's own target.
Bytes encode(IPmsPdu* pdu, int version) {
  CPmcAutoPtr<CPmsCommunityTarget> target(pms_create_community_target_object(nullptr));
  target->set_version(version);
  target->set_max_size(65000);
  target->set_community("public");
  CPmcAutoPtr<IPmsByteBuffer> buffer(pms_create_byte_buffer(nullptr));
  EXPECT_EQ(PMC_S_OK, pms_translator_registry()->encode(pdu, target->target(), buffer.get(), nullptr));
  // The encoded message lies between the buffer's position and the end of what remains, so the
  // copy starts at the position and not at the start of the storage.
  return Bytes(buffer->position(), buffer->position() + buffer->remaining());
}

// A request as the agent read it.
struct Request {
  int number = 0;  // 1 for the first datagram the agent received
  Bytes raw;
  CPmcAutoPtr<IPmsPdu> pdu;
  int version = 0;

  unsigned bindings() const { return pdu->bindings() != nullptr ? pdu->bindings()->count() : 0; }
  // The answer: every binding gets the octet string "v<last arc>".
  Bytes answer(int request_id_delta = 0, int error_status = 0, int error_index = 0) const {
    // Works on a clone, so one request can be answered several times with different ids or errors.
    // The clone also carries over the names of the bindings and the request id, which an answer
    // has to repeat.
    CPmcAutoPtr<IPmsPdu> reply(pdu->clone(nullptr));
    reply->set_type(PMS_PDU_RESPONSE);
    // With a delta of 0 the answer matches the request. Any other value makes it look like the
    // answer to a different one.
    reply->set_request_id(pdu->request_id() + request_id_delta);
    reply->set_error_status(error_status);
    reply->set_error_index(error_index);
    for (unsigned i = 0; i < bindings(); ++i) {
      IPmsVarBind* b = reply->bindings()->at(i);
      CPmcAutoPtr<IPmcString> name(pms_oid_value(b->oid())->to_text_string(nullptr));
      std::string text = name->c_str();
      // For 1.3.6.1.4.1.99999.1.3 the text after the last dot is "3" and the value becomes "v3". A
      // value therefore tells which name it was made for, and the tests can see whether merged
      // answers are in order.
      std::string value = "v" + text.substr(text.rfind('.') + 1);
      b->set_value(pms_create_value_from_text(value.c_str(), PMS_ASN_OCTET_STRING, nullptr));
    }
    return encode(reply.get(), version);
  }
};

struct Reply {
  int socket;  // index into the agent's sockets
  Bytes bytes;
  // Waited before this reply is sent, on top of the delays of the replies before it: four replies
  // with 60 ms each leave after about 60, 120, 180 and 240 ms.
  int delay_ms = 0;
};

// An agent with several sockets: 0 is the agent's own address, the others
// send answers from elsewhere.
class ScriptedAgent {
 public:
  using Script = std::function<std::vector<Reply>(const Request&)>;

  // Each endpoint: an address, and port 0 for a new port or -1 for socket 0's port.
  ScriptedAgent(std::vector<std::pair<std::string, int>> endpoints, Script script) : script_(std::move(script)) {
    // The order of the endpoints matters. The first socket settles port_, and a later endpoint
    // with port -1 takes that value, so such an endpoint cannot come first.
    for (auto& [address, port] : endpoints) {
      int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port < 0 ? port_ : static_cast<uint16_t>(port));
      ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
      EXPECT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a)) << address;
      socklen_t n = sizeof a;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
      // After a bind to port 0 the system has picked the port, and getsockname has written it into
      // the address. Only the first socket's port is kept, as that is the one the tests send to.
      if (fds_.empty()) port_ = ntohs(a.sin_port);
      fds_.push_back(fd);
    }
    // Started after the last socket is bound, so the thread can read fds_ and port_ without a
    // lock: neither changes again.
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedAgent() {
    // The flag is set first, the thread then leaves its loop at the next check, and the sockets
    // are closed after the join. Closing them earlier would pull them away from a running poll or
    // send.
    stop_ = true;
    thread_.join();
    for (int fd : fds_) ::close(fd);
  }

  uint16_t port() const { return port_; }
  int requests() const { return requests_; }
  // Returns a copy made under the lock, because the agent's thread may still be adding to the
  // list.
  std::vector<Bytes> raw_requests() {
    std::lock_guard<std::mutex> guard(lock_);
    return raw_;
  }

 private:
  void Run() {
    while (!stop_) {
      // Only socket 0 is listened to. The others exist to send answers from a different port or
      // address.
      pollfd p{fds_[0], POLLIN, 0};
      // The 20 ms limit brings the loop back to the stop flag when nothing arrives. A timeout
      // gives 0 and an error -1, and both lead to another round.
      if (::poll(&p, 1, 20) != 1) continue;
      unsigned char buffer[4096];
      sockaddr_in from{};
      socklen_t n = sizeof from;
      ssize_t got = ::recvfrom(fds_[0], buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &n);
      if (got <= 0) continue;
      Request request;
      // Counted and recorded before decoding, so requests() and raw_requests() include a datagram
      // that turns out to be unreadable.
      request.number = ++requests_;
      request.raw.assign(buffer, buffer + got);
      {
        std::lock_guard<std::mutex> guard(lock_);
        raw_.push_back(request.raw);
      }
      request.pdu = pms_create_pdu(nullptr);
      CPmcAutoPtr<CPmsCommunityTarget> target(pms_create_community_target_object(nullptr));
      CPmcAutoPtr<IPmsByteBuffer> datagram(pms_create_byte_buffer(nullptr));
      // The datagram goes to the byte buffer as heap memory, marked OWNER_HEAP, and is not freed
      // here. The array on the stack could not be passed on in that way.
      auto* copy = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(got)));
      std::memcpy(copy, buffer, static_cast<size_t>(got));
      datagram->attach(copy, static_cast<unsigned>(got), IPmsByteBuffer::OWNER_HEAP);
      // Decoding fills both the PDU and the target; the version read from the target is needed
      // later to encode the answer. A datagram that fails here gets no answer.
      if (pms_translator_registry()->decode(datagram.get(), request.pdu.get(), target->target(), PMS_TARGET_COMMUNITY) !=
          PMC_S_OK)
        continue;
      request.version = target->version();
      // The script runs on this thread and outside the lock, so a test that shares a vector with
      // its script guards it itself. While replies are delayed, no further request is read.
      for (const Reply& r : script_(request)) {
        if (r.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.delay_ms));
        ::sendto(fds_[static_cast<size_t>(r.socket)], r.bytes.data(), r.bytes.size(), 0,
                 reinterpret_cast<sockaddr*>(&from), sizeof from);
      }
    }
  }

  Script script_;
  std::vector<int> fds_;
  uint16_t port_ = 0;
  // Started in the body of the constructor, when the members declared after it already exist, so
  // the loop can use the flag, the counter and the lock at once.
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::mutex lock_;
  std::vector<Bytes> raw_;
};

class SessionTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    dispatcher_ = pms_create_session_dispatcher(nullptr);
    ASSERT_TRUE(dispatcher_);
  }

  // Puts the target into target_, replacing the one before, and returns a pointer that the fixture
  // still owns. The tests read the address from target_ again after an exchange.
  CPmsCommunityTarget* Target(uint16_t port, int timeout_ms, int retries, int version = PMS_VERSION_2C,
                              int max_size = 1400) {
    target_ = pms_create_community_target_object(nullptr);
    target_->set_version(version);
    target_->set_timeout(timeout_ms);
    target_->set_retries(retries);
    target_->set_max_size(max_size);
    target_->set_community("public");
    CPmcAutoPtr<IPmcNetworkAddress> address(
        pmc_create_network_address_with_kind("127.0.0.1", IPmcNetworkAddress::PROTOCOL_UDP_IPV4, port, nullptr));
    target_->set_address(address.get());
    return target_.get();
  }

  // Names end in 1, 2 and so on, so the scripted answers hold "v1", "v2" in the same order. The
  // PDU is kept in pdu_, where the exchange leaves the answer and ValueText reads it.
  IPmsPdu* Get(int bindings) {
    pdu_ = pms_create_pdu(nullptr);
    pdu_->set_type(PMS_PDU_GET);
    pdu_->set_error_status(0);
    pdu_->set_error_index(0);
    for (int i = 1; i <= bindings; ++i) {
      std::string name = "1.3.6.1.4.1.99999.1." + std::to_string(i);
      IPmsValue* oid = pms_create_oid(name.c_str(), nullptr);
      EXPECT_EQ(PMC_S_OK, pdu_->add(oid->as_oid(), pms_create_value(PMS_ASN_NULL, nullptr)));
    }
    return pdu_.get();
  }

  std::string ValueText(unsigned index) {
    IPmsVarBind* b = pdu_->bindings()->at(index);
    if (b == nullptr || b->value() == nullptr) return "<none>";
    CPmcAutoPtr<IPmcString> text(b->value()->to_text_string(nullptr));
    return text ? text->c_str() : "<none>";
  }

  CPmcAutoPtr<SessionDispatcher> dispatcher_;
  CPmcAutoPtr<CPmsCommunityTarget> target_;
  CPmcAutoPtr<IPmsPdu> pdu_;
};

// Four bytes are too few for an SNMP message, so decoding has to fail.
Bytes garbage() { return Bytes{0x30, 0x03, 0x02, 0x01}; }

TEST_F(SessionTest, OnlyTheAgentAskedWithTheRightIdIsAnswer) {
  // From another port, from another address, with another id, undecodable:
  // all dropped; the real answer after them is taken.
  ScriptedAgent agent({{"127.0.0.1", 0}, {"127.0.0.1", 0}, {"127.0.0.2", -1}}, [](const Request& r) {
    // Each of the first four has one thing wrong. Socket 1 shares the address but not the port,
    // and socket 2 shares the port but not the address, so both parts of the sender have to be
    // compared. The 30 ms put the true answer behind them.
    return std::vector<Reply>{{1, r.answer()}, {2, r.answer()}, {0, r.answer(1)}, {0, garbage()}, {0, r.answer(), 30}};
  });
  Target(agent.port(), 1000, 0);
  // There are no retries, so the answer has to be taken from the first try, after the wrong ones
  // have been passed over.
  ASSERT_EQ(PMC_S_OK, dispatcher_->send_sync(Get(2), target_->target()));
  EXPECT_EQ(1, agent.requests());
  EXPECT_EQ(PMS_PDU_RESPONSE, pdu_->type());
  EXPECT_EQ("v1", ValueText(0));
  EXPECT_EQ("v2", ValueText(1));
  EXPECT_STREQ("127.0.0.1", target_->address()->text_data());
  EXPECT_EQ(agent.port(), target_->address()->port());
}

TEST_F(SessionTest, ForeignAnswersDoNotExtendTheTry) {
  ScriptedAgent agent({{"127.0.0.1", 0}, {"127.0.0.1", 0}}, [](const Request& r) {
    std::vector<Reply> replies;
    // Even rounds send the right id from the wrong port, odd rounds a wrong id from the right
    // port. The last one leaves after about 240 ms, still within the 300 ms of the try.
    for (int i = 0; i < 4; ++i) replies.push_back({i % 2 == 0 ? 1 : 0, r.answer(i % 2), 60});
    return replies;
  });
  Target(agent.port(), 300, 0);
  auto start = Clock::now();
  EXPECT_EQ(PMS_E_TIMEOUT, dispatcher_->send_sync(Get(1), target_->target()));
  auto spent = Clock::now() - start;
  // The foreign answers must not end the try early either. The 20 ms below the timeout leave room
  // for timer rounding.
  EXPECT_GE(spent, std::chrono::milliseconds(280));
  EXPECT_LT(spent, std::chrono::milliseconds(600));
}

TEST_F(SessionTest, EachRetrySendsTheSameDatagram) {
  ScriptedAgent agent({{"127.0.0.1", 0}}, [](const Request&) { return std::vector<Reply>{}; });
  // One retry means two datagrams in total. Since they must be equal byte for byte, the retry also
  // keeps the request id, and a late answer to the first still fits the second.
  Target(agent.port(), 150, 1);
  EXPECT_EQ(PMS_E_TIMEOUT, dispatcher_->send_sync(Get(1), target_->target()));
  std::vector<Bytes> sent = agent.raw_requests();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(sent[0], sent[1]);
}

TEST_F(SessionTest, RequestIdsDifferBetweenRequests) {
  std::vector<int> ids;
  std::mutex lock;
  ScriptedAgent agent({{"127.0.0.1", 0}}, [&](const Request& r) {
    std::lock_guard<std::mutex> guard(lock);
    // Recorded on the agent's thread before the answer goes out, so the id is in the vector by the
    // time send_sync returns.
    ids.push_back(r.pdu->request_id());
    return std::vector<Reply>{{0, r.answer()}};
  });
  for (int i = 0; i < 3; ++i) {
    Target(agent.port(), 1000, 0);
    ASSERT_EQ(PMC_S_OK, dispatcher_->send_sync(Get(1), target_->target()));
  }
  ASSERT_EQ(3u, ids.size());
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_GE(ids[0], 0);
}

// tooBig for five bindings: sent again as three and two, merged in order,
// the second part's error at its index 1 found at index 4.
TEST_F(SessionTest, TooBigAnswerSplitsTheRequestAndMergesTheAnswers) {
  std::vector<unsigned> sizes;
  std::mutex lock;
  ScriptedAgent agent({{"127.0.0.1", 0}}, [&](const Request& r) {
    std::lock_guard<std::mutex> guard(lock);
    sizes.push_back(r.bindings());
    // Error status 1 with index 0 says that the answer would be too big as a whole. It is given
    // for the full request of five, not for the parts.
    if (r.bindings() == 5) return std::vector<Reply>{{0, r.answer(0, 1, 0)}};
    if (r.bindings() == 2) return std::vector<Reply>{{0, r.answer(0, 2, 1)}};
    return std::vector<Reply>{{0, r.answer()}};
  });
  Target(agent.port(), 1000, 0, PMS_VERSION_1);
  ASSERT_EQ(PMC_S_OK, dispatcher_->send_sync(Get(5), target_->target()));
  // The exact list depends on the retries being 0, as a repeated datagram would add another entry.
  // It also shows that the larger part goes out first.
  EXPECT_EQ((std::vector<unsigned>{5, 3, 2}), sizes);
  ASSERT_EQ(5u, pdu_->bindings()->count());
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ("v" + std::to_string(i + 1), ValueText(i));
  EXPECT_EQ(2, pdu_->error_status());
  // The first part holds three bindings, so index 1 of the second part is 3 + 1 = 4 in the
  // caller's numbering.
  EXPECT_EQ(4, pdu_->error_index());
}

TEST_F(SessionTest, ABindingThatIsAlwaysTooBigCannotBeSplit) {
  // Calls every request too big, whatever its size. With one binding there is nothing left to
  // divide, and the caller gets an error of its own in place of the agent's tooBig.
  ScriptedAgent agent({{"127.0.0.1", 0}}, [](const Request& r) { return std::vector<Reply>{{0, r.answer(0, 1, 0)}}; });
  Target(agent.port(), 1000, 0);
  EXPECT_EQ(PMS_E_CANNOTSPLIT, dispatcher_->send_sync(Get(1), target_->target()));
}

TEST_F(SessionTest, ARequestOverTheMessageSizeGoesInParts) {
  std::vector<unsigned> sizes;
  std::mutex lock;
  ScriptedAgent agent({{"127.0.0.1", 0}}, [&](const Request& r) {
    std::lock_guard<std::mutex> guard(lock);
    sizes.push_back(r.bindings());
    return std::vector<Reply>{{0, r.answer()}};
  });
  // Room for about two of the five bindings.
  Target(agent.port(), 1000, 0, PMS_VERSION_2C, 90);
  ASSERT_EQ(PMC_S_OK, dispatcher_->send_sync(Get(5), target_->target()));
  // How many bindings fit into 90 bytes depends on the encoding, so the test asks for at least two
  // parts. The sum of five then shows that none was lost or sent twice.
  ASSERT_GE(sizes.size(), 2u);
  unsigned total = 0;
  for (unsigned n : sizes) total += n;
  EXPECT_EQ(5u, total);
  ASSERT_EQ(5u, pdu_->bindings()->count());
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ("v" + std::to_string(i + 1), ValueText(i));
}

TEST_F(SessionTest, BroadcastKeepsOneAnswerPerAgent) {
  ScriptedAgent agent({{"127.0.0.1", 0}, {"127.0.0.2", -1}}, [](const Request& r) {
    // Two agents answer every try; a stale answer of another search is ignored.
    return std::vector<Reply>{{0, r.answer()}, {1, r.answer()}, {0, r.answer(7)}};
  });
  Target(agent.port(), 200, 1);
  IPmsSnmpPacketList* raw = nullptr;
  ASSERT_EQ(PMC_S_OK, dispatcher_->send_broad_cast_sync(Get(1), target_->target(), &raw));
  CPmcAutoPtr<IPmsSnmpPacketList> list(raw);
  // Unlike a plain request, a search does not stop at the first answer: both tries go out, since
  // other agents may still reply.
  EXPECT_EQ(2, agent.requests());
  ASSERT_EQ(2u, list->size());
  std::vector<std::string> senders;
  IPmcPtrListIterator* it = list->create_iterator(nullptr);
  // The loop ends when get returns null, which happens once next has moved past the last entry.
  for (IPmsSnmpPacket* p; (p = list->get(it)) != nullptr; list->next(it)) {
    senders.push_back(p->target()->address()->text_data());
    EXPECT_EQ(agent.port(), p->target()->address()->port());
    EXPECT_EQ(PMS_PDU_RESPONSE, p->pdu()->type());
  }
  list->release_iterator(it);
  EXPECT_EQ((std::vector<std::string>{"127.0.0.1", "127.0.0.2"}), senders);
}

TEST_F(SessionTest, BroadcastWithoutAnswersGivesAnEmptyList) {
  ScriptedAgent agent({{"127.0.0.1", 0}}, [](const Request&) { return std::vector<Reply>{}; });
  Target(agent.port(), 100, 0);
  IPmsSnmpPacketList* raw = nullptr;
  // Silence is a normal result for a search: the code is PMC_S_OK with an empty list, where
  // send_sync would give PMS_E_TIMEOUT.
  ASSERT_EQ(PMC_S_OK, dispatcher_->send_broad_cast_sync(Get(1), target_->target(), &raw));
  CPmcAutoPtr<IPmsSnmpPacketList> list(raw);
  EXPECT_EQ(0u, list->size());
}

TEST_F(SessionTest, TheTargetChoosesTheSession) {
  // No agent is started in this test. The expected code is PMC_E_INVALIDARG and not a timeout,
  // which tells a refused target from an unanswered request.
  Target(9, 100, 0, PMS_VERSION_3);  // a community target cannot speak SNMPv3
  EXPECT_EQ(PMC_E_INVALIDARG, dispatcher_->send_sync(Get(1), target_->target()));
  CPmcAutoPtr<CPmsUsmTarget> usm(pms_create_usm_target(nullptr));
  usm->target()->set_version(PMS_VERSION_1);  // nor a USM target SNMPv1
  EXPECT_EQ(PMC_E_INVALIDARG, dispatcher_->send_sync(Get(1), usm->target()));
  EXPECT_EQ(PMC_E_INVALIDARG, dispatcher_->send_sync(nullptr, target_->target()));
  IPmsSnmpPacketList* list = nullptr;
  // Without a place for the result the search is refused, although the request and the target are
  // given. The next line leaves out the request instead.
  EXPECT_EQ(PMC_E_INVALIDARG, dispatcher_->send_broad_cast_sync(Get(1), target_->target(), nullptr));
  EXPECT_EQ(PMC_E_INVALIDARG, dispatcher_->send_broad_cast_sync(nullptr, target_->target(), &list));
}

TEST(FragmentPdu, SplitsInOrderWithTheFirstPartsLarger) {
  CPmcAutoPtr<IPmsPdu> pdu(pms_create_pdu(nullptr));
  pdu->set_type(PMS_PDU_GET);
  pdu->set_error_status(0);
  pdu->set_error_index(0);
  for (int i = 1; i <= 7; ++i) {
    std::string name = "1.3.6." + std::to_string(i);
    pdu->add(pms_create_oid(name.c_str(), nullptr)->as_oid(), pms_create_value(PMS_ASN_NULL, nullptr));
  }
  IPmcPtrList<IPmsPdu>* raw = nullptr;
  // The second argument is the number of parts, not their size. Seven bindings in three parts are
  // two each with one left over, which goes to the first: 3, 2, 2.
  ASSERT_EQ(PMC_S_OK, RequestSession::fragment_pdu(pdu.get(), 3, &raw));
  CPmcAutoPtr<IPmcPtrList<IPmsPdu>> parts(raw);
  std::vector<unsigned> sizes;
  std::string order;
  IPmcPtrListIterator* it = parts->create_iterator(nullptr);
  for (IPmsPdu* p; (p = parts->get(it)) != nullptr; parts->next(it)) {
    sizes.push_back(p->bindings()->count());
    EXPECT_EQ(PMS_PDU_GET, p->type());
    for (unsigned i = 0; i < p->bindings()->count(); ++i) {
      CPmcAutoPtr<IPmcString> t(pms_oid_value(p->bindings()->at(i)->oid())->to_text_string(nullptr));
      order += t->c_str() + std::string(" ");
    }
  }
  parts->release_iterator(it);
  EXPECT_EQ((std::vector<unsigned>{3, 2, 2}), sizes);
  EXPECT_EQ("1.3.6.1 1.3.6.2 1.3.6.3 1.3.6.4 1.3.6.5 1.3.6.6 1.3.6.7 ", order);
  // The bindings are moved into the parts, so the source is empty afterwards.
  EXPECT_EQ(0u, pdu->bindings()->count());
  // This relies on the split before it: the emptied PDU has nothing to share out between two
  // parts.
  EXPECT_EQ(PMS_E_CANNOTSPLIT, RequestSession::fragment_pdu(pdu.get(), 2, &raw));
}

}  // namespace
