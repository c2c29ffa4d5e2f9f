// The common controls' classes over their controls: the list view with its
// header and image lists, the rich edit, the IP address control and the
// date-time picker.
#include <gtest/gtest.h>

#include <string>

#include "akcmnctl.h"
#include "fresh_machine.h"
#include "qvplat/windows.h"

namespace {

// Each test gets its own popup host window, and the controls under test are created as its
// children.
class CommonControlsTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    // A control's window class must be registered before Create can name it. These three flags
    // cover the list view with its header, the date-time picker and the IP address control; the
    // rich edit is not among them.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_DATE_CLASSES | ICC_INTERNET_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    ASSERT_TRUE(host_.CreateEx(0, nullptr, u"Host", WS_POPUP, CRect(0, 0, 400, 300), nullptr, 0));
  }
  void TearDown() override {
    // host_ is a member and outlives this call, so its window is destroyed by hand while the
    // machine set up in SetUp still stands.
    host_.DestroyWindow();
    AfxDeleteTempObjects();
    FreshMachine::TearDown();
  }
  CWnd host_;
};

// The arguments are item data, not row indexes. A positive result puts a after b: for 10 and 30 it
// is 20, so 30 comes first. The cast keeps the sign only while the difference fits an int.
int CALLBACK ByDataDescending(LPARAM a, LPARAM b, LPARAM) { return static_cast<int>(b - a); }

TEST_F(CommonControlsTest, AListsRowsCellsChecksAndSelectionAnswerThroughItsClass) {
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 300, 200), &host_, 5));
  // The check box style has to be on before SetCheck and GetCheck below have a box to work with.
  list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  EXPECT_EQ(list.InsertColumn(0, u"Printer", LVCFMT_LEFT, 120), 0);
  EXPECT_EQ(list.InsertColumn(1, u"Address", LVCFMT_RIGHT, 90), 1);
  CHeaderCtrl* header = list.GetHeaderCtrl();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->GetItemCount(), 2);
  CRect col;
  ASSERT_TRUE(header->GetItemRect(1, &col));
  EXPECT_EQ(col.Width(), 90);

  const char16_t* names[] = {u"P7410 first floor", u"P7410 lab", u"P7410 office"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list.InsertItem(i, names[i]), i);
    // The data 10, 20 and 30 identify the rows whatever their position and serve as the sort keys
    // further down.
    EXPECT_TRUE(list.SetItemData(i, static_cast<DWORD_PTR>(10 * (i + 1))));
  }
  // A cell longer than any first guess of a buffer comes back whole.
  const CString longAddress(std::u16string(300, u'7').c_str());
  ASSERT_TRUE(list.SetItemText(1, 1, longAddress));
  EXPECT_EQ(list.GetItemText(1, 1), longAddress);
  EXPECT_EQ(list.GetItemText(2, 1), CString()) << "a cell never set is empty";
  EXPECT_EQ(list.GetItemData(2), 30u);

  EXPECT_FALSE(list.GetCheck(0));
  ASSERT_TRUE(list.SetCheck(0));
  EXPECT_TRUE(list.GetCheck(0));
  ASSERT_TRUE(list.SetCheck(0, FALSE));
  EXPECT_FALSE(list.GetCheck(0));

  // The second value is the mask: only the selected bit changes. Without LVS_SINGLESEL the second
  // call adds to the selection instead of moving it.
  list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(list.GetSelectedCount(), 2u);
  std::vector<int> selected;
  // The position is null when nothing is selected and becomes null after the last selected row, so
  // one test covers the empty list and the end.
  for (POSITION pos = list.GetFirstSelectedItemPosition(); pos;) selected.push_back(list.GetNextSelectedItem(pos));
  EXPECT_EQ(selected, (std::vector<int>{0, 2}));

  // The keys 10, 20, 30 become 30, 20, 10, so the rows turn round and text and data move together.
  ASSERT_TRUE(list.SortItems(ByDataDescending, 0));
  EXPECT_EQ(list.GetItemText(0, 0), CString(u"P7410 office"));
  EXPECT_EQ(list.GetItemData(0), 30u);

  CRect row, label;
  ASSERT_TRUE(list.GetItemRect(1, &row, LVIR_BOUNDS));
  ASSERT_TRUE(list.GetSubItemRect(1, 1, LVIR_BOUNDS, label));
  EXPECT_EQ(label.left, row.left + 120) << "the second column starts where the first ends";
  EXPECT_EQ(list.HitTest(CPoint(row.left + 5, row.top + 2)), 1);

  CImageList images;
  ASSERT_TRUE(images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 2));
  EXPECT_EQ(list.SetImageList(&images, LVSIL_SMALL), nullptr);
  ASSERT_NE(list.GetImageList(LVSIL_SMALL), nullptr);
  // The handles are compared, so the check does not depend on which object wraps the list.
  EXPECT_EQ(list.GetImageList(LVSIL_SMALL)->GetSafeHandle(), images.GetSafeHandle());
  // A list view without LVS_SHAREIMAGELISTS destroys its image lists along with itself. This one
  // belongs to `images`, so it is taken back before the window goes.
  list.SetImageList(nullptr, LVSIL_SMALL);
  list.DestroyWindow();
}

TEST_F(CommonControlsTest, AnImageListIsOwnedUntilItIsDetached) {
  CImageList images;
  ASSERT_TRUE(images.Create(16, 16, ILC_COLOR24, 1, 1));
  EXPECT_FALSE(images.Create(8, 8, ILC_COLOR24, 1, 1)) << "an object holds one list";
  CClientDC dc(&host_);
  CBitmap strip;
  ASSERT_TRUE(strip.CreateCompatibleBitmap(&dc, 32, 16));
  // The cast picks the overload that takes a mask bitmap over the one that takes a mask colour.
  // The result is the index of the first image added, 0 in an empty list.
  EXPECT_EQ(images.Add(&strip, static_cast<CBitmap*>(nullptr)), 0);
  EXPECT_EQ(images.GetImageCount(), 2) << "a bitmap twice the width brings two images";
  int cx = 0, cy = 0;
  ASSERT_TRUE(images.GetIconSize(&cx, &cy));
  EXPECT_EQ(cx, 16);
  // Detach gives the handle to the caller and leaves the object empty, so DeleteImageList then has
  // nothing to delete.
  HIMAGELIST h = images.Detach();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(images.GetSafeHandle(), nullptr);
  EXPECT_FALSE(images.DeleteImageList());
  {
    CImageList again;
    // Attach passes ownership to `again`, whose destructor ends the list at the closing brace.
    ASSERT_TRUE(again.Attach(h));
  }
  EXPECT_FALSE(ImageList_Destroy(h)) << "the object that held it destroyed it";
}

TEST_F(CommonControlsTest, RichEditAddressAndDateControlsAnswerThroughTheirClasses) {
  ASSERT_NE(LoadLibraryW(u"riched20.dll"), nullptr) << "the rich edit's class comes with its module";
  CRichEditCtrl edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(0, 0, 200, 80), &host_, 6));
  edit.SetWindowText(u"Quorvel printer P7410");
  EXPECT_EQ(edit.GetTextLength(), 21);
  // Ranges include the start and exclude the end: 8 to 15 is seven characters. An end of -1 means
  // the end of the text.
  EXPECT_EQ(edit.GetTextRange(8, 15), CString(u"printer"));
  EXPECT_EQ(edit.GetTextRange(16, -1), CString(u"P7410"));
  EXPECT_EQ(edit.GetTextRange(5, 5), CString());
  edit.SetSel(8, 15);
  LONG from = 0, to = 0;
  edit.GetSel(from, to);
  EXPECT_EQ(from, 8);
  EXPECT_EQ(to, 15);
  CHARFORMATW bold{};
  bold.dwMask = CFM_BOLD;
  bold.dwEffects = CFE_BOLD;
  EXPECT_TRUE(edit.SetSelectionCharFormat(bold));
  // Zeroed first, so a bold bit can only have come from the control.
  CHARFORMATW read{};
  edit.GetSelectionCharFormat(read);
  EXPECT_TRUE(read.dwEffects & CFE_BOLD);
  // The selection is still 8 to 15, so only "printer" is replaced.
  edit.ReplaceSel(u"laser");
  CString text;
  edit.GetWindowText(text);
  EXPECT_EQ(text, CString(u"Quorvel laser P7410"));

  CIPAddressCtrl address;
  ASSERT_TRUE(address.Create(WS_CHILD | WS_VISIBLE, CRect(0, 100, 160, 122), &host_, 7));
  EXPECT_TRUE(address.IsBlank());
  address.SetAddress(192, 168, 7, 41);
  BYTE b0 = 0, b1 = 0, b2 = 0, b3 = 0;
  EXPECT_EQ(address.GetAddress(b0, b1, b2, b3), 4);
  // A BYTE is a character type and would print as one; to_string makes it a number.
  EXPECT_EQ(std::to_string(b0) + "." + std::to_string(b1) + "." + std::to_string(b2) + "." + std::to_string(b3),
            "192.168.7.41");
  DWORD whole = 0;
  address.GetAddress(whole);
  // 192, 168, 7 and 41 are C0, A8, 07 and 29 in hexadecimal.
  EXPECT_EQ(whole, 0xC0A80729u) << "the first field is the most significant byte";
  address.ClearAddress();
  EXPECT_TRUE(address.IsBlank());

  CDateTimeCtrl date;
  ASSERT_TRUE(date.Create(WS_CHILD | WS_VISIBLE, CRect(0, 130, 160, 152), &host_, 8));
  // The third field of SYSTEMTIME is the day of the week, left 0 here; the day of the month is the
  // fourth.
  SYSTEMTIME low{2026, 1, 0, 1, 0, 0, 0, 0}, high{2026, 12, 0, 31, 0, 0, 0, 0};
  // A null end stays unlimited, and GetRange reports by its flags which ends are set.
  ASSERT_TRUE(date.SetRange(&low, nullptr));
  SYSTEMTIME gotLow{}, gotHigh{};
  EXPECT_EQ(date.GetRange(&gotLow, &gotHigh), static_cast<DWORD>(GDTR_MIN)) << "only the end that was given";
  EXPECT_EQ(gotLow.wYear, 2026);
  ASSERT_TRUE(date.SetRange(&low, &high));
  SYSTEMTIME day{2026, 12, 0, 16, 6, 30, 0, 0};
  ASSERT_TRUE(date.SetTime(&day));
  SYSTEMTIME back{};
  EXPECT_EQ(date.GetTime(&back), static_cast<DWORD>(GDT_VALID));
  EXPECT_EQ(back.wMonth, 12);
  EXPECT_EQ(back.wDay, 16);
}

}  // namespace
