// Writing into the print job in pieces, the scratch files and their names,
// and asking the user only where a desktop shows it.
#include <gtest/gtest.h>

#include <filesystem>

#include "PclXl.h"
#include "SpoolOutput.h"
#include "fakes.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "qvplat/windows.h"

namespace kzrtest {
namespace {

using namespace kzr;

// A spooler that records every call and takes at most `limit` bytes of the
// next piece (0: all of them), or refuses once `refuseAfter` calls were made.
struct Spooler {
  static inline std::vector<DWORD> calls;
  static inline std::vector<uint8_t> taken;
  static inline std::vector<DWORD> limits;
  static inline size_t refuseAfter = SIZE_MAX;
  static BOOL WINAPI Write(HANDLE, LPVOID data, DWORD length, LPDWORD written) {
    if (calls.size() >= refuseAfter) return FALSE;
    const DWORD limit = calls.size() < limits.size() ? limits[calls.size()] : 0;
    calls.push_back(length);
    const DWORD n = limit != 0 && limit < length ? limit : length;
    taken.insert(taken.end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
    *written = n;
    return TRUE;
  }
  static void Reset(std::vector<DWORD> l = {}, size_t refuse = SIZE_MAX) {
    calls.clear();
    taken.clear();
    limits = std::move(l);
    refuseAfter = refuse;
    SetSpoolWriter(&Write);
  }
};

class SpoolTest : public qvtest::FreshMachine {
 protected:
  void TearDown() override {
    SetSpoolWriter(nullptr);
    qvplat::SetWindowStationVisible(true);
    qvtest::FreshMachine::TearDown();
  }
};

TEST_F(SpoolTest, PiecesOfAtMostAMillionBytes) {
  struct Case {
    DWORD length;
    std::vector<DWORD> calls;
  } cases[] = {{1000000, {1000000}}, {1000001, {1000000, 1}}, {2500000, {1000000, 1000000, 500000}}};
  for (const Case& c : cases) {
    Spooler::Reset();
    const std::vector<uint8_t> data(c.length, 0x42);
    DWORD written = 0;
    EXPECT_EQ(WriteSpool(nullptr, data.data(), c.length, &written), 1);
    EXPECT_EQ(written, c.length);
    EXPECT_EQ(Spooler::calls, c.calls) << c.length;
  }
  Spooler::Reset();
  DWORD written = 7;
  EXPECT_EQ(WriteSpool(nullptr, nullptr, 0, &written), 1);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(Spooler::calls.empty());
  written = 7;
  EXPECT_EQ(WriteSpool(nullptr, nullptr, 5, &written), 0);
  EXPECT_EQ(written, 7u);
}

TEST_F(SpoolTest, APieceTakenInPartGoesOnWithTheRestAndNothingTwice) {
  std::vector<uint8_t> data(1500000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  // The spooler takes 400 bytes of the first piece, then everything.
  Spooler::Reset({400});
  DWORD written = 0;
  EXPECT_EQ(WriteSpool(nullptr, data.data(), static_cast<DWORD>(data.size()), &written), 1);
  EXPECT_EQ(written, data.size());
  EXPECT_EQ(Spooler::taken, data);
  // A last piece that the spooler stops taking is a failure, and the count
  // says what did reach the job.
  Spooler::Reset({10}, 1);
  written = 0;
  EXPECT_EQ(WriteSpool(nullptr, data.data(), 100, &written), 0);
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(Spooler::taken, std::vector<uint8_t>(data.begin(), data.begin() + 10));
}

TEST_F(SpoolTest, TheChannelWritesThePrinterTheFileOrBoth) {
  // Both: the same bytes reach the job and the file.
  Spooler::Reset();
  TestContext context;
  context.WriteToFile(u"C:\\both.bin");
  OutputChannel* channel = context->channel;
  channel->printer = reinterpret_cast<HANDLE>(1);
  ASSERT_EQ(ChannelSetMode(channel, kChannelPrinterAndFile), 0);
  const std::vector<uint8_t> block(3000, 0x6B);
  EXPECT_EQ(PxlWriteByte(context.get(), 0x41), 0);
  EXPECT_EQ(PxlWriteBlock(channel, static_cast<uint32_t>(block.size()), block.data()), int64_t(block.size()));
  std::vector<uint8_t> expected{0x41};
  expected.insert(expected.end(), block.begin(), block.end());
  EXPECT_EQ(context.Written(), expected);
  EXPECT_EQ(Spooler::taken, expected);
  // The file closed, the stream goes on to the printer alone.
  ASSERT_EQ(ChannelCloseFile(channel), 0);
  EXPECT_EQ(channel->mode, kChannelPrinter);
  EXPECT_EQ(PxlWriteByte(context.get(), 0x42), 0);
  EXPECT_EQ(ChannelFlush(channel), 0);
  expected.push_back(0x42);
  EXPECT_EQ(Spooler::taken, expected);
  // A flush the spooler refuses stops the stream: later bytes are refused
  // too, and none is sent twice.
  Spooler::Reset({}, 0);
  EXPECT_EQ(PxlWriteByte(context.get(), 0x43), 0);
  EXPECT_EQ(ChannelFlush(channel), -1);
  Spooler::Reset();
  EXPECT_EQ(PxlWriteByte(context.get(), 0x44), -1);
  EXPECT_EQ(ChannelFlush(channel), -1);
  EXPECT_TRUE(Spooler::taken.empty());
  EXPECT_EQ(ChannelClose(channel), -1);
}

TEST_F(SpoolTest, ScratchFileKeepsItsPositionWithinItsSize) {
  TempSpoolFile file;
  TempSpoolFileInit(&file, 0, nullptr);
  EXPECT_EQ(TempSpoolFileDelete(&file), -1);  // never had a file
  EXPECT_EQ(file.usable, 0);
  ASSERT_EQ(TempSpoolFileCreate(&file), 0);
  EXPECT_NE(std::u16string(file.name).find(u"\\KZP"), std::u16string::npos);
  const char text[] = "0123456789";
  EXPECT_EQ(TempSpoolFileWrite(&file, text, 10), 10);
  char back[16] = {};
  EXPECT_EQ(TempSpoolFileSeek(&file, 4), 4);
  EXPECT_EQ(TempSpoolFileRead(&file, back, 7), -1);  // would pass the size
  EXPECT_EQ(file.position, 4u);
  EXPECT_EQ(TempSpoolFileRead(&file, back, 6), 6);
  EXPECT_EQ(std::string(back, 6), "456789");
  EXPECT_EQ(TempSpoolFileSeek(&file, 11), -1);
  EXPECT_EQ(TempSpoolFileSeek(&file, 10), 10);
  EXPECT_EQ(TempSpoolFileWrite(&file, "ab", 2), 2);
  EXPECT_EQ(TempSpoolFileSize(&file), 12);
  const std::u16string name = file.name;
  EXPECT_EQ(TempSpoolFileDelete(&file), 0);
  EXPECT_EQ(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SpoolTest, AFailedScratchWriteAsksOnlyWhereADesktopShowsIt) {
  qvplat::ScriptedMessageBoxes boxes;
  boxes.SetAnswerer([](const qvplat::MessageBoxShown&) { return qvplat::MessageBoxPress{IDCANCEL}; });
  auto asked = [&] {
    std::vector<std::u16string> texts;
    for (const qvplat::MessageBoxShown& box : boxes.Shown()) texts.push_back(box.text);
    return texts;
  };
  auto failingFile = [](TempSpoolFile* file) {
    TempSpoolFileInit(file, 0, nullptr);
    ASSERT_EQ(TempSpoolFileCreate(file), 0);
    // The disk stops taking bytes: the handle writes no more.
    CloseHandle(file->file);
    file->file = CreateFileW(file->name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  };
  TempSpoolFile file;
  failingFile(&file);
  EXPECT_EQ(TempSpoolFileWrite(&file, "x", 1), -1);
  ASSERT_EQ(asked().size(), 1u);
  EXPECT_NE(asked()[0].find(u"on C drive"), std::u16string::npos);
  EXPECT_EQ(TempSpoolFileSize(&file), -1);  // stopped until the next Create
  TempSpoolFileDelete(&file);
  // The spooler and the print host have no desktop: no prompt, the file stops.
  qvplat::SetWindowStationVisible(false);
  failingFile(&file);
  EXPECT_EQ(TempSpoolFileWrite(&file, "x", 1), -1);
  EXPECT_EQ(asked().size(), 1u);
  TempSpoolFileDelete(&file);
  // A network path shows no drive letter.
  qvplat::SetWindowStationVisible(true);
  TempSpoolFile network;
  TempSpoolFileInit(&network, 0, nullptr);
  std::memcpy(network.name, u"\\\\server\\share\\x.tmp", sizeof(u"\\\\server\\share\\x.tmp"));
  EXPECT_EQ(AskRetryWrite(&network), IDCANCEL);
  ASSERT_EQ(asked().size(), 2u);
  EXPECT_NE(asked()[1].find(u"on   drive"), std::u16string::npos);
}

TEST_F(SpoolTest, WithoutAFolderForAUniqueNameThereIsNoScratchFile) {
  // The temporary folder, the Windows and system folders and the current
  // folder all gone: no name is made up.
  namespace fs = std::filesystem;
  WCHAR temp[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  bool mapped = false;
  const fs::path tempFolder = fs::path(qvplat::ToHostPath(temp, &mapped)).parent_path();
  ASSERT_TRUE(mapped);
  CreateDirectoryW(u"C:\\here", nullptr);
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\here"));
  ASSERT_TRUE(RemoveDirectoryW(u"C:\\here"));
  const fs::path windows = root() / "c" / "Windows";
  std::error_code ec;
  fs::rename(tempFolder, tempFolder.string() + ".away", ec);
  ASSERT_FALSE(ec) << ec.message();
  fs::rename(windows, root() / "c" / "Windows.away", ec);
  ASSERT_FALSE(ec) << ec.message();
  WCHAR name[MAX_PATH] = {u'x'};
  const int made = MakeTempFileName(name);
  TempSpoolFile file;
  TempSpoolFileInit(&file, 0, nullptr);
  const int created = TempSpoolFileCreate(&file);
  fs::rename(root() / "c" / "Windows.away", windows, ec);
  fs::rename(tempFolder.string() + ".away", tempFolder, ec);
  EXPECT_EQ(made, 0);
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(created, -1);
  EXPECT_EQ(file.usable, 0);
}

}  // namespace
}  // namespace kzrtest
