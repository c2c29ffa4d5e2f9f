#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include "FileSearch.h"
#include "PhoneBook.h"
#include "win/com.h"
#include "Download.h"
#include "fresh_machine.h"
#include "local_server.h"
#include "private_network.h"
#include "qvplat/machine.h"

namespace {

namespace fs = std::filesystem;

class Download : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    served_ = root() / "served";
    fs::create_directories(served_ / "lists");
    Serve("<Root/>", fs::file_time_type::clock::now() - std::chrono::hours(48));
    ASSERT_TRUE(CreateDirectoryW(kLocal, nullptr));
  }
  void StartHttp() {
    server_ = std::make_unique<qvtest::LocalServer>("python3", "http_server.py",
                                                    std::vector<std::string>{"--root", served_.string()});
    ASSERT_NE(server_->port(), 0);
    base_ = qvplat::FromUtf8("http://127.0.0.1:" + std::to_string(server_->port()) + "/");
  }
  void TearDown() override {
    server_.reset();
    FreshMachine::TearDown();
  }
  void Serve(const std::string& body, fs::file_time_type time) {
    for (const fs::path& p : {served_ / "list.xml", served_ / "lists" / "list.xml"}) {
      std::ofstream(p, std::ios::binary) << body;
      fs::last_write_time(p, time);
    }
  }
  size_t LocalLists() {
    size_t n = 0;
    WIN32_FIND_DATAW d{};
    HANDLE f = FindFirstFileW(u"C:\\Lists\\*.xml", &d);
    if (f == INVALID_HANDLE_VALUE) return 0;
    do ++n;
    while (FindNextFileW(f, &d));
    FindClose(f);
    return n;
  }
  std::string Newest() {
    std::optional<std::u16string> name = qvsupplies::FileSearch(kLocal, u"*.xml").FindNewestFile();
    if (!name) return {};
    bool ok = false;
    std::ifstream in(qvplat::ToHostPathForWriting(std::u16string(kLocal) + u"\\" + *name, &ok), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  qvsupplies::DownloadResult Get(const std::u16string& name, int run = 1, size_t max = qvsupplies::kMaxListBytes) {
    qvsupplies::TransferStop stop;
    if (!run) stop.Stop();
    return qvsupplies::HttpDownloadIfNewer(base_, u"Reorder", kLocal, name, stop, max);
  }

  static constexpr const char16_t* kLocal = u"C:\\Lists";
  fs::path served_;
  std::unique_ptr<qvtest::LocalServer> server_;
  std::u16string base_;
};

TEST_F(Download, OnlyANewerListIsStoredAndOnlyWhole) {
  StartHttp();
  // Cancelled, too large or not there: no file.
  EXPECT_EQ(Get(u"list.xml", 0), qvsupplies::kCancelled);
  EXPECT_EQ(Get(u"list.xml", 1, 3), qvsupplies::kFailed);
  EXPECT_EQ(Get(u"gone.xml"), qvsupplies::kUnreachable);
  EXPECT_EQ(Get(u"..\\list.xml"), qvsupplies::kFailed);
  // Only a 200 answer with every byte its length names is a list.
  EXPECT_EQ(Get(u"qv-status-203.xml"), qvsupplies::kUnreachable);
  EXPECT_EQ(Get(u"qv-short.xml"), qvsupplies::kFailed);
  EXPECT_EQ(LocalLists(), 0u);

  EXPECT_EQ(Get(u"list.xml"), qvsupplies::kDownloaded);
  ASSERT_EQ(LocalLists(), 1u);
  std::optional<std::u16string> name = qvsupplies::FileSearch(kLocal, u"*.xml").FindNewestFile();
  ASSERT_TRUE(name);
  EXPECT_EQ(name->substr(0, 5), u"list_");
  EXPECT_EQ(name->size(), std::u16string(u"list_20260101000000.xml").size());
  EXPECT_EQ(Newest(), "<Root/>");

  // The stored copy has the server's time: the same list again is not newer.
  EXPECT_EQ(Get(u"list.xml"), qvsupplies::kNotNewer);
  Serve("<Root>newer</Root>", fs::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_EQ(Get(u"list.xml"), qvsupplies::kDownloaded);
  EXPECT_EQ(Newest(), "<Root>newer</Root>");
}

TEST_F(Download, OverFtpTheListOfTheFolderAndAFutureTimeIsLastYears) {
  std::string why;
  if (!qvtest::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
  server_ = std::make_unique<qvtest::LocalServer>(
      qvtest::SystemPython(), "ftp_server.py",
      std::vector<std::string>{"--root", served_.string(), "--port", "21", "--user", "reorder:pw"});
  ASSERT_EQ(server_->port(), 21);
  bool run = true;
  auto get = [&](const std::u16string& password, const std::u16string& folder, const std::u16string& name) {
    qvsupplies::TransferStop stop;
    if (!run) stop.Stop();
    return qvsupplies::FtpDownloadIfNewer(u"127.0.0.1", u"reorder", password, folder, name, kLocal, stop);
  };
  EXPECT_EQ(get(u"wrong", u"lists", u"list.xml"), qvsupplies::kUnreachable);
  EXPECT_EQ(get(u"pw", u"gone", u"list.xml"), qvsupplies::kUnreachable);
  EXPECT_EQ(get(u"pw", u"lists", u"gone.xml"), qvsupplies::kUnreachable);
  run = false;
  EXPECT_EQ(get(u"pw", u"lists", u"list.xml"), qvsupplies::kCancelled);
  EXPECT_EQ(LocalLists(), 0u);
  run = true;
  EXPECT_EQ(get(u"pw", u"lists", u"list.xml"), qvsupplies::kDownloaded);
  EXPECT_EQ(Newest(), "<Root/>");
  EXPECT_EQ(get(u"pw", u"lists", u"list.xml"), qvsupplies::kNotNewer);
  // An hour ahead of the clock: last year's, so the local copy is newer.
  Serve("<Root>ahead</Root>", fs::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_EQ(get(u"pw", u"lists", u"list.xml"), qvsupplies::kNotNewer);
  Serve("<Root>newer</Root>", fs::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_EQ(get(u"pw", u"lists", u"list.xml"), qvsupplies::kDownloaded);
  EXPECT_EQ(Newest(), "<Root>newer</Root>");
}

TEST_F(Download, ARefreshFallsBackOnFtpAndTheNewestCopyIsRead) {
  std::string why;
  if (!qvtest::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
  Serve("<R><ProductList><Product><Name>P7410</Name><ID>US</ID></Product></ProductList><PhoneList><Phone>"
        "<ID>US</ID><Number>1-800</Number><Locale/><LocaleID>0409</LocaleID></Phone></PhoneList></R>",
        fs::file_time_type::clock::now() - std::chrono::hours(1));
  server_ = std::make_unique<qvtest::LocalServer>(
      qvtest::SystemPython(), "ftp_server.py",
      std::vector<std::string>{"--root", served_.string(), "--port", "21", "--user", "reorder:pw"});
  ASSERT_EQ(server_->port(), 21);
  EXPECT_EQ(std::get<qvsupplies::NoPhoneList>(qvsupplies::FindNewestPhoneList(u"C:\\Gone", u"list.xml")),
            qvsupplies::NoPhoneList::kNoFolder);
  EXPECT_EQ(std::get<qvsupplies::NoPhoneList>(qvsupplies::FindNewestPhoneList(kLocal, u"list.xml")),
            qvsupplies::NoPhoneList::kNoFile);

  // The settings as an installation stores them: scrambled, the HTTP server not there.
  qvsupplies::ScrambleKeys keys;
  qvsupplies::Settings settings;
  const char* plain[] = {"http://127.0.0.1:9/", "127.0.0.1", "lists", "reorder", "pw"};
  for (int i = 0; i < 5; ++i) {
    std::vector<uint8_t> block(260, 0);
    std::copy(plain[i], plain[i] + std::strlen(plain[i]), block.begin());
    settings.machineBlocks[u"XDATA" + std::u16string(1, static_cast<char16_t>(u'0' + i))] =
        qvsupplies::ScrambleXData(block.data(), block.size(), i, keys);
  }
  EXPECT_FALSE(qvsupplies::ReadDownloadSettings(settings, keys));
  settings.machineStrings = {{u"CommonDir", kLocal}, {u"PhoneNumberXmlFileName", u"list.xml"}};
  std::optional<qvsupplies::DownloadSettings> s = qvsupplies::ReadDownloadSettings(settings, keys);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->ftpFolder, u"lists");
  EXPECT_EQ(s->ftpPassword, u"pw");
  qvsupplies::TransferStop stop;
  EXPECT_EQ(qvsupplies::RefreshPhoneList(*s, stop), qvsupplies::kDownloaded);

  auto path = qvsupplies::FindNewestPhoneList(kLocal, u"list.xml");
  ASSERT_TRUE(std::holds_alternative<std::u16string>(path));
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  qvsupplies::PhoneBook book;
  EXPECT_TRUE(book.Load(std::get<std::u16string>(path)));
  EXPECT_FALSE(book.Load(u"C:\\Lists\\none.xml"));
  CoUninitialize();
  EXPECT_EQ(book.current.numbers.at(u"US"), u"1-800");
  EXPECT_EQ(book.initial.products.at(u"P7410"), std::vector<std::u16string>{u"US"});
  EXPECT_EQ(book.current.locales.at(u"0409"), u"US");
}

}  // namespace
