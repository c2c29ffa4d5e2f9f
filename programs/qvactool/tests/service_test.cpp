// The printer information service without windows: what a send does with no
// printer, a job that cannot be built or a file that cannot be written, the
// setting job's order, and what file mode shows.
#include <gtest/gtest.h>

#include "PrinterService.h"
#include "StartOptions.h"
#include "fresh_machine.h"

namespace {

using namespace qvactool;

// A link that keeps what it was given.
class RecordingLink : public PrinterLink {
 public:
  bool Query(const PrnInfoData&, const std::u16string&, std::vector<std::u16string>* lines) override {
    lines->push_back(u"SETUP=ENABLE");
    return true;
  }
  bool SendJob(const PrnInfoData&, const std::u16string& commands) override {
    jobs.push_back(commands);
    return true;
  }
  bool QueryMap(const PrnInfoData&, const std::u16string&, PjlReplyMap*) override { return false; }
  std::vector<std::u16string> jobs;
};

class Service : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    service.features = &features;
    service.fileMode = &fileMode;
    service.settings = &settings;
    service.netLink = link;
  }
  unsigned features = kFeatureIp;
  int fileMode = 0;
  ToolSettings settings;
  std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
  PrinterInfoService service;
};

// The reports the printer is asked to print follow what was configured;
// file mode never writes them.
TEST_F(Service, TheReportJobNamesTheReportsOfWhatWasConfigured) {
  const struct {
    const char* name;
    unsigned features;
    int faxOn;
    std::vector<std::u16string> jobs;
  } cases[] = {
      {"IP", kFeatureIp, 0, {u"@PJL REPORTPRINT PRINTERSETTINGS\r\n"}},
      {"fax on", kFeatureFax, 1, {u"@PJL REPORTPRINT PANELSETTINGS\r\n"}},
      {"fax off: nothing to print", kFeatureFax, 0, {}},
      {"wireless and fax", kFeatureWireless | kFeatureFax, 1,
       {u"@PJL REPORTPRINT PANELSETTINGS\r\n@PJL REPORTPRINT PRINTERSETTINGS\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link->jobs.clear();
    service.ClearPrinters();
    features = c.features;
    service.AddNetworkPrinter(u"192.0.2.7", u"0011223344AA", 0);
    service.printers[0].fax.function = c.faxOn;
    service.SelectPrinter(0, 0);
    fileMode = 1;  // the report is never a file
    EXPECT_TRUE(service.SendReportPrint());
    EXPECT_EQ(link->jobs, c.jobs);
  }
  fileMode = 0;
  service.ClearPrinters();
  EXPECT_TRUE(service.SendReportPrint()) << "no printer: nothing to send";
}

TEST_F(Service, ASendThatReachesNoPrinterIsAFailureThatSaysWhy) {
  EXPECT_FALSE(service.SendSettings());
  EXPECT_EQ(service.LastFailure(), PrinterInfoService::SendFailure::kNoPrinter);
  service.AddNetworkPrinter(u"127.0.0.1", u"", 0);
  service.SelectPrinter(0, 0);
  features = kFeatureIp | kFeaturePanel;
  service.printers[0].panelLanguage = 1034;  // no panel language of the printer
  EXPECT_FALSE(service.SendSettings());
  EXPECT_EQ(service.LastFailure(), PrinterInfoService::SendFailure::kBuild);
  EXPECT_TRUE(link->jobs.empty());
  service.printers[0].panelLanguage = 1031;
  ASSERT_TRUE(service.SendSettings());
  ASSERT_EQ(link->jobs.size(), 1u);
  EXPECT_EQ(link->jobs[0],
            u"@PJL IWASETTCPIP VSSTACKMODE=IPV4\r\n@PJL IWASETTCPIP IPMODE=DHCP\r\n@PJL DEFAULT LANG=GERMAN\r\n@PJL REBOOT\r\n");
  // File mode: declined writes nothing and is no failure; a file that
  // cannot be written is one.
  fileMode = 1;
  bool asked = false;
  service.fileChoice.confirm = [&](const std::u16string&) { return asked = true, false; };
  EXPECT_TRUE(service.SendSettings());
  EXPECT_TRUE(asked);
  service.fileChoice.confirm = [](const std::u16string&) { return true; };
  service.fileChoice.choosePath = [](std::u16string* path) { return *path = u"C:\\No Such Folder\\job.prn", true; };
  EXPECT_FALSE(service.SendSettings());
  EXPECT_EQ(service.LastFailure(), PrinterInfoService::SendFailure::kFile);
  EXPECT_EQ(link->jobs.size(), 1u) << "file mode sends nothing";
}

TEST_F(Service, FileModeShowsNoKey) {
  const struct {
    const char16_t *job, *shown;
  } cases[] = {
      {u"@PJL SETWLPARAMS SECURITY=WPAPSKAES PASSPHRASE=\"secret words\"\r\n",
       u"@PJL SETWLPARAMS SECURITY=WPAPSKAES PASSPHRASE=\"************\"\r\n"},
      {u"@PJL SETWLPARAMS SECURITY=WEP WEPKEYSIZE=40 TRANSMITKEY=1 WEPKEY=\"5abcdeFFF\"\r\n",
       u"@PJL SETWLPARAMS SECURITY=WEP WEPKEYSIZE=40 TRANSMITKEY=1 WEPKEY=\"*********\"\r\n"},
      {u"@PJL SETWLPARAMS SSID=\"Office\"\r\n", u"@PJL SETWLPARAMS SSID=\"Office\"\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.job), c.shown);
}

}  // namespace
