// The stand-in core drivers: their data reader, their DEVMODE part and the
// helper interfaces over the shipped P7410 data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CoreDevmodeFields.h"
#include "qvcoredrv/CoreDriver.h"
#include "qvplat/machine.h"

using namespace qvcoredrv;

namespace {

// Takes the directory from QV_DATA_DIR, or "data" below the working directory when the variable is
// unset, so a run without it depends on where the test binary is started. The result is UTF-16
// because LoadFile and the helper factories take their paths in that form.
std::u16string ShippedFile(const char* name) {
  const char* dir = std::getenv("QV_DATA_DIR");
  return qvplat::FromUtf8(std::string(dir ? dir : "data") + "/P7410/" + name);
}

// Owns the one reference a Create call hands over. The tests pass the address of p as the out
// parameter, and the destructor releases it on every way out, an ASSERT's early return included.
// When creation fails p stays null and nothing is released.
template <class T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

// A core driver session over a default DEVMODE of the shipped data.
class CoreTest : public ::testing::Test {
 protected:
  // Has to run before any helper is made. The helpers work directly on the bytes of devmode_, so a
  // later Load or a resize would move the buffer away under a helper that still refers to it.
  void Load(const char* file) {
    data_ = CoreDriverData::LoadFile(ShippedFile(file));
    devmode_ = MakeDefaultDevmode(*data_, u"P7410");
  }
  // A view into devmode_, not a copy: what a helper writes to its current DEVMODE shows here at
  // once, which is how the tests check the public fields after SetOptions.
  DEVMODEW* Devmode() { return reinterpret_cast<DEVMODEW*>(devmode_.data()); }
  DWORD Size() const { return static_cast<DWORD>(devmode_.size()); }
  // With dm left null and size 0 the helper answers from its current DEVMODE; with both given it
  // reads that block instead. A refused call comes back as "<failed>", so a comparison fails with
  // readable text and a null option never reaches std::string.
  std::string Option(IPrintCoreHelper* helper, const char* feature, const DEVMODEW* dm = nullptr, DWORD size = 0) {
    PCSTR option = nullptr;
    HRESULT hr = helper->GetOption(dm, size, feature, &option);
    return hr == S_OK && option ? option : "<failed>";
  }

  std::shared_ptr<const CoreDriverData> data_;
  // Declared in the base class, so it outlives helper_ and ui_ of the derived fixtures: their
  // members are destroyed, and their references released, before this buffer goes.
  std::vector<BYTE> devmode_;
};

class UniTest : public CoreTest {
 protected:
  void SetUp() override {
    Load("P7410.gpd");
    ASSERT_EQ(CreateCoreHelperUni(data_, Devmode(), Size(), &helper_.p), S_OK);
  }
  // Sets pairs in the helper's current DEVMODE. Their order matters when resolve is true, since
  // the later of two conflicting pairs wins. The count of written pairs is dropped here; tests
  // that need it call the helper directly.
  HRESULT Set(std::vector<PRINT_FEATURE_OPTION> pairs, bool resolve, DWORD* result) {
    DWORD written = 0;
    return helper_->SetOptions(nullptr, 0, resolve, pairs.data(), static_cast<DWORD>(pairs.size()), &written, result);
  }
  Released<IPrintCoreHelperUni> helper_;
};

class PsTest : public CoreTest {
 protected:
  void SetUp() override {
    Load("P7410.ppd");
    ASSERT_EQ(CreateCoreHelperPS(data_, Devmode(), Size(), &helper_.p), S_OK);
  }
  Released<IPrintCoreHelperPS> helper_;
};

// ---- The data reader ---------------------------------------------------------------------

TEST(CoreDataTest, ShippedDataFilesHoldTheMappedCoreFeatures) {
  auto gpd = CoreDriverData::LoadFile(ShippedFile("P7410.gpd"));
  EXPECT_EQ(gpd->Kind(), CoreKind::kUnidrv);
  // The description maps these core keywords (its *GPDKeywordMap: entries).
  for (const char* feature : {"Orientation", "PaperSize", "InputBin", "Duplex", "Resolution", "Collate"})
    EXPECT_GE(gpd->FindFeature(feature), 0) << feature;
  // FindFeature gives an index, negative when the keyword is unknown. The loop above has already
  // checked this feature, and the index is used below both for FindOption and into Features().
  const int paper = gpd->FindFeature("PaperSize");
  for (const char* option : {"A4", "LETTER", "ENV_MONARCH", "CUSTOMSIZE"})
    EXPECT_GE(gpd->FindOption(static_cast<size_t>(paper), option), 0) << option;
  // defaultOption is an index into the feature's own options, not a keyword, hence the double
  // lookup.
  EXPECT_EQ(gpd->Features()[static_cast<size_t>(paper)].options[gpd->Features()[paper].defaultOption].keyword, "A4");
  EXPECT_FALSE(gpd->Constraints().empty());

  auto ppd = CoreDriverData::LoadFile(ShippedFile("P7410.ppd"));
  EXPECT_EQ(ppd->Kind(), CoreKind::kPscript);
  EXPECT_GE(ppd->FindFeature("%PSMemory"), 0);
  // The fingerprint has to differ between data files, as options are stored by number and the same
  // number means something else in other data.
  EXPECT_NE(gpd->Fingerprint(), ppd->Fingerprint());
}

TEST(CoreDataTest, MalformedDataIsRefusedNamingTheLine) {
  const std::string head = "*GPDSpecVersion: \"1.0\"\n";
  const std::string good = "*Feature: F\n{\n*Option: A\n*Option: B\n}\n";
  std::string many;
  // One feature more than the 96 allowed. Each has an option and a closed block, so that the count
  // is the only thing wrong with the text.
  for (int i = 0; i < 97; ++i) many += "*Feature: F" + std::to_string(i) + "\n{\n*Option: A\n}\n";
  std::string manyOptions = "*Feature: F\n{\n";
  // 255 options, one above the limit of 254, with distinct names so that the check for duplicates
  // does not answer first.
  for (int i = 0; i < 255; ++i) manyOptions += "*Option: O" + std::to_string(i) + "\n";
  manyOptions += "}\n";
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"", "empty data file"},
      {"*Feature: F\n", "first line"},
      {head, "no features"},
      {head + "*Feature: F\n*Option: A\n", ":2: feature F needs a block"},
      {head + "*Feature: F\n{\n*Option: A\n", "ends inside"},
      {head + good + "}\n", ":7: '}' without a block"},
      {head + "*Feature: F\n{\n}\n", "has no options"},
      {head + "*Feature: F\n{\n*DefaultOption: C\n*Option: A\n}\n", ":4: feature F: the default option C"},
      {head + good + good, "defined twice"},
      {head + "*Feature: F\n{\n*Option: A\n*Option: A\n}\n", "option A defined twice"},
      {head + good + "*InvalidCombination: F.A G.B\n", "unknown feature G"},
      {head + good + "*InvalidCombination: F.A F.B\n", "two different features"},
      {head + "*Feature: F\n{\n*DevmodeField: dmNoSuch\n*Option: A\n}\n", "unknown DEVMODE field dmNoSuch"},
      {head + "*Feature: F\n{\n*DevmodeField: dmDuplex\n*Option: A\n}\n", "must give 1 value"},
      {head + "*Size: SIZE(1)\n" + good, ":2: expected 2 numbers"},
      {head + "*Name: \"open\n" + good, ":2: bad text value"},
      {head + "*Name: two words\n" + good, "need quotes"},
      {head + "Name: x\n" + good, ":2: not a keyword line"},
      {head + many, "more than 96 features"},
      {head + manyOptions, "more than 254 options"},
      {head + good + "*FontSubstitution: \"" + std::string(32, 'x') + "\" \"Courier\"\n", "1 to 31 characters"},
      {head + "*Feature: P\n{\n*DevmodeField: dmPaperSize\n*Option: A\n{\n*DisplayName: L\"" + std::string(32, 'x') +
           "\"\n*DevmodeValue: 9\n}\n}\n",
       "form name is at most 31"},
  };
  // Parse has to throw for each text. ADD_FAILURE does not end the test, so one wrongly accepted
  // text still lets the remaining cases run.
  for (const auto& c : cases) {
    try {
      CoreDriverData::Parse(c.text, "test.gpd");
      ADD_FAILURE() << "accepted: " << c.expected;
    } catch (const CoreDataError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      // rfind with position 0 can only match at the start, so this demands that the message begins
      // with the name given to Parse.
      EXPECT_EQ(std::string(e.what()).rfind("test.gpd", 0), 0u) << e.what();
    }
  }
  // A file that cannot be opened raises the same exception type as one with bad content, so
  // callers need a single handler.
  EXPECT_THROW(CoreDriverData::LoadFile(u"C:\\no\\such.gpd"), CoreDataError);
}

// ---- The default DEVMODE and its private part ----------------------------------------------

TEST_F(UniTest, DefaultDevmodeIsFilledAsTheCoreDriverDoes) {
  const DEVMODEW* dm = Devmode();
  EXPECT_EQ(dm->dmSpecVersion, 0x0401);
  // 220 bytes is the whole public DEVMODEW. The private part starts right behind it, which is why
  // the tests below use 220 as the offset of its first byte.
  EXPECT_EQ(dm->dmSize, 220);
  EXPECT_EQ(dm->dmDriverExtra, sizeof(CorePrivatePart));
  EXPECT_EQ(Size(), 220u + sizeof(CorePrivatePart));
  EXPECT_EQ(std::u16string(dm->dmDeviceName), u"P7410");
  EXPECT_EQ(dm->dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(std::u16string(dm->dmFormName), u"A4");
  EXPECT_EQ(dm->dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(dm->dmDuplex, DMDUP_SIMPLEX);
  EXPECT_EQ(dm->dmPrintQuality, 600);
  EXPECT_EQ(dm->dmCopies, 1);
  const DWORD fields = DM_ORIENTATION | DM_PAPERSIZE | DM_FORMNAME | DM_DEFAULTSOURCE | DM_DUPLEX | DM_PRINTQUALITY |
                       DM_YRESOLUTION | DM_COLLATE | DM_MEDIATYPE | DM_COPIES;
  // Masked before comparing: the listed bits must all be set, while further bits the driver may
  // mark do not fail the test.
  EXPECT_EQ(dm->dmFields & fields, fields);
  // The plug-ins' parts follow the core part; both offset words say where.
  const BYTE* part = devmode_.data() + dm->dmSize;
  // Puts a 16-bit word together from its low and high byte; the shift binds tighter than the
  // bitwise or. Bytes 0x2C and 0x01, for example, would give 0x012C, or 300. Reading bytes avoids
  // any demand on the alignment of the part.
  EXPECT_EQ(part[8] | part[9] << 8, static_cast<int>(sizeof(CorePrivatePart)));
  EXPECT_EQ(part[114] | part[115] << 8, static_cast<int>(sizeof(CorePrivatePart)));
  // The signature tells the two kinds apart: QVUN for Unidrv here, QVPS for Pscript, as the
  // attribute test checks at the same offset.
  EXPECT_EQ(std::memcmp(part, "QVUN", 4), 0);

  // The last argument reserves 40 bytes behind the core part for plug-ins, and dmDriverExtra must
  // count them. The name is too long on purpose: dmDeviceName has room for 32 characters with the
  // terminator, so 31 remain.
  auto withPlugins = MakeDefaultDevmode(*data_, u"A printer name longer than thirty-one characters", 40);
  auto* big = reinterpret_cast<DEVMODEW*>(withPlugins.data());
  EXPECT_EQ(big->dmDriverExtra, sizeof(CorePrivatePart) + 40);
  EXPECT_EQ(std::u16string(big->dmDeviceName).size(), 31u);
  // CheckDevmode reports by text: an empty string means accepted. A larger private area than the
  // core part alone is therefore valid.
  EXPECT_EQ(CheckDevmode(*data_, big, static_cast<DWORD>(withPlugins.size())), "");
}

// Every way a DEVMODE can be wrong: the helper refuses it and changes nothing.
// The buffers are exactly as long as the size passed, so that a read beyond
// the block shows under the address sanitizer.
TEST_F(UniTest, DevmodesThatAreNotTheCoreDriversAreRefusedUntouched) {
  // The spoil function edits a full copy first, then keep cuts it. With dmDriverExtra at 100 the
  // block is cut to 320, which is 220 + 100, so the sizes agree and only the part is too small. At
  // 300 bytes the fields are intact but promise more than is there. At 70 bytes the block ends
  // right after dmSize, before dmDriverExtra, so the size must be checked before that field is
  // read.
  struct Case {
    const char* what;
    void (*spoil)(std::vector<BYTE>&);
    size_t keep;  // bytes of the buffer handed over; 0: all
  } cases[] = {
      {"no private part", [](std::vector<BYTE>& b) { reinterpret_cast<DEVMODEW*>(b.data())->dmDriverExtra = 0; }, 220},
      {"private part too short",
       [](std::vector<BYTE>& b) { reinterpret_cast<DEVMODEW*>(b.data())->dmDriverExtra = 100; }, 320},
      {"size fields lie", [](std::vector<BYTE>&) {}, 300},
      {"dmSize lies", [](std::vector<BYTE>& b) { reinterpret_cast<DEVMODEW*>(b.data())->dmSize = 156; }, 0},
      {"shorter than its size fields", [](std::vector<BYTE>&) {}, 70},
      {"wrong signature", [](std::vector<BYTE>& b) { b[220] ^= 0xFF; }, 0},
      {"other version", [](std::vector<BYTE>& b) { b[224] = 2; }, 0},
      {"part size lies", [](std::vector<BYTE>& b) { b[226] = 200; }, 0},
      {"offset word lies", [](std::vector<BYTE>& b) { b[228] = 10; }, 0},
      {"other data", [](std::vector<BYTE>& b) { b[232] ^= 1; }, 0},
      {"selection names no option", [](std::vector<BYTE>& b) { b[236] = 200; }, 0},
  };
  for (const auto& c : cases) {
    std::vector<BYTE> spoilt = devmode_;
    c.spoil(spoilt);
    // Copying into a new vector, instead of passing a smaller size with the full buffer, makes the
    // allocation itself end where the size says.
    std::vector<BYTE> handed(spoilt.begin(), spoilt.begin() + static_cast<long>(c.keep ? c.keep : spoilt.size()));
    const std::vector<BYTE> before = handed;
    auto* dm = reinterpret_cast<DEVMODEW*>(handed.data());
    const DWORD size = static_cast<DWORD>(handed.size());
    PCSTR option = nullptr;
    // Reading, writing, checking and creating must all refuse the same block. If one entry point
    // skipped the check, a helper could be made over, or write to, a DEVMODE the others reject.
    EXPECT_EQ(helper_->GetOption(dm, size, "Duplex", &option), E_INVALIDARG) << c.what;
    PRINT_FEATURE_OPTION pair{"Duplex", "VERTICAL"};
    DWORD written = 0, result = 0;
    EXPECT_EQ(helper_->SetOptions(dm, size, TRUE, &pair, 1, &written, &result), E_INVALIDARG) << c.what;
    // SetOptions gets a valid pair, so the refusal can only come from the DEVMODE. Comparing every
    // byte shows that the check comes before the first write.
    EXPECT_EQ(handed, before) << c.what;
    EXPECT_FALSE(CheckDevmode(*data_, dm, size).empty()) << c.what;
    IPrintCoreHelperUni* other = nullptr;
    EXPECT_EQ(CreateCoreHelperUni(data_, dm, size, &other), E_INVALIDARG) << c.what;
    EXPECT_EQ(other, nullptr);
  }
  // A Pscript DEVMODE is not a Unidrv one.
  auto ps = CoreDriverData::LoadFile(ShippedFile("P7410.ppd"));
  // This block is valid in itself, unlike the spoilt ones above; it is refused because the helper
  // was made over the GPD data.
  auto psDevmode = MakeDefaultDevmode(*ps, u"P7410");
  PCSTR option = nullptr;
  EXPECT_EQ(helper_->GetOption(reinterpret_cast<DEVMODEW*>(psDevmode.data()), static_cast<DWORD>(psDevmode.size()),
                               "Duplex", &option),
            E_INVALIDARG);
}

// ---- Options --------------------------------------------------------------------------

TEST_F(UniTest, SetOptionsRoundTripsThroughTheDevmodeAndItsPublicFields) {
  EXPECT_EQ(Option(helper_.p, "PaperSize"), "A4");
  // Starts at a value that is no expected result, so that a call which forgets to fill it is
  // noticed.
  DWORD result = 99;
  ASSERT_EQ(Set({{"PaperSize", "LETTER"}, {"Orientation", "LANDSCAPE_CC90"}, {"Resolution", "1200dpi"}}, true, &result),
            S_OK);
  EXPECT_EQ(result, SETOPTIONS_RESULT_NO_CONFLICT);
  EXPECT_EQ(Option(helper_.p, "PaperSize"), "LETTER");
  // Names the current DEVMODE explicitly, where the line above passed null. Both ways must lead to
  // the same bytes.
  EXPECT_EQ(Option(helper_.p, "Orientation", Devmode(), Size()), "LANDSCAPE_CC90");
  EXPECT_EQ(Devmode()->dmPaperSize, DMPAPER_LETTER);
  // The form name is the option's display text, "Letter", while the option keyword is LETTER.
  // dmPaperSize and dmFormName must change together, or an application reading one of them would
  // see the old paper.
  EXPECT_EQ(std::u16string(Devmode()->dmFormName), u"Letter");
  EXPECT_EQ(Devmode()->dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(Devmode()->dmPrintQuality, 1200);
  EXPECT_EQ(Devmode()->dmYResolution, 1200);

  // Another DEVMODE given by the caller is changed, the current one is not.
  auto other = MakeDefaultDevmode(*data_, u"P7410");
  auto* dm = reinterpret_cast<DEVMODEW*>(other.data());
  PRINT_FEATURE_OPTION pair{"Duplex", "VERTICAL"};
  DWORD written = 0;
  ASSERT_EQ(helper_->SetOptions(dm, static_cast<DWORD>(other.size()), FALSE, &pair, 1, &written, &result), S_OK);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(Option(helper_.p, "Duplex", dm, static_cast<DWORD>(other.size())), "VERTICAL");
  EXPECT_EQ(Option(helper_.p, "Duplex"), "NONE");

  // One unknown pair refuses the whole call.
  EXPECT_EQ(Set({{"Duplex", "VERTICAL"}, {"Duplex", "SIDEWAYS"}}, true, &result), E_INVALIDARG);
  EXPECT_EQ(Set({{"NoSuch", "A"}}, true, &result), E_INVALIDARG);
  EXPECT_EQ(Option(helper_.p, "Duplex"), "NONE");
  PCSTR option = nullptr;
  EXPECT_EQ(helper_->GetOption(nullptr, 0, "NoSuch", &option), E_INVALIDARG);
  // A DEVMODE with size 0 is an error. Only a null pointer selects the current DEVMODE.
  EXPECT_EQ(helper_->GetOption(Devmode(), 0, "Duplex", &option), E_INVALIDARG);
  EXPECT_EQ(helper_->SetOptions(nullptr, 0, TRUE, nullptr, 0, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(UniTest, AnApplicationsPublicFieldsBecomeOptionsOrGiveWayToThem) {
  // Each row is what an application wrote into the public fields, followed by the options expected
  // after merging. In the row with 1200 by 600 both numbers are known, but no option has that
  // pair, so 600dpi stays. In the last row DM_YRESOLUTION is dropped while DM_PRINTQUALITY stays
  // marked, and that already keeps the resolution at 600dpi.
  struct Case {
    const char* what;
    short orientation, quality, yResolution;
    DWORD drop;  // dmFields bits the application leaves unmarked
    const char* orientationOption;
    const char* resolutionOption;
    short quality2;  // dmPrintQuality afterwards
  } cases[] = {
      {"options the data offers", DMORIENT_LANDSCAPE, 1200, 1200, 0, "LANDSCAPE_CC90", "1200dpi", 1200},
      {"a resolution of 0", DMORIENT_PORTRAIT, 0, 0, 0, "PORTRAIT", "600dpi", 600},
      {"a named quality and a strange orientation", 7, DMRES_HIGH, 600, 0, "PORTRAIT", "600dpi", 600},
      {"two resolutions that are no option together", DMORIENT_PORTRAIT, 1200, 600, 0, "PORTRAIT", "600dpi", 600},
      {"fields the application did not mark", DMORIENT_LANDSCAPE, 1200, 1200, DM_ORIENTATION | DM_YRESOLUTION,
       "PORTRAIT", "600dpi", 600},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> buffer = MakeDefaultDevmode(*data_, u"P7410");
    auto* dm = reinterpret_cast<DEVMODEW*>(buffer.data());
    const DWORD size = static_cast<DWORD>(buffer.size());
    dm->dmOrientation = c.orientation;
    dm->dmPrintQuality = c.quality;
    dm->dmYResolution = c.yResolution;
    // The values stay in the structure and only their marks go, which shows that the merge goes by
    // dmFields and not by what the fields contain.
    dm->dmFields &= ~c.drop;
    ASSERT_TRUE(MergePublicFields(*data_, dm, size)) << c.what;
    EXPECT_EQ(Option(helper_.p, "Orientation", dm, size), c.orientationOption) << c.what;
    EXPECT_EQ(Option(helper_.p, "Resolution", dm, size), c.resolutionOption) << c.what;
    // The merge works both ways: a public value that matches an option selects it, otherwise the
    // selected option is written back. A request of 0 by 0 therefore ends as 600 in both
    // resolution fields.
    EXPECT_EQ(dm->dmPrintQuality, c.quality2) << c.what;
    EXPECT_EQ(dm->dmYResolution, c.quality2) << c.what;
    EXPECT_EQ(dm->dmOrientation, std::string(c.orientationOption) == "PORTRAIT" ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE)
        << c.what;
    // A merged DEVMODE must still pass the full check, since the helper runs it on each block it
    // is handed.
    EXPECT_EQ(CheckDevmode(*data_, dm, size), "") << c.what;
  }
  // A paper size without an option stays for the plug-in's custom size.
  std::vector<BYTE> buffer = MakeDefaultDevmode(*data_, u"P7410");
  auto* dm = reinterpret_cast<DEVMODEW*>(buffer.data());
  // An exception to the write-back: an unknown orientation is replaced, but this paper size is
  // kept, because overwriting it with A4 would lose the request for a custom size.
  dm->dmPaperSize = DMPAPER_USER;
  ASSERT_TRUE(MergePublicFields(*data_, dm, static_cast<DWORD>(buffer.size())));
  EXPECT_EQ(dm->dmPaperSize, DMPAPER_USER);
  // A DEVMODE that is not the core driver's is refused untouched.
  dm->dmDriverExtra = 0;
  // Taken after dmDriverExtra is cleared, so the comparison covers only what the merge itself
  // does.
  const std::vector<BYTE> before = buffer;
  EXPECT_FALSE(MergePublicFields(*data_, dm, static_cast<DWORD>(buffer.size())));
  EXPECT_EQ(buffer, before);
}

TEST_F(UniTest, TheHelperReadsTheDevmodeOfTheDeviceContextItIsPointedAt) {
  std::vector<BYTE> other = MakeDefaultDevmode(*data_, u"P7410");
  auto* dm = reinterpret_cast<DEVMODEW*>(other.data());
  const DWORD size = static_cast<DWORD>(other.size());
  PRINT_FEATURE_OPTION pair{"Duplex", "VERTICAL"};
  DWORD written = 0, result = 0;
  ASSERT_EQ(helper_->SetOptions(dm, size, FALSE, &pair, 1, &written, &result), S_OK);
  // Without the fourth argument the move is unconditional. From here on, calls with a null DEVMODE
  // answer from this block, as the next line shows.
  ASSERT_EQ(SetCurrentDevmode(helper_.p, dm, size), S_OK);
  EXPECT_EQ(Option(helper_.p, "Duplex"), "VERTICAL");
  // Only from the DEVMODE named: another device context's stays.
  EXPECT_EQ(SetCurrentDevmode(helper_.p, Devmode(), Size(), Devmode()), S_FALSE);
  EXPECT_EQ(Option(helper_.p, "Duplex"), "VERTICAL");
  // Now the fourth argument matches the current block and the helper goes back to the fixture's
  // DEVMODE, which still has Duplex at NONE because only dm was changed.
  EXPECT_EQ(SetCurrentDevmode(helper_.p, Devmode(), Size(), dm), S_OK);
  EXPECT_EQ(Option(helper_.p, "Duplex"), "NONE");
  // A DEVMODE the core driver refuses, or no helper of its own, moves nothing.
  dm->dmDriverExtra = 0;
  EXPECT_EQ(SetCurrentDevmode(helper_.p, dm, size), E_INVALIDARG);
  EXPECT_EQ(SetCurrentDevmode(nullptr, Devmode(), Size()), E_INVALIDARG);
  EXPECT_EQ(Option(helper_.p, "Duplex"), "NONE");
}

TEST_F(UniTest, ConflictsAreResolvedOrReportedByTheResultWord) {
  DWORD result = 99;
  // A6 alone conflicts with nothing while Duplex is at NONE. It prepares the conflict of the next
  // call.
  ASSERT_EQ(Set({{"PaperSize", "A6"}}, true, &result), S_OK);
  EXPECT_EQ(result, SETOPTIONS_RESULT_NO_CONFLICT);

  // Two-sided printing on A6 cannot be: the feature the caller did not set yields.
  ASSERT_EQ(Set({{"Duplex", "VERTICAL"}}, true, &result), S_OK);
  EXPECT_EQ(result, SETOPTIONS_RESULT_CONFLICT_RESOLVED);
  EXPECT_EQ(Option(helper_.p, "Duplex"), "VERTICAL");
  EXPECT_EQ(Option(helper_.p, "PaperSize"), "A4");  // its default was free
  EXPECT_EQ(Devmode()->dmPaperSize, DMPAPER_A4);

  // Without resolution the pair is written as asked and the conflict stays.
  ASSERT_EQ(Set({{"PaperSize", "ENV_DL"}}, false, &result), S_OK);
  EXPECT_EQ(result, SETOPTIONS_RESULT_CONFLICT_REMAINED);
  EXPECT_EQ(Option(helper_.p, "PaperSize"), "ENV_DL");
  EXPECT_EQ(Option(helper_.p, "Duplex"), "VERTICAL");

  // Both sides set in one call: the later pair wins.
  ASSERT_EQ(Set({{"Duplex", "HORIZONTAL"}, {"MediaType", "LABELS"}}, true, &result), S_OK);
  EXPECT_EQ(result, SETOPTIONS_RESULT_CONFLICT_RESOLVED);
  EXPECT_EQ(Option(helper_.p, "MediaType"), "LABELS");
  EXPECT_EQ(Option(helper_.p, "Duplex"), "NONE");
  EXPECT_EQ(Option(helper_.p, "PaperSize"), "ENV_DL");  // no longer in conflict
}

TEST(CoreConflictTest, AConflictWithoutAFreeOptionRemains) {
  // A has the single option X, which excludes both options of B. Neither changing A nor changing B
  // leads out, so resolution has to stop and report instead of trying for ever. Every possible
  // selection conflicts here, the default one too, yet the DEVMODE is accepted: conflicts do not
  // make it invalid.
  auto data = CoreDriverData::Parse(
      "*GPDSpecVersion: \"1.0\"\n*Feature: A\n{\n*Option: X\n}\n*Feature: B\n{\n*Option: Y\n*Option: Z\n}\n"
      "*InvalidCombination: A.X B.Z\n*InvalidCombination: A.X B.Y\n",
      "tiny.gpd");
  auto buffer = MakeDefaultDevmode(*data, u"tiny");
  Released<IPrintCoreHelperUni> helper;
  ASSERT_EQ(CreateCoreHelperUni(data, reinterpret_cast<DEVMODEW*>(buffer.data()), static_cast<DWORD>(buffer.size()),
                                &helper.p),
            S_OK);
  PRINT_FEATURE_OPTION pair{"B", "Z"};
  DWORD written = 0, result = 0;
  ASSERT_EQ(helper->SetOptions(nullptr, 0, TRUE, &pair, 1, &written, &result), S_OK);
  EXPECT_EQ(result, SETOPTIONS_RESULT_CONFLICT_REMAINED);
}

TEST_F(UniTest, ConstrainedOptionsAndTheirReasons) {
  DWORD result = 0;
  ASSERT_EQ(Set({{"PaperSize", "A6"}}, true, &result), S_OK);
  PCSTR* list = nullptr;
  DWORD count = 0;
  // Lists the options of Duplex that clash with the current settings, in the order of EnumOptions.
  // NONE is missing since it goes with any paper chosen here.
  ASSERT_EQ(helper_->EnumConstrainedOptions(nullptr, 0, "Duplex", &list, &count), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(list[0], "VERTICAL");
  EXPECT_STREQ(list[1], "HORIZONTAL");
  const PRINT_FEATURE_OPTION* why = nullptr;
  // The reasons are the selected options of other features that exclude the one asked about, here
  // the single pair PaperSize and A6.
  ASSERT_EQ(helper_->WhyConstrained(nullptr, 0, "Duplex", "HORIZONTAL", &why, &count), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(why[0].pszFeature, "PaperSize");
  EXPECT_STREQ(why[0].pszOption, "A6");
  // An option without constraints is no error: the call succeeds with a count of 0. Only unknown
  // names are refused.
  ASSERT_EQ(helper_->WhyConstrained(nullptr, 0, "Duplex", "NONE", &why, &count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(helper_->EnumConstrainedOptions(nullptr, 0, "NoSuch", &list, &count), E_INVALIDARG);
}

TEST_F(UniTest, FeaturesOptionsAndFontSubstitutions) {
  PCSTR* features = nullptr;
  DWORD count = 0;
  ASSERT_EQ(helper_->EnumFeatures(&features, &count), S_OK);
  // Indexing starts only after the count is asserted, here and for the options below, so a short
  // list ends the test before anything is read beyond it.
  ASSERT_EQ(count, data_->Features().size());
  EXPECT_STREQ(features[0], "Orientation");
  PCSTR* options = nullptr;
  ASSERT_EQ(helper_->EnumOptions("Duplex", &options, &count), S_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_STREQ(options[2], "HORIZONTAL");
  EXPECT_EQ(helper_->EnumOptions("NoSuch", &options, &count), E_INVALIDARG);
  EXPECT_EQ(helper_->EnumOptions(nullptr, &options, &count), E_INVALIDARG);

  PCWSTR device = nullptr;
  // The lookup ignores case: this spelling finds the same entry that is removed further down as
  // "Courier New".
  ASSERT_EQ(helper_->GetFontSubstitution(u"courier new", &device), S_OK);
  EXPECT_EQ(std::u16string(device), u"Courier");
  // A face without a substitution gives S_OK and a null name. Callers must test the pointer, not
  // just the return value.
  ASSERT_EQ(helper_->GetFontSubstitution(u"Wingdings", &device), S_OK);
  EXPECT_EQ(device, nullptr);
  ASSERT_EQ(helper_->SetFontSubstitution(u"Wingdings", u"Symbol"), S_OK);
  ASSERT_EQ(helper_->GetFontSubstitution(u"Wingdings", &device), S_OK);
  EXPECT_EQ(std::u16string(device), u"Symbol");
  // A null device font removes the entry, after which the face reads like one that never had a
  // substitution.
  ASSERT_EQ(helper_->SetFontSubstitution(u"Courier New", nullptr), S_OK);
  ASSERT_EQ(helper_->GetFontSubstitution(u"Courier New", &device), S_OK);
  EXPECT_EQ(device, nullptr);
  // 32 characters are one too many, as a face name has 32 places with its terminator. The same
  // limit of 31 holds for the data file's *FontSubstitution lines, on both sides of the pair.
  const std::u16string longFace(32, u'x');
  EXPECT_EQ(helper_->SetFontSubstitution(longFace.c_str(), u"Courier"), E_INVALIDARG);
  EXPECT_EQ(helper_->SetFontSubstitution(u"Arial", longFace.c_str()), E_INVALIDARG);
  EXPECT_EQ(helper_->SetFontSubstitution(u"", u"Courier"), E_INVALIDARG);
}

TEST_F(UniTest, HelpersAreMadeOverADataFile) {
  Released<IPrintCoreHelperUni> helper;
  // This overload loads the data itself from a path, so the helper does not depend on the
  // fixture's data_. It still works on the fixture's DEVMODE, which is accepted because it was
  // made from the same file.
  ASSERT_EQ(CreateCoreHelperUni(ShippedFile("P7410.gpd"), Devmode(), Size(), &helper.p), S_OK);
  EXPECT_EQ(Option(helper.p, "Collate"), "ON");
  std::string error;
  IPrintCoreHelperPS* ps = nullptr;
  // The exception of the data reader does not cross the interface. It becomes the HRESULT
  // 0x8007000D, which wraps Win32 error 13, and its text goes to the optional last argument.
  EXPECT_EQ(CreateCoreHelperPS(u"C:\\missing.ppd", Devmode(), Size(), &ps, &error),
            HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
  EXPECT_EQ(ps, nullptr);
}

TEST_F(UniTest, InterfacesAndKinds) {
  IUnknown* unknown = nullptr;
  ASSERT_EQ(helper_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // QueryInterface adds a reference of its own. Releasing it here leaves the one held by helper_
  // in place.
  unknown->Release();
  // Starts as a pointer that is not null, so the check below proves that a refused QueryInterface
  // clears it, as COM requires.
  void* ps = reinterpret_cast<void*>(1);
  EXPECT_EQ(helper_->QueryInterface(IID_IPrintCoreHelperPS, &ps), E_NOINTERFACE);
  EXPECT_EQ(ps, nullptr);
  // The Pscript kind's helper is not made over Unidrv data, nor the other way round.
  IPrintCoreHelperPS* wrong = nullptr;
  EXPECT_EQ(CreateCoreHelperPS(data_, Devmode(), Size(), &wrong), E_INVALIDARG);
  EXPECT_EQ(wrong, nullptr);
}

// ---- Pscript attributes ------------------------------------------------------------------

TEST_F(PsTest, AttributesComeWithTheirDataTypes) {
  DWORD type = 0, size = 0;
  PBYTE data = nullptr;
  ASSERT_EQ(helper_->GetOptionAttribute("PageSize", "A4", "PaperDimension", &type, &data, &size), S_OK);
  EXPECT_EQ(type, static_cast<DWORD>(kADT_SIZE));
  ASSERT_EQ(size, 8u);
  // Two 4-byte numbers fill the 8 bytes, in thousandths of a millimetre: 210 by 297 mm gives
  // 210000 and 297000. They are copied out because a byte pointer promises no alignment for LONG.
  LONG wh[2];
  std::memcpy(wh, data, 8);
  EXPECT_EQ(wh[0], 210000);
  EXPECT_EQ(wh[1], 297000);
  ASSERT_EQ(helper_->GetOptionAttribute("PageSize", "A4", "ImageableArea", &type, &data, &size), S_OK);
  EXPECT_EQ(type, static_cast<DWORD>(kADT_RECT));
  EXPECT_EQ(size, 16u);
  ASSERT_EQ(helper_->GetOptionAttribute("PageSize", "CustomPageSize", "ParamCustomPageSize", &type, &data, &size), S_OK);
  EXPECT_EQ(type, static_cast<DWORD>(kADT_CUSTOMSIZEPARAMS));
  // Must be an ASSERT: the copy below takes size bytes into an array of exactly this length.
  ASSERT_EQ(size, sizeof(CUSTOMSIZEPARAM) * CUSTOMPARAM_MAX);
  CUSTOMSIZEPARAM params[CUSTOMPARAM_MAX];
  std::memcpy(params, data, size);
  // 14 inches at 25400 units each are 355600.
  EXPECT_EQ(params[CUSTOMPARAM_HEIGHT].lMaxVal, 355600);

  ASSERT_EQ(helper_->GetFeatureAttribute("Duplex", "DisplayName", &type, &data, &size), S_OK);
  EXPECT_EQ(type, static_cast<DWORD>(kADT_UNICODE));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data)), u"2-Sided Printing");
  // Sizes are in bytes and include the terminator: 16 characters and one terminator, at 2 bytes
  // each, make 34. The ASCII attribute below counts the same way with 1 byte each, 18 + 1 = 19.
  EXPECT_EQ(size, (std::u16string(u"2-Sided Printing").size() + 1) * 2);
  ASSERT_EQ(helper_->GetFeatureAttribute("Tray3", "OpenGroupType", &type, &data, &size), S_OK);
  EXPECT_EQ(type, static_cast<DWORD>(kADT_ASCII));
  EXPECT_STREQ(reinterpret_cast<const char*>(data), "InstallableOptions");
  EXPECT_EQ(size, sizeof("InstallableOptions"));
  ASSERT_EQ(helper_->GetFeatureAttribute("Duplex", "DefaultOption", &type, &data, &size), S_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(data), "None");
  ASSERT_EQ(helper_->GetBaseAttribute("ColorDevice", &type, &data, &size), S_OK);
  EXPECT_EQ(type, static_cast<DWORD>(kADT_BOOL));
  // A BOOL attribute takes one byte, not the four of the Windows BOOL type, so it has to be read
  // through data[0].
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(data[0], 0);
  ASSERT_EQ(helper_->GetBaseAttribute("FreeVM", &type, &data, &size), S_OK);
  EXPECT_EQ(type, static_cast<DWORD>(kADT_DWORD));

  // The core driver's own "%" features have no display names.
  EXPECT_EQ(helper_->GetFeatureAttribute("%PSMemory", "DisplayName", &type, &data, &size), E_INVALIDARG);
  EXPECT_EQ(helper_->GetFeatureAttribute("NoSuch", "DisplayName", &type, &data, &size), E_INVALIDARG);
  EXPECT_EQ(helper_->GetOptionAttribute("PageSize", "NoSuch", "DisplayName", &type, &data, &size), E_INVALIDARG);
  // Each out pointer is needed; a missing type pointer refuses the call although the attribute
  // name is not at fault.
  EXPECT_EQ(helper_->GetBaseAttribute("ModelName", nullptr, &data, &size), E_INVALIDARG);
  EXPECT_EQ(std::memcmp(devmode_.data() + 220, "QVPS", 4), 0);
}

// ---- The UI callback -------------------------------------------------------------------

class UiTest : public CoreTest {
 protected:
  // The UI callback and the helper are made over the same DEVMODE, so the tests can set an option
  // through one and read it back through the other. object_ identifies the session and goes in as
  // the first argument of each callback call.
  void SetUp() override {
    Load("P7410.ppd");
    ASSERT_EQ(CreateCoreUI(data_, Devmode(), Size(), &ui_.p, &object_), S_OK);
    ASSERT_NE(object_, nullptr);
    ASSERT_EQ(CreateCoreHelperPS(data_, Devmode(), Size(), &helper_.p), S_OK);
  }
  Released<IPrintCoreUI2> ui_;
  Released<IPrintCoreHelperPS> helper_;
  POEMUIOBJ object_ = nullptr;
};

TEST_F(UiTest, OutputBuffersFollowTheTwoCallProtocol) {
  DWORD needed = 0;
  // Asking with no buffer is the regular first call: E_OUTOFMEMORY is the expected answer here,
  // and needed receives the size for the second call.
  ASSERT_EQ(ui_->EnumOptions(object_, 0, "Duplex", nullptr, 0, &needed), E_OUTOFMEMORY);
  // Each name ends in a zero and one more zero closes the list: 5 + 15 + 13 + 1 = 34. The length
  // has to be given, or the string would stop after "None".
  const std::string expected("None\0DuplexNoTumble\0DuplexTumble\0\0", 34);
  ASSERT_EQ(needed, expected.size());
  // One byte short must fail like no buffer at all; there is no partial list. The vector is
  // exactly that long, so a write past it can be detected.
  std::vector<char> small(needed - 1);
  EXPECT_EQ(ui_->EnumOptions(object_, 0, "Duplex", small.data(), needed - 1, &needed), E_OUTOFMEMORY);
  std::vector<char> exact(needed);
  ASSERT_EQ(ui_->EnumOptions(object_, 0, "Duplex", exact.data(), needed, &needed), S_OK);
  EXPECT_EQ(std::string(exact.begin(), exact.end()), expected);

  DWORD type = 0;
  ASSERT_EQ(ui_->GetOptionAttribute(object_, 0, "PageSize", "Letter", "DisplayName", &type, nullptr, 0, &needed),
            E_OUTOFMEMORY);
  EXPECT_EQ(needed, sizeof(u"Letter"));
  std::vector<BYTE> name(needed);
  ASSERT_EQ(ui_->GetOptionAttribute(object_, 0, "PageSize", "Letter", "DisplayName", &type, name.data(), needed,
                                    &needed),
            S_OK);
  EXPECT_EQ(type, static_cast<DWORD>(kADT_UNICODE));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name.data())), u"Letter");

  // 21 counts the zero the compiler adds to the literal, which serves as the end of the list: 7 +
  // 5 + 8 + 1. The unknown name Nope is left out of the answer without an error, so a caller has
  // to match the returned pairs by name and not by position.
  ASSERT_EQ(ui_->GetOptions(object_, 0, "Duplex\0Nope\0Collate\0", 21, nullptr, 0, &needed), E_OUTOFMEMORY);
  std::vector<char> options(needed);
  ASSERT_EQ(ui_->GetOptions(object_, 0, "Duplex\0Nope\0Collate\0", 21, options.data(), needed, &needed), S_OK);
  EXPECT_EQ(std::string(options.begin(), options.end()), std::string("Duplex\0None\0Collate\0True\0\0", 26));

  EXPECT_EQ(ui_->EnumFeatures(object_, 0, nullptr, 0, nullptr), E_INVALIDARG);
  // No flags are defined for this call, so anything but 0 is refused. The next check passes a
  // session object that did not come from CreateCoreUI.
  EXPECT_EQ(ui_->EnumFeatures(object_, 1, nullptr, 0, &needed), E_INVALIDARG);
  OEMUIOBJ stranger{};
  EXPECT_EQ(ui_->EnumFeatures(&stranger, 0, nullptr, 0, &needed), E_INVALIDARG);
}

TEST_F(UiTest, SetOptionsTakesAFeatureOptionListAndReadsNoFurther) {
  // The memory setting as the data manager sends it: "%PSMemory", value, and
  // the list's end, in value length + 12 bytes.
  char buffer[64] = {};
  std::strcpy(buffer, "%PSMemory");
  // The name takes 9 characters and a zero, so the value starts at byte 10. With its 4 digits,
  // their zero and the closing zero the list is 16 bytes long, the 4 + 12 passed below. The zeros
  // come from the cleared buffer.
  std::strcpy(buffer + 10, "8192");
  DWORD result = 99;
  ASSERT_EQ(ui_->SetOptions(object_, SETOPTIONS_FLAG_KEEP_CONFLICT, buffer, 4 + 12, &result), S_OK);
  EXPECT_EQ(result, SETOPTIONS_RESULT_NO_CONFLICT);
  PCSTR option = nullptr;
  ASSERT_EQ(helper_->GetOption(nullptr, 0, "%PSMemory", &option), S_OK);
  EXPECT_STREQ(option, "8192");

  // Both conflicting options are in one call, so the later one, A6, stays and Duplex falls back to
  // None. The 33 bytes again include the literal's own zero as the end of the list.
  ASSERT_EQ(ui_->SetOptions(object_, SETOPTIONS_FLAG_RESOLVE_CONFLICT, "Duplex\0DuplexTumble\0PageSize\0A6\0", 33,
                            &result),
            S_OK);
  EXPECT_EQ(result, SETOPTIONS_RESULT_CONFLICT_RESOLVED);
  ASSERT_EQ(helper_->GetOption(nullptr, 0, "PageSize", &option), S_OK);
  EXPECT_STREQ(option, "A6");
  ASSERT_EQ(helper_->GetOption(nullptr, 0, "Duplex", &option), S_OK);
  EXPECT_STREQ(option, "None");

  // Lists that do not end inside the bytes given, odd lists and bad flags.
  const std::string unterminated = "Duplex\0None";  // no terminator at all inside the bytes
  std::vector<char> exact(unterminated.begin(), unterminated.end());
  EXPECT_EQ(ui_->SetOptions(object_, SETOPTIONS_FLAG_KEEP_CONFLICT, exact.data(), static_cast<DWORD>(exact.size()),
                            &result),
            E_INVALIDARG);
  // 12 bytes cover both names with their zeros but not the closing one. The literal does have a
  // zero at byte 13, so accepting this list would mean the callback had read beyond the size
  // given.
  EXPECT_EQ(ui_->SetOptions(object_, SETOPTIONS_FLAG_KEEP_CONFLICT, "Duplex\0None\0", 12, &result), E_INVALIDARG);
  // A feature name with no option after it.
  EXPECT_EQ(ui_->SetOptions(object_, SETOPTIONS_FLAG_KEEP_CONFLICT, "Duplex\0\0", 8, &result), E_INVALIDARG);
  // The literal is split because a 1 right after the zero escape would be taken into it as one
  // octal character. The list is well formed, 10 + 2 + 1 bytes; it is the value 1 that the feature
  // does not offer.
  EXPECT_EQ(ui_->SetOptions(object_, SETOPTIONS_FLAG_KEEP_CONFLICT, "%PSMemory\0" "1\0\0", 13, &result), E_INVALIDARG);
  // Exactly one of the two conflict flags must be set. 3 sets both and 0 neither, and each is
  // refused with a list that is otherwise good.
  EXPECT_EQ(ui_->SetOptions(object_, 3, "Duplex\0None\0\0", 13, &result), E_INVALIDARG);
  EXPECT_EQ(ui_->SetOptions(object_, 0, "Duplex\0None\0\0", 13, &result), E_INVALIDARG);
  EXPECT_EQ(ui_->SetOptions(nullptr, SETOPTIONS_FLAG_KEEP_CONFLICT, "Duplex\0None\0\0", 13, &result), E_INVALIDARG);
  ASSERT_EQ(helper_->GetOption(nullptr, 0, "Duplex", &option), S_OK);
  EXPECT_STREQ(option, "None");
}

TEST_F(UiTest, ConstraintListsOfTheCurrentSettings) {
  DWORD result = 0, needed = 0;
  // Env10 is only the preparation: it rules out both two-sided options, which the calls below must
  // report from the current settings.
  ASSERT_EQ(ui_->SetOptions(object_, SETOPTIONS_FLAG_KEEP_CONFLICT, "PageSize\0Env10\0", 16, &result), S_OK);
  std::vector<char> list(64);
  ASSERT_EQ(ui_->EnumConstrainedOptions(object_, 0, "Duplex", list.data(), 64, &needed), S_OK);
  // After a successful call needed holds the number of bytes written, 15 + 13 + 1 = 29. The rest
  // of the 64-byte buffer is not part of the list.
  EXPECT_EQ(std::string(list.data(), needed), std::string("DuplexNoTumble\0DuplexTumble\0\0", 29));
  ASSERT_EQ(ui_->WhyConstrained(object_, 0, "Duplex", "DuplexTumble", list.data(), 64, &needed), S_OK);
  EXPECT_EQ(std::string(list.data(), needed), std::string("PageSize\0Env10\0\0", 16));
  DWORD type = 0;
  ASSERT_EQ(ui_->GetGlobalAttribute(object_, 0, "ModelName", &type, reinterpret_cast<PBYTE>(list.data()), 64, &needed),
            S_OK);
  EXPECT_STREQ(list.data(), "Quorvel P7410 PS");
  // Answers E_NOTIMPL before looking at its arguments, as the null session shows.
  EXPECT_EQ(ui_->QuerySimulationSupport(nullptr, 1, nullptr, 0, &needed), E_NOTIMPL);
}

// ---- A core driver instance ---------------------------------------------------------------

TEST_F(CoreTest, AnInstanceOverEachShippedDataFileHasTheHelperOfItsKind) {
  struct Case {
    const char* file;
    CoreKind kind;
    const char* duplex;  // the default option
    // Double-terminated list with its length spelled out, since it has zeros inside: 7 + 9 + 1 =
    // 17 for the GPD and 7 + 15 + 1 = 23 for the PPD.
    std::string change;  // another option, as the UI callback takes it
  } cases[] = {
      {"P7410.gpd", CoreKind::kUnidrv, "NONE", std::string("Duplex\0VERTICAL\0\0", 17)},
      {"P7410.ppd", CoreKind::kPscript, "None", std::string("Duplex\0DuplexNoTumble\0\0", 23)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CoreDriverInstance core(ShippedFile(c.file), u"P7410", 40);
    ASSERT_TRUE(core.Ok()) << core.Error();
    EXPECT_EQ(core.Status(), S_OK);
    EXPECT_EQ(core.Error(), "");
    ASSERT_NE(core.Data(), nullptr);
    EXPECT_EQ(core.Data()->Kind(), c.kind);
    const bool ps = c.kind == CoreKind::kPscript;
    EXPECT_EQ(core.PS() != nullptr, ps);
    EXPECT_EQ(core.Uni() != nullptr, !ps);
    ASSERT_NE(core.Helper(), nullptr);
    // Helper() is the common base of whichever of the two exists. The cast gives both branches of
    // the conditional a shared type.
    EXPECT_EQ(core.Helper(), ps ? static_cast<IPrintCoreHelper*>(core.PS()) : core.Uni());
    ASSERT_NE(core.UI(), nullptr);
    ASSERT_NE(core.UIObject(), nullptr);

    // The default DEVMODE, with room for the plug-ins' parts.
    ASSERT_NE(core.Devmode(), nullptr);
    EXPECT_EQ(std::u16string(core.Devmode()->dmDeviceName), u"P7410");
    EXPECT_EQ(core.Devmode()->dmDriverExtra, sizeof(CorePrivatePart) + 40);
    EXPECT_EQ(core.DevmodeSize(), 220u + sizeof(CorePrivatePart) + 40);
    EXPECT_EQ(Option(core.Helper(), "Duplex", core.Devmode(), core.DevmodeSize()), c.duplex);

    // The helper and the UI callback work on that one DEVMODE.
    DWORD result = 99;
    ASSERT_EQ(core.UI()->SetOptions(core.UIObject(), SETOPTIONS_FLAG_KEEP_CONFLICT, c.change.data(),
                                    static_cast<DWORD>(c.change.size()), &result),
              S_OK);
    // Cuts the option out of the list: 7 skips the name and its zero, and 9 also takes off the two
    // zeros at the end. 17 - 9 = 8 leaves VERTICAL, 23 - 9 = 14 leaves DuplexNoTumble.
    EXPECT_EQ(Option(core.Helper(), "Duplex"), c.change.substr(7, c.change.size() - 9));
    EXPECT_NE(core.Devmode()->dmDuplex, DMDUP_SIMPLEX);

    // Over data already loaded.
    CoreDriverInstance again(core.Data(), u"Another queue");
    ASSERT_TRUE(again.Ok()) << again.Error();
    EXPECT_EQ(again.Data(), core.Data());
    EXPECT_EQ(std::u16string(again.Devmode()->dmDeviceName), u"Another queue");
    EXPECT_EQ(again.DevmodeSize(), 220u + sizeof(CorePrivatePart));
    EXPECT_EQ(Option(again.Helper(), "Duplex"), c.duplex);
  }
}

TEST(CoreInstanceTest, DataThatCannotBeReadIsReportedAndNothingIsMade) {
  namespace fs = std::filesystem;
  const fs::path bad = qvplat::MachineRoot() / "coredrv-bad.gpd";  // inside the test's machine
  std::ofstream(bad, std::ios::binary) << "*GPDSpecVersion: \"1.0\"\n*Feature: F\n*Option: A\n";
  struct Case {
    std::u16string file;
    std::string expected;
  } cases[] = {
      {qvplat::FromUtf8(bad.string()), bad.string() + ":2: feature F needs a block"},
      {u"C:\\no\\such.gpd", "cannot read"},
  };
  for (const Case& c : cases) {
    CoreDriverInstance core(c.file, u"P7410");
    EXPECT_FALSE(core.Ok()) << c.expected;
    // Unreadable and malformed files share one status; only the text of Error() tells them apart.
    // The constructor does not throw, so callers have to ask Ok() before they use the accessors,
    // which give null or 0 here.
    EXPECT_EQ(core.Status(), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    EXPECT_NE(core.Error().find(c.expected), std::string::npos) << core.Error();
    EXPECT_EQ(core.Data(), nullptr);
    EXPECT_EQ(core.Devmode(), nullptr);
    EXPECT_EQ(core.DevmodeSize(), 0u);
    EXPECT_EQ(core.Helper(), nullptr);
    EXPECT_EQ(core.UI(), nullptr);
    EXPECT_EQ(core.UIObject(), nullptr);
  }
  std::error_code ec;
  // The overload with an error code does not throw, so a failed removal cannot end the test early.
  fs::remove(bad, ec);

  // Missing data is a caller's mistake and gets E_INVALIDARG, in contrast to the status for a bad
  // file, but there is an error text all the same.
  CoreDriverInstance none(std::shared_ptr<const CoreDriverData>(), u"P7410");
  EXPECT_FALSE(none.Ok());
  EXPECT_EQ(none.Status(), E_INVALIDARG);
  EXPECT_FALSE(none.Error().empty());
  EXPECT_EQ(none.Helper(), nullptr);
}

}  // namespace
