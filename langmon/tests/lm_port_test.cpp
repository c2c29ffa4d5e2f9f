// The monitor's job path and port input and output over a port monitor of
// the test's own, which records what it is given and answers as told.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qvdrvinst/DriverInstall.h"
#include "LangMon.h"
#include "PrinterSim.h"
#include "fresh_machine.h"

namespace qvlm {
namespace {

// The port monitor below: what was written, and the answers it gives.
struct FakeLower {
  std::string written;
  std::string deviceId;      // empty: the device-ID request fails
  bool readFails = false;
  bool writeTakesNothing = false;
  DWORD writeError = 0;  // not 0: every write fails with it
  std::atomic<int> writes{0};
  std::atomic<int> deviceIdRequests{0};
  // While set, a write waits until it is cleared (writeWaiting tells it came).
  std::atomic<bool> holdWrites{false}, writeWaiting{false};
};
FakeLower* g_fake = nullptr;

BOOL WINAPI FakeStartDoc(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) { return TRUE; }
BOOL WINAPI FakeEndDoc(HANDLE) { return TRUE; }
BOOL WINAPI FakeWrite(HANDLE, LPBYTE data, DWORD size, LPDWORD written) {
  *written = 0;
  if (g_fake->holdWrites) {
    g_fake->writeWaiting = true;
    while (g_fake->holdWrites) Sleep(5);
  }
  ++g_fake->writes;
  if (g_fake->writeError != 0) {
    SetLastError(g_fake->writeError);
    return FALSE;
  }
  if (g_fake->writeTakesNothing) return TRUE;
  g_fake->written.append(reinterpret_cast<char*>(data), size);
  *written = size;
  return TRUE;
}
BOOL WINAPI FakeRead(HANDLE, LPBYTE, DWORD, LPDWORD read) {
  *read = 0;
  if (g_fake->readFails) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  return TRUE;
}
BOOL WINAPI FakeControl(HANDLE, DWORD code, LPWSTR, LPWSTR, DWORD, LPWSTR out, DWORD size, LPDWORD returned) {
  if (code != IOCTL_PAR_QUERY_DEVICE_ID) return FALSE;
  ++g_fake->deviceIdRequests;
  if (g_fake->deviceId.empty() || size < g_fake->deviceId.size()) return FALSE;
  std::memcpy(out, g_fake->deviceId.data(), g_fake->deviceId.size());
  *returned = static_cast<DWORD>(g_fake->deviceId.size());
  return TRUE;
}

constexpr const char* kP7410Id = "MFG:Quorvel;MDL:Printer P7410;CMD:PJL,PCLXL;";

class LmPort : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    ASSERT_TRUE(ProcessAttach());
    g_lm.pacePercent = 5;  // the monitor's pauses, a twentieth as long
    g_fake = &fake;
    port = NewPort(u"USB001");
  }
  void TearDown() override {
    for (PortContext* p : ports) FreePortContext(p);
    if (printer) ClosePrinter(printer);
    g_lm.portMutexTimeoutMs = 30000;
    g_lm.pendingTimeoutMs = 60000;
    g_lm.pacePercent = 100;
    g_fake = nullptr;
    qvtest::FreshMachine::TearDown();
  }

  PortContext* NewPort(const char16_t* name) {
    PortContext* p = CreatePortContext(name, u"P7410");
    p->portKind = kKindClassified | kKindUsb | kKindBidi;
    p->lowerMonitor.cbSize = sizeof(MONITOR2);
    p->lowerMonitor.pfnStartDocPort = FakeStartDoc;
    p->lowerMonitor.pfnEndDocPort = FakeEndDoc;
    p->lowerMonitor.pfnWritePort = FakeWrite;
    p->lowerMonitor.pfnReadPort = FakeRead;
    p->lowerMonitor.pfnGetPrinterDataFromPort = FakeControl;
    ports.push_back(p);
    return p;
  }

  // The port as StartDocPort leaves it for a wrapped job of the P7410: the
  // printer's binding (without a status manager) and its queue entry.
  PrinterBinding* WrappedJob(DWORD jobId) {
    auto* b = static_cast<PrinterBinding*>(LmAlloc(sizeof(PrinterBinding)));
    b->refs = 1;
    b->printerName = DupWideText(u"P7410");
    b->modelMask = kP7410Model;
    b->spoolerPrinter = printer;
    port->printerBindings = b;
    port->currentPrinter = b;
    port->driverModelBits = kP7410Model;
    port->modelSupported = 1;
    port->jobId = jobId;
    SetState(port, kJobOpen | kHeaderPending | kLowerOpen);
    port->portBusy = 1;
    MakeLocalJobName(port->jobName);
    AddQueueEntry(jobId, port);
    return b;
  }

  // A queue of the P7410 on a local port, for jobs the monitor reports on.
  DWORD SpoolerJob() {
    qvdrvinst::InstallOptions options;
    options.dataDir = qvdrvinst::FindShippedData(std::filesystem::path());
    options.portName = u"LPT1:";
    qvdrvinst::InstallP7410(options);
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"P7410"), &printer, &all));
    return qvplat::SubmitJob(printer, u"report");
  }

  DWORD StatusOf(DWORD jobId, std::u16string* text = nullptr) {
    DWORD needed = 0;
    GetJobW(printer, jobId, 1, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed + 1);
    if (!needed || !GetJobW(printer, jobId, 1, buffer.data(), needed, &needed)) return 0xFFFFFFFF;
    auto* info = reinterpret_cast<JOB_INFO_1W*>(buffer.data());
    if (text && info->pStatus) *text = info->pStatus;
    return info->Status;
  }

  FakeLower fake;
  PortContext* port = nullptr;
  std::vector<PortContext*> ports;
  HANDLE printer = nullptr;
};

TEST_F(LmPort, TheJobsOwnUelIsPassedOverOnlyBehindTheMonitorsHeader) {
  const std::string data = qvsim::SampleJob(1);
  // A silent printer (another model answers): no header, and the job's own
  // UEL goes out with the rest of its data.
  fake.deviceId = "MFG:Other;MDL:Other Printer;";
  WrappedJob(5);
  DWORD written = 0;
  ASSERT_TRUE(WritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>(data.data())),
                        static_cast<DWORD>(data.size()), &written));
  EXPECT_EQ(written, data.size());
  EXPECT_EQ(fake.written, data);
}

TEST_F(LmPort, TheMonitorsHeaderReplacesTheJobsUel) {
  const std::string data = qvsim::SampleJob(1);
  fake.deviceId = kP7410Id;
  WrappedJob(6);
  DWORD written = 0;
  ASSERT_TRUE(WritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>(data.data())),
                        static_cast<DWORD>(data.size()), &written));
  EXPECT_EQ(written, 9u);  // the job's UEL, taken without sending it
  ASSERT_TRUE(WritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>(data.data())) + 9,
                        static_cast<DWORD>(data.size() - 9), &written));
  const std::string header = std::string("\x1b%-12345X") +
                             "@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n"
                             "@PJL INFO STATUS\r\n@PJL JOB NAME=\"" + port->jobName + "\"\r\n";
  EXPECT_EQ(fake.written, header + data.substr(9));
}

// A connection that is gone when the monitor's header goes out (the
// printer reset it): the write fails at once with that error, for the
// spooler to start the job over on a new connection; the header is not
// asked of the broken connection again, nor kept to be sent later.
TEST_F(LmPort, AConnectionLostUnderTheHeaderFailsTheWriteAtOnce) {
  const std::string data = qvsim::SampleJob(1);
  fake.deviceId = kP7410Id;
  WrappedJob(7);
  fake.writeError = 10054;  // WSAECONNRESET
  DWORD written = 99;
  EXPECT_FALSE(WritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>(data.data())),
                         static_cast<DWORD>(data.size()), &written));
  EXPECT_EQ(GetLastError(), 10054u);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(fake.writes, 1);
  EXPECT_EQ(port->pendingLength, 0u);
  EXPECT_FALSE(Has(port, kHeaderSent));
}

// The printer matches its end-of-job reply to the job by the name of the
// trailer, which is the header's even when the job's first data did not
// show its language; the trailer is read as PJL whatever the job left active.
TEST_F(LmPort, TheTrailerNamesTheJobAsItsHeaderDidBehindAUniversalExit) {
  DWORD job = SpoolerJob();
  ASSERT_NE(job, 0u);
  // A printer without the duplex unit: its jobs are wrapped without a status manager.
  std::vector<uint8_t> block = qvsim::StatusBlock(qvsim::PrinterState::kReady);
  block[51] = 0;
  fake.deviceId = std::string(kP7410Id) + "STS:" + qvsim::Base64(block) + ";";
  WrappedJob(job);
  std::string first = std::string(kUel) + "@PJL JOB\r\n";  // no ENTER LANGUAGE in the first piece
  std::string rest = "@PJL ENTER LANGUAGE=PCLXL\r\n) HP-PCL XL;2;0\n\x41\x42";
  DWORD written = 0;
  ASSERT_TRUE(WritePort(port, reinterpret_cast<LPBYTE>(first.data()), static_cast<DWORD>(first.size()), &written));
  ASSERT_EQ(written, kUelLength);
  ASSERT_TRUE(WritePort(port, reinterpret_cast<LPBYTE>(first.data()) + kUelLength,
                        static_cast<DWORD>(first.size() - kUelLength), &written));
  ASSERT_TRUE(WritePort(port, reinterpret_cast<LPBYTE>(rest.data()), static_cast<DWORD>(rest.size()), &written));
  const std::string name = port->jobName;
  ASSERT_TRUE(EndDocPort(port));
  EXPECT_NE(fake.written.find("@PJL JOB NAME=\"" + name + "\"\r\n"), std::string::npos) << fake.written;
  const std::string trailer = std::string(kUel) + "@PJL EOJ NAME=\"" + name + "\"\r\n" + kUel;
  ASSERT_GE(fake.written.size(), trailer.size());
  EXPECT_EQ(fake.written.substr(fake.written.size() - trailer.size()), trailer);
}

TEST_F(LmPort, WritesAndReadsOfThePortBelow) {
  // A failed read is a failure, never a full buffer.
  fake.readFails = true;
  BYTE buffer[1024];
  DWORD read = 77;
  EXPECT_FALSE(RawRead(port, buffer, sizeof buffer, &read));
  EXPECT_EQ(read, 0u);

  // A command that needs an answer goes nowhere while the printer never answered.
  DWORD written = 5;
  EXPECT_FALSE(WriteCommand(port, reinterpret_cast<const BYTE*>("@PJL\r\n"), 6, &written, false, true));
  EXPECT_TRUE(fake.written.empty());

  // The tail of a long write: bytes 4016 to 4095.
  std::string big(5000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('A' + i % 26);
  ASSERT_TRUE(WriteDirect(port, reinterpret_cast<const BYTE*>(big.data()), 5000, &written));
  EXPECT_EQ(std::string(port->tail), big.substr(4016, 80));

  // Flow control: with 4 free blocks and no status manager (5 needed)
  // nothing is written, after one look at the printer.
  fake.written.clear();
  fake.deviceId.clear();
  port->myPortMode = 0x2;
  port->blockSizeKb = 4;
  port->freeBlocks = 4;
  port->freeBytes = 4 * 4 * 1024;
  int before = fake.deviceIdRequests;
  ASSERT_TRUE(RawWrite(port, reinterpret_cast<const BYTE*>("data"), 4, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(fake.written.empty());
  EXPECT_EQ(port->lastWriteFailed, 1u);
  EXPECT_EQ(fake.deviceIdRequests - before, 1);
}

TEST_F(LmPort, AJobWaitsForThePortOnlySoLongAndThenFails) {
  port->portKind = kKindClassified | kKindBidi | kKindTcpIp | kKindNetwork;
  g_lm.portMutexTimeoutMs = 200;
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    WaitForSingleObject(port->portMutex, INFINITE);
    held = true;
    while (!release) Sleep(10);
    ReleaseMutex(port->portMutex);
  });
  while (!held) Sleep(5);
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"d"), nullptr, nullptr};
  EXPECT_FALSE(StartDocPort(port, const_cast<LPWSTR>(u"P7410"), 3, 1, reinterpret_cast<LPBYTE>(&doc)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  EXPECT_FALSE(Has(port, kJobOpen));
  EXPECT_EQ(port->portBusy, 0u);
  release = true;
  holder.join();
}

TEST_F(LmPort, TheLmAnswersAreThoseOfThePortsOwnPrinter) {
  PortContext* other = NewPort(u"USB002");
  for (PortContext* p : {port, other}) {
    p->lmStamped = 1;
    p->lmStampTick = GetTickCount();  // fresh: no poll before the answer
  }
  std::strcpy(port->deviceModel, "Printer P7410");
  std::strcpy(other->deviceModel, "Printer Other");
  for (PortContext* p : {port, other}) {
    char model[32] = {};
    DWORD returned = 0;
    GetPrinterDataFromPort(p, 0, const_cast<LPWSTR>(u"LM_SysName"), nullptr, 0, reinterpret_cast<LPWSTR>(model),
                           sizeof model, &returned);
    EXPECT_STREQ(model, p->deviceModel);
  }
}

TEST_F(LmPort, APrinterThatStopsAnsweringDoesNotDeleteTheJob) {
  DWORD job = SpoolerJob();
  ASSERT_NE(job, 0u);
  WrappedJob(job);
  SetState(port, kHeaderSent | kDeviceAnswered);
  ClearState(port, kHeaderPending | kLowerOpen);
  fake.deviceId.clear();  // the device ID no longer comes
  EXPECT_EQ(FetchDeviceStatus(port), 0);
  EXPECT_TRUE(Has(port, kDeviceUnreachable));
  uint32_t w[3] = {};
  ReadWords(port, w);
  EXPECT_EQ(w[1] & 0x100, 0x100u);
  // The user's job is still there, and its data is not dropped.
  EXPECT_NE(StatusOf(job), 0xFFFFFFFFu);
  EXPECT_FALSE(StatusOf(job) & JOB_STATUS_DELETING);
  EXPECT_FALSE(Has(port, kJobDeleting));
}

TEST_F(LmPort, BytesThePrinterNeverTookMakeTheJobFailNotPrint) {
  DWORD job = SpoolerJob();
  ASSERT_NE(job, 0u);
  // A printer with room in its receive buffer (the end of the job waits while it is full).
  fake.deviceId = std::string(kP7410Id) + "STS:" + qvsim::Base64(qvsim::StatusBlock(qvsim::PrinterState::kReady)) + ";";
  WrappedJob(job);
  SetState(port, kHeaderSent | kDeviceAnswered);
  ClearState(port, kHeaderPending);
  port->dataWritten = 1;
  port->deviceReachable = 1;
  port->pendingData = static_cast<BYTE*>(LmAlloc(16));
  port->pendingLength = 16;
  port->writeDeferred = 1;  // the port takes nothing more
  g_lm.pendingTimeoutMs = 6000;  // 300 ms at the test's pace
  ASSERT_TRUE(EndDocPort(port));
  std::u16string text;
  DWORD status = StatusOf(job, &text);
  ASSERT_NE(status, 0xFFFFFFFFu) << "the job was reported printed";
  EXPECT_TRUE(status & JOB_STATUS_ERROR);
  EXPECT_FALSE(text.empty());
}

// The end of a job waits while the printer reports its receive buffer
// full; a device ID whose status block does not parse (or that has none)
// reports nothing of it, and the job still ends, its state cleared.
TEST_F(LmPort, AStatusBlockThatDoesNotParseDoesNotHoldTheJobsEnd) {
  DWORD job = SpoolerJob();
  ASSERT_NE(job, 0u);
  for (const std::string& id : {std::string(kP7410Id), std::string(kP7410Id) + "STS:#;"}) {
    SCOPED_TRACE(id);
    if (port->jobId) port = NewPort(u"USB002");  // a fresh port for the second case
    fake.deviceId = id;
    WrappedJob(job);
    SetState(port, kHeaderSent | kDeviceAnswered);
    ClearState(port, kHeaderPending);
    port->dataWritten = 1;
    port->deviceReachable = 1;
    port->freeBlocks = 0;  // the last report the printer could be read by: full
    std::atomic<bool> ended{false};
    std::thread end([&] {
      EndDocPort(port);
      ended = true;
    });
    for (int i = 0; i < 300 && !ended; ++i) Sleep(10);
    EXPECT_TRUE(ended) << "the end of the job waits on a buffer nobody reported";
    // Released either way, so that the test ends.
    fake.deviceId = std::string(kP7410Id) + "STS:" + qvsim::Base64(qvsim::StatusBlock(qvsim::PrinterState::kReady)) + ";";
    end.join();
    EXPECT_FALSE(Has(port, kJobOpen));
    EXPECT_EQ(port->portBusy, 0u);
  }
}

TEST_F(LmPort, AWakeUpWhileThePollThreadEndsIsNotLost) {
  SpoolerJob();  // the P7410 on LPT1:
  PortContext* lpt = NewPort(u"LPT1:");
  fake.deviceId = std::string(kP7410Id) + "STS:" + qvsim::Base64(qvsim::StatusBlock(qvsim::PrinterState::kReady)) + ";";
  // A poll thread nobody asked for any more: it stops at once and, on its
  // way out, tells the printer to stop sending status (a write, held here).
  SetState(lpt, kDeviceAnswered);
  lpt->ustatusOffPending = 1;
  fake.holdWrites = true;
  ASSERT_TRUE(StartPollThread(lpt));
  for (int i = 0; i < 500 && !fake.writeWaiting; ++i) Sleep(10);
  ASSERT_TRUE(fake.writeWaiting);
  // A program asks for live status just then.
  EXPECT_EQ(WakeUp(lpt), kCmdDone);
  fake.holdWrites = false;
  for (int i = 0; i < 500 && fake.deviceIdRequests == 0; ++i) Sleep(10);
  EXPECT_GT(fake.deviceIdRequests, 0) << "the printer's status was not polled";
  // Stopped before the port goes away.
  lpt->pollingEnabled = 0;
  for (int i = 0; i < 1000 && Has(lpt, kPollThreadStarted); ++i) {
    if (lpt->pollWakeEvent) SetEvent(lpt->pollWakeEvent);
    Sleep(10);
  }
  JoinPortThreads(lpt);
  EXPECT_FALSE(Has(lpt, kPollThreadStarted));
}

}  // namespace
}  // namespace qvlm
