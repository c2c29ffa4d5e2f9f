/*
 * Follows log messages from a channel, which filters by mask and lays out the line, to the sinks
 * attached to it. Results are read back from a capturing sink in memory or from log files on disk.
 * Channels and sinks are looked up by name in one shared registry, so both fixtures reset it after
 * each test. A channel needs a sink and a mask before a message comes out, and a file sink needs a
 * path before it can write.
 */
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "fresh_machine.h"
#include "test_support.h"

namespace {

class PmcLog : public ::testing::Test {
 protected:
  // Tests attach sinks that are locals of the test body and set masks through the root channel.
  // Without the reset, a later test could find such settings on its channels.
  void TearDown() override { registry()->reset(); }
  static IPmcLogRegistry* registry() { return pmc_log_registry(nullptr); }
  static IPmcLogChannel* channel(const char* name) { return registry()->get_or_create_channel(name, nullptr); }
};

TEST_F(PmcLog, NewChannelsWriteNothing) {
  CaptureSink sink;
  IPmcLogChannel* c = channel("quiet");
  EXPECT_EQ(c->mask(), 0u);
  EXPECT_EQ(c->flags(), 7u);
  EXPECT_EQ(c->radix(), 10u);
  c->add_sink(&sink);
  // A message stopped by the mask still returns success, so the result does not tell whether a
  // line was written.
  EXPECT_EQ(c->log(PMC_LOG_ERROR, "x"), PMC_S_OK);
  c->set_mask(PMC_LOG_ERROR);
  EXPECT_EQ(c->log(PMC_LOG_TRACE, "x"), PMC_S_OK);
  EXPECT_TRUE(sink.lines.empty());
  // The library's own entry points reach channels that stay quiet too.
  EXPECT_EQ(pmc_log_write("PSW", PMC_LOG_ERROR, "pGetData->init() %d", -3), PMC_S_OK);
  EXPECT_EQ(channel("PSW")->mask(), 0u);
  EXPECT_EQ(pmc_log_dump("PSW", 1, 2), PMC_E_NOTFOUND);
  EXPECT_EQ(pmc_log_write(nullptr, 1, "x"), PMC_E_INVALIDARG);
}

TEST_F(PmcLog, LineLayout) {
  CaptureSink sink;
  IPmcLogChannel* c = channel("snmp");
  c->add_sink(&sink);
  c->set_mask(PMC_LOG_ALL);
  // Clearing the flags blanks the time, process and thread columns but keeps their widths, so the
  // later columns stay aligned.
  c->set_flags(0);
  c->log(PMC_LOG_ERROR, "value %d", 5);
  // Level 3 has no name, so the level column and its separator are both left out and the text
  // follows the channel name directly.
  c->log(3, "no level text");
  // Each indent step is four spaces, so 2 gives the 8 spaces expected below. The setting stays in
  // force for the null message as well.
  c->set_indent(2);
  c->log(PMC_LOG_WARN, "indented");
  c->log(PMC_LOG_INFO, nullptr);
  ASSERT_EQ(sink.lines.size(), 4u);
  // 23 is the width of "YYYY/MM/DD HH:MM:SS:mmm". Two id columns of 8 follow, then the channel
  // name padded to 16.
  const std::string blank_prefix = std::string(23, ' ') + ", " + std::string(8, ' ') + ", " + std::string(8, ' ') +
                                   ", snmp            , ";
  EXPECT_EQ(sink.lines[0], blank_prefix + "Error, value 5");
  EXPECT_EQ(sink.lines[1], blank_prefix + "no level text");
  EXPECT_EQ(sink.lines[2], blank_prefix + "Warn , " + "        indented");
  EXPECT_EQ(sink.lines[3], blank_prefix + "Info ,         (client was about to output null message...)");
  c->set_flags(PMC_LOG_FLAGS_DEFAULT);
  c->set_indent(0);
  c->log(PMC_LOG_DEBUG, "now");
  const std::string& stamped = sink.lines[4];
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0, pid = 0, tid = 0;
  ASSERT_EQ(std::sscanf(stamped.c_str(), "%4d/%2d/%2d %2d:%2d:%2d:%3d, %8d, %8d, ", &year, &month, &day, &hour, &minute,
                        &second, &milli, &pid, &tid),
            9)
      << stamped;
  // The terms are the columns and their ", " separators in order; the last two are "Debug, " with
  // 7 characters and "now" with 3.
  EXPECT_EQ(stamped.size(), 23u + 2 + 8 + 2 + 8 + 2 + 16 + 2 + 7 + 3);
  EXPECT_EQ(stamped.substr(23, 2), ", ");
  EXPECT_EQ(pid, static_cast<int>(GetCurrentProcessId()));
  EXPECT_EQ(stamped.substr(stamped.size() - 28), "snmp            , Debug, now");
  c->set_radix(16);
  c->log(PMC_LOG_ALL, "hex");
  char hex[16];
  // With radix 16 the ids are zero-padded to eight uppercase digits, so the column keeps its width
  // of 8.
  std::snprintf(hex, sizeof hex, ", %08X, ", static_cast<unsigned>(GetCurrentProcessId()));
  EXPECT_NE(sink.lines[5].find(hex), std::string::npos) << sink.lines[5];
  EXPECT_NE(sink.lines[5].find("All  , hex"), std::string::npos);
}

TEST_F(PmcLog, LongMessagesAreCutAtTheLineLimit) {
  CaptureSink sink;
  IPmcLogChannel* c = channel("long");
  c->add_sink(&sink);
  c->set_mask(PMC_LOG_ALL);
  // The limit of 1024 covers the whole line: the columns up to and including "Error, " take 70
  // characters, leaving 954 for the message.
  c->log(PMC_LOG_ERROR, "%s", std::string(5000, 'm').c_str());
  c->set_indent(1000);  // an indent beyond the line is cut as well
  c->log(PMC_LOG_ERROR, "tail");
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[0].size(), 1024u);
  EXPECT_EQ(sink.lines[1].size(), 1024u);
}

TEST_F(PmcLog, ChannelSettings) {
  IPmcLogChannel* c = channel("settings");
  // A refused radix must leave the previous one in place.
  EXPECT_EQ(c->set_radix(8), PMC_E_INVALIDARG);
  EXPECT_EQ(c->radix(), 10u);
  EXPECT_EQ(c->add_sink(nullptr), PMC_E_INVALIDARG);
  CaptureSink first("same"), second("same");
  c->add_sink(&first);
  c->add_sink(&second);  // same instance name: one entry
  c->set_mask(PMC_LOG_ALL);
  c->log(PMC_LOG_ERROR, "once");
  // The sink added first keeps the place; the second one with the same name is not attached.
  EXPECT_EQ(first.lines.size(), 1u);
  EXPECT_TRUE(second.lines.empty());
  first.result = -42;
  // The sink's own result comes back through log() unchanged.
  EXPECT_EQ(c->log(PMC_LOG_ERROR, "fails"), -42);
  void* view = nullptr;
  EXPECT_EQ(c->query(PMC_IID_LOG_CHANNEL_3, &view), PMC_S_OK);
  EXPECT_EQ(view, static_cast<void*>(c));
  // A failed query also clears the output pointer, so the channel address left from the query
  // above cannot be mistaken for a result.
  EXPECT_EQ(c->query(PMC_IID_LOG_SINK, &view), PMC_E_NOINTERFACE);
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(c->query(nullptr, &view), PMC_E_INVALIDARG);
  EXPECT_EQ(c->not_supported(), PMC_E_NOTSUPPORTED);
  EXPECT_EQ(c->dump(0, 0), PMC_E_NOTFOUND);
}

TEST_F(PmcLog, RootSettingsReachEveryChannel) {
  CaptureSink sink("root sink");
  long code = -1;
  IPmcLogChannel* all = registry()->find_channel("All", &code);
  ASSERT_EQ(code, PMC_S_OK);
  void* view = nullptr;
  // The lookup returns a plain channel; the root calls are reached through this query, and the
  // cast below relies on the interface id asked for here.
  ASSERT_EQ(all->query(PMC_IID_LOG_ROOT_CHANNEL, &view), PMC_S_OK);
  auto* root = static_cast<IPmcLogRootChannel*>(view);
  // One channel is made before the root settings and one after, to check both that existing
  // channels are updated and that new ones inherit.
  IPmcLogChannel* before = channel("before");
  root->set_mask(PMC_LOG_ALL);
  EXPECT_EQ(root->add_sink(&sink), PMC_S_OK);
  EXPECT_EQ(before->mask(), 31u);
  IPmcLogChannel* after = channel("after");
  EXPECT_EQ(after->mask(), 31u);
  after->log(PMC_LOG_ERROR, "from after");
  before->log(PMC_LOG_ERROR, "from before");
  EXPECT_EQ(sink.lines.size(), 2u);
  // The root channel passes settings on but takes no messages itself: the call fails and the
  // sink's line count stays at 2.
  EXPECT_EQ(root->log(PMC_LOG_ERROR, "root"), PMC_E_NOTFOUND);
  EXPECT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(root->remove_channel(after), after);
  EXPECT_EQ(root->remove_channel(after), nullptr);
  EXPECT_EQ(registry()->find_channel("missing", &code), nullptr);
  EXPECT_EQ(code, PMC_E_NOTFOUND);
  // A null name yields a usable fallback channel along with an error code, whereas an unknown name
  // yields a null pointer.
  EXPECT_EQ(registry()->find_channel(nullptr, &code)->name(), std::string("null_session"));
  EXPECT_EQ(code, PMC_E_INVALIDARG);
}

TEST_F(PmcLog, SinksByKindAndInstance) {
  IPmcLogSink* out = registry()->create_sink("stdout", "console");
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out->kind_name(), "stdout");
  EXPECT_EQ(registry()->create_sink("stdout", "console"), out);
  // The same instance name with another kind yields that kind's null sink.
  EXPECT_EQ(registry()->create_sink("file", "console"), pmc_null_file_sink());
  EXPECT_EQ(registry()->create_sink("nope", "x"), nullptr);
  // A null kind gives the standard null sink, while an unknown kind such as "nope" gives a null
  // pointer that callers must check.
  EXPECT_EQ(registry()->create_sink(nullptr, nullptr), pmc_null_standard_sink());
  long code = -1;
  EXPECT_EQ(registry()->find_sink("console", &code), out);
  // A failed sink lookup returns a null sink instead of a null pointer, so the caller can write to
  // the result at once and must look at the code to notice the miss.
  EXPECT_EQ(registry()->find_sink("absent", &code), pmc_null_standard_sink());
  EXPECT_EQ(registry()->find_sink(nullptr, &code), pmc_null_standard_sink());
  EXPECT_EQ(code, PMC_E_INVALIDARG);
  IPmcLogSink* file = registry()->create_sink("file", "unset");
  void* view = nullptr;
  ASSERT_EQ(file->query(PMC_IID_LOG_FILE_SINK, &view), PMC_S_OK);
  EXPECT_EQ(file->write("no path"), PMC_E_LOGFILEOPEN);
  pmc_null_standard_sink()->release();  // static: never destroyed
  EXPECT_EQ(pmc_null_standard_sink()->write("x"), PMC_S_OK);
}

class PmcLogFile : public qvtest::FreshMachine {
 protected:
  void TearDown() override {
    // File sinks are dropped before the base class tears down the machine whose paths they write
    // to.
    pmc_log_registry(nullptr)->reset();
    FreshMachine::TearDown();
  }
  // Each char is widened on its own, which is right for ASCII paths; other characters would need a
  // real conversion.
  static std::string host(const char* windows_path) {
    return qvplat::ToHostPath(std::u16string(windows_path, windows_path + std::strlen(windows_path)));
  }
  static std::string contents(const std::string& path) {
    // Binary mode keeps the "\r\n" line ends, which the size arithmetic and the comparisons count
    // on.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(PmcLogFile, RotatesToBakWhenFull) {
  IPmcLogSink* sink = pmc_log_registry(nullptr)->create_sink("file", "rotating");
  void* view = nullptr;
  ASSERT_EQ(sink->query(PMC_IID_LOG_FILE_SINK, &view), PMC_S_OK);
  auto* file = static_cast<IPmcLogFileSink*>(view);
  const char* path = "C:\\Windows\\Temp\\snmp.log";
  std::filesystem::create_directories(std::filesystem::path(host(path)).parent_path());
  // A backup that already exists must be replaced by the rotation, not block it or be added to.
  std::ofstream(host("C:\\Windows\\Temp\\snmp.log.bak")) << "old backup";
  ASSERT_EQ(file->set_path(path), PMC_S_OK);
  EXPECT_TRUE(file->set_max_size(100));
  // 99 characters and the line end make 101 bytes, which would not fit even in an empty file. The
  // line is refused, and the contents checked below show no trace of it.
  EXPECT_EQ(file->write(std::string(99, 'x').c_str()), PMC_E_LOGLINETOOLONG);
  const std::string line(38, 'a');  // 40 bytes with its line end
  EXPECT_EQ(file->write(line.c_str()), PMC_S_OK);
  EXPECT_EQ(file->write(line.c_str()), PMC_S_OK);
  EXPECT_EQ(contents(host(path)), line + "\r\n" + line + "\r\n");
  EXPECT_EQ(file->write("b"), PMC_S_OK);  // 80 + 3 still fits
  EXPECT_EQ(file->write(line.c_str()), PMC_S_OK);  // 83 + 40 does not
  // The line that did not fit opens the new file, while the 83 bytes written before it are now the
  // backup.
  EXPECT_EQ(contents(host(path)), line + "\r\n");
  EXPECT_EQ(contents(host("C:\\Windows\\Temp\\snmp.log.bak")), line + "\r\n" + line + "\r\nb\r\n");
}

TEST_F(PmcLogFile, ConcurrentWritersProduceWholeLines) {
  IPmcLogSink* sink = pmc_log_registry(nullptr)->create_sink("file", "shared");
  auto* file = static_cast<IPmcLogFileSink*>(static_cast<IPmcLogSink*>(sink));
  void* view = nullptr;
  ASSERT_EQ(sink->query(PMC_IID_LOG_FILE_SINK, &view), PMC_S_OK);
  file = static_cast<IPmcLogFileSink*>(view);
  std::filesystem::create_directories(host("C:\\Logs"));
  ASSERT_EQ(file->set_path("C:\\Logs\\threads.log"), PMC_S_OK);
  IPmcLogChannel* c = pmc_log_registry(nullptr)->get_or_create_channel("threads", nullptr);
  // Path, sink and mask are set before the threads start, so the threads do nothing but log.
  c->add_sink(sink);
  c->set_mask(PMC_LOG_ALL);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([c, t] {
      // Each thread repeats its own letter 40 times, for example "c" for thread 2, so bytes mixed
      // in from another thread show up in the comparison below.
      for (int i = 0; i < 200; ++i) c->log(PMC_LOG_INFO, "thread %d line %d %s", t, i, std::string(40, 'a' + t).c_str());
    });
  for (std::thread& th : threads) th.join();
  std::ifstream in(host("C:\\Logs\\threads.log"));
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    const size_t at = line.find("Info , thread ");
    ASSERT_NE(at, std::string::npos) << line;
    int t = -1, i = -1;
    char text[64] = {};
    // The width 63 leaves room for the terminator in text.
    ASSERT_EQ(std::sscanf(line.c_str() + at, "Info , thread %d line %d %63s", &t, &i, text), 3) << line;
    EXPECT_EQ(std::string(text), std::string(40, static_cast<char>('a' + t))) << line;
    // getline takes off the line feed, so the carriage return written before it must be the last
    // character; anything else would mean a torn line end.
    EXPECT_EQ(line.back(), '\r');
  }
  // 4 threads times 200 lines: none lost, split or joined.
  EXPECT_EQ(lines, 800);
}

}  // namespace
