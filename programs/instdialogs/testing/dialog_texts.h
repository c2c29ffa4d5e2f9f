// The installer dialog library's records as the installation package fills
// them: the package's texts in the three languages the pages are looked at
// in, put into a record's fixed slots, and the records several tests hand
// over (the finish page, the progress and remote-PC pages, the remote
// installation's two questions).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>

#include "qvinst/DialogRecords.h"

namespace qvdlgtest {

// Copies a text into a record's slot.
template <size_t N>
void Put(char16_t (&slot)[N], const std::u16string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.data(), n, slot);
  std::fill(slot + n, slot + N, 0);
}

// The three languages every page is looked at in, with a sample of their
// texts' length and script.
struct Language {
  int id;
  const char* tag;
};
inline constexpr Language kLanguages[] = {{1033, "1033"}, {1041, "1041"}, {2052, "2052"}};
// A parameterised test's language by its tag.
inline void PrintTo(const Language& language, std::ostream* out) { *out << language.tag; }

// A text of the package in `language`: Japanese, Chinese, else English.
inline std::u16string InLanguage(int language, const char16_t* en, const char16_t* ja, const char16_t* zh) {
  return language == 1041 ? ja : language == 2052 ? zh : en;
}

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
      {"text", u"Select an option, then click Install or Next.",
       u"オプションを選んで［インストール］または［次へ］をクリックしてください。",
       u"请选择一个选项，然后单击“安装”或“下一步”。"},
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
    if (std::string(t.key) == key) return InLanguage(language, t.en, t.ja, t.zh);
  ADD_FAILURE() << "no text " << key;
  return u"";
}
inline std::u16string T(const char* key) { return T(1033, key); }

// A record's slots filled from the first with the texts of `keys` in
// `language`; a null key leaves its slot as it was.
template <size_t Slots, size_t Units>
void PutTexts(char16_t (&slots)[Slots][Units], int language, std::initializer_list<const char*> keys) {
  EXPECT_LE(keys.size(), Slots) << "more texts than the record has slots";
  size_t slot = 0;
  for (const char* key : keys) {
    if (slot == Slots) break;
    if (key) Put(slots[slot], T(language, key));
    ++slot;
  }
}
// The same for the slots named with each key.
template <size_t Slots, size_t Units>
void PutTextsAt(char16_t (&slots)[Slots][Units], int language,
                std::initializer_list<std::pair<size_t, const char*>> keys) {
  for (const auto& [slot, key] : keys) {
    if (slot < Slots) Put(slots[slot], T(language, key));
    else ADD_FAILURE() << "no slot " << slot << " for " << key;
  }
}

// ---- The records several tests hand over

// The finish page: its picture and test-page link by the flags.
inline qvinst::SdFinishInfo FinishRecord(int picture, int visible, int testPage, int language = 1033) {
  qvinst::SdFinishInfo info{};
  PutTexts(info.text, language, {"title", "ready", nullptr, "testpage", "installed", "thanks"});
  Put(info.text[2], language == 1033 ? u"&Finish" : T(language, "finish"));
  info.picture = picture;
  info.pictureVisible = visible;
  info.testPage = testPage;
  return info;
}

inline qvinst::ProgressDialogInfo ProgressTexts(int language) {
  qvinst::ProgressDialogInfo info{};
  PutTexts(info.text, language, {"progress", "copying", "drivers"});
  return info;
}

// The remote-PC page; its length messages in English only.
inline qvinst::RemotePCDialogInfo RemotePcTexts(int language) {
  qvinst::RemotePCDialogInfo info{};
  PutTextsAt(info.text, language,
             {{0, "add"}, {2, "next"}, {4, "remote_title"}, {5, "remote_flow"}, {6, "pc"}, {7, "user"},
              {8, "password"}, {9, "browse"}, {10, "pcs"}, {21, "ok"}, {22, "return"}, {23, "exit"}, {26, "exitq"}});
  Put(info.text[1], u"Remove");
  Put(info.text[15], u"The computer name is too long.");
  Put(info.text[16], u"The user name is too long.");
  Put(info.text[17], u"The password is too long.");
  return info;
}

// The question when a PC fails, with the choice it proposes (0: cancel, 1: skip).
inline qvinst::RemoteErrorInfo ErrorQuestion(int language, int choice) {
  qvinst::RemoteErrorInfo info{};
  PutTexts(info.text, language, {"err_q", "ok", "same", "skip", "stop"});
  info.choice = choice;
  return info;
}

// The question when a PC asks for a restart, with the choice it proposes
// (0: later, 1: now).
inline qvinst::RemoteRebootInfo RebootQuestion(int language, int choice) {
  qvinst::RemoteRebootInfo info{};
  PutTexts(info.text, language, {"reboot_msg", "reboot_q", "ok", "same", "reboot_now", "reboot_later"});
  info.choice = choice;
  return info;
}

}  // namespace qvdlgtest
