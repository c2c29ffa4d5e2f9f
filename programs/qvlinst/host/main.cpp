// qvsetuphost: the local installation as the installation package plays it,
// for a person to go through on the X display: the installer dialogs' pages
// (the choice, an older driver's update question, the progress while the
// driver and the queue go in, the finish page with its test-page link) over
// the driver install and update libraries, on a simulated machine.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qvinst/DialogRecords.h"
#include "qvinst/DrvupdExports.h"
#include "qvinst/LinstExports.h"
#include "qvinst/discovery_records.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvplat/wow64.h"
#include "win/winspool.h"

namespace fs = std::filesystem;
using namespace qvinst;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 3;

constexpr char16_t kSetupFolder[] = u"C:\\Setup";
constexpr char16_t kMediaFolder[] = u"C:\\Setup\\Media";
constexpr char kModelIni[] = "C:\\Setup\\Media\\qvlinst.ini";
constexpr char kUpdateIni[] = "C:\\Setup\\Media\\qvdrvupd.ini";

fs::path ProgramDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : self.parent_path();
}

void PrintUsage(std::ostream& out) {
  out << "usage: qvsetuphost [--help] [--machine DIR] [--media DIR] [--lang 1033|1041|2052]\n"
         "                   [--address ADDRESS] [--name QUEUE]\n"
         "\n"
         "Plays the local installation of the P7410 as the installation package does, with\n"
         "its pages on the X display that DISPLAY names: the choice of installation, the\n"
         "update question when an older driver is installed, the progress while the\n"
         "driver and the printer queue go in, and the finish page, whose \"Print Test Page\"\n"
         "link prints the test page on the queues made.\n"
         "\n"
         "  --machine DIR    the machine's folder (default: $QV_MACHINE, else ~/.p7410-machine)\n"
         "  --media DIR      the installation media (default: media/P7410 of the build, which\n"
         "                   the target p7410_media lays out)\n"
         "  --lang ID        the pages' language: 1033 English (default), 1041 Japanese,\n"
         "                   2052 Simplified Chinese\n"
         "  --address ADDR   a network printer at ADDR (an LPR port to it); default: a printer\n"
         "                   on the parallel port LPT1:\n"
         "  --name QUEUE     the queue's name (default: P7410; a name taken gets \" (1)\" ...)\n"
         "  --help           shows this text.\n"
         "\n"
         "Exit status: 0 when the driver and the queue were installed (or the installed\n"
         "driver was kept or updated), 1 when a step failed, 2 for wrong arguments, 3 when\n"
         "the installation was left before anything was installed.\n";
}

// The package's texts of the pages, in the three languages it has.
struct Texts {
  const char16_t *title, *flow, *text, *next, *install, *one, *two, *oneExplain, *twoExplain, *exitQuestion, *exit,
      *ret, *progress, *settingUp, *drivers, *ready, *installed, *testPage, *thanks, *finish, *side, *update, *keep,
      *failed, *ok, *updated;
};
constexpr Texts kEnglish{
    u"Quorvel Printer Easy Install", u"Choose how to continue", u"Select an option, then click Install or Next.", u"Next",
    u"Install", u"Personal installation", u"Custom installation", u"Installs the printer driver.",
    u"Installs the printer driver only.",
    u"Are you sure you want to stop the installation and exit?", u"Exit", u"Return", u"Installing",
    u"Setting up the printer...", u"Installing the printer driver...", u"Ready to Print!",
    u"Your printer is successfully installed.", u"Print Test Page", u"Thank you for choosing Quorvel.", u"Finish",
    u"An older driver of this printer is installed on this computer.", u"Update the driver",
    u"Keep the installed driver", u"The printer could not be installed.", u"OK",
    u"The printer driver is up to date."};
constexpr Texts kJapanese{
    u"Quorvel プリンター かんたんインストール", u"続ける方法を選んでください",
    u"オプションを選んで［インストール］または［次へ］をクリックしてください。", u"次へ", u"インストール", u"個人用インストール",
    u"カスタム インストール", u"プリンター ドライバーをインストールします。",
    u"プリンター ドライバーだけをインストールします。",
    u"インストールを中止して終了しますか?", u"終了", u"戻る", u"インストールしています",
    u"プリンターを設定しています...", u"プリンター ドライバーをインストールしています...",
    u"印刷の準備ができました!", u"プリンターは正常にインストールされました。", u"テスト ページの印刷",
    u"Quorvel をお選びいただきありがとうございます。", u"完了",
    u"このプリンターの古いドライバーがインストールされています。", u"ドライバーを更新する",
    u"インストール済みのドライバーを使う", u"プリンターをインストールできませんでした。", u"OK",
    u"プリンター ドライバーを更新しました。"};
constexpr Texts kChinese{
    u"Quorvel 打印机简易安装", u"请选择继续的方式", u"请选择一个选项，然后单击“安装”或“下一步”。", u"下一步", u"安装",
    u"个人安装", u"自定义安装", u"安装打印机驱动程序。", u"只安装打印机驱动程序。",
    u"是否确实要停止安装并退出?", u"退出", u"返回", u"正在安装", u"正在设置打印机...", u"正在安装打印机驱动程序...",
    u"可以打印了!", u"打印机已成功安装。", u"打印测试页", u"感谢您选择 Quorvel。", u"完成",
    u"此计算机上安装了此打印机的旧驱动程序。", u"更新驱动程序", u"保留已安装的驱动程序", u"无法安装打印机。",
    u"确定", u"打印机驱动程序已更新。"};

template <size_t N>
void Put(char16_t (&slot)[N], std::u16string_view text) {
  const size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.data(), n, slot);
  std::fill(slot + n, slot + N, 0);
}
template <size_t N>
void Put(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

template <class Fn>
Fn Bind(HMODULE module, const char* name) {
  Fn fn = module ? reinterpret_cast<Fn>(::GetProcAddress(module, name)) : nullptr;
  if (!fn) std::cerr << "qvsetuphost: no " << name << " in its library\n";
  return fn;
}

// A page of two answers (the update question, the kind of installation):
// its texts put in their slots, the first answer chosen, no way back; true
// when the user went on from it.
template <class Page, class Fn>
bool AskTwoWay(HMODULE dialogs, const char* name,
               std::initializer_list<std::pair<int, std::u16string_view>> texts, TwoAnswers* answer) {
  Page page{};
  for (const auto& [slot, text] : texts) Put(page.text[slot], text);
  page.choice = 1;
  page.back = 0;
  auto run = Bind<Fn>(dialogs, name);
  return run && run(&page, answer) == kPageForward;
}

// The media copied into the machine's set-up folder, as the package runs
// from its own copy; the dialog library beside it.
bool CopySetup(const fs::path& media, std::string* why) {
  bool ok = false;
  const fs::path setup = qvplat::ToHostPathForWriting(kSetupFolder, &ok);
  const fs::path target = qvplat::ToHostPathForWriting(kMediaFolder, &ok);
  if (!ok) {
    *why = "the machine's set-up folder cannot be written";
    return false;
  }
  std::error_code ec;
  fs::remove_all(target, ec);
  fs::create_directories(target, ec);
  fs::copy(media, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (!ec)
    fs::copy_file(qvplat::ModuleOutputDir() / "instdialogs.so", setup / "instdialogs.dll",
                  fs::copy_options::overwrite_existing, ec);
  if (ec) *why = ec.message();
  return !ec;
}

// Shows the package's one-button message; used for a failed step.
void ShowFailure(HMODULE dialogs, const Texts& t, const std::u16string& detail) {
  auto show = Bind<ShowMessageFn>(dialogs, "drvinstShowMessage");
  if (!show) return;
  MessageBoxInfo box{};
  Put(box.text[0], std::u16string(t.failed) + u"\n" + detail);
  Put(box.text[1], t.ok);
  show(&box);
}

// The local queues' names (level 4).
std::vector<std::string> LocalQueues() {
  std::vector<std::string> names;
  DWORD needed = 0, count = 0;
  ::EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  if (needed && ::EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 4, buffer.data(), needed, &needed, &count))
    for (DWORD i = 0; i < count; ++i)
      if (const char* name = reinterpret_cast<const PRINTER_INFO_4A*>(buffer.data())[i].pPrinterName) names.emplace_back(name);
  return names;
}

std::u16string Hex(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return qvplat::FromUtf8(text);
}

// What the command line asks for.
struct Options {
  fs::path machine, media = ProgramDir().parent_path() / "media" / "P7410";
  int language = 1033;
  std::string address, queueName = "P7410";
};

// The options from the arguments; an exit status when the run ends here.
std::optional<int> ParseOptions(const std::vector<std::string_view>& args, Options* o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      PrintUsage(std::cout);
      return kExitOk;
    }
    const bool takesValue =
        arg == "--machine" || arg == "--media" || arg == "--lang" || arg == "--address" || arg == "--name";
    if (!takesValue) {
      std::cerr << "qvsetuphost: unknown argument " << arg << "\n";
      PrintUsage(std::cerr);
      return kExitUsage;
    }
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      std::cerr << "qvsetuphost: " << arg << " needs a value\n";
      return kExitUsage;
    }
    const std::string value(args[++i]);
    if (arg == "--machine") o->machine = value;
    else if (arg == "--media") o->media = value;
    else if (arg == "--address") o->address = value;
    else if (arg == "--name") o->queueName = value;
    else if (value == "1033" || value == "1041" || value == "2052") o->language = std::stoi(value);
    else {
      std::cerr << "qvsetuphost: --lang takes 1033, 1041 or 2052, not " << value << "\n";
      return kExitUsage;
    }
  }
  return std::nullopt;
}

// The libraries the package loads, from the machine's set-up folder.
struct Libraries {
  HMODULE dialogs = nullptr, linst = nullptr, drvupd = nullptr;
};

// The machine chosen, the media copied into it and the libraries loaded;
// false (its message written) when one of them fails.
bool PrepareMachine(const Options& o, Libraries* libraries) {
  std::error_code ec;
  if (!fs::is_regular_file(o.media / "qvlinst.ini", ec) || !fs::is_regular_file(o.media / "qvdrvupd.ini", ec)) {
    std::cerr << "qvsetuphost: " << o.media.string()
              << ": no installation media here (no qvlinst.ini and qvdrvupd.ini; the build lays them out with "
                 "the target p7410_media)\n";
    return false;
  }
  if (!o.machine.empty()) qvplat::UseMachine(o.machine);
  // The installation package is a 32-bit program: on 64-bit Windows it runs
  // under WOW64, and so does this host.
  qvplat::SetWow64Self(!qvplat::IsX86Machine());
  std::string why;
  if (!CopySetup(o.media, &why)) {
    std::cerr << "qvsetuphost: the media cannot be copied into the machine: " << why << "\n";
    return false;
  }
  libraries->dialogs = ::LoadLibraryW(u"C:\\Setup\\instdialogs.dll");
  libraries->linst = ::LoadLibraryA(kLinstLibrary);
  libraries->drvupd = ::LoadLibraryA(kDrvupdLibrary);
  if (!libraries->dialogs || !libraries->linst || !libraries->drvupd) {
    std::cerr << "qvsetuphost: the "
              << (!libraries->dialogs ? "dialog" : !libraries->linst ? "driver install" : "driver update")
              << " library cannot be loaded (error " << ::GetLastError() << ")\n";
    return false;
  }
  return true;
}

// What the first page decided.
struct FirstAnswer {
  bool updateOnly = false;  // the older driver installed is to be updated
  int32_t older = 0;        // its variants, for the update
  UpdatePrinterDriverFn update = nullptr;
};

// An older driver installed: the update question; else the kind of
// installation. An exit status when the run ends there.
std::optional<int> AskFirst(const Libraries& libraries, const Texts& t, FirstAnswer* first) {
  auto isExist = Bind<IsExistPrinterDriverFn>(libraries.drvupd, "IsExistPrinterDriver");
  first->update = Bind<UpdatePrinterDriverFn>(libraries.drvupd, "UpdatePrinterDriver");
  const bool installed = isExist && isExist(kUpdateIni, "PCL", &first->older) == 1;
  if (installed && first->older != 0) {
    TwoAnswers answer{};
    if (!AskTwoWay<LocalUpdateInfo, LocalUpdateDlgFn>(
            libraries.dialogs, "drvinstLocalUpdateDlg",
            {{0, t.title}, {2, t.flow}, {3, t.side}, {4, t.next}, {5, t.update}, {6, t.keep}, {7, t.next},
             {8, t.next}, {9, t.exitQuestion}, {10, t.exit}, {11, t.ret}},
            &answer)) {
      std::cout << "left on the update page\n";
      return kExitCancelled;
    }
    first->updateOnly = answer.second == 1;
    if (!first->updateOnly) {
      std::cout << "the installed driver is kept\n";
      return kExitOk;
    }
  } else {
    TwoAnswers answer{};
    if (!AskTwoWay<PersonalOptionInfo, PersonalOptionDlgFn>(
            libraries.dialogs, "drvinstPersonalOptionDlg",
            {{0, t.title}, {1, t.flow}, {2, t.text}, {3, t.next}, {4, t.install}, {5, t.one}, {6, t.two},
             {7, t.oneExplain}, {8, t.twoExplain}, {9, t.exitQuestion}, {10, t.exit}, {11, t.ret}},
            &answer)) {
      std::cout << "left on the choice page\n";
      return kExitCancelled;
    }
    std::cout << (answer.second == 1 ? "personal" : "custom") << " installation\n";
  }
  return std::nullopt;
}

// The older driver updated; 0 or the update's failure.
int UpdateDriver(const FirstAnswer& first, const std::function<void(int32_t)>& at) {
  int32_t done = 0;
  at(10);
  const int result = first.update ? first.update(kUpdateIni, "PCL", first.older, &done) : -1;
  at(100);
  if (result < 0) return result;
  std::cout << "driver updated (variants " << done << ")" << (result ? ", a restart finishes it" : "") << "\n";
  return 0;
}

// The driver installed and a queue made for the printer of the options (on
// LPT1: or at its address), each queue's name into `made`; 0 or the step's
// failure, none when the library lacks an entry.
std::optional<int> InstallDriverAndQueues(const Libraries& libraries, const Options& o, const std::function<void(int32_t)>& at,
                           std::vector<std::string>* made) {
  HMODULE linst = libraries.linst;
  auto initialize = Bind<InitializePrinterInfoFn>(linst, "InitializePrinterInfo");
  auto setupMode = Bind<SetSetupModeFn>(linst, "SetSetupMode");
  auto duplex = Bind<SetDefaultDuplexModeFn>(linst, "SetDefaultDuplexMode");
  auto count = Bind<GetInstallNumberFn>(linst, "GetInstallNumber");
  auto driver = Bind<InstallPrinterDriverFn>(linst, "InstallPrinterDriver");
  auto name = Bind<GetCreatePrinterNameFn>(linst, "GetCreatePrinterName");
  auto create = Bind<CreatePrinterFn>(linst, "CreatePrinter");
  if (!initialize || !setupMode || !duplex || !count || !driver || !name || !create) return std::nullopt;
  DiscoveredPrinterInfo found{};
  Put(found.displayName, o.address.empty() ? "P7410 on LPT1" : "P7410 at " + o.address);
  // The model as the media's model INI names it (its first printer).
  char model[MAX_PATH] = {};
  ::GetPrivateProfileStringA("Setting", "P1", "", model, sizeof model, kModelIni);
  Put(found.modelName, model);
  Put(found.portName, o.address.empty() ? "LPT1:" : "IP_" + o.address);
  Put(found.ipAddress, o.address);
  found.source = o.address.empty() ? kSourceParallel : kSourceTcpIp;
  found.selected = 1;
  LogicalPrinterInfo queue{};
  queue.driverKind = kDriverMain;
  Put(queue.queueName, o.queueName);
  queue.colourMode = kColourAndMono;
  queue.foundIndex = 0;
  queue.install = 1;
  RecordVector models{0, &found, &found + 1, &found + 1}, printers{0, &queue, &queue + 1, &queue + 1};
  const RecordVector* m = &models;
  const RecordVector* p = &printers;
  if (initialize(&m, &p, kModelIni, 0) != 1) return -1;
  int failure = 0;
  setupMode(1);
  duplex(0);
  const int queues = count();
  if (queues <= 0) {
    std::cerr << "qvsetuphost: the media's model INI names no driver for the printer\n";
    failure = -1;
  }
  at(10);
  const int result = failure ? 0 : driver();
  if (result < 0) failure = result;
  at(60);
  for (int i = 0; failure == 0 && i < queues; ++i) {
    char buffer[MAX_PATH] = {};
    name(i, buffer);
    const std::vector<std::string> before = LocalQueues();
    const int created = create(i);
    if (created < 0) {
      failure = created;
      continue;
    }
    made->emplace_back(buffer);
    // The name it was made under: a name taken gets " (1)" and so on.
    for (const std::string& queue : LocalQueues())
      if (std::find(before.begin(), before.end(), queue) == before.end())
        std::cout << "queue made: " << queue << "\n";
  }
  at(100);
  return failure;
}

// The progress while the driver and the queue go in (or the driver is
// updated): the page's first text at its start and from position 21 on,
// its driver text from position 10, which the driver install holds for as
// long as it takes. 0 or the failure of the step, none when a library
// lacks an entry.
std::optional<int> RunWithProgress(const Libraries& libraries, const Options& o, const Texts& t, const FirstAnswer& first,
                    std::vector<std::string>* made) {
  ProgressDialogInfo progress{};
  Put(progress.text[0], t.progress);
  Put(progress.text[1], t.settingUp);
  Put(progress.text[2], t.drivers);
  auto enable = Bind<EnableProgressDlgFn>(libraries.dialogs, "drvinstEnableProgressDlg");
  auto position = Bind<ProgressSetPositionFn>(libraries.dialogs, "drvinstProgressSetPosition");
  auto disable = Bind<NoArgumentFn>(libraries.dialogs, "drvinstDisableProgressDlg");
  if (!enable || !position || !disable) return std::nullopt;
  enable(&progress);
  auto at = [&](int32_t p) { position(&p); };
  const std::optional<int> failure =
      first.updateOnly ? UpdateDriver(first, at) : InstallDriverAndQueues(libraries, o, at, made);
  if (!failure) return std::nullopt;
  disable();
  return failure;
}

// The finish page; its link prints the test page through the driver
// install library this process loaded. The installation is done however
// the page was left.
int ShowFinish(const Libraries& libraries, const Texts& t, bool updateOnly, const std::vector<std::string>& made) {
  SdFinishInfo finish{};
  Put(finish.text[0], t.title);
  Put(finish.text[1], t.ready);
  Put(finish.text[2], t.finish);
  Put(finish.text[3], t.testPage);
  Put(finish.text[4], updateOnly ? t.updated : t.installed);
  Put(finish.text[5], t.thanks);
  finish.picture = 1;
  finish.pictureVisible = 1;
  finish.testPage = made.empty() ? 0 : 1;
  int32_t out = 0;
  auto finishPage = Bind<SdFinishFn>(libraries.dialogs, "drvinstSdFinish");
  const int ended = finishPage ? finishPage(&finish, &out) : kPageException;
  return ended == kPageException ? kExitFailed : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::cout << std::unitbuf;
  Options options;
  if (const std::optional<int> exit = ParseOptions(std::vector<std::string_view>(argv + 1, argv + argc), &options))
    return *exit;
  Libraries libraries;
  if (!PrepareMachine(options, &libraries)) return kExitFailed;
  const int language = options.language;
  const Texts& t = language == 1041 ? kJapanese : language == 2052 ? kChinese : kEnglish;
  if (auto setLanguage = Bind<SetIDLangFn>(libraries.dialogs, "drvinstSetIDLang")) setLanguage(language);

  FirstAnswer first;
  if (const std::optional<int> exit = AskFirst(libraries, t, &first)) return *exit;
  std::vector<std::string> made;
  const std::optional<int> outcome = RunWithProgress(libraries, options, t, first, &made);
  if (!outcome) return kExitFailed;
  if (const int failure = *outcome; failure != 0) {
    std::cerr << "qvsetuphost: the installation failed (" << qvplat::ToUtf8(Hex(failure)) << ")\n";
    ShowFailure(libraries.dialogs, t, Hex(failure));
    return kExitFailed;
  }
  const int exit = ShowFinish(libraries, t, first.updateOnly, made);
  if (auto free = Bind<FreeINFFileFn>(libraries.linst, "FreeINFFile")) free();
  ::FreeLibrary(libraries.drvupd);
  ::FreeLibrary(libraries.linst);
  ::FreeLibrary(libraries.dialogs);
  return exit;
}
