// The document monitor, the Bidi program and the local status monitor on
// the test model, whose description names them: jobs printed through the
// whole driver and a registered form reach the stand-in monitor library
// with their records; the Bidi program and the status monitor start with
// their full paths and quoted arguments; what the registry or the
// description names wrongly is neither loaded nor started.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "ActionControls.h"
#include "BidiProgram.h"
#include "DocMonitor.h"
#include "DxdSingleton.h"
#include "FormOverlay.h"
#include "JobAttributeTable.h"
#include "MockDeviceModelMgr.h"
#include "PageFeatureControls.h"
#include "PrintHost.h"
#include "PrinterSim.h"
#include "UserRegistry.h"
#include "controls_model.h"
#include "joboptions_model.h"
#include "win/winspool.h"

namespace {

// A file that cannot be opened reads as an empty string, because the iterators over the failed
// stream meet at once. The log readers below rely on this: a log that nobody has written yet
// counts as no lines instead of an error.
std::string ReadHostFile(const std::u16string& path) {
  std::ifstream in(qvplat::ToHostPath(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Cuts the text at each line feed. A last line without one is kept, and a closing line feed adds
// no empty line: "a\nb\n" gives two lines, "a\n\nb" gives three with an empty one in the middle.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The value of `name` in a log line of tab-separated name=value fields.
std::string FieldOf(const std::string& line, const std::string& name) {
  // The tab in front and the "=" behind make this match a whole field name, so asking for "id"
  // does not stop at "jobid=". The first field of a line has no tab before it and is therefore
  // never found.
  const std::string key = "\t" + name + "=";
  const size_t at = line.find(key);
  // A value of its own for a missing field, so that a check can tell it from a field that is
  // present but empty.
  if (at == std::string::npos) return "<none>";
  const size_t start = at + key.size();
  return line.substr(start, std::min(line.find('\t', start), line.size()) - start);
}

// The fixture learns the driver's folder in SetUp; the monitor library and the Bidi program are
// named in that folder, and their logs are read back from it. The tests judge mostly by those
// logs, which grow during a test, so they compare running counts and look at the last record.
class StatusPrograms : public kzjobtest::JobOptionsSession {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return kzctltest::ControlsTemplate(); }

  void SetUp() override {
    kzjobtest::JobOptionsSession::SetUp();
    // A fatal failure in the base's SetUp returns only from that method, so it has to be asked for
    // here before printer() is used.
    if (HasFatalFailure()) return;
    DWORD needed = 0;
    // The first call passes no buffer and serves only to learn the size. If it reports none, the
    // assertion below fails before the second call is made.
    GetPrinterDriverW(printer(), nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(needed != 0 && GetPrinterDriverW(printer(), nullptr, 2, info.data(), needed, &needed));
    // The structure's strings lie inside the info buffer, which goes at the end of this method, so
    // the path and the driver name are copied into strings.
    const std::u16string path = reinterpret_cast<const DRIVER_INFO_2W*>(info.data())->pDriverPath;
    // The backslash stays at the end, which is why the tests append file names to folder_
    // directly.
    folder_ = path.substr(0, path.rfind(u'\\') + 1);
    driver_ = reinterpret_cast<const DRIVER_INFO_2W*>(info.data())->pName;
  }

  // The monitor's installation: its program (a file of its own) and the
  // library `library` names.
  void InstallMonitor(const std::u16string& library) {
    // Can be called again within a test: the program file is created anew and both registry values
    // are overwritten. The file stays empty, as the tests need it only to exist.
    const std::u16string monitor = u"C:\\Users\\Public\\qdmmonitor.exe";
    HANDLE file = CreateFileW(monitor.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, Kzpf::kDocMonKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The null name writes the key's default value, the path of the monitor's program; "QdmApi"
    // holds the library. Both are written on each call, so nothing remains of an earlier
    // installation.
    for (const auto& [name, text] : {std::pair<const WCHAR*, std::u16string>{nullptr, monitor}, {u"QdmApi", library}}) {
      // The size is in bytes and includes the closing NUL: a text of one character is stored as (1
      // + 1) * 2 = 4 bytes.
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    }
    RegCloseKey(key);
  }
  std::vector<std::string> MonitorLog() { return Lines(ReadHostFile(folder_ + u"kzdocmon.log")); }
  // Keeps only the lines that begin with "job" and a tab, in the order of the log, so the last
  // element belongs to the job registered last.
  std::vector<std::string> Jobs() {
    std::vector<std::string> jobs;
    for (const std::string& line : MonitorLog())
      if (line.rfind("job\t", 0) == 0) jobs.push_back(line);
    return jobs;
  }

  // The job a document with `settings` prints, as the printer would get it.
  std::string Print(const std::string& settings) {
    // The settings go between the document line and the page line of the script, so each of them
    // has to end with its own line feed. The job goes to a file instead of the port, and the bytes
    // returned are that file's contents.
    kzprint::PrintOptions options;
    options.printerName = installed().printerName;
    options.outputFile = u"C:\\monitored.prn";
    kzprint::PrintDocument(
        kzprint::ParseScript("document \"Memo\"\n" + settings + "page\ntext 20 20 \"a\"\n", "monitored.kzp", "."),
        options);
    return ReadHostFile(options.outputFile);
  }

  // The Bidi stand-in's starts so far, waiting up to 20 s for the count.
  std::vector<std::string> Starts(size_t atLeast) {
    // The program runs as a process of its own, so its log lags behind the call that started it.
    // The log is read at least once, then every 20 ms. On a timeout the lines found so far are
    // returned, and callers therefore check the count themselves.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::string> starts;
    do {
      starts = Lines(ReadHostFile(folder_ + u"kzbidi.log"));
      if (starts.size() >= atLeast) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return starts;
  }
  // A failed assertion in here leaves only this method. Callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE so that the test stops too.
  void InstallBidiProgram() { ASSERT_TRUE(qvplat::InstallProgram((folder_ + u"kzbidi.exe").c_str(), "kzbidi")); }

  std::u16string folder_;  // the driver's, with its backslash
  std::u16string driver_;
};

// Prints the three jobs one after another against a single log. The job with the monitor switched
// off comes last, so it has to leave the two earlier records as they are.
TEST_F(StatusPrograms, PrintedJobsAreRegisteredWithTheDocumentMonitor) {
  InstallMonitor(folder_ + u"kzdocmon.dll");
  struct Job {
    const char* what;
    std::string settings;
    bool registered;
    const char* kind;
  } jobs[] = {
      {"a normal job", "set UseDocumentMonitor On\n", true, "0"},
      {"a secure job", "set UseDocumentMonitor On\nset JobType SecurePrint\nset SecurePrintUserID jo\n"
                       "set SecurePrintPasscode 4711\n", true, "3"},
      {"the monitor switched off", "set UseDocumentMonitor Off\n", false, ""},
  };
  // The number of records expected so far. The log is not cleared between the jobs, so the check
  // is 1 after the first job, 2 after the second and still 2 after the third.
  size_t registered = 0;
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.what);
    std::string bytes;
    // The string is declared outside because the macro puts its statement in a block of its own; a
    // variable declared there would be gone afterwards.
    ASSERT_NO_THROW(bytes = Print(job.settings));
    ASSERT_FALSE(bytes.empty());
    const std::vector<std::string> records = Jobs();
    if (!job.registered) {
      EXPECT_EQ(records.size(), registered);
      EXPECT_EQ(bytes.find("JCID="), std::string::npos) << "no job key without the monitor";
      continue;
    }
    ASSERT_EQ(records.size(), ++registered);
    const std::string& record = records.back();
    // This library is expected to be handed the 608 layout. The test below installs kzdocmonl.dll
    // and expects 536 instead.
    EXPECT_EQ(FieldOf(record, "layout"), "608");
    EXPECT_EQ(FieldOf(record, "kind"), job.kind);
    EXPECT_EQ(FieldOf(record, "document"), "Memo");
    EXPECT_EQ(FieldOf(record, "printer"), "P7410");
    EXPECT_EQ(FieldOf(record, "staple"), "0") << "the model's \"StapleInMenu\" is \"Off\"";
    EXPECT_NE(FieldOf(record, "user"), "");
    // A missing or empty field makes stol throw, which fails the test as well.
    const long submitted = std::stol(FieldOf(record, "time"));
    // The job was stamped before this line runs, so the two times cannot be expected to be equal;
    // up to a minute of difference is accepted.
    EXPECT_LE(std::labs(submitted - static_cast<long>(time(nullptr))), 60);
    // The monitor's client and job IDs make the job key the printer gets.
    EXPECT_NE(bytes.find("JCID=QDM"), std::string::npos) << bytes.substr(0, 600);
    // The job ID stands behind a dot in the job key, after the client's ID, so it is searched for
    // together with that dot.
    EXPECT_NE(bytes.find("." + FieldOf(record, "jobid")), std::string::npos);
  }
  // Every client handed out was given back, and each registered job was
  // handed to the monitor.
  size_t inits = 0, uninits = 0, execs = 0;
  for (const std::string& line : MonitorLog()) {
    // A search backwards from position 0 can match only at the start of the line, so this is a
    // prefix test. Each comparison adds 0 or 1 to its counter.
    inits += line.rfind("init\t", 0) == 0;
    uninits += line.rfind("uninit\t", 0) == 0;
    execs += line.rfind("exec\t", 0) == 0;
  }
  EXPECT_EQ(inits, uninits);
  EXPECT_EQ(execs, registered);
}

// One job is printed with a library that is accepted, then the same installation is spoilt in one
// respect after another. The single record from the first job is the measure: it must still be the
// only one after the later print.
TEST_F(StatusPrograms, AnOlderLibraryGetsTheOlderLayoutAndOnlyAFullPathIsLoaded) {
  InstallMonitor(folder_ + u"kzdocmonl.dll");
  ASSERT_NO_THROW(Print("set UseDocumentMonitor On\n"));
  std::vector<std::string> records = Jobs();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(FieldOf(records[0], "layout"), "536");
  EXPECT_EQ(FieldOf(records[0], "h4"), "2");
  EXPECT_EQ(FieldOf(records[0], "h8"), "11");
  EXPECT_EQ(FieldOf(records[0], "document"), "Memo");
  EXPECT_EQ(FieldOf(records[0], "printer"), "P7410");
  EXPECT_EQ(FieldOf(records[0], "after"), "contiguous");

  // Names that would be searched for, or load from elsewhere: the monitor
  // counts as not installed, and a job prints without it.
  const std::u16string refused[] = {u"kzdocmon.dll", u"..\\kzdocmon.dll", u"\\\\server\\share\\kzdocmon.dll",
                                    folder_ + u"..\\kzdocmon.dll", folder_ + u"kzdocmon.dll\"x"};
  // Switched on first, so that the refusals in the loop come from the library's name and not from
  // the user's setting. This acts on the open session; the printed jobs carry the setting in their
  // own script.
  Set("UseDocumentMonitor", "On");
  // In turn: a bare name, a relative path, a network share, a full path that climbs out of the
  // driver's folder with "..", and a full path with a quotation mark in it. A client count of 0
  // shows that none of them was taken into use.
  for (const std::u16string& library : refused) {
    SCOPED_TRACE(qvplat::ToUtf8(library));
    InstallMonitor(library);
    EXPECT_FALSE(Kzpf::IsDocumentMonitorAvailable(data().GetDeviceModelMgr(), false));
    EXPECT_EQ(Kzpf::DocMonClientCount(), 0);
  }
  // The registry still names the last refused library here. The job has to come out all the same,
  // but without a job key and without a new record.
  std::string bytes;
  ASSERT_NO_THROW(bytes = Print("set UseDocumentMonitor On\n"));
  EXPECT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find("JCID="), std::string::npos);
  EXPECT_EQ(Jobs().size(), 1u);
  // The monitor's program must be there too.
  InstallMonitor(folder_ + u"kzdocmon.dll");
  // The accepted library has just been installed again, so the deleted program is the only thing
  // left that can turn the answer to false.
  ASSERT_TRUE(DeleteFileW(u"C:\\Users\\Public\\qdmmonitor.exe"));
  EXPECT_FALSE(Kzpf::IsDocumentMonitorAvailable(data().GetDeviceModelMgr(), false));
  // And the user's switch: "On" for a job, not "Off" for a form.
  InstallMonitor(folder_ + u"kzdocmon.dll");
  // InstallMonitor has created the program file again. This true answer is the counterpart to the
  // refusals around it: with library, program and switch in order, the monitor counts as
  // available.
  EXPECT_TRUE(Kzpf::IsDocumentMonitorAvailable(data().GetDeviceModelMgr(), false));
  Set("UseDocumentMonitor", "Off");
  EXPECT_FALSE(Kzpf::IsDocumentMonitorAvailable(data().GetDeviceModelMgr(), false));
  EXPECT_FALSE(Kzpf::IsDocumentMonitorAvailable(data().GetDeviceModelMgr(), true));
}

// Works on DocMonJob directly with a hand-made attribute table, without printing. The monitor's
// record can then be examined byte by byte while the job is still open.
TEST_F(StatusPrograms, TheJobRecordsFollowTheJobType) {
  InstallMonitor(folder_ + u"kzdocmon.dll");
  // The two fax rows differ in the second line. In the first row it is a complete "@DESE" setting
  // at the start of its line, which makes the job a direct fax; in the second row it stands behind
  // other text and is cut short, so the job stays a plain fax. "PrivateMailBox" has no kind of its
  // own here and counts as normal.
  struct Case {
    const char* type;
    std::string faxLines;
    uint32_t kind;
  } cases[] = {
      {"Fax", "@PJL SET JOBATTR=\"@FXNO=1\"\n@PJL SET JOBATTR=\"@DESE=0123\"\n", Kzpf::kDocMonKindDirectFax},
      {"Fax", "@PJL SET JOBATTR=\"@FXNO=1\"\n x@PJL SET JOBATTR=\"@DESE\n", Kzpf::kDocMonKindFax},
      {"SaveToMailBox", "", Kzpf::kDocMonKindMailbox},
      {"Form", "", Kzpf::kDocMonKindForm},
      {"PrivateMailBox", "", Kzpf::kDocMonKindNormal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.faxLines);
    // Declared before the job, so it is destroyed after it: the job is given a pointer to this
    // table and must not outlive it.
    Kzpf::JobAttributeTable table;
    Kzpf::JobAttributeTableSetText(&table, Kzpf::kJobAttrJobType, c.type);
    if (!c.faxLines.empty()) Kzpf::JobAttributeTableSetText(&table, Kzpf::kJobAttrFaxDestinations, c.faxLines);
    // A name of 300 characters, longer than the 272 bytes that precede the job ID in the entry, so
    // the ID read below also shows that the long name did not spoil it.
    Kzpf::JobAttributeTableSetText(&table, Kzpf::kJobAttrDocumentName, std::string(300, 'd'));
    Kzpf::DocMonJob job;
    ASSERT_TRUE(job.Open(&table, data().GetDeviceModelMgr()));
    const BYTE* entry = job.Entry();
    // The kind is read as the single byte at offset 4 of the entry.
    EXPECT_EQ(entry[4], c.kind);
    // The job key is the client's ID and the job's.
    const std::string jobId(reinterpret_cast<const char*>(entry + 272));
    // With a client ID of "QDM1" and a job ID of "7", for instance, the table's text would have to
    // be "QDM1.7".
    EXPECT_EQ(Kzpf::GetJobAttributeText(&table, Kzpf::kJobAttrDocMonitorJobId), std::string(job.ClientId()) + "." + jobId);
    // One client at a time: the job of the previous pass has gone out of scope and returned its
    // own before this one was opened.
    EXPECT_EQ(Kzpf::DocMonClientCount(), 1);
  }
  EXPECT_EQ(Kzpf::DocMonClientCount(), 0) << "each job gave its client back and the library went";

  // A monitor without IDs to give: the job key stays as it was.
  ASSERT_TRUE(SetEnvironmentVariableW(u"KZDOCMON_IDS", u"empty"));
  Kzpf::JobAttributeTable table;
  Kzpf::JobAttributeTableSetText(&table, Kzpf::kJobAttrDocMonitorJobId, "earlier");
  {
    Kzpf::DocMonJob job;
    EXPECT_TRUE(job.Open(&table, data().GetDeviceModelMgr()));
    EXPECT_STREQ(job.ClientId(), "");
  }
  // The variable belongs to the whole process. Left set, it would also take the IDs away from
  // tests that run later in it.
  SetEnvironmentVariableW(u"KZDOCMON_IDS", nullptr);
  EXPECT_EQ(Kzpf::GetJobAttributeText(&table, Kzpf::kJobAttrDocMonitorJobId), "earlier");
}

TEST_F(StatusPrograms, TheDelayIsToTheNextTimeOfDay) {
  // Today at `hour`:`minute`:`second`, local time.
  auto at = [](int hour, int minute, int second) {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Lets mktime work out whether daylight saving time applies at the new time of day, instead of
    // keeping the answer for the present moment.
    local.tm_isdst = -1;
    return mktime(&local);
  };
  // The time of day is packed with the hour in the high byte and the minute in the low one: 8 *
  // 256 + 30 = 2078.
  const uint16_t halfPastEight = 8 << 8 | 30;
  // At 8:29:00 the wait is 60 seconds. At 8:31:00 the time has passed by a minute, so it is a day
  // less that minute, 86400 - 60 = 86340; at 9:00:00 it is 86400 - 1800 = 84600. Within the minute
  // itself the answer is not moved to the next day: at 8:30:20 it is -20.
  struct Case {
    int hour, minute, second;
    int32_t delay;
  } cases[] = {{8, 30, 20, -20}, {8, 29, 0, 60}, {9, 0, 0, 84600}, {8, 31, 0, 86340}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" + std::to_string(c.second));
    const time_t now = at(c.hour, c.minute, c.second);
    // A change of daylight saving time in between moves the answer by an hour.
    const int32_t delay = Kzpf::DocMonDelaySeconds(now, halfPastEight);
    EXPECT_TRUE(delay == c.delay || std::abs(delay - c.delay) == 3600) << delay;
  }
}

TEST_F(StatusPrograms, ARegisteredFormIsHandedToTheMonitorOnceSpooled) {
  std::string why;
  // Without a private network the simulated printer cannot be reached in this way, so the test is
  // skipped with the reason and does not fail.
  if (!qvsim::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
  qvsim::SimulatorOptions options;
  options.snmpPort = 0;
  options.printTime = std::chrono::milliseconds(10);
  qvsim::PrinterSimulator simulator(options);
  ASSERT_TRUE(simulator.Start(&why)) << why;
  InstallMonitor(folder_ + u"kzdocmon.dll");
  Set("UseDocumentMonitor", "On");

  const std::string uel = "\x1b%-12345X";
  // A small but complete print job: PJL header, the language switch, a PCL XL stream header, some
  // page data and the closing PJL. LocateFormData has to accept it before it can be sent.
  const std::string bytes = uel + "@PJL JOB NAME=\"form\"\r\n@PJL ENTER LANGUAGE=PCLXL\r\n) HP-PCL XL;2;0;\r\nform page" +
                            uel + "@PJL EOJ\r\n";
  const std::u16string path = u"C:\\Users\\Public\\letterhead.prn";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  Kzpf::CKzFormFile form;
  ASSERT_TRUE(form.OpenFormFile(path, u".prn"));
  ASSERT_TRUE(form.LocateFormData()) << form.Refusal();
  ASSERT_EQ(Kzpf::PrintFormOverlay(data(), form, nullptr), 0) << GetLastError();
  // Waits until the simulator has printed the job; simulator.Jobs()[0] below needs at least one
  // entry.
  ASSERT_TRUE(simulator.WaitForPrinted(1, std::chrono::seconds(20)));
  const std::vector<std::string> records = Jobs();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(FieldOf(records[0], "kind"), "8");
  // The record's document name is the form's file name without its folder and extension.
  EXPECT_EQ(FieldOf(records[0], "document"), "letterhead");
  const std::vector<std::string> log = MonitorLog();
  ASSERT_FALSE(log.empty());
  // The line before the last has to be the hand-over, which leaves just one line after it for the
  // release of the client.
  EXPECT_EQ(log[log.size() - 2].rfind("exec\t", 0), 0u) << "handed over after the job, then released";
  EXPECT_NE(simulator.Jobs()[0].bytes.find("JCID=QDM"), std::string::npos);
  EXPECT_EQ(Kzpf::DocMonClientCount(), 0);
}

// A round trip: each name is quoted, placed in a command line and split again by the system's own
// parser. It must come back unchanged whatever spaces, quotation marks or backslashes it holds.
TEST_F(StatusPrograms, ArgumentsAreQuotedAsTheProgramSplitsThem) {
  const std::u16string names[] = {u"P7410", u"Office P7410", u"Office \"2\"", u"\\\\server\\P7410", u"ends in \\",
                                  u"a\\\"b"};
  for (const std::u16string& name : names) {
    SCOPED_TRACE(qvplat::ToUtf8(name));
    // The program name is there because the parser treats the first argument by different rules.
    // The option behind the name shows that the closing quotation mark still counts: after "ends
    // in \", a backslash that was not doubled would escape it and draw " -u" into the name.
    const std::u16string line = u"prog.exe " + Kzpf::QuoteProgramArgument(name) + u" -u";
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(arguments, nullptr);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::u16string(arguments[1]), name);
    EXPECT_EQ(std::u16string(arguments[2]), u"-u");
    // The array and its strings are one block, so it is freed only after the last comparison.
    LocalFree(arguments);
  }
}

// All starts in this test go to one log, so each step expects exactly one line more than the step
// before it.
TEST_F(StatusPrograms, TheBidiProgramStartsBesideTheDescriptionAndReportsTheLink) {
  ASSERT_NO_FATAL_FAILURE(InstallBidiProgram());
  Kzpf::IDeviceModelMgr& manager = *data().GetDeviceModelMgr();
  Kzpf::CBidiExe bidi;
  ASSERT_TRUE(bidi.Initialize(manager));
  EXPECT_EQ(bidi.ProgramPath(), folder_ + u"kzbidi.exe");
  EXPECT_EQ(bidi.Parameters(false), u"\"P7410\"");
  // With true, the "-u" option follows the quoted queue name; Parameters(false) above shows the
  // line without it.
  ASSERT_TRUE(bidi.Execute(true));
  std::vector<std::string> starts = Starts(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NE(starts[0].find("\"P7410\" -u"), std::string::npos) << starts[0];
  // The link picture's value, once the program has set it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  DWORD link = 0;
  // The read fails until the value exists, so the loop waits for the started process to write it.
  // If it never does, link stays 0 and the check below fails.
  while (!Kzpf::ReadUserPrinterDword(printer(), Kzpf::GetDriverRegKeyPath(printer()), u"Printer Bidi", u"BidiLink",
                                     &link) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(link, 1u);
  // The link picture, clicked, starts it to update too.
  Kzpf::CActionBitmap_BidiLink picture(session(), data(), nullptr, "BMP_T003_BidiLink");
  Kzpf::CMsgInfo click(WM_LBUTTONDOWN, MK_LBUTTON, 0, nullptr);
  EXPECT_TRUE(picture.OnLButtonDown(click));
  starts = Starts(2);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_TRUE(starts[1].ends_with(" \"P7410\" -u")) << starts[1];

  // The pages start it only in a protected-mode browser, with bidirectional
  // communication on, for the feature set that asks for it.
  struct Case {
    const char* protectedMode;
    const char* bidi;
    const char* featureSet;
    bool started;
  } cases[] = {{"True", "On", "MN", true},
               {"False", "On", "MN", false},
               {"True", "Off", "MN", false},
               {"True", "On", "KZ", false}};
  // The two starts above, from Execute and from the click, are already in the log.
  size_t count = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.protectedMode) + " " + c.bidi + " " + c.featureSet);
    Set("IsIEProtectedProcess", c.protectedMode);
    Set("BiDirectionalCommunication", c.bidi);
    Set("pfsst_FeatureSet", c.featureSet);
    EXPECT_EQ(Kzpf::StartBidiInProtectedMode(data()), c.started);
    if (c.started) {
      starts = Starts(++count);
      ASSERT_EQ(starts.size(), count);
      EXPECT_TRUE(starts.back().ends_with(" \"P7410\"")) << starts.back() << ": no update option";
    }
  }

  // The basic tab, made in its window as the sheet makes it, in such a
  // process.
  Set("IsIEProtectedProcess", "True");
  Set("BiDirectionalCommunication", "On");
  // The last case left the feature set at "KZ", with which the pages do not start the program.
  Set("pfsst_FeatureSet", "MN");
  Kzpf::CDspCreator creator;
  std::unique_ptr<Kzpf::CDspTab> tab = creator.CreateTab(session(), data(), true, "TAB_T013_Basic");
  ASSERT_NE(dynamic_cast<Kzpf::CTabBasic*>(tab.get()), nullptr);
  const HMODULE module = data().LoadModule(u"kzp7410l.dll", tab->GetResourceID(), RT_DIALOG, 0);
  ASSERT_NE(module, nullptr);
  const HWND frame = qvtest::MakeWindow(u"BasicTabFrame", u"Basic");
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  // The dialog procedure gets its tab as it would from a property sheet: the dialog's creation
  // parameter points to the page structure, and the page's lParam points to the tab.
  page.lParam = reinterpret_cast<LPARAM>(tab.get());
  const HWND window = CreateDialogParamW(module, MAKEINTRESOURCEW(tab->GetResourceID()), frame, Kzpf::DspPageProc,
                                         reinterpret_cast<LPARAM>(&page));
  ASSERT_NE(window, nullptr);
  starts = Starts(++count);
  EXPECT_EQ(starts.size(), count) << "the tab started the program as it was made";
  // The windows go while the tab they were created with still exists; it is destroyed only at the
  // end of the test.
  DestroyWindow(window);
  DestroyWindow(frame);
}

// The settings are written one after another, and the missing help file ends the writing. What
// comes before it is in the registry, while the help file's ID and the polling interval are not.
TEST_F(StatusPrograms, TheBidiSettingsStopWhereTheDriverHasNoHelpFile) {
  Set("NetworkAddress", "192.0.2.7");
  EXPECT_FALSE(Kzpf::WriteBidiSettings(printer(), *data().GetDeviceModelMgr(), 10)) << "the driver has no .chm file";
  const std::u16string key = Kzpf::GetDriverRegKeyPath(printer());
  auto text = [&](const WCHAR* name) {
    std::u16string value;
    return Kzpf::ReadUserPrinterString(printer(), key, u"Printer Bidi", name, &value) ? qvplat::ToUtf8(value)
                                                                                       : std::string("<none>");
  };
  EXPECT_EQ(text(u"DeviceAddress"), "192.0.2.7");
  EXPECT_EQ(text(u"SNMPCNString"), "public");
  EXPECT_EQ(text(u"DataFileName"), "P7410.bdt");
  EXPECT_EQ(text(u"VantorFileName"), "kzp7410dev.dll");
  EXPECT_EQ(text(u"HelpFileID"), "<none>");
  DWORD interval = 0;
  EXPECT_FALSE(Kzpf::ReadUserPrinterDword(printer(), key, u"Printer Bidi", u"PollingInterval", &interval));
}

// A start needs both a full program path and a key for the driver under "Printers". The refused
// attempts run before the accepted one, so a process they had started would show up as an extra or
// different line in the log.
TEST_F(StatusPrograms, TheStatusMonitorStartsWhenItsInstallationKnowsTheModel) {
  ASSERT_NO_FATAL_FAILURE(InstallBidiProgram());
  const std::u16string program = folder_ + u"kzbidi.exe";
  const std::u16string tree = u"SOFTWARE\\Quorvel\\Status Monitor";
  // Replaces the program's path and nothing else; the model's key below is left alone, so the two
  // conditions can be tried separately.
  auto setProgram = [&](const std::u16string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, tree.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"QVSTATPROV", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
  };
  Kzpf::IDeviceModelMgr& manager = *data().GetDeviceModelMgr();
  setProgram(program);
  EXPECT_FALSE(Kzpf::LaunchLocalStatusMonitor(manager)) << "the model is not registered with the monitor";

  HKEY model = nullptr;
  // The key is named after the driver, not the queue. No value is written to it: that it exists is
  // enough.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (tree + u"\\Printers\\" + driver_).c_str(), 0, nullptr, 0, KEY_WRITE,
                            nullptr, &model, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(model);
  setProgram(u"kzbidi.exe");
  EXPECT_FALSE(Kzpf::LaunchLocalStatusMonitor(manager)) << "a bare name would be searched for";
  setProgram(program);
  ASSERT_TRUE(Kzpf::LaunchLocalStatusMonitor(manager));
  const std::vector<std::string> starts = Starts(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], "\"" + qvplat::ToUtf8(program) + "\" /L:P7410");

  // A second queue of the driver whose name has spaces: the monitor takes
  // the rest of its line as the name, so it follows "/L:" as it is.
  std::u16string name = u"P7410 Front Office", port = installed().portName, driver = driver_, processor = u"winprint";
  PRINTER_INFO_2W queue{};
  // The structure takes pointers to writable text, so the names are held in local strings that
  // have to live until AddPrinterW returns. Fields not set here stay zero.
  queue.pPrinterName = name.data();
  queue.pPortName = port.data();
  queue.pDriverName = driver.data();
  queue.pPrintProcessor = processor.data();
  HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&queue));
  ASSERT_NE(added, nullptr);
  datamgrtest::TableManager office;
  ON_CALL(office, GetPrinterHandle()).WillByDefault(::testing::Return(added));
  ON_CALL(office, GetGlobalAttribute(::testing::Matcher<const std::string&>(::testing::_),
                                     ::testing::Matcher<std::string&>(::testing::_)))
      .WillByDefault([&manager](const std::string& key, std::string& value) {
        return manager.GetGlobalAttribute(key, value);
      });
  EXPECT_TRUE(Kzpf::LaunchLocalStatusMonitor(office));
  ClosePrinter(added);
  const std::vector<std::string> both = Starts(2);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1], "\"" + qvplat::ToUtf8(program) + "\" /L:P7410 Front Office");
}

}  // namespace
