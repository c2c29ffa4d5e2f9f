// The job data of the UI plug-in as the installed renderer takes it: the
// job-data escapes on the printer DC, the render-data block and its items,
// the carrier job's job-information file and the file read at StartDoc.
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "DeviceModelMgr.h"
#include "DriverInfo.h"
#include "Escape.h"
#include "JobData.h"
#include "fakes.h"
#include "qvplat/accounts.h"
#include "render_fixture.h"

namespace kzrtest {
namespace {

using namespace kzr;
constexpr ULONG kFail = 0xFFFFFFFFu;

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A render-data block of the given items (tag, data).
std::vector<uint8_t> Block(const std::vector<std::pair<int32_t, std::vector<uint8_t>>>& items) {
  std::vector<uint8_t> b;
  Put32(b, static_cast<uint32_t>(-2));
  Put32(b, 12);
  Put32(b, 0x10000);
  Put32(b, static_cast<uint32_t>(items.size()));
  Put32(b, 0);
  for (const auto& [tag, data] : items) {
    Put32(b, static_cast<uint32_t>(tag));
    Put32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    while (b.size() % 4) b.push_back(0);
  }
  Put32(b, static_cast<uint32_t>(-1));
  Put32(b, 0);
  return b;
}

class JobDataTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (HasFatalFailure()) return;
    InProcessPlugin();
    ASSERT_TRUE(Device().Enabled());
    escape_ = reinterpret_cast<PFN_DrvEscape>(Plugin().Function(INDEX_DrvEscape));
    ASSERT_NE(escape_, nullptr);
  }
  ULONG Escape(ULONG code, const std::vector<uint8_t>& in, std::vector<uint8_t>* out = nullptr) {
    return escape_(Device().Surface(), code, static_cast<ULONG>(in.size()),
                   in.empty() ? nullptr : const_cast<uint8_t*>(in.data()),
                   out != nullptr ? static_cast<ULONG>(out->size()) : 0, out != nullptr ? out->data() : nullptr);
  }
  COemPDEVUni* Pdev() { return static_cast<COemPDEVUni*>(Device().DeviceObject()->pdevOEM); }
  RendererContext* Context() { return ContextOf(Device()); }
  std::u16string Folder() {
    std::u16string folder;
    EXPECT_TRUE(JobInfoFolder(&folder));
    return folder;
  }
  static std::vector<uint8_t> FileBytes(const std::u16string& path) {
    bool ok = false;
    std::ifstream in(qvplat::ToHostPath(path, &ok), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static bool Exists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

  PFN_DrvEscape escape_ = nullptr;
};

TEST_F(JobDataTest, StartDocEscapeAndTheQueriesAboutIt) {
  uint32_t code = kDpeRenderData;
  std::vector<uint8_t> query(4);
  std::memcpy(query.data(), &code, 4);
  EXPECT_EQ(Escape(kEscQuerySupport, query), 1u);
  code = kDpePageDecoration;
  std::memcpy(query.data(), &code, 4);
  EXPECT_EQ(Escape(kEscQuerySupport, query), 0u);  // nobody serves it

  EXPECT_EQ(Escape(kDpeStartDoc, Bytes({2, 0, 0, 0, 0, 0, 0, 0})), kFail);
  EXPECT_EQ(Escape(kDpeStartDoc, Bytes({1, 0, 0, 0})), kFail);
  EXPECT_EQ(Escape(kDpeStartDoc, Bytes({1, 0, 0, 0, 0, 0, 0, 0})), 1u);
  std::vector<uint8_t> answer(8, 0xAA);
  EXPECT_EQ(Escape(kDpeQuery, Bytes({2, 0, 0, 0, 0, 0, 0, 0}), &answer), 8u);
  EXPECT_EQ(answer, Bytes({2, 0, 0, 0, 0, 0, 0, 0}));
  std::vector<uint8_t> small(4, 0xAA);
  EXPECT_EQ(Escape(kDpeQuery, Bytes({2, 0, 0, 0, 0, 0, 0, 0}), &small), kFail);
  EXPECT_EQ(small, std::vector<uint8_t>(4, 0xAA));
  EXPECT_EQ(Escape(kDpeQuery, Bytes({2, 0, 0, 0, 1, 0, 0, 0}), &answer), kFail);
  EXPECT_EQ(Escape(kDpeQuery, Bytes({9, 0, 0, 0, 0, 0, 0, 0}), &answer), kFail);
  const DWORD job = StartJob(u"job data");
  ASSERT_TRUE(Device().StartDoc(u"job data", job));
  EXPECT_EQ(Escape(kDpeQuery, Bytes({6, 0, 0, 0, 0, 0, 0, 0}), &answer), 8u);
  EXPECT_EQ(answer[0], 1);
  ASSERT_TRUE(Device().EndDoc(0));
  EndJob();
}

TEST_F(JobDataTest, DevmodeQueryKeepsToTheDevmodesSizes) {
  DEVMODEW* devmode = Device().DeviceObject()->pPublicDM;
  ASSERT_NE(devmode, nullptr);
  const ULONG total = Escape(kDpeQuery, Bytes({3, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_NE(total, kFail);
  EXPECT_GE(total, devmode->dmSize);
  std::vector<uint8_t> out(total);
  EXPECT_EQ(Escape(kDpeQuery, Bytes({3, 0, 0, 0, 0, 0, 0, 0}), &out), total);
  EXPECT_EQ(std::memcmp(out.data(), devmode, devmode->dmSize), 0);
  // A core part whose size field lies beyond what the DEVMODE holds.
  const WORD extra = devmode->dmDriverExtra;
  devmode->dmDriverExtra = 11;
  EXPECT_EQ(Escape(kDpeQuery, Bytes({3, 0, 0, 0, 0, 0, 0, 0})), kFail);
  devmode->dmDriverExtra = extra;
}

// The fax cover page of the job data waits in the context for the job
// start, which prints it first; a block whose byte count runs past it is
// no cover.
TEST_F(JobDataTest, TheFaxCoverPageWaitsForTheJobStartWhenItsCountFits) {
  const DWORD job = StartJob(u"fax cover");
  ASSERT_TRUE(Device().StartDoc(u"fax cover", job));
  auto cover = [](uint32_t count) {
    std::vector<uint8_t> block(8 + 1024 + 4, 0);
    for (int i = 0; i < 4; ++i) block[i] = static_cast<uint8_t>(count >> (8 * i));
    block[5] = 4;  // capacity 1024
    const uint8_t page[] = {0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0x60, 0x44};
    std::memcpy(block.data() + 8, page, sizeof page);
    return block;
  };
  const struct {
    uint32_t count;
    bool pending;
  } cases[] = {{10, true}, {1028, true}, {1029, false}, {0xFFFFFFF0u, false}, {3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(Escape(kDpeRenderData, Block({{kItemFaxCover, cover(c.count)}})), 1u);
    EXPECT_EQ(Context()->pendingFaxCover != nullptr, c.pending);
  }
  ASSERT_TRUE(Device().EndDoc(0));
  EXPECT_EQ(Context()->pendingFaxCover, nullptr) << "gone with the document";
  EndJob();
}

TEST_F(JobDataTest, RenderDataItemsReachTheDocument) {
  const DWORD job = StartJob(u"render data");
  ASSERT_TRUE(Device().StartDoc(u"render data", job));
  EXPECT_EQ(Escape(kDpeRenderData, Block({})), 1u);
  std::vector<uint8_t> bad = Block({});
  bad[0] = 0;
  EXPECT_EQ(Escape(kDpeRenderData, bad), kFail);
  // An item that runs past the block.
  std::vector<uint8_t> cut = Block({{kItemTrustValues, Bytes({1, 0, 0, 0, 2, 0, 0, 0})}});
  cut[24] = 0x40;
  EXPECT_EQ(Escape(kDpeRenderData, cut), kFail);

  std::vector<uint8_t> owner(kJobOwnerInfoSize, 0);
  std::memcpy(owner.data() + kJobOwnerOffset, "owner", 5);
  std::vector<uint8_t> status = Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0});
  std::vector<uint8_t> settings;
  for (const char* t : {"TonerSave", "On", "NoSuchFeature", "On"}) {
    settings.insert(settings.end(), t, t + std::strlen(t));
    settings.push_back(0);
  }
  settings.push_back(0);
  EXPECT_EQ(Escape(kDpeRenderData, Block({{kItemEscapeStatus, status},
                                          {kItemJobOwnerInfo, owner},
                                          {kItemTrustValues, Bytes({7, 0, 0, 0, 9, 0, 0, 0})},
                                          {kItemDeviceSettings, settings},
                                          {kItemTrustMarking2, Bytes({5, 6, 7})}})),
            1u);
  RendererContext* context = Context();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(context->jobOwnerInfo + kJobOwnerOffset)), "owner");
  // The escape status ran after the other items.
  EXPECT_EQ(context->escapeStatus.gateOpen, 1u);
  DocumentInfoUni* info = Pdev()->GetDocumentInfo();
  EXPECT_EQ(info->trustMarkingValues[1], 9u);
  EXPECT_EQ(info->sideBuffers[3], Bytes({5, 6, 7}));
  std::string value;
  ASSERT_TRUE(SUCCEEDED(Pdev()->Manager()->GetValue(std::string("TonerSave"), value)));
  EXPECT_EQ(value, "On");
  // The settings list kept holds only what the description defines.
  const std::string kept(info->sideBuffers[1].begin(), info->sideBuffers[1].end());
  EXPECT_EQ(kept.find("NoSuchFeature"), std::string::npos);
  std::vector<uint8_t> listed(64);
  EXPECT_EQ(Escape(kDpeQuery, Bytes({5, 0, 0, 0, 0, 0, 0, 0}), &listed), info->sideBuffers[1].size());
  ASSERT_TRUE(Device().EndDoc(0));
  EndJob();
}

TEST_F(JobDataTest, TheTrustMarkingPartsAndValuesReachTheJob) {
  const DWORD job = StartJob(u"trust marking");
  ASSERT_TRUE(Device().StartDoc(u"trust marking", job));
  ASSERT_EQ(Escape(kDpeRenderData, Block({{kItemTrustValues, Bytes({7, 0, 0, 0, 9, 0, 0, 0})},
                                          {kItemTrustMarking1, Bytes({1, 2})},
                                          {kItemTrustMarking2, Bytes({5, 6, 7})}})),
            1u);
  RendererContext* context = Context();
  ASSERT_NE(context->trustMarkingData[1].data, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(context->trustMarkingData[1].data, context->trustMarkingData[1].data + 3),
            Bytes({5, 6, 7}));
  EXPECT_EQ(context->trustMarkingData[1].size, 3u);
  EXPECT_EQ(context->trustMarkingData[0].size, 2u);
  EXPECT_EQ(context->jobTrustValues[0], 7u);
  // The next document starts without them.
  ASSERT_TRUE(Device().EndDoc(0));
  EndJob();
  const DWORD next = StartJob(u"plain");
  ASSERT_TRUE(Device().StartDoc(u"plain", next));
  EXPECT_EQ(context->trustMarkingData[1].data, nullptr);
  EXPECT_EQ(context->jobTrustValuesGiven, 0);
  ASSERT_TRUE(Device().EndDoc(0));
  EndJob();
}

TEST_F(JobDataTest, CarrierJobWritesANewJobInformationFileOnly) {
  JOB_INFO_1W record{};
  std::u16string user = u"someone", machine = u"HOST";
  record.pUserName = user.data();
  record.pMachineName = machine.data();
  std::u16string name;
  ASSERT_TRUE(JobInfoFileName(record, &name));
  EXPECT_TRUE(IsJobInfoFileName(name));
  EXPECT_EQ(name.size(), 170u);
  const DWORD job = StartJob(u"carrier");
  ASSERT_TRUE(Device().StartDoc(u"carrier", job));
  Pdev()->SetCarrierJob(true);
  auto nameBytes = [](const std::u16string& text) {
    std::vector<uint8_t> b(reinterpret_cast<const uint8_t*>(text.c_str()),
                           reinterpret_cast<const uint8_t*>(text.c_str()) + (text.size() + 1) * 2);
    return b;
  };
  const std::u16string folder = Folder();
  // Names of another form, paths among them, are refused, and the sender
  // learns it.
  for (const std::u16string& wrong : {u"..\\" + name, name.substr(0, 100) + u".fif", std::u16string(u"a.fif"),
                                      name.substr(0, 166) + u".txt"}) {
    EXPECT_EQ(Escape(kDpeJobInfoFile, nameBytes(wrong)), 0xFFFFFFFFu);
    EXPECT_EQ(Pdev()->JobInfoFile(), INVALID_HANDLE_VALUE);
  }
  const std::vector<uint8_t> data = Block({{kItemTrustValues, Bytes({1, 0, 0, 0, 2, 0, 0, 0})}});
  EXPECT_EQ(Escape(kDpeJobInfoFile, nameBytes(name)), 1u);
  EXPECT_EQ(Escape(kDpeRenderData, data), 1u);
  EXPECT_EQ(FileBytes(folder + name), data);
  // A file that is there is never replaced.
  EXPECT_EQ(Escape(kDpeJobInfoFile, nameBytes(name)), 0xFFFFFFFFu);
  EXPECT_EQ(Pdev()->JobInfoFile(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(FileBytes(folder + name), data);
  Pdev()->SetCarrierJob(false);
  ASSERT_TRUE(Device().EndDoc(0));
  EndJob();
  DeleteFileW((folder + name).c_str());
}

TEST_F(JobDataTest, StartDocReadsAndDeletesTheJobInformationFile) {
  // A file the job's own user made is read and deleted, also when its data
  // are refused; one another account planted under the name is neither.
  for (int c = 0; c < 3; ++c) {
    const bool refused = c == 1, planted = c == 2;
    const DWORD job = StartJob(u"with file");
    ASSERT_NE(job, 0u);
    Kzpf::JobInfoHolder holder(printer(), job, 1);
    ASSERT_TRUE(holder.Query());
    std::u16string name;
    ASSERT_TRUE(JobInfoFileName(*holder.Info1(), &name));
    const std::u16string path = Folder() + name;
    std::vector<uint8_t> data = Block({{kItemTrustValues, Bytes({3, 0, 0, 0, 4, 0, 0, 0})}});
    if (refused) data[0] = 0;
    {
      std::optional<qvplat::RunAs> other;
      if (planted) other.emplace(u"mallory");
      HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      DWORD written = 0;
      WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
      CloseHandle(file);
    }
    ASSERT_TRUE(Device().StartDoc(u"with file", job));
    EXPECT_EQ(Pdev()->GetDocumentInfo()->trustMarkingValues[0], refused || planted ? 0u : 3u) << c;
    EXPECT_EQ(Exists(path), planted) << c;
    DeleteFileW(path.c_str());
    ASSERT_TRUE(Device().EndDoc(0));
    EndJob();
  }
}

}  // namespace
}  // namespace kzrtest
