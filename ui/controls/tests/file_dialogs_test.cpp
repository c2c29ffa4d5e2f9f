// The open and save dialogs of the driver's import and export, through the
// item-based and the classic dialogs of the platform, answered by a script:
// the start folder made level by level, a relative start folder, what comes
// back, cancelling, and the options the item dialog is given.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "FileDialogs.h"
#include "fresh_machine.h"
#include "objbase.h"
#include "qvplat/commdlg.h"
#include "win/shobjidl.h"

namespace Kzpf {
namespace {

// Every test starts from the same small world: a fresh machine, COM set up on the test's thread as
// the item dialog's interfaces need, and C:\Exports holding office.mrw. Folders beyond that are
// made by a test or by the dialog under test, so an IsFolder check tells who made them.
class FileDialogsTest : public qvtest::FreshMachine {
 protected:
  // The base goes first, since the folder and file are made on the machine it sets up. S_OK is
  // demanded rather than mere success: a thread whose COM was already initialized answers S_FALSE,
  // so an unbalanced earlier test shows up here.
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_TRUE(CreateDirectoryW(reinterpret_cast<LPCWSTR>(u"C:\\Exports"), nullptr));
    Put(u"C:\\Exports\\office.mrw");
  }
  // Undone in the reverse order of SetUp: COM is closed while the machine is still there.
  void TearDown() override {
    CoUninitialize();
    qvtest::FreshMachine::TearDown();
  }
  // The handle is opened with share mode 0, so it has to be closed before a dialog looks at the
  // file. A failed ASSERT leaves Put alone, not its caller; the test then goes on, already marked
  // as failed.
  static void Put(const char16_t* path) {
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  static bool IsFolder(const char16_t* path) {
    const DWORD a = GetFileAttributesW(reinterpret_cast<LPCWSTR>(path));
    // INVALID_FILE_ATTRIBUTES has all its bits set, the directory bit too, so without the first
    // comparison a missing path would pass as a folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }
  static std::u16string Current() {
    char16_t buffer[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, reinterpret_cast<LPWSTR>(buffer));
    return buffer;
  }
};

// Classic flags that share their bit with another option (OFN_HIDEREADONLY
// is FOS_STRICTFILETYPES, OFN_ENABLEHOOK FOS_PICKFOLDERS) must not pass.
TEST_F(FileDialogsTest, ClassicFlagsBecomeTheItemDialogsOptionsOneByOne) {
  // For the first row 0x1804 goes in and 0x1840 comes out: OFN_HIDEREADONLY (0x4) is dropped and
  // FOS_FORCEFILESYSTEM (0x40) is added, as it is for each row, even for no flags.
  // OFN_ENABLETEMPLATE is that same bit 0x40, so the third row really proves the loss of the hook
  // bit, 0x20.
  const struct {
    DWORD flags;
    DWORD options;
  } cases[] = {
      {OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY,
       FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM},
      {OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM},
      {OFN_ENABLEHOOK | OFN_EXPLORER | OFN_ENABLETEMPLATE, FOS_FORCEFILESYSTEM},
      {OFN_NOCHANGEDIR | OFN_ALLOWMULTISELECT | OFN_DONTADDTORECENT,
       FOS_NOCHANGEDIR | FOS_ALLOWMULTISELECT | FOS_DONTADDTORECENT | FOS_FORCEFILESYSTEM},
      {0, FOS_FORCEFILESYSTEM},
  };
  for (const auto& c : cases) EXPECT_EQ(ItemDialogOptionsOf(c.flags), c.options) << std::hex << c.flags;
}

TEST_F(FileDialogsTest, TheOpenDialogMakesItsFolderLevelByLevelAndGivesFolderAndName) {
  for (const bool itemDialog : {true, false}) {
    SCOPED_TRACE(itemDialog ? "item dialog" : "classic dialog");
    // A new script for each round, so the count of one shown dialog below holds for both kinds.
    qvplat::ScriptedCommonDialogs dialogs;
    dialogs.Choose(u"C:\\Exports\\office.mrw");
    CCommOpenFileDlg open(nullptr, nullptr);
    open.SetTitle(u"Read favourite");
    open.SetFlags(OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY);
    open.SetCreateFolders(true);
    // Each kind has a branch of its own, with two levels missing. With a shared folder the classic
    // round would find what the item round had made and prove nothing.
    const std::u16string start = itemDialog ? u"C:\\Exports\\Item\\Deeper" : u"C:\\Exports\\Classic\\Deeper";
    open.SetStartFolder(start);
    open.AddFilter(u"Favourites (*.mrw)", u"*.mrw");
    std::u16string folder, name;
    ASSERT_TRUE(itemDialog ? open.ShowItemDialog(folder, name) : open.ShowClassic(folder, name));
    // The choice lies outside the start folder, so the folder given back must come from the
    // answer. It ends in a backslash, so folder and name can be joined as they stand.
    EXPECT_EQ(folder, u"C:\\Exports\\");
    EXPECT_EQ(name, u"office.mrw");
    EXPECT_TRUE(IsFolder(start.c_str()));
    ASSERT_EQ(dialogs.Shown().size(), 1u);
    EXPECT_EQ(dialogs.Shown()[0].folder, start);
    EXPECT_EQ(dialogs.Shown()[0].title, u"Read favourite");
  }
}

TEST_F(FileDialogsTest, ARelativeStartFolderIsTakenFromTheCurrentDirectory) {
  ASSERT_TRUE(CreateDirectoryW(reinterpret_cast<LPCWSTR>(u"C:\\Exports\\A"), nullptr));
  ASSERT_TRUE(CreateDirectoryW(reinterpret_cast<LPCWSTR>(u"C:\\Exports\\A\\B"), nullptr));
  // This makes "A\\B" below mean C:\Exports\A\B. SetUp leaves the current directory alone.
  ASSERT_TRUE(SetCurrentDirectoryW(reinterpret_cast<LPCWSTR>(u"C:\\Exports")));
  qvplat::ScriptedCommonDialogs dialogs;
  // One cancel for each of the two dialogs shown below; the script has to be filled before they
  // open.
  dialogs.Cancel();
  dialogs.Cancel();
  CCommOpenFileDlg open(nullptr, nullptr);
  // The separator is doubled on purpose. The dialog is expected to open at C:\Exports\A\B, so the
  // path is made absolute and its empty level dropped.
  open.SetStartFolder(u"A\\\\B");
  // A marker the dialog could not produce: an output cleared on cancel would show as a difference.
  std::u16string folder = u"kept", name = u"kept";
  EXPECT_FALSE(open.ShowItemDialog(folder, name));
  // Cancelled: nothing given back, the current directory where it was.
  EXPECT_EQ(folder, u"kept");
  EXPECT_EQ(name, u"kept");
  EXPECT_EQ(Current(), u"C:\\Exports");
  // A folder that is not there, without leave to make it: the current one.
  open.SetStartFolder(u"Nowhere\\Else");
  EXPECT_FALSE(open.ShowItemDialog(folder, name));
  const auto shown = dialogs.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].folder, u"C:\\Exports\\A\\B");
  EXPECT_EQ(shown[1].folder, u"C:\\Exports");
}

// The current directory is the host application's: a choice leaves it, and
// the next dialog whose start folder is missing opens where the user was.
TEST_F(FileDialogsTest, AChoiceLeavesTheCurrentDirectoryAndIsWhereTheNextDialogOpens) {
  ASSERT_TRUE(SetCurrentDirectoryW(reinterpret_cast<LPCWSTR>(u"C:\\Exports")));
  for (const bool itemDialog : {true, false}) {
    SCOPED_TRACE(itemDialog ? "item dialog" : "classic dialog");
    // The two rounds pick different folders, so the folder remembered from the item dialog cannot
    // satisfy the classic round.
    const std::u16string picked = itemDialog ? u"C:\\Exports\\ByItem" : u"C:\\Exports\\ByClassic";
    ASSERT_TRUE(CreateDirectoryW(reinterpret_cast<LPCWSTR>(picked.c_str()), nullptr));
    Put((picked + u"\\form.prn").c_str());
    qvplat::ScriptedCommonDialogs dialogs;
    dialogs.Choose(picked + u"\\form.prn");
    dialogs.Cancel();
    CCommOpenFileDlg open(nullptr, nullptr);
    open.SetFlags(OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    // The start folder exists and is not the picked one, which keeps the three places apart: where
    // the dialog opened, what was chosen, and the current directory.
    open.SetStartFolder(u"C:\\Exports");
    std::u16string folder, name;
    ASSERT_TRUE(itemDialog ? open.ShowItemDialog(folder, name) : open.ShowClassic(folder, name));
    EXPECT_EQ(folder, picked + u"\\");
    EXPECT_EQ(Current(), u"C:\\Exports");
    // A second dialog object, so the last choice has to outlive the object that made it. With
    // C:\Nowhere missing and no leave to create it, the picked folder comes before the current
    // directory.
    CCommOpenFileDlg next(nullptr, nullptr);
    next.SetStartFolder(u"C:\\Nowhere");
    EXPECT_FALSE(itemDialog ? next.ShowItemDialog(folder, name) : next.ShowClassic(folder, name));
    const auto shown = dialogs.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].folder, picked);
  }
}

// The classic dialog's filter text is as long as its filters: none is
// dropped when together they pass its other buffers' 260 characters.
TEST_F(FileDialogsTest, EveryFilterReachesTheClassicDialogHoweverLongTheirText) {
  qvplat::ScriptedCommonDialogs dialogs;
  dialogs.Cancel();
  CCommOpenFileDlg open(nullptr, nullptr);
  open.SetStartFolder(u"C:\\Exports");
  std::vector<std::u16string> descriptions;
  // A description has 57 characters and its pattern 17, so three filters make 222 and the fourth,
  // at 296, is already past 260. The changing last digit makes a lost or repeated filter visible.
  for (int i = 0; i < 6; ++i) {
    descriptions.push_back(u"Printer form files of the sixth kind and beyond, number " + std::u16string(1, u'1' + i));
    open.AddFilter(descriptions.back(), u"*.prn;*.pcl;*.px" + std::u16string(1, u'1' + i));
  }
  std::u16string folder, name;
  EXPECT_FALSE(open.ShowClassic(folder, name));
  const auto shown = dialogs.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].filters, descriptions);
  // The classic dialog counts its filters from 1; 0 would stand for a custom filter, not for the
  // first.
  EXPECT_EQ(shown[0].filterIndex, 1);
}

TEST_F(FileDialogsTest, TheSaveDialogGivesTheNameWithTheDefaultExtension) {
  for (const bool itemDialog : {true, false}) {
    SCOPED_TRACE(itemDialog ? "item dialog" : "classic dialog");
    qvplat::ScriptedCommonDialogs dialogs;
    dialogs.Choose(u"report");
    CCommSaveFileDlg save(nullptr, nullptr);
    // The test neither makes this folder nor calls SetCreateFolders, yet the answer is expected to
    // lie in it.
    save.SetStartFolder(u"C:\\Exports\\Out");
    save.SetFileName(u"office");
    save.SetDefaultExtension(u"mrw");
    save.SetFlags(OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST);
    save.AddFilter(u"Favourites (*.mrw)", u"*.mrw");
    std::u16string folder, name;
    ASSERT_TRUE(itemDialog ? save.ShowItemDialog(folder, name) : save.ShowClassic(folder, name));
    EXPECT_EQ(folder, u"C:\\Exports\\Out\\");
    EXPECT_EQ(name, u"report.mrw");
    ASSERT_EQ(dialogs.Shown().size(), 1u);
    // The proposed name is what the dialog opens with; the typed one, "report", is what comes
    // back.
    EXPECT_EQ(dialogs.Shown()[0].fileName, u"office");
  }
}

// An item the shell shows without a file-system path (a library, a device)
// is no answer of a file dialog.
class ItemWithoutPath : public IShellItem {
 public:
  // COM asks that the out pointer be null whenever an interface is refused.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts, because the object lives on the test's stack: Release must not delete it,
  // however often it is called.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParent(IShellItem**) override { return E_NOTIMPL; }
  // The name is nulled before failing, so a caller that frees it regardless gets a null pointer
  // and not an unset one.
  HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN kind, LPWSTR* name) override {
    *name = nullptr;
    return kind == SIGDN_FILESYSPATH ? E_INVALIDARG : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }
};

TEST_F(FileDialogsTest, AnItemWithoutAFileSystemPathIsNoAnswer) {
  ItemWithoutPath item;
  std::u16string path = u"kept";
  // Failure leaves the path as it was, the same promise the dialogs make on cancel. A null item is
  // refused like one without a path.
  EXPECT_FALSE(FileSystemPathOf(&item, path));
  EXPECT_EQ(path, u"kept");
  EXPECT_FALSE(FileSystemPathOf(nullptr, path));
}

TEST(SplitChosenPath, FolderKeepsItsBackslash) {
  // The cut comes after the last backslash, or after the drive's colon when there is none; with
  // neither, the folder is empty. Folder and name joined give the path again: "C:" and "b.mrw"
  // make "C:b.mrw", which is relative to the drive, so adding a backslash would name another file.
  const struct {
    const char16_t* path;
    const char16_t* folder;
    const char16_t* name;
  } cases[] = {{u"C:\\a\\b.mrw", u"C:\\a\\", u"b.mrw"}, {u"C:b.mrw", u"C:", u"b.mrw"}, {u"b.mrw", u"", u"b.mrw"}};
  for (const auto& c : cases) {
    std::u16string folder, name;
    SplitChosenPath(c.path, folder, name);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(name, c.name);
  }
}

}  // namespace
}  // namespace Kzpf
