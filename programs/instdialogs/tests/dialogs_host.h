// The installer dialog library as the installation package has it: copied
// into the set-up's folder, loaded by its name, its exports bound by plain
// name. A modal page is answered from a timer of its own loop; a modeless
// page is driven from this test thread, which stands for the package.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fresh_machine.h"
#include "qvinst/DialogRecords.h"
#include "qvplat/machine.h"
#include "qvplat/windows.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/registry.h"

namespace qvdlgtest {

namespace ui = qvtest::ui;
inline constexpr char16_t kModulePath[] = u"C:\\Setup\\instdialogs.dll";

// Copies a text into a record's slot.
template <size_t N>
void Put(char16_t (&slot)[N], const std::u16string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.data(), n, slot);
  std::fill(slot + n, slot + N, 0);
}

// The visible top-level windows of this process.
inline std::vector<HWND> ShownWindows() {
  std::vector<HWND> shown;
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(w))
          reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&shown));
  return shown;
}
// The shown window with a control `id` (a page's own control); null when none.
inline HWND ShownWith(int id) {
  for (HWND w : ShownWindows())
    if (GetDlgItem(w, id)) return w;
  return nullptr;
}
// The skinned message box that shows (its message and detail labels).
inline HWND ShownMessageBox() {
  for (HWND w : ShownWindows())
    if (GetDlgItem(w, 2000) && GetDlgItem(w, 2002) && IsWindowEnabled(w)) return w;
  return nullptr;
}
inline std::u16string TextOf(HWND dialog, int id) { return ui::TextOf(GetDlgItem(dialog, id)); }
inline RECT PlaceOf(HWND dialog, int id) {
  RECT r{};
  HWND control = GetDlgItem(dialog, id);
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}
inline bool Shown(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }

// Posted keys, as the window manager posts them to the focused window.
inline void PostKey(HWND to, int vk, bool alt = false) {
  const LPARAM flags = 1 | (static_cast<LPARAM>(vk & 0xFF) << 16) | (alt ? (1 << 29) : 0);
  PostMessageW(to, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(vk), flags);
  PostMessageW(to, alt ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(vk), flags | (3LL << 30));
}
inline void PostClick(HWND target) {
  RECT r{};
  GetClientRect(target, &r);
  const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
  PostMessageW(target, WM_MOUSEMOVE, 0, at);
  PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(target, WM_LBUTTONUP, 0, at);
}

// Steps a test runs inside the modal loops of this thread, each once the
// window it waits for shows (or after 20 s with a failure).
class ModalSteps {
 public:
  struct Step {
    std::function<HWND()> wait;
    std::function<void(HWND)> act;
  };
  ModalSteps() { s_self = this; }
  ~ModalSteps() {
    if (timer_) KillTimer(nullptr, timer_);
    s_self = nullptr;
  }
  // Runs `act` once `wait` names a window.
  void Then(std::function<HWND()> wait, std::function<void(HWND)> act) {
    steps_.push_back({std::move(wait), std::move(act)});
    if (!timer_) timer_ = SetTimer(nullptr, 0, 20, &Tick);
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  }
  // Once the page with control `id` shows.
  void OnPage(int id, std::function<void(HWND)> act) {
    Then([id] { return ShownWith(id); }, std::move(act));
  }
  void OnMessageBox(std::function<void(HWND)> act) { Then([] { return ShownMessageBox(); }, std::move(act)); }
  bool Done() const { return steps_.empty(); }
  bool timedOut = false;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    ModalSteps* self = s_self;
    if (!self || self->running_) return;
    const auto now = std::chrono::steady_clock::now();
    if (self->timedOut || (!self->steps_.empty() && now > self->deadline_)) {
      self->timedOut = true;
      self->steps_.clear();
      // What is up is closed, so that the test ends: a question first (its
      // cancel leaves), then the pages, again until none is left.
      if (now < self->deadline_) return;
      self->deadline_ = now + std::chrono::milliseconds(500);
      if (HWND box = ShownMessageBox()) PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
      else
        for (HWND w : ShownWindows()) PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    if (self->steps_.empty()) return;
    HWND w = self->steps_.front().wait();
    if (!w) return;
    Step step = std::move(self->steps_.front());
    self->steps_.erase(self->steps_.begin());
    self->running_ = true;
    step.act(w);
    self->running_ = false;
    self->deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  }
  static inline ModalSteps* s_self = nullptr;
  std::vector<Step> steps_;
  UINT_PTR timer_ = 0;
  bool running_ = false;
  std::chrono::steady_clock::time_point deadline_;
};

// Waits, without a fixed pause, until `ready` holds or the limit passes.
inline bool WaitFor(const std::function<bool()>& ready, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ui::Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class DialogsMachine : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\InstallDialogs", 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
      const DWORD percent = 1;
      RegSetValueExW(key, u"PacePercent", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&percent), sizeof percent);
      RegCloseKey(key);
    }
    bool ok = false;
    const std::filesystem::path host = qvplat::ToHostPathForWriting(kModulePath, &ok);
    std::error_code ec;
    std::filesystem::create_directories(host.parent_path(), ec);
    std::filesystem::copy_file(qvplat::ModuleOutputDir() / "instdialogs.so", host,
                               std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_TRUE(ok && !ec) << ec.message();
    module_ = LoadLibraryW(kModulePath);
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
    FreshMachine::TearDown();
  }

  template <class Fn>
  Fn Bind(const char* name) const {
    auto fn = reinterpret_cast<Fn>(::GetProcAddress(module_, name));
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }
  // The language the pages draw in, as the package sets it first.
  void SetLanguage(int language) { Bind<qvinst::SetIDLangFn>("drvinstSetIDLang")(language); }

  HMODULE module_ = nullptr;
};

// The three languages every page is looked at in, with a sample of their
// texts' length and script.
struct Language {
  int id;
  const char* tag;
};
inline constexpr Language kLanguages[] = {{1033, "1033"}, {1041, "1041"}, {2052, "2052"}};

// The texts a package hands the pages, in each of the three languages the
// pages are looked at in.
inline std::u16string T(int language, const char* key) {
  struct Text {
    const char* key;
    const char16_t *en, *ja, *zh;
  };
  static const Text texts[] = {
      {"title", u"Quorvel Printer Easy Install", u"Quorvel プリンター かんたんインストール", u"Quorvel 打印机简易安装"},
      {"flow", u"Choose how to continue", u"続ける方法を選んでください", u"请选择继续的方式"},
      {"text", u"Select an option and click Next.", u"オプションを選んで［次へ］をクリックしてください。",
       u"请选择一个选项，然后单击“下一步”。"},
      {"next", u"Next", u"次へ", u"下一步"},
      {"install", u"Install", u"インストール", u"安装"},
      {"finish", u"Finish", u"完了", u"完成"},
      {"ok", u"OK", u"OK", u"确定"},
      {"cancel", u"Cancel", u"キャンセル", u"取消"},
      {"exitq", u"Are you sure you want to stop the installation and exit?",
       u"インストールを中止して終了しますか?", u"是否确实要停止安装并退出?"},
      {"exit", u"Exit", u"終了", u"退出"},
      {"return", u"Return", u"戻る", u"返回"},
      {"one", u"Personal installation", u"個人用インストール", u"个人安装"},
      {"two", u"Custom installation", u"カスタム インストール", u"自定义安装"},
      {"one_explain", u"Installs the driver and the recommended software.",
       u"ドライバーと推奨ソフトウェアをインストールします。", u"安装驱动程序和推荐的软件。"},
      {"two_explain", u"Lets you choose the software to install.", u"インストールするソフトウェアを選択できます。",
       u"让您选择要安装的软件。"},
      {"local", u"Install on this computer", u"このコンピューターにインストール", u"安装在此计算机上"},
      {"remote", u"Install on remote computers", u"リモート コンピューターにインストール", u"安装在远程计算机上"},
      {"network_msg", u"Remote installation needs administrator rights on each computer.",
       u"リモート インストールには各コンピューターの管理者権限が必要です。",
       u"远程安装需要每台计算机上的管理员权限。"},
      {"update", u"Update the driver", u"ドライバーを更新する", u"更新驱动程序"},
      {"keep", u"Keep the installed driver", u"インストール済みのドライバーを使う", u"保留已安装的驱动程序"},
      {"side", u"An older driver of this printer is installed on this computer.",
       u"このプリンターの古いドライバーがインストールされています。", u"此计算机上安装了此打印机的旧驱动程序。"},
      {"content", u"A newer version of the printer software is available. Click Next to update it.",
       u"新しいバージョンのプリンター ソフトウェアがあります。［次へ］をクリックして更新してください。",
       u"有新版本的打印机软件。单击“下一步”进行更新。"},
      {"ready", u"Ready to Print!", u"印刷の準備ができました!", u"可以打印了!"},
      {"installed", u"Your printer is successfully installed.", u"プリンターは正常にインストールされました。",
       u"打印机已成功安装。"},
      {"testpage", u"Print Test Page", u"テスト ページの印刷", u"打印测试页"},
      {"thanks", u"Thank you for choosing Quorvel.", u"Quorvel をお選びいただきありがとうございます。",
       u"感谢您选择 Quorvel。"},
      {"restart_now", u"Yes, restart my computer now.", u"はい、今すぐコンピューターを再起動します。",
       u"是，立即重新启动计算机。"},
      {"restart_later", u"No, I will restart my computer later.", u"いいえ、後でコンピューターを再起動します。",
       u"否，稍后重新启动计算机。"},
      {"restart_result", u"The installation is complete.", u"インストールが完了しました。", u"安装已完成。"},
      {"restart_why", u"Restart the computer to use the printer.", u"プリンターを使うにはコンピューターを再起動してください。",
       u"请重新启动计算机以使用打印机。"},
      {"pnp", u"Connect the USB cable to finish the installation.",
       u"USB ケーブルを接続してインストールを完了してください。", u"连接 USB 电缆以完成安装。"},
      {"para1", u"Check the connection\nMake sure the printer is on and ;check the connection; of its cable.",
       u"接続の確認\nプリンターの電源が入っていることを確かめ、;ケーブルの接続を確認;してください。",
       u"检查连接\n请确认打印机已打开，并;检查电缆的连接;。"},
      {"para2", u"Search again\nWhen the printer is ready, ;search again; for it.",
       u"もう一度検索\nプリンターの準備ができたら、;もう一度検索;してください。",
       u"再次搜索\n打印机准备好后，请;再次搜索;。"},
      {"para3", u"Start over\nYou can also ;start over; from the beginning.",
       u"最初からやり直す\n;最初からやり直す;こともできます。", u"重新开始\n您也可以;从头开始;。"},
      {"notfound", u"No printer was found", u"プリンターが見つかりませんでした", u"未找到打印机"},
      {"err_q", u"The installation on PC-07 failed.", u"PC-07 へのインストールに失敗しました。",
       u"在 PC-07 上的安装失败。"},
      {"skip", u"Skip this computer and go on", u"このコンピューターをスキップして続ける", u"跳过此计算机并继续"},
      {"stop", u"Cancel the installation", u"インストールをキャンセルする", u"取消安装"},
      {"same", u"Do the same for the other computers", u"ほかのコンピューターにも同じ設定を使う",
       u"对其他计算机执行相同操作"},
      {"reboot_q", u"PC-07 must be restarted.", u"PC-07 を再起動する必要があります。", u"必须重新启动 PC-07。"},
      {"reboot_msg", u"The printer driver was installed on PC-07.", u"PC-07 にプリンター ドライバーをインストールしました。",
       u"已在 PC-07 上安装打印机驱动程序。"},
      {"reboot_now", u"Restart now", u"今すぐ再起動する", u"立即重新启动"},
      {"reboot_later", u"Restart later", u"後で再起動する", u"稍后重新启动"},
      {"progress", u"Installing", u"インストールしています", u"正在安装"},
      {"copying", u"Copying the files...", u"ファイルをコピーしています...", u"正在复制文件..."},
      {"drivers", u"Installing the printer driver...", u"プリンター ドライバーをインストールしています...",
       u"正在安装打印机驱动程序..."},
      {"remote_title", u"Remote Installation", u"リモート インストール", u"远程安装"},
      {"remote_flow", u"Add the computers to install on", u"インストール先のコンピューターを追加してください",
       u"添加要安装的计算机"},
      {"add", u"Add", u"追加", u"添加"},
      {"pc", u"Computer", u"コンピューター", u"计算机"},
      {"user", u"User", u"ユーザー", u"用户"},
      {"password", u"Password", u"パスワード", u"密码"},
      {"browse", u"Browse", u"参照", u"浏览"},
      {"pcs", u"Computers to install on:", u"インストール先のコンピューター:", u"要安装的计算机:"},
      {"software", u"Select the software to install", u"インストールするソフトウェアを選んでください",
       u"选择要安装的软件"},
      {"software_text", u"Check the software you want to install:", u"インストールするソフトウェアにチェックを付けてください:",
       u"勾选要安装的软件:"},
      {"destination", u"Destination folder:", u"インストール先フォルダー:", u"目标文件夹:"},
      {"change", u"Change the destination folder", u"インストール先を変更する", u"更改目标文件夹"},
      {"details", u"Details", u"詳細", u"详细信息"},
      {"folder_head", u"Choose the destination folder", u"インストール先フォルダーの選択", u"选择目标文件夹"},
      {"folder_path", u"Path:", u"パス:", u"路径:"},
      {"folder_tree", u"Folders:", u"フォルダー:", u"文件夹:"},
      {"nospace", u"There is not enough free space on the drive.", u"ドライブの空き容量が足りません。",
       u"驱动器上的可用空间不足。"},
      {"unusable", u"The folder cannot be used. Choose another folder.",
       u"このフォルダーは使用できません。別のフォルダーを選んでください。", u"无法使用此文件夹。请选择其他文件夹。"},
      {"notfixed", u"Choose a folder on a fixed disk.", u"固定ディスク上のフォルダーを選んでください。",
       u"请选择固定磁盘上的文件夹。"},
      {"failed", u"The printer could not be installed.\n0x80000400", u"プリンターをインストールできませんでした。\n0x80000400",
       u"无法安装打印机。\n0x80000400"},
      {"unreachable", u"PC-07 cannot be reached.", u"PC-07 に接続できません。", u"无法连接到 PC-07。"},
      {"unreachable_why", u"Check that the computer is on and that its administrative share is open.",
       u"コンピューターの電源が入っていて、管理共有が開いていることを確認してください。",
       u"请确认计算机已打开，并且其管理共享已打开。"},
  };
  for (const Text& t : texts)
    if (std::string(t.key) == key) return language == 1041 ? t.ja : language == 2052 ? t.zh : t.en;
  ADD_FAILURE() << "no text " << key;
  return u"";
}
inline std::u16string T(const char* key) { return T(1033, key); }

// Whether a label's text, drawn in the skinned controls' face for the
// language at `points`, fits its control (wrapped at its width, within its
// height).
inline bool TextFits(HWND control, int points, int language) {
  if (!control || !IsWindowVisible(control)) return true;
  const std::u16string text = ui::TextOf(control);
  if (text.empty()) return true;
  RECT r{};
  GetClientRect(control, &r);
  const bool cjk = language == 1041 || language == 2052;
  HFONT font = CreateFontW(MulDiv(points, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0,
                           cjk ? u"Microsoft Sans Serif" : u"Quorvel Display");
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font);
  RECT need = r;
  std::u16string shown = text;
  std::erase(shown, u'&');
  DrawTextW(dc, shown.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  DeleteObject(font);
  return need.right - need.left <= r.right - r.left + 1 && need.bottom - need.top <= r.bottom - r.top + 2;
}

// Whether a control's drawing runs into its right edge: a text cut there
// leaves ink (a colour other than the control's background, its most common
// colour) in its last two columns, as a person sees the cut. With `limit`,
// whether it draws past that many pixels from its left.
inline bool InkAtEdge(HWND page, int id, int limit = -1) {
  HWND control = GetDlgItem(page, id);
  if (!control || !IsWindowVisible(control)) return false;
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  if (!qvplat::WindowPixels(page, &pixels, &width, &height)) return true;
  RECT r = PlaceOf(page, id);
  r.left = std::max<LONG>(r.left, 0), r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, width), r.bottom = std::min<LONG>(r.bottom, height);
  if (r.right - r.left < 4 || r.bottom - r.top < 4) return false;
  std::map<uint32_t, int> counts;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) ++counts[pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF];
  const uint32_t background =
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x)
      if (x >= (limit >= 0 ? r.left + limit : r.right - 2) && (pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF) != background)
        return true;
  return false;
}

// Pictures a skinned message box (QV_SCREENSHOT_DIR) and names what of it
// does not show whole: its headline (2000) or message (2002) drawn into its
// edge.
inline std::vector<int> PictureBox(HWND box, const std::string& name) {
  EXPECT_TRUE(ui::WaitUntilDrawn(box, 10000)) << name;
  qvtest::Screenshot(box, name);
  std::vector<int> cut;
  for (int id : {2000, 2002})
    if (InkAtEdge(box, id)) cut.push_back(id);
  return cut;
}

}  // namespace qvdlgtest
