// The set-up's WS-Discovery helper ("wsdfind.dll") against devices that
// answer its probe in words of their own: the answers are read as XML, so
// a device is found whatever prefixes it writes, and only a ProbeMatches
// message of WS-Discovery's own namespaces names one. Each search runs on a
// thread in a network of its own (root only), so the probe reaches nothing
// beyond it.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/modules.h"

namespace {

// Runs the helper's device search against a fake device and compares what it reports with a table
// of answers. A search thread first enters a private network, then opens the device's socket,
// starts a second thread that replies to the probe, and calls the library's exports. The library
// hands back pointers that are read through this struct, so its four 260-character fields must
// match the library's layout. The records are copied to the test's thread, which checks them once
// the search thread has been joined.
struct Record {
  char16_t name[260], id[260], address[260], mac[260];
};

// The calling thread moves into a network of its own whose loopback also
// carries multicast; false with the reason when it cannot.
bool OwnNetwork(std::string* why) {
  // On Linux this moves only the calling thread, so it has to run before that thread opens sockets
  // or starts other threads; both then belong to the new network.
  if (::unshare(CLONE_NEWNET) != 0) {
    *why = std::string("no network namespace of our own (needs root): ") + std::strerror(errno);
    return false;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq lo{};
  std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &lo) == 0;
  // A new network's loopback starts down. The flags are read first and added to, so those already
  // set are kept.
  lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP | IFF_RUNNING | IFF_MULTICAST);
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
  rtentry route{};
  auto* to = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
  auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
  to->sin_family = mask->sin_family = AF_INET;
  ::inet_pton(AF_INET, "224.0.0.0", &to->sin_addr);
  ::inet_pton(AF_INET, "240.0.0.0", &mask->sin_addr);
  char device[] = "lo";
  route.rt_dev = device;
  route.rt_flags = RTF_UP;
  ok = ok && ::ioctl(fd, SIOCADDRT, &route) == 0;
  // The && chain stops at the first failing call, and errno is read before close can overwrite it.
  if (!ok) *why = std::string("the private loopback does not carry multicast: ") + std::strerror(errno);
  if (fd >= 0) ::close(fd);
  return ok;
}

// A ProbeMatches answer with the three usual prefixes, of one device.
std::string Answer(const std::string& uuid, const std::string& name) {
  // The name goes in without XML escaping, which lets the DTD case pass "&n;" as an entity
  // reference. The mac scope is fixed, and the first record is checked against it.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
         "xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\">"
         "<soap:Header><wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>"
         "</soap:Header><soap:Body><wsd:ProbeMatches><wsd:ProbeMatch>"
         "<wsa:EndpointReference><wsa:Address>urn:uuid:" + uuid + "</wsa:Address></wsa:EndpointReference>"
         "<wsd:Scopes>http://dev.example/wsd/name/" + name + " http://dev.example/wsd/mac/008092741001</wsd:Scopes>"
         "</wsd:ProbeMatch></wsd:ProbeMatches></soap:Body></soap:Envelope>";
}

class WsdFind : public qvtest::FreshMachine {};

TEST_F(WsdFind, ADeviceIsFoundWhateverPrefixesItsAnswerUses) {
  const std::string ns = "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                         "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
                         "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"";
  const struct {
    const char* what;
    std::string answer;
    // Names are expected decoded, so the scope's "Other%20Prefix" must come back as "Other
    // Prefix". An empty list means that the answer must yield no device.
    std::vector<const char16_t*> found;  // the devices' names
  } cases[] = {
      {"the usual prefixes", Answer("00000000-0000-4000-8000-000000000001", "Usual"), {u"Usual"}},
      {"other prefixes",
       "<s:Envelope " + ns + "><s:Body><d:ProbeMatches><d:ProbeMatch><a:EndpointReference>"
       "<a:Address>urn:uuid:00000000-0000-4000-8000-000000000002</a:Address></a:EndpointReference>"
       "<d:Scopes>http://dev.example/wsd/name/Other%20Prefix</d:Scopes></d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>",
       {u"Other Prefix"}},
      {"default namespaces and blanks",
       "<Envelope xmlns=\"http://www.w3.org/2003/05/soap-envelope\">\n <Body >\n"
       "  <ProbeMatches xmlns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><ProbeMatch>\n"
       "   <EndpointReference xmlns=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">"
       "<Address>\n urn:uuid:00000000-0000-4000-8000-000000000003\n</Address></EndpointReference>\n"
       "   <Scopes>\n\thttp://dev.example/wsd/mac/0080927410AB\n\thttp://dev.example/wsd/name/Defaults\n</Scopes>"
       "</ProbeMatch></ProbeMatches></Body></Envelope>",
       {u"Defaults"}},
      {"two matches in one answer",
       "<s:Envelope " + ns + "><s:Body><d:ProbeMatches>"
       "<d:ProbeMatch><a:EndpointReference><a:Address>urn:uuid:00000000-0000-4000-8000-000000000004</a:Address>"
       "</a:EndpointReference><d:Scopes>http://dev.example/wsd/name/First</d:Scopes></d:ProbeMatch>"
       "<d:ProbeMatch><a:EndpointReference><a:Address>urn:uuid:00000000-0000-4000-8000-000000000005</a:Address>"
       "</a:EndpointReference><d:Scopes>http://dev.example/wsd/name/Second</d:Scopes></d:ProbeMatch>"
       "</d:ProbeMatches></s:Body></s:Envelope>",
       {u"First", u"Second"}},
      {"its prefixes bound to another discovery",
       "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
       "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
       "xmlns:wsd=\"http://docs.oasis-open.org/ws-dd/ns/discovery/2009/01\"><soap:Header>"
       "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action></soap:Header>"
       "<soap:Body><wsd:ProbeMatches><wsd:ProbeMatch><wsa:EndpointReference>"
       "<wsa:Address>urn:uuid:00000000-0000-4000-8000-000000000006</wsa:Address></wsa:EndpointReference>"
       "<wsd:Scopes>http://dev.example/wsd/name/Foreign</wsd:Scopes></wsd:ProbeMatch></wsd:ProbeMatches>"
       "</soap:Body></soap:Envelope>",
       {}},
      {"a DTD", "<!DOCTYPE x [<!ENTITY n \"Entity\">]>" + Answer("00000000-0000-4000-8000-000000000007", "&n;"), {}},
      {"an answer cut short", Answer("00000000-0000-4000-8000-000000000008", "Cut").substr(0, 560), {}},
  };
  // The search thread writes these three and the test reads them only after search.join(), so no
  // lock is needed.
  std::string why;
  bool skipped = false;
  std::vector<Record> records;
  std::thread search([&] {
    if (!OwnNetwork(&why)) {
      skipped = true;
      return;
    }
    const int device = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    // 3702 is WS-Discovery's UDP port, and the group set below is its IPv4 multicast address.
    any.sin_port = htons(3702);
    ip_mreq group{};
    ::inet_pton(AF_INET, "239.255.255.250", &group.imr_multiaddr);
    ::inet_pton(AF_INET, "127.0.0.1", &group.imr_interface);
    // Binding and joining the group come before the search starts, so a probe sent before the
    // answering thread is receiving waits in the socket's queue.
    ASSERT_EQ(::bind(device, reinterpret_cast<sockaddr*>(&any), sizeof any), 0) << std::strerror(errno);
    ASSERT_EQ(::setsockopt(device, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group), 0) << std::strerror(errno);
    // Every answer goes back to the first probe.
    std::thread answers([&] {
      char probe[8192];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      // The sender's address is kept in from, and the answers are sent there. A result of zero or
      // less ends the thread without answering, as when the socket is shut down before a probe
      // came.
      if (::recvfrom(device, probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&from), &length) <= 0) return;
      // Sending in table order is what lets the found names be compared in order later.
      for (const auto& c : cases)
        ::sendto(device, c.answer.data(), c.answer.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    });
    HMODULE module = LoadLibraryW(u"wsdfind.dll");
    auto enumerate = reinterpret_cast<int(WINAPI*)(int)>(GetProcAddress(module, "EnumWSDPrinter"));
    auto first = reinterpret_cast<const void*(WINAPI*)()>(GetProcAddress(module, "GetFirstWSDData"));
    auto next = reinterpret_cast<const void*(WINAPI*)()>(GetProcAddress(module, "GetNextWSDData"));
    EXPECT_TRUE(module && enumerate && first && next);
    if (enumerate && enumerate(700)) {
      // Records are copied by value during the walk, so they stay usable after FreeLibrary. A null
      // pointer ends the walk.
      for (const void* r = first(); r; r = next()) records.push_back(*static_cast<const Record*>(r));
    }
    ::shutdown(device, SHUT_RDWR);
    // The shutdown wakes a recvfrom that is still waiting, so this join cannot hang when no probe
    // arrived. The socket is closed only afterwards, when the other thread no longer uses it.
    answers.join();
    ::close(device);
    if (module) FreeLibrary(module);
  });
  search.join();
  // The skip is raised here because inside the lambda it would only return from the lambda, and
  // the checks below would still run.
  if (skipped) GTEST_SKIP() << why;
  std::vector<std::u16string> expected, names;
  // The table flattens to Usual, Other Prefix, Defaults, First, Second; the last three cases add
  // nothing.
  for (const auto& c : cases) expected.insert(expected.end(), c.found.begin(), c.found.end());
  for (const Record& r : records) names.push_back(r.name);
  // Comparing whole lists also catches a missing device, a duplicate, a changed order or a name
  // from an answer that should be rejected.
  EXPECT_EQ(names, expected);
  for (const Record& r : records) {
    SCOPED_TRACE(qvplat::ToUtf8(r.name));
    // rfind from position 0 tests for a prefix; the ids differ only in their last digit.
    EXPECT_EQ(std::u16string(r.id).rfind(u"urn:uuid:00000000-0000-4000-8000-00000000000", 0), 0u);
    EXPECT_EQ(std::u16string(r.address), u"127.0.0.1");
  }
  // Stops the test before records[2] is read from a shorter list.
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(std::u16string(records[0].mac), u"008092741001");
  // Index 2 is the "Defaults" device, whose mac scope comes before its name scope, with line
  // breaks and tabs between them.
  EXPECT_EQ(std::u16string(records[2].mac), u"0080927410AB") << "a scope on a line of its own";
  // That device's address has a line break on both sides of the urn, and the id must come back
  // without them.
  EXPECT_EQ(std::u16string(records[2].id), u"urn:uuid:00000000-0000-4000-8000-000000000003");
}

}  // namespace
