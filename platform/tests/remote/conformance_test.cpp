// The layer's remote calls against a server it did not write: Debian's
// smbd with Samba's own RPC servers (samba-dcerpcd: its registry, service
// manager, spooler, server and workstation services), one for the group,
// in the test program's network namespace. What each call did is read back
// by Samba's own clients (rpcclient, net rpc, and python3-samba where they
// do not show it). Left out, where Samba is not Windows: AddMonitor (Samba
// refuses every monitor), SetPrinter level 8 without a DEVMODE (Samba keeps
// the one it has), the Windows version it tells (always 6.1) and its list
// of services (its own few, the Spooler among them), a driver's previous
// names (Samba keeps none) and the time of day of its date (it keeps the day).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fresh_machine.h"
#include "remote_pcs.h"
#include "test_driver.h"
#include "win/devmode.h"
#include "win/lmshare.h"
#include "win/lmwksta.h"
#include "windows.h"

// Makes the layer's Win32 calls on a real server and then puts the same question to independent
// clients, so a mistake the layer makes alike in sending and receiving still shows. One
// SambaServer runs for the whole group, held in g_server; SambaConformance logs on to its print$
// share around each test and hands the server out through samba(). What a test leaves on the
// server is there for the next one: the driver test counts the drivers, so it has to run before
// the printer test, which adds another. The command-line tools run through Output, whose text the
// tests search with Has or compare whole.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr char kAddress[] = "127.0.0.4";
constexpr char kServer[] = "\\\\127.0.0.4";
constexpr char kPassword[] = "Samba-S1";

// A program's standard output, or "(did not run)"; its exit code in *code.
std::string Output(const std::vector<std::string>& args, int* code = nullptr) {
  // argv needs writable char pointers, so they point into this copy, which has to outlive the
  // spawn.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "(did not run)";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe is close-on-exec, but the descriptor that dup2 makes is not, so the child keeps its
  // end as standard output and nothing else of the pipe.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Error text is dropped: a tool that fails shows up as missing output or by its exit code, never
  // as text that could match.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] has to be a full path.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go before reading starts, or read would never see
  // the end of the output.
  close(out[1]);
  std::string text;
  // One deadline for the whole run, not for each read: poll gets just what is left of the 60
  // seconds, so a program that trickles output cannot stretch it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (char buffer[4096];;) {
    pollfd p{out[0], POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (spawned != 0 || left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = -1;
  if (spawned == 0) {
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  // The code is -1 when the program did not start or was ended by a signal, so a caller that
  // checks for 0 takes both as failure.
  if (code) *code = spawned == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return spawned == 0 ? text : "(did not run)";
}

// A plain, case-sensitive search; an empty part is found in any text.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The group's server: smbd and the RPC servers it starts on demand, its
// printers added by its "addprinter command" as shares of an included
// file (so that the spooler finds them at once).
class SambaServer {
 public:
  // Returns an empty string once the server answers, otherwise the reason it does not. The order
  // matters: the configuration is written first because pdbedit reads it, and the account and the
  // address exist before smbd starts, since smbd binds to that address and the readiness check
  // logs on with that account.
  std::string Start() {
    char folder[] = "/tmp/qv-samba-XXXXXX";
    if (!mkdtemp(folder)) return "no folder for smbd";
    root_ = folder;
    for (const char* sub : {"private", "lock", "state", "cache", "pid", "log", "ncalrpc", "spool", "drivers/x64"})
      fs::create_directories(root_ / sub);
    // Writable for every account, with the sticky bit so that an account can remove just its own
    // files there.
    fs::permissions(root_ / "spool", fs::perms::all | fs::perms::sticky_bit);
    // Creates an empty file, so that the include in smb.conf has something to read before the
    // first printer is added.
    std::ofstream(root_ / "printers.conf");
    // Samba runs this with the printer's name as $1, the share as $2 and the port as $3. The share
    // goes into the section header and the name into "printer name", hence the swapped "$2" "$1".
    // The printed last line is the port Samba then gives the printer. A printer and share both
    // called QvQueue append a section [QvQueue] with the spool folder as its path.
    Write("addprinter.sh", "#!/bin/sh\n# printer share port driver location comment machine\n"
                           "printf '[%s]\\n  path = " + (root_ / "spool").string() +
                               "\\n  printable = yes\\n  printer name = %s\\n' \"$2\" \"$1\" >> " +
                               (root_ / "printers.conf").string() + "\necho \"$3\"\n",
          0755);
    // Clients log on as Administrator, but the account made below is root; this map joins the two.
    Write("users.map", "root = Administrator\n", 0644);
    // With "bind interfaces only", port 445 is taken on this one address, which leaves the other
    // loopback addresses of the namespace free. Neither the printcap nor "load printers" supplies
    // a printer, so the server has just those in printers.conf.
    std::string conf = "[global]\n  netbios name = SAMBA-PC\n  workgroup = WORKGROUP\n  server role = standalone server\n"
                       "  interfaces = " + std::string(kAddress) + "\n  bind interfaces only = yes\n  smb ports = 445\n"
                       "  disable netbios = yes\n  server min protocol = SMB2_02\n  map to guest = never\n"
                       "  load printers = no\n  printing = bsd\n  printcap name = /dev/null\n"
                       "  rpc start on demand helpers = yes\n"
                       // Its service manager keeps the Spooler's state in the worker
                       // process that answers: one worker, one state for every client.
                       "  rpcd_classic:num_workers = 1\n"
                       // Its spooler reads the printers its command added in the worker
                       // that added them.
                       "  rpcd_spoolss:num_workers = 1\n";
    // Moves each of Samba's working folders under root_, so that the run touches no installed
    // Samba. "lock" gives "lock directory = <root>/lock", while "private" gives "private dir =
    // <root>/private"; "ncalrpc" gets the wrong ending here and is put right below.
    for (const char* dir : {"private", "lock", "state", "cache", "pid", "ncalrpc"})
      conf += std::string("  ") + (std::string(dir) == "private" ? "private dir" : std::string(dir) + " directory") +
              " = " + (root_ / dir).string() + "\n";
    conf += "  log file = " + (root_ / "log" / "smbd.log").string() + "\n";
    conf += "  passdb backend = tdbsam:" + (root_ / "private" / "passdb.tdb").string() + "\n";
    conf += "  username map = " + (root_ / "users.map").string() + "\n";
    conf += "  addprinter command = " + (root_ / "addprinter.sh").string() + "\n";
    conf += "  include = " + (root_ / "printers.conf").string() + "\n";
    conf += "[print$]\n  path = " + (root_ / "drivers").string() + "\n  read only = no\n";
    // "ncalrpc directory" is no parameter of its own name: it is "ncalrpc dir".
    size_t at = conf.find("ncalrpc directory");
    conf.replace(at, std::strlen("ncalrpc directory"), "ncalrpc dir");
    Write("smb.conf", conf, 0644);
    Write("client.conf", "[global]\n  client min protocol = SMB2_02\n", 0644);
    int code = 0;
    // pdbedit -t reads the password and its repetition from standard input, so printf writes it
    // twice. The exit code of a shell pipeline is that of its last command, so code tells how
    // pdbedit did, not printf.
    Output({"/usr/bin/sh", "-c",
            "printf '%s\\n%s\\n' '" + std::string(kPassword) + "' '" + std::string(kPassword) +
                "' | /usr/bin/pdbedit -s '" + Conf() + "' -a -t -u root"},
           &code);
    if (code != 0) return "pdbedit did not take the administrator";
    // "replace" also succeeds when the address is already there, where "add" would fail. The comma
    // drops the output and tests the exit code that the call has just set.
    if (Output({"/usr/sbin/ip", "addr", "replace", std::string(kAddress) + "/32", "dev", "lo"}, &code), code != 0)
      return "the address cannot be added";
    std::vector<std::string> args = {"/usr/sbin/smbd", "--foreground", "--no-process-group", "-d1", "-s", Conf()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A process group of its own: smbd signals its whole group as it ends.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = posix_spawn(&smbd_, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return "smbd does not start";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      // Ready means that a logon and an RPC call both succeed, not just that the port is open. The
      // deadline is looked at after a failed attempt, so at least one attempt is made.
      if (Output({"/usr/bin/rpcclient", "-U", Logon(), kAddress, "-c", "getusername"}, &code), code == 0) return {};
      if (std::chrono::steady_clock::now() > deadline) return "smbd does not answer: " + Log();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  void Stop() {
    // smbd_ is -1 until smbd has been started, and kill with -1 would signal every process it may
    // reach; this check also covers a Start that gave up early. smbd is waited for before the
    // search below, so that it cannot start another helper in the meantime.
    if (smbd_ > 0) {
      kill(smbd_, SIGTERM);
      waitpid(smbd_, nullptr, 0);
      smbd_ = -1;
    }
    // The RPC servers smbd started live on alone: ended by their pid file
    // and by the configuration they were started with.
    std::vector<pid_t> left;
    // The folder name from mkdtemp is unique, so a command line that holds the path of this
    // smb.conf belongs to this server. Arguments in cmdline are separated by zero bytes, which the
    // string keeps; the path lies within one argument, so the search still finds it. A process
    // that ends meanwhile reads as empty and does not match.
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(e.path() / "cmdline", std::ios::binary);
      const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (Has(line, Conf())) left.push_back(static_cast<pid_t>(std::stol(name)));
    }
    // All of them get SIGTERM first, so that they shut down side by side. Each then has up to 200
    // waits of 10 ms, about 2 seconds, before SIGKILL; for one already gone that call simply
    // fails.
    for (pid_t pid : left) kill(pid, SIGTERM);
    for (pid_t pid : left) {
      for (int i = 0; i < 200 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      kill(pid, SIGKILL);
    }
    // With an error code, remove_all reports a failure instead of throwing, so a leftover file
    // cannot break the teardown. Setting QV_KEEP_MACHINE keeps the folder, with its log and
    // configuration, for a look afterwards.
    std::error_code ec;
    if (!root_.empty() && !std::getenv("QV_KEEP_MACHINE")) fs::remove_all(root_, ec);
  }

  std::string Conf() const { return (root_ / "smb.conf").string(); }
  std::string Logon() const { return std::string("Administrator%") + kPassword; }
  std::string Log() const {
    std::ifstream in(root_ / "log" / "smbd.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Samba's own clients, logged on as the administrator.
  std::string Rpcclient(const std::string& command) const {
    return Output({"/usr/bin/rpcclient", "-U", Logon(), kAddress, "-c", command});
  }
  std::string NetRpc(std::vector<std::string> args) const {
    args.insert(args.begin(), {"/usr/bin/net", "rpc"});
    args.insert(args.end(), {"-S", kAddress, "-U", Logon()});
    return Output(args);
  }
  // python3-samba's spoolss and winreg clients for what those do not show.
  std::string Python(const std::string& script) const {
    const std::string prelude =
        "from samba import credentials, param, WERRORError\n"
        "from samba.dcerpc import spoolss, winreg, misc\n"
        "lp = param.LoadParm()\nlp.load('" + (root_ / "client.conf").string() + "')\n"
        "creds = credentials.Credentials()\ncreds.guess(lp)\ncreds.set_username('Administrator')\n"
        "creds.set_password('" + kPassword + "')\n";
    return Output({"/usr/bin/python3", "-c", prelude + script});
  }

 private:
  void Write(const std::string& name, const std::string& text, fs::perms mode) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // mode changes.
    std::ofstream(root_ / name) << text;
    fs::permissions(root_ / name, mode);
  }
  // Lets callers pass octal literals such as 0755: the values of fs::perms are the POSIX mode
  // bits, so the cast changes nothing.
  void Write(const std::string& name, const std::string& text, int mode) {
    Write(name, text, static_cast<fs::perms>(mode));
  }
  fs::path root_;
  pid_t smbd_ = -1;
};

// Together these two tell three cases apart. A null g_server means the machine cannot run the
// group, and SetUp skips, giving g_why. A server with text in g_why did not start, and SetUp
// fails. A server with an empty g_why is running.
SambaServer* g_server = nullptr;
std::string g_why;

class SambaConformance : public qvtest::FreshMachine {
 protected:
  static void SetUpTestSuite() {
    g_why = qvtest::EnterPcNetwork();
    // Just the first missing tool is named, and none is looked for once the network has failed,
    // because g_why already holds a reason.
    for (const char* tool : {"/usr/bin/rpcclient", "/usr/bin/net", "/usr/bin/python3"})
      if (g_why.empty() && access(tool, X_OK) != 0)
        g_why = std::string(tool) + " is not installed (scripts/setup.sh installs samba-common-bin and python3-samba)";
    if (!g_why.empty()) return;
    g_server = new SambaServer();
    g_why = g_server->Start();
  }
  static void TearDownTestSuite() {
    // Stop also runs after a Start that failed halfway, which may have left a folder or a running
    // smbd.
    if (g_server) g_server->Stop();
    delete g_server;
    g_server = nullptr;
  }
  void SetUp() override {
    // The base class goes first here and last in TearDown, so the connection is made and cancelled
    // while its machine is in place.
    FreshMachine::SetUp();
    if (!g_server) GTEST_SKIP() << "no Samba server here: " << g_why;
    ASSERT_EQ(g_why, "");
    // The process's logon to the server, as the remote installer makes it.
    NETRESOURCEA r{};
    r.dwType = RESOURCETYPE_DISK;
    std::string share = std::string(kServer) + "\\print$";
    r.lpRemoteName = share.data();
    ASSERT_EQ(WNetAddConnection2A(&r, kPassword, "Administrator", 0), static_cast<DWORD>(NO_ERROR));
  }
  void TearDown() override {
    // googletest calls TearDown even after a skipped or failed SetUp, so there may be no
    // connection to cancel; the result is ignored for that reason. TRUE forces the end even with
    // files still open.
    WNetCancelConnection2A((std::string(kServer) + "\\print$").c_str(), 0, TRUE);
    FreshMachine::TearDown();
  }
  // Valid in a test body only: SetUp skips the test when g_server is null, so the body is not
  // reached then.
  const SambaServer& samba() const { return *g_server; }
};

// Keys and values as Samba's registry keeps them: a value larger than one
// fragment both ways, the size asked first, the missing key and the end of
// an enumeration as Windows tells them.
TEST_F(SambaConformance, RegistryKeysAndValues) {
  HKEY hive = nullptr, key = nullptr;
  ASSERT_EQ(RegConnectRegistryA(kServer, HKEY_LOCAL_MACHINE, &hive), ERROR_SUCCESS);
  DWORD made = 0;
  ASSERT_EQ(RegCreateKeyExA(hive, "SOFTWARE\\QvConformance\\Ports", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &made),
            ERROR_SUCCESS);
  EXPECT_EQ(made, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  std::vector<BYTE> blob(9000);
  // Neighbouring bytes differ and all 256 values occur: 7, 38, 69 and so on, with index 9 wrapping
  // from 286 to 30. The pattern repeats every 256 bytes, so a piece lost or shifted by any other
  // distance shows in the comparison.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<BYTE>(i * 31 + 7);
  const DWORD count = 7410;
  const char text[] = "IP_10.0.0.5";
  // sizeof counts the closing zero, which belongs to a REG_SZ value: 11 characters make 12 bytes.
  ASSERT_EQ(RegSetValueExA(key, "Port", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "Blob", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())), ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueExA(key, "Blob", nullptr, &type, nullptr, &size), ERROR_SUCCESS) << "the size asked first";
  EXPECT_EQ(size, blob.size());
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  std::vector<BYTE> back(100);
  size = static_cast<DWORD>(back.size());
  // A buffer of 100 bytes is too small for 9000: the call has to fail and still put the full size
  // in size, which the next read then uses for its buffer.
  EXPECT_EQ(RegQueryValueExA(key, "Blob", nullptr, &type, back.data(), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, blob.size());
  back.assign(size, 0);
  ASSERT_EQ(RegQueryValueExA(key, "Blob", nullptr, &type, back.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(back, blob);

  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[64];
    // Set anew on each turn, because the call overwrites it with the length of the name it
    // returned; "Port" would leave 4, too little for a longer name. The same holds for chars
    // before the second RegEnumKeyExA.
    DWORD chars = sizeof name;
    const LONG rc = RegEnumValueA(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) {
      EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
      break;
    }
    names.push_back(name);
  }
  // The order in which a registry lists its values is not fixed, so the names are sorted before
  // they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Blob", "Count", "Port"}));
  HKEY missing = nullptr;
  EXPECT_EQ(RegOpenKeyExA(hive, "SOFTWARE\\QvConformance\\Missing", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExA(hive, "SOFTWARE\\QvConformance", 0, KEY_READ, &parent), ERROR_SUCCESS);
  char sub[64];
  DWORD chars = sizeof sub;
  ASSERT_EQ(RegEnumKeyExA(parent, 0, sub, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(sub, "Ports");
  chars = sizeof sub;
  EXPECT_EQ(RegEnumKeyExA(parent, 1, sub, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // Read back by Samba's clients: the texts and numbers, the blob whole.
  const std::string port = samba().NetRpc({"registry", "getvalue", "HKLM\\SOFTWARE\\QvConformance\\Ports", "Port"});
  EXPECT_TRUE(Has(port, "REG_SZ") && Has(port, "IP_10.0.0.5")) << port;
  const std::string number = samba().NetRpc({"registry", "getvalue", "HKLM\\SOFTWARE\\QvConformance\\Ports", "Count"});
  EXPECT_TRUE(Has(number, "REG_DWORD") && Has(number, "7410")) << number;
  // Backslashes pass through two languages: four in this source are two in the Python text and one
  // in the name. The script prints the type, the length and the bytes in hex, so the expected text
  // starts with "3 9000", 3 being REG_BINARY.
  const std::string raw = samba().Python(
      "r = winreg.winreg('ncacn_np:127.0.0.4[\\\\pipe\\\\winreg]', lp, creds)\n"
      "h = r.OpenHKLM(None, 0x02000000)\n"
      "n = winreg.String(); n.name = 'SOFTWARE\\\\QvConformance\\\\Ports'\n"
      "k = r.OpenKey(h, n, 0, 0x02000000)\n"
      "v = winreg.String(); v.name = 'Blob'\n"
      "t, data, size, length = r.QueryValue(k, v, 0, [0] * 10000, 10000, 0)\n"
      "print(t, length, bytes(data[:length]).hex())\n");
  std::string hex;
  for (BYTE b : blob) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  EXPECT_EQ(raw, "3 9000 " + hex + "\n") << raw.substr(0, 200);

  ASSERT_EQ(RegDeleteValueA(key, "Blob"), ERROR_SUCCESS);
  RegCloseKey(key);
  // The key's own handle is closed before the key is deleted. With Ports gone, a further run
  // against the same server would again get REG_CREATED_NEW_KEY above.
  ASSERT_EQ(RegDeleteKeyA(parent, "Ports"), ERROR_SUCCESS);
  RegCloseKey(parent);
  RegCloseKey(hive);
  const std::string after = samba().NetRpc({"registry", "enumerate", "HKLM\\SOFTWARE\\QvConformance"});
  EXPECT_FALSE(Has(after, "Ports")) << after;
}

TEST_F(SambaConformance, TheSpoolerServiceStopsAndStartsAgain) {
  SC_HANDLE manager = OpenSCManagerA(kServer, "ServicesActive", GENERIC_READ);
  ASSERT_NE(manager, nullptr) << GetLastError();
  SC_HANDLE spooler = OpenServiceA(manager, "Spooler", SERVICE_ALL_ACCESS);
  ASSERT_NE(spooler, nullptr) << GetLastError();
  EXPECT_EQ(OpenServiceA(manager, "NoSuchService", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(spooler, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  ASSERT_TRUE(ControlService(spooler, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  // Asked again rather than taken from ControlService, whose status may still show the stop as
  // pending.
  ASSERT_TRUE(QueryServiceStatus(spooler, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  const std::string stopped = samba().NetRpc({"service", "status", "Spooler"});
  EXPECT_TRUE(Has(stopped, "Spooler service is stopped")) << stopped;
  // The group shares this server, so the test has to leave the service running.
  ASSERT_TRUE(StartServiceA(spooler, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(QueryServiceStatus(spooler, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_TRUE(Has(samba().NetRpc({"service", "status", "Spooler"}), "Spooler service is running"));
  CloseServiceHandle(spooler);
  CloseServiceHandle(manager);
}

// Drivers staged in print$ and added at levels 3, 6 and 8; listed back at
// their levels through the layer, and by rpcclient.
TEST_F(SambaConformance, DriversOfLevels3_6And8) {
  char folder[MAX_PATH] = {};
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterDriverDirectoryA(const_cast<LPSTR>(kServer), const_cast<LPSTR>("Windows x64"), 1,
                                         reinterpret_cast<BYTE*>(folder), sizeof folder, &needed))
      << GetLastError();
  EXPECT_TRUE(Has(folder, "\\print$\\x64")) << folder;
  // The files have to be in the share before AddPrinterDriverExA, which is given their names and
  // not their contents. Each file holds its own name as text, so none is empty.
  for (const char* file : {"qvdrv.dll", "qvui.dll", "qv.gpd", "qvhelp.hlp"}) {
    HANDLE h = CreateFileA((std::string(folder) + "\\" + file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << file << " " << GetLastError();
    DWORD put = 0;
    WriteFile(h, file, static_cast<DWORD>(std::strlen(file)), &put, nullptr);
    CloseHandle(h);
  }
  LPSTR server = const_cast<LPSTR>(kServer);
  auto three = qvtest::RemoteTestDriver<DRIVER_INFO_3A>("QV Three");
  three.pHelpFile = const_cast<LPSTR>("qvhelp.hlp");
  // A list of strings ends with an empty one: the written \0 closes the name and the literal's own
  // zero closes the list. The same goes for pszzPreviousNames below.
  three.pDependentFiles = const_cast<LPSTR>("qvhelp.hlp\0");
  ASSERT_TRUE(AddPrinterDriverExA(server, 3, reinterpret_cast<BYTE*>(&three), APD_COPY_NEW_FILES)) << GetLastError();
  auto eight = qvtest::RemoteTestDriver<DRIVER_INFO_8A>("QV Six");
  eight.pszzPreviousNames = const_cast<LPSTR>("QV Older\0");
  eight.ftDriverDate = {0x51D20000u, 0x01D71089u};  // 4 March 2021, 0:00: Samba keeps the day
  eight.dwlDriverVersion = 0x0001000200030004ull;
  eight.pszMfgName = const_cast<LPSTR>("Quorvel");
  eight.pszProvider = const_cast<LPSTR>("Quorvel Ltd.");
  eight.pszHardwareID = const_cast<LPSTR>("quorvelp7410");
  // A level 8 structure begins with the fields of level 6 in the same order, so one variable
  // serves both levels; at level 6 the rest is not read. "QV Eight" then reuses it and carries the
  // same date, version and maker.
  ASSERT_TRUE(AddPrinterDriverExA(server, 6, reinterpret_cast<BYTE*>(&eight), APD_COPY_NEW_FILES)) << GetLastError();
  eight.pName = const_cast<LPSTR>("QV Eight");
  eight.pszPrintProcessor = const_cast<LPSTR>("winprint");
  eight.pszInfPath = const_cast<LPSTR>("C:\\Windows\\INF\\oem7.inf");
  eight.dwPrinterDriverAttributes = 1;
  ASSERT_TRUE(AddPrinterDriverExA(server, 8, reinterpret_cast<BYTE*>(&eight), APD_COPY_NEW_FILES)) << GetLastError();

  // The layer's own reading of Samba's flat answers.
  auto list = [&](DWORD level, std::vector<BYTE>* buffer) {
    DWORD count = 0;
    EnumPrinterDriversA(server, const_cast<LPSTR>("Windows x64"), level, nullptr, 0, &needed, &count);
    buffer->assign(needed, 0);
    if (!EnumPrinterDriversA(server, const_cast<LPSTR>("Windows x64"), level, buffer->data(), needed, &needed, &count))
      count = 0;
    return count;
  };
  std::vector<BYTE> b3, b6, b8;
  const DWORD n3 = list(3, &b3);
  ASSERT_EQ(n3, 3u);
  std::vector<std::string> seen;
  for (DWORD i = 0; i < n3; ++i) {
    const auto& d = reinterpret_cast<const DRIVER_INFO_3A*>(b3.data())[i];
    seen.push_back(std::string(d.pName) + "|" + d.pDriverPath + "|" + (d.pHelpFile ? d.pHelpFile : "") + "|" +
                   (d.pDependentFiles ? d.pDependentFiles : ""));
  }
  std::sort(seen.begin(), seen.end());
  const std::string path = "\\\\127.0.0.4\\print$\\x64\\3\\";
  // Sorted, the names come as "QV Eight", "QV Six", "QV Three", so index 1 is Six and 2 is Three.
  // The files were staged in x64 itself but are listed under x64\3. Six was given neither a help
  // file nor dependent files, hence the two empty fields at its end.
  EXPECT_EQ(seen[1], "QV Six|" + path + "qvdrv.dll||");
  EXPECT_EQ(seen[2], "QV Three|" + path + "qvdrv.dll|" + path + "qvhelp.hlp|" + path + "qvhelp.hlp");
  const DWORD n6 = list(6, &b6);
  ASSERT_EQ(n6, 3u);
  // Entries are found by name, as their order is not assumed; the flag makes the test fail if the
  // loop never meets the driver.
  bool sixSeen = false;
  for (DWORD i = 0; i < n6; ++i) {
    const auto& d = reinterpret_cast<const DRIVER_INFO_6A*>(b6.data())[i];
    if (std::string(d.pName) != "QV Six") continue;
    sixSeen = true;
    EXPECT_EQ(d.ftDriverDate.dwHighDateTime, 0x01D71089u);
    EXPECT_EQ(d.ftDriverDate.dwLowDateTime, 0x51D20000u);
    EXPECT_EQ(d.dwlDriverVersion, 0x0001000200030004ull);
    EXPECT_STREQ(d.pszMfgName, "Quorvel");
    EXPECT_STREQ(d.pszHardwareID, "quorvelp7410");
    EXPECT_STREQ(d.pszProvider, "Quorvel Ltd.");
  }
  EXPECT_TRUE(sixSeen);
  const DWORD n8 = list(8, &b8);
  ASSERT_EQ(n8, 3u);
  bool eightSeen = false;
  for (DWORD i = 0; i < n8; ++i) {
    const auto& d = reinterpret_cast<const DRIVER_INFO_8A*>(b8.data())[i];
    if (std::string(d.pName) != "QV Eight") continue;
    eightSeen = true;
    EXPECT_STREQ(d.pszPrintProcessor, "winprint");
    EXPECT_STREQ(d.pszInfPath, "C:\\Windows\\INF\\oem7.inf");
    EXPECT_EQ(d.dwPrinterDriverAttributes, 1u);
    EXPECT_EQ(d.dwlDriverVersion, 0x0001000200030004ull);
  }
  EXPECT_TRUE(eightSeen);

  // rpcclient's reading of the same drivers.
  const std::string drivers3 = samba().Rpcclient("enumdrivers 3");
  EXPECT_TRUE(Has(drivers3, "Driver Name: [QV Three]") && Has(drivers3, "Helpfile: [" + path + "qvhelp.hlp]"))
      << drivers3;
  const std::string drivers6 = samba().Rpcclient("enumdrivers 6");
  EXPECT_TRUE(Has(drivers6, "Manufacturer Name: [Quorvel]") && Has(drivers6, "Provider: [Quorvel Ltd.]") &&
              Has(drivers6, "Driver Version: [0x0001000200030004]") && Has(drivers6, "Hardware ID: [quorvelp7410]"))
      << drivers6;
  const std::string drivers8 = samba().Rpcclient("enumdrivers 8");
  EXPECT_TRUE(Has(drivers8, "Print Processor: [winprint]") && Has(drivers8, "Inf Path: [C:\\Windows\\INF\\oem7.inf]") &&
              Has(drivers8, "Printer Driver Attributes: [0x1]"))
      << drivers8;
}

// A printer added at level 2 with a DEVMODE and its driver's private
// bytes, read at levels 2 and 8, its DEVMODE set again at level 8.
TEST_F(SambaConformance, APrinterAndItsDevmodeAtLevels2And8) {
  LPSTR server = const_cast<LPSTR>(kServer);
  auto driver = qvtest::RemoteTestDriver<DRIVER_INFO_3A>("QV Queue Driver");
  char folder[MAX_PATH] = {};
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterDriverDirectoryA(server, const_cast<LPSTR>("Windows x64"), 1,
                                         reinterpret_cast<BYTE*>(folder), sizeof folder, &needed));
  for (const char* file : {"qvdrv.dll", "qvui.dll", "qv.gpd"}) {
    HANDLE h = CreateFileA((std::string(folder) + "\\" + file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  ASSERT_TRUE(AddPrinterDriverExA(server, 3, reinterpret_cast<BYTE*>(&driver), APD_COPY_NEW_FILES)) << GetLastError();
  // The DEVMODE with 16 private bytes behind it.
  std::vector<BYTE> devmode(sizeof(DEVMODEA) + 16, 0);
  auto* dm = reinterpret_cast<DEVMODEA*>(devmode.data());
  std::strcpy(reinterpret_cast<char*>(dm->dmDeviceName), "QV Queue Driver");
  dm->dmSpecVersion = DM_SPECVERSION;
  dm->dmSize = sizeof(DEVMODEA);
  dm->dmDriverExtra = 16;
  dm->dmFields = DM_ORIENTATION | DM_COPIES;
  dm->dmOrientation = DMORIENT_LANDSCAPE;
  dm->dmCopies = 2;
  for (int i = 0; i < 16; ++i) devmode[sizeof(DEVMODEA) + i] = static_cast<BYTE>(0xA0 + i);
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>("QvQueue");
  info.pShareName = const_cast<LPSTR>("QvQueue");
  info.pPortName = const_cast<LPSTR>("LPT1:");
  info.pDriverName = const_cast<LPSTR>("QV Queue Driver");
  info.pComment = const_cast<LPSTR>("the conformance queue");
  info.pPrintProcessor = const_cast<LPSTR>("winprint");
  info.pDatatype = const_cast<LPSTR>("RAW");
  info.pDevMode = dm;
  info.Attributes = PRINTER_ATTRIBUTE_SHARED;
  HANDLE printer = AddPrinterA(server, 2, reinterpret_cast<BYTE*>(&info));
  ASSERT_NE(printer, nullptr) << GetLastError();

  // Returns an empty buffer on failure. The structure's pointers lead into the buffer, so two and
  // eight have to stay alive while p2 and p8 are used.
  auto get = [&](DWORD level) {
    GetPrinterA(printer, level, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    if (!needed || !GetPrinterA(printer, level, buffer.data(), needed, &needed)) buffer.clear();
    return buffer;
  };
  // Starts at the dmSize of the DEVMODE that came back, not at sizeof(DEVMODEA), because the
  // public part may have another length. A null pointer gives an empty string, which fails the
  // comparison instead of crashing.
  auto extra = [](const DEVMODEA* d) {
    std::string s;
    for (WORD i = 0; d && i < d->dmDriverExtra; ++i) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", reinterpret_cast<const BYTE*>(d)[d->dmSize + i]);
      s += two;
    }
    return s;
  };
  const std::string given = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
  std::vector<BYTE> two = get(2);
  ASSERT_FALSE(two.empty());
  const auto* p2 = reinterpret_cast<const PRINTER_INFO_2A*>(two.data());
  EXPECT_STREQ(p2->pDriverName, "QV Queue Driver");
  EXPECT_STREQ(p2->pComment, "the conformance queue");
  ASSERT_NE(p2->pDevMode, nullptr);
  EXPECT_EQ(p2->pDevMode->dmCopies, 2);
  EXPECT_EQ(extra(p2->pDevMode), given);
  std::vector<BYTE> eight = get(8);
  ASSERT_FALSE(eight.empty());
  EXPECT_EQ(extra(reinterpret_cast<const PRINTER_INFO_8A*>(eight.data())->pDevMode), given);

  // The DEVMODE set again at level 8.
  dm->dmCopies = 3;
  // New values for the copies and for all 16 bytes, 10 to 1f in place of a0 to af, so that an
  // answer still holding the first DEVMODE cannot pass.
  for (int i = 0; i < 16; ++i) devmode[sizeof(DEVMODEA) + i] = static_cast<BYTE>(0x10 + i);
  PRINTER_INFO_8A global{dm};
  ASSERT_TRUE(SetPrinterA(printer, 8, reinterpret_cast<BYTE*>(&global), 0)) << GetLastError();
  eight = get(8);
  ASSERT_FALSE(eight.empty());
  const auto* p8 = reinterpret_cast<const PRINTER_INFO_8A*>(eight.data());
  EXPECT_EQ(p8->pDevMode->dmCopies, 3);
  EXPECT_EQ(extra(p8->pDevMode), "101112131415161718191a1b1c1d1e1f");
  ClosePrinter(printer);

  const std::string shown = samba().Rpcclient("getprinter QvQueue 2");
  EXPECT_TRUE(Has(shown, "drivername:[QV Queue Driver]") && Has(shown, "comment:[the conformance queue]") &&
              Has(shown, "portname:[LPT1:]"))
      << shown;
  const std::string read = samba().Python(
      "s = spoolss.spoolss('ncacn_np:127.0.0.4[\\\\pipe\\\\spoolss]', lp, creds)\n"
      "u = spoolss.UserLevelCtr(); u.level = 1; u.user_info = spoolss.UserLevel1(); u.user_info.size = 28\n"
      "h = s.OpenPrinterEx('\\\\\\\\127.0.0.4\\\\QvQueue', None, spoolss.DevmodeContainer(), 0x8, u)\n"
      "i, n = s.GetPrinter(h, 8, b'\\0' * 8192, 8192)\n"
      "d = i.devmode\n"
      "print(d.copies, bytes(d.driverextra_data).hex())\n");
  EXPECT_EQ(read, "3 101112131415161718191a1b1c1d1e1f\n") << read;
}

// The shares and the workstation's data, as rpcclient lists them.
TEST_F(SambaConformance, SharesAndTheWorkstation) {
  HMODULE netapi = LoadLibraryA("netapi32.dll");
  ASSERT_NE(netapi, nullptr);
  auto shareEnum = reinterpret_cast<PFN_NetShareEnum>(GetProcAddress(netapi, "NetShareEnum"));
  auto shareInfo = reinterpret_cast<PFN_NetShareGetInfo>(GetProcAddress(netapi, "NetShareGetInfo"));
  auto wksta = reinterpret_cast<PFN_NetWkstaGetInfo>(GetProcAddress(netapi, "NetWkstaGetInfo"));
  auto bufferFree = reinterpret_cast<PFN_NetApiBufferFree>(GetProcAddress(netapi, "NetApiBufferFree"));
  ASSERT_TRUE(shareEnum && shareInfo && wksta && bufferFree);
  std::u16string server = u"\\\\127.0.0.4";
  BYTE* block = nullptr;
  DWORD read = 0, total = 0, resume = 0;
  // MAX_PREFERRED_LENGTH asks for all shares in one answer, so resume needs no second round. The
  // block is allocated by the call and goes back through NetApiBufferFree, here and for the two
  // calls below.
  ASSERT_EQ(shareEnum(server.data(), 2, &block, MAX_PREFERRED_LENGTH, &read, &total, &resume),
            static_cast<DWORD>(NERR_Success));
  const std::string listed = samba().Rpcclient("netshareenumall 2");
  bool printShare = false;
  // Goes one way: what the layer lists has to appear in rpcclient's list. The flag adds that
  // print$ is among them, since an empty list would otherwise pass.
  for (DWORD i = 0; i < read; ++i) {
    const auto& s = reinterpret_cast<SHARE_INFO_2*>(block)[i];
    const std::string name = qvplat::ToUtf8(s.shi2_netname);
    EXPECT_TRUE(Has(listed, "netname: " + name)) << name << " in " << listed;
    if (name == "print$") {
      printShare = true;
      EXPECT_TRUE(Has(listed, "path:\t" + qvplat::ToUtf8(s.shi2_path))) << qvplat::ToUtf8(s.shi2_path);
    }
  }
  EXPECT_TRUE(printShare);
  bufferFree(block);
  std::u16string name = u"print$";
  ASSERT_EQ(shareInfo(server.data(), name.data(), 2, &block), static_cast<DWORD>(NERR_Success));
  EXPECT_EQ(reinterpret_cast<SHARE_INFO_2*>(block)->shi2_type, static_cast<DWORD>(STYPE_DISKTREE));
  bufferFree(block);
  ASSERT_EQ(wksta(server.data(), 100, &block), static_cast<DWORD>(NERR_Success));
  const auto* w = reinterpret_cast<WKSTA_INFO_100*>(block);
  EXPECT_EQ(w->wki100_platform_id, static_cast<DWORD>(PLATFORM_ID_NT));
  const std::string info = samba().Rpcclient("srvinfo");
  EXPECT_TRUE(Has(info, qvplat::ToUtf8(w->wki100_computername))) << info;
  EXPECT_TRUE(Has(info, "platform_id     :\t500")) << info;
  // Freed only now because w points into the block, and the library is released after that because
  // bufferFree is code inside it.
  bufferFree(block);
  FreeLibrary(netapi);
}

}  // namespace
