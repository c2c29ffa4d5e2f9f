// The field block of the device-data interface and the margins entries.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DdmFieldBlock.h"
#include "DdmIds.h"
#include "DdmMargins.h"
#include "DdmRecord.h"
#include "TmbHandler.h"
#include "ddm_description.h"
#include "ddm_fake_manager.h"
#include "fresh_machine.h"

namespace {

using namespace Kzpf;
using ddmtest::FakeDdm;

// A block written entry by entry.
class Block {
 public:
  // Stores the value as 4 little-endian bytes, the size an integer entry needs to be accepted.
  Block& Integer(WORD external, int32_t value) {
    BYTE bytes[4];
    PutLe32(bytes, static_cast<DWORD>(value));
    return Add(external, kDdmBlockInteger, std::string(reinterpret_cast<char*>(bytes), 4));
  }
  // Fills the text with NULs up to size: "Report" with 8 becomes six letters and two NULs. A
  // longer text would be cut and lose its ending NUL.
  Block& Text(WORD external, const std::string& text, DWORD size) {
    std::string padded = text;
    padded.resize(size, '\0');
    return Add(external, kDdmBlockText, padded);
  }
  // The default offset is a marker for "where the value will lie", which is the end of the values
  // so far, so it must be taken before the value is appended. An explicit offset goes into the
  // entry unchecked, which lets a test build an entry that points outside the block.
  Block& Add(WORD external, WORD type, const std::string& value, DWORD offset = 0xFFFFFFFF) {
    entries_.push_back({external, type, static_cast<DWORD>(value.size()),
                        offset == 0xFFFFFFFF ? static_cast<DWORD>(values_.size()) : offset});
    values_ += value;
    return *this;
  }
  // Lays out the header, the entry table and then the values. The header holds the entry count at
  // byte 0, a reserved word at 2 that stays 0, and the size of the values at 4; an entry holds id,
  // type, size and offset, with the offset counted from the start of the values. One integer entry
  // makes 8 + 12 + 4 = 24 bytes.
  std::vector<BYTE> Bytes() const {
    std::vector<BYTE> out(kDdmBlockHeader + kDdmBlockEntry * entries_.size() + values_.size());
    PutLe16(out.data(), static_cast<WORD>(entries_.size()));
    PutLe32(out.data() + 4, static_cast<DWORD>(values_.size()));
    for (size_t i = 0; i < entries_.size(); ++i) {
      BYTE* e = out.data() + kDdmBlockHeader + kDdmBlockEntry * i;
      PutLe16(e, entries_[i].id);
      PutLe16(e + 2, entries_[i].type);
      PutLe32(e + 4, entries_[i].size);
      PutLe32(e + 8, entries_[i].offset);
    }
    std::memcpy(out.data() + kDdmBlockHeader + kDdmBlockEntry * entries_.size(), values_.data(), values_.size());
    return out;
  }

 private:
  struct Entry {
    WORD id, type;
    DWORD size, offset;
  };
  std::vector<Entry> entries_;
  std::string values_;
};

class DdmBlock : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    // Output colour, the colour-mode switch and colour mode, a name and the
    // paper size as the description declares them; paper size is followed
    // by another field's feature, as a composite setting would be.
    description_ = ddmtest::Describe(
        ddmtest::Feature("OutputColor", "    *DdmMap: 0x010E\n    *InputType: Integer\n") +
        ddmtest::Feature("ColorSwitch", "    *DdmMap: 0x724D\n    *InputType: Integer\n") +
        ddmtest::Feature("ColorMode", "    *DdmMap: 0x724B\n    *InputType: Integer\n") +
        ddmtest::Feature("PaperCode", "    *DdmMap: 8\n    *InputType: Integer\n") +
        ddmtest::Feature("Layout", "    *DdmMap: 0x0127\n    *InputType: Integer\n") +
        ddmtest::Feature("Title", "    *DdmMap: 0x0129\n    *InputType: Text\n    *DataType: STR(8)\n"));
    m_.SetDeviceDescription(description_.get());
    m_.values = {{"PDLKind", "PCL"}, {"OutputColor", "1"}, {"ColorSwitch", "0"}, {"ColorMode", "0"},
                 {"PaperCode", "9"}, {"Layout", "1"},      {"Title", ""},        {"InstalledMemory", "512MB"}};
    m_.Options("InstalledMemory", {"256MB", "512MB"});
    // Makes a write of "Layout" reach "PaperCode" too, which the paper-size test depends on.
    m_.echoes["Layout"] = "PaperCode";
    m_.Build();
  }
  // Passes a null DEVMODE of size 0, so these tests work on the fake's own values.
  int32_t Write(std::vector<BYTE>& block, bool postScript = false) {
    return WriteDdmFieldBlock(m_, nullptr, 0, block.data(), static_cast<DWORD>(block.size()), postScript);
  }
  // Declared before m_, which keeps a bare pointer to it: members are destroyed in reverse order,
  // so the fake goes first.
  std::unique_ptr<CDeviceDescription_PlugIn_bin> description_;
  FakeDdm m_;
};

TEST_F(DdmBlock, EmptyBlocksAndSizesThatDoNotAddUp) {
  // Eight zero bytes are a bare header with no entries and no values. The ninth byte below is one
  // that the header does not account for, and four bytes cannot hold a header.
  std::vector<BYTE> empty(8, 0);
  EXPECT_EQ(Write(empty), kDdmOk);
  std::vector<BYTE> nine(9, 0);
  EXPECT_EQ(Write(nine), kDdmFailed);
  std::vector<BYTE> tiny(4, 0);
  EXPECT_EQ(Write(tiny), kDdmFailed);
  // A count that claims more entries than the bytes hold is refused unread.
  std::vector<BYTE> claims = Block().Integer(0x0008, 1).Bytes();
  // 5000 entries would need 60000 bytes of table, while the block has 24 bytes in all. The
  // unchanged "9" shows that the genuine first entry was not applied either.
  PutLe16(claims.data(), 5000);
  EXPECT_EQ(Write(claims), kDdmFailed);
  EXPECT_EQ(m_.Value("PaperCode"), "9");
}

TEST_F(DdmBlock, ReadListsEveryFieldInOrderWithTextPadded) {
  const DWORD size = DdmFieldBlockSize(m_);
  std::vector<WORD> ids;
  m_.GetAllDdmIds(ids);
  // The 0xCC filling makes bytes that the read leaves unwritten visible, such as text that is not
  // padded with NULs.
  std::vector<BYTE> block(size, 0xCC);
  EXPECT_EQ(ReadDdmFieldBlock(m_, nullptr, 0, block.data(), size - 1), kDdmFailed);
  ASSERT_EQ(ReadDdmFieldBlock(m_, nullptr, 0, block.data(), size), kDdmOk);
  ASSERT_EQ(GetLe16(block.data()), ids.size());
  const BYTE* values = block.data() + 8 + 12 * ids.size();
  DWORD expectedOffset = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    const BYTE* e = block.data() + 8 + 12 * i;
    // The block carries external ids while the manager lists internal ones, so the comparison has
    // to convert.
    EXPECT_EQ(GetLe16(e), InternalToExternalDdmId(ids[i]));
    // The values must follow one another without gaps: an offset equals the sum of the sizes
    // before it, and the final sum must be the size in the header.
    EXPECT_EQ(GetLe32(e + 8), expectedOffset);
    expectedOffset += GetLe32(e + 4);
    if (ids[i] == 0x0129) {
      EXPECT_EQ(GetLe16(e + 2), kDdmBlockText);
      // The size comes from the declared STR(8), not from the empty title.
      EXPECT_EQ(GetLe32(e + 4), 8u);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(values + GetLe32(e + 8)), 8), std::string(8, '\0'));
    }
    if (ids[i] == 0x0008) {
      EXPECT_EQ(GetLe32(values + GetLe32(e + 8)), 9u);
    }
  }
  EXPECT_EQ(GetLe32(block.data() + 4), expectedOffset);
}

TEST_F(DdmBlock, PaperSizeIsSetAgainAfterEveryOtherField) {
  // The layout field, written after the paper size, changes the paper size
  // too; the block's paper size has the last word.
  std::vector<BYTE> block = Block().Integer(0x0008, 11).Integer(0x0127, 4).Bytes();
  EXPECT_EQ(Write(block), kDdmOk);
  EXPECT_EQ(m_.Value("Layout"), "4");
  EXPECT_EQ(m_.Value("PaperCode"), "11");
}

TEST_F(DdmBlock, ColourModesNeedTheSwitchOrTheOutputColourIsTakenBack) {
  std::vector<BYTE> alone = Block().Integer(0x010E, 6).Bytes();
  EXPECT_EQ(Write(alone), kDdmOk);  // taken back, the write still done
  EXPECT_EQ(m_.Value("OutputColor"), "1");

  // The same value 6 is kept once the block also holds 0x2512 with 1, and the colour mode follows
  // as 2.
  std::vector<BYTE> switched = Block().Integer(0x010E, 6).Integer(0x2512, 1).Bytes();
  EXPECT_EQ(Write(switched), kDdmOk);
  EXPECT_EQ(m_.Value("OutputColor"), "6");
  EXPECT_EQ(m_.Value("ColorMode"), "2");

  // 3 and 10 need no switch and are kept from a block that holds the output colour alone.
  for (int32_t plain : {3, 10}) {
    std::vector<BYTE> block = Block().Integer(0x010E, plain).Bytes();
    EXPECT_EQ(Write(block), kDdmOk);
    EXPECT_EQ(m_.Value("OutputColor"), std::to_string(plain));
  }
}

TEST_F(DdmBlock, TheInstalledMemoryItHasIsNotWrittenAgainOutsidePostScript) {
  // The value 1 is the position of "512MB" in the option list, which is the memory already set.
  std::vector<BYTE> block = Block().Integer(0x0323, 1).Bytes();
  // Clears the record so that the checks below count the writes of this block alone.
  m_.writes.clear();
  EXPECT_EQ(Write(block), kDdmOk);
  EXPECT_TRUE(m_.writes.empty());
  EXPECT_EQ(Write(block, /*postScript=*/true), kDdmOk);
  ASSERT_EQ(m_.writes.size(), 1u);
  EXPECT_EQ(m_.writes[0].second, "512MB");
}

// Entries that cannot be taken leave their settings alone; the others are
// applied, the write answers 1, and the caller's block comes back as it was
// sent (its reserved word too).
TEST_F(DdmBlock, EntriesThatCannotBeTakenAreSkippedAndTheBlockIsKept) {
  Block b;
  b.Integer(0x0127, 2);                         // applied
  b.Add(0x0008, kDdmBlockInteger, "", 4000);    // offset far outside
  b.Text(0x0129, "Report", 8);                  // applied
  b.Add(0x0129, kDdmBlockText, "12345678");     // no NUL inside its size
  b.Integer(0x3000, 5);                         // no internal id
  // This entry and the next aim at "Layout" after the good value 2, so taking either of them by
  // mistake would show in the check of "Layout".
  b.Add(0x0127, 9, std::string(4, '\0'));       // no such type
  b.Add(0x0127, kDdmBlockInteger, std::string(2, '\1'));  // an integer of 2 bytes
  std::vector<BYTE> block = b.Bytes();
  PutLe16(block.data() + 2, 0x1234);
  // Copied after the reserved word is set, so the comparison covers that word too.
  const std::vector<BYTE> sent = block;
  EXPECT_EQ(Write(block), kDdmOk);
  EXPECT_EQ(m_.Value("Layout"), "2");
  EXPECT_EQ(m_.Value("Title"), "Report");
  EXPECT_EQ(block, sent);
  // A refusal by the field itself leaves it as it was, and is no error.
  m_.refused.insert("Layout");
  std::vector<BYTE> refused = Block().Integer(0x0127, 3).Bytes();
  EXPECT_EQ(Write(refused), kDdmOk);
  EXPECT_EQ(m_.Value("Layout"), "2");
}

// ---- Margins entries ----------------------------------------------------------------------

class DdmMargins : public testing::Test {
 protected:
  // Starts with "PaperA" bound to A4, whose number is 9, and "PaperB" free, which is what
  // "NotDefined" means for an entry. The sides start at "0" so that a written entry stands out.
  void SetUp() override {
    m_.values = {{"PDLKind", "PCL"}, {"Orientation", "Portrait"}, {"PaperA_PaperSize", "A4"},
                 {"PaperB_PaperSize", "NotDefined"}};
    m_.PaperSizes({{"A4", 9}, {"Letter", 1}});
    for (const char* base : {"Margins", "PaperA", "PaperB"}) {
      for (const char* side : {"_Left", "_Top", "_Right", "_Bottom"}) m_.values[std::string(base) + side] = "0";
    }
    m_.Build();
  }
  // The general entry comes first and keeps its sides under "Margins"; a paper entry keeps them
  // under the part of its name before "_PaperSize".
  const std::vector<std::string> entries_ = {"MarginsEntry_OtherSize", "PaperA_PaperSize", "PaperB_PaperSize"};
  std::string Sides(const std::string& base) {
    return m_.Value(base + "_Left") + "," + m_.Value(base + "_Top") + "," + m_.Value(base + "_Right") + "," +
           m_.Value(base + "_Bottom");
  }
  FakeDdm m_;
};

TEST_F(DdmMargins, ListNamesTheBoundPapersThenTheGeneralEntry) {
  // Names end in a NUL and one more NUL ends the list, so the length must be given or the string
  // would stop after "9". The literal is split because "\00" would be read as a single octal
  // escape.
  EXPECT_EQ(DdmMarginsEntryList(m_, nullptr, 0, entries_), std::string("9\0" "0\0\0", 5));
  m_.values["PaperA_PaperSize"] = "NotDefined";
  EXPECT_EQ(DdmMarginsEntryList(m_, nullptr, 0, entries_), std::string("0\0\0", 3));
}

TEST_F(DdmMargins, StoreWritesTheEntryOfThePaperAndBindsAFreeOne) {
  DdmMarginsRegister margins{1, 2, 3, 4};
  EXPECT_EQ(StoreDdmMarginsEntry(m_, nullptr, 0, entries_, "0", margins), kDdmOk);
  EXPECT_EQ(Sides("Margins"), "1,2,3,4");
  EXPECT_EQ(m_.Value("PaperB_PaperSize"), "NotDefined");  // nothing bound for "0"

  // No paper size has the number 77, so the answer differs from a plain failure and the free entry
  // stays free.
  EXPECT_EQ(StoreDdmMarginsEntry(m_, nullptr, 0, entries_, "77", margins), kDdmNoPaperSize);
  EXPECT_EQ(m_.Value("PaperB_PaperSize"), "NotDefined");
  // The number 1 belongs to "Letter", which has no entry yet, so the free "PaperB" is bound to it
  // and takes the margins.
  EXPECT_EQ(StoreDdmMarginsEntry(m_, nullptr, 0, entries_, "1", margins), kDdmOk);
  EXPECT_EQ(m_.Value("PaperB_PaperSize"), "Letter");
  EXPECT_EQ(Sides("PaperB"), "1,2,3,4");
  // Every paper entry is bound now.
  m_.PaperSizes({{"A4", 9}, {"Letter", 1}, {"A5", 11}});
  EXPECT_EQ(StoreDdmMarginsEntry(m_, nullptr, 0, entries_, "11", margins), kDdmFailed);

  EXPECT_EQ(FreeDdmMarginsEntry(m_, nullptr, 0, entries_, "1"), kDdmOk);
  EXPECT_EQ(m_.Value("PaperB_PaperSize"), "NotDefined");
  EXPECT_EQ(FreeDdmMarginsEntry(m_, nullptr, 0, entries_, "0"), kDdmFailed);  // the general entry stays
  // The entry was released above, so no entry is bound to this paper any more.
  EXPECT_EQ(FreeDdmMarginsEntry(m_, nullptr, 0, entries_, "1"), kDdmFailed);
}

TEST_F(DdmMargins, LandscapeTurnsTheRegisterAndLoadGivesItBack) {
  m_.values["Orientation"] = "Landscape";
  EXPECT_EQ(StoreDdmMarginsEntry(m_, nullptr, 0, entries_, "9", {10, 20, 30, 40}), kDdmOk);
  // In landscape a stored side takes the next value of the register, and the left value 10 ends up
  // at the bottom. Loading turns it back, so the caller gets 10, 20, 30, 40 again.
  EXPECT_EQ(Sides("PaperA"), "20,30,40,10");  // left, top, right, bottom
  DdmMarginsRegister back{0, 0, 0, 0};
  EXPECT_EQ(LoadDdmMarginsEntry(m_, nullptr, 0, entries_, "9", &back), kDdmOk);
  EXPECT_EQ(back, (DdmMarginsRegister{10, 20, 30, 40}));
  EXPECT_EQ(LoadDdmMarginsEntry(m_, nullptr, 0, entries_, "1", &back), kDdmFailed);
  // A margin that cannot be read leaves the register as it was.
  m_.values.erase("PaperA_Top");
  DdmMarginsRegister kept{5, 6, 7, 8};
  EXPECT_EQ(LoadDdmMarginsEntry(m_, nullptr, 0, entries_, "9", &kept), kDdmFailed);
  EXPECT_EQ(kept, (DdmMarginsRegister{5, 6, 7, 8}));
}

// ---- Trust marks ---------------------------------------------------------------------------

TEST(DdmTrustMark, NoInteractionAndTheJobAloneGoesWithoutTrustMarking) {
  FakeDdm m;
  m.values = {{"PDLKind", "KOVA"}, {"TrustMarking", "On"}};
  // Set to "True" to show that the answer stays false even when the description asks for an
  // interaction; a true answer would make ApplyToJob return the cancelled error.
  m.globals["*CapSupport_ENABLE_TMB_INTERACTION:"] = "True";
  CTmbHandler handler(nullptr, &m);
  EXPECT_FALSE(handler.IsInteractionEnabled());
  EXPECT_EQ(handler.GetInteractionState(), 2);
  EXPECT_EQ(handler.GetTrustMarkData(), -1);
  EXPECT_FALSE(handler.HasTrustMarkSource());

  DEVMODEW job{};
  bool switchedOff = false;
  EXPECT_EQ(handler.ApplyToJob(&job, sizeof job, &switchedOff), S_OK);
  EXPECT_TRUE(switchedOff);
  EXPECT_EQ(m.Value("TrustMarking"), "Off");
  // The one write went into the job's DEVMODE, not the current settings.
  ASSERT_EQ(m.writes.size(), 1u);
  EXPECT_EQ(m.devmodesSeen.back(), &job);
  // The second call finds "Off" and has nothing to do. It must also reset switchedOff, which still
  // holds true from the first call.
  EXPECT_EQ(handler.ApplyToJob(&job, sizeof job, &switchedOff), S_OK);
  EXPECT_FALSE(switchedOff);
}

}  // namespace
