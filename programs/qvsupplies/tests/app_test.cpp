// The program's start-ups, run in the test's process on a machine with the
// reorder settings as an installation leaves them, the resource library,
// the P7410 on USB to the printer simulator and the machine's browser: what
// the browser is asked to open, the service-tag and order dialogs as a user
// drives them, and the messages of the starts that cannot go on.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "App.h"
#include "PrintingMachine.h"
#include "Scramble.h"
#include "browser_standin.h"
#include "local_server.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/sddl.h"

namespace reorder_app_test {

namespace fs = std::filesystem;

constexpr char16_t kRoot[] = u"SOFTWARE\\Quorvel\\Reorder";
constexpr char16_t kFolder[] = u"C:\\Program Files\\Quorvel\\Reorder\\";
constexpr char16_t kCommon[] = u"C:\\Program Files\\Quorvel\\Reorder\\Common";
constexpr char16_t kDriver[] = u"Quorvel Printer P7410 PCL6";

void Put(HKEY root, const std::u16string& key, const char16_t* name, DWORD type, const void* data, DWORD size) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(k);
}
void PutText(const std::u16string& key, const char16_t* name, const std::u16string& text, HKEY root = HKEY_LOCAL_MACHINE) {
  Put(root, key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
}
void PutNumber(const std::u16string& key, const char16_t* name, DWORD value, HKEY root = HKEY_LOCAL_MACHINE) {
  Put(root, key, name, REG_DWORD, &value, 4);
}
std::u16string ReadText(HKEY root, const std::u16string& key, const char16_t* name) {
  char16_t text[1024] = {};
  DWORD size = sizeof text - 2;
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) return u"(none)";
  return text;
}

void WriteFile(const std::u16string& path, const std::string& text) {
  bool ok = false;
  fs::path host = qvplat::ToHostPathForWriting(path, &ok);
  fs::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary) << text;
}

std::u16string Decode(const std::u16string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 2 < text.size()) {
      bytes += static_cast<char>(std::stoi(qvplat::ToUtf8(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      bytes += static_cast<char>(text[i]);
    }
  }
  return qvplat::FromUtf8(bytes);
}

// The address's query, decoded, in field order.
std::vector<std::pair<std::u16string, std::u16string>> Fields(const std::u16string& address) {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  const size_t q = address.find(u'?');
  if (q == std::u16string::npos) return out;
  std::u16string rest = address.substr(q + 1);
  for (size_t at = 0; at <= rest.size();) {
    size_t end = rest.find(u'&', at);
    if (end == std::u16string::npos) end = rest.size();
    const std::u16string field = rest.substr(at, end - at);
    const size_t eq = field.find(u'=');
    out.emplace_back(Decode(field.substr(0, eq)), eq == std::u16string::npos ? u"" : Decode(field.substr(eq + 1)));
    at = end + 1;
  }
  return out;
}

std::string Describe(const std::vector<std::pair<std::u16string, std::u16string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) out += (out.empty() ? "" : "&") + qvplat::ToUtf8(k) + "=" + qvplat::ToUtf8(v);
  return out;
}

const std::string kPhoneList =
    "<?xml version=\"1.0\"?><Support><ProductList>"
    "<Product><Name>P7410</Name><ID>United States</ID><ID>Germany</ID><ID>Atlantis</ID></Product>"
    "</ProductList><PhoneList>"
    "<Phone><ID>United States</ID><Number>1-800-555-0100</Number><Locale><LocaleID>0409</LocaleID></Locale></Phone>"
    "<Phone><ID>Germany</ID><Number>0800 555 0100</Number><Locale><LocaleID>0407</LocaleID></Locale></Phone>"
    "<Phone><ID>Atlantis</ID><Number>Please contact your local distributor</Number><Locale/></Phone>"
    "</PhoneList></Support>";

// What a timer of the test's thread does inside the program's modal loops.
std::function<bool()> g_step;
void CALLBACK RunStep(HWND, UINT, UINT_PTR id, DWORD) {
  if (g_step && g_step()) {
    KillTimer(nullptr, id);
    g_step = nullptr;
  }
}

// The visible window of the class (the hidden frame has it too).
HWND ShownWindow(const char16_t* className) {
  for (HWND w = FindWindowExW(nullptr, nullptr, className, nullptr); w;
       w = FindWindowExW(nullptr, w, className, nullptr))
    if (IsWindowVisible(w)) return w;
  return nullptr;
}

std::u16string Title(HWND w) {
  char16_t text[256] = {};
  GetWindowTextW(w, text, 256);
  return text;
}

class Reorder : public lmtest::PrintingMachine {
 protected:
  void SetUp() override {
    PrintingMachine::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    Install(u"USB001");
    StartPrinter();
    ASSERT_TRUE(qvtest::InstallBrowser());
    bool ok = false;
    fs::path library = qvplat::ToHostPathForWriting(std::u16string(kFolder) + u"qvsrres.dll", &ok);
    fs::create_directories(library.parent_path());
    fs::copy_file(qvplat::ModuleOutputDir() / "qvsrres.so", library, fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(QV_SOURCE_DIR_VALUE) / "programs/qvsupplies/res/pictures/servicetag_p7410.bmp",
                  qvplat::ToHostPathForWriting(std::u16string(kFolder) + u"servicetag.bmp", &ok));
    const std::u16string root = kRoot;
    PutText(root, u"SetupDir", kFolder);
    PutText(root, u"ResourceDLLName", u"qvsrres.dll");
    PutText(root, u"CommonDir", kCommon);
    PutText(root, u"PhoneNumberXmlFileName", u"list.xml");
    PutText(root, u"URL01", u"http://127.0.0.1:1/order");
    PutNumber(root, u"URL01param", 1);
    PutText(root, u"URL02", u"http://127.0.0.1:1/shop");
    PutNumber(root, u"URL02param", 0);
    PutText(root, u"SelectedURL", u"URL01");
    PutText(root, u"RecycleSite", u"http://127.0.0.1:1");
    PutNumber(root, u"WaitBrowserTime", 10000);
    PutNumber(root, u"WaitBrowserTimeEndPage", 5000);
    PutNumber(root, u"PacePercent", 5);
    SetDownloadServers("http://127.0.0.1:9/", "127.0.0.1");
    PutNumber(root + u"\\LC", u"default", 0x409);
    PutNumber(root + u"\\LC", u"us", 0x409);
    PutNumber(root + u"\\UILanguage", u"default", 1033);
    const std::u16string model = root + u"\\MD\\P7410";
    PutText(model, u"ModelNumber", u"7410");
    PutText(model, u"ModelName", u"P7410");
    PutText(model, u"DriverName01", kDriver);
    PutText(model, u"ServiceTagBitmap", std::u16string(kFolder) + u"servicetag.bmp");
  }
  void TearDown() override {
    qvtest::CloseBrowser();
    server_.reset();
    PrintingMachine::TearDown();
  }
  void SetDownloadServers(const std::string& http, const std::string& ftp) {
    qvsupplies::ScrambleKeys keys;
    const std::string plain[] = {http, ftp, "lists", "reorder", "pw"};
    for (int i = 0; i < 5; ++i) {
      std::vector<uint8_t> block(260, 0);
      std::copy(plain[i].begin(), plain[i].end(), block.begin());
      const std::vector<uint8_t> scrambled = qvsupplies::ScrambleXData(block.data(), block.size(), i, keys);
      const std::u16string name = u"XDATA" + std::u16string(1, static_cast<char16_t>(u'0' + i));
      Put(HKEY_LOCAL_MACHINE, kRoot, name.c_str(), REG_BINARY, scrambled.data(), static_cast<DWORD>(scrambled.size()));
    }
  }
  void Run(const std::vector<std::u16string>& arguments) {
    qvsupplies::ReorderApp app;
    ASSERT_TRUE(app.InitApplication());
    app.InitInstance(arguments);
    app.ExitInstance();
  }

  qvplat::ScriptedMessageBoxes boxes_;
  std::unique_ptr<qvtest::LocalServer> server_;
};

TEST_F(Reorder, APrinterStartOpensTheOrderAddressWithThePanelsLanguage) {
  Run({u"/LP:P7410", u"/ST:QV7410A", u"/KCMY:00", u"/KTL:40", u"/A B:x"});
  ASSERT_EQ(qvtest::BrowserAddresses().size(), 1u);
  const std::u16string address = qvtest::BrowserAddresses()[0];
  EXPECT_EQ(address.substr(0, 25), u"http://127.0.0.1:1/order?");
  // The simulator's panel is English: code 0; an option whose key is no
  // plain name does not go in.
  EXPECT_EQ(Describe(Fields(address)), "MD=7410&ST=QV7410A&LS=Unknown&DL=0&LC=00000409&KCMY=00&KTL=40");
  HWND browser = qvtest::BrowserWindow();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(Title(browser), u"order - Browser");
  EXPECT_EQ(qvtest::BrowserFronted(), 1u);  // brought to the front once its page showed
  EXPECT_TRUE(boxes_.Shown().empty());

  Run({u"/RECYCLE:ON"});
  ASSERT_EQ(qvtest::BrowserAddresses().size(), 2u);
  EXPECT_EQ(qvtest::BrowserAddresses()[1], u"http://127.0.0.1:1/recycle");
  EXPECT_EQ(qvtest::BrowserWindow(), browser);  // handed to the browser that runs

  // A site of kind 2 is opened as it is.
  PutText(kRoot, u"SelectedURL", u"URL02");
  Run({u"/LP:P7410", u"/ST:QV7410A"});
  ASSERT_EQ(qvtest::BrowserAddresses().size(), 3u);
  EXPECT_EQ(qvtest::BrowserAddresses()[2], u"http://127.0.0.1:1/shop");

  // A site that is no web page is not handed to the browser.
  PutText(kRoot, u"URL02", u"file:///C:/Windows/notepad.exe");
  Run({u"/LP:P7410", u"/ST:QV7410A"});
  EXPECT_EQ(qvtest::BrowserAddresses().size(), 3u);
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text, u"The web browser could not be started, or the order site cannot be used.");
}

TEST_F(Reorder, TheServiceTagDialogRefusesWhatIsNoTagAndTakesWhatIs) {
  HWND seen = nullptr;
  std::u16string refusedTitle;
  int phase = 0;
  g_step = [&] {
    HWND dialog = ShownWindow(qvsupplies::kServiceTagClass);
    if (!dialog) return false;
    seen = dialog;
    if (phase == 0) {
      qvtest::Screenshot(dialog, "qvsupplies_servicetag_1033.png");
      EXPECT_EQ(Title(dialog), u"Service tag - P7410");
      EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW);
      SetDlgItemTextW(dialog, 1001, u"AB-12");
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
      phase = 1;
      return false;
    }
    // Refused: the dialog stays with the text selected for correction.
    EXPECT_TRUE(IsWindow(dialog));
    SetDlgItemTextW(dialog, 1001, u"ab12cd3");
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    return true;
  };
  SetTimer(nullptr, 0, 20, RunStep);
  Run({u"/LP:P7410", u"/DL:3"});
  ASSERT_NE(seen, nullptr);
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text, u"A service tag has at most 7 letters and digits. Please check what you entered.");
  EXPECT_EQ(boxes_.Shown()[0].caption, u"Quorvel Supplies Management System");
  ASSERT_EQ(qvtest::BrowserAddresses().size(), 1u);
  EXPECT_EQ(Describe(Fields(qvtest::BrowserAddresses()[0])), "MD=7410&ST=ab12cd3&LS=Unknown&DL=3&LC=00000409");

  // Cancel orders nothing; an empty field confirms "000".
  g_step = [&] {
    HWND dialog = ShownWindow(qvsupplies::kServiceTagClass);
    if (!dialog) return false;
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    return true;
  };
  SetTimer(nullptr, 0, 20, RunStep);
  Run({u"/LP:P7410"});
  EXPECT_EQ(qvtest::BrowserAddresses().size(), 1u);
  g_step = [&] {
    HWND dialog = ShownWindow(qvsupplies::kServiceTagClass);
    if (!dialog) return false;
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    return true;
  };
  SetTimer(nullptr, 0, 20, RunStep);
  Run({u"/LP:P7410"});
  ASSERT_EQ(qvtest::BrowserAddresses().size(), 2u);
  EXPECT_EQ(Fields(qvtest::BrowserAddresses()[1])[1].second, u"000");
}

// The service-tag dialog opens with the focus in its field: what the user
// types is the tag, and Enter orders with it.
TEST_F(Reorder, TheServiceTagIsTypedIntoTheFieldAndEnterOrders) {
  HWND focused = nullptr, edit = nullptr;
  g_step = [&] {
    HWND dialog = ShownWindow(qvsupplies::kServiceTagClass);
    if (!dialog) return false;
    edit = GetDlgItem(dialog, 1001);
    focused = GetFocus();
    qvtest::ui::Type(u"QV7410A");
    qvtest::ui::Key(VK_RETURN);
    return true;
  };
  SetTimer(nullptr, 0, 20, RunStep);
  Run({u"/LP:P7410", u"/DL:3"});
  EXPECT_EQ(focused, edit);
  ASSERT_EQ(qvtest::BrowserAddresses().size(), 1u);
  EXPECT_EQ(Describe(Fields(qvtest::BrowserAddresses()[0])), "MD=7410&ST=QV7410A&LS=Unknown&DL=3&LC=00000409");
}

TEST_F(Reorder, StartsThatCannotGoOnSayWhy) {
  struct Case {
    const char* what;
    std::vector<std::u16string> arguments;
    std::function<void()> change;
    std::u16string text;
  } cases[] = {
      {"model and another option", {u"/MD:7410", u"/DL:1"}, [] {}, u"Quorvel Supplies Management System did not start."},
      {"no such queue", {u"/LP:Gone", u"/ST:A"}, [] {}, u"Quorvel Supplies Management System did not start."},
      {"no known option", {u"/XX:1"}, [] {}, u"Quorvel Supplies Management System did not start."},
      {"site of no kind", {u"/LP:P7410", u"/ST:A"}, [] { PutNumber(kRoot, u"URL01param", 7); },
       u"Quorvel Supplies Management System did not start."},
      {"no browser",
       {u"/RECYCLE:1"},
       [] {
         RegDeleteTreeW(HKEY_CLASSES_ROOT, u"http");
         RegDeleteTreeW(HKEY_CLASSES_ROOT, u"QvBrowserURL");
       },
       u"No web browser is set up on this computer. Set up a web browser and try again."},
      // Without its library the program speaks with its own words.
      {"library missing", {u"/RECYCLE:1"}, [] { PutText(kRoot, u"ResourceDLLName", u"gone.dll"); },
       u"Quorvel Supplies Management System did not start."},
  };
  size_t shown = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    Run(c.arguments);
    ASSERT_EQ(boxes_.Shown().size(), ++shown);
    EXPECT_EQ(boxes_.Shown().back().text, c.text);
    EXPECT_EQ(boxes_.Shown().back().caption, u"Quorvel Supplies Management System");
    EXPECT_EQ(boxes_.Shown().back().icon, static_cast<UINT>(MB_ICONEXCLAMATION));
    EXPECT_EQ(boxes_.Shown().back().owner, nullptr);
  }
  EXPECT_TRUE(qvtest::BrowserCommandLines().empty());
}

std::vector<std::u16string> ComboLines(HWND combo, int* selected = nullptr) {
  std::vector<std::u16string> out;
  const int n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char16_t text[300] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    out.push_back(text);
  }
  if (selected) *selected = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
  return out;
}

// A start that finds its instance lock abandoned (an instance that ended
// while it held it) holds it as its own, and so gives it back.
TEST_F(Reorder, AnAbandonedInstanceLockIsTakenAndGivenBack) {
  HANDLE lock = CreateMutexW(nullptr, FALSE, u"QuorvelReorderMutexAppFixed");
  ASSERT_NE(lock, nullptr);
  HANDLE quitter = CreateThread(
      nullptr, 0, [](LPVOID m) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(m), 0); }, lock, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(quitter, 10000), WAIT_OBJECT_0);
  CloseHandle(quitter);
  Run({u"/LP:Gone", u"/ST:A"});
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  HANDLE taker = CreateThread(
      nullptr, 0,
      [](LPVOID m) -> DWORD {
        const DWORD r = WaitForSingleObject(static_cast<HANDLE>(m), 5000);
        if (r == WAIT_OBJECT_0) ReleaseMutex(static_cast<HANDLE>(m));
        return r;
      },
      lock, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(taker, 10000), WAIT_OBJECT_0);
  DWORD got = 0;
  GetExitCodeThread(taker, &got);
  EXPECT_EQ(got, static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(taker);
  CloseHandle(lock);
}

// The order dialog on a machine without its phone-list folder: the warning
// after it shows, the links as a user uses them, and the refresh setting
// written as it closes.
TEST_F(Reorder, TheOrderDialogsLinksAndItsRefreshSetting) {
  HWND dialog = nullptr;
  int phase = 0;
  g_step = [&] {
    if (!dialog) dialog = ShownWindow(qvsupplies::kOrderClass);
    if (!dialog) return false;
    HWND recycle = GetDlgItem(dialog, 1032);
    if (phase == 0) {
      // A press on the link released outside it follows nothing.
      SendMessageW(recycle, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
      SendMessageW(recycle, WM_LBUTTONUP, 0, MAKELPARAM(5000, 5000));
      EXPECT_TRUE(qvtest::BrowserCommandLines().empty());
      // Enter on the focused link follows it.
      SetFocus(recycle);
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
      phase = 1;
      return false;
    }
    if (qvtest::BrowserAddresses().empty()) return false;
    CheckDlgButton(dialog, 1023, BST_UNCHECKED);
    SendMessageW(dialog, WM_COMMAND, 8, 0);
    return true;
  };
  SetTimer(nullptr, 0, 20, RunStep);
  Run({});
  EXPECT_EQ(qvtest::BrowserAddresses(), std::vector<std::u16string>{u"http://127.0.0.1:1/recycle"});
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text, u"The phone list cannot be shown. Check for a newer phone list to get one.");
  EXPECT_EQ(boxes_.Shown()[0].icon, static_cast<UINT>(MB_ICONWARNING));
  // With the box cleared the next check, once turned on again, comes at once.
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kRoot, u"LastCheckDateTime"), u"00000000000000");
  DWORD update = 9, size = 4;
  RegGetValueW(HKEY_CURRENT_USER, kRoot, u"UpdateStatus", RRF_RT_REG_DWORD, nullptr, &update, &size);
  EXPECT_EQ(update, 0u);
}

// While another instance's browser run holds the shared browse mutex, a
// link followed in the order dialog leaves the dialog answering; the
// browser starts once the mutex is given back.
TEST_F(Reorder, TheOrderDialogAnswersWhileAnotherRunHoldsTheBrowser) {
  struct Holder {
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  } holder;
  HANDLE other = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* h = static_cast<Holder*>(p);
        HANDLE m = CreateMutexW(nullptr, TRUE, u"QuorvelReorderMutexBrowse");
        SetEvent(h->taken);
        const DWORD r = WaitForSingleObject(h->release, 8000);
        ReleaseMutex(m);
        CloseHandle(m);
        return r;
      },
      &holder, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(holder.taken, 10000), WAIT_OBJECT_0);
  HWND dialog = nullptr;
  int phase = 0;
  bool answeredWhileHeld = false;
  g_step = [&] {
    if (!dialog) dialog = ShownWindow(qvsupplies::kOrderClass);
    if (!dialog) return false;
    if (phase == 0) {
      SetFocus(GetDlgItem(dialog, 1032));
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
      phase = 1;
      return false;
    }
    if (phase == 1) {
      answeredWhileHeld =
          WaitForSingleObject(other, 0) == WAIT_TIMEOUT && qvtest::BrowserCommandLines().empty();
      SetEvent(holder.release);
      phase = 2;
      return false;
    }
    if (qvtest::BrowserAddresses().empty()) return false;
    SendMessageW(dialog, WM_COMMAND, 8, 0);
    return true;
  };
  SetTimer(nullptr, 0, 20, RunStep);
  Run({});
  EXPECT_TRUE(answeredWhileHeld);
  ASSERT_EQ(WaitForSingleObject(other, 10000), WAIT_OBJECT_0);
  DWORD released = 1;
  GetExitCodeThread(other, &released);
  EXPECT_EQ(released, static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(qvtest::BrowserAddresses(), std::vector<std::u16string>{u"http://127.0.0.1:1/recycle"});
  CloseHandle(other);
  CloseHandle(holder.taken);
  CloseHandle(holder.release);
}

// Where the system matches the installation's pattern, the dialogs speak
// the language the installation chose.
TEST_F(Reorder, TheDialogsSpeakTheInstalledLanguage) {
  struct Case {
    DWORD language;
    std::u16string tagTitle, orderTitle;
  } cases[] = {
      {1031, u"Service-Kennung - P7410", u"Quorvel Verbrauchsmaterial-Verwaltung"},
      {1041, u"サービスタグ - P7410", u"Quorvel サプライ品管理システム"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    PutNumber(kRoot, u"InstallLangID", c.language);
    PutNumber(std::u16string(kRoot) + u"\\UILanguage", u"default", c.language);
    PutText(std::u16string(kRoot) + u"\\UILanguage", u"all", u"*,*,*");
    const std::string suffix = "_" + std::to_string(c.language) + ".png";
    std::u16string title;
    g_step = [&] {
      HWND dialog = ShownWindow(qvsupplies::kServiceTagClass);
      if (!dialog) return false;
      title = Title(dialog);
      qvtest::Screenshot(dialog, "qvsupplies_servicetag" + suffix);
      SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      return true;
    };
    SetTimer(nullptr, 0, 20, RunStep);
    Run({u"/LP:P7410"});
    EXPECT_EQ(title, c.tagTitle);
    g_step = [&] {
      HWND dialog = ShownWindow(qvsupplies::kOrderClass);
      if (!dialog) return false;
      title = Title(dialog);
      qvtest::Screenshot(dialog, "qvsupplies_order" + suffix);
      SendMessageW(dialog, WM_COMMAND, 8, 0);
      return true;
    };
    SetTimer(nullptr, 0, 20, RunStep);
    Run({});
    EXPECT_EQ(title, c.orderTitle);
  }
}

class OrderDialog : public Reorder {
 protected:
  void SetUp() override {
    Reorder::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    served_ = root() / "served";
    fs::create_directories(served_ / "lists");
    // The copy the installation left, older than the server's.
    WriteFile(std::u16string(kCommon) + u"\\list.xml",
              "<?xml version=\"1.0\"?><Support><ProductList><Product><Name>P7410</Name><ID>United States</ID>"
              "</Product></ProductList><PhoneList><Phone><ID>United States</ID><Number>1-800-555-0199</Number>"
              "<Locale><LocaleID>0409</LocaleID></Locale></Phone></PhoneList></Support>");
    bool ok = false;
    fs::last_write_time(qvplat::ToHostPathForWriting(std::u16string(kCommon) + u"\\list.xml", &ok),
                        fs::file_time_type::clock::now() - std::chrono::hours(48));
    for (const fs::path& p : {served_ / "list.xml", served_ / "lists" / "list.xml"}) {
      std::ofstream(p, std::ios::binary) << kPhoneList;
      fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    PutText(kRoot, u"LastCheckDateTime", u"00000000000000", HKEY_CURRENT_USER);
  }

  // Shows the dialog, waits for the refresh's result, looks at it and closes it.
  void RunUntilRefreshed(const std::u16string& status, const std::string& shot) {
    HWND dialog = nullptr;
    g_step = [&] {
      if (!dialog) dialog = ShownWindow(qvsupplies::kOrderClass);
      if (!dialog) return false;
      char16_t line[256] = {};
      GetDlgItemTextW(dialog, 1024, line, 256);
      if (status_.empty() && std::u16string(line) != status) return false;
      if (status_.empty()) {
        status_ = line;
        qvtest::Screenshot(dialog, shot + "_1033.png");
        models_ = ComboLines(GetDlgItem(dialog, 1015));
        sites_ = ComboLines(GetDlgItem(dialog, 1018), &site_);
        contacts_ = ComboLines(GetDlgItem(dialog, 1019), &contact_);
        // The status line's other states.
        for (WPARAM code : {6, 1, 2, 3}) {
          SendMessageW(dialog, qvsupplies::kPhoneListStatus, code, 0);
          char16_t state[256] = {};
          GetDlgItemTextW(dialog, 1024, state, 256);
          states_.push_back(state);
          qvtest::Screenshot(dialog, "qvsupplies_status_" + std::to_string(code) + "_1033.png");
        }
      }
      SendMessageW(dialog, WM_COMMAND, 8, 0);
      return true;
    };
    SetTimer(nullptr, 0, 20, RunStep);
    Run({});
    ASSERT_NE(dialog, nullptr);
  }

  fs::path served_;
  std::u16string status_;
  std::vector<std::u16string> models_, sites_, contacts_, states_;
  int site_ = -1, contact_ = -1;
};

TEST_F(OrderDialog, ListsTheSitesAndTheNumbersOfTheListDownloadedOverHttp) {
  server_ = std::make_unique<qvtest::LocalServer>("python3", "http_server.py",
                                                  std::vector<std::string>{"--root", served_.string()});
  ASSERT_NE(server_->port(), 0);
  SetDownloadServers("http://127.0.0.1:" + std::to_string(server_->port()) + "/", "127.0.0.1");
  RunUntilRefreshed(u"A newer phone list has been loaded.", "qvsupplies_order");
  EXPECT_EQ(models_, std::vector<std::u16string>{u"P7410"});
  EXPECT_EQ(sites_, (std::vector<std::u16string>{u"http://127.0.0.1:1/order", u"http://127.0.0.1:1/shop"}));
  EXPECT_EQ(site_, 0);
  EXPECT_EQ(contacts_, (std::vector<std::u16string>{u"1-800-555-0100 - United States", u"0800 555 0100 - Germany",
                                                    u"Please contact your local distributor - Atlantis"}));
  EXPECT_EQ(contact_, 0);
  EXPECT_EQ(states_, (std::vector<std::u16string>{u"Checking for a newer phone list...", u"The phone list is up to date.",
                                                  u"The phone-list server could not be reached.",
                                                  u"The newer phone list could not be loaded."}));
  // The newer list replaced the older copy; the check was stamped.
  EXPECT_NE(ReadText(HKEY_CURRENT_USER, kRoot, u"LastCheckDateTime"), u"00000000000000");
  // The number of the line the user had changed with the new list.
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text, u"The telephone number you had chosen has changed.");
  EXPECT_EQ(boxes_.Shown()[0].caption, u"");
}

TEST_F(OrderDialog, FtpServesTheListWhenHttpCannot) {
  server_ = std::make_unique<qvtest::LocalServer>(
      qvtest::SystemPython(), "ftp_server.py",
      std::vector<std::string>{"--root", served_.string(), "--port", "21", "--user", "reorder:pw"});
  if (server_->port() != 21) GTEST_SKIP() << "no port 21 here";
  RunUntilRefreshed(u"A newer phone list has been loaded.", "qvsupplies_order_ftp");
  EXPECT_EQ(contacts_.size(), 3u);
}

// Close ends the dialog within two seconds while the phone-list server is
// stuck: before its answer's head, part way through the list, at the FTP
// log-on or the FTP listing.
TEST_F(OrderDialog, CloseEndsTheDialogAtOnceWhileThePhoneListServerIsStuck) {
  enum Stage { kHead, kBody, kFtpLogon, kFtpListing };
  const fs::path log = root() / "stall.log";
  for (Stage stage : {kHead, kBody, kFtpLogon, kFtpListing}) {
    SCOPED_TRACE(stage);
    fs::remove(log);
    server_.reset();
    std::string marker = "stalled";
    if (stage == kHead || stage == kBody) {
      server_ = std::make_unique<qvtest::LocalServer>("python3", "http_server.py",
                                                      std::vector<std::string>{"--log", log.string()});
      ASSERT_NE(server_->port(), 0);
      marker = stage == kHead ? "/silent/" : "/stall/";
      SetDownloadServers("http://127.0.0.1:" + std::to_string(server_->port()) + (stage == kHead ? "/silent/" : "/stall/1000/"),
                         "127.0.0.1");
    } else {
      server_ = std::make_unique<qvtest::LocalServer>(
          qvtest::SystemPython(), "ftp_server.py",
          std::vector<std::string>{"--root", served_.string(), "--port", "21", "--user", "reorder:pw", "--stall",
                                   stage == kFtpLogon ? "logon" : "list", "--log", log.string()});
      if (server_->port() != 21) GTEST_SKIP() << "no port 21 here";
      SetDownloadServers("http://127.0.0.1:9/", "127.0.0.1");
    }
    PutText(kRoot, u"LastCheckDateTime", u"00000000000000", HKEY_CURRENT_USER);
    std::chrono::steady_clock::time_point closed;
    g_step = [&] {
      HWND dialog = ShownWindow(qvsupplies::kOrderClass);
      if (!dialog) return false;
      std::ifstream in(log, std::ios::binary);
      const std::string seen((std::istreambuf_iterator<char>(in)), {});
      if (seen.find(marker) == std::string::npos) return false;
      closed = std::chrono::steady_clock::now();
      SendMessageW(dialog, WM_COMMAND, 8, 0);
      return true;
    };
    SetTimer(nullptr, 0, 20, RunStep);
    Run({});
    EXPECT_NE(closed, std::chrono::steady_clock::time_point{});
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(2));
  }
}

// The site the user picks is ordered from, also when it cannot be stored
// as the selected one (here the settings' key is closed to every writer).
TEST_F(OrderDialog, AnOrderUsesTheSiteChosenEvenWhenItCannotBeStored) {
  PutNumber(kRoot, u"URL02param", 1);
  {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRoot, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:P(A;;KR;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
    LocalFree(sd);
    RegCloseKey(key);
  }
  HWND dialog = nullptr;
  int phase = 0;
  g_step = [&] {
    if (phase == 0) {
      dialog = ShownWindow(qvsupplies::kOrderClass);
      if (!dialog) return false;
      SendDlgItemMessageW(dialog, 1018, CB_SETCURSEL, 1, 0);
      phase = 1;
      PostMessageW(dialog, qvsupplies::kLinkClicked, 1004, 0);
      return false;
    }
    if (phase == 1) {
      HWND tag = ShownWindow(qvsupplies::kServiceTagClass);
      if (!tag) return false;
      // Over the order dialog: no minimise box, no taskbar button.
      EXPECT_FALSE(GetWindowLongW(tag, GWL_STYLE) & WS_MINIMIZEBOX);
      EXPECT_FALSE(GetWindowLongW(tag, GWL_EXSTYLE) & WS_EX_APPWINDOW);
      // Until the browser run ends, the dialog cannot be closed.
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 8)));
      SetDlgItemTextW(tag, 1001, u"QV1");
      SendMessageW(tag, WM_COMMAND, IDOK, 0);
      phase = 2;
      return false;
    }
    if (!IsWindowEnabled(GetDlgItem(dialog, 8))) return false;
    SendMessageW(dialog, WM_COMMAND, 8, 0);
    return true;
  };
  SetTimer(nullptr, 0, 20, RunStep);
  Run({});
  EXPECT_EQ(phase, 2);
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kRoot, u"SelectedURL"), u"URL01");
  ASSERT_EQ(qvtest::BrowserAddresses().size(), 1u);
  EXPECT_EQ(qvtest::BrowserAddresses()[0].substr(0, 24), u"http://127.0.0.1:1/shop?");
  EXPECT_EQ(Describe(Fields(qvtest::BrowserAddresses()[0])).substr(0, 34), "MD=7410&ST=QV1&LS=Unknown&DL=0&LC=");
}

// ---- Two processes of the program

int CountShown(const char16_t* className, const char16_t* title = nullptr) {
  int n = 0;
  for (HWND w = FindWindowExW(nullptr, nullptr, className, title); w; w = FindWindowExW(nullptr, w, className, title))
    if (IsWindowVisible(w)) ++n;
  return n;
}

class Instances : public Reorder {
 protected:
  void SetUp() override {
    Reorder::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(qvplat::InstallProgram((std::u16string(kFolder) + u"qvsupplies.exe").c_str(), "qvsupplies"));
  }
  void TearDown() override {
    if (front_) DestroyWindow(front_);
    for (HANDLE p : started_) {
      if (WaitForSingleObject(p, 0) == WAIT_TIMEOUT) TerminateProcess(p, 1);
      CloseHandle(p);
    }
    Reorder::TearDown();
  }
  HANDLE Start(const std::u16string& options) {
    std::u16string line = u"\"" + std::u16string(kFolder) + u"qvsupplies.exe\" " + options;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    started_.push_back(pi.hProcess);
    return pi.hProcess;
  }
  static bool WaitFor(const std::function<bool()>& done, DWORD ms = 20000) {
    const DWORD start = GetTickCount();
    while (!done()) {
      if (GetTickCount() - start > ms) return false;
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      Sleep(5);
    }
    return true;
  }
  static bool Ended(HANDLE p, DWORD ms = 20000) { return WaitForSingleObject(p, ms) == WAIT_OBJECT_0; }
  // A window of the test's own comes to the front, as another program the
  // user turned to would.
  void TakeTheFront() {
    if (!front_)
      front_ = CreateWindowExW(0, u"STATIC", u"Another program", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(front_, nullptr);
    SetActiveWindow(front_);
    ASSERT_EQ(qvplat::MachineForegroundWindow(), front_);
  }
  std::vector<HANDLE> started_;
  HWND front_ = nullptr;
};

TEST_F(Instances, ASecondStartInTheSameModeFindsTheFirstAndEnds) {
  const char16_t* tagClass = qvsupplies::kServiceTagClass;
  HANDLE first = Start(u"/LP:P7410");
  ASSERT_TRUE(WaitFor([&] { return CountShown(tagClass) == 1; }));
  TakeTheFront();
  HANDLE second = Start(u"/LP:P7410");
  EXPECT_TRUE(Ended(second));
  EXPECT_EQ(CountShown(tagClass), 1);
  // The second start brought the first one's dialog forward.
  EXPECT_EQ(qvplat::MachineForegroundWindow(), FindWindowW(tagClass, u"Service tag - P7410"));
  // An order start is another mode: it shows its own dialog.
  HANDLE order = Start(u"");
  ASSERT_TRUE(WaitFor([&] { return CountShown(qvsupplies::kOrderClass) == 1; }));
  HANDLE secondOrder = Start(u"");
  EXPECT_TRUE(Ended(secondOrder));
  EXPECT_EQ(CountShown(qvsupplies::kOrderClass), 1);
  PostMessageW(FindWindowW(tagClass, u"Service tag - P7410"), WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(Ended(first));
  // The order dialog warns that this machine has no phone list.
  ASSERT_TRUE(WaitFor([&] { return CountShown(u"#32770", u"Quorvel Supplies Management System") == 1; }));
  PostMessageW(FindWindowW(u"#32770", u"Quorvel Supplies Management System"), WM_COMMAND, IDOK, 0);
  for (HWND w = FindWindowExW(nullptr, nullptr, qvsupplies::kOrderClass, nullptr); w;
       w = FindWindowExW(nullptr, w, qvsupplies::kOrderClass, nullptr))
    if (IsWindowVisible(w)) PostMessageW(w, WM_COMMAND, 8, 0);
  EXPECT_TRUE(Ended(order));
  EXPECT_TRUE(qvtest::BrowserCommandLines().empty());
}

TEST_F(Instances, AStartFindsTheRunningOneWhileItsMessageShows) {
  HANDLE first = Start(u"/LP:Gone /ST:A");
  ASSERT_TRUE(WaitFor([&] { return CountShown(u"#32770", u"Quorvel Supplies Management System") == 1; }));
  TakeTheFront();
  EXPECT_TRUE(Ended(Start(u"/LP:Gone /ST:A")));
  EXPECT_EQ(CountShown(u"#32770", u"Quorvel Supplies Management System"), 1);
  // The message, not a window behind it, came forward.
  EXPECT_EQ(qvplat::MachineForegroundWindow(), FindWindowW(u"#32770", u"Quorvel Supplies Management System"));
  PostMessageW(FindWindowW(u"#32770", u"Quorvel Supplies Management System"), WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(Ended(first));
}

// The browser runs of all instances follow each other: a second start's
// browser is started only once the first run has seen its page load.
TEST_F(Instances, BrowserRunsOfTwoStartsFollowEachOther) {
  PutNumber(u"Software\\QvBrowser", u"LoadMs", 1500, HKEY_CURRENT_USER);
  HANDLE first = Start(u"/RECYCLE:ON");
  ASSERT_TRUE(WaitFor([] { return qvtest::BrowserCommandLines().size() == 1; }));
  HANDLE second = Start(u"/RECYCLE:ON");
  bool loadedBeforeSecond = false;
  ASSERT_TRUE(WaitFor([&] {
    if (qvtest::BrowserCommandLines().size() >= 2) return true;
    loadedBeforeSecond = loadedBeforeSecond || Title(qvtest::BrowserWindow()) == u"recycle - Browser";
    return false;
  }));
  EXPECT_TRUE(loadedBeforeSecond);
  EXPECT_TRUE(Ended(first));
  EXPECT_TRUE(Ended(second));
  DWORD code = 1;
  GetExitCodeProcess(second, &code);
  EXPECT_EQ(code, 0u);
}

}  // namespace reorder_app_test
