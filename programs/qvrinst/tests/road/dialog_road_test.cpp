// The remote road as the installation package drives it, with the
// installer dialog library's pages in front of the user: the remote-PC page
// (the user types each PC, its administrator and password and adds it; the
// package checks it with the remote installer and lists it), the progress
// page while the remote installer's procedures run, the error question when
// a PC fails (answered Skip: the next PC), and the restart question when the
// utilities' set-up asks for a restart (answered "now": the PC restarts). In
// each of the three languages the pages are looked at in, on PCs of the test
// program's own network namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "qvinst/DialogRecords.h"
#include "qvinst/discovery_records.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "remote_media.h"
#include "remote_pcs.h"
#include "test_window.h"
#include "ui_driver.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using namespace qvinst;

// ---- The package's texts, in the three languages

struct Language {
  int id;
  const char* tag;
};
constexpr Language kLanguages[] = {{1033, "1033"}, {1041, "1041"}, {2052, "2052"}};
void PrintTo(const Language& language, std::ostream* out) { *out << language.tag; }

std::u16string T(int language, const char* key) {
  struct Text {
    const char* key;
    const char16_t *en, *ja, *zh;
  };
  static const Text texts[] = {
      {"add", u"Add", u"追加", u"添加"},
      {"next", u"Next", u"次へ", u"下一步"},
      {"remote_title", u"Remote Installation", u"リモート インストール", u"远程安装"},
      {"remote_flow", u"Add the computers to install on", u"インストール先のコンピューターを追加してください",
       u"请添加要安装的计算机"},
      {"pc", u"Computer:", u"コンピューター:", u"计算机:"},
      {"user", u"User:", u"ユーザー:", u"用户:"},
      {"password", u"Password:", u"パスワード:", u"密码:"},
      {"browse", u"Browse", u"参照", u"浏览"},
      {"pcs", u"Computers to install on:", u"インストール先のコンピューター:", u"要安装的计算机:"},
      {"ok", u"OK", u"OK", u"确定"},
      {"return", u"Return", u"戻る", u"返回"},
      {"exit", u"Exit", u"終了", u"退出"},
      {"exitq", u"Do you want to exit the installation?", u"インストールを終了しますか?", u"是否退出安装?"},
      {"progress", u"Installing on Remote Computers", u"リモート コンピューターにインストール中",
       u"正在安装到远程计算机"},
      {"copying", u"Copying the files...", u"ファイルをコピーしています...", u"正在复制文件..."},
      {"drivers", u"Installing the printer driver...", u"プリンター ドライバーをインストールしています...",
       u"正在安装打印机驱动程序..."},
      {"err_q", u"The installation on PC-B failed.", u"PC-B へのインストールに失敗しました。",
       u"在 PC-B 上安装失败。"},
      {"skip", u"Skip this computer and go on", u"このコンピューターをスキップして続ける", u"跳过此计算机并继续"},
      {"stop", u"Cancel the installation", u"インストールを中止する", u"取消安装"},
      {"same", u"Do the same for the other computers", u"ほかのコンピューターにも同じ操作を行う",
       u"对其他计算机执行相同操作"},
      {"reboot_msg", u"PC-A must be restarted to finish the installation.",
       u"インストールを完了するには PC-A を再起動する必要があります。", u"必须重新启动 PC-A 才能完成安装。"},
      {"reboot_q", u"Restart the computer?", u"コンピューターを再起動しますか?", u"是否重新启动计算机?"},
      {"reboot_now", u"Restart it now", u"今すぐ再起動する", u"立即重新启动"},
      {"reboot_later", u"Restart it later", u"後で再起動する", u"稍后重新启动"},
  };
  for (const Text& t : texts)
    if (std::strcmp(t.key, key) == 0) return language == 1041 ? t.ja : language == 2052 ? t.zh : t.en;
  return u"?";
}

template <size_t N>
void Put(char16_t (&slot)[N], const std::u16string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.data(), n, slot);
  std::fill(slot + n, slot + N, 0);
}

RemotePCDialogInfo RemotePageTexts(int language) {
  RemotePCDialogInfo info{};
  Put(info.text[0], T(language, "add"));
  Put(info.text[1], u"Remove");
  Put(info.text[2], T(language, "next"));
  Put(info.text[4], T(language, "remote_title"));
  Put(info.text[5], T(language, "remote_flow"));
  Put(info.text[6], T(language, "pc"));
  Put(info.text[7], T(language, "user"));
  Put(info.text[8], T(language, "password"));
  Put(info.text[9], T(language, "browse"));
  Put(info.text[10], T(language, "pcs"));
  Put(info.text[15], u"The computer name is too long.");
  Put(info.text[16], u"The user name is too long.");
  Put(info.text[17], u"The password is too long.");
  Put(info.text[21], T(language, "ok"));
  Put(info.text[22], T(language, "return"));
  Put(info.text[23], T(language, "exit"));
  Put(info.text[26], T(language, "exitq"));
  return info;
}

ProgressDialogInfo ProgressTexts(int language) {
  ProgressDialogInfo info{};
  Put(info.text[0], T(language, "progress"));
  Put(info.text[1], T(language, "copying"));
  Put(info.text[2], T(language, "drivers"));
  return info;
}

RemoteErrorInfo ErrorTexts(int language) {
  RemoteErrorInfo info{};
  Put(info.text[0], T(language, "err_q"));
  Put(info.text[1], T(language, "ok"));
  Put(info.text[2], T(language, "same"));
  Put(info.text[3], T(language, "skip"));
  Put(info.text[4], T(language, "stop"));
  info.checked = 0;
  info.choice = 0;  // the package proposes to cancel
  return info;
}

RemoteRebootInfo RebootTexts(int language) {
  RemoteRebootInfo info{};
  Put(info.text[0], T(language, "reboot_msg"));
  Put(info.text[1], T(language, "reboot_q"));
  Put(info.text[2], T(language, "ok"));
  Put(info.text[3], T(language, "same"));
  Put(info.text[4], T(language, "reboot_now"));
  Put(info.text[5], T(language, "reboot_later"));
  info.checked = 0;
  info.choice = 0;  // the package proposes later
  return info;
}

// ---- The user, on windows of the dialog library's threads

// The visible top-level window of this process with the control `id`.
HWND ShownWith(int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process != GetCurrentProcessId() || !IsWindowVisible(w) || !GetDlgItem(w, s->id)) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Waits, without a fixed pause, until `ready` holds or the limit passes.
bool WaitFor(const std::function<bool()>& ready, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void PostClick(HWND target) {
  RECT r{};
  GetClientRect(target, &r);
  const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
  PostMessageW(target, WM_MOUSEMOVE, 0, at);
  PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(target, WM_LBUTTONUP, 0, at);
}

// Characters typed into a field, as the keyboard gives them.
void TypeInto(HWND field, const std::string& text) {
  for (char c : text) PostMessageW(field, WM_CHAR, static_cast<WPARAM>(c), 1);
}

std::u16string TextOf(HWND dialog, int id) { return qvtest::ui::TextOf(GetDlgItem(dialog, id)); }

void Shot(HWND window, const std::string& name) {
  EXPECT_TRUE(qvtest::ui::WaitUntilDrawn(window, 10000)) << name;
  qvtest::Screenshot(window, name);
}

// Acts as the user on a question the dialog library shows while the
// package's thread waits in the export that shows it.
class User {
 public:
  User(int id, std::function<void(HWND)> act)
      : thread_([this, id, act = std::move(act)] {
          HWND w = nullptr;
          if (!WaitFor([&] { return (w = ShownWith(id)) != nullptr; })) return;
          act(w);
          acted = true;
        }) {}
  ~User() { thread_.join(); }
  std::atomic<bool> acted{false};

 private:
  std::thread thread_;
};

// Pixels of white (the questions' text) inside a control of a question,
// which paints its large line last: the picture waits for it.
bool WhiteTextIn(HWND question, int id) {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  if (!qvplat::WindowPixels(question, &pixels, &width, &height)) return false;
  RECT box{};
  GetWindowRect(GetDlgItem(question, id), &box);
  POINT origin{0, 0};
  ClientToScreen(question, &origin);
  for (int y = std::max(0, int(box.top - origin.y)); y < std::min(height, int(box.bottom - origin.y)); ++y)
    for (int x = std::max(0, int(box.left - origin.x)); x < std::min(width, int(box.right - origin.x)); ++x)
      if ((pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF) == 0xFFFFFF) return true;
  return false;
}

// ---- The package

// The queues of a PC's spooler.
std::vector<std::string> PrinterNames(const char* pc) {
  DWORD needed = 0, count = 0;
  EnumPrintersA(PRINTER_ENUM_NAME, const_cast<LPSTR>(pc), 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  std::vector<std::string> names;
  if (!EnumPrintersA(PRINTER_ENUM_NAME, const_cast<LPSTR>(pc), 1, buffer.data(), needed, &needed, &count))
    return names;
  for (DWORD i = 0; i < count; ++i) names.push_back(reinterpret_cast<const PRINTER_INFO_1A*>(buffer.data())[i].pName);
  return names;
}

// The remote-PC page's controls, the progress page's bar, the questions'.
constexpr int kPcField = 3085, kUserField = 3027, kPasswordField = 3203, kPcList = 3086, kAddButton = 4,
              kNextButton = 3004, kProgressBar = 3020, kErrorButton = 3140, kErrorSkip = 3040,
              kRebootButton = 3126, kRebootNow = 3032;

// A PC of the package's list: the name CheckRemotePc resolved, the
// administrator and the password the user typed.
struct ListedPc {
  std::string name, user, password;
};

class Module {
 public:
  explicit Module(const char16_t* path) : module_(LoadLibraryW(path)) {}
  ~Module() {
    if (module_) FreeLibrary(module_);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  bool loaded() const { return module_ != nullptr; }
  template <class Fn>
  Fn Get(const char* name) const {
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }

 private:
  HMODULE module_;
};

class DialogRoadTest : public qvtest::RemotePcTest, public ::testing::WithParamInterface<Language> {
 protected:
  void SetUp() override {
    RemotePcTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The remote waits at a tenth of their pace, the dialogs' animations at
    // a hundredth.
    SetPace("SOFTWARE\\Quorvel\\Remote Install", 10);
    SetPace("SOFTWARE\\Quorvel\\InstallDialogs", 1);
    media_ = root() / "c" / "Media";
    qvtest::MakeRemoteMedia(media_);
    // The utilities' helper and set-up; the set-up asks for a restart.
    ASSERT_TRUE(qvplat::InstallProgram32(u"C:\\Media\\Setup\\qvriluh.exe", "qvriluh"));
    ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Media\\Setup\\setup.exe", "qvrinst_setup_standin"));
    qvtest::PutSetupFile(media_, "standin.ini",
                         "[Script]\nProduct={P7410}\nLanguages=0409,0411,0804\n[Install]\nStatusMonitor=1\n"
                         "[Reboot]\nReboot=1\n");
    // The dialog library copied into the set-up's folder, as the package has it.
    std::error_code ec;
    fs::create_directories(root() / "c" / "Setup", ec);
    fs::copy_file(qvplat::ModuleOutputDir() / "instdialogs.so", root() / "c" / "Setup" / "instdialogs.dll",
                  fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  static void SetPace(const char* keyName, DWORD percent) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExA(key, "PacePercent", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&percent), sizeof percent);
    RegCloseKey(key);
  }
  // A PC whose programs folders its system names, and whose service starts
  // the helper the remote installer leaves there.
  qvtest::RemotePc* StartUtilitiesPc(const qvtest::PcDescription& d) {
    qvtest::RemotePc* pc = StartPc(d);
    if (!pc) return nullptr;
    pc->OnMachine([] {
      for (auto [view, dir] : {std::pair{KEY_WOW64_64KEY, "C:\\Program Files"},
                               std::pair{KEY_WOW64_32KEY, "C:\\Program Files (x86)"}}) {
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, nullptr, 0,
                        KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
        RegSetValueExA(key, "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir),
                       static_cast<DWORD>(strlen(dir) + 1));
        RegCloseKey(key);
      }
    });
    EXPECT_EQ(pc->RunService("QvJobStarter", "qvrinst_jobstarter"), "");
    return pc;
  }
  std::string Tag() const { return GetParam().tag; }
  fs::path media_;
};

TEST_P(DialogRoadTest, ThePcsAreTypedListedAndInstalledWithTheQuestionsAnswered) {
  const int language = GetParam().id;
  qvtest::PcDescription a, b;
  b.name = "PC-B";
  b.address = "127.0.0.3";
  b.administratorPassword = "Admin-B2";
  qvtest::RemotePc* pcA = StartUtilitiesPc(a);
  qvtest::RemotePc* pcB = StartUtilitiesPc(b);
  ASSERT_TRUE(pcA && pcB);

  Module remote(u"qvrinst.dll");
  Module dialogs(u"C:\\Setup\\instdialogs.dll");
  ASSERT_TRUE(remote.loaded() && dialogs.loaded());
  auto status = dialogs.Get<NoArgumentFn>("drvinstProgressGetStatus");
  dialogs.Get<SetIDLangFn>("drvinstSetIDLang")(language);

  // The master procedure over the media: a queue of the printer found on
  // the network, and the utilities.
  qvtest::RecordVectorOf<DiscoveredPrinterInfo> models;
  qvtest::RecordVectorOf<LogicalPrinterInfo> printers;
  DiscoveredPrinterInfo m = qvtest::ModelRecord("P7410");
  m.source = kSourceTcpIp;
  std::strcpy(m.ipAddress, "10.0.0.5");
  models.records = {m};
  LogicalPrinterInfo office = qvtest::QueueRecord("Office", 1);
  office.colourMode = kColourAndMono;
  printers.records = {office};
  remote.Get<int(WINAPI*)()>("InitializeAllInfo")();
  remote.Get<int(WINAPI*)(int)>("SetSetupMode")(1);
  remote.Get<int(WINAPI*)(int)>("SetDefaultDuplexMode")(1);
  using StartMaster = int(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPCSTR, int, const RecordVector* const*,
                                   const RecordVector* const*);
  ASSERT_EQ(remote.Get<StartMaster>("StartMasterProc")("C:\\Media\\Setup", "qvrisetup.ini", "qvrimon.ini",
                                                       "%ProgramFiles%\\Quorvel", 1, models.get(), printers.get()),
            0);
  auto master = remote.Get<int(WINAPI*)(int)>("RunningMasterProc");
  for (int step = 1; step <= 6; ++step) ASSERT_EQ(master(step), 0) << "master step " << step;

  // The remote-PC page: each PC typed, added, checked by the package and
  // listed; then Next.
  const RemotePCDialogInfo pageTexts = RemotePageTexts(language);
  ASSERT_EQ(dialogs.Get<RemotePCDlgFn>("drvinstRemotePCDlg")(&pageTexts, 0), 0);
  HWND page = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (page = ShownWith(kPcList)) != nullptr; })) << "the remote-PC page";
  auto checkPc = remote.Get<int(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, LPCSTR)>("CheckRemotePc");
  auto send = dialogs.Get<RemotePCSendDataFn>("drvinstRemotePC_SendData");
  std::vector<ListedPc> listed;
  const std::pair<const char*, const char*> typed[] = {{"PC-B", "Admin-B2"}, {"PC-A", "Admin-A1"}};
  for (const auto& pair : typed) {
    const char* name = pair.first;
    const char* password = pair.second;
    SCOPED_TRACE(name);
    TypeInto(GetDlgItem(page, kPcField), name);
    TypeInto(GetDlgItem(page, kUserField), "Administrator");
    TypeInto(GetDlgItem(page, kPasswordField), password);
    HWND add = GetDlgItem(page, kAddButton);
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(add) != FALSE && TextOf(page, kPasswordField).size() == strlen(password); }))
        << "Add with the three fields typed";
    if (listed.empty()) Shot(page, "qvrinst_road_remote_pc_typed_" + Tag() + ".png");
    PostClick(add);
    ASSERT_TRUE(WaitFor([&] { return status() == kStatusAdd; })) << "Add hands the typed PC over";
    RemotePCData data{};
    dialogs.Get<RemotePCGetDataFn>("drvinstRemotePC_GetData")(&data);
    dialogs.Get<NoArgumentFn>("drvinstRemotePCDlg_RefreshStatus")();
    ListedPc pc{qvplat::ToUtf8(data.text[1]), qvplat::ToUtf8(data.text[2]), qvplat::ToUtf8(data.text[3])};
    EXPECT_EQ(pc.name, name);
    EXPECT_EQ(pc.password, password);
    char resolved[MAX_PATH] = {};
    ASSERT_EQ(checkPc(pc.name.c_str(), pc.user.c_str(), pc.password.c_str(), resolved,
                      "C:\\Media\\Setup\\qvrisetup.ini"),
              0);
    EXPECT_STREQ(resolved, name);
    pc.name = resolved;
    // The package lists the PC and empties the fields for the next one.
    RemotePCData entry{};
    Put(entry.text[1], qvplat::FromUtf8(pc.name));
    entry.action = 0;
    send(&entry);
    listed.push_back(pc);
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(GetDlgItem(page, kPcList), LB_GETCOUNT, 0, 0) == LRESULT(listed.size()); }))
        << "listed";
    RemotePCData empty{};
    empty.action = 1;
    send(&empty);
    ASSERT_TRUE(WaitFor([&] { return TextOf(page, kPcField).empty() && TextOf(page, kPasswordField).empty(); }));
  }
  HWND next = GetDlgItem(page, kNextButton);
  ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(next) != FALSE; })) << "Next with two PCs listed";
  Shot(page, "qvrinst_road_remote_pc_listed_" + Tag() + ".png");
  PostClick(next);
  ASSERT_TRUE(WaitFor([&] { return status() == kStatusForward; })) << "Next goes on";
  dialogs.Get<NoArgumentFn>("drvinstDisableProgressDlg")();

  // PC-B is switched off before the installation reaches it.
  pcB->Stop();

  // The progress page while each PC's procedure runs.
  const ProgressDialogInfo progressTexts = ProgressTexts(language);
  ASSERT_EQ(dialogs.Get<EnableProgressDlgFn>("drvinstEnableProgressDlg")(&progressTexts), 0);
  HWND progress = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (progress = ShownWith(kProgressBar)) != nullptr; })) << "the progress page";
  auto position = dialogs.Get<ProgressSetPositionFn>("drvinstProgressSetPosition");
  auto startPc = remote.Get<int(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPCSTR, int)>("StartRemotePCProc");
  auto run = remote.Get<int(WINAPI*)(int)>("RunningRemotePCProc");
  auto endPc = remote.Get<int(WINAPI*)()>("EndRemotePCProc");
  auto rebootPc = remote.Get<int(WINAPI*)()>("RebootRemotePCProc");
  std::vector<int> failedSteps;
  bool restarted = false;
  std::string setupLog;
  for (ListedPc& pc : listed) {
    SCOPED_TRACE(pc.name);
    ASSERT_EQ(startPc(pc.name.c_str(), pc.password.c_str(), pc.user.c_str(), "{P7410}", language), 0);
    bool restart = false, skipped = false;
    for (int step = 1; step <= 24 && !skipped; ++step) {
      const int r = run(step);
      const int32_t at = step * 100 / 24;
      position(&at);
      if (step == 13 && pc.name == "PC-A") Shot(progress, "qvrinst_road_progress_" + Tag() + ".png");
      restart = restart || (step == 19 && r == 1) || (step == 24 && r == 2);
      if (step == 24 && r == 2) {
        std::ifstream log(pcA->HostPath(u"C:\\Program Files (x86)\\Quorvel\\TEMP\\setup.log"));
        setupLog.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
      }
      if (r >= 0) continue;
      failedSteps.push_back(r);
      // The error question over the progress page: the user takes Skip.
      RemoteErrorInfo error = ErrorTexts(language);
      {
        User user(kErrorButton, [&](HWND question) {
          EXPECT_TRUE(WaitFor([&] { return WhiteTextIn(question, 3143); }, std::chrono::seconds(20)));
          Shot(question, "qvrinst_road_error_question_" + Tag() + ".png");
          PostClick(GetDlgItem(question, kErrorSkip));
          PostClick(GetDlgItem(question, kErrorButton));
        });
        dialogs.Get<ShowDlgErrProgressDlgFn>("drvinstShowDlgErrProgressDlg")(&error);
        EXPECT_TRUE(user.acted) << "the error question shows";
      }
      EXPECT_EQ(status(), kStatusErrorAnswered);
      TwoAnswers answers{7, 7};
      EXPECT_EQ(dialogs.Get<AnswersGetDataFn>("drvinstRemoteErrMsgDlg_GetData")(&answers), 1) << "Skip";
      skipped = answers.second == 1;
      ASSERT_TRUE(skipped) << "the user skips the PC";
    }
    if (restart && !skipped) {
      // The restart question: the user restarts the PC now.
      RemoteRebootInfo reboot = RebootTexts(language);
      {
        User user(kRebootButton, [&](HWND question) {
          EXPECT_TRUE(WaitFor([&] { return WhiteTextIn(question, 3018); }, std::chrono::seconds(20)));
          Shot(question, "qvrinst_road_restart_question_" + Tag() + ".png");
          PostClick(GetDlgItem(question, kRebootNow));
          PostClick(GetDlgItem(question, kRebootButton));
        });
        dialogs.Get<RemoteRebootDlgFn>("drvinstRemoteRebootDlg")(&reboot);
        EXPECT_TRUE(user.acted) << "the restart question shows";
      }
      EXPECT_EQ(status(), kStatusRebootAnswered);
      TwoAnswers answers{7, 7};
      EXPECT_EQ(dialogs.Get<AnswersGetDataFn>("drvinstRemoteRebootDlg_GetData")(&answers), 1) << "now";
      if (answers.second == 1) {
        EXPECT_EQ(rebootPc(), 0);
        restarted = true;
      }
    }
    EXPECT_EQ(endPc(), 0);
  }
  dialogs.Get<NoArgumentFn>("drvinstDisableProgressDlg")();
  EXPECT_FALSE(IsWindow(progress));
  EXPECT_EQ(remote.Get<int(WINAPI*)()>("EndMasterProc")(), 0);

  // PC-B, unreachable, failed at step 1 and was skipped.
  EXPECT_EQ(failedSteps, std::vector<int>{-11});
  // PC-A ran the utilities' set-up, was restarted and has its queue.
  EXPECT_NE(setupLog.find("ResultCode=0"), std::string::npos) << "the set-up took its answers and language:\n"
                                                               << setupLog;
  ASSERT_TRUE(restarted) << "the set-up asked for a restart and the user chose now";
  ASSERT_TRUE(pcA->WaitForRestarts(1, std::chrono::seconds(120))) << pcA->Logs();
  EXPECT_FALSE(fs::exists(pcA->HostPath(u"C:\\Program Files (x86)\\Quorvel\\TEMP"))) << "the working folder is removed";
  NETRESOURCEA share{};
  share.dwType = RESOURCETYPE_DISK;
  share.lpRemoteName = const_cast<LPSTR>("\\\\PC-A\\ADMIN$");
  ASSERT_EQ(WNetAddConnection2A(&share, "Admin-A1", "Administrator", 0), static_cast<DWORD>(NO_ERROR));
  std::vector<std::string> queues;
  EXPECT_TRUE(WaitFor([&] { return !(queues = PrinterNames("\\\\PC-A")).empty(); }))
      << "the PC's spooler answers after its restart";
  EXPECT_EQ(queues, std::vector<std::string>{"\\\\PC-A\\Office"});
  WNetCancelConnection2A(const_cast<LPSTR>("\\\\PC-A\\ADMIN$"), 0, FALSE);
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogRoadTest, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string("L") + info.param.tag; });

}  // namespace
