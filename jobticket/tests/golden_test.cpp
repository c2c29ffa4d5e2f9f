// Golden job headers: the job sequence as the rendering plug-in runs it at
// the start of a document (the job data filled from the spooler's job and
// the settings, the ticket, the job header), over the real device-model and
// data managers of an installed P7410 queue, compared byte for byte with the
// files in golden/. A second driver on the same machine carries the job
// options of data/P7410_JobOptions.dxdt (held, delayed and mailbox jobs,
// accounting, booklets, special pages) on top of the shipped description.
//
// QV_WRITE_GOLDEN=1 writes what the sequence made into the source folder
// instead of comparing, for review.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "DxdSingleton.h"
#include "JclText.h"
#include "KzText.h"
#include "PdevJob.h"
#include "fake_settings.h"
#include "installed_p7410.h"
#include "qvplat/machine.h"

namespace {

namespace fs = std::filesystem;
using namespace Kzpf;

constexpr const char16_t* kPlainQueue = u"P7410";
constexpr const char16_t* kOptionsQueue = u"P7410 Job Options";
constexpr const char16_t* kOptionsDriver = u"Quorvel Printer P7410 PCL6 Job Options";

fs::path SourceDir() {
  const char* dir = std::getenv("QV_SOURCE_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path();
}

// The machine with both queues, made once per program; every test gets a
// copy of it.
class JobQueues {
 public:
  static const JobQueues& Get() {
    static const JobQueues made;
    return made;
  }
  ~JobQueues() {
    std::error_code ec;
    if (!root.empty() && !std::getenv("QV_KEEP_MACHINE")) fs::remove_all(root, ec);
  }

  fs::path root;
  std::string error;

 private:
  JobQueues() {
    root = qvplat::CreateFreshMachine("jobqueues");
    if (root.empty()) {
      error = "no folder for the machine";
      return;
    }
    std::error_code ec;
    const fs::path shipped = qvdrvinst::FindShippedData(fs::read_symlink("/proc/self/exe", ec).parent_path());
    qvdrvinst::InstallOptions options;
    options.dataDir = shipped;
    for (const char* module : qvdrvinst::kResourceModules) options.modules.push_back(qvplat::ModuleOutputDir() / module);
    // The second driver's files: the shipped ones and the job options.
    const fs::path withOptions = root / ".jobdata";
    fs::create_directories(withOptions, ec);
    for (const fs::directory_entry& file : fs::directory_iterator(shipped, ec)) {
      if (file.is_regular_file()) fs::copy_file(file.path(), withOptions / file.path().filename(), ec);
    }
    fs::copy_file(SourceDir() / "jobticket/tests/data/P7410_JobOptions.dxdt", withOptions / "P7410_JobOptions.dxdt", ec);
    if (ec) {
      error = "copying the job options: " + ec.message();
      return;
    }
    try {
      qvdrvinst::InstallP7410(options);
      options.dataDir = withOptions;
      options.driverName = kOptionsDriver;
      options.printerName = kOptionsQueue;
      qvdrvinst::InstallP7410(options);
    } catch (const std::exception& e) {
      error = std::string("installing: ") + e.what();
      return;
    }
    for (const char16_t* queue : {kPlainQueue, kOptionsQueue}) {
      HANDLE printer = nullptr;
      std::u16string name = queue;
      PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
      if (!OpenPrinterW(name.data(), &printer, &access)) {
        error = "OpenPrinterW " + qvplat::ToUtf8(name);
        return;
      }
      try {
        if (CDXDSingleton::GetInstance()->GetDeviceDescription(printer) == nullptr) error = "no description";
      } catch (const std::exception& e) {
        error = std::string("loading the description: ") + e.what();
      }
      ClosePrinter(printer);
    }
  }
};

// The per-PDEV object as the rendering plug-in makes it at StartDoc.
class JobPdev : public COemPDEVBase {
 public:
  JobPdev(IDeviceModelMgr* manager, HANDLE printer, CDeviceDescription_PlugIn_bin* description, DWORD jobId)
      : manager_(manager) {
    printer_ = printer;
    description_ = description;
    documentInfo_ = std::make_unique<DocumentInfoBase>(jobId);
  }
  IDeviceModelMgr* GetDeviceModelMgr() override { return manager_; }

 private:
  IDeviceModelMgr* manager_;
};

struct Setting {
  std::string feature;
  std::string value;
};

struct GoldenCase {
  const char* name;
  const char16_t* queue;
  std::u16string document;
  std::vector<Setting> settings;
  std::vector<BYTE> specialPages;  // the "SpecialPagesSummary" value, when not empty
};

// A special-pages summary: a front cover on thick blue paper, two inserts
// (one before page 3) and two-sided pages 4 to 6.
std::vector<BYTE> SpecialPages() {
  return {0, 0, 0, 0,
          1, 14, 1, 9, 0, 2, 2, 1, 0, 0, 0, 0, 0, 0,                      // front cover
          3, 17, 1, 9, 0, 1, 1, 0, 0, 1, 0, 3, 0, 0, 0, 0, 0,             // insert before page 3
          3, 17, 0, 9, 0, 2, 1, 0, 0, 2, 0, 8, 0, 0, 0, 0, 0,             // two sheets after page 8
          4, 16, 9, 0, 1, 1, 1, 0, 4, 0, 6, 0, 0, 0, 0, 0,                // pages 4 to 6 two-sided
          0};
}

class GoldenHeaders : public qvtest::FreshMachine, public ::testing::WithParamInterface<GoldenCase> {
 protected:
  void SetUp() override {
    const JobQueues& made = JobQueues::Get();
    ASSERT_TRUE(made.error.empty()) << made.error;
    qvtest::FreshMachine::SetUp();
    if (HasFatalFailure()) return;
    const std::string copied = qvtest::CopyMachine(made.root, root());
    ASSERT_TRUE(copied.empty()) << copied;
  }
};

TEST_P(GoldenHeaders, MatchTheirFiles) {
  const GoldenCase& c = GetParam();
  jobtest::FixedClock clock(jobtest::MakeTime(2024, 3, 7, 9, 5, 3));
  std::u16string queue = c.queue;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(queue.data(), &printer, &access));
  CDeviceDescription_PlugIn_bin* description = CDXDSingleton::GetInstance()->GetDeviceDescription(printer);
  ASSERT_NE(description, nullptr);
  {
    kzfwtest::InstalledManager made;
    ASSERT_NO_FATAL_FAILURE(made.Start(printer, description, "P7410.gpd", u"P7410", 1, true));
    for (const Setting& s : c.settings) {
      ASSERT_TRUE(SUCCEEDED(made.data->SetValue(s.feature, s.value))) << s.feature << " = " << s.value;
    }
    if (!c.specialPages.empty()) {
      ASSERT_TRUE(SUCCEEDED(made.data->SetValue("SpecialPagesSummary", c.specialPages.data(),
                                                static_cast<DWORD>(c.specialPages.size()))));
    }
    const DWORD jobId = qvplat::SubmitJob(printer, c.document.c_str());
    ASSERT_NE(jobId, 0u);
    JobPdev pdev(made.manager.get(), printer, description, jobId);
    const JclJobNumbers numbers{0, -1};
    BYTE* text = nullptr;
    DWORD length = 0;
    ASSERT_EQ(PdevMakeJcl(&pdev, &text, &length, 1, &numbers), 1);
    const std::string job(reinterpret_cast<const char*>(text), length);
    std::free(text);

    const fs::path golden = SourceDir() / "jobticket/tests/golden" / (std::string(c.name) + ".pjl");
    if (std::getenv("QV_WRITE_GOLDEN") != nullptr) {
      std::ofstream(golden, std::ios::binary) << job;
    } else {
      std::ifstream in(golden, std::ios::binary);
      ASSERT_TRUE(in) << golden;
      std::stringstream expected;
      expected << in.rdbuf();
      EXPECT_EQ(job, expected.str()) << golden;
    }
    // A ticket in front of the header is well-formed XML.
    const size_t ticketEnd = job.find("</ktif>");
    if (!c.specialPages.empty()) {
      ASSERT_NE(ticketEnd, std::string::npos);
      xmlDocPtr doc = xmlReadMemory(job.data(), static_cast<int>(ticketEnd + 7), "ticket.xml", nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
      EXPECT_NE(doc, nullptr);
      xmlFreeDoc(doc);
    } else {
      EXPECT_EQ(ticketEnd, std::string::npos);
    }
    // Passcodes and passwords never go out as typed.
    for (const Setting& s : c.settings) {
      if (s.feature.find("Pass") != std::string::npos) {
        EXPECT_EQ(job.find(s.value), std::string::npos) << s.feature;
      }
    }
  }
  ClosePrinter(printer);
}

const std::vector<Setting> kNoAccounting = {{"AccountingSystem", "None"}};
std::vector<Setting> WithOptions(std::vector<Setting> settings) {
  settings.insert(settings.begin(), kNoAccounting.begin(), kNoAccounting.end());
  return settings;
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, GoldenHeaders,
    ::testing::Values(
        GoldenCase{"plain", kPlainQueue, u"Quarterly report.docx", {}, {}},
        GoldenCase{"secure",
                   kPlainQueue,
                   u"Salaries.xlsx",
                   {{"JobType", "SecurePrint"}, {"SecurePrintUserID", "ann"}, {"SecurePrintPasscode", "4711"}},
                   {}},
        GoldenCase{"sample", kPlainQueue, u"Draft.pdf", {{"JobType", "SamplePrint"}, {"SecurePrintUserID", "ann"}},
                   {}},
        GoldenCase{"nup", kPlainQueue, u"Slides.pptx", {{"MultipleUp", "4Up"}}, {}},
        GoldenCase{"duplex",
                   kPlainQueue,
                   u"Manual.pdf",
                   {{"Duplex", "DuplexShortEdge"}, {"TonerSave", "On"}, {"InputBin", "Tray2"}, {"PaperType", "Plain"}},
                   {}},
        // Names that would end a line: the document-name comment and the
        // user ID are left out, the job goes out otherwise unchanged.
        GoldenCase{"hostile_names",
                   kPlainQueue,
                   u"Q3\"\r\n@PJL SET HOLD=OFF",
                   {{"JobType", "SamplePrint"}, {"SecurePrintUserID", "ann\"\n@PJL SET HOLD=OFF"}},
                   {}},
        GoldenCase{"secure_named",
                   kOptionsQueue,
                   u"Salaries.xlsx",
                   WithOptions({{"JobType", "SecurePrint"}, {"SecurePrintUserID", "ann"},
                                {"SecurePrintPasscode", "4711"}}),
                   {}},
        GoldenCase{"delayed",
                   kOptionsQueue,
                   u"Night run.txt",
                   WithOptions({{"JobType", "DelayedPrint"}, {"DelayedPrintTime", "2590"}}),
                   {}},
        GoldenCase{"mailbox",
                   kOptionsQueue,
                   u"Minutes.docx",
                   WithOptions({{"JobType", "SaveToMailBox"}, {"MailboxNumber", "12"}, {"MailboxPassword", "box7"}}),
                   {}},
        GoldenCase{"accounting",
                   kOptionsQueue,
                   u"Invoice.pdf",
                   {{"AccountingSystem", "UseDevice"},
                    {"SpecifyJobOwnerName_User", "EnterName"},
                    {"JobOwnerName_User", "Ann Lee"},
                    {"JobOwnerNamePassword_User", "pw42"}},
                   {}},
        GoldenCase{"booklet", kOptionsQueue, u"Brochure.pdf",
                   WithOptions({{"PageLayout", "Booklet"}, {"BindEdge", "RightBottom"}}), {}},
        GoldenCase{"inserted_pages", kOptionsQueue, u"Thesis.pdf", WithOptions({}), SpecialPages()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
