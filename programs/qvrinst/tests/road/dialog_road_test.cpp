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

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dialog_texts.h"
#include "dialog_user.h"
#include "qvinst/DialogRecords.h"
#include "qvinst/discovery_records.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "remote_media.h"
#include "remote_pcs.h"
#include "road_pcs.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using namespace qvinst;
using namespace qvdlgtest;

// The road waits as long for a page as for the PCs behind it.
constexpr std::chrono::seconds kLimit{60};

// ---- The package's questions, naming the road's own PCs

RemoteErrorInfo ErrorOnPcB(int language) {
  RemoteErrorInfo info = ErrorQuestion(language, 0);  // the package proposes to cancel
  Put(info.text[0], InLanguage(language, u"The installation on PC-B failed.", u"PC-B へのインストールに失敗しました。",
                               u"在 PC-B 上安装失败。"));
  return info;
}

RemoteRebootInfo RestartOfPcA(int language) {
  RemoteRebootInfo info = RebootQuestion(language, 0);  // the package proposes later
  Put(info.text[0], InLanguage(language, u"PC-A must be restarted to finish the installation.",
                               u"インストールを完了するには PC-A を再起動する必要があります。",
                               u"必须重新启动 PC-A 才能完成安装。"));
  Put(info.text[1], InLanguage(language, u"Restart the computer?", u"コンピューターを再起動しますか?",
                               u"是否重新启动计算机?"));
  return info;
}

// ---- The user, on the questions of the dialog library's threads

// A question over the progress page: its button, its large line (painted
// last: the picture waits for it), the choice the user takes, the status
// and the export the package reads the answers with.
struct Question {
  int button, line, choice;
  DialogStatus answered;
  const char* answers;
};
constexpr Question kErrorQuestion{3140, 3143, 3040, kStatusErrorAnswered, "drvinstRemoteErrMsgDlg_GetData"};
constexpr Question kRestartQuestion{3126, 3018, 3032, kStatusRebootAnswered, "drvinstRemoteRebootDlg_GetData"};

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

// The remote-PC page's controls, the progress page's bar.
constexpr int kPcField = 3085, kUserField = 3027, kPasswordField = 3203, kPcList = 3086, kAddButton = 4,
              kNextButton = 3004, kProgressBar = 3020;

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

// The user answers `q` while the package's thread waits in `show`, after
// its picture `picture`; the answers the package then reads (the second:
// the choice taken).
TwoAnswers Answer(const Module& dialogs, const Question& q, const std::string& picture,
                  const std::function<void()>& show) {
  UserThread user([&q] { return ShownWith(q.button); },
                  [&](HWND question) {
                    EXPECT_TRUE(WaitFor([&] { return QuestionLineShown(question, q.line); }));
                    Shot(question, picture);
                    PostClick(GetDlgItem(question, q.choice));
                    PostClick(GetDlgItem(question, q.button));
                  },
                  kLimit);
  show();
  EXPECT_TRUE(user.Acted()) << picture << ": the question shows";
  EXPECT_EQ(dialogs.Get<NoArgumentFn>("drvinstProgressGetStatus")(), q.answered);
  TwoAnswers answers{7, 7};
  EXPECT_EQ(dialogs.Get<AnswersGetDataFn>(q.answers)(&answers), 1) << picture;
  return answers;
}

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
    EXPECT_EQ(qvtest::ReadyForUtilities(*pc), "");
    return pc;
  }
  std::string Tag() const { return GetParam().tag; }
  fs::path media_;
};

TEST_P(DialogRoadTest, ThePcsAreTypedListedAndInstalledWithTheQuestionsAnswered) {
  const int language = GetParam().id;
  qvtest::RemotePc* pcA = StartUtilitiesPc(qvtest::PcDescription());
  qvtest::RemotePc* pcB = StartUtilitiesPc(qvtest::PcB("Admin-B2"));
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
  const RemotePCDialogInfo pageTexts = RemotePcTexts(language);
  ASSERT_EQ(dialogs.Get<RemotePCDlgFn>("drvinstRemotePCDlg")(&pageTexts, 0), 0);
  HWND page = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (page = ShownWith(kPcList)) != nullptr; }, kLimit)) << "the remote-PC page";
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
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(add) != FALSE && TextOf(page, kPasswordField).size() == strlen(password); },
                        kLimit))
        << "Add with the three fields typed";
    if (listed.empty()) Shot(page, "qvrinst_road_remote_pc_typed_" + Tag() + ".png");
    PostClick(add);
    ASSERT_TRUE(WaitFor([&] { return status() == kStatusAdd; }, kLimit)) << "Add hands the typed PC over";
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
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(GetDlgItem(page, kPcList), LB_GETCOUNT, 0, 0) == LRESULT(listed.size()); },
                        kLimit))
        << "listed";
    RemotePCData empty{};
    empty.action = 1;
    send(&empty);
    ASSERT_TRUE(WaitFor([&] { return TextOf(page, kPcField).empty() && TextOf(page, kPasswordField).empty(); }, kLimit));
  }
  HWND next = GetDlgItem(page, kNextButton);
  ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(next) != FALSE; }, kLimit)) << "Next with two PCs listed";
  Shot(page, "qvrinst_road_remote_pc_listed_" + Tag() + ".png");
  PostClick(next);
  ASSERT_TRUE(WaitFor([&] { return status() == kStatusForward; }, kLimit)) << "Next goes on";
  dialogs.Get<NoArgumentFn>("drvinstDisableProgressDlg")();

  // PC-B is switched off before the installation reaches it.
  pcB->Stop();

  // The progress page while each PC's procedure runs.
  const ProgressDialogInfo progressTexts = ProgressTexts(language);
  ASSERT_EQ(dialogs.Get<EnableProgressDlgFn>("drvinstEnableProgressDlg")(&progressTexts), 0);
  HWND progress = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (progress = ShownWith(kProgressBar)) != nullptr; }, kLimit)) << "the progress page";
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
      const RemoteErrorInfo error = ErrorOnPcB(language);
      const TwoAnswers answers = Answer(dialogs, kErrorQuestion, "qvrinst_road_error_question_" + Tag() + ".png", [&] {
        dialogs.Get<ShowDlgErrProgressDlgFn>("drvinstShowDlgErrProgressDlg")(&error);
      });
      skipped = answers.second == 1;
      ASSERT_TRUE(skipped) << "the user skips the PC";
    }
    if (restart && !skipped) {
      // The restart question: the user restarts the PC now.
      const RemoteRebootInfo reboot = RestartOfPcA(language);
      const TwoAnswers answers = Answer(dialogs, kRestartQuestion, "qvrinst_road_restart_question_" + Tag() + ".png",
                                        [&] { dialogs.Get<RemoteRebootDlgFn>("drvinstRemoteRebootDlg")(&reboot); });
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
  EXPECT_TRUE(WaitFor([&] { return !(queues = PrinterNames("\\\\PC-A")).empty(); }, kLimit))
      << "the PC's spooler answers after its restart";
  EXPECT_EQ(queues, std::vector<std::string>{"\\\\PC-A\\Office"});
  WNetCancelConnection2A(const_cast<LPSTR>("\\\\PC-A\\ADMIN$"), 0, FALSE);
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogRoadTest, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string("L") + info.param.tag; });

}  // namespace
