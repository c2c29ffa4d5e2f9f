// Named pipes between processes of the machine, and the access lists that
// named objects, pipes and keys are made with.
#include <gtest/gtest.h>

#include <thread>

#include "fresh_machine.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "win/pipes.h"
#include "win/sddl.h"
#include "windows.h"
#include "win/processes.h"
#include "win/securitybase.h"

namespace {

// There is no space in this path, so StartChild can put it on the command line without quotes.
constexpr char16_t kChild[] = u"C:\\Tools\\child.exe";
constexpr char16_t kPipe[] = u"\\\\.\\pipe\\QvTest";

// Server and Client open the two ends of the same pipe inside this process; StartChild and
// ExitCodeOf bring in a second process, under another account where a test needs one.
class PipeTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    ASSERT_TRUE(qvplat::InstallProgram(kChild, "qvplat_process_child"));
  }

  // Starts the child (as `account` when given) and gives its process handle.
  HANDLE StartChild(const std::u16string& args, const char16_t* account = nullptr) {
    std::u16string line = std::u16string(kChild) + u" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // When an account is given, the object lives until this function returns, so it covers the
    // start of the process and nothing the test does afterwards. Without an account it stays
    // empty.
    std::optional<qvplat::RunAs> as;
    if (account) as.emplace(account);
    // On failure there are no process or thread handles to close, so the null is returned straight
    // away.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
  }

  // Takes over the handle: it waits for the process, reads the code and closes the handle, which
  // the caller must not use again.
  DWORD ExitCodeOf(HANDLE process) {
    EXPECT_EQ(WaitForSingleObject(process, 15000), WAIT_OBJECT_0);
    // A value that no test here expects, so an unread exit code can't pass for a result.
    DWORD code = 999;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
  }

  // The defaults make a two-way pipe with a single instance and no special access list. A test
  // names only what it wants to differ.
  HANDLE Server(DWORD pipeMode, DWORD instances = 1, LPSECURITY_ATTRIBUTES sa = nullptr, DWORD openFlags = 0) {
    return CreateNamedPipeW(kPipe, PIPE_ACCESS_DUPLEX | openFlags, pipeMode, instances, 0, 0, 1000, sa);
  }

  // Opening the pipe by name is what connects a client. Nothing is retried, so an instance must
  // already be there and free.
  HANDLE Client(DWORD flags = 0) {
    return CreateFileW(kPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
  }
};

// A descriptor whose access list admits only the account this process runs as.
struct OwnerOnly {
  // The list holds its own copy of each SID, while the descriptor below merely points to the list.
  // The object must therefore live while sa is in use, and a copy of it would still point into the
  // original.
  std::vector<BYTE> acl = std::vector<BYTE>(256);
  // Receives the TOKEN_USER and, behind it in the same buffer, the SID that its pointer leads to.
  std::vector<BYTE> user = std::vector<BYTE>(256);
  SECURITY_DESCRIPTOR sd{};
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), &sd, FALSE};
  // Reads the account from the process token and builds the descriptor around it: SID, list with
  // one entry, descriptor, and last the pointer from descriptor to list.
  OwnerOnly() {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD got = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &got));
    CloseHandle(token);
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    auto* list = reinterpret_cast<PACL>(acl.data());
    // The list is told its full 256 bytes, which leaves room for a further entry; the named event
    // test adds one.
    EXPECT_TRUE(InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION));
    EXPECT_TRUE(AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, sid));
    EXPECT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    // The first TRUE says that a list is present; the last FALSE says that it was set on purpose
    // and not by default.
    EXPECT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, list, FALSE));
  }
};

TEST_F(PipeTest, ServerAndClientInTwoProcessesExchangeMessages) {
  HANDLE server = Server(PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  HANDLE child = StartChild(u"pipe-client \\\\.\\pipe\\qvtest hello");  // names ignore case
  ASSERT_NE(child, nullptr);
  // The child may arrive before or after this call. If it was first, the call returns false with
  // ERROR_PIPE_CONNECTED, which is just as good a connection.
  if (!ConnectNamedPipe(server, nullptr)) {
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));
  }
  ULONG pid = 0;
  ASSERT_TRUE(GetNamedPipeClientProcessId(server, &pid));
  EXPECT_EQ(pid, GetProcessId(child));
  ASSERT_TRUE(GetNamedPipeServerProcessId(server, &pid));
  EXPECT_EQ(pid, GetCurrentProcessId());
  char16_t request[64];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(server, request, sizeof request, &got, nullptr));
  // The count is in bytes and the text in two-byte units: a request of 10 bytes has 5 characters.
  std::u16string answer = u"echo:" + std::u16string(request, got / 2);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(server, answer.data(), static_cast<DWORD>(answer.size() * 2), &put, nullptr));
  // The child is waited for before disconnecting, because a disconnect throws away whatever the
  // client has not read yet.
  EXPECT_EQ(ExitCodeOf(child), 0u);
  EXPECT_TRUE(DisconnectNamedPipe(server));
  CloseHandle(server);
}

TEST_F(PipeTest, MessagesKeepTheirBoundariesBytesDoNot) {
  // Both ends are in one thread here. That works because the writes are small and the pipe holds
  // them until they are read.
  HANDLE server = Server(PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE);
  HANDLE client = Client();
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  ULONG pid = 0;
  ASSERT_TRUE(GetNamedPipeServerProcessId(client, &pid));
  EXPECT_EQ(pid, GetCurrentProcessId());
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(client, "abc", 3, &n, nullptr));
  ASSERT_TRUE(WriteFile(client, "defgh", 5, &n, nullptr));
  // In a message pipe a write of no bytes is still a message, and the last read below has to see
  // it.
  ASSERT_TRUE(WriteFile(client, "", 0, &n, nullptr));
  // Four bytes on purpose: "abc" fits, while "defgh" needs two reads, giving "defg" and then "h".
  char buffer[4];
  ASSERT_TRUE(ReadFile(server, buffer, 4, &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "abc");
  EXPECT_FALSE(ReadFile(server, buffer, 4, &n, nullptr));  // the rest stays for the next read
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(std::string(buffer, n), "defg");
  ASSERT_TRUE(ReadFile(server, buffer, 4, &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "h");
  ASSERT_TRUE(ReadFile(server, buffer, 4, &n, nullptr));
  EXPECT_EQ(n, 0u);  // the empty message
  CloseHandle(client);
  // Once the client is gone, the two directions fail differently: reading reports a broken pipe,
  // writing reports that the pipe is closing.
  EXPECT_FALSE(ReadFile(server, buffer, 4, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_FALSE(WriteFile(server, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
  CloseHandle(server);

  server = Server(PIPE_TYPE_BYTE);
  client = Client();
  ASSERT_TRUE(WriteFile(client, "abc", 3, &n, nullptr));
  ASSERT_TRUE(WriteFile(client, "def", 3, &n, nullptr));
  DWORD mode = PIPE_READMODE_MESSAGE;
  EXPECT_FALSE(SetNamedPipeHandleState(server, &mode, nullptr, nullptr));  // a byte pipe has no messages
  // A read from a byte pipe may return fewer bytes than asked for, or bytes from both writes
  // together, so the pieces are gathered until all six are there.
  std::string all;
  while (all.size() < 6 && ReadFile(server, buffer, 4, &n, nullptr)) all.append(buffer, n);
  EXPECT_EQ(all, "abcdef");
  CloseHandle(client);
  CloseHandle(server);
}

TEST_F(PipeTest, RefusalsCarryThePipeErrors) {
  char byte = 0;
  DWORD n = 0;
  // With no instance of the name, opening and waiting both fail at once as not found; the wait
  // does not use its 10 ms.
  EXPECT_EQ(Client(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(WaitNamedPipeW(kPipe, 10));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A pipe's name must begin with \\.\pipe\, so this one is refused for its form.
  EXPECT_EQ(CreateNamedPipeW(u"\\\\.\\nopipe\\x", PIPE_ACCESS_DUPLEX, 0, 1, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  // Zero is not a valid number of instances.
  EXPECT_EQ(CreateNamedPipeW(kPipe, PIPE_ACCESS_DUPLEX, 0, 0, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateNamedPipeW(kPipe, PIPE_ACCESS_DUPLEX, PIPE_READMODE_MESSAGE, 1, 0, 0, 0, nullptr),
            INVALID_HANDLE_VALUE);  // message reads of a byte pipe
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  HANDLE server = Server(PIPE_TYPE_BYTE);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  // The instance exists but has no client yet, which is a different error from a client that has
  // left.
  EXPECT_FALSE(ReadFile(server, &byte, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_LISTENING));
  EXPECT_EQ(Server(PIPE_TYPE_BYTE), INVALID_HANDLE_VALUE);  // its one instance exists
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
  // With the flag that insists on being first, the same situation is reported as denied access and
  // not as a busy pipe.
  EXPECT_EQ(Server(PIPE_TYPE_BYTE, 1, nullptr, FILE_FLAG_FIRST_PIPE_INSTANCE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  HANDLE client = Client();
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ConnectNamedPipe(server, nullptr));  // it came before the call
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));
  EXPECT_EQ(Client(), INVALID_HANDLE_VALUE);  // the one instance is taken
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
  // Now the pipe exists but stays taken, so the wait runs its 30 ms and reports a time-out, unlike
  // the earlier wait for a missing pipe.
  EXPECT_FALSE(WaitNamedPipeW(kPipe, 30));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
  // A client asking for writing of a pipe that only sends is refused.
  CloseHandle(client);
  CloseHandle(server);
  // Outbound is seen from the server: it writes and clients read. Client asks for both directions
  // and is refused, and the instance stays free for the read-only open that follows.
  server = CreateNamedPipeW(kPipe, PIPE_ACCESS_OUTBOUND, 0, 1, 0, 0, 0, nullptr);
  EXPECT_EQ(Client(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  client = CreateFileW(kPipe, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(client, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFile(client, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(client);
  CloseHandle(server);
}

// Takes one OVERLAPPED through a cancelled connect, a completed connect and a read. It may be used
// again only after the operation before it has finished.
TEST_F(PipeTest, OverlappedWaitsTimeOutAndComplete) {
  HANDLE server = Server(PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, nullptr, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(ConnectNamedPipe(server, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 50), static_cast<DWORD>(WAIT_TIMEOUT));  // nobody came in time
  DWORD n = 0;
  // FALSE asks without waiting, so an unfinished operation is reported as incomplete.
  EXPECT_FALSE(GetOverlappedResult(server, &ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  ASSERT_TRUE(CancelIo(server));
  // TRUE waits until the cancelled operation has really ended; after that the structure is free
  // for the next one.
  EXPECT_FALSE(GetOverlappedResult(server, &ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));

  // Starting a new operation resets the event, so the cancelled one's signal can't be taken for a
  // connection.
  EXPECT_FALSE(ConnectNamedPipe(server, &ov));
  HANDLE client = Client();
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  ASSERT_EQ(WaitForSingleObject(ov.hEvent, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetOverlappedResult(server, &ov, &n, FALSE));

  // A read waits for its message, in the background.
  char buffer[16];
  // The byte count comes later from GetOverlappedResult, so none is asked for here. The buffer and
  // ov must stay in place until the read is done.
  EXPECT_FALSE(ReadFile(server, buffer, sizeof buffer, nullptr, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 30), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(WriteFile(client, "ping", 4, &n, nullptr));
  ASSERT_EQ(WaitForSingleObject(ov.hEvent, 5000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetOverlappedResult(server, &ov, &n, TRUE));
  EXPECT_EQ(std::string(buffer, n), "ping");
  CloseHandle(client);
  CloseHandle(server);
  CloseHandle(ov.hEvent);
}

TEST_F(PipeTest, PipeWhoseAccessListAdmitsOnlyItsOwnerRefusesAnotherAccount) {
  OwnerOnly owner;
  HANDLE server = Server(PIPE_TYPE_BYTE, 2, &owner.sa);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  // The child hands back the error of its attempt as its exit code. The refused attempt does not
  // use up the instance: the next child, under this process's own account, gets in.
  EXPECT_EQ(ExitCodeOf(StartChild(u"pipe-open \\\\.\\pipe\\QvTest", u"Guest")),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ExitCodeOf(StartChild(u"pipe-open \\\\.\\pipe\\QvTest")), 0u);
  CloseHandle(server);

  // A null access list lets every account in.
  SECURITY_DESCRIPTOR open{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
  // A list that is marked present but null grants everything. An empty list would do the opposite
  // and admit nobody.
  ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
  SECURITY_ATTRIBUTES sa{sizeof sa, &open, FALSE};
  server = Server(PIPE_TYPE_BYTE, 2, &sa);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ExitCodeOf(StartChild(u"pipe-open \\\\.\\pipe\\QvTest", u"Guest")), 0u);
  CloseHandle(server);
}

TEST_F(PipeTest, NamedEventOpenedByAnotherAccountForWaitingOnlyCannotBeSet) {
  // Everyone may wait on it; only its owner may change it.
  OwnerOnly owner;
  PSID everyone = nullptr;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
  // The entry goes into the list that the descriptor already points to, so the descriptor needs no
  // change. It must be added before the event is created.
  ASSERT_TRUE(AddAccessAllowedAce(reinterpret_cast<PACL>(owner.acl.data()), ACL_REVISION, SYNCHRONIZE, everyone));
  // The entry keeps a copy of the SID, so the original can be freed at once.
  FreeSid(everyone);
  HANDLE event = CreateEventW(&owner.sa, TRUE, FALSE, u"Global\\QvTestEvent");
  ASSERT_NE(event, nullptr);

  EXPECT_EQ(ExitCodeOf(StartChild(u"set-event Global\\QvTestEvent", u"Guest")),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  {
    // The braces end the guest's turn, so the child started after them runs under the owner's
    // account again.
    qvplat::RunAs guest(u"Guest");
    HANDLE waiting = OpenEventW(SYNCHRONIZE, FALSE, u"Global\\QvTestEvent");
    ASSERT_NE(waiting, nullptr);
    // The handle was opened for waiting alone. Setting needs a right that it lacks, and the next
    // wait shows that the event is still unset.
    EXPECT_FALSE(SetEvent(waiting));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(WaitForSingleObject(waiting, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(waiting);
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Global\\QvTestEvent"), nullptr);  // asks for every right
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  EXPECT_EQ(ExitCodeOf(StartChild(u"set-event Global\\QvTestEvent")), 0u);
  // The event was set in another process and seen here, so both names led to the same object.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  CloseHandle(event);
}

TEST_F(PipeTest, AccessListsInTextAndOnNewKeys) {
  // A deny entry for one account shuts it out while others get in.
  std::u16string sddl = u"D:(D;;GA;;;" + qvplat::AccountSid(u"Guest") + u")(A;;GA;;;WD)";
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr));
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  HANDLE mutex = CreateMutexW(&sa, FALSE, u"QvTestMutex");
  ASSERT_NE(mutex, nullptr);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvTest", 0, nullptr, 0, KEY_ALL_ACCESS, &sa, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // The mutex and the key keep their own protection, so the text's converted descriptor can be
  // freed before the accounts try them.
  LocalFree(sd);
  // Guest meets the deny entry on both objects; Operator passes it and is let in by the entry for
  // everyone.
  for (const char16_t* account : {u"Guest", u"Operator"}) {
    qvplat::RunAs as(account);
    const bool guest = std::u16string(account) == u"Guest";
    HANDLE other = OpenMutexW(SYNCHRONIZE, FALSE, u"QvTestMutex");
    EXPECT_EQ(other == nullptr, guest) << qvplat::ToUtf8(account);
    if (other) CloseHandle(other);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvTest", 0, KEY_READ, &k),
              guest ? ERROR_ACCESS_DENIED : ERROR_SUCCESS)
        << qvplat::ToUtf8(account);
    if (k) RegCloseKey(k);
  }
  CloseHandle(mutex);

  // A damaged descriptor is refused, not taken as none.
  SECURITY_ATTRIBUTES bad{sizeof bad, nullptr, FALSE};
  // The last member is the offset of the access list, and it points far beyond this small
  // structure. Taking the list as missing would create the event without protection, so the call
  // must fail.
  SECURITY_DESCRIPTOR_RELATIVE rel{1, 0, SE_DACL_PRESENT | SE_SELF_RELATIVE, 0, 0, 0, 0x7FFFFFFF};
  bad.lpSecurityDescriptor = &rel;
  EXPECT_EQ(CreateEventW(&bad, TRUE, FALSE, u"QvBadEvent"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SECURITY_DESCR));
}

TEST_F(PipeTest, SidsAccountsAndDescriptorLayouts) {
  PSID sid = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-32-544", &sid));
  // A SID takes 8 bytes and 4 more for each sub-authority: 32 and 544 make two, so 8 + 2 x 4 = 16.
  EXPECT_EQ(GetLengthSid(sid), 16u);
  LPWSTR text = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(sid, &text));
  EXPECT_EQ(std::u16string(text), u"S-1-5-32-544");
  LocalFree(text);
  LocalFree(sid);
  // Each text breaks the form in its own way: no authority, an empty last part, a wrong first
  // letter, and a part that is not a number.
  for (const char16_t* bad : {u"S-1", u"S-1-5-", u"X-1-5", u"S-1-5-x"}) {
    EXPECT_FALSE(ConvertStringSidToSidW(bad, &sid)) << qvplat::ToUtf8(bad);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
  }

  // The machine's user by name and back.
  BYTE buffer[SECURITY_MAX_SID_SIZE];
  // The SID's size counts bytes and the domain's counts characters. The calls overwrite both with
  // what they used, which is why the domain size is set anew before the next lookup.
  DWORD sidSize = sizeof buffer, domainSize = 32;
  char16_t domain[32], name[32];
  SID_NAME_USE use;
  ASSERT_TRUE(LookupAccountNameW(nullptr, qvplat::CurrentUserName().c_str(), buffer, &sidSize, domain, &domainSize, &use));
  DWORD nameSize = 32;
  domainSize = 32;
  ASSERT_TRUE(LookupAccountSidW(nullptr, buffer, name, &nameSize, domain, &domainSize, &use));
  EXPECT_EQ(std::u16string(name), qvplat::CurrentUserName());
  EXPECT_FALSE(LookupAccountNameW(nullptr, u"Nobody At All", buffer, &sidSize, domain, &domainSize, &use));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NONE_MAPPED));

  // An access list too small for its entry, and the self-relative copy of a descriptor.
  BYTE small[16];
  ASSERT_TRUE(InitializeAcl(reinterpret_cast<PACL>(small), sizeof small, ACL_REVISION));
  EXPECT_FALSE(AddAccessAllowedAce(reinterpret_cast<PACL>(small), ACL_REVISION, GENERIC_ALL, buffer));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALLOTTED_SPACE_EXCEEDED));
  OwnerOnly owner;
  DWORD size = 0;
  // The first call has no buffer: it fails on purpose and leaves the needed size, which the second
  // call is then given.
  EXPECT_FALSE(MakeSelfRelativeSD(&owner.sd, nullptr, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> relative(size);
  ASSERT_TRUE(MakeSelfRelativeSD(&owner.sd, relative.data(), &size));
  EXPECT_TRUE(IsValidSecurityDescriptor(relative.data()));
  EXPECT_EQ(GetSecurityDescriptorLength(relative.data()), size);
  // The copy protects as the original does.
  SECURITY_ATTRIBUTES sa{sizeof sa, relative.data(), FALSE};
  HANDLE event = CreateEventW(&sa, FALSE, FALSE, u"QvRelative");
  ASSERT_NE(event, nullptr);
  {
    qvplat::RunAs guest(u"Guest");
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"QvRelative"), nullptr);
  }
  CloseHandle(event);
}

}  // namespace
