// Printing through the installed plug-in as the core driver drives it: the
// job that reaches the spooler's job file is a whole, well-formed job.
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

}  // namespace
}  // namespace kzrtest
