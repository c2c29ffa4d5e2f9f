// The list box, tree view, slider and time controls in a real window. The
// model's own templates have none of these, so the test lays a display over
// the model's layout (entries bound to the model's features) and shows it
// from a template in memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <windows.h>

#include "LayoutHandler.h"
#include "BitmapControls.h"
#include "IconControls.h"
#include "KzText.h"
#include "ListControls.h"
#include "ToolTip.h"
#include "TrayPaperCombo.h"
#include "controls_fixture.h"
#include "qvplat/machine.h"
#include "qvplat/windows.h"
#include "ui_driver.h"
#include "win/pickers.h"

namespace Kzpf {
namespace {

// These ids tie a layout entry to its window: the fixture's entries name them as resources and
// Open puts them in the template. An id without its partner on the other side leaves a control
// without a window. The two slider entries share kSliderId, and the two picture entries share
// kPictureId.
constexpr int kListId = 3101, kListTitleId = 3102, kSliderId = 3103, kSliderTitleId = 3104, kTimeId = 3105,
              kTreeId = 3106, kIconId = 3107, kPictureId = 3108, kTrayId = 3109;

// The model's layout with one more display whose entries the test names.
class ExtraLayout : public ILayoutHandler {
 public:
  // A zero in resource, title or nameString means the entry has none, and GetResource then answers
  // false. An empty feature is allowed: the tab, the tree and the group nodes have none.
  struct Entry {
    DWORD type = 0;
    std::string feature;
    DWORD resource = 0, title = 0, nameString = 0;
    std::list<std::string> children;
  };

  // The base is held by reference and must outlive this object; the entries are copied or moved in
  // and do not change afterwards.
  ExtraLayout(ILayoutHandler& base, std::map<std::string, Entry> entries) : base_(base), entries_(std::move(entries)) {}

  bool Initialize(CDeviceDescription_PlugIn* d, IDeviceModelMgr* m) override { return base_.Initialize(d, m); }
  bool EnumResourceDlls(std::list<std::string>& out) override { return base_.EnumResourceDlls(out); }
  // The answer is a comma-separated list, so the extra library is appended: "a.dll" becomes
  // "a.dll,b.dll". Libraries are added for the kind "Layout" alone, and not at all when the base
  // has no answer.
  bool GetResourceDllName(const std::string& kind, std::u16string& out) override {
    if (!base_.GetResourceDllName(kind, out)) return false;
    if (kind == "Layout" && !extraLibrary_.empty()) out += u"," + extraLibrary_;
    return true;
  }
  // One more library of kind "Layout", after the model's.
  void AddLayoutLibrary(std::u16string name) { extraLibrary_ = std::move(name); }
  bool EnumTopLevels(const std::string& kind, std::list<std::string>& out) override {
    return base_.EnumTopLevels(kind, out);
  }
  bool EnumTabs(const std::string& kind, std::list<std::string>& out) override { return base_.EnumTabs(kind, out); }
  bool GetLayoutEntries(const std::string& name, std::list<std::string>& out, bool sort) override {
    return base_.GetLayoutEntries(name, out, sort);
  }
  // An added entry hides one of the same name in the model. Its children come in the order the
  // test wrote them, so the fileOrder flag matters for the model's entries only.
  bool EnumLayout(const std::string& name, std::list<std::string>& out, bool fileOrder) override {
    const Entry* e = Find(name);
    if (e == nullptr) return base_.EnumLayout(name, out, fileOrder);
    out = e->children;
    return true;
  }
  bool GetResource(const std::string& name, const std::string& attribute, std::u16string& library,
                   DWORD& id) override {
    const Entry* e = Find(name);
    if (e == nullptr) return base_.GetResource(name, attribute, library, id);
    // For LST_X001_Resolution "Resource" gives 3101 and "Title" 3102, while "Name" gives 0 and so
    // false. An attribute not named here also gives 0.
    id = attribute == "Resource" ? e->resource : attribute == "Title" ? e->title : attribute == "Name" ? e->nameString : 0;
    // The base is asked directly, so a library added by AddLayoutLibrary is not in this answer.
    // Strings come from the kind "String", the other attributes from "Layout". The library is
    // filled in even when the id is 0 and the result false.
    base_.GetResourceDllName(attribute == "Name" ? "String" : "Layout", library);
    return id != 0;
  }
  // A known entry answers true even with an empty feature; the caller has to look at the text to
  // see that there is none.
  bool GetFeature(const std::string& name, std::string& feature) override {
    const Entry* e = Find(name);
    if (e == nullptr) return base_.GetFeature(name, feature);
    feature = e->feature;
    return true;
  }
  bool GetFeatures(const std::string& name, std::vector<std::string>& features) override {
    return base_.GetFeatures(name, features);
  }
  DWORD GetLayoutTypeID(const std::string& name) override {
    const Entry* e = Find(name);
    return e != nullptr ? e->type : base_.GetLayoutTypeID(name);
  }
  std::string& GetLayoutAttrID(std::string& text, const std::string& key, const std::string& name) override {
    return base_.GetLayoutAttrID(text, key, name);
  }
  int GetLayoutLevel(const std::string& name) override { return base_.GetLayoutLevel(name); }

 private:
  // The pointer refers into the map and stays good for this object's life, as entries_ is not
  // changed after construction. Null sends the caller on to the base.
  const Entry* Find(const std::string& name) const {
    const auto it = entries_.find(name);
    return it != entries_.end() ? &it->second : nullptr;
  }
  ILayoutHandler& base_;
  std::map<std::string, Entry> entries_;
  std::u16string extraLibrary_;
};

// A dialog template in memory: a child page with the named controls.
class TemplateBuilder {
 public:
  // The texts are kept as pointers, not copied, so they have to last until Build; the callers pass
  // literals. Positions and sizes are in dialog units.
  void Add(const char16_t* className, int id, DWORD style, short x, short y, short cx, short cy,
           const char16_t* text = u"") {
    items_.push_back({className, text, id, style, x, y, cx, cy});
  }
  // Writes the header and then the items as the flat bytes Windows expects. The pointer returned
  // looks into bytes_, so it holds until the next Build or the end of the builder. The items stay,
  // and a second Build gives the same template.
  const DLGTEMPLATE* Build() {
    bytes_.clear();
    // The first 18 bytes are DLGTEMPLATE itself: style, extended style, item count and the four
    // numbers of the rectangle. They are put down one by one because the structure has no padding
    // after the count.
    Put32(WS_CHILD | WS_VISIBLE | DS_SETFONT), Put32(0), Put16(static_cast<uint16_t>(items_.size()));
    Put16(0), Put16(0), Put16(320), Put16(240);
    Put16(0), Put16(0), Put16(0);  // no menu, class or title
    // DS_SETFONT in the style above makes the point size and face name obligatory here. Drop one
    // without the other and the items would be read from the wrong place.
    Put16(8), PutText(u"MS Shell Dlg");
    // Each item has to begin on a 4-byte boundary. The header with its font ends at 52, so the
    // first needs no filling. The "Static" label takes 36 bytes and ends at 88, and the "ListBox"
    // after it takes 38 and ends at 126, so two zero bytes follow before the third item at 128.
    for (const Item& item : items_) {
      while (bytes_.size() % 4 != 0) bytes_.push_back(0);
      Put32(WS_CHILD | WS_VISIBLE | item.style), Put32(0);
      Put16(item.x), Put16(item.y), Put16(item.cx), Put16(item.cy);
      Put16(static_cast<uint16_t>(item.id));
      PutText(item.className);
      PutText(item.text);
      // The size of the creation data: none. It is required even then, and the next item's start
      // is counted from behind it.
      Put16(0);
    }
    return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data());
  }

 private:
  struct Item {
    const char16_t* className;
    const char16_t* text;
    int id;
    DWORD style;
    short x, y, cx, cy;
  };
  // Low byte first, so 0x1234 is stored as 34 12; Put32 keeps the same order by writing its low
  // half first.
  void Put16(uint16_t v) { bytes_.push_back(v & 0xFF), bytes_.push_back(v >> 8); }
  void Put32(uint32_t v) { Put16(v & 0xFFFF), Put16(v >> 16); }
  // The closing zero is always written. For an empty text it stands alone, which is how a template
  // says that a control has no title.
  void PutText(const char16_t* text) {
    for (; *text != 0; ++text) Put16(*text);
    Put16(0);
  }
  std::vector<Item> items_;
  std::vector<uint8_t> bytes_;
};

// Puts ExtraLayout between the driver's data and the model's layout, so the controls under test
// are made from entries written here while features and values stay the model's. A test calls Open
// to show the tab, usually fetches a control by its entry's name, and drives it with window
// messages.
class ListControlsOnP7410 : public kzctltest::ControlsOnP7410 {
 protected:
  void SetUp() override {
    kzctltest::ControlsOnP7410::SetUp();
    // A failed ASSERT in the base's SetUp returns from that function only. Without this check the
    // lines below would use data that was never loaded.
    if (HasFatalFailure()) return;
    // Registers the track bar, tree and date picker classes. A template that names an unregistered
    // class does not become a dialog.
    INITCOMMONCONTROLSEX init{sizeof init, ICC_WIN95_CLASSES | ICC_DATE_CLASSES};
    InitCommonControlsEx(&init);
    base_ = data().GetLayoutHandler();
    ASSERT_NE(base_, nullptr);
    std::u16string library;
    DWORD graphicsTitle = 0;
    // The group nodes below need a string id the model's libraries really hold, or their text
    // would be empty; the title of a real tab is borrowed for that.
    ASSERT_TRUE(data().GetLayoutResource("TAB_T005_Graphics", "Title", library, graphicsTitle));
    using E = ExtraLayout::Entry;
    // The tab's child list decides what Open builds. BMP_X001_Picture, BMP_X001_Click and
    // SLD_T005_AppZoomValue are not in it; the tests make those controls themselves, over windows
    // that the template already has. Features are chosen for their kind of value, so
    // CustomPageLength, for one, serves as a time of day.
    std::map<std::string, E> entries = {
        {"TAB_X001_Lists", E{kLayoutTab, "", 0, 0, 0,
                             {"LST_X001_Resolution", "SLD_X001_Width", "DTP_X001_Time", "TV_X001_Tree",
                              "CLI_X001_Orientation", "CMB_T016_InputBin"}}},
        {"CLI_X001_Orientation", E{kLayoutClickIcon, "Orientation", kIconId, 0, 0, {}}},
        {"BMP_X001_Picture", E{kLayoutBitmap, "Orientation", kPictureId, 0, 0, {}}},
        {"CMB_T016_InputBin", E{kLayoutComboBox, "InputBin", kTrayId, 0, 0, {}}},
        {"SLD_T005_AppZoomValue", E{kLayoutSlider, "CustomPageWidth", kSliderId, 0, 0, {}}},
        {"BMP_X001_Click", E{kLayoutClickBitmap, "Orientation", kPictureId, 0, 0, {}}},
        {"LST_X001_Resolution", E{kLayoutListBox, "Resolution", kListId, kListTitleId, 0, {}}},
        {"SLD_X001_Width", E{kLayoutSlider, "CustomPageWidth", kSliderId, kSliderTitleId, 0, {}}},
        {"DTP_X001_Time", E{kLayoutDateTime, "CustomPageLength", kTimeId, 0, 0, {}}},
        {"TV_X001_Tree", E{kLayoutTree, "", kTreeId, 0, 0, {"NOD_X001_Group", "NOD_X001_Empty", "NOD_X001_Gone"}}},
        // A group without a feature holding two feature nodes ...
        {"NOD_X001_Group", E{kLayoutNode, "", 0, 0, graphicsTitle, {"NOD_X001_Resolution", "NOD_X001_TonerSave"}}},
        {"NOD_X001_Resolution", E{kLayoutNode, "Resolution", 0, 0, 0, {}}},
        {"NOD_X001_TonerSave", E{kLayoutNode, "TonerSave", 0, 0, 0, {}}},
        // ... a group with neither feature nor nodes, and a node whose
        // feature the model lacks with a node below it: neither is shown.
        {"NOD_X001_Empty", E{kLayoutNode, "", 0, 0, graphicsTitle, {}}},
        {"NOD_X001_Gone", E{kLayoutNode, "NoSuchFeature", 0, 0, 0, {"NOD_X001_UnderGone"}}},
        {"NOD_X001_UnderGone", E{kLayoutNode, "Copies", 0, 0, 0, {}}},
    };
    extra_ = std::make_unique<ExtraLayout>(*base_, std::move(entries));
    // The data gets a bare pointer; extra_ stays the owner.
    data().SetLayoutHandler(extra_.get());
  }

  // The order matters. The display is closed while its layout still exists, and the model's
  // handler is put back before the extra one is destroyed, or the data would be left pointing at
  // freed memory. base_ is null when SetUp stopped early, and then there is nothing to put back.
  void TearDown() override {
    CloseDisplay();
    if (base_ != nullptr) data().SetLayoutHandler(base_);
    extra_.reset();
    kzctltest::ControlsOnP7410::TearDown();
  }

  // Call it once in a test, since each call adds the controls to the same template again. Whatever
  // changes the layout, such as a further library, comes before it. The style is a parameter for
  // the owner-drawn list box, which must be created that way.
  void Open(DWORD listStyle = LBS_NOTIFY | WS_BORDER | WS_VSCROLL) {
    tmpl_.Add(u"Static", kListTitleId, 0, 8, 8, 140, 10);
    tmpl_.Add(u"ListBox", kListId, listStyle, 8, 20, 140, 40);
    tmpl_.Add(u"Static", kSliderTitleId, 0, 8, 66, 140, 10);
    tmpl_.Add(u"msctls_trackbar32", kSliderId, TBS_AUTOTICKS, 8, 78, 140, 20);
    tmpl_.Add(u"SysDateTimePick32", kTimeId, DTS_TIMEFORMAT | DTS_UPDOWN, 8, 104, 80, 14);
    tmpl_.Add(u"Static", kIconId, SS_NOTIFY, 8, 124, 40, 40);
    tmpl_.Add(u"Static", kPictureId, SS_NOTIFY, 60, 124, 10, 10);
    // The height of 80 includes the opened list; closed, the box shows one row.
    tmpl_.Add(u"ComboBox", kTrayId, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL, 160, 176, 150,
              80);
    tmpl_.Add(u"SysTreeView32", kTreeId, TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | WS_BORDER, 160, 8, 150,
              110);
    // A failure in here ends Open but not the test, which is why the tests wrap their call of Open
    // in the same macro.
    ASSERT_NO_FATAL_FAILURE(OpenDisplayIndirect("TAB_X001_Lists", tmpl_.Build()));
  }

  // The message a track bar sends its parent is sent here by hand, so the bar has not moved its
  // own thumb: after a page step its position is right only if the control set it. Pump then
  // delivers posted messages, so that refreshes() is up to date.
  void Scroll(CCtrlBase* slider, WORD code) {
    SendMessageW(dialog(), WM_HSCROLL, code, reinterpret_cast<LPARAM>(slider->GetControlWindow()));
    qvtest::ui::Pump();
  }

  // The result of GetValue is not looked at; when it writes nothing, the answer is 0.
  int IntValue(const char* feature) {
    int value = 0;
    data().GetValue(std::string(feature), value);
    return value;
  }

 private:
  ILayoutHandler* base_ = nullptr;

 protected:
  // Open to the tests, so that one can add a library before it calls Open.
  std::unique_ptr<ExtraLayout> extra_;

 private:
  TemplateBuilder tmpl_;
};

TEST_F(ListControlsOnP7410, TheFactoryMakesTheListTreeSliderAndTimeControlsByLayoutType) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // typeid of the object, not of the pointer, compares the exact class: a control of a derived
  // class would fail where a dynamic_cast would pass.
  const struct {
    const char* name;
    const std::type_info& type;
  } cases[] = {{"LST_X001_Resolution", typeid(CListBox)},
               {"SLD_X001_Width", typeid(CSliderCtrl)},
               {"DTP_X001_Time", typeid(CTimeCtrl)},
               {"TV_X001_Tree", typeid(CTreeView)},
               {"CLI_X001_Orientation", typeid(CClickIconCtrl)}};
  for (const auto& c : cases) {
    CCtrlBase* control = Control(c.name);
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_EQ(typeid(*control), c.type) << c.name;
    EXPECT_TRUE(IsWindowVisible(control->GetControlWindow())) << c.name;
  }
  // The application-zoom slider's name takes its own class.
  CCtrCreator creator(ui(), data());
  // This entry has the same layout type, feature and window id as SLD_X001_Width, so the name
  // alone accounts for the other class. The control belongs to the test and goes at its end,
  // before TearDown closes the dialog.
  const std::unique_ptr<CCtrlBase> zoom = creator.CreateControl("SLD_T005_AppZoomValue", dialog(), "TAB_X001_Lists", nullptr);
  ASSERT_NE(zoom, nullptr) << creator.GetRefusal();
  EXPECT_EQ(typeid(*zoom), typeid(CSliderCtrl_AppZoomValue));
  const std::filesystem::path shot = std::filesystem::path(::testing::TempDir()) / "kzui_controls_lists.png";
  EXPECT_TRUE(qvplat::WriteWindowPng(GetParent(dialog()), shot.string()));
}

TEST_F(ListControlsOnP7410, AListBoxShowsTheOptionsAndAPickChangesTheFeature) {
  ASSERT_NO_FATAL_FAILURE(Open());
  CCtrlBase* list = Control("LST_X001_Resolution");
  ASSERT_NE(list, nullptr);
  CDspInfo* binding = list->GetDspInfo();
  ASSERT_NE(binding, nullptr);
  const HWND box = list->GetControlWindow();
  // At least two options are needed for the pick below to be a change.
  ASSERT_GE(binding->GetOptionCount(), 2);
  EXPECT_EQ(SendMessageW(box, LB_GETCOUNT, 0, 0), binding->GetOptionCount());
  EXPECT_EQ(qvtest::ui::SelectedIndex(box), binding->GetSelectedIndex());
  EXPECT_FALSE(qvtest::ui::TextOf(GetDlgItem(dialog(), kListTitleId)).empty()) << "the label names the feature";

  const int other = binding->GetSelectedIndex() == 0 ? 1 : 0;
  ASSERT_TRUE(qvtest::ui::PickItem(box, other));
  qvtest::ui::Pump();
  // The value is compared with the option's name, not with the text of the row: the list shows one
  // and the feature stores the other.
  EXPECT_EQ(Value("Resolution"), binding->GetOptionName(other));
  EXPECT_EQ(qvtest::ui::SelectedIndex(box), other);
  // One pick, one refresh: a control that also posted for its own repaint would make two.
  EXPECT_EQ(refreshes(), 1);
}

// Owner-drawn rows: a selected, disabled row takes the button face, not the
// highlight.
TEST_F(ListControlsOnP7410, ASelectedDisabledRowIsPaintedInTheButtonFace) {
  ASSERT_NO_FATAL_FAILURE(Open(LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | WS_BORDER));
  auto* list = dynamic_cast<CListBox*>(Control("LST_X001_Resolution"));
  ASSERT_NE(list, nullptr);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen's context, not from dc: a new memory context holds a single monochrome
  // pixel, and a bitmap compatible with that would lose the colours compared below.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 10);
  ReleaseDC(nullptr, screen);
  const HGDIOBJ old = SelectObject(dc, bitmap);
  // The first state shows that selection alone gives the highlight, so the button face in the
  // second is due to ODS_DISABLED.
  for (const UINT state : {UINT{ODS_SELECTED}, UINT{ODS_SELECTED | ODS_DISABLED}}) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_LISTBOX;
    item.itemID = 0;
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    item.hDC = dc;
    item.rcItem = RECT{0, 0, 40, 10};
    EXPECT_EQ(list->OnDrawItem(&item), 1);
    const COLORREF want = GetSysColor((state & ODS_DISABLED) ? COLOR_BTNFACE : COLOR_HIGHLIGHT);
    // Read at the left edge, halfway down the row of 10 pixels, where the row's fill shows.
    EXPECT_EQ(GetPixel(dc, 0, 5), want) << "state " << state;
  }
  // A row below 0 and a notification that is only focus draw nothing.
  DRAWITEMSTRUCT none{};
  // Windows sends the item -1 for an empty list box that has the focus. It is a UINT there, so the
  // code must not take it for a very large row.
  none.itemID = static_cast<UINT>(-1);
  none.itemAction = ODA_DRAWENTIRE;
  none.hDC = dc;
  EXPECT_EQ(list->OnDrawItem(&none), 0);
  none.itemID = 0;
  none.itemAction = ODA_FOCUS;
  EXPECT_EQ(list->OnDrawItem(&none), 0);
  // A bitmap cannot be deleted while a context holds it, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// The tree keeps the group with its two feature nodes; a group with nothing
// below and a node whose feature the model lacks (with its subtree) are left
// out.
TEST_F(ListControlsOnP7410, TheTreeShowsTheNodesOfAvailableFeaturesOnly) {
  ASSERT_NO_FATAL_FAILURE(Open());
  auto* tree = dynamic_cast<CTreeView*>(Control("TV_X001_Tree"));
  ASSERT_NE(tree, nullptr);
  // Three nodes are named below the tree, and one survives: NOD_X001_Group. NOD_X001_UnderGone has
  // a feature of its own, Copies, but goes with its parent.
  ASSERT_EQ(tree->GetChildren().size(), 1u);
  const CNodeItem& group = *tree->GetChildren().front();
  EXPECT_EQ(group.GetName(), "NOD_X001_Group");
  EXPECT_FALSE(group.GetText().empty()) << "a group without a feature shows its \"Name\" string";
  ASSERT_EQ(group.GetChildren().size(), 2u);
  std::u16string resolution;
  ASSERT_TRUE(data().GetFeatureDisplayName("Resolution", resolution));
  // A feature's display name can carry an "&" for its access key, which a tree would show as a
  // character, so the node's text is the name without it.
  EXPECT_EQ(group.GetChildren()[0]->GetText(), RemoveMnemonics(resolution));

  const HWND window = tree->GetControlWindow();
  // The group and its two feature nodes.
  EXPECT_EQ(SendMessageW(window, TVM_GETCOUNT, 0, 0), 3);
  const auto root = reinterpret_cast<HTREEITEM>(SendMessageW(window, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  EXPECT_EQ(root, group.GetTreeItem());
  const auto first =
      reinterpret_cast<HTREEITEM>(SendMessageW(window, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
  // The window's own links are walked and compared with the handles the node objects keep; a wrong
  // handle would lead a later selection to another node.
  EXPECT_EQ(first, group.GetChildren()[0]->GetTreeItem());
  // A plain tree is built once: a refresh leaves its items.
  PostMessageW(dialog(), WM_APP_REFRESH, 0, 0);
  qvtest::ui::Pump();
  EXPECT_EQ(SendMessageW(window, TVM_GETCOUNT, 0, 0), 3);
}

// A binding that records the constraint path: a page step must take it as
// a drag does.
class RecordingValue : public CDspInfo_Value {
 public:
  using CDspInfo_Value::CDspInfo_Value;
  // The value is noted before the base decides, so a request counts even when it changes nothing.
  bool ChangeValue(HWND owner, int32_t value) override {
    changes.push_back(value);
    return CDspInfo_Value::ChangeValue(owner, value);
  }
  // Counts writes made with the selection alone, past ChangeValue; the slider test expects none
  // from a page step.
  bool ApplySelection() override {
    ++applied;
    return CDspInfo_Value::ApplySelection();
  }
  std::vector<int32_t> changes;
  int applied = 0;
};

TEST_F(ListControlsOnP7410, SliderStepsGoThroughTheConstraintPathAndStopAtTheRange) {
  ASSERT_NO_FATAL_FAILURE(Open());
  auto* slider = dynamic_cast<CSliderCtrl*>(Control("SLD_X001_Width"));
  ASSERT_NE(slider, nullptr);
  // The binding is loaded and brought to the feature's current value before the slider takes it.
  // The bare pointer is for looking at the records and holds as long as the slider keeps this
  // binding.
  auto recording = std::make_unique<RecordingValue>(data(), nullptr);
  RecordingValue* binding = recording.get();
  ASSERT_TRUE(binding->Reload("CustomPageWidth"));
  binding->SyncSelection();
  slider->SetDspInfo(std::move(recording));
  const HWND bar = slider->GetControlWindow();
  CMsgInfo msg(WM_INITDIALOG, 0, 0, dialog());
  // The bar was set up from the binding it had before; this update takes the range and position
  // from the new one.
  slider->UpdateDisplay(kChangedFeature, true);
  // Without "*Frequency:" a page is one step; the range is the feature's.
  EXPECT_EQ(slider->GetFrequency(), 1);
  EXPECT_EQ(SendMessageW(bar, TBM_GETRANGEMAX, 0, 0), 2159);
  EXPECT_EQ(SendMessageW(bar, TBM_GETRANGEMIN, 0, 0), 762);
  ASSERT_EQ(IntValue("CustomPageWidth"), 2100);

  // A page down raises the value and a page up lowers it, each by one step: 2100 becomes 2101 and
  // back. The last two rows start at the ends of the range, 2159 and 762, where the step is held
  // back and the value stays.
  const struct {
    WORD code;
    int32_t before;  // the value set first
    int32_t after;   // the feature's value afterwards
    bool changes;    // a change asked of the constraint path
  } cases[] = {
      {TB_PAGEDOWN, 2100, 2101, true},
      {TB_PAGEUP, 2101, 2100, true},
      // At the top a page down asks for the same value: nothing changes.
      {TB_PAGEDOWN, 2159, 2159, false},
      {TB_PAGEUP, 762, 762, false},
  };
  for (const auto& c : cases) {
    // The value is set behind the control's back, so first the binding and then the slider are
    // brought up to it. Otherwise the step would start from the row before.
    ASSERT_EQ(data().SetValue(std::string("CustomPageWidth"), c.before), S_OK);
    binding->SyncSelection();
    slider->OnStateChanged(0, true);
    binding->changes.clear();
    binding->applied = 0;
    const int refreshesBefore = refreshes();
    Scroll(slider, c.code);
    EXPECT_EQ(IntValue("CustomPageWidth"), c.after) << c.code << " from " << c.before;
    EXPECT_EQ(binding->applied, 0) << "a page step never writes past the constraint check";
    // One request is made even at the end of the range, asking for the value already there. That
    // it was no change shows in the refreshes: none then, one for a real step.
    ASSERT_EQ(binding->changes.size(), 1u);
    EXPECT_EQ(binding->changes.front(), c.after);
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), c.after);
    EXPECT_EQ(refreshes() - refreshesBefore, c.changes ? 1 : 0);
  }

  // A drag commits the thumb's position the same way.
  SendMessageW(bar, TBM_SETPOS, TRUE, 1500);
  binding->changes.clear();
  Scroll(slider, TB_THUMBTRACK);
  EXPECT_EQ(IntValue("CustomPageWidth"), 1500);
  EXPECT_EQ(binding->changes, std::vector<int32_t>{1500});
}

TEST_F(ListControlsOnP7410, TheTimePickerPacksHourAndMinuteAndPostsNoRefresh) {
  // 0x0D05 is 13:05: the hour 13 in the high byte, the minute 5 in the low one. It is set before
  // Open, so that the picker starts with it.
  ASSERT_EQ(data().SetValue(std::string("CustomPageLength"), 0x0D05), S_OK);
  ASSERT_NO_FATAL_FAILURE(Open());
  auto* time = dynamic_cast<CTimeCtrl*>(Control("DTP_X001_Time"));
  ASSERT_NE(time, nullptr);
  const HWND picker = time->GetControlWindow();
  SYSTEMTIME shown{};
  ASSERT_EQ(SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&shown)), GDT_VALID);
  EXPECT_EQ(shown.wHour, 13);
  EXPECT_EQ(shown.wMinute, 5);
  // The text shows the control's own format, with spaces around the colon and 24 hours, not the
  // format of the system.
  EXPECT_EQ(qvtest::ui::TextOf(picker), u" 13 : 05");

  shown.wHour = 14;
  shown.wMinute = 30;
  SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&shown));
  // The notification is sent by hand through the dialog, with the same time the picker now holds,
  // so it does not matter which of the two the control reads.
  NMDATETIMECHANGE change{};
  change.nmhdr.hwndFrom = picker;
  change.nmhdr.idFrom = kTimeId;
  change.nmhdr.code = DTN_DATETIMECHANGE;
  change.dwFlags = GDT_VALID;
  change.st = shown;
  const int before = refreshes();
  SendMessageW(dialog(), WM_NOTIFY, kTimeId, reinterpret_cast<LPARAM>(&change));
  qvtest::ui::Pump();
  EXPECT_EQ(IntValue("CustomPageLength"), PackTimeOfDay(14, 30));
  // Compared with the count from before the notification: the value is stored without a refresh
  // being posted.
  EXPECT_EQ(refreshes(), before);
}

// The clickable icon draws its background icon from the library that holds
// it (here a library of the tests, not the one of the option's icon), steps
// the feature on a click and names control and option in its tip.
TEST_F(ListControlsOnP7410, AClickableIconDrawsEachIconFromItsOwnLibraryAndStepsTheOption) {
  // The tests' library goes beside the model's in the driver's folder.
  std::u16string libraries;
  data().GetResourceDllName("Layout", libraries);
  // Asks the list of libraries for the one that holds icon 3001. This is done before the tests'
  // library joins the list, so the answer is one of the model's.
  const HMODULE options = data().LoadModule(libraries, 3001, RT_GROUP_ICON, 0);
  ASSERT_NE(options, nullptr);
  bool writable = false;
  const std::string target = qvplat::ToHostPathForWriting(qvplat::SpoolDriversDir() + u"\\kzui_testicons.dll", &writable);
  ASSERT_TRUE(writable);
  // The tests' library is copied under a .dll name into the driver's folder, where the libraries
  // named in the layout are looked for. An older copy is overwritten.
  std::filesystem::copy_file(qvplat::ModuleOutputDir() / "kzui_testicons.so", target,
                             std::filesystem::copy_options::overwrite_existing);
  // Ahead of Open, so that the library is in the list when the control looks for its background
  // icon.
  extra_->AddLayoutLibrary(u"kzui_testicons.dll");
  ASSERT_NO_FATAL_FAILURE(Open());
  auto* icon = dynamic_cast<CClickIconCtrl*>(Control("CLI_X001_Orientation"));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->GetIconID(), 3001);
  // The list is read again because it now ends in the tests' library; the one read above would not
  // lead to kClickIconNormal's module.
  data().GetResourceDllName("Layout", libraries);
  const HMODULE own = data().LoadModule(libraries, kClickIconNormal, RT_GROUP_ICON, 0);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(options, nullptr);
  ASSERT_NE(own, options) << "the two icons lie in different libraries";
  EXPECT_EQ(icon->GetBackgroundIconID(), kClickIconNormal);
  ASSERT_EQ(Value("Orientation"), "Portrait");

  const HWND window = icon->GetControlWindow();
  UpdateWindow(GetParent(dialog()));
  qvtest::ui::Pump();
  const std::filesystem::path shot = std::filesystem::path(::testing::TempDir()) / "kzui_controls_click_icon.png";
  ASSERT_TRUE(qvplat::WriteWindowPng(window, shot.string()));
  // Left of the option icon (drawn at 8, 8) only the 40-pixel background shows.
  HDC dc = GetDC(window);
  const COLORREF face = GetPixel(dc, 60, 60);
  int background = 0;
  for (int y = 0; y < 40; ++y) {
    // The strip has 8 by 40, that is 320 pixels, and more than 20 of them must differ from the
    // face colour. An icon loaded from the wrong library would draw nothing here.
    for (int x = 0; x < 8; ++x) background += GetPixel(dc, x, y) != face;
  }
  ReleaseDC(window, dc);
  EXPECT_GT(background, 20) << "the background icon is drawn";

  std::u16string name;
  ASSERT_TRUE(data().GetFeatureDisplayName("Orientation", name));
  std::u16string portrait;
  ASSERT_TRUE(data().GetOptionDisplayName("Orientation", "Portrait", portrait));
  CToolTip tip;
  ASSERT_TRUE(tip.Create(dialog(), 0));
  icon->SetToolTip(&tip);
  icon->UpdateToolTipText();
  // Label and option name follow each other directly; what separates them has to be part of the
  // label's own text.
  EXPECT_EQ(icon->GetToolTipTextValue(), RemoveMnemonics(icon->GetDisplayText()) + portrait);
  // The tip is a local of this test and dies before the control does, so the control must let go
  // of it here.
  icon->SetToolTip(nullptr);
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  EXPECT_EQ(icon->GetMouseState(), CClickIconCtrl::kPressed);
  EXPECT_EQ(icon->GetBackgroundIconID(), kClickIconPressed);
  // At rest the offset is 8, so 9 is one pixel on.
  EXPECT_EQ(icon->GetIconOffset().x, 9) << "pressed, the icon moves a pixel";
  SendMessageW(window, WM_LBUTTONUP, 0, 0);
  qvtest::ui::Pump();
  // Checked after Pump, once the button is up again: press and release together make one step and
  // one refresh.
  EXPECT_EQ(Value("Orientation"), "Landscape");
  EXPECT_EQ(icon->GetMouseState(), CClickIconCtrl::kReleased);
  EXPECT_EQ(icon->GetBackgroundIconID(), kClickIconPressed) << "pressed until the mouse moves again";
  EXPECT_EQ(refreshes(), 1);
  SendMessageW(window, WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(icon->GetBackgroundIconID(), kClickIconHot);
  // A second click goes round to the first option.
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  SendMessageW(window, WM_LBUTTONUP, 0, 0);
  qvtest::ui::Pump();
  EXPECT_EQ(Value("Orientation"), "Portrait");
}

// A picture of the model's (the feature names none, the test does) is
// drawn at its own size, the window grown to it; a clickable picture over a
// feature with options steps it.
class FixedPicture : public CSelectOptionBitmap {
 public:
  using CSelectOptionBitmap::CSelectOptionBitmap;
  // A fixed id in place of the one looked up for the feature. The 36 by 50 pixels expected below
  // are the size of this picture, so another id needs other numbers.
  int32_t GetBitmapID() override { return 24036; }
};

TEST_F(ListControlsOnP7410, APictureIsDrawnAtItsSizeAndAClickablePictureStepsItsFeature) {
  ASSERT_NO_FATAL_FAILURE(Open());
  CCtrCreator creator(ui(), data());
  // Both entries have the feature Orientation and the same window; the layout type, kLayoutBitmap
  // or kLayoutClickBitmap, makes the difference. The created control is gone at the end of the
  // statement, which leaves the window free for the next.
  EXPECT_EQ(typeid(*creator.CreateControl("BMP_X001_Picture", dialog(), "TAB_X001_Lists", nullptr)),
            typeid(CBitmapCtrl));
  EXPECT_EQ(typeid(*creator.CreateControl("BMP_X001_Click", dialog(), "TAB_X001_Lists", nullptr)),
            typeid(CSelectOptionBitmap)) << "a feature with options and no action";
  FixedPicture picture(ui(), data(), dialog(), "BMP_X001_Click");
  // The steps a display would take are done by hand: Init first, then InitControl with the
  // dialog's start message, which loads the picture and sizes the window.
  ASSERT_TRUE(picture.Init(nullptr));
  CMsgInfo init(WM_INITDIALOG, 0, 0, dialog());
  picture.InitControl(init);
  const HWND window = picture.GetControlWindow();
  UpdateWindow(window);
  qvtest::ui::Pump();
  RECT rect{};
  GetClientRect(window, &rect);
  // The template gave the window 10 by 10 dialog units, so these numbers show that it took the
  // picture's size.
  EXPECT_EQ(rect.right, 36);
  EXPECT_EQ(rect.bottom, 50);
  const std::filesystem::path shot = std::filesystem::path(::testing::TempDir()) / "kzui_controls_picture.png";
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
  EXPECT_TRUE(qvplat::WriteWindowPng(window, shot.string()));
  ASSERT_EQ(Value("Orientation"), "Portrait");
  // The press alone is enough here; no button-up is sent, unlike for the clickable icon.
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  qvtest::ui::Pump();
  EXPECT_EQ(Value("Orientation"), "Landscape");
}

// The paper-source box lists the trays; a tray the device order does not
// name ("ValidTray" is empty on the P7410) has no number and no columns,
// while the automatic and bypass rows keep theirs.
TEST_F(ListControlsOnP7410, ThePaperSourceBoxNumbersOnlyTheInstalledTrays) {
  ASSERT_NO_FATAL_FAILURE(Open());
  auto* trays = dynamic_cast<CComboBox_InputBinAndPaperInfo*>(Control("CMB_T016_InputBin"));
  ASSERT_NE(trays, nullptr);
  CDspInfo* binding = trays->GetDspInfo();
  ASSERT_NE(binding, nullptr);
  // CountVisibleBefore of the full count gives the number of visible options. Hidden ones have no
  // row, so rows and option indexes can differ.
  EXPECT_EQ(SendMessageW(trays->GetControlWindow(), CB_GETCOUNT, 0, 0), binding->CountVisibleBefore(binding->GetOptionCount()));
  EXPECT_TRUE(trays->ValidTrays().empty());
  EXPECT_TRUE(IsWindowVisible(trays->GetControlWindow()));
  for (int row = 0; row < binding->CountVisibleBefore(binding->GetOptionCount()); ++row) {
    EXPECT_EQ(trays->GetTrayNumber(row), -1) << row;
  }
  // The columns are filed under the option's name and not under its row, so a tray without columns
  // has no key at all.
  EXPECT_EQ(trays->Columns().count("Tray1"), 0u);
  EXPECT_EQ(trays->Columns().count("Auto"), 1u);
  EXPECT_EQ(trays->Columns().count("Bypass"), 1u);
  std::u16string auto_;
  ASSERT_TRUE(data().GetOptionDisplayName("InputBin", Value("InputBin"), auto_));
  // rfind from position 0 succeeds at 0 only if the text begins with the name; what follows it is
  // left open.
  EXPECT_EQ(trays->GetSelectionToolTipText().rfind(auto_, 0), 0u) << "the name first, then its padding";
  // The box redraws itself at once on every update, also while its dialog
  // still has a paint pending: the dialog's paint must not leave it blank.
  qvtest::ui::Pump();
  const std::filesystem::path shot = std::filesystem::path(::testing::TempDir()) / "kzui_controls_tray_box.png";
  ASSERT_TRUE(qvplat::WriteWindowPng(trays->GetControlWindow(), shot.string()));
  // A picture of a single colour packs into very few bytes, so the size of the file tells a
  // painted box from a blank one.
  EXPECT_GT(std::filesystem::file_size(shot), 200u) << "a box of one colour: nothing was painted";
}

// A tray's number is its place in the device's order, one more from the
// bypass tray's place on (every tray when the bypass tray is not listed).
TEST(TrayNumbers, TraysAfterTheBypassTrayCountItAndTheFeedIconsSwapFrontToBack) {
  using Box = CComboBox_InputBinAndPaperInfo;
  const std::vector<std::string> valid = {"Tray1", "Tray2", "Tray3"};
  // In "bypass third", Tray3 is third in the device's order and comes after the bypass tray in the
  // list, so it gets 3 + 1 = 4, while Tray1 and Tray2 before it keep 1 and 2. The bypass tray is
  // not in the device's order and gets -1.
  struct Case {
    const char* what;
    std::vector<std::string> listed;
    std::vector<int> numbers;  // of Tray1, Tray2, Tray3, Bypass
  } cases[] = {
      {"bypass last", {"Tray1", "Tray2", "Tray3", "Bypass"}, {1, 2, 3, -1}},
      {"bypass first", {"Bypass", "Tray1", "Tray2", "Tray3"}, {2, 3, 4, -1}},
      {"bypass third", {"Tray1", "Tray2", "Bypass", "Tray3"}, {1, 2, 4, -1}},
      {"no bypass", {"Tray1", "Tray2", "Tray3"}, {2, 3, 4, -1}},
  };
  for (const Case& c : cases) {
    std::vector<int> numbers;
    for (const char* option : {"Tray1", "Tray2", "Tray3", "Bypass"}) numbers.push_back(Box::TrayNumberIn(c.listed, valid, option));
    EXPECT_EQ(numbers, c.numbers) << c.what;
  }
  EXPECT_EQ(Box::TrayNumberIn({"Tray1", "Bypass"}, {}, "Tray1"), -1) << "no device order: no numbers";

  // Feeding front to back turns the sheet's leading edge, so the two ids change places: "SEF"
  // gives 22720, but 22721 when frontToBack is set. An empty or unknown direction gives 0, no
  // icon, whatever the flag.
  struct Icon {
    const char* direction;
    bool frontToBack;
    int id;
  } icons[] = {{"SEF", false, 22720}, {"LEF", false, 22721}, {"SEF", true, 22721},
               {"LEF", true, 22720}, {"", false, 0},        {"Unknown", true, 0}};
  for (const Icon& i : icons) EXPECT_EQ(Box::FeedDirectionIconId(i.direction, i.frontToBack), i.id) << i.direction;
}

// The box finds both feed-direction icons among the P7410's layout
// libraries, as its rows draw them; a direction the printer may not report
// has none.
TEST_F(ListControlsOnP7410, TheFeedDirectionIconsComeFromTheLayoutLibraries) {
  ASSERT_NO_FATAL_FAILURE(Open());
  auto* trays = dynamic_cast<CComboBox_InputBinAndPaperInfo*>(Control("CMB_T016_InputBin"));
  ASSERT_NE(trays, nullptr);
  const HICON shortEdge = trays->LoadFeedDirectionIcon("SEF");
  const HICON longEdge = trays->LoadFeedDirectionIcon("LEF");
  EXPECT_NE(shortEdge, nullptr);
  EXPECT_NE(longEdge, nullptr);
  // Two different handles: one icon found for both directions would pass the checks for null.
  EXPECT_NE(shortEdge, longEdge);
  ICONINFO info{};
  // GetIconInfo makes new bitmaps for the caller, who has to delete them. fIcon tells an icon from
  // a cursor.
  ASSERT_TRUE(GetIconInfo(shortEdge, &info));
  EXPECT_TRUE(info.fIcon);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  EXPECT_EQ(trays->LoadFeedDirectionIcon("Diagonal"), nullptr);
}

}  // namespace
}  // namespace Kzpf
