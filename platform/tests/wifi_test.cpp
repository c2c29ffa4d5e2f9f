// The simulated Wi-Fi: "wlanapi.dll" over the machine's environment, and
// Function Discovery with Windows Connect Now's device registration. Alone
// in its batch: the fake device's socket needs the host's socket headers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/accounts.h"
#include "qvplat/wifi.h"
#include "wifi_environment.h"
#include "win/functiondiscovery.h"
#include "win/modules.h"
#include "win/sync.h"
#include "win/wcndevice.h"
#include "win/wlanapi.h"

namespace {

namespace env = qvtest::wifi;

// The calls as a program binds them: by name from the module.
struct Wlan {
  // Must stay the first member: initializers run in order of declaration, and those below look
  // their functions up in this module.
  HMODULE module = LoadLibraryExW(u"wlanapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  template <class F>
  F* Get(const char* name) {
    // A name the module does not export gives null, so a pointer has to be checked before its
    // first use.
    return reinterpret_cast<F*>(GetProcAddress(module, name));
  }
  // The declared function appears just inside decltype, which takes its type and does not call or
  // link to it. The pointer itself comes from the lookup.
  decltype(&WlanOpenHandle) Open = Get<decltype(WlanOpenHandle)>("WlanOpenHandle");
  decltype(&WlanCloseHandle) Close = Get<decltype(WlanCloseHandle)>("WlanCloseHandle");
  decltype(&WlanEnumInterfaces) Enum = Get<decltype(WlanEnumInterfaces)>("WlanEnumInterfaces");
  decltype(&WlanGetAvailableNetworkList) Networks =
      Get<decltype(WlanGetAvailableNetworkList)>("WlanGetAvailableNetworkList");
  decltype(&WlanFreeMemory) Free = Get<decltype(WlanFreeMemory)>("WlanFreeMemory");
  decltype(&WlanGetProfile) GetProfile = Get<decltype(WlanGetProfile)>("WlanGetProfile");
  decltype(&WlanSetProfile) SetProfile = Get<decltype(WlanSetProfile)>("WlanSetProfile");
  decltype(&WlanHostedNetworkQueryStatus) Hosted =
      Get<decltype(WlanHostedNetworkQueryStatus)>("WlanHostedNetworkQueryStatus");
  decltype(&WlanHostedNetworkInitSettings) HostedInit =
      Get<decltype(WlanHostedNetworkInitSettings)>("WlanHostedNetworkInitSettings");
};

// Adds nothing to the fresh machine but its own suite name and a base for the device tests further
// down.
class WifiTest : public qvtest::FreshMachine {};

TEST_F(WifiTest, TheServiceGivesItsInterfacesNetworksAndHostedNetwork) {
  Wlan w;
  ASSERT_NE(w.module, nullptr);
  ASSERT_NE(w.HostedInit, nullptr);
  DWORD version = 0;
  HANDLE client = nullptr;
  // Tried before the service is started, to show that loading the module does not depend on the
  // service while opening a handle does.
  EXPECT_EQ(w.Open(2, nullptr, &version, &client), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE))
      << "a machine without the service";

  env::StartService();
  env::AddInterface(0, u"Adapter A", wlan_interface_state_disconnected, {});
  // The returned GUID is how the later calls name this interface.
  const GUID connected = env::AddInterface(1, u"Adapter B", wlan_interface_state_connected,
                                           {{"Open Cafe", u"", false, false, 30}, {"Home", u"Home profile", true}});
  ASSERT_EQ(w.Open(2, nullptr, &version, &client), 0u);
  EXPECT_EQ(version, 2u);
  PWLAN_INTERFACE_INFO_LIST interfaces = nullptr;
  ASSERT_EQ(w.Enum(client, nullptr, &interfaces), 0u);
  ASSERT_EQ(interfaces->dwNumberOfItems, 2u);
  EXPECT_EQ(std::u16string(interfaces->InterfaceInfo[0].strInterfaceDescription), u"Adapter A");
  EXPECT_EQ(interfaces->InterfaceInfo[1].isState, wlan_interface_state_connected);
  EXPECT_TRUE(interfaces->InterfaceInfo[1].InterfaceGuid == connected);
  // Lists and texts handed out by the service belong to the caller and go back through the
  // module's own free function.
  w.Free(interfaces);

  PWLAN_AVAILABLE_NETWORK_LIST networks = nullptr;
  ASSERT_EQ(w.Networks(client, &connected, WLAN_AVAILABLE_NETWORK_INCLUDE_ALL_MANUAL_HIDDEN_PROFILES, nullptr,
                       &networks),
            0u);
  ASSERT_EQ(networks->dwNumberOfItems, 2u);
  // These refer into the list, so all checks on them have to come before it is freed.
  const WLAN_AVAILABLE_NETWORK& cafe = networks->Network[0];
  const WLAN_AVAILABLE_NETWORK& home = networks->Network[1];
  EXPECT_EQ(cafe.dwFlags, 0u);
  EXPECT_FALSE(cafe.bSecurityEnabled);
  EXPECT_EQ(home.dwFlags, static_cast<DWORD>(WLAN_AVAILABLE_NETWORK_CONNECTED | WLAN_AVAILABLE_NETWORK_HAS_PROFILE));
  EXPECT_EQ(std::u16string(home.strProfileName), u"Home profile");
  // An SSID is a counted run of bytes without a terminator, so its length must be passed along.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(home.dot11Ssid.ucSSID), home.dot11Ssid.uSSIDLength), "Home");
  w.Free(networks);
  // The call with this GUID fails, so `networks`, which still points at the freed list, must not
  // be read or freed after it.
  const GUID unknown{1, 2, 3, {4}};
  EXPECT_EQ(w.Networks(client, &unknown, 0, nullptr, &networks), static_cast<DWORD>(ERROR_NOT_FOUND));

  PWLAN_HOSTED_NETWORK_STATUS status = nullptr;
  ASSERT_EQ(w.Hosted(client, &status, nullptr), 0u);
  EXPECT_EQ(status->HostedNetworkState, wlan_hosted_network_idle);
  w.Free(status);
  WLAN_HOSTED_NETWORK_REASON reason{};
  EXPECT_EQ(w.HostedInit(client, &reason, nullptr), 0u);
  // The environment sets the answer for later calls; the one above has already succeeded with the
  // default.
  env::SetHostedNetworkInitError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(w.HostedInit(client, &reason, nullptr), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  EXPECT_EQ(w.Close(client, nullptr), 0u);
  EXPECT_EQ(w.Enum(client, nullptr, &interfaces), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "closed";
  EXPECT_EQ(w.Close(client, nullptr), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(WifiTest, AProfilesKeyIsStoredProtectedAndComesInTheClearOnlyToAnAdministratorWhoAsks) {
  Wlan w;
  const GUID guid = env::ConnectedHome(u"Home", u"correct horse");
  DWORD version = 0;
  HANDLE client = nullptr;
  ASSERT_EQ(w.Open(2, nullptr, &version, &client), 0u);
  // `flags` works both ways: it carries the request in and, after the call, what the service
  // reports about the profile. A failed read gives an empty text, and the XML is freed here in
  // either case.
  auto read = [&](DWORD asked, DWORD* flags) {
    *flags = asked;
    LPWSTR xml = nullptr;
    const DWORD r = w.GetProfile(client, &guid, u"Home", nullptr, &xml, flags, nullptr);
    std::u16string text = r == 0 ? xml : u"";
    if (xml) w.Free(xml);
    return text;
  };
  DWORD flags = 0;
  const std::u16string stored = read(0, &flags);
  EXPECT_EQ(stored.find(u"correct horse"), std::u16string::npos);
  // This also shows that the text was really read; the check above would pass on an empty one.
  EXPECT_NE(stored.find(u"<protected>true</protected>"), std::u16string::npos);
  EXPECT_EQ(flags, 0u);
  EXPECT_NE(read(WLAN_PROFILE_GET_PLAINTEXT_KEY, &flags).find(u"<keyMaterial>correct horse</keyMaterial>"),
            std::u16string::npos);
  {
    // Acts as the guest until the end of this block. The client handle was opened before, so the
    // right to see the key is judged when the profile is read, not when the handle was opened.
    qvplat::RunAs guest(u"guest");
    EXPECT_EQ(read(WLAN_PROFILE_GET_PLAINTEXT_KEY, &flags).find(u"correct horse"), std::u16string::npos)
        << "not an administrator";
  }
  LPWSTR none = nullptr;
  EXPECT_EQ(w.GetProfile(client, &guid, u"Elsewhere", nullptr, &none, &flags, nullptr),
            static_cast<DWORD>(ERROR_NOT_FOUND));

  // A profile set by the program is kept as the store keeps them.
  DWORD reason = 0;
  // Overwriting is off in this call and the next, so the same profile is accepted once and refused
  // the second time.
  EXPECT_EQ(w.SetProfile(client, &guid, 0, env::ProfileXml(u"Office", u"Office", u"sesame").c_str(), nullptr, FALSE,
                         nullptr, &reason),
            0u);
  EXPECT_EQ(w.SetProfile(client, &guid, 0, env::ProfileXml(u"Office", u"Office", u"sesame").c_str(), nullptr, FALSE,
                         nullptr, &reason),
            static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Overwriting is allowed here, so the refusal can come just from the document itself.
  EXPECT_EQ(w.SetProfile(client, &guid, 0, u"<WLANProfile/>", nullptr, TRUE, nullptr, &reason),
            static_cast<DWORD>(ERROR_BAD_PROFILE));
  LPWSTR office = nullptr;
  ASSERT_EQ(w.GetProfile(client, &guid, u"Office", nullptr, &office, &flags, nullptr), 0u);
  // The key was handed in unprotected, so the store must have changed it before giving the profile
  // back.
  EXPECT_EQ(std::u16string(office).find(u"sesame"), std::u16string::npos);
  w.Free(office);

  // A policy profile says so.
  env::AddProfile(0, env::ProfileXml(u"Corporate", u"Corp", u"policy key"), true);
  read(0, &flags);
  LPWSTR corp = nullptr;
  // Cleared so that the group policy flag seen below was set by this call.
  flags = 0;
  ASSERT_EQ(w.GetProfile(client, &guid, u"Corporate", nullptr, &corp, &flags, nullptr), 0u);
  EXPECT_EQ(flags, static_cast<DWORD>(WLAN_PROFILE_GROUP_POLICY));
  w.Free(corp);
  w.Close(client, nullptr);
}

// A profile is read as XML: its own name and its shared key are found
// whatever prefix, blanks, attributes or comments the writer used, and the
// name of its network (SSIDConfig's) is not its own.
TEST_F(WifiTest, AProfilesNameAndKeyAreReadAsXml) {
  const std::u16string ns = u"http://www.microsoft.com/networking/WLAN/profile/v1";
  // Puts a second <name> inside SSIDConfig as a decoy: a reader that takes whichever name it meets
  // may end up with "Office SSID".
  auto profile = [&](const std::u16string& head, const std::u16string& name, const std::u16string& key) {
    return head + name + u"<SSIDConfig><SSID><name>Office SSID</name></SSID></SSIDConfig>"
                         u"<MSM><security><sharedKey><keyType>passPhrase</keyType>" + key +
           u"</sharedKey></security></MSM></WLANProfile>";
  };
  const std::u16string plain = u"<WLANProfile xmlns=\"" + ns + u"\">";
  // `key` is the raw text between the tags, not the decoded value, because it is searched for in
  // the returned XML. That is why the ampersand stays written as an entity. A null `name` marks a
  // document that has to be refused.
  const struct {
    const char* what;
    std::u16string xml;
    const char16_t* name;  // null: refused
    const char16_t* key;
  } cases[] = {
      {"blanks in the tags", profile(plain, u"<name >Office</name >", u"<protected >false</protected><keyMaterial\n>sesame</keyMaterial>"),
       u"Office", u"sesame"},
      {"a comment and attributes",
       profile(u"<WLANProfile xmlns=\"" + ns + u"\" version=\"1\"><!-- <name>Old</name> -->",
               u"<name xml:lang=\"en\">Office</name>", u"<protected>false</protected><keyMaterial>a&amp;b</keyMaterial>"),
       u"Office", u"a&amp;b"},
      {"its own prefix",
       u"<w:WLANProfile xmlns:w=\"" + ns + u"\"><w:name>Lab</w:name><w:SSIDConfig><w:SSID><w:name>Lab SSID</w:name>"
       u"</w:SSID></w:SSIDConfig><w:MSM><w:security><w:sharedKey><w:protected>false</w:protected>"
       u"<w:keyMaterial>open sesame</w:keyMaterial></w:sharedKey></w:security></w:MSM></w:WLANProfile>",
       u"Lab", u"open sesame"},
      {"its name after its network's", u"<WLANProfile xmlns=\"" + ns + u"\"><SSIDConfig><SSID><name>Net</name></SSID>"
       u"</SSIDConfig><name>Late</name><MSM><security><sharedKey><protected>false</protected><keyMaterial>k2</keyMaterial>"
       u"</sharedKey></security></MSM></WLANProfile>", u"Late", u"k2"},
      {"a DTD", u"<!DOCTYPE WLANProfile [<!ENTITY n \"Office\">]>" + profile(plain, u"<name>&n;</name>",
       u"<keyMaterial>x</keyMaterial>"), nullptr, nullptr},
      {"no XML", u"<WLANProfile><name>Office</name>", nullptr, nullptr},
  };
  Wlan w;
  const GUID guid = env::ConnectedHome(u"Home", u"correct horse");
  DWORD version = 0;
  HANDLE client = nullptr;
  ASSERT_EQ(w.Open(2, nullptr, &version, &client), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DWORD reason = 0;
    // Overwriting is on because several cases share the name Office, and a later one would
    // otherwise be refused as already present.
    const DWORD set = w.SetProfile(client, &guid, 0, c.xml.c_str(), nullptr, TRUE, nullptr, &reason);
    if (!c.name) {
      EXPECT_EQ(set, static_cast<DWORD>(ERROR_BAD_PROFILE));
      continue;
    }
    EXPECT_EQ(set, 0u);
    auto read = [&](DWORD asked) {
      DWORD flags = asked;
      LPWSTR xml = nullptr;
      // Asking by the expected name is what proves which <name> was taken; a profile filed under
      // its network's name would not be found here.
      const DWORD r = w.GetProfile(client, &guid, c.name, nullptr, &xml, &flags, nullptr);
      std::u16string text = r == 0 ? xml : u"";
      if (xml) w.Free(xml);
      return text;
    };
    const std::u16string stored = read(0);
    EXPECT_FALSE(stored.empty()) << "kept under its own name";
    // The check above has already failed in that case; going on with the next case spares two more
    // failures with the same cause.
    if (stored.empty()) continue;
    // The key is looked for between tag ends, as the whole text of an element. A short one such as
    // "k2" could turn up by chance inside the protected form.
    EXPECT_EQ(stored.find(std::u16string(u">") + c.key + u"<"), std::u16string::npos) << "the key protected";
    EXPECT_NE(read(WLAN_PROFILE_GET_PLAINTEXT_KEY).find(std::u16string(u">") + c.key + u"</"), std::u16string::npos);
  }
  w.Close(client, nullptr);
}

// ---- Function Discovery and Windows Connect Now

// A notification that records what it hears and signals each call.
class Sink : public IFunctionDiscoveryNotification, public IWCNConnectNotify {
 public:
  // The class has two COM bases, each with its own IUnknown, so each cast has to pick the matching
  // base. IUnknown gives the same one every time, because COM compares objects by that pointer.
  // The reference is added just when an interface is handed out.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IFunctionDiscoveryNotification) {
      *ppv = static_cast<IFunctionDiscoveryNotification*>(this);
    } else if (riid == IID_IWCNConnectNotify) {
      *ppv = static_cast<IWCNConnectNotify*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Never deletes: the sink lives on the test's stack, and the count is there for the test to
  // read.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE OnUpdate(QueryUpdateAction action, FDQUERYCONTEXT context,
                                     IFunctionInstance* instance) override {
    std::lock_guard guard(lock);
    EXPECT_EQ(action, QUA_ADD);
    EXPECT_EQ(context, 77u);
    // The instance is kept beyond this call, so it needs a reference of its own; the destructor,
    // or a test that clears the list, gives it back.
    instance->AddRef();
    instances.push_back(instance);
    changed.notify_all();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnError(HRESULT, FDQUERYCONTEXT, const WCHAR*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnEvent(DWORD id, FDQUERYCONTEXT, const WCHAR* provider) override {
    std::lock_guard guard(lock);
    // Set under the lock and before the signal, so a waiting test sees it together with the
    // instances announced earlier.
    if (id == FD_EVENTID_SEARCHCOMPLETE) complete = true;
    EXPECT_EQ(std::u16string(provider), u"Microsoft.Networking.WCN");
    changed.notify_all();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectSucceeded() override {
    std::lock_guard guard(lock);
    succeeded = true;
    changed.notify_all();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectFailed(HRESULT hr) override {
    std::lock_guard guard(lock);
    failure = hr;
    changed.notify_all();
    return S_OK;
  }
  // `done` runs with the lock held, so it may read the fields but must not lock again. A call that
  // arrived before the wait began is not missed, since the condition is tested first. False after
  // ten seconds.
  template <class P>
  bool WaitFor(P done) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), done);
  }
  ~Sink() {
    for (IFunctionInstance* i : instances) i->Release();
  }

  // Starts at 1 for the test's own hold, so a value of 1 at the end means that nobody else kept
  // the sink.
  std::atomic<ULONG> refs{1};
  std::mutex lock;
  std::condition_variable changed;
  // Holds one reference for each entry. Whoever clears it has to release the entries first.
  std::vector<IFunctionInstance*> instances;
  bool complete = false, succeeded = false;
  // S_OK means that no failure has been reported; a test using the sink again must set it back.
  HRESULT failure = S_OK;
};

// A device's end of the registration: takes one request and answers it.
class FakeDevice {
 public:
  // Binds and listens before returning, so a connection made before Serve starts waits in the
  // queue instead of being refused. The name must fit into `sun_path` after its first byte.
  explicit FakeDevice(const std::string& name) : name_(name) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The first byte stays zero, which on Linux puts the name in the abstract namespace and leaves
    // no file behind. Such a name has no terminator, so the length given to bind must end exactly
    // at its last character.
    std::memcpy(a.sun_path + 1, name.data(), name.size());
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size()));
    ::listen(fd_, 4);
  }
  // Shutting the socket down wakes a thread still blocked in accept, which then sees an error and
  // returns. Joining first would wait forever if no connection ever came.
  ~FakeDevice() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  // Answers the next request with `status`, or never when `silent`.
  void Serve(uint8_t status, bool silent = false) {
    // Call this once per device: assigning to a thread that is still joinable ends the process.
    thread_ = std::thread([this, status, silent] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string in;
      char buffer[4096];
      // A stream may deliver the request in pieces, so they are collected until it is complete. It
      // consists of one byte, a 4-byte little-endian length and that many bytes: 01 0C 00 00 00
      // announces 12 more, and reading stops at 17.
      for (;;) {
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        in.append(buffer, static_cast<size_t>(n));
        if (in.size() >= 5) {
          // Each byte is made unsigned before it is shifted, since a plain char from 0x80 up could
          // be negative and would set all the higher bits.
          const uint32_t length = static_cast<uint8_t>(in[1]) | static_cast<uint8_t>(in[2]) << 8 |
                                  static_cast<uint8_t>(in[3]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(in[4])) << 24;
          if (in.size() >= 5 + length) break;
        }
      }
      {
        // Stored before the answer goes out, so a test that has heard the result also finds the
        // request.
        std::lock_guard guard(lock_);
        request_ = in;
      }
      // If the other side has already gone, MSG_NOSIGNAL turns the SIGPIPE that would end the
      // process into an ordinary error.
      if (!silent) ::send(c, &status, 1, MSG_NOSIGNAL);
      char rest;
      // Holds the connection open until the other side closes it. In the silent case this is what
      // keeps the caller waiting for an answer.
      while (::recv(c, &rest, 1, 0) > 0) {
      }
      ::close(c);
    });
  }
  // Empty until a request has been read to its end, so a test can poll it to learn that one has
  // arrived.
  std::string Request() {
    std::lock_guard guard(lock_);
    return request_;
  }
  // The "@" is the usual way of writing the leading zero byte of an abstract name. The characters
  // are widened one by one, which is right for ASCII names.
  std::u16string Endpoint() const { return u"@" + std::u16string(name_.begin(), name_.end()); }

 private:
  std::string name_;
  int fd_ = -1;
  std::thread thread_;
  std::mutex lock_;
  std::string request_;
};

qvplat::wifi::SoftAccessPoint Printer(const std::u16string& name, const std::u16string& model,
                                      const std::u16string& endpoint) {
  qvplat::wifi::SoftAccessPoint ap;
  ap.name = name;
  ap.deviceName = u"Quorvel " + name;
  ap.manufacturer = u"Quorvel";
  ap.modelName = model;
  ap.modelNumber = u"7410";
  ap.serialNumber = u"QV7410S0001";
  // The length is given because the address begins with a zero byte, at which a plain C string
  // would end.
  ap.macAddress = std::string("\x00\x80\x92\x1a\x2b\x3c", 6);
  ap.category = WCN_VALUE_DT_CATEGORY_PRINTER;
  ap.configMethods = 0x0084;
  ap.endpoint = endpoint;
  return ap;
}

class WcnTest : public WifiTest {
 protected:
  void SetUp() override {
    WifiTest::SetUp();
    // In a multithreaded apartment the notifications can arrive on other threads without the test
    // running a message loop.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  }
  void TearDown() override {
    // COM is closed before the machine under it is taken down, the reverse of the setup.
    CoUninitialize();
    WifiTest::TearDown();
  }
  // Runs a query of Windows Connect Now's category into `sink`.
  IFunctionInstanceCollectionQuery* Search(Sink& sink, bool softAp, IFunctionDiscovery** discovery) {
    // Created on the first call and reused while the caller keeps the pointer. The caller releases
    // both it and the returned query.
    if (!*discovery) {
      EXPECT_EQ(CoCreateInstance(CLSID_FunctionDiscovery, nullptr, CLSCTX_INPROC_SERVER, IID_IFunctionDiscovery,
                                 reinterpret_cast<void**>(discovery)),
                S_OK);
    }
    // The sink expects this same number back with each instance it is told of.
    FDQUERYCONTEXT context = 77;
    IFunctionInstanceCollectionQuery* query = nullptr;
    EXPECT_EQ((*discovery)->CreateInstanceCollectionQuery(FCTN_CATEGORY_WCN, nullptr, FALSE, &sink, &context, &query),
              S_OK);
    if (softAp) {
      EXPECT_EQ(query->AddQueryConstraint(WCN_QUERY_CONSTRAINT_SOFTAP, u"TRUE"), S_OK);
    }
    IFunctionInstanceCollection* collection = nullptr;
    // E_PENDING is the normal answer here: the search goes on in the background and reports to the
    // sink, which therefore has to outlive it.
    EXPECT_EQ(query->Execute(&collection), E_PENDING);
    // Starts at 9 so that the 0 expected below has to be written by the call.
    DWORD count = 9;
    collection->GetCount(&count);
    EXPECT_EQ(count, 0u) << "the findings come to the notification";
    collection->Release();
    return query;
  }
};

TEST_F(WcnTest, ASoftAccessPointSearchAnnouncesEachDeviceWithItsPropertiesThenItsEnd) {
  qvplat::wifi::PublishSoftAccessPoint(Printer(u"P7410-3C", u"P7410", u"@none"));
  qvplat::wifi::PublishSoftAccessPoint(Printer(u"Other", u"P9000", u"@none"));
  {
    Sink plain;
    IFunctionDiscovery* discovery = nullptr;
    IFunctionInstanceCollectionQuery* query = Search(plain, false, &discovery);
    // An empty list proves something just after the search has said that it is complete.
    ASSERT_TRUE(plain.WaitFor([&] { return plain.complete; }));
    EXPECT_TRUE(plain.instances.empty()) << "soft access points only when asked for";
    // Released inside the block because `plain` is destroyed at its end, and a running query could
    // still call it.
    query->Release();
    discovery->Release();
  }
  Sink sink;
  IFunctionDiscovery* discovery = nullptr;
  IFunctionInstanceCollectionQuery* query = Search(sink, true, &discovery);
  ASSERT_TRUE(sink.WaitFor([&] { return sink.complete; }));
  ASSERT_EQ(sink.instances.size(), 2u);
  std::vector<std::u16string> models;
  for (IFunctionInstance* instance : sink.instances) {
    IPropertyStore* store = nullptr;
    ASSERT_EQ(instance->OpenPropertyStore(STGM_READ, &store), S_OK);
    PROPVARIANT v;
    ASSERT_EQ(store->GetValue(PKEY_WCN_DeviceType_Category, &v), S_OK);
    EXPECT_EQ(v.vt, VT_UINT);
    EXPECT_EQ(v.uintVal, 3u);
    ASSERT_EQ(store->GetValue(PKEY_PNPX_ModelName, &v), S_OK);
    ASSERT_EQ(v.vt, VT_LPWSTR);
    // The text is copied into the vector, so clearing the variant on the next line may free the
    // original.
    models.push_back(v.pwszVal);
    PropVariantClear(&v);
    ASSERT_EQ(store->GetValue(PKEY_PNPX_PhysicalAddress, &v), S_OK);
    ASSERT_EQ(v.vt, VT_VECTOR | VT_UI1);
    // Compared by length, as the address contains a zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(v.caub.pElems), v.caub.cElems), std::string("\x00\x80\x92\x1a\x2b\x3c", 6));
    PropVariantClear(&v);
    // The store was opened for reading, so a write has to be refused.
    EXPECT_EQ(store->SetValue(PKEY_PNPX_ModelName, v), STG_E_ACCESSDENIED);
    store->Release();
  }
  // The devices were published in the opposite order, so the order of names must come from the
  // search.
  EXPECT_EQ(models, (std::vector<std::u16string>{u"P9000", u"P7410"}) ) << "in the order of their names";
  EXPECT_EQ(discovery->RemoveInstance(SVF_SYSTEM, FCTN_CATEGORY_WCN, nullptr, nullptr), S_OK);
  IFunctionInstanceCollectionQuery* other = nullptr;
  EXPECT_EQ(discovery->CreateInstanceCollectionQuery(u"Provider\\Microsoft.Base.PnP", nullptr, FALSE, &sink, nullptr,
                                                     &other),
            E_INVALIDARG);
  query->Release();
  discovery->Release();
  // Checked after the query and the discovery are gone, when any reference they took should have
  // been given back.
  EXPECT_EQ(sink.refs.load(), 1u) << "the search let go of its notification";
}

TEST_F(WcnTest, TheDeviceRegistersWithTheProfileAndPinAndTellsHowItEnded) {
  // Abstract socket names are shared by processes on the host, so the process id keeps parallel
  // runs from meeting at the same name.
  FakeDevice device("qv-wcn-test-" + std::to_string(::getpid()));
  qvplat::wifi::PublishSoftAccessPoint(Printer(u"P7410-3C", u"P7410", device.Endpoint()));
  Sink sink;
  IFunctionDiscovery* discovery = nullptr;
  IFunctionInstanceCollectionQuery* query = Search(sink, true, &discovery);
  ASSERT_TRUE(sink.WaitFor([&] { return sink.complete; }));
  ASSERT_EQ(sink.instances.size(), 1u);
  // Gives a new reference at every call, to be released by the caller. It looks at the sink's
  // first instance at that moment, so it can be used again after a later search.
  auto open = [&] {
    IWCNDevice* wcn = nullptr;
    EXPECT_EQ(sink.instances[0]->QueryService(SID_WcnProvider, IID_IWCNDevice, reinterpret_cast<void**>(&wcn)), S_OK);
    return wcn;
  };
  IWCNDevice* wcn = open();
  ASSERT_NE(wcn, nullptr);

  WCHAR text[65];
  ASSERT_EQ(wcn->GetStringAttribute(WCN_TYPE_DEVICE_NAME, 65, text), S_OK);
  EXPECT_EQ(std::u16string(text), u"Quorvel P7410-3C");
  // "P7410" needs six characters with its terminator; a buffer of three is refused.
  EXPECT_EQ(wcn->GetStringAttribute(WCN_TYPE_MODEL_NAME, 3, text), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  UINT methods = 0;
  EXPECT_EQ(wcn->GetIntegerAttribute(WCN_TYPE_CONFIG_METHODS, &methods), S_OK);
  EXPECT_EQ(methods, 0x84u);
  BYTE mac[6];
  DWORD used = 0;
  ASSERT_EQ(wcn->GetAttribute(WCN_TYPE_MAC_ADDRESS, sizeof mac, mac, &used), S_OK);
  EXPECT_EQ(used, 6u);
  EXPECT_EQ(mac[5], 0x3c);

  // The order matters: a profile and a password have to be set before connecting, and the refusals
  // here and below must not spoil the later success.
  EXPECT_EQ(wcn->Connect(&sink), E_UNEXPECTED) << "no profile or password yet";
  EXPECT_EQ(wcn->SetNetworkProfile(u"<profile/>"), HRESULT_FROM_WIN32(ERROR_BAD_PROFILE));
  const std::u16string profile = env::ProfileXml(u"Home", u"Home", u"correct horse");
  ASSERT_EQ(wcn->SetNetworkProfile(profile.c_str()), S_OK);
  // The PIN is passed as its ASCII digits with an explicit size and no terminator.
  const BYTE pin[] = {'1', '2', '3', '4', '5', '6', '7', '0'};
  ASSERT_EQ(wcn->SetPassword(WCN_PASSWORD_TYPE_PIN, sizeof pin, pin), S_OK);
  device.Serve(qvplat::wifi::kJoined);
  // Success here means just that the attempt has begun; how it ended is told to the sink.
  ASSERT_EQ(wcn->Connect(&sink), S_OK);
  ASSERT_TRUE(sink.WaitFor([&] { return sink.succeeded; }));
  const std::string request = device.Request();
  // After the first byte and the 4-byte length, the PIN's length stands at 5 as 08 00 00 00 and
  // its eight digits at 9 to 16. The profile is searched for in the whole request.
  ASSERT_GE(request.size(), 13u);
  EXPECT_EQ(request[0], 1);
  EXPECT_EQ(request.substr(5, 4), std::string("\x08\x00\x00\x00", 4));
  EXPECT_EQ(request.substr(9, 8), "12345670");
  // The device has to join the network by itself, so its copy carries the key in the clear, unlike
  // a stored profile read back without asking for it.
  EXPECT_NE(request.find("<keyMaterial>correct horse</keyMaterial>"), std::string::npos) << "the enrollee's copy";
  wcn->Release();

  // A device that says the PIN is wrong; then one that never answers, which
  // a release of the device leaves at once, telling nothing.
  FakeDevice refusing("qv-wcn-test-b-" + std::to_string(::getpid()));
  qvplat::wifi::PublishSoftAccessPoint(Printer(u"P7410-3C", u"P7410", refusing.Endpoint()));
  // Clearing the list alone would lose the reference, and releasing without clearing would let the
  // sink's destructor release it again. `complete` is reset too, or the next wait would end at
  // once on the earlier search's signal.
  sink.instances[0]->Release();
  sink.instances.clear();
  sink.complete = false;
  query->Release();
  // Searching again gives an instance made after the new endpoint was published; the first one
  // came from the earlier announcement.
  query = Search(sink, true, &discovery);
  ASSERT_TRUE(sink.WaitFor([&] { return sink.complete; }));
  wcn = open();
  wcn->SetNetworkProfile(profile.c_str());
  wcn->SetPassword(WCN_PASSWORD_TYPE_PIN, sizeof pin, pin);
  refusing.Serve(qvplat::wifi::kWrongPin);
  ASSERT_EQ(wcn->Connect(&sink), S_OK);
  ASSERT_TRUE(sink.WaitFor([&] { return FAILED(sink.failure); }));
  EXPECT_EQ(sink.failure, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  wcn->Release();

  FakeDevice silent("qv-wcn-test-c-" + std::to_string(::getpid()));
  // The device is withdrawn before it is published again with another endpoint, so the search
  // below finds just one.
  qvplat::wifi::WithdrawSoftAccessPoint(u"P7410-3C");
  qvplat::wifi::PublishSoftAccessPoint(Printer(u"P7410-3C", u"P7410", silent.Endpoint()));
  sink.instances[0]->Release();
  sink.instances.clear();
  sink.complete = false;
  query->Release();
  query = Search(sink, true, &discovery);
  ASSERT_TRUE(sink.WaitFor([&] { return sink.complete; }));
  wcn = open();
  wcn->SetNetworkProfile(profile.c_str());
  wcn->SetPassword(WCN_PASSWORD_TYPE_PIN, sizeof pin, pin);
  silent.Serve(0, true);
  // The refused attempt left its error in `failure`. Both results are cleared so that the checks
  // at the end speak of this attempt.
  sink.failure = S_OK;
  sink.succeeded = false;
  ASSERT_EQ(wcn->Connect(&sink), S_OK);
  // The device is released once its request has arrived, which puts the release in the middle of
  // the wait for an answer. Earlier, it might strike before the connection was even made.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (silent.Request().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_FALSE(silent.Request().empty());
  const auto before = std::chrono::steady_clock::now();
  // This drops the last reference the test holds while the attempt is still running. The release
  // itself has to break off the wait, within the two seconds checked next.
  wcn->Release();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_FALSE(sink.succeeded);
  EXPECT_EQ(sink.failure, S_OK);
  query->Release();
  discovery->Release();
}

}  // namespace
