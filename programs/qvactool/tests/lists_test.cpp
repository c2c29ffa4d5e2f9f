// The access-point list: its columns' shares of the list, a row per network
// of the scan with its security's text and its signal's picture centred in
// the signal column, and the entry's index behind each row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Lists.h"
#include "akapp.h"
#include "qvplat/windows.h"
#include "wizard_machine.h"

namespace {

using namespace qvactool;

// Builds the access-point list as a real control in a visible host window and reads it back
// through list calls and through pixels on the screen. Make creates the window first and then its
// columns; rows follow, one at a time through AddAp or from a whole scan through Fill. Each row
// carries its entry's index as item data, which leads a selection back to the scan. The lists are
// locals of the tests, so they are gone before TearDown destroys the host they were children of.
class ApListTest : public qvactool_test::WizardMachine {
 protected:
  void SetUp() override {
    WizardMachine::SetUp();
    // A fatal failure here keeps the test body from running without a parent window.
    ASSERT_TRUE(host_.CreateEx(0, nullptr, u"Host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 760, 260), nullptr, 0));
  }
  void TearDown() override {
    host_.DestroyWindow();
    // Frees the temporary wrappers MFC makes for handles it has no object for; no idle loop runs
    // here to do it.
    AfxDeleteTempObjects();
    WizardMachine::TearDown();
  }
  void Make(CSelectAPList& list, const CRect& at) {
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDRAWFIXED,
                            at, &host_, 1114));
    // Has to follow Create, as the columns are added to the window and sized from its width.
    list.InitColumns();
  }
  CWnd host_;
};

TEST_F(ApListTest, TheColumnsTakeTheirSharesOfTheListAndThePicturesAreLoaded) {
  const struct {
    CRect at;
    // The first column gets half of 730, which is 365; the three together take 696 and leave 34
    // pixels of the list free.
    std::vector<int> widths;
  } cases[] = {
      {CRect(0, 0, 730, 200), {365, 222, 109}},
      {CRect(0, 0, 0, 0), {370, 236, 110}},  // no size yet: the fixed widths
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at.Width());
    CSelectAPList list;
    Make(list, c.at);
    const struct {
      const char16_t* heading;
      int format;
    } columns[] = {{u"Network name (SSID)", LVCFMT_LEFT}, {u"Security", LVCFMT_LEFT}, {u"Signal", LVCFMT_CENTER}};
    for (int i = 0; i < 3; ++i) {
      WCHAR text[64] = {};
      LVCOLUMNW col{};
      // GetColumn fills just the fields named in the mask, and the heading goes into the buffer
      // supplied here.
      col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
      col.pszText = text;
      col.cchTextMax = 64;
      ASSERT_TRUE(list.GetColumn(i, &col));
      EXPECT_EQ(col.cx, c.widths[static_cast<size_t>(i)]);
      // The format word can carry other flags besides the alignment, so these are masked off
      // before comparing.
      EXPECT_EQ(col.fmt & LVCFMT_JUSTIFYMASK, columns[i].format);
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), columns[i].heading);
    }
    CImageList* pictures = list.GetImageList(LVSIL_SMALL);
    ASSERT_NE(pictures, nullptr);
    EXPECT_EQ(pictures->GetImageCount(), 3);
    int cx = 0, cy = 0;
    ASSERT_TRUE(pictures->GetIconSize(&cx, &cy));
    EXPECT_EQ(cx, 24);
    EXPECT_EQ(cy, 24);
    // Removes the window before the next case creates another with the same control id.
    list.DestroyWindow();
  }
}

// The pictures are three rising bars, as many lit as the signal is strong;
// the first bar is lit in each. A quality outside the three draws nothing.
TEST_F(ApListTest, EachRowShowsItsSignalsPictureCentredAndNoneForAQualityOutsideTheThree) {
  const COLORREF white = GetSysColor(COLOR_WINDOW), unlit = RGB(210, 210, 210);
  const struct {
    // The scale runs downwards: 1 is the strongest signal with the last bar lit, 3 the weakest.
    // The picture index is the quality less one, so 3 gives picture 2, and anything outside 1 to 3
    // gives -1.
    int32_t quality;
    int image;
    COLORREF first, last;  // the first and the last bar's colour
  } cases[] = {
      {1, 0, RGB(46, 160, 67), RGB(46, 160, 67)},
      {2, 1, RGB(232, 160, 0), unlit},
      {3, 2, RGB(214, 48, 40), unlit},
      {0, -1, white, white},
      {4, -1, white, white},
      {-7, -1, white, white},
  };
  CSelectAPList list;
  Make(list, CRect(10, 10, 740, 250));
  for (const auto& c : cases) {
    ApInfo ap;
    // The distance from the start of the table is the row number; as one digit it makes the names
    // Net 0 to Net 5.
    ap.ssid = u"Net " + std::u16string(1, static_cast<char16_t>(u'0' + (&c - cases)));
    ap.security = 3;
    ap.linkQuality = c.quality;
    ASSERT_EQ(list.AddAp(ap, static_cast<int>(&c - cases)), static_cast<int>(&c - cases));
  }
  // Paints at once. The pixels are read from the screen below, and no message loop runs here to
  // deliver a pending paint.
  list.RedrawWindow();
  HDC dc = GetDC(list.m_hWnd);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    const int row = static_cast<int>(&c - cases);
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iSubItem = 2;
    ASSERT_TRUE(list.GetItem(&item));
    EXPECT_EQ(item.iImage, c.image);
    EXPECT_EQ(list.GetItemText(row, 1), CString(u"WPA2-PSK-AES"));
    CRect cell;
    // With a signal column 109 wide, the 24-pixel picture leaves 85, so it starts 42 pixels into
    // the cell.
    ASSERT_TRUE(list.GetSubItemRect(row, 2, LVIR_BOUNDS, cell));
    // Centred: the picture's left edge halfway across what the cell leaves.
    const int left = cell.left + (cell.Width() - 24) / 2, bottom = cell.top + 20;
    // The bars reach from pixel 3 to pixel 20 of the picture. Testing both edges and the white
    // pixels just outside makes a shift by one pixel fail.
    EXPECT_EQ(GetPixel(dc, left + 3, bottom), c.first);
    EXPECT_EQ(GetPixel(dc, left + 20, bottom), c.last);
    EXPECT_EQ(GetPixel(dc, left + 2, bottom), white);
    EXPECT_EQ(GetPixel(dc, left + 21, bottom), white);
  }
  ReleaseDC(list.m_hWnd, dc);
  if (const char* out = std::getenv("QV_SCREENSHOT_DIR"))
    qvplat::WriteWindowPng(host_.m_hWnd, std::string(out) + "/actool_aplist_signal.png");
}

TEST_F(ApListTest, RowsComeFromTheScanAndLeadBackToTheirEntry) {
  ApSearch search;
  // Four entries are announced, but the second has an empty name and makes no row. Names come with
  // and without quotes, and both kinds have to end up bare.
  ASSERT_TRUE(search.TakeReply({u"DATASTATUS=1", u"FINDDATANUM=4", u"DATA 0 SSID=\"Office\"",
                                u"DATA 0 Encryption Mode=3", u"DATA 0 Link Quality=1", u"DATA 1 SSID=\"\"",
                                u"DATA 1 Encryption Mode=0", u"DATA 1 Link Quality=1", u"DATA 2 SSID=Guests",
                                u"DATA 2 Encryption Mode=0", u"DATA 2 Link Quality=2", u"DATA 3 SSID=Lab",
                                u"DATA 3 Encryption Mode=1", u"DATA 3 Link Quality=3"}));
  CSelectAPList list;
  Make(list, CRect(0, 0, 730, 200));
  list.Fill(search);
  ASSERT_EQ(list.GetItemCount(), 3);
  const struct {
    const char16_t *ssid, *security;
  } rows[] = {{u"Office", u"WPA2-PSK-AES"}, {u"Guests", u"No Security"}, {u"Lab", u"WEP"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list.GetItemText(i, 0), CString(rows[i].ssid));
    EXPECT_EQ(list.GetItemText(i, 1), CString(rows[i].security));
    // The index counts the entries kept, not the numbers in the reply: Lab is DATA 3 there but has
    // index 2 here.
    EXPECT_EQ(list.GetItemData(i), static_cast<DWORD_PTR>(i));
  }
  EXPECT_EQ(list.FindSsid(u"Lab"), 2);
  EXPECT_EQ(list.FindSsid(u"lab"), -1) << "names are compared with their case";
  ApInfo ap;
  EXPECT_FALSE(list.GetSelectedAp(search, &ap)) << "nothing selected";
  list.SelectItem(2);
  ASSERT_TRUE(list.GetSelectedAp(search, &ap));
  EXPECT_EQ(ap.ssid, u"Lab");
  EXPECT_EQ(ap.linkQuality, 3);
  // Changes the local copy; the scan keeps its own entry, so the second Fill below still yields
  // three rows.
  ap.security = 5;
  EXPECT_EQ(list.AddAp(ap, 3), -1) << "a security the list has no text for makes no row";
  list.Fill(search);
  EXPECT_EQ(list.GetItemCount(), 3) << "a second fill starts afresh";
}

}  // namespace
