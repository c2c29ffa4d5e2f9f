// The item-based file dialogs: the classic dialog shown through
// IFileOpenDialog / IFileSaveDialog and answered by the same script, what
// the Set* methods make it show, and shell items of parsed paths.
#include <gtest/gtest.h>

#include <string>

#include "fresh_machine.h"
#include "objbase.h"
#include "qvplat/commdlg.h"
#include "shobjidl.h"
#include "windows.h"

namespace {

// Drives the item-based dialogs and SHCreateItemFromParsingName against a small tree under
// C:\Forms that the fixture builds anew for each test. A dialog test queues an answer in a
// ScriptedCommonDialogs before it calls Show, then compares the record in Shown() with what was
// set and the result item with the path expected. The last test makes items straight from paths
// and checks the error for each kind of bad one. Interface pointers are raw throughout, so each
// one obtained is released by hand.
void PutItemDialogFile(const std::u16string& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

// The name of an item, freed as callers free it.
std::u16string ItemName(IShellItem* item, SIGDN kind) {
  // A failure comes back as a marker that no Windows path can equal, since < and > are not allowed
  // in names, so the caller's comparison fails visibly.
  LPWSTR name = nullptr;
  if (FAILED(item->GetDisplayName(kind, &name))) return u"<failed>";
  std::u16string out(name);
  CoTaskMemFree(name);
  return out;
}

using CreateItemProc = HRESULT(WINAPI*)(PCWSTR, IBindCtx*, REFIID, void**);

class ItemDialogTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    // S_OK exactly: S_FALSE would mean this thread had COM initialised already. TearDown's
    // CoUninitialize balances this call.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // Parents come first, because CreateDirectoryW makes only the last level of a path.
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Forms", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Forms\\Sub", nullptr));
    PutItemDialogFile(u"C:\\Forms\\letter.prn");
    PutItemDialogFile(u"C:\\Forms\\Sub\\inner.prn");
    owner_ = CreateWindowExW(0, u"#32770", u"Owner", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
    // As callers find it: by name from the shell's module.
    HMODULE shell = LoadLibraryExW(u"Shell32.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(shell, nullptr);
    createItem_ = reinterpret_cast<CreateItemProc>(GetProcAddress(shell, "SHCreateItemFromParsingName"));
    ASSERT_NE(createItem_, nullptr);
    FreeLibrary(shell);
  }
  void TearDown() override {
    DestroyWindow(owner_);
    CoUninitialize();
    FreshMachine::TearDown();
  }

  // The caller owns the returned reference. A failure is only recorded here, so callers check for
  // null before using the item.
  IShellItem* Item(const char16_t* path) {
    IShellItem* item = nullptr;
    EXPECT_EQ(createItem_(path, nullptr, IID_IShellItem, reinterpret_cast<void**>(&item)), S_OK) << ToUtf8(path);
    return item;
  }
  // Narrows each UTF-16 unit to one char, which is exact for the ASCII paths used here; it serves
  // only test messages.
  static std::string ToUtf8(const char16_t* s) { return std::string(s, s + std::char_traits<char16_t>::length(s)); }

  HWND owner_ = nullptr;
  CreateItemProc createItem_ = nullptr;
};

TEST_F(ItemDialogTest, ShowReturnsTheScriptedAnswerThroughTheResultItem) {
  // Typed names are resolved against the folder set below: "Sub\inner.prn" in C:\Forms gives
  // C:\Forms\Sub\inner.prn. Class and interface vary separately, so some rows reach a dialog
  // through the base IFileDialog.
  const struct {
    const char* what;
    const CLSID* clsid;
    const IID* iid;
    bool cancel;
    std::u16string typed;
    HRESULT shown;
    std::u16string path;  // of the result, when shown is S_OK
  } cases[] = {
      {"open an existing file", &CLSID_FileOpenDialog, &IID_IFileOpenDialog, false, u"letter.prn", S_OK,
       u"C:\\Forms\\letter.prn"},
      {"open through IFileDialog", &CLSID_FileOpenDialog, &IID_IFileDialog, false, u"Sub\\inner.prn", S_OK,
       u"C:\\Forms\\Sub\\inner.prn"},
      {"save a new file", &CLSID_FileSaveDialog, &IID_IFileSaveDialog, false, u"new.prn", S_OK,
       u"C:\\Forms\\new.prn"},
      {"cancel the open dialog", &CLSID_FileOpenDialog, &IID_IFileOpenDialog, true, u"", HRESULT_FROM_WIN32(ERROR_CANCELLED),
       u""},
      {"cancel the save dialog", &CLSID_FileSaveDialog, &IID_IFileDialog, true, u"", HRESULT_FROM_WIN32(ERROR_CANCELLED),
       u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new script for each case, so the count of one shown dialog below covers this case alone.
    qvplat::ScriptedCommonDialogs dialogs;
    qvplat::CommonDialogAnswer answer;
    answer.cancel = c.cancel;
    answer.fileName = c.typed;
    dialogs.Answer(answer);

    IFileDialog* dialog = nullptr;
    // One IFileDialog pointer serves all rows, as the open and save interfaces both derive from
    // it.
    ASSERT_EQ(CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER, *c.iid, reinterpret_cast<void**>(&dialog)),
              S_OK);
    IShellItem* folder = Item(u"C:\\Forms");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(dialog->SetFolder(folder), S_OK);
    // Released before Show, so the dialog must hold on to the folder without the caller's
    // reference.
    folder->Release();
    EXPECT_EQ(dialog->Show(owner_), c.shown);

    IShellItem* result = nullptr;
    if (c.shown == S_OK) {
      ASSERT_EQ(dialog->GetResult(&result), S_OK);
      EXPECT_EQ(ItemName(result, SIGDN_FILESYSPATH), c.path);
      result->Release();
    } else {
      // After a cancel there is no result: the call fails, the pointer stays null and nothing
      // needs releasing.
      EXPECT_EQ(dialog->GetResult(&result), E_UNEXPECTED);
      EXPECT_EQ(result, nullptr);
    }
    ASSERT_EQ(dialogs.Shown().size(), 1u);
    // The kind follows the class, not the interface: the save dialog asked for as IFileDialog must
    // still show as Save.
    EXPECT_EQ(dialogs.Shown()[0].kind,
              *c.clsid == CLSID_FileSaveDialog ? qvplat::CommonDialogKind::Save : qvplat::CommonDialogKind::Open);
    EXPECT_EQ(dialogs.Shown()[0].owner, owner_);
    dialog->Release();
  }
}

TEST_F(ItemDialogTest, SettingsReachTheShownDialog) {
  qvplat::ScriptedCommonDialogs dialogs;
  dialogs.Answer({});  // Enter on what it offers

  IFileSaveDialog* dialog = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                             reinterpret_cast<void**>(&dialog)),
            S_OK);
  const COMDLG_FILTERSPEC types[] = {{u"Text files (*.txt)", u"*.txt"}, {u"Form files (*.prn)", u"*.prn"}};
  ASSERT_EQ(dialog->SetFileTypes(2, types), S_OK);
  // The types can be set only once per dialog; even the same list is refused the second time.
  EXPECT_EQ(dialog->SetFileTypes(2, types), E_UNEXPECTED);
  // The index counts from 1, so 2 chooses "*.prn".
  ASSERT_EQ(dialog->SetFileTypeIndex(2), S_OK);
  IShellItem* folder = Item(u"C:\\Forms\\Sub\\");
  ASSERT_NE(folder, nullptr);
  ASSERT_EQ(dialog->SetFolder(folder), S_OK);
  folder->Release();
  ASSERT_EQ(dialog->SetTitle(u"Save the form"), S_OK);
  ASSERT_EQ(dialog->SetFileName(u"draft"), S_OK);
  ASSERT_EQ(dialog->SetDefaultExtension(u"prn"), S_OK);
  ASSERT_EQ(dialog->SetOkButtonLabel(u"Keep"), S_OK);
  // The refused option must not stop the valid set that follows from being accepted.
  EXPECT_EQ(dialog->SetOptions(FOS_PICKFOLDERS), E_NOTIMPL);
  ASSERT_EQ(dialog->SetOptions(FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST), S_OK);

  ASSERT_EQ(dialog->Show(owner_), S_OK);
  ASSERT_EQ(dialogs.Shown().size(), 1u);
  const auto shown = dialogs.Shown()[0];
  EXPECT_EQ(shown.title, u"Save the form");
  // The trailing backslash given to the folder's item is gone.
  EXPECT_EQ(shown.folder, u"C:\\Forms\\Sub");
  EXPECT_EQ(shown.fileName, u"draft");
  EXPECT_EQ(shown.filters, (std::vector<std::u16string>{u"Text files (*.txt)", u"Form files (*.prn)"}));
  EXPECT_EQ(shown.filterIndex, 2);
  EXPECT_EQ(shown.okLabel, u"Keep");
  // Only files matching the chosen filter in the chosen folder are listed; letter.prn lies one
  // level up.
  EXPECT_EQ(shown.listed, (std::vector<std::u16string>{u"inner.prn"}));

  IShellItem* result = nullptr;
  ASSERT_EQ(dialog->GetResult(&result), S_OK);
  // The default extension is added to the result, not to the name shown: "draft" becomes
  // "draft.prn".
  EXPECT_EQ(ItemName(result, SIGDN_FILESYSPATH), u"C:\\Forms\\Sub\\draft.prn");
  EXPECT_EQ(ItemName(result, SIGDN_NORMALDISPLAY), u"draft.prn");
  result->Release();
  UINT index = 0;
  EXPECT_EQ(dialog->GetFileTypeIndex(&index), S_OK);
  EXPECT_EQ(index, 2u);

  // An open dialog is not a save dialog.
  void* other = nullptr;
  EXPECT_EQ(dialog->QueryInterface(IID_IFileOpenDialog, &other), E_NOINTERFACE);
  dialog->Release();
}

TEST_F(ItemDialogTest, ParsingNamesGiveItemsOfExistingPathsOnly) {
  // A missing parent folder gives the same error as a missing last part. "Forms" is refused as
  // relative although C:\Forms exists, and a drive root's display name is its whole path.
  const struct {
    const char16_t* path;
    HRESULT hr;
    std::u16string fullPath, name;  // when made
  } cases[] = {
      {u"C:\\Forms", S_OK, u"C:\\Forms", u"Forms"},
      {u"C:\\Forms\\letter.prn", S_OK, u"C:\\Forms\\letter.prn", u"letter.prn"},
      {u"C:\\", S_OK, u"C:\\", u"C:\\"},
      {u"C:\\Missing", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u"", u""},
      {u"C:\\Missing\\letter.prn", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u"", u""},
      {u"Forms", E_INVALIDARG, u"", u""},
      {u"", E_INVALIDARG, u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    // Starts as a non-null dummy, so the null check below proves that a failing call clears the
    // pointer.
    IShellItem* item = reinterpret_cast<IShellItem*>(1);
    // Must be an ASSERT: going on after an unexpected failure could use a pointer that is no item.
    ASSERT_EQ(createItem_(c.path, nullptr, IID_IShellItem, reinterpret_cast<void**>(&item)), c.hr);
    if (c.hr != S_OK) {
      EXPECT_EQ(item, nullptr);
      continue;
    }
    EXPECT_EQ(ItemName(item, SIGDN_FILESYSPATH), c.fullPath);
    EXPECT_EQ(ItemName(item, SIGDN_NORMALDISPLAY), c.name);
    item->Release();
  }
  void* item = nullptr;
  // The path is good in both calls, so the errors come from the interface asked for and the null
  // out pointer.
  EXPECT_EQ(createItem_(u"C:\\Forms", nullptr, IID_IFileDialog, &item), E_NOINTERFACE);
  EXPECT_EQ(createItem_(u"C:\\Forms", nullptr, IID_IShellItem, nullptr), E_POINTER);
}

}  // namespace
