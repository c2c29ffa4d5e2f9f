// The file Open and Save As dialogs: a folder of the machine listed in a
// list view (folders first, then the files the chosen filter matches), the
// "Look in" ancestors, the name box and the filters, with Windows' checks
// of the typed name before the dialog answers.
#include <algorithm>

#include "comctl/comctl.h"
#include "commdlg_run.h"
#include "commdlg_words.h"
#include "user/system_words.h"
#include "qvplat/files.h"
#include "qvplat/text.h"

using namespace qvplat;
using namespace qvplat::comctl::commdlg;

namespace {

// The name is what the filter box shows; the pattern may hold several wildcards, as in
// "*.txt;*.doc".
struct Filter {
  std::u16string name, pattern;
};

// The position in FileDialog::entries is also the row's lParam in the list view. The size is in
// bytes and stays 0 for what FillList does not show it for: folders.
struct Entry {
  std::u16string name;
  bool folder = false;
  uint64_t size = 0;
};

// Lives on Show's stack for the length of the modal call; the dialog procedure reaches it through
// DWLP_USER. The hook is the child dialog of an Explorer-style caller and stays null for an
// old-style hook.
struct FileDialog {
  OPENFILENAMEW* ofn = nullptr;
  bool save = false;
  Run* run = nullptr;
  HWND dlg = nullptr, hook = nullptr;
  std::u16string folder;  // no backslash at the end, except a drive's root
  std::vector<Filter> filters;
  int filterIndex = 1;    // 1-based into filters; 0 is the custom filter (filters[0] then)
  bool hasCustom = false;
  std::u16string spec;    // the patterns listed, ';'-separated
  std::u16string defExt;
  std::vector<Entry> entries;
  // Set only once a name passed every check and the hook. With ok false, an error of 0 means the
  // user cancelled.
  bool ok = false;
  DWORD error = 0;
};

bool SameText(const std::u16string& a, const std::u16string& b) { return qvplat::EqualNoCase(a, b); }

// Widens byte by byte, so it is right for plain ASCII only, such as the size column's numbers.
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// True when one of the patterns matches. For "*.txt; *.doc" the first part ends at 5, the second
// starts at 6 and loses its leading space, and at becomes 13, past the size of 12, which ends the
// loop. Empty parts are skipped, so an empty spec matches nothing.
bool MatchSpec(const std::u16string& spec, const std::u16string& name) {
  size_t at = 0;
  while (at <= spec.size()) {
    size_t end = spec.find(u';', at);
    if (end == std::u16string::npos) end = spec.size();
    std::u16string one = spec.substr(at, end - at);
    while (!one.empty() && one.front() == u' ') one.erase(0, 1);
    while (!one.empty() && one.back() == u' ') one.pop_back();
    if (!one.empty() && qvplat::WildcardMatch(one, name)) return true;
    at = end + 1;
  }
  return false;
}

// A drive's root already ends in a backslash: "C:\" and "a" give "C:\a", while "C:\dir" and "a"
// give "C:\dir\a".
std::u16string Join(const std::u16string& folder, const std::u16string& name) {
  if (folder.empty()) return name;
  return folder.back() == u'\\' ? folder + name : folder + u"\\" + name;
}

std::u16string FullPath(const std::u16string& path) {
  std::u16string out(1024, u'\0');
  LPWSTR part = nullptr;
  DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(out.size()), out.data(), &part);
  // On success n leaves out the terminator; a value at or above the buffer size means the path did
  // not fit. Then, as on failure, the path comes back unchanged.
  if (n == 0 || n >= out.size()) return path;
  out.resize(n);
  // A folder keeps no backslash at its end, but a drive's root does.
  while (out.size() > 3 && out.back() == u'\\') out.pop_back();
  return out;
}

// "C:\a\b" gives "C:\a" and "C:\a" gives "C:\" with its backslash. A drive's root is its own
// parent, so a loop that climbs must stop on that; a path without a backslash gives an empty
// string.
std::u16string Parent(const std::u16string& path) {
  size_t slash = path.find_last_of(u'\\');
  if (slash == std::u16string::npos) return u"";
  if (slash == 2 && path.size() > 1 && path[1] == u':') return path.substr(0, 3);
  return path.substr(0, slash);
}

std::u16string NameOf(const std::u16string& path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// A path that does not exist is neither a folder nor a file, so a false answer here does not mean
// IsFile is true.
bool IsFolder(const std::u16string& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
bool IsFile(const std::u16string& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Falls back to the root of C: when the current directory cannot be read or is longer than
// MAX_PATH.
std::u16string CurrentFolder() {
  char16_t buf[MAX_PATH + 1] = {};
  DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, buf);
  return n > 0 && n <= MAX_PATH ? FullPath(buf) : u"C:\\";
}

// The pairs of a double-terminated filter list.
std::vector<Filter> ReadFilters(const char16_t* list) {
  std::vector<Filter> out;
  if (!list) return out;
  while (*list) {
    Filter f;
    // Each string is copied up to its terminator and the pointer then moves one past it:
    // "Text\0*.txt\0\0" gives one pair, and the second zero in a row ends the loop.
    f.name = list;
    list += f.name.size() + 1;
    if (!*list) break;  // a description without its pattern ends the list
    f.pattern = list;
    list += f.pattern.size() + 1;
    out.push_back(std::move(f));
  }
  return out;
}

// Maps the record's index to a filter. With a custom filter, 0 is filters[0] and 1 is filters[1];
// without one, 1 is filters[0] and 0 is no filter. For 0 the subtraction wraps round, but index <
// 1 turns it away before at is used.
const Filter* FilterAt(const FileDialog& d, int index) {
  if (index == 0 && d.hasCustom) return &d.filters[0];
  const size_t at = static_cast<size_t>(index) - (d.hasCustom ? 0 : 1);
  if (index < 1 || at >= d.filters.size()) return nullptr;
  return &d.filters[at];
}

void Notify(FileDialog& d, UINT code) {
  if (!d.hook) return;
  OFNOTIFYW n{};
  n.hdr.hwndFrom = d.dlg;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lpOFN = d.ofn;
  // Cleared first, so a hook that sets no result reads as 0 and not as its answer to an earlier
  // message.
  SetWindowLongPtrW(d.hook, DWLP_MSGRESULT, 0);
  SendMessageW(d.hook, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// A dialog procedure's return value only tells whether it handled the message; the real answer is
// what it left in DWLP_MSGRESULT.
LRESULT NotifyAnswer(FileDialog& d, UINT code) {
  if (!d.hook) return 0;
  Notify(d, code);
  return GetWindowLongPtrW(d.hook, DWLP_MSGRESULT);
}

// Reads the folder afresh into entries and rebuilds the list view from it. A folder that cannot be
// read leaves both empty.
void FillList(FileDialog& d) {
  d.entries.clear();
  WIN32_FIND_DATAW fd{};
  HANDLE h = FindFirstFileW(Join(d.folder, u"*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::u16string name = fd.cFileName;
      if (name == u"." || name == u"..") continue;
      if ((fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) && !(d.ofn->Flags & OFN_FORCESHOWHIDDEN)) continue;
      const bool folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // Folders skip the filter, so the user can go on into them whatever file type is chosen.
      if (!folder && !MatchSpec(d.spec, name)) continue;
      d.entries.push_back({name, folder, (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow});
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  // Sorted before the rows are inserted, so that row i shows entries[i]; the double click handling
  // uses the row number as the index.
  std::sort(d.entries.begin(), d.entries.end(), [](const Entry& a, const Entry& b) {
    if (a.folder != b.folder) return a.folder;
    return qvplat::CompareNoCase(a.name, b.name) < 0;
  });
  HWND list = GetDlgItem(d.dlg, lst1);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  for (size_t i = 0; i < d.entries.size(); ++i) {
    const Entry& e = d.entries[i];
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(i);
    item.pszText = const_cast<LPWSTR>(e.name.c_str());
    item.lParam = static_cast<LPARAM>(i);
    const int at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    std::u16string size, type = DialogText(DialogWord::FileFolder);
    if (!e.folder) {
      // Rounded up to whole kilobytes: 1 byte shows as 1 KB, 1025 bytes as 2 KB, and an empty file
      // as 0 KB.
      size = Ascii(std::to_string((e.size + 1023) / 1024) + " KB");
      const size_t dot = e.name.find_last_of(u'.');
      // A name without a dot, or with its last dot at the end, has no extension and gets the plain
      // file type.
      const std::u16string ext = dot == std::u16string::npos ? u"" : qvplat::ToUpper(e.name.substr(dot + 1));
      type = ext.empty() ? std::u16string(DialogText(DialogWord::PlainFile)) : DialogText(DialogWord::FileOfType, ext);
    }
    LVITEMW sub{};
    sub.iSubItem = 1;
    sub.pszText = const_cast<LPWSTR>(size.c_str());
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub));
    sub.iSubItem = 2;
    sub.pszText = const_cast<LPWSTR>(type.c_str());
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub));
  }
}

// "Look in": the folder and every folder above it, the root first.
void FillLookIn(FileDialog& d) {
  HWND combo = GetDlgItem(d.dlg, cmb2);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  std::vector<std::u16string> chain;
  // From "C:\a\b" this collects "C:\a\b", "C:\a" and "C:\". The root is its own parent, so without
  // the break the loop would never end.
  for (std::u16string f = d.folder; !f.empty(); f = Parent(f)) {
    chain.push_back(f);
    if (Parent(f) == f) break;
  }
  std::reverse(chain.begin(), chain.end());
  for (const auto& f : chain) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.c_str()));
  // Selects the last entry, the folder itself. Setting the selection by message sends no
  // CBN_SELCHANGE, so this does not lead back into GoTo.
  SendMessageW(combo, CB_SETCURSEL, chain.empty() ? 0 : chain.size() - 1, 0);
}

// The folder is set first because both fills read it. The hook is told last, so what it asks for
// with CDM_GETFOLDERPATH is already the new folder.
void GoTo(FileDialog& d, const std::u16string& folder) {
  d.folder = FullPath(folder);
  FillLookIn(d);
  FillList(d);
  Notify(d, CDN_FOLDERCHANGE);
}

// An index without a filter changes nothing. The choice goes into the caller's record at once, so
// it stays there even if the dialog is cancelled later.
void ChooseFilter(FileDialog& d, int index) {
  const Filter* f = FilterAt(d, index);
  if (!f) return;
  d.filterIndex = index;
  d.spec = f->pattern;
  d.ofn->nFilterIndex = static_cast<DWORD>(index);
  // The box's rows count from 0: without a custom filter, index 1 is row 0; with one, the index is
  // the row.
  SendMessageW(GetDlgItem(d.dlg, cmb1), CB_SETCURSEL, static_cast<WPARAM>(index - (d.hasCustom ? 0 : 1)), 0);
  FillList(d);
  Notify(d, CDN_TYPECHANGE);
}

std::u16string Title(const FileDialog& d) {
  if (d.ofn->lpstrTitle && *d.ofn->lpstrTitle) return d.ofn->lpstrTitle;
  return DialogText(d.save ? DialogWord::SaveTitle : DialogWord::OpenTitle);
}

// Looks at the name alone, so a dot in a folder's name does not count, but a dot anywhere in the
// name does, even in front.
bool HasExtension(const std::u16string& path) { return NameOf(path).find(u'.') != std::u16string::npos; }

// Writes the answer into the caller's record; false (FNERR_BUFFERTOOSMALL)
// when the path does not fit, with the characters needed in its first WORD.
bool WriteResult(FileDialog& d, const std::u16string& path) {
  OPENFILENAMEW* o = d.ofn;
  // The terminator needs room too: "C:\a.txt" has 8 characters and needs nMaxFile of at least 9.
  // The second limit is there because the offsets below are stored in WORDs.
  if (path.size() + 1 > o->nMaxFile || path.size() > 0xFFFF) {
    if (o->nMaxFile >= 1) *reinterpret_cast<WORD*>(o->lpstrFile) = static_cast<WORD>(std::min<size_t>(path.size() + 1, 0xFFFF));
    d.error = FNERR_BUFFERTOOSMALL;
    return false;
  }
  std::copy(path.begin(), path.end(), o->lpstrFile);
  o->lpstrFile[path.size()] = 0;
  // Without a backslash, npos + 1 wraps to 0 and the name starts at the front. "C:\dir\a.txt"
  // gives a file offset of 7 and an extension offset of 9, just after the dot.
  const size_t nameAt = path.find_last_of(u'\\') + 1;
  o->nFileOffset = static_cast<WORD>(nameAt);
  const size_t dot = path.find_last_of(u'.');
  // The dot must lie in the name; one in a folder's name leaves the extension offset 0.
  o->nFileExtension = static_cast<WORD>(dot != std::u16string::npos && dot >= nameAt ? dot + 1 : 0);
  if (o->lpstrFileTitle && o->nMaxFileTitle > 0) {
    // The title is the name alone; cut to the buffer, as the caller sized it.
    const std::u16string name = path.substr(nameAt);
    const size_t n = std::min<size_t>(name.size(), o->nMaxFileTitle - 1);
    std::copy_n(name.begin(), n, o->lpstrFileTitle);
    o->lpstrFileTitle[n] = 0;
  }
  // Both flags can be left from the caller's input, so they are cleared before they report the
  // outcome.
  o->Flags &= ~static_cast<DWORD>(OFN_EXTENSIONDIFFERENT | OFN_READONLY);
  // A name without an extension compares as empty text, so it counts as different whenever there
  // is a default extension.
  if (!d.defExt.empty() && !SameText(o->nFileExtension ? path.substr(o->nFileExtension) : u"", d.defExt))
    o->Flags |= OFN_EXTENSIONDIFFERENT;
  if (IsDlgButtonChecked(d.dlg, chx1) == BST_CHECKED) o->Flags |= OFN_READONLY;
  return true;
}

// OK: a wildcard becomes the filter, a folder is opened, a file is checked
// as the flags ask and answered.
void Accept(FileDialog& d) {
  std::u16string typed = TextOf(GetDlgItem(d.dlg, edt1));
  while (!typed.empty() && typed.back() == u' ') typed.pop_back();
  while (!typed.empty() && typed.front() == u' ') typed.erase(0, 1);
  // One pair of quotes round the whole name is dropped. A lone quote stays and is refused below as
  // an invalid character.
  if (typed.size() >= 2 && typed.front() == u'"' && typed.back() == u'"') typed = typed.substr(1, typed.size() - 2);
  if (typed.empty()) return;
  const DWORD flags = d.ofn->Flags;
  if (typed.find_first_of(u"*?") != std::u16string::npos) {
    // The typed pattern replaces only what is listed; filterIndex and the filter box stay as they
    // were.
    d.spec = typed;
    FillList(d);
    return;
  }
  if (typed.find_first_of(u"<>|\"") != std::u16string::npos) {
    d.run->Ask(d.dlg, typed + u"\n" + DialogText(DialogWord::InvalidName), Title(d), MB_OK | MB_ICONWARNING);
    return;
  }
  const bool absolute = (typed.size() >= 2 && typed[1] == u':') || typed[0] == u'\\';
  std::u16string path = FullPath(absolute ? typed : Join(d.folder, typed));
  // Tested before the default extension is added, so typing "docs" opens the folder docs and does
  // not answer "docs.txt".
  if (IsFolder(path)) {
    SetDlgItemTextW(d.dlg, edt1, u"");
    GoTo(d, path);
    return;
  }
  if (!d.defExt.empty() && !HasExtension(path)) {
    // A name without an extension gets the default one, on Open only when
    // the name as typed is not a file itself.
    if (d.save || !IsFile(path)) path += u"." + d.defExt;
  }
  const std::u16string name = NameOf(path);
  // Comes before the file checks, so that a missing folder is reported as such and not as a
  // missing file.
  if ((flags & OFN_PATHMUSTEXIST) && !IsFolder(Parent(path))) {
    d.run->Ask(d.dlg, path + u"\n" + DialogText(DialogWord::PathMissing), Title(d),
               MB_OK | MB_ICONWARNING);
    return;
  }
  const bool exists = IsFile(path);
  // On Open, OFN_FILEMUSTEXIST refuses a missing file outright, so the create prompt is reached
  // only without it. With neither flag the missing name is accepted.
  if (!d.save && !exists) {
    if (flags & OFN_FILEMUSTEXIST) {
      d.run->Ask(d.dlg, name + u"\n" + DialogText(DialogWord::FileNotFound), Title(d),
                 MB_OK | MB_ICONWARNING);
      return;
    }
    if ((flags & OFN_CREATEPROMPT) &&
        d.run->Ask(d.dlg, name + u"\n" + DialogText(DialogWord::CreatePrompt), Title(d),
                   MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
  }
  if (d.save && exists && (flags & OFN_OVERWRITEPROMPT) &&
      d.run->Ask(d.dlg, DialogText(DialogWord::ReplacePrompt, name), DialogText(DialogWord::ConfirmTitle, Title(d)),
                 MB_YESNO | MB_ICONWARNING) != IDYES)
    return;
  // A buffer too small ends the dialog with d.error set instead of asking for another name, since
  // no retry could enlarge the caller's buffer.
  if (!WriteResult(d, path)) {
    EndDialog(d.dlg, 0);
    return;
  }
  // The hook sees the answer in the record and may refuse it.
  if (NotifyAnswer(d, CDN_FILEOK) != 0) return;
  if (!(flags & OFN_NOCHANGEDIR)) SetCurrentDirectoryW(Parent(path).c_str());
  // Set before EndDialog, because the window can still exist when Accept returns: ApplyAnswer then
  // sees ok and asks for no further answer. Finish has to run before the Run ends, or its
  // destructor would record the dialog as not accepted.
  d.ok = true;
  d.run->Finish(true, path);
  EndDialog(d.dlg, 1);
}

// Refreshes the one record before each answer, so it ends up with the state at the last one. The
// lists are cleared first, or names would pile up; the messages that Ask gathered are left alone.
void Snapshot(FileDialog& d) {
  CommonDialogShown& s = d.run->Shown();
  s.title = TextOf(d.dlg);
  s.okLabel = TextOf(GetDlgItem(d.dlg, IDOK));
  s.folder = d.folder;
  s.fileName = TextOf(GetDlgItem(d.dlg, edt1));
  s.listed.clear();
  for (const Entry& e : d.entries) s.listed.push_back(e.name);
  s.filters.clear();
  for (const Filter& f : d.filters) s.filters.push_back(f.name);
  s.filterIndex = d.filterIndex;
}

// Handles the message Run::Schedule posted: takes the next scripted answer, puts it into the
// controls and presses OK through Accept, so scripted and typed names pass the same checks.
void ApplyAnswer(FileDialog& d) {
  Snapshot(d);
  std::optional<CommonDialogAnswer> a = d.run->Next(d.run->Shown());
  // No Finish here: the Run's destructor records a dialog closed this way as not accepted.
  if (!a || a->cancel) {
    EndDialog(d.dlg, 0);
    return;
  }
  // A filter index of 0 keeps the current filter, and an empty file name accepts what the name box
  // already holds.
  if (a->filterIndex != 0) ChooseFilter(d, a->filterIndex);
  if (!a->fileName.empty()) SetDlgItemTextW(d.dlg, edt1, a->fileName.c_str());
  Accept(d);
  // Still open: the dialog refused the answer; the next one is asked for.
  if (IsWindow(d.dlg) && !d.ok && d.error == 0) d.run->Schedule(d.dlg);
}

// The sender of a message to a dialog gets DWLP_MSGRESULT back only when the procedure returns
// TRUE.
LRESULT Answer(HWND dlg, LRESULT value) {
  SetWindowLongPtrW(dlg, DWLP_MSGRESULT, value);
  return TRUE;
}

// CDM_*: what the hook asks of the dialog.
INT_PTR DialogMessage(FileDialog& d, UINT msg, WPARAM wp, LPARAM lp) {
  auto copyOut = [&](const std::u16string& s) -> LRESULT {
    // The answer counts the terminator; a short buffer gets nothing.
    if (lp && wp >= s.size() + 1) {
      std::copy(s.begin(), s.end(), reinterpret_cast<LPWSTR>(lp));
      reinterpret_cast<LPWSTR>(lp)[s.size()] = 0;
    }
    return static_cast<LRESULT>(s.size() + 1);
  };
  switch (msg) {
    case CDM_GETSPEC: return Answer(d.dlg, copyOut(TextOf(GetDlgItem(d.dlg, edt1))));
    case CDM_GETFILEPATH: {
      std::u16string typed = TextOf(GetDlgItem(d.dlg, edt1));
      // With an empty name box the answer is the folder itself.
      return Answer(d.dlg, copyOut(typed.empty() ? d.folder : FullPath(Join(d.folder, typed))));
    }
    case CDM_GETFOLDERPATH: return Answer(d.dlg, copyOut(d.folder));
    case CDM_SETCONTROLTEXT:
      SetDlgItemTextW(d.dlg, static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp));
      return Answer(d.dlg, 0);
    case CDM_HIDECONTROL:
      ShowWindow(GetDlgItem(d.dlg, static_cast<int>(wp)), SW_HIDE);
      return Answer(d.dlg, 0);
    case CDM_SETDEFEXT:
      // A null pointer takes the default extension away.
      d.defExt = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
      return Answer(d.dlg, 0);
    default: return FALSE;
  }
}

// Fills the controls from the caller's record. The folder and the pattern must both be settled
// before FillList, which reads them.
void Init(FileDialog& d) {
  OPENFILENAMEW* o = d.ofn;
  SetWindowTextW(d.dlg, Title(d).c_str());
  SetDlgItemTextW(d.dlg, IDOK, DialogText(d.save ? DialogWord::SaveButton : DialogWord::OpenButton));
  // "Open as read-only" belongs to the Open dialog.
  if ((o->Flags & OFN_HIDEREADONLY) || d.save) ShowWindow(GetDlgItem(d.dlg, chx1), SW_HIDE);
  if (o->Flags & OFN_READONLY) CheckDlgButton(d.dlg, chx1, BST_CHECKED);
  if (!(o->Flags & OFN_SHOWHELP)) ShowWindow(GetDlgItem(d.dlg, pshHelp), SW_HIDE);
  HWND list = GetDlgItem(d.dlg, lst1);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  const struct {
    const char16_t* name;
    int width;
  } columns[] = {{DialogText(DialogWord::NameColumn), 200}, {DialogText(DialogWord::SizeColumn), 70},
                 {DialogText(DialogWord::TypeColumn), 100}};
  for (int i = 0; i < 3; ++i) {
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.fmt = i == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT;
    c.cx = columns[i].width;
    c.pszText = const_cast<LPWSTR>(columns[i].name);
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
  }
  HWND types = GetDlgItem(d.dlg, cmb1);
  for (const Filter& f : d.filters) SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.name.c_str()));
  // The offered name: the part of lpstrFile after its folder.
  std::u16string offered = o->lpstrFile ? o->lpstrFile : u"";
  std::u16string start;
  if (offered.find(u'\\') != std::u16string::npos) {
    start = Parent(FullPath(offered));
    offered = NameOf(offered);
  }
  // The offered name's own folder comes first, then lpstrInitialDir, then the current directory;
  // each is used only when the one before is missing or no folder.
  if ((start.empty() || !IsFolder(start)) && o->lpstrInitialDir && *o->lpstrInitialDir) start = FullPath(o->lpstrInitialDir);
  if (start.empty() || !IsFolder(start)) start = CurrentFolder();
  d.folder = FullPath(start);
  const Filter* f = FilterAt(d, static_cast<int>(o->nFilterIndex));
  // An index that fits no filter falls back to the custom filter if there is one, else to the
  // first. The caller's nFilterIndex is not changed by this.
  if (!f && !d.filters.empty()) {
    d.filterIndex = d.hasCustom ? 0 : 1;
    f = FilterAt(d, d.filterIndex);
  } else if (f) {
    d.filterIndex = static_cast<int>(o->nFilterIndex);
  }
  // Without filters every name that fits "*.*" is listed.
  d.spec = f ? f->pattern : u"*.*";
  if (f) SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(d.filterIndex - (d.hasCustom ? 0 : 1)), 0);
  SetDlgItemTextW(d.dlg, edt1, offered.c_str());
  FillLookIn(d);
  FillList(d);
  // Holds because the WM_INITDIALOG handler returns FALSE; TRUE would let the system pick the
  // focus itself.
  SetFocus(GetDlgItem(d.dlg, edt1));
}

// An Explorer-style hook lives in a child dialog of the file dialog, below
// its controls: the caller's template, or an empty one.
bool MakeHookChild(FileDialog& d) {
  OPENFILENAMEW* o = d.ofn;
  LPCDLGTEMPLATEW t = nullptr;
  HINSTANCE module = o->hInstance;
  // Declared outside the branches because t may point into its bytes, which have to last until the
  // child is created.
  TemplateWriter empty(WS_CHILD | DS_CONTROL | DS_3DLOOK | WS_CLIPSIBLINGS, 0, 0, 0, u"");
  if (o->Flags & OFN_ENABLETEMPLATEHANDLE) {
    // With this flag hInstance is not a module but the template in memory, so no module is passed
    // on.
    t = reinterpret_cast<LPCDLGTEMPLATEW>(o->hInstance);
    module = nullptr;
  } else if (o->Flags & OFN_ENABLETEMPLATE) {
    HRSRC r = FindResourceW(o->hInstance, o->lpTemplateName, RT_DIALOG);
    if (!r) {
      d.error = CDERR_FINDRESFAILURE;
      return false;
    }
    t = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(o->hInstance, r)));
  } else {
    t = empty.Get();
  }
  DLGPROC proc = (o->Flags & OFN_ENABLEHOOK) ? reinterpret_cast<DLGPROC>(o->lpfnHook)
                                              : [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
  // The hook gets the caller's record as the lParam of its WM_INITDIALOG. d.hook is still null
  // while that runs, so Notify sends it nothing until the child is complete.
  d.hook = CreateDialogIndirectParamW(module, t, d.dlg, proc, reinterpret_cast<LPARAM>(o));
  if (!d.hook) {
    d.error = CDERR_DIALOGFAILURE;
    return false;
  }
  // Below the standard controls, the dialog made taller by the child's height.
  RECT dr, cr;
  GetClientRect(d.dlg, &dr);
  GetWindowRect(d.hook, &cr);
  const int h = cr.bottom - cr.top;
  // The child starts at the old lower edge of the client area, and the window below then grows by
  // the same h, so the standard controls keep their places.
  SetWindowPos(d.hook, HWND_BOTTOM, 0, dr.bottom, dr.right, h, SWP_NOACTIVATE);
  if (h > 0) {
    RECT wr;
    GetWindowRect(d.dlg, &wr);
    SetWindowPos(d.dlg, nullptr, 0, 0, wr.right - wr.left, wr.bottom - wr.top + h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(d.hook, SW_SHOW);
  return true;
}

// Runs the dialog: WM_INITDIALOG ties the window to its FileDialog, and later messages go to an
// old-style hook, then to the scripted answer, the hook's CDM_* requests and the controls, in that
// order.
INT_PTR CALLBACK FileDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto* d = reinterpret_cast<FileDialog*>(GetWindowLongPtrW(dlg, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    d = reinterpret_cast<FileDialog*>(lp);
    SetWindowLongPtrW(dlg, DWLP_USER, lp);
    d->dlg = dlg;
    Init(*d);
    const DWORD flags = d->ofn->Flags;
    const bool explorer = (flags & OFN_EXPLORER) != 0;
    // Only Explorer-style callers get a child dialog, and a template without a hook is enough for
    // one.
    if (explorer && (flags & (OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_ENABLETEMPLATEHANDLE))) {
      if (!MakeHookChild(*d)) {
        EndDialog(dlg, 0);
        return FALSE;
      }
    } else if (flags & OFN_ENABLEHOOK) {
      // An old-style hook sees the dialog's own WM_INITDIALOG, after the dialog set itself up.
      d->ofn->lpfnHook(dlg, WM_INITDIALOG, wp, reinterpret_cast<LPARAM>(d->ofn));
    }
    // Sent here because the hook child did not exist yet while Init filled the folder; the hook
    // learns of the first folder only through this pair.
    Notify(*d, CDN_INITDONE);
    Notify(*d, CDN_FOLDERCHANGE);
    // Last, so that the scripted answer meets a dialog that is fully set up.
    d->run->Schedule(dlg);
    return FALSE;  // the name box has the focus
  }
  // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when no FileDialog is attached yet.
  if (!d) return FALSE;
  // An old-style hook sees each message first, and a non-zero return keeps it from the dialog.
  if (!(d->ofn->Flags & OFN_EXPLORER) && (d->ofn->Flags & OFN_ENABLEHOOK) && d->ofn->lpfnHook) {
    if (UINT_PTR r = d->ofn->lpfnHook(dlg, msg, wp, lp)) return static_cast<INT_PTR>(r);
  }
  // The number of a registered message is known only at run time, so it cannot be a case label
  // below.
  if (msg == Run::ApplyMessage()) {
    ApplyAnswer(*d);
    return TRUE;
  }
  if (msg >= CDM_FIRST && msg <= CDM_LAST) return DialogMessage(*d, msg, wp, lp);
  switch (msg) {
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDOK:
          if (HIWORD(wp) == BN_CLICKED) Accept(*d);
          return TRUE;
        case IDCANCEL:
          EndDialog(dlg, 0);
          return TRUE;
        case cmb1:
          if (HIWORD(wp) == CBN_SELCHANGE) {
            const int sel = static_cast<int>(SendMessageW(GetDlgItem(dlg, cmb1), CB_GETCURSEL, 0, 0));
            if (sel >= 0) ChooseFilter(*d, sel + (d->hasCustom ? 0 : 1));
          }
          return TRUE;
        case cmb2:
          if (HIWORD(wp) == CBN_SELCHANGE) {
            HWND combo = GetDlgItem(dlg, cmb2);
            const int sel = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
            if (sel >= 0) {
              // The length leaves out the terminator, hence one more; the resize then drops it
              // again.
              std::u16string f(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, sel, 0)) + 1, u'\0');
              f.resize(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXT, sel, reinterpret_cast<LPARAM>(f.data()))));
              // Choosing the folder already shown does not read it again or notify the hook.
              if (!SameText(f, d->folder)) GoTo(*d, f);
            }
          }
          return TRUE;
        default:
          return FALSE;
      }
    case WM_NOTIFY: {
      auto* head = reinterpret_cast<NMHDR*>(lp);
      if (!head || head->idFrom != lst1) return FALSE;
      if (head->code == LVN_ITEMCHANGED) {
        auto* lv = reinterpret_cast<NMLISTVIEW*>(lp);
        // Acts only when a row becomes selected, not when it loses the selection. FillList refills
        // entries before it empties the list view, so an old row's lParam could lie past the end;
        // the size check catches that.
        if ((lv->uNewState & LVIS_SELECTED) && !(lv->uOldState & LVIS_SELECTED) && lv->iItem >= 0 &&
            static_cast<size_t>(lv->lParam) < d->entries.size()) {
          const Entry& e = d->entries[static_cast<size_t>(lv->lParam)];
          // Selecting a folder leaves the typed name alone, but the hook hears of either.
          if (!e.folder) SetDlgItemTextW(dlg, edt1, e.name.c_str());
          Notify(*d, CDN_SELCHANGE);
        }
      } else if (head->code == NM_DBLCLK || head->code == LVN_ITEMACTIVATE) {
        auto* act = reinterpret_cast<NMITEMACTIVATE*>(lp);
        // A double click on the empty part of the list has item -1 and must not open whatever row
        // is still selected.
        if (head->code == NM_DBLCLK && act->iItem < 0) return FALSE;
        const int sel = static_cast<int>(SendMessageW(head->hwndFrom, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        if (sel >= 0 && static_cast<size_t>(sel) < d->entries.size()) {
          const Entry& e = d->entries[static_cast<size_t>(sel)];
          if (e.folder) {
            // Join builds a new string before GoTo clears entries, which ends the life of e.
            GoTo(*d, Join(d->folder, e.name));
          } else {
            SetDlgItemTextW(dlg, edt1, e.name.c_str());
            Accept(*d);
          }
        }
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// Checks the caller's record, builds the template and runs the dialog. The first check that fails
// sets the error code, and no window appears. A null record is tested before the Run exists, since
// the Run needs its owner.
BOOL Show(OPENFILENAMEW* ofn, bool save) {
  if (!ofn) {
    comctl::commdlg::SetError(CDERR_INITIALIZATION);
    return FALSE;
  }
  Run run(save ? CommonDialogKind::Save : CommonDialogKind::Open, ofn->hwndOwner);
  // The shorter structure of older callers is accepted as well.
  if (ofn->lStructSize != sizeof(OPENFILENAMEW) && ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400W) {
    comctl::commdlg::SetError(CDERR_STRUCTSIZE);
    return FALSE;
  }
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
    comctl::commdlg::SetError(CDERR_INITIALIZATION);
    return FALSE;
  }
  if ((ofn->Flags & OFN_ENABLEHOOK) && !ofn->lpfnHook) {
    comctl::commdlg::SetError(CDERR_NOHOOK);
    return FALSE;
  }
  // Templates are supported for Explorer-style dialogs only, so here they count as missing.
  if (!(ofn->Flags & OFN_EXPLORER) && (ofn->Flags & (OFN_ENABLETEMPLATE | OFN_ENABLETEMPLATEHANDLE))) {
    comctl::commdlg::SetError(CDERR_NOTEMPLATE);
    return FALSE;
  }
  if ((ofn->Flags & OFN_ENABLETEMPLATE) && !(ofn->Flags & OFN_ENABLETEMPLATEHANDLE) && !ofn->lpTemplateName) {
    comctl::commdlg::SetError(CDERR_NOTEMPLATE);
    return FALSE;
  }
  if (ofn->hwndOwner && !IsWindow(ofn->hwndOwner)) {
    comctl::commdlg::SetError(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  // CanShow has set the error itself.
  if (!run.CanShow()) return FALSE;
  comctl::RegisterAll();  // the file list and its header
  FileDialog d;
  d.ofn = ofn;
  d.save = save;
  d.run = &run;
  d.defExt = ofn->lpstrDefExt ? ofn->lpstrDefExt : u"";
  // Accept puts its own dot in front, so ".txt" is kept as "txt"; otherwise a name would end in
  // "..txt".
  if (!d.defExt.empty() && d.defExt[0] == u'.') d.defExt.erase(0, 1);
  if (ofn->lpstrCustomFilter && *ofn->lpstrCustomFilter) {
    std::vector<Filter> custom = ReadFilters(ofn->lpstrCustomFilter);
    if (!custom.empty()) {
      d.hasCustom = true;
      // Only the first custom pair is used, and it must go in before the others: FilterAt expects
      // it at filters[0].
      d.filters.push_back(custom[0]);
    }
  }
  for (Filter& f : ReadFilters(ofn->lpstrFilter)) d.filters.push_back(std::move(f));

  const bool help = (ofn->Flags & OFN_SHOWHELP) != 0;
  const bool readOnly = !(ofn->Flags & OFN_HIDEREADONLY) && !save;
  // The row with the read-only box and Help ends at 142 + 14 = 156 units and needs the taller
  // dialog; without it, Cancel ends at 126 + 14 = 140.
  const short height = static_cast<short>(readOnly || help ? 160 : 146);
  TemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | DS_CENTER,
                   WS_EX_DLGMODALFRAME, 280, height, DialogText(save ? DialogWord::SaveTitle : DialogWord::OpenTitle));
  // The labels' column is as wide as the Japanese "ファイルの種類(&T):" needs.
  t.Item(u"Static", DialogText(save ? DialogWord::SaveIn : DialogWord::LookIn), stc4, WS_VISIBLE | SS_LEFT, 7, 8, 72, 8);
  t.Item(u"ComboBox", u"", cmb2, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 82, 6, 191, 150);
  t.Item(WC_LISTVIEWW, u"", lst1,
         WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER, 7, 24,
         266, 80, WS_EX_CLIENTEDGE);
  t.Item(u"Static", DialogText(DialogWord::FileName), stc3, WS_VISIBLE | SS_LEFT, 7, 113, 72, 8);
  t.Item(u"Edit", u"", edt1, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 82, 111, 130, 12, WS_EX_CLIENTEDGE);
  t.Item(u"Button", DialogText(save ? DialogWord::SaveButton : DialogWord::OpenButton), IDOK,
         WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 218, 110, 55, 14);
  t.Item(u"Static", DialogText(save ? DialogWord::SaveAsType : DialogWord::FilesOfType), stc2, WS_VISIBLE | SS_LEFT, 7,
         129, 72, 8);
  t.Item(u"ComboBox", u"", cmb1, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 82, 127, 130, 100);
  t.Item(u"Button", internal::SystemText(internal::SystemWord::Cancel), IDCANCEL, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
         218, 126, 55, 14);
  t.Item(u"Button", DialogText(DialogWord::ReadOnly), chx1, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 82, 143, 134, 10);
  t.Item(u"Button", DialogText(DialogWord::HelpButton), pshHelp, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 218, 142, 55,
         14);
  const INT_PTR r = DialogBoxIndirectParamW(nullptr, t.Get(), ofn->hwndOwner, FileDialogProc, reinterpret_cast<LPARAM>(&d));
  // Negative when the dialog could not be created. Otherwise the outcome is taken from d, not from
  // the value given to EndDialog.
  if (r < 0) {
    comctl::commdlg::SetError(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  // The Run cleared the code at the start, so a plain cancel leaves it 0.
  if (d.error) comctl::commdlg::SetError(d.error);
  return d.ok ? TRUE : FALSE;
}

}  // namespace

extern "C" {

// FALSE can mean cancelled or failed, here and in the function below; CommDlgExtendedError on the
// same thread tells which, with 0 for a cancel.
BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW lpofn) { return Show(lpofn, false); }
BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW lpofn) { return Show(lpofn, true); }

}  // extern "C"
