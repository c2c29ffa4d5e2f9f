// Form overlays: a form file converted for the job's resolution, defined
// once as a stream whose declared length is what is sent, and called on
// every side; a form-creation job's page goes into its form file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Forms.h"
#include "JobControl.h"
#include "JobServices.h"
#include "PageState.h"
#include "PclXlReader.h"
#include "fakes.h"
#include "fresh_machine.h"

namespace kzrtest {
namespace {

using namespace kzr;

const HANDLE kNoPrinter = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x1234));

std::vector<uint8_t> Comment(const std::string& text) {
  std::vector<uint8_t> b = {0xC8, 0xC0, static_cast<uint8_t>(text.size())};
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0xF8);
  b.push_back(0x81);
  b.push_back(0x47);
  return b;
}

// A form made at 600 dpi: its comments, a page origin and scale, a rectangle.
std::vector<uint8_t> Form() {
  std::vector<uint8_t> f;
  const std::string header = ") HP-PCL XL;2;1;Form\n";
  f.insert(f.end(), header.begin(), header.end());
  for (const char* c : {"FormResoX=600", "FormResoY=600", "ColorMode=1"}) {
    const std::vector<uint8_t> b = Comment(c);
    f.insert(f.end(), b.begin(), b.end());
  }
  const std::vector<uint8_t> origin = {0xD3, 100, 0, 50, 0, 0xF8, 0x2A, 0x75};
  f.insert(f.end(), origin.begin(), origin.end());
  float scale[2] = {1.5f, 2.0f};
  f.push_back(0xD5);
  const auto* s = reinterpret_cast<const uint8_t*>(scale);
  f.insert(f.end(), s, s + 8);
  f.insert(f.end(), {0xF8, 0x2B, 0x77});
  f.insert(f.end(), {0xE1, 10, 0, 10, 0, 200, 0, 100, 0, 0xF8, 0x42, 0xA0});
  return f;
}

TEST(FormConvertTest, OriginAndScaleFollowTheJobsResolution) {
  const std::vector<uint8_t> form = Form();
  FormConversion how;
  how.outputX = how.outputY = 1200;
  std::vector<uint8_t> out;
  uint16_t mode = 0;
  ASSERT_TRUE(ConvertFormBytes(form.data(), form.size(), how, &out, &mode));
  EXPECT_EQ(mode, 1);
  ASSERT_EQ(out.size(), form.size());
  const size_t origin = form.size() - 12 - 12 - 8;
  EXPECT_EQ(out[origin + 1], 200);  // 100 at 600 dpi is 200 at 1200
  EXPECT_EQ(out[origin + 3], 100);
  float scale[2];
  std::memcpy(scale, &out[origin + 9], 8);
  EXPECT_FLOAT_EQ(scale[0], 3.0f);
  EXPECT_FLOAT_EQ(scale[1], 4.0f);
  // A comment of 33 bytes is copied, not read.
  std::vector<uint8_t> long33 = Comment("FormResoX=300" + std::string(20, ' '));
  std::vector<uint8_t> with = long33;
  with.insert(with.end(), form.begin() + 21, form.end());
  ASSERT_TRUE(ConvertFormBytes(with.data(), with.size(), how, &out, &mode));
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + long33.size()), long33);
  // An invalid byte ends the form; a value cut short or without its
  // attribute refuses it.
  std::vector<uint8_t> ends = form;
  ends.push_back(0x10);
  ends.push_back(0x44);
  ASSERT_TRUE(ConvertFormBytes(ends.data(), ends.size(), how, &out, &mode));
  EXPECT_EQ(out.size(), form.size());
  std::vector<uint8_t> cut(form.begin(), form.end() - 2);
  EXPECT_FALSE(ConvertFormBytes(cut.data(), cut.size(), how, &out, &mode));
  const std::vector<uint8_t> bare = {0xC0, 0x01, 0x44};
  EXPECT_FALSE(ConvertFormBytes(bare.data(), bare.size(), how, &out, &mode));
}

class FormOverlayTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    pdev_.NewDocument();
    manager_.values = {{20, 600}, {21, 600}};
  }
  void WriteForm(const std::u16string& path, const std::vector<uint8_t>& bytes) {
    CreateDirectoryW(u"C:\\Forms", nullptr);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }
  PxlJob Print(int pages) {
    TestContext context(&pdev_);
    context->printer = kNoPrinter;
    if (a4_) {
      for (PaperRecord* paper : {&context->documentPaper, &context->outputPaper}) {
        paper->width = 152389, paper->height = 215528;
        paper->left = paper->top = 3628;
        paper->right = 152389 - 3628, paper->bottom = 215528 - 3628;
      }
    }
    EXPECT_EQ(StartJobOutput(context.get(), kNoPrinter), 0);
    EXPECT_EQ(StartJob(context.get(), u"form"), 0);
    context.WriteToFile(u"C:\\form.prn");
    context->channel->printer = kNoPrinter;
    for (int i = 0; i < pages; ++i) {
      EXPECT_EQ(EnsurePageBegun(context.get()), 0);
      EXPECT_EQ(EndLogicalPage(context.get()), 0);
    }
    finished_ = FinishJob(context.get());
    return ReadPxlJob(context.Written());
  }
  // The stream operators in job order.
  static std::string Sequence(const PxlJob& job) {
    std::string s;
    for (const PxlOperator& op : job.operators) {
      switch (op.code) {
        case 0x5B: s += "B"; break;   // BeginStream
        case 0x5C: s += "R"; break;   // ReadStream
        case 0x5D: s += "E"; break;   // EndStream
        case 0x5E: s += op.Attribute(0x8B) != nullptr && op.Attribute(0x8B)->Text() == "ROTBK" ? "T" : "X"; break;
        case 0x43: s += "["; break;   // BeginPage
        case 0x44: s += "]"; break;   // EndPage
        default: break;
      }
    }
    return s;
  }
  DdmManager manager_;
  FakePdev pdev_{&manager_};
  int finished_ = 0;
  bool a4_ = false;  // A4 document and output paper (booklets place their halves on it)
};

TEST_F(FormOverlayTest, TheFormIsDefinedOnceAndCalledOnEverySide) {
  manager_.values[339] = 1;
  manager_.texts[340] = u"C:\\Forms\\letter";
  const std::vector<uint8_t> form = Form();
  WriteForm(u"C:\\Forms\\letter.kzf", form);
  const PxlJob job = Print(2);
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(finished_, 0);
  EXPECT_EQ(Sequence(job), "BRE[X][X]");
  for (const PxlOperator& op : job.operators) {
    if (op.code != 0x5C) continue;
    // The length declared is the length sent.
    EXPECT_EQ(op.Attribute(0x8C)->Number(), static_cast<double>(op.embedded.size()));
    EXPECT_EQ(op.embedded.size(), form.size());
  }
  // Stored and written back in reverse order: defined before the pages.
  manager_.values[0x0520] = 1;
  const PxlJob reversed = Print(2);
  ASSERT_TRUE(reversed.ok) << reversed.error;
  EXPECT_EQ(Sequence(reversed), "BRE[X][X]");
}

// Manual duplex: the form and its copy turned by 180 degrees are defined
// before the stored sides come back; the backs call the turned one when the
// binding asks for it.
TEST_F(FormOverlayTest, ManualDuplexBacksTakeTheTurnedForm) {
  manager_.values[339] = 1;
  manager_.texts[340] = u"C:\\Forms\\letter";
  manager_.values[0x0010] = 2;
  manager_.values[0x0555] = 1;
  manager_.settings["pfsst_ManualDuplex"] = "True";
  WriteForm(u"C:\\Forms\\letter.kzf", Form());
  const PxlJob job = Print(4);  // duplex parameter 2: binding 2
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(finished_, 0);
  EXPECT_EQ(Sequence(job), "BREBRE[T][T][X][X]");
  std::vector<std::string> names;
  for (const PxlOperator& op : job.operators)
    if (op.code == 0x5B) names.push_back(op.Attribute(0x8B)->Text());
  EXPECT_EQ(names, (std::vector<std::string>{"MACRO", "ROTBK"}));
  // The turned copy's page origin is mirrored within the paper.
  std::vector<std::vector<uint8_t>> bodies;
  for (const PxlOperator& op : job.operators)
    if (op.code == 0x5C) bodies.push_back(op.embedded);
  ASSERT_EQ(bodies.size(), 2u);
  ASSERT_EQ(bodies[0].size(), bodies[1].size());
  const size_t origin = bodies[0].size() - 12 - 12 - 8;
  auto x = [&](const std::vector<uint8_t>& b) { return b[origin + 1] | b[origin + 2] << 8; };
  EXPECT_EQ(x(bodies[0]), 100);
  EXPECT_GT(x(bodies[1]), 4000);  // the paper's width at 600 dpi less 100
  // Another binding (duplex parameter 3: binding 1) keeps the plain form on every side.
  manager_.values[0x0010] = 3;
  const PxlJob plain = Print(4);
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_EQ(Sequence(plain), "BREBRE[X][X][X][X]");
}

// A booklet defines the form when its first side is written back and calls
// it on every side, under both pages of the side.
TEST_F(FormOverlayTest, BookletSidesCallTheFormDefinedBeforeThem) {
  manager_.values[339] = 1;
  manager_.texts[340] = u"C:\\Forms\\letter";
  manager_.values[0x0141] = 2;
  a4_ = true;
  WriteForm(u"C:\\Forms\\letter.kzf", Form());
  const PxlJob job = Print(4);
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(finished_, 0);
  EXPECT_EQ(Sequence(job), "BRE[X][X]");
  // Without a readable form nothing is defined and nothing called.
  manager_.texts[340] = u"C:\\Forms\\missing";
  const PxlJob none = Print(4);
  ASSERT_TRUE(none.ok) << none.error;
  EXPECT_EQ(Sequence(none), "[][]");
}

TEST_F(FormOverlayTest, AFormThatCannotBeReadIsNeverCalled) {
  manager_.values[339] = 1;
  manager_.texts[340] = u"C:\\Forms\\missing";
  PxlJob job = Print(1);
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(Sequence(job), "[]");
  // A form that its tokens refuse.
  WriteForm(u"C:\\Forms\\broken.kzf", {0xC0, 0x01, 0x44});
  manager_.texts[340] = u"C:\\Forms\\broken";
  job = Print(1);
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(Sequence(job), "[]");
}

// With form files disabled by the escape, the stored page goes into the job
// itself, between the job's header and its end.
TEST_F(FormOverlayTest, FormCreationWithFormFilesDisabledPrintsTheFormInTheJob) {
  manager_.values[336] = 1;
  manager_.texts[1829] = u"C:\\Forms\\made";
  manager_.texts[338] = u"other";
  TestContext context(&pdev_);
  context->printer = kNoPrinter;
  ASSERT_EQ(StartJobOutput(context.get(), kNoPrinter), 0);
  ASSERT_EQ(StartJob(context.get(), u"form"), 0);
  context.WriteToFile(u"C:\\form-in-job.prn");
  context->channel->printer = kNoPrinter;
  context->escapeStatus.disableFormFile = 1;
  ASSERT_EQ(EnsurePageBegun(context.get()), 0);
  ASSERT_EQ(PxlComment(context.get(), "the form's body"), 0);
  ASSERT_EQ(EndLogicalPage(context.get()), 0);
  EXPECT_EQ(FinishJob(context.get()), 0);
  const std::vector<uint8_t> bytes = context.Written();
  // A form-creation job carries no PJL: the stream from its header line.
  const PxlJob read = ReadPxlStream(bytes);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_NE(std::find(read.comments.begin(), read.comments.end(), "FormResoX=600"), read.comments.end());
  EXPECT_NE(std::find(read.comments.begin(), read.comments.end(), "the form's body"), read.comments.end());
  bool ok = false;
  std::ifstream in(qvplat::ToHostPath(u"C:\\Forms\\made\\other.kzf", &ok), std::ios::binary);
  EXPECT_FALSE(in.good());
}

TEST_F(FormOverlayTest, FormCreationWritesTheFormFile) {
  manager_.values[336] = 1;
  manager_.texts[1829] = u"C:\\Forms\\made";
  manager_.texts[338] = u"letter";
  TestContext context(&pdev_);
  context->printer = kNoPrinter;
  ASSERT_EQ(StartJobOutput(context.get(), kNoPrinter), 0);
  ASSERT_EQ(StartJob(context.get(), u"form"), 0);
  // Nothing of a form-creation job goes to the printer: a write there would
  // fail the job.
  context->channel->printer = kNoPrinter;
  context->channel->mode = kChannelPrinter;
  ASSERT_EQ(EnsurePageBegun(context.get()), 0);
  ASSERT_EQ(PxlComment(context.get(), "the form's body"), 0);
  ASSERT_EQ(EndLogicalPage(context.get()), 0);
  EXPECT_EQ(FinishJob(context.get()), 0);
  bool ok = false;
  std::ifstream in(qvplat::ToHostPath(u"C:\\Forms\\made\\letter.kzf", &ok), std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(file.empty());
  const PxlJob read = ReadPxlStream(file);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.pages, 0);
  ASSERT_GE(read.comments.size(), 4u);
  EXPECT_EQ(read.comments[0], "FormResoX=600");
  EXPECT_EQ(read.comments[1], "FormResoY=600");
  EXPECT_EQ(read.comments[2], "ColorMode=1");
  EXPECT_NE(std::find(read.comments.begin(), read.comments.end(), "the form's body"), read.comments.end());
}

}  // namespace
}  // namespace kzrtest
