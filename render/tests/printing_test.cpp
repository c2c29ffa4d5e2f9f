// Printing through the installed plug-in as the core driver drives it: the
// job that reaches the spooler's job file is a whole, well-formed job.
#include "JobControl.h"
#include "PclXl.h"
#include "SpoolOutput.h"
#include "render_fixture.h"

namespace kzrtest {
namespace {

class PrintingTest : public RenderTest {};

TEST_F(PrintingTest, PagesOfADocumentMakeOneWholeJob) {
  qvcoredrv::RenderDevice& device = Device();
  ASSERT_TRUE(device.Enabled());
  const DWORD job = StartJob(u"two pages");
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(device.StartDoc(u"two pages", job));
  for (int page = 0; page < 2; ++page) {
    ASSERT_TRUE(device.StartPage());
    ASSERT_TRUE(device.SendPage());
  }
  ASSERT_TRUE(device.EndDoc(0));
  const std::vector<uint8_t> bytes = EndJob();
  const PxlJob read = ReadPxlJob(bytes);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.pages, 2);
}

// A spooler that takes the job's first piece and then no more (its disk
// full): the page that could not be written ends the job as an abort. The
// spooler drops what it had taken, so no half job reaches the printer or the
// job's file, and the application hears of it at the page's end.
int g_piecesTaken = 0;
BOOL WINAPI FirstPieceOnly(HANDLE printer, LPVOID data, DWORD length, LPDWORD written) {
  if (g_piecesTaken++ == 0) return WritePrinter(printer, data, length, written);
  *written = 0;
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

TEST_F(PrintingTest, APageTheSpoolerCannotTakeDropsTheWholeJob) {
  InProcessPlugin();
  qvcoredrv::RenderDevice& device = Device();
  ASSERT_TRUE(device.Enabled());
  const DWORD job = StartJob(u"refused");
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(device.StartDoc(u"refused", job));
  kzr::RendererContext* context = ContextOf(device);
  ASSERT_NE(context, nullptr);
  g_piecesTaken = 0;
  kzr::SetSpoolWriter(&FirstPieceOnly);
  ASSERT_TRUE(device.StartPage());
  ASSERT_EQ(kzr::EnsurePageBegun(context), 0);
  // More than the channel holds: the page's bytes go to the spooler.
  const std::vector<uint8_t> body(3 * kzr::kChannelBufferSize, 0);
  for (int i = 0; i < 3; ++i) kzr::PxlWriteBlock(context->channel, static_cast<uint32_t>(body.size()), body.data());
  EXPECT_FALSE(device.SendPage());
  kzr::SetSpoolWriter(nullptr);
  EXPECT_GE(g_piecesTaken, 2);
  EXPECT_NE(context->jobState & kzr::kJobAborted, 0u);
  EXPECT_FALSE(device.EndDoc(0));  // the job did not print as drawn
  // The spooler holds no document for the application to end, and nothing
  // was written.
  EXPECT_FALSE(EndDocPrinter(printer()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
  EXPECT_TRUE(EndJob().empty());
  DWORD needed = 0, jobs = 0;
  EnumJobsW(printer(), 0, 10, 1, nullptr, 0, &needed, &jobs);
  EXPECT_EQ(jobs, 0u);
}

}  // namespace
}  // namespace kzrtest
