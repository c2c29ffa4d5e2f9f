// The plug-in's DeviceCapabilities answers over the installed P7410: the
// lists and values from its description, the two passes (the first from
// the cache only), the cache entries and what a damaged entry cannot do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DevCaps.h"
#include "DevCapsClasses.h"
#include "DxdSingleton.h"
#include "MockDeviceModelMgr.h"
#include "Form.h"
#include "HostFlag.h"
#include "UserRegistry.h"
#include "devcaps_fixture.h"
#include "installed_p7410.h"
#include "qvdrvinst/DriverInstall.h"

namespace {

using namespace Kzpf;

using DevCapsTest = devcapstest::DevCapsFixture;
using devcapstest::Name24;
using devcapstest::Name64;

TEST_F(DevCapsTest, ListsAndValuesComeFromTheDescription) {
  CDevCaps_Handler handler(Manager(), false, printer(), true);
  const auto papers = List<WORD>(handler, DC_PAPERS, 2);
  ASSERT_FALSE(papers.empty());
  EXPECT_EQ(papers[0], DMPAPER_A4);
  const auto sizes = List<POINT>(handler, DC_PAPERSIZE, 8);
  ASSERT_EQ(sizes.size(), papers.size()) << "one object, one list";
  // Rounded, not cut: A4's 9921 x 14031 (1/1200 inch) is 2099.9 x 2969.9.
  EXPECT_EQ(sizes[0].x, 2100);
  EXPECT_EQ(sizes[0].y, 2970);
  const auto names = List<Name64>(handler, DC_PAPERNAMES, 128);
  ASSERT_EQ(names.size(), papers.size());
  EXPECT_EQ(std::u16string(names[0].text), u"A4");
  const auto bins = List<WORD>(handler, DC_BINS, 2);
  const auto binNames = List<Name24>(handler, DC_BINNAMES, 48);
  ASSERT_EQ(bins.size(), binNames.size());
  ASSERT_GE(bins.size(), 2u);
  EXPECT_EQ(bins[0], 7) << "Auto Select's *DdmMap:";
  EXPECT_EQ(bins[1], 1);
  EXPECT_EQ(std::u16string(binNames[1].text), u"Tray 1");
  const auto resolutions = List<LONG>(handler, DC_ENUMRESOLUTIONS, 8);
  EXPECT_EQ(resolutions, (std::vector<LONG>{600, 600, 1200, 1200}));
  DWORD value = 0;
  ASSERT_TRUE(handler.Query(false, DC_ORIENTATION, nullptr, &value)) << "a constant answers in the first pass";
  EXPECT_EQ(value, 90u);
  ASSERT_TRUE(handler.Query(false, DC_TRUETYPE, nullptr, &value));
  EXPECT_EQ(value, static_cast<DWORD>(DCTT_BITMAP | DCTT_DOWNLOAD | DCTT_SUBDEV));
  ASSERT_TRUE(handler.Query(true, DC_COLORDEVICE, nullptr, &value));
  EXPECT_EQ(value, 0u) << "the P7410 is monochrome";
  EXPECT_FALSE(handler.Query(true, DC_COPIES, nullptr, &value)) << "the core driver's";
  CDevCaps_Handler postScript(Manager(), true, printer(), true);
  EXPECT_FALSE(postScript.Query(true, DC_BINS, nullptr, &value)) << "not the plug-in's under Pscript";
}

// Whether copies are collated under Pscript depends on where the printer
// keeps a job: collated (1) unless the driver spools no metafile and the
// printer has neither hard disk nor RAM disk. A setting the printer's
// description does not hold counts as "False" for the metafile spooling and
// the RAM disk, "True" for the hard disk. Unidrv collates always.
TEST_F(DevCapsTest, CollationUnderPscriptFollowsTheMetafileSpoolingAndThePrintersDisks) {
  using ::testing::_;
  using ::testing::An;
  using ::testing::DoAll;
  using ::testing::Return;
  using ::testing::SetArgReferee;
  constexpr const char* kAbsent = nullptr;
  const struct {
    const char *metafile, *hardDisk, *ramDisk;
    DWORD collate;
  } rows[] = {
      {"False", "False", "False", 0}, {"True", "False", "False", 1}, {"False", "True", "False", 1},
      {"False", "False", "True", 1},  {kAbsent, "False", kAbsent, 0}, {"False", kAbsent, "False", 1},
      {"false", "False", "False", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << (row.metafile ? row.metafile : "-") << " " << (row.hardDisk ? row.hardDisk : "-")
                                    << " " << (row.ramDisk ? row.ramDisk : "-"));
    ::testing::NiceMock<datamgrtest::MockDeviceModelMgr> settings;
    ON_CALL(settings, GetValue(_, An<std::string&>())).WillByDefault(Return(E_FAIL));
    const std::pair<const char*, const char*> values[] = {
        {"%MetafileSpooling", row.metafile}, {"HardDisk", row.hardDisk}, {"RamDisk", row.ramDisk}};
    for (const auto& [feature, value] : values) {
      if (value != nullptr)
        ON_CALL(settings, GetValue(std::string(feature), An<std::string&>()))
            .WillByDefault(DoAll(SetArgReferee<1>(std::string(value)), Return(S_OK)));
    }
    CDevCaps_Handler handler(&settings, true, printer(), true);
    DWORD value = 12345;
    EXPECT_FALSE(handler.Query(false, DC_COLLATE, nullptr, &value)) << "computed in the second pass only";
    ASSERT_TRUE(handler.Query(true, DC_COLLATE, nullptr, &value));
    EXPECT_EQ(value, row.collate);
    DWORD unidrv = 12345;
    ASSERT_TRUE(CDevCaps_Handler(&settings, false, printer(), true).Query(false, DC_COLLATE, nullptr, &unidrv));
    EXPECT_EQ(unidrv, 1u);
  }
}

// The first pass answers only from a valid entry: the user's copy of the
// printer's long-lived answer, carrying the printer entry's stamp, and never
// from one whose data do not hold its count.
TEST_F(DevCapsTest, TheFirstPassAnswersOnlyFromAWholeValidEntry) {
  CDevCaps_Handler printerRefresh(Manager(), false, printer(), true);
  printerRefresh.UpdateLongTimeCaches(kDevCapsRefreshAll, std::size(kDevCapsRefreshAll), 1, false);
  CDevCaps_Handler handler(Manager(), false, printer(), true);
  DWORD count = 0;
  EXPECT_FALSE(handler.Query(false, DC_PAPERS, nullptr, &count)) << "the user has no copy yet";
  const auto computed = List<WORD>(handler, DC_PAPERS, 2);
  ASSERT_FALSE(computed.empty());
  CDevCaps_Handler later(Manager(), false, printer(), true);
  const auto cached = List<WORD>(later, DC_PAPERS, 2, false);
  EXPECT_EQ(cached, computed) << "the next handler's first pass reads the user's copy";
  // The copy's data cut short: its count would read past them.
  std::vector<BYTE> shorter(2);
  ASSERT_TRUE(WriteUserPrinterData(printer(), GetDriverRegKeyPath(printer()),
                                   u"DriverSettings\\Capabilities\\DC_PAPERS_LONGTIME", u"Data", shorter.data(), 2));
  std::vector<WORD> buffer(computed.size() + 4, 0xEEEE);
  DWORD answer = 0;
  EXPECT_FALSE(CDevCaps_Handler(Manager(), false, printer(), true).Query(false, DC_PAPERS, buffer.data(), &answer));
  EXPECT_EQ(buffer[0], 0xEEEE) << "nothing copied from the damaged entry";
}

// A value the description does not hold is the caller's own DWORD: it is
// answered, and not kept for the next caller.
TEST_F(DevCapsTest, AnUnreadableStapleAnswerIsNotCached) {
  CDevCaps_Handler handler(Manager(), false, printer(), true);
  DWORD value = 12345;
  ASSERT_TRUE(handler.Query(true, DC_STAPLE, nullptr, &value));
  EXPECT_EQ(value, 12345u) << "the P7410 has no finisher setting";
  DWORD stored = 0;
  for (const char16_t* key : {u"DriverSettings\\Capabilities\\DC_STAPLE", u"DriverSettings\\Capabilities\\DC_STAPLE_LONGTIME"})
    EXPECT_FALSE(ReadUserPrinterDword(printer(), GetDriverRegKeyPath(printer()), key, u"Result", &stored));
  EXPECT_FALSE(CDevCaps_Handler(Manager(), false, printer(), true).Query(false, DC_STAPLE, nullptr, &value));
}

// A handler answers a question it answered a moment ago from what it kept,
// without the store; only whole answers it read or computed from the
// settings are kept.
TEST_F(DevCapsTest, AHandlerKeepsItsRecentWholeAnswers) {
  CDevCaps_Handler(Manager(), false, printer(), true)
      .UpdateLongTimeCaches(kDevCapsRefreshAll, std::size(kDevCapsRefreshAll), 1, false);
  CDevCaps_Handler handler(Manager(), false, printer(), true);
  const auto papers = List<WORD>(handler, DC_PAPERS, 2);
  ASSERT_FALSE(papers.empty());
  DWORD bins = 0;
  ASSERT_TRUE(handler.Query(true, DC_BINS, nullptr, &bins)) << "a count only";
  DWORD staple = 12345;
  ASSERT_TRUE(handler.Query(true, DC_STAPLE, nullptr, &staple));
  // Every stored answer gone, the user's and the printer's.
  std::u16string key;
  ASSERT_TRUE(GetPrinterRegKeyPath(printer(), GetDriverRegKeyPath(printer()), &key));
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, (key + u"\\DriverSettings\\Capabilities").c_str()), ERROR_SUCCESS);
  ASSERT_EQ(DeletePrinterKeyW(printer(), u"DriverSettings\\Capabilities"), static_cast<DWORD>(ERROR_SUCCESS));

  EXPECT_EQ(List<WORD>(handler, DC_PAPERS, 2, false), papers) << "kept by the handler";
  std::vector<WORD> buffer(bins + 4, 0xEEEE);
  DWORD answer = 0;
  EXPECT_FALSE(handler.Query(false, DC_BINS, buffer.data(), &answer)) << "a kept count holds no items";
  EXPECT_EQ(buffer[0], 0xEEEE);
  EXPECT_TRUE(handler.Query(false, DC_BINS, nullptr, &answer));
  EXPECT_EQ(answer, bins);
  EXPECT_FALSE(handler.Query(false, DC_STAPLE, nullptr, &answer)) << "the caller's own value is not kept";
}

// The paper lists hold only while the spooler's forms are as they were: a
// form added makes the user's copy and the printer's entry stale until the
// papers are computed again.
TEST_F(DevCapsTest, APaperListHoldsOnlyWhileTheFormsStayAsTheyWere) {
  CDevCaps_Handler(Manager(), false, printer(), true)
      .UpdateLongTimeCaches(kDevCapsRefreshAll, std::size(kDevCapsRefreshAll), 1, false);
  // Each handler asks as the plug-in does: the first pass, then, when that
  // has no answer, the second.
  auto asked = [&](CDevCaps_Handler& handler) {
    DWORD count = 0;
    return handler.Query(false, DC_PAPERS, nullptr, &count) ? std::vector<WORD>{} : List<WORD>(handler, DC_PAPERS, 2);
  };
  CDevCaps_Handler first(Manager(), false, printer(), true);
  const auto computed = asked(first);
  ASSERT_FALSE(computed.empty());
  DWORD count = 0;
  ASSERT_TRUE(CDevCaps_Handler(Manager(), false, printer(), true).Query(false, DC_PAPERS, nullptr, &count));

  FORM_INFO_1W form{FORM_USER, const_cast<LPWSTR>(u"Bench card"), {100000, 150000}, {0, 0, 100000, 150000}};
  ASSERT_TRUE(AddFormW(printer(), 1, reinterpret_cast<LPBYTE>(&form))) << GetLastError();
  // A forms database written this very moment is not trusted yet either.
  for (int i = 0; i < 200; ++i) {
    CDevCaps_Handler handler(Manager(), false, printer(), true);
    EXPECT_FALSE(handler.Query(false, DC_PAPERS, nullptr, &count)) << "the copy from before the new form";
    if (!handler.Cache().IsFormCheckPending()) break;
    Sleep(5);
  }
  CDevCaps_Handler again(Manager(), false, printer(), true);
  EXPECT_FALSE(asked(again).empty()) << "computed again";
  EXPECT_TRUE(CDevCaps_Handler(Manager(), false, printer(), true).Query(false, DC_PAPERS, nullptr, &count))
      << "the new copy holds";
}

// Another machine's printer never answers papers from long-lived entries
// (its forms are not this machine's); a local one does.
class KnownCache : public CDevCapsCache {
 public:
  using CDevCapsCache::CDevCapsCache;
  bool IsLocalPrinter() override { return local; }
  bool local = true;
};

TEST_F(DevCapsTest, APrinterOfAnotherMachineComputesItsPapers) {
  ASSERT_TRUE(qvplat::AddPrinterConnectionForDriver(u"\\\\server\\P7410", qvdrvinst::kDriverName));
  HANDLE remote = nullptr;
  std::u16string name = u"\\\\server\\P7410";
  ASSERT_TRUE(OpenPrinterW(name.data(), &remote, nullptr));
  EXPECT_FALSE(CDevCapsCache(remote, true).IsLocalPrinter());
  ClosePrinter(remote);
  EXPECT_TRUE(CDevCapsCache(printer(), true).IsLocalPrinter());

  CDevCaps_Handler(Manager(), false, printer(), true)
      .UpdateLongTimeCaches(kDevCapsRefreshAll, std::size(kDevCapsRefreshAll), 1, false);
  // The first pass, then the second, as the plug-in asks: the user's copy.
  CDevCaps_Handler first(Manager(), false, printer(), true);
  DWORD none = 0;
  ASSERT_FALSE(first.Query(false, DC_PAPERS, nullptr, &none));
  ASSERT_FALSE(List<WORD>(first, DC_PAPERS, 2).empty());
  for (bool local : {true, false}) {
    KnownCache cache(printer(), true);
    cache.local = local;
    CDevCap_PaperCaps papers(Manager(), &cache, printer());
    DWORD count = 0;
    EXPECT_EQ(papers.Query(DC_PAPERS, false, nullptr, &count), local);
  }
}

TEST_F(DevCapsTest, BinsTheSettingsHideAreNotListed) {
  struct Case {
    const char* trays;
    std::vector<WORD> bins;
  } cases[] = {{"2Tray", {7, 1, 3, 4}}, {"3Tray", {7, 1, 3, 2, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trays);
    ASSERT_TRUE(SUCCEEDED(Manager()->SetValue(std::string("TrayComposition"), std::string(c.trays))));
    CDevCaps_Handler handler(Manager(), false, printer(), true);
    EXPECT_EQ(List<WORD>(handler, DC_BINS, 2), c.bins) << "Tray 3 (2) only when installed";
  }
}

// Papers kept for later are computed with the user's own forms as they
// are now: another program's new form is read first.
TEST_F(DevCapsTest, KeepingThePapersReadsTheUsersFormsAgain) {
  CForm* shared = CForm::GetInstance(Manager());
  auto count = [&] {
    std::vector<FormRecord> forms;
    shared->GetForms(&forms, kFormListCommon | kFormListLocal, false);
    return forms.size();
  };
  const size_t before = count();
  CForm other;  // as another program holds the forms
  ASSERT_TRUE(other.Attach(Manager()));
  FormRecord label;
  label.formType = kFormTypeLocal;
  label.formName = u"Label";
  label.width = label.areaRight = 101600;
  label.length = label.areaBottom = 152400;
  ASSERT_TRUE(other.Add(label));
  EXPECT_EQ(count(), before) << "not read yet";
  CDevCaps_Handler handler(Manager(), false, printer(), true);
  ASSERT_FALSE(List<WORD>(handler, DC_PAPERS, 2).empty());
  EXPECT_EQ(count(), before + 1);
}

}  // namespace
