// The watermark screens of the test model: the preview's page geometry and
// drag arithmetic; the watermark list over both stores; the edit dialog
// worked by a scripted user in real windows (new, edit, refused names, a
// store that fails, the preview dragged); the reconciliation the tabs run
// when they are shown; the font record read from the settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "CtrCreator.h"
#include "DspCreator.h"
#include "KzText.h"
#include "LayoutHandler.h"
#include "Menu.h"
#include "WatermarkEdit.h"
#include "WatermarkList.h"
#include "WatermarkPreview.h"
#include "WatermarkTabs.h"
#include "joboptions_model.h"
#include "qvplat/commdlg.h"
#include "qvplat/msgbox.h"
#include "test_window.h"
#include "win/prsht.h"

namespace ui = qvtest::ui;

namespace {

using Kzpf::CWaterMarkDriverList;

TEST(WatermarkPreviewGeometry, ThePaperIsFittedCentredAndTurnedWithItsOrientation) {
  const RECT a4Printable{4233, 4233, 210000 - 4233, 297000 - 4233};
  const struct Case {
    SIZE client;
    int32_t width, length;
    bool landscape;
    RECT picture;
    SIZE canvas;
  } cases[] = {
      // 210000 x 140 / 297000 is 98 (integer division).
      {{200, 150}, 210000, 297000, false, {51, 5, 149, 145}, {794, 1123}},
      {{200, 150}, 210000, 297000, true, {5, 8, 195, 142}, {1123, 794}},
      // A paper given wider than long is the same page.
      {{200, 150}, 297000, 210000, false, {51, 5, 149, 145}, {794, 1123}},
  };
  for (const Case& c : cases) {
    Kzpf::PreviewPageGeometry g;
    ASSERT_TRUE(Kzpf::ComputePreviewPageGeometry(c.client, c.width, c.length, a4Printable, c.landscape, {96, 96}, g));
    EXPECT_EQ(g.picture.left, c.picture.left) << c.landscape;
    EXPECT_EQ(g.picture.top, c.picture.top) << c.landscape;
    EXPECT_EQ(g.picture.right, c.picture.right) << c.landscape;
    EXPECT_EQ(g.picture.bottom, c.picture.bottom) << c.landscape;
    EXPECT_EQ(g.canvas.cx, c.canvas.cx);
    EXPECT_EQ(g.canvas.cy, c.canvas.cy);
    EXPECT_EQ(g.printable.left, 16) << "4.233 mm at 96 dots per inch";
  }
  // A user-written form can be 0 x 0: no page, no division by zero.
  Kzpf::PreviewPageGeometry g;
  for (const auto& [w, l] : {std::pair{0, 297000}, std::pair{210000, 0}, std::pair{0, 0}, std::pair{-5, 100}}) {
    EXPECT_FALSE(Kzpf::ComputePreviewPageGeometry({200, 150}, w, l, RECT{}, false, {96, 96}, g)) << w << "x" << l;
  }
  EXPECT_FALSE(Kzpf::ComputePreviewPageGeometry({8, 8}, 210000, 297000, RECT{}, false, {96, 96}, g)) << "no room";
}

TEST(WatermarkPreviewGeometry, ADraggedOffsetIsStoredInWholeMillimetres) {
  const struct {
    int32_t pixels;
    int dpi;
    int32_t tenths;
  } cases[] = {{10, 96, 30}, {-10, 96, -30}, {0, 96, 0}, {96, 96, 250}, {1, 96, 0}, {10, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(Kzpf::PreviewPixelsToTenths(c.pixels, c.dpi), c.tenths) << c.pixels;
  int32_t x = 0, y = 0;
  EXPECT_TRUE(Kzpf::ParsePointPair("(200,-15)", x, y));
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, -15);
  EXPECT_FALSE(Kzpf::ParsePointPair("200,15", x, y));
}

// Run as a second process by the tests below (the machine comes with the
// environment): prints the text of the user watermark whose store key
// QV_WATERMARK_KEY names, as the store holds it.
TEST(WatermarkStoreReader, PrintsTheTextOfAStoredWatermark) {
  const char* key = std::getenv("QV_WATERMARK_KEY");
  if (key == nullptr) GTEST_SKIP() << "only as the second process of a watermark test";
  HKEY opened = nullptr;
  const std::u16string path = qvplat::FromUtf8(key);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &opened), ERROR_SUCCESS);
  char16_t text[128] = {};
  DWORD size = sizeof text - sizeof(char16_t);
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExW(opened, u"wmText", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  RegCloseKey(opened);
  std::printf("stored text: %s\n", qvplat::ToUtf8(text).c_str());
}

// What a second process reads from the user store for a watermark.
std::string TextReadByAnotherProcess(const std::u16string& keyPath) {
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "QV_WATERMARK_KEY='" + qvplat::ToUtf8(keyPath) + "' '" + program +
                              "' --gtest_filter=WatermarkStoreReader.* 2>/dev/null";
  std::string output;
  if (FILE* child = popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, child) != nullptr) output += line;
    pclose(child);
  }
  const size_t at = output.find("stored text: ");
  if (at == std::string::npos) return "<nothing read>";
  const size_t end = output.find('\n', at);
  return output.substr(at + 13, end - at - 13);
}

class Watermarks : public kzjobtest::JobOptionsSession {
 protected:
  CWaterMarkDriverList& List() { return *CWaterMarkDriverList::GetInstance(&data()); }
  // A user watermark stored from the current settings.
  void StoreUser(const std::u16string& name, const std::u16string& text) {
    ASSERT_EQ(List().Load(&data(), u""), S_OK);
    ASSERT_EQ(data().SetValue(std::string("wmName"), name), S_OK);
    ASSERT_EQ(data().SetValue(std::string("wmText"), text), S_OK);
    ASSERT_EQ(List().SaveUser(&data(), name), S_OK) << qvplat::ToUtf8(name);
  }
  void SetUp() override {
    JobOptionsSession::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(List().DeleteAllUser(&data()), S_OK);
    ready_ = true;
  }
  void TearDown() override {
    if (ready_) List().DeleteAllUser(&data());
    JobOptionsSession::TearDown();
  }
  bool ready_ = false;
  // A text put in at once, as a paste does (the preview redraws once).
  void Paste(HWND edit, const std::u16string& text) {
    SetFocus(edit);
    SetWindowTextW(edit, text.c_str());
    ui::Pump();
  }
  // Boxes with Cancel are cancelled, the others acknowledged.
  static void CancelOrAcknowledge(qvplat::ScriptedMessageBoxes& boxes) {
    boxes.SetAnswerer([](const qvplat::MessageBoxShown&) { return qvplat::MessageBoxPress{IDCANCEL}; });
  }
  // The edit dialog as the tabs open it.
  INT_PTR OpenEditor(bool isNew, std::function<void(HWND)> user) {
    Set("IsNewWatermark", isNew ? "True" : "False");
    return WithUser(std::move(user), [&] { return Open("DLG_D026_EditWatermark"); });
  }
};

// The list joins both stores: predefined names first, the limit the
// predefined count and the options of "Watermark" less one; a predefined
// name is never stored and never deleted, a full store takes no new name.
TEST_F(Watermarks, TheListJoinsBothStoresAndKeepsToItsLimit) {
  EXPECT_EQ(List().GetUserLimit(&data()), 3u);
  EXPECT_EQ(List().GetLimit(&data()), 7u) << "four predefined and three of the user's";
  StoreUser(u"Second", u"B");
  StoreUser(u"First", u"A");
  std::vector<std::u16string> names;
  ASSERT_EQ(List().GetNames(names), S_OK);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Confidential", u"Draft", u"Copy", u"Date and Time", u"Second",
                                                u"First"}));
  EXPECT_EQ(List().SaveUser(&data(), u"Draft"), E_FAIL);
  EXPECT_FALSE(List().IsUserDefined(u"Draft"));
  ASSERT_EQ(List().Load(&data(), u"Draft"), S_OK);
  EXPECT_EQ(WideValue("wmText"), u"DRAFT");
  EXPECT_EQ(List().Delete(&data(), u"Draft"), E_FAIL);
  EXPECT_EQ(WideValue("wmText"), u"DRAFT") << "a refused delete leaves the current watermark";
  StoreUser(u"Third", u"C");
  EXPECT_EQ(List().GetCount(), List().GetLimit(&data()));
  ASSERT_EQ(List().Load(&data(), u"First"), S_OK);
  EXPECT_EQ(List().SaveUser(&data(), u"Fourth"), E_FAIL) << "the store is full";
  EXPECT_EQ(List().SaveUser(&data(), u"First"), S_OK) << "a stored one may be stored again";
  ASSERT_EQ(List().Delete(&data(), u"Second"), S_OK);
  EXPECT_EQ(WideValue("wmName"), u"") << "no watermark after a delete";
  ASSERT_EQ(List().GetNames(names), S_OK);
  EXPECT_EQ(std::vector<std::u16string>(names.begin() + 4, names.end()),
            (std::vector<std::u16string>{u"First", u"Third"}));
  EXPECT_EQ(List().Load(&data(), u"Nobody"), E_FAIL);
}

// The stores' own process-wide objects stay bound to the first printer the
// process met (here none); the dialogs' list is the driver's own.
TEST_F(Watermarks, TheListBelongsToTheDriverNotToTheFirstDataManager) {
  Kzpf::CWaterMarkUserDef* processWide = Kzpf::CWaterMarkUserDef::GetInstance(nullptr);
  StoreUser(u"Mine", u"MINE");
  EXPECT_TRUE(List().IsUserDefined(u"Mine"));
  if (processWide->GetKeyPath().empty()) {
    EXPECT_FALSE(processWide->Exists(u"Mine"));
  }
  EXPECT_EQ(CWaterMarkDriverList::GetInstance(&data()), &List());
}

// What the tabs do when they are shown, for a watermark a document brought
// and for one changed since it was stored; nothing is stored unasked, and
// a store that fails says so.
TEST_F(Watermarks, ShowingATabReconcilesTheCurrentWatermarkWithTheStores) {
  const std::u16string tooLong(64, u'w');  // its key name would pass the registry's 255 characters
  const struct Case {
    const char* what;
    std::u16string name;
    int press;
    bool stored;
    std::u16string after;
    const char16_t* caption;
  } cases[] = {
      {"unknown, yes", u"From a document", IDYES, true, u"From a document", u"Watermark Not Among Yours"},
      {"unknown, no", u"From a document", IDNO, false, u"", u"Watermark Not Among Yours"},
      {"unknown, the store fails", tooLong, IDYES, false, u"", u"Watermark Not Saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(List().Load(&data(), u""), S_OK);
    ASSERT_EQ(data().SetValue(std::string("wmName"), c.name), S_OK);
    qvplat::ScriptedMessageBoxes boxes;
    boxes.Press(c.press);
    boxes.Press(IDOK);
    EXPECT_EQ(Kzpf::ReconcileCurrentWatermark(&data(), nullptr), c.caption != std::u16string(u"Watermark Not Saved"));
    EXPECT_EQ(List().IsUserDefined(c.name), c.stored);
    EXPECT_EQ(WideValue("wmName"), c.after);
    ASSERT_FALSE(boxes.Shown().empty());
    EXPECT_EQ(boxes.Shown().back().caption, c.caption);
    List().DeleteAllUser(&data());
  }
  // A stored watermark changed since: OK keeps the change, Cancel takes the
  // stored one back.
  for (const int press : {IDOK, IDCANCEL}) {
    StoreUser(u"Office", u"OFFICE");
    ASSERT_EQ(data().SetValue(std::string("wmText"), std::u16string(u"CHANGED")), S_OK);
    qvplat::ScriptedMessageBoxes boxes;
    boxes.Press(press);
    EXPECT_TRUE(Kzpf::ReconcileCurrentWatermark(&data(), nullptr));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, u"Watermark Changed");
    EXPECT_EQ(WideValue("wmText"), press == IDOK ? u"CHANGED" : u"OFFICE");
    ASSERT_EQ(List().Load(&data(), u"Office"), S_OK);
    EXPECT_EQ(WideValue("wmText"), press == IDOK ? u"CHANGED" : u"OFFICE") << "what the store holds";
    List().DeleteAllUser(&data());
  }
}

// The edit dialog, worked in its window: what OK accepts and stores, and
// what it refuses with the dialog left open.
TEST_F(Watermarks, TheEditDialogStoresANewWatermarkAndRefusesWhatCannotBeStored) {
  StoreUser(u"Existing", u"OLD");
  const std::u16string tooLong(64, u'n');
  const struct Case {
    const char* what;
    std::u16string name;
    const char* kind;
    const char16_t* caption;  // the message OK gives, none when it closes
    int focusAfter;           // the item the message puts the focus on, 0 for any
  } cases[] = {
      {"a new name", u"Project X", "Text", nullptr, 0},
      {"a predefined name", u"Draft", "Text", u"Name Reserved", 0},
      {"a picture without its file", u"Logo", "Bitmap", u"Picture Missing", Kzpf::kWatermarkBitmapItem},
      {"another's name, not replaced", u"Existing", "Text", u"Replace Watermark", Kzpf::kWatermarkNameItem},
      {"a name the store cannot take", tooLong, "Text", u"Watermark Not Saved", Kzpf::kWatermarkNameItem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvplat::ScriptedMessageBoxes boxes;
    CancelOrAcknowledge(boxes);
    int focused = 0;
    bool stayedOpen = false;
    std::u16string offeredName;
    const std::u16string before = WideValue("wmName");
    const INT_PTR result = OpenEditor(true, [&](HWND dialog) {
      offeredName = ui::TextOf(Item(dialog, "EDT_D026_wmName"));
      Paste(Item(dialog, "EDT_D026_wmName"), c.name);
      Paste(Item(dialog, "EDT_D026_wmText"), u"SECRET");
      ASSERT_TRUE(ui::PickItem(Item(dialog, "CMB_D026_wmType"), std::string(c.kind) == "Text" ? 0 : 1));
      ui::Pump();
      if (c.caption == nullptr) qvtest::Screenshot(dialog, "watermark-edit.png");
      ui::Click(GetDlgItem(dialog, IDOK));
      ui::Pump();
      if (IsWindow(dialog) && IsWindowVisible(dialog)) {
        stayedOpen = true;
        const HWND focus = GetFocus();
        focused = focus != nullptr ? GetDlgCtrlID(focus) : 0;
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      }
    });
    EXPECT_EQ(offeredName, u"New Watermark");
    EXPECT_EQ(result, c.caption == nullptr ? IDOK : IDCANCEL);
    EXPECT_EQ(stayedOpen, c.caption != nullptr);
    if (c.caption == nullptr) {
      EXPECT_TRUE(boxes.Shown().empty());
      ASSERT_TRUE(List().IsUserDefined(c.name));
      EXPECT_EQ(WideValue("wmName"), c.name);
      ASSERT_EQ(List().Load(&data(), c.name), S_OK);
      EXPECT_EQ(WideValue("wmText"), u"SECRET");
      EXPECT_EQ(TextReadByAnotherProcess(List().UserDefined().GetKeyPath() + u"\\" + Kzpf::WideToHex(c.name)),
                "SECRET");
      EXPECT_EQ(Value("wmScale"), "100");
    } else {
      ASSERT_FALSE(boxes.Shown().empty());
      EXPECT_EQ(boxes.Shown()[0].caption, c.caption);
      if (c.focusAfter != 0) {
        EXPECT_EQ(focused, c.focusAfter);
      }
      if (c.name != u"Existing") {
        EXPECT_FALSE(List().IsUserDefined(c.name));
      }
      // Cancel put back the settings as they were.
      EXPECT_EQ(WideValue("wmName"), before);
    }
    EXPECT_EQ(Value("IsOpenWatermarkDialog"), "False");
  }
}

// Full: a new watermark is refused even under a stored name; editing may
// keep a stored name but not take a new one.
TEST_F(Watermarks, AFullListRefusesANewWatermark) {
  StoreUser(u"One", u"1");
  StoreUser(u"Two", u"2");
  StoreUser(u"Three", u"3");
  for (const bool isNew : {true, false}) {
    SCOPED_TRACE(isNew ? "new" : "edit, renamed");
    ASSERT_EQ(List().Load(&data(), u"Three"), S_OK);
    qvplat::ScriptedMessageBoxes boxes;
    const INT_PTR result = OpenEditor(isNew, [&](HWND dialog) {
      Paste(Item(dialog, "EDT_D026_wmName"), u"Four");
      ui::Click(GetDlgItem(dialog, IDOK));
      ui::Pump();
      if (IsWindow(dialog) && IsWindowVisible(dialog)) ui::Click(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, u"Too Many Watermarks");
    EXPECT_NE(boxes.Shown()[0].text.find(u"at most 3"), std::u16string::npos) << qvplat::ToUtf8(boxes.Shown()[0].text);
    EXPECT_FALSE(List().IsUserDefined(u"Four"));
  }
  // Editing without renaming stores over the watermark.
  ASSERT_EQ(List().Load(&data(), u"Two"), S_OK);
  const INT_PTR result = OpenEditor(false, [&](HWND dialog) {
    Paste(Item(dialog, "EDT_D026_wmText"), u"TWO");
    ui::Click(GetDlgItem(dialog, IDOK));
  });
  EXPECT_EQ(result, IDOK);
  ASSERT_EQ(List().Load(&data(), u"Two"), S_OK);
  EXPECT_EQ(WideValue("wmText"), u"TWO");
}

// Dragging the watermark in the preview moves it: the offsets follow the
// cursor; another anchor drops them again.
TEST_F(Watermarks, DraggingInThePreviewMovesTheWatermarkAndAnotherAnchorDropsTheOffset) {
  std::string horizontal, vertical, afterAnchor;
  const INT_PTR result = OpenEditor(true, [&](HWND dialog) {
    Paste(Item(dialog, "EDT_D026_wmName"), u"Moved");
    const HWND preview = Item(dialog, "BMP_D026_wmPreviewBitmap");
    ASSERT_NE(preview, nullptr);
    RECT client{};
    GetClientRect(preview, &client);
    const POINT centre{client.right / 2, client.bottom / 2};
    // Down at the centre, then up and to the right.
    SendMessageW(preview, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(centre.x, centre.y));
    SendMessageW(preview, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(centre.x + 30, centre.y - 40));
    SendMessageW(preview, WM_LBUTTONUP, 0, MAKELPARAM(centre.x + 30, centre.y - 40));
    ui::Pump();
    horizontal = Value("wmHorizontal");
    vertical = Value("wmVertical");
    qvtest::Screenshot(dialog, "watermark-dragged.png");
    const HWND leftTop = Item(dialog, "RBN_D026_wmPosition_LeftTop");
    EXPECT_NE(leftTop, nullptr);
    ui::Click(leftTop);
    ui::Pump();
    afterAnchor = Value("wmHorizontal") + "," + Value("wmVertical");
    ui::Click(GetDlgItem(dialog, IDOK));
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_GT(std::stoi(horizontal), 0) << "to the right";
  EXPECT_GT(std::stoi(vertical), 0) << "upwards";
  EXPECT_EQ(std::stoi(horizontal) % 10, 0) << "whole millimetres";
  EXPECT_EQ(afterAnchor, "0,0");
  EXPECT_EQ(Value("wmPosition"), "LeftTop");
}

// The font record comes from the settings: only a whole record is a font,
// its face name always ends inside it, and sizes are kept in points.
TEST_F(Watermarks, TheFontRecordIsCheckedAndItsSizeKeptInPoints) {
  LOGFONTW font{};
  font.lfHeight = 36;
  std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), u'A');
  ASSERT_EQ(data().SetValue(std::string("wmLogfont"), reinterpret_cast<const BYTE*>(&font), sizeof font), S_OK);
  LOGFONTW read{};
  ASSERT_TRUE(Kzpf::ReadWatermarkFont(data(), read));
  EXPECT_EQ(read.lfFaceName[LF_FACESIZE - 1], 0) << "a face name without its end is cut";
  EXPECT_EQ(read.lfHeight, 36);
  Kzpf::CButton_OpenStampFont button(session(), data(), nullptr, "BTN_D026_wmOpenStampFont", "");
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  ASSERT_TRUE(button.GetLogFont(read));
  EXPECT_EQ(read.lfHeight, -MulDiv(36, dpi, 72)) << "-48 at 96 dots per inch";
  read.lfHeight = -MulDiv(20, dpi, 72);
  button.SetLogFont(read);
  ASSERT_TRUE(Kzpf::ReadWatermarkFont(data(), read));
  EXPECT_EQ(read.lfHeight, 20);
}

}  // namespace

namespace {

// The watermark tab's list: no watermark first, then every name; choosing
// an entry makes that watermark current, and a name the list does not hold
// becomes no watermark.
TEST_F(Watermarks, TheListOfTheWatermarkTabNamesEveryWatermarkAndMakesTheChosenOneCurrent) {
  StoreUser(u"Mine", u"MINE");
  Kzpf::CDspInfo_WaterMarkList list(data(), nullptr);
  ASSERT_TRUE(list.SetFeature("Watermark"));
  ASSERT_EQ(list.GetOptionCount(), 6);
  EXPECT_EQ(list.GetOptionDisplayName(0), u"None");
  EXPECT_EQ(list.GetOptionDisplayName(2), u"Draft");
  EXPECT_EQ(list.GetOptionDisplayName(5), u"Mine");
  EXPECT_FALSE(list.UpdateOptions()) << "nothing changed";
  ASSERT_TRUE(list.SelectItem(nullptr, 2));
  EXPECT_EQ(WideValue("wmName"), u"Draft");
  EXPECT_EQ(WideValue("wmText"), u"DRAFT");
  EXPECT_EQ(Value("Watermark"), "None");
  StoreUser(u"Yours", u"YOURS");
  EXPECT_TRUE(list.UpdateOptions()) << "a watermark more";
  EXPECT_EQ(list.GetOptionCount(), 7);
  ASSERT_EQ(data().SetValue(std::string("wmName"), std::u16string(u"Gone")), S_OK);
  EXPECT_TRUE(list.SyncSelection());
  EXPECT_EQ(list.GetSelectedIndex(), 0);
  EXPECT_EQ(WideValue("wmName"), u"");
}

}  // namespace

namespace {

// The layout tab's menu: every watermark under no watermark, then New,
// Edit and Delete; Delete is greyed while a predefined watermark is
// current, and a confirmed Delete leaves no watermark.
TEST_F(Watermarks, TheLayoutTabsMenuListsTheWatermarksAndDeletesOnlyTheUsersOwn) {
  StoreUser(u"Mine", u"MINE");
  ASSERT_EQ(List().Load(&data(), u"Draft"), S_OK);
  Kzpf::CCtrCreator creator(session(), data());
  auto item = [&](const char* name) {
    std::unique_ptr<Kzpf::CMenuEntry> made = creator.CreateMenuEntry(nullptr, Kzpf::kLayoutMenuItem, name, 1);
    // The factory builds an entry's items as it makes it.
    EXPECT_NE(made, nullptr) << name << ": " << creator.GetRefusal();
    return made;
  };
  const auto names = item("MI_Watermark");
  const auto create = item("MI_NewWatermark");
  const auto edit = item("MI_EditWatermark");
  const auto made = item("MI_DeleteWatermark");
  ASSERT_TRUE(names && create && edit && made);
  EXPECT_NE(dynamic_cast<Kzpf::CMenuItems_Watermark*>(names.get()), nullptr);
  EXPECT_NE(dynamic_cast<Kzpf::CMenuAction_NewWM*>(create.get()), nullptr);
  EXPECT_NE(dynamic_cast<Kzpf::CMenuAction_EditWM*>(edit.get()), nullptr);
  EXPECT_EQ(names->Items().size(), 6u) << "none, four predefined, one of the user's";
  auto* erase = dynamic_cast<Kzpf::CMenuAction_DelWM*>(made.get());
  ASSERT_NE(erase, nullptr);
  EXPECT_NE(erase->GetItemState() & MFS_DISABLED, 0u) << "a predefined watermark is current";
  ASSERT_EQ(List().Load(&data(), u"Mine"), S_OK);
  EXPECT_EQ(erase->GetItemState() & MFS_DISABLED, 0u);
  for (const int press : {IDCANCEL, IDOK}) {
    qvplat::ScriptedMessageBoxes boxes;
    boxes.Press(press);
    EXPECT_TRUE(erase->OnMenuCommand(erase->GetFirstCommandID()));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, u"Delete Watermark");
    EXPECT_NE(boxes.Shown()[0].text.find(u"Mine"), std::u16string::npos);
    EXPECT_EQ(List().IsUserDefined(u"Mine"), press == IDCANCEL);
  }
  EXPECT_EQ(WideValue("wmName"), u"");
}

}  // namespace

namespace {

// Trust marking that asks the user, with the answer its settings give.
class AskingTmbHandler : public Kzpf::CTmbHandler {
 public:
  AskingTmbHandler(int answer, HWND* owner) : CTmbHandler(nullptr, nullptr), answer_(answer), owner_(owner) {}
  bool IsInteractionEnabled() override { return true; }
  int OpenSettings(HWND owner) override {
    *owner_ = owner;
    return answer_;
  }

 private:
  int answer_;
  HWND* owner_;
};

// The watermark tab in a window of its own, as the sheet shows it: shown,
// it reconciles a watermark a document brought; its list makes the chosen
// watermark current; Delete is off while a predefined one is current.
TEST_F(Watermarks, TheWatermarkTabOffersADocumentsWatermarkAndDeletesOnlyTheUsersOwn) {
  ASSERT_EQ(List().Load(&data(), u""), S_OK);
  ASSERT_EQ(data().SetValue(std::string("wmName"), std::u16string(u"From a document")), S_OK);
  ASSERT_EQ(data().SetValue(std::string("wmText"), std::u16string(u"DOCUMENT")), S_OK);
  Kzpf::CDspCreator creator;
  std::unique_ptr<Kzpf::CDspTab> tab = creator.CreateTab(session(), data(), true, "TAB_T014_WatermarkForm");
  ASSERT_NE(dynamic_cast<Kzpf::CTabWatermarkForm*>(tab.get()), nullptr);
  HWND frame = nullptr;
  const HWND window = ShowTab(*tab, u"Watermark", 420, 400, &frame);
  ASSERT_NE(window, nullptr);
  qvplat::ScriptedMessageBoxes boxes;
  boxes.Press(IDYES);
  NMHDR activate{};
  activate.hwndFrom = frame;
  activate.code = PSN_SETACTIVE;
  SendMessageW(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate));
  ui::Pump();
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].caption, u"Watermark Not Among Yours");
  EXPECT_TRUE(List().IsUserDefined(u"From a document")) << "the user said Yes";
  EXPECT_EQ(Value("IsOpenWatermarkFormTab"), "True");
  const HWND list = Item(window, "LST_T014_Watermark");
  const HWND erase = Item(window, "BTN_T014_DeleteWatermark");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 6) << "none, four predefined, one of the user's";
  EXPECT_EQ(ui::SelectedIndex(list), 5);
  EXPECT_TRUE(IsWindowEnabled(erase));
  qvtest::Screenshot(frame, "watermark-tab.png");
  ASSERT_TRUE(ui::PickItem(list, 2));
  ui::Pump();
  EXPECT_EQ(WideValue("wmName"), u"Draft");
  EXPECT_FALSE(IsWindowEnabled(erase)) << "a predefined watermark is never deleted";
  // "None" is no watermark: nothing to edit or delete.
  const HWND edit = Item(window, "BTN_T014_EditWatermark");
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(IsWindowEnabled(edit)) << "a predefined watermark is edited into one of the user's";
  // Chosen as the list tells it (its first entry is at the list's edge,
  // where a click lands on the frame of its skin).
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  ui::Pump();
  EXPECT_EQ(WideValue("wmName"), u"");
  EXPECT_FALSE(IsWindowEnabled(edit));
  EXPECT_FALSE(IsWindowEnabled(erase));
  // The driver's trust marking takes no interaction: no settings button.
  const HWND trust = Item(window, "BTN_T014_OpenTrustmarkSettings");
  ASSERT_NE(trust, nullptr);
  EXPECT_FALSE(IsWindowVisible(trust));
  // A handler that asks for one shows the button, and the page is
  // refreshed on the answer that says the settings were applied.
  for (const int answer : {Kzpf::kTmbSettingsApplied, 0}) {
    HWND owner = nullptr;
    Kzpf::CControlUIState state(printer(), true, Kzpf::kSheetDocumentProperties);
    Kzpf::CButton_OpenTrustmarkSettings button(state, data(), window, "BTN_T014_OpenTrustmarkSettings", "",
                                               std::make_unique<AskingTmbHandler>(answer, &owner));
    button.Init(nullptr);
    button.SetDisplayState(Kzpf::kStateNormal);
    EXPECT_TRUE(IsWindowVisible(trust));
    Kzpf::CMsgInfo click(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(trust), BN_CLICKED), reinterpret_cast<LPARAM>(trust),
                         window);
    EXPECT_EQ(button.OnCommand(click), 1);
    EXPECT_EQ(owner, window);
    EXPECT_EQ(click.refreshPosted, answer == Kzpf::kTmbSettingsApplied) << answer;
  }
  DestroyWindow(window);
  DestroyWindow(frame);
  ui::Pump();
}

}  // namespace

namespace {

// Defaults in the edit dialog: the predefined watermark being edited comes
// back, a new one starts over; the name typed so far stays.
TEST_F(Watermarks, TheEditDialogsDefaultsBringBackWhatWasEditedButKeepTheTypedName) {
  for (const bool fromPredefined : {true, false}) {
    SCOPED_TRACE(fromPredefined ? "editing Draft" : "a new watermark");
    ASSERT_EQ(List().Load(&data(), fromPredefined ? u"Draft" : u""), S_OK);
    std::u16string text, name;
    const INT_PTR result = OpenEditor(!fromPredefined, [&](HWND dialog) {
      Paste(Item(dialog, "EDT_D026_wmName"), u"My mark");
      Paste(Item(dialog, "EDT_D026_wmText"), u"CHANGED");
      ui::Click(Item(dialog, "BTN_D026_Defaults"));
      ui::Pump();
      text = WideValue("wmText");
      name = WideValue("wmName");
      ui::Click(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(text, fromPredefined ? u"DRAFT" : u"WATERMARK");
    EXPECT_EQ(name, u"My mark");
  }
}

}  // namespace

namespace {

// The font, colour and picture buttons open the system's dialogs and write
// what the user chose; the picture's dialog leaves the preview's next mouse
// message alone.
TEST_F(Watermarks, TheFontColourAndPictureButtonsWriteWhatTheUserChose) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Pictures", nullptr));
  HANDLE file = CreateFileW(u"C:\\Pictures\\logo.bmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  qvplat::ScriptedCommonDialogs dialogs;
  qvplat::CommonDialogAnswer colour;
  colour.color = RGB(200, 0, 0);
  dialogs.Answer(colour);
  qvplat::CommonDialogAnswer font;
  font.face = u"Arial";
  font.points = 36;
  dialogs.Answer(font);
  dialogs.Choose(u"C:\\Pictures\\logo.bmp");
  Kzpf::IgnoreNextPreviewMouseMessage = false;
  std::string chosenColour;
  int chosenPoints = 0;
  std::u16string chosenPicture;
  const INT_PTR result = OpenEditor(true, [&](HWND dialog) {
    ui::Click(Item(dialog, "BTN_D026_wmOpenStampColor"));
    ui::Pump();
    chosenColour = Value("wmColor");
    ui::Click(Item(dialog, "BTN_D026_wmOpenStampFont"));
    ui::Pump();
    LOGFONTW chosen{};
    if (Kzpf::ReadWatermarkFont(data(), chosen)) chosenPoints = chosen.lfHeight;
    ui::Click(Item(dialog, "BTN_D026_wmOpenSelectBitmap"));
    ui::Pump();
    chosenPicture = WideValue("wmBitmap");
    ui::Click(GetDlgItem(dialog, IDCANCEL));
  });
  EXPECT_EQ(result, IDCANCEL);
  const auto shown = dialogs.Shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].kind, qvplat::CommonDialogKind::Color);
  EXPECT_EQ(shown[1].kind, qvplat::CommonDialogKind::Font);
  EXPECT_EQ(shown[2].kind, qvplat::CommonDialogKind::Open);
  EXPECT_EQ(shown[2].filters, (std::vector<std::u16string>{u"Bitmap pictures (*.bmp)"}));
  EXPECT_TRUE(Kzpf::IgnoreNextPreviewMouseMessage) << "the click that closed the file dialog is not the preview's";
  EXPECT_EQ(chosenColour, std::to_string(RGB(200, 0, 0)));
  EXPECT_EQ(chosenPoints, 36) << "kept in points";
  EXPECT_EQ(chosenPicture, u"C:\\Pictures\\logo.bmp");
  Kzpf::IgnoreNextPreviewMouseMessage = false;
}

}  // namespace
