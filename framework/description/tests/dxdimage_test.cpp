/*
 * Checks the compiled form of a description: its byte layout, its way through files and trees, and
 * the refusal of damaged data. One small image is written out by hand and serves both as the
 * expected compiler output and as the starting point for single-field damage. Text goes through
 * CDxdTree and Compile to an image, and FromBytes or ReadFromFile turn bytes back into one, giving
 * the empty image when a check fails. The last tests probe the limits on nesting and text count,
 * then use randomly damaged images that passed the checks.
 */
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DeviceDescription.h"
#include "DxdImage.h"
#include "DxdTree.h"
#include "desc_test_util.h"

using namespace Kzpf;
using desctest::Dump;

namespace {

// Appends the low byte first, so 0x0C58 becomes 58 0C. The image is little-endian whatever the
// host's byte order.
void Put16(std::vector<uint8_t>* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Overwrites in place and leaves the length alone. The index is not checked, so at + 1 must lie
// inside the vector.
void Set16(std::vector<uint8_t>* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Set32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The image of
//   *Feature: A / { / *Option: X / } / *Name: n
// written out field by field.
std::vector<uint8_t> ExampleImage() {
  // The offsets follow from the sizes: a 44-byte header, 6 entries of 12 bytes up to 116, 7 offset
  // slots of 4 bytes up to 144, and 32 pool bytes up to 176.
  std::vector<uint8_t> b;
  Put16(&b, 0);           // compiled-file marker
  Put16(&b, 0);           // reserved
  for (char c : std::string("BDXD")) b.push_back(static_cast<uint8_t>(c));
  Put32(&b, 0);           // fingerprint
  Put16(&b, 1);           // version
  Put16(&b, 44);          // header size
  Put32(&b, 176);         // total size
  Put32(&b, 6);           // N
  Put16(&b, 7);           // S
  Put16(&b, 0);           // reserved
  Put32(&b, 32);          // P
  Put32(&b, 44);          // entry table
  Put32(&b, 116);         // offset table
  Put32(&b, 144);         // pool
  // Writes the 12 bytes of one entry: key at +0, value at +2, their hashes at +4 and +6, and the
  // index of the first child at +8. Keys and values are text numbers, and child 0 means no block.
  auto entry = [&](uint16_t key, uint16_t value, uint16_t keyHash, uint16_t valueHash, uint32_t child) {
    Put16(&b, key);
    Put16(&b, value);
    Put16(&b, keyHash);
    Put16(&b, valueHash);
    Put32(&b, child);
  };
  entry(0, 0, 0, 0, 6);                // entry 0: N
  entry(1, 4, 0x0C58, 0x0041, 4);      // *Feature: A, block at 4
  entry(2, 6, 0x3745, 0x006E, 0);      // *Name: n
  entry(0, 0, 0, 0, 0);                // end of the top-level list
  entry(3, 5, 0x85D5, 0x0058, 0);      // *Option: X
  entry(0, 0, 0, 0, 0);                // end of A's list
  // Slot 0 repeats S, so texts are numbered from 1 and S is one more than their count. Text 2,
  // *Name:, starts at 10, behind the nine characters of *Feature: and its NUL.
  for (uint32_t slot : {7u, 0u, 10u, 17u, 26u, 28u, 30u}) Put32(&b, slot);
  const char pool[] = "*Feature:\0*Name:\0*Option:\0A\0X\0n";
  b.insert(b.end(), pool, pool + sizeof pool);  // with the final NUL
  return b;
}

constexpr size_t kEntries = 44;
// Gives the byte position of an entry: entry 4, *Option: X, starts at 44 + 48 = 92, and its child
// field is at 100.
size_t EntryAt(size_t i) { return kEntries + 12 * i; }

class DxdImageTest : public desctest::DescriptionTest {
 protected:
  std::unique_ptr<DxdBinaryImage> CompileText(const std::string& text) {
    CDxdTree tree(Write(u"c.dxd", text));
    // The image is returned by ownership and the tree ends here, so the image must not depend on
    // it.
    return DxdBinaryImage::Compile(tree);
  }
};

// Mixes the shapes a replay could lose: a parenthesised value, an empty block, blocks three levels
// deep, a tab with a block beside one without, and a key with a byte above 0x7F.
const char kRichText[] =
    "*ModelID: 0x7B1\n"
    "*Feature: PaperSize\n{\n*Option: A4\n{\n*Name: A4\n*Size: (2100, 2970)\n}\n*Option: Letter\n{\n}\n}\n"
    "*Feature: Duplex\n{\n*Option: None\n*Option: Long\n*CapSupport_A: 1\n*CapSupport_B: 2\n}\n"
    "*Dialog: Main\n{\n*Tab: T1\n{\n*Control: C1\n}\n*Tab: T2\n}\n"
    "*K\xE9y: high\n";

}  // namespace

TEST_F(DxdImageTest, CompilesTheExampleByteForByte) {
  auto image = CompileText("*Feature: A\n{\n*Option: X\n}\n*Name: n\n");
  EXPECT_EQ(image->ToBytes(), ExampleImage());
  EXPECT_EQ(image->TotalSize(), 176u);
  EXPECT_EQ(image->Magic(), DxdBinaryImage::kMagicCompiled);

  // Written in file order and read back, it is the same image.
  std::u16string path = folder() + u"example.dxdb";
  ASSERT_TRUE(WriteImageFile(*image, path));
  EXPECT_EQ(GetFileSizeByName(path.c_str()), 176u);
  auto read = DxdBinaryImage::ReadFromFile(path.c_str());
  ASSERT_FALSE(read->IsEmpty());
  EXPECT_EQ(read->ToBytes(), ExampleImage());
}

TEST_F(DxdImageTest, HashCountsHighBytesAsNegative) {
  EXPECT_EQ(DxdHash("*Feature:"), 0x0C58);
  // The byte 0x80 counts as -128, which is 0xFF80 in 16 bits; counted as unsigned it would give
  // 0x0080. Stored hashes depend on this, so it must not vary with the signedness of char.
  EXPECT_EQ(DxdHash("\x80"), 0xFF80);
  EXPECT_EQ(DxdHash("*K\xE9y:"), 0xC131);
  EXPECT_EQ(DxdHash(""), 0);
}

TEST_F(DxdImageTest, CompiledFilesReplayLikeTheirText) {
  std::u16string text = Write(u"rich.dxd", kRichText);
  CDxdTree fromText(text);
  auto image = DxdBinaryImage::Compile(fromText);
  std::u16string compiled = folder() + u"rich.dxdb";
  ASSERT_TRUE(WriteImageFile(*image, compiled));

  CDxdTree probe(text);
  EXPECT_TRUE(probe.IsCompiledFile(compiled));
  EXPECT_FALSE(probe.IsCompiledFile(text));

  CDxdTree fromImage(compiled);
  EXPECT_EQ(Dump(fromImage), Dump(fromText));
  EXPECT_NE(Dump(fromImage).find("*Option: Letter{}"), std::string::npos);  // the empty block survives
  // The numbering is fixed by the text: compiling the replay gives the same bytes.
  EXPECT_EQ(DxdBinaryImage::Compile(fromImage)->ToBytes(), image->ToBytes());

  // A compiled file merges into a tree like a text file would.
  std::u16string extra = Write(u"extra.dxd", "*Feature: Duplex\n{\n*Option: Short\n}\n");
  CDxdTree merged(extra);
  // The feature already in the tree keeps its place and its own option, and the options from the
  // image are appended, hence Short before None and Long.
  merged.LoadFile(compiled);
  EXPECT_NE(Dump(merged).find("*Feature: Duplex{*Option: Short|*Option: None|*Option: Long"), std::string::npos)
      << Dump(merged);
}

TEST_F(DxdImageTest, CompileDescriptionFilesInOrder) {
  std::u16string a = Write(u"a.dxd", "*Name: a\n*Feature: F\n{\n*Option: 1\n}\n");
  std::u16string b = Write(u"b.dxd", "*Name: b\n*Feature: F\n{\n*Option: 2\n}\n");
  auto image = CompileDescriptionFiles({a, b});
  // The description takes the image over, so the local pointer is empty from here on.
  CDeviceDescription_PlugIn_bin desc(std::move(image));
  const char* text = nullptr;
  DWORD size = 0;
  ASSERT_EQ(desc.GetValue(nullptr, &text, &size, "*Name:", 0), S_OK);
  EXPECT_STREQ(text, "b");
  DxdNodeKey feature;
  ASSERT_EQ(desc.FindEntry(nullptr, &feature, "*Feature:", "F"), S_OK);
  std::vector<std::string> options;
  desc.GetChildValues(&feature, &options, "*Option:", false);
  EXPECT_EQ(options, (std::vector<std::string>{"1", "2"}));

  try {
    CompileDescriptionFiles({});
    ADD_FAILURE() << "an empty list compiles";
  } catch (const std::invalid_argument& e) {
    // The message begins with a space because there is no file name to put in front of it.
    EXPECT_STREQ(e.what(), " is not found");
  }
}

TEST_F(DxdImageTest, FilesOfHeaderSizeOrLessAreText) {
  std::vector<uint8_t> example = ExampleImage();
  // The marker and magic are intact, but 44 bytes are just the header, and a compiled file must be
  // longer than that.
  std::u16string exact = Write(u"exact.dxd", std::string(example.begin(), example.begin() + 44));
  CDxdTree tree(Write(u"t.dxd", "*A: a\n"));
  EXPECT_FALSE(tree.IsCompiledFile(exact));
  EXPECT_TRUE(DxdBinaryImage::ReadFromFile(exact.c_str())->IsEmpty());
  EXPECT_TRUE(DxdBinaryImage::ReadFromFile((folder() + u"none.dxdc").c_str())->IsEmpty());

  // A file the compiled-file test cannot open is reported like a missing one.
  std::u16string locked = Write(u"locked.dxd", std::string(100, 'x'));
  // Share mode 0 makes other opens fail until the handle is closed. The file has 100 bytes, so its
  // size alone does not settle that it is text and it has to be opened.
  HANDLE h = CreateFileW(locked.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  try {
    CDxdTree lockedTree(locked);
    ADD_FAILURE() << "a locked file loads";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(e.what(), qvplat::ToUtf8(locked) + " is not found");
  }
  CloseHandle(h);
}

TEST_F(DxdImageTest, EmptyImageFindsNothing) {
  auto empty = DxdBinaryImage::Empty();
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_EQ(empty->Fingerprint(), DxdBinaryImage::kRejectedFingerprint);
  EXPECT_EQ(empty->TotalSize(), 44u);
  EXPECT_EQ(empty->ToBytes().size(), 44u);

  CDeviceDescription_PlugIn_bin desc(DxdBinaryImage::Empty());
  DxdNodeKey node;
  EXPECT_EQ(desc.FindChild(nullptr, &node, "*Feature:", 0), E_INVALIDARG);
  EXPECT_EQ(desc.FindEntry(nullptr, &node, "*Feature:", "A"), E_FAIL);
  const char* const* values = nullptr;
  // Starts at 7 to show that the call writes the count. Finding nothing is a success here, with a
  // list that holds just its closing null pointer, while the two lookups above return errors.
  DWORD count = 7;
  EXPECT_EQ(desc.GetValueList(nullptr, &values, &count, "*Feature:", false), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(values[0], nullptr);
  EXPECT_EQ(desc.GetTextByIndex(1), nullptr);
  EXPECT_FALSE(desc.MoveToFirstChild(&node, &node));

  CDxdTree tree(Write(u"t.dxd", "*A: a\n"));
  tree.MergeImage(*empty, 0);
  EXPECT_EQ(Dump(tree), "*A: a");
}

TEST_F(DxdImageTest, CacheHeaderFieldsSurviveAFile) {
  auto image = CompileText(kRichText);
  image->SetMagic(DxdBinaryImage::kMagicCache);
  image->SetFingerprint(0x12345678);
  std::u16string path = folder() + u"P7410.dxdc";
  ASSERT_TRUE(WriteImageFile(*image, path));
  auto read = DxdBinaryImage::ReadFromFile(path.c_str());
  ASSERT_FALSE(read->IsEmpty());
  EXPECT_EQ(read->Magic(), DxdBinaryImage::kMagicCache);
  EXPECT_EQ(read->Fingerprint(), 0x12345678u);
  EXPECT_EQ(read->ToBytes(), image->ToBytes());
}

// Each damage to the example must turn it into the empty image.
TEST_F(DxdImageTest, DamagedImagesAreRefused) {
  struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> apply;
  };
  // Header fields used here are the total size at 16, N at 20, S at 24 and the offset table's
  // position at 36. Limits are hit at the first bad value: key 7 equals S, text offset 32 equals
  // P, child 6 equals N. The child cases keep the lists a tree: entry 4 pointing to 4 would
  // contain itself, pointing to 2 would re-enter the top list, and entry 2 pointing to 4 would
  // give that list a second owner. Copying entry 4 over entry 5 removes the last terminator, so a
  // walk would run past the table.
  const std::vector<Damage> damages = {
      {"entry count", [](auto* b) { Set32(b, 20, 5); }},
      {"entry 0 not N", [](auto* b) { Set32(b, EntryAt(0) + 8, 5); }},
      {"string count", [](auto* b) { Set16(b, 24, 8); }},
      {"offset slot 0 not S", [](auto* b) { Set32(b, 116, 8); }},
      {"total size", [](auto* b) { Set32(b, 16, 177); }},
      {"longer than its total", [](auto* b) { b->push_back(0); }},
      {"truncated", [](auto* b) { b->pop_back(); }},
      {"table offset", [](auto* b) { Set32(b, 36, 117); }},
      {"key index beyond S", [](auto* b) { Set16(b, EntryAt(2), 7); }},
      {"value index 0", [](auto* b) { Set16(b, EntryAt(2) + 2, 0); }},
      {"value index beyond S", [](auto* b) { Set16(b, EntryAt(4) + 2, 9); }},
      {"text offset beyond the pool", [](auto* b) { Set32(b, 116 + 4 * 6, 32); }},
      {"pool not NUL-ended", [](auto* b) { b->back() = 'x'; }},
      {"key hash", [](auto* b) { Set16(b, EntryAt(2) + 4, 0x3746); }},
      {"value hash", [](auto* b) { Set16(b, EntryAt(4) + 6, 0x0059); }},
      {"first child beyond N", [](auto* b) { Set32(b, EntryAt(1) + 8, 6); }},
      {"first child at its own list", [](auto* b) { Set32(b, EntryAt(4) + 8, 4); }},
      {"first child at the top list", [](auto* b) { Set32(b, EntryAt(1) + 8, 1); }},
      {"first child back into the top list", [](auto* b) { Set32(b, EntryAt(4) + 8, 2); }},
      {"two owners of one list", [](auto* b) { Set32(b, EntryAt(2) + 8, 4); }},
      {"no terminator before the end",
       [](auto* b) { std::copy(b->begin() + EntryAt(4), b->begin() + EntryAt(5), b->begin() + EntryAt(5)); }},
      {"terminator with data", [](auto* b) { Set16(b, EntryAt(3) + 2, 1); }},
      {"header size below 44", [](auto* b) { Set16(b, 14, 40); }},
  };
  for (const Damage& damage : damages) {
    // A new copy for each case, so that a refusal comes from this damage and not from an earlier
    // one.
    std::vector<uint8_t> bytes = ExampleImage();
    damage.apply(&bytes);
    EXPECT_TRUE(DxdBinaryImage::FromBytes(bytes)->IsEmpty()) << damage.what;
  }
  // Magic, version and fingerprint play no part.
  std::vector<uint8_t> bytes = ExampleImage();
  Set32(&bytes, 4, 0x41414141);
  Set32(&bytes, 8, 0xFFFFFFFF);
  Set16(&bytes, 12, 9);
  EXPECT_FALSE(DxdBinaryImage::FromBytes(bytes)->IsEmpty());
}

TEST_F(DxdImageTest, ACompiledFileThatFailsTheChecksIsReportedAsDamaged) {
  std::vector<uint8_t> bytes = ExampleImage();
  Set32(&bytes, EntryAt(4) + 8, 4);  // *Option: X would own its own list
  // Just one child field changed, so the header still marks the file as compiled. Loading it
  // throws, where FromBytes would quietly give the empty image.
  std::u16string path = Write(u"cycle.dxdb", std::string(bytes.begin(), bytes.end()));
  try {
    CDxdTree tree(path);
    ADD_FAILURE() << "a damaged image loaded";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), qvplat::ToUtf8(path) + " is a damaged compiled description (it fails the image checks)");
  }
}

TEST_F(DxdImageTest, NestingOfImagesIsBounded) {
  // Builds one entry per level, so chain(2) is 0{1{2}} and depth counts the blocks below the top
  // entry. Compile accepts a depth over the limit; the refusal comes from FromBytes.
  auto chain = [](int depth) {
    desctest::NodeList top;
    Kzpf::CParseNode* owner = top.Add("*L:", "0");
    for (int i = 1; i <= depth; ++i) {
      desctest::NodeList child;
      Kzpf::CParseNode* next = child.Add("*L:", std::to_string(i));
      // The loop goes on using next after child has gone out of scope, so the nodes must live on
      // under owner once attached.
      child.AttachTo(owner);
      owner = next;
    }
    return DxdBinaryImage::Compile(top.head())->ToBytes();
  };
  EXPECT_FALSE(DxdBinaryImage::FromBytes(chain(CDxdTree::kMaxBlockDepth))->IsEmpty());
  EXPECT_TRUE(DxdBinaryImage::FromBytes(chain(CDxdTree::kMaxBlockDepth + 1))->IsEmpty());
}

TEST_F(DxdImageTest, TextsBeyondTheIndexRangeAreAnError) {
  auto withTexts = [](size_t texts) {  // one key and texts - 1 distinct values
    desctest::NodeList top;
    for (size_t i = 1; i < texts; ++i) top.Add("*K:", std::to_string(i));
    return DxdBinaryImage::Compile(top.head());
  };
  auto full = withTexts(DxdBinaryImage::kMaxTexts);
  // This is the largest number the header's 16-bit string count can hold. One text more must
  // throw, because the count would wrap to 0.
  EXPECT_EQ(full->StringCount(), 65535u);
  EXPECT_FALSE(DxdBinaryImage::FromBytes(full->ToBytes())->IsEmpty());
  EXPECT_THROW(withTexts(DxdBinaryImage::kMaxTexts + 1), std::invalid_argument);
}

// Random damage to a real image: whatever is accepted must be safe to use
// (the sanitizer build checks every read), and every walk must end.
TEST_F(DxdImageTest, RandomDamageNeverLeadsOutsideTheImage) {
  const std::vector<uint8_t> good = CompileText(kRichText)->ToBytes();
  std::u16string base = Write(u"base.dxd", "");
  // A fixed seed gives the same damage on each run, so a failing round can be repeated.
  std::mt19937 random(7410);
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = good;
    int flips = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < flips; ++k) {
      size_t at = random() % bytes.size();
      // About a quarter of the writes use a value from 0 to 7, which is more likely to pass as a
      // small index or count than a random byte.
      bytes[at] = static_cast<uint8_t>(random() % 4 == 0 ? random() % 8 : random());
    }
    if (random() % 16 == 0) bytes.resize(random() % bytes.size());
    auto image = DxdBinaryImage::FromBytes(bytes);
    if (image->IsEmpty()) continue;
    ++accepted;
    CDxdTree tree(base);
    // The merge walks all the lists, so a cycle let through by the checks would show here. It has
    // to come before the image is moved into desc.
    tree.MergeImage(*image, 0);
    CDeviceDescription_PlugIn_bin desc(std::move(image));
    const DWORD n = desc.Image().EntryCount();
    // Runs from entry 0, which is no node, to two indexes past the last entry. The results are
    // ignored: what matters is that the calls return and read inside the image.
    for (DWORD i = 0; i < n + 2; ++i) {
      DxdNodeKey node{nullptr, i};
      DxdNodeKey out;
      const char* text = nullptr;
      DWORD size = 0;
      desc.GetTextByIndex(i);
      desc.GetNodeText(&node, &text, &size);
      desc.FindChild(&node, &out, "*Option:", 0);
      std::vector<std::string> values;
      desc.GetChildValues(&node, &values, "", true);
      desc.MoveToFirstChild(&node, &out);
    }
    DxdNodeKey feature;
    desc.FindEntry(nullptr, &feature, "*Feature:", "Duplex");
  }
  // Without an accepted image the loop above would have tested nothing but refusals.
  EXPECT_GT(accepted, 0);  // damage to fields the checks ignore is still read
}
