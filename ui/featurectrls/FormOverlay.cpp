/*
 * Sends the page data of a print file to the printer again, framed by a job start and job end made
 * here. The button's OnCommand gets a path from the dialog and hands it to RegisterFormOverlay,
 * which lets CKzFormFile find the byte range and then calls PrintFormOverlay to copy it to the
 * spooler. LocateFormData must succeed first, since the kind and range it leaves in the file
 * object are what the printing step relies on. Once the spooler job is started, CFormPrinter's
 * destructor is the way out for each failure: an early return aborts the job. The form's name is
 * stored only after the job has been spooled and the user has confirmed.
 */
#include "FormOverlay.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "AccountPrompts.h"
#include "ComputedFeatures.h"
#include "CstMessageBox.h"
#include "DataMgr.h"
#include "DeviceModelMgr.h"
#include "DocMonitor.h"
#include "FormFileControls.h"
#include "JclMaker.h"
#include "JobAttributeTable.h"
#include "MailboxControls.h"
#include "SystemEnv.h"
#include "UserDetails.h"
#include "FileDialogs.h"
#include "win/shobjidl.h"
#include "win/winspool.h"

namespace Kzpf {
namespace {

// Serves twice: the longest header line accepted, and how far back from the file's end the job end
// is looked for.
constexpr size_t kLineBytes = 1024;
// The block size in which page data is read from the file and written to the spooler.
constexpr DWORD kWriteBytes = 512;
constexpr char kUel[] = "\x1b%-12345X";
// One escape byte and the eight characters "%-12345X", without the closing NUL.
constexpr size_t kUelBytes = 9;
constexpr char kPlLine[] = "@PL>";
constexpr char kEnterLine[] = "@PJL ENTER LANGUAGE=";
constexpr char kTrailer[] = "@PJL COMMENT KZJOBINFO END";
// Positions are 32-bit: a file of 2 GiB or more cannot be walked.
constexpr uint64_t kLargestFile = 0x7FFFFFFFu;

bool StartsWith(const char* text, size_t length, const char* prefix) {
  // The length is tested before the compare, so the text needs no closing NUL and is not read past
  // its end.
  const size_t n = std::strlen(prefix);
  return length >= n && std::memcmp(text, prefix, n) == 0;
}

bool WriteAll(HANDLE printer, const void* data, DWORD count) {
  // A count of 0 is a failure, so an empty job start or job end stops the registration. A short
  // write is a failure too; nothing is retried.
  if (printer == nullptr || count == 0) return false;
  DWORD written = 0;
  return WritePrinter(printer, const_cast<void*>(data), count, &written) && written == count;
}

// Level 2 information of the printer: its name and server.
bool ReadPrinterNames(HANDLE printer, std::u16string& name, std::u16string& server) {
  DWORD needed = 0;
  // This first call is expected to fail; it is made for the buffer size it puts in `needed`.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return false;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  // The pointers lead into `buffer`, so the texts are copied out before it goes. A null server
  // gives an empty text, but an empty printer name makes the whole read fail.
  name = info->pPrinterName != nullptr ? info->pPrinterName : u"";
  server = info->pServerName != nullptr ? info->pServerName : u"";
  return !name.empty();
}

// The accounting the settings ask for before a job of the kind "Form": the
// accounting tool's details (`details`, `entered`) or the driver's own
// prompt. False stops the registration.
bool CheckAccounting(IDataMgr& data, HWND owner, UserDetails* details, bool* entered) {
  *entered = false;
  std::string system;
  // A setting that cannot be read does not hold up the job.
  if (FAILED(data.GetValue(std::string("AccountingSystem"), system))) return true;
  if (system == "UseTool") {
    // With the tool chosen but not installed, the job goes on without details and `entered` stays
    // false.
    if (!CFeature_AccountingSystem::IsAccountingToolInstalled()) return true;
    *entered = AskAccountingTool(owner, details, nullptr);
    // This is the one path that can set `entered`, so PrintFormOverlay passes the details on only
    // when the tool really gave them.
    return *entered;
  }
  if (system == "Standard" && data.GetDeviceModelMgr() != nullptr &&
      IsAccountPopupRequired(*data.GetDeviceModelMgr(), "Form")) {
    // Only the answer 2 stops the registration; other answers let it go on.
    return PromptEnterUserDetails(data, owner) != 2;
  }
  return true;
}

// The registration job's attributes; the details the accounting tool gave
// (`details` non-null) are the job's owner.
void FillJobAttributes(IDataMgr& data, JobAttributeTable& table, const std::u16string& document, UserDetails* details) {
  IDeviceModelMgr* manager = data.GetDeviceModelMgr();
  table.SetDataSource(manager);
  if (details != nullptr) MarkAccountingRecordEntered(&table);
  std::u16string name, server;
  // If the names cannot be read this block is skipped, but the entered details and the job type
  // below are still set.
  if (ReadPrinterNames(data.GetPrinterHandle(), name, server)) {
    JobAttributeTableSetAnsiText(&table, 7, name);
    JobAttributeTableSetAnsiText(&table, 4, server);
    JobAttributeTableSetAnsiText(&table, 11, document);
    JobAttributeTableSetAnsiText(&table, 2, document);
    JobAttributeTableCollect(&table, 0);
    JobAttributeTableResolveOwner(&table);
  }
  // Stored after the owner has been resolved, so what the tool gave is written last.
  if (details != nullptr) StoreEnteredUserDetails(&table, details);
  // Set after JobAttributeTableCollect, so that the job type is written over whatever the table
  // collected.
  JobAttributeTableSetText(&table, 17, "Form");
  if (JobAttributeTable::TypeOf(8) == 1) JobAttributeTableSetShort(&table, 8, 1);
}

// The classic dialog's hook: the OK button takes the dialog object's label
// once the dialog is up.
UINT_PTR CALLBACK SubmitFormHookProc(HWND hook, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // At WM_INITDIALOG lParam is the OPENFILENAMEW record, whose lCustData FillOpenFileName set to
    // the dialog object. It is kept with the hook window for the notification that comes later.
    SetWindowLongPtrW(hook, DWLP_USER, reinterpret_cast<const OPENFILENAMEW*>(lParam)->lCustData);
  } else if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == CDN_INITDONE) {
    const auto* dialog = reinterpret_cast<const CCommOpenFileDlg_SubmitForm*>(GetWindowLongPtrW(hook, DWLP_USER));
    const std::u16string label = dialog != nullptr ? dialog->OkButtonLabel() : std::u16string();
    // With an Explorer-style dialog the hook gets a child window; the OK button belongs to its
    // parent.
    if (!label.empty()) SetDlgItemTextW(GetParent(hook), IDOK, label.c_str());
  }
  // 0 leaves the message to the dialog's default handling.
  return 0;
}

}  // namespace

// ---- CCommOpenFileDlg_SubmitForm ------------------------------------------------

std::u16string CCommOpenFileDlg_SubmitForm::OkButtonLabel() const {
  std::u16string label;
  // An empty label means that the dialog keeps its usual button text; both dialog kinds test for
  // that.
  if (data_ == nullptr || !data_->LoadString(23083u, label)) label.clear();
  return label;
}

void CCommOpenFileDlg_SubmitForm::FillOpenFileName(OPENFILENAMEW& record) {
  // The base class fills the record first and the flags are added with "|=", so the flags it set
  // are kept. The record points to this object, which must live until the dialog closes.
  CCommOpenFileDlg::FillOpenFileName(record);
  record.Flags |= OFN_EXPLORER | OFN_ENABLEHOOK;
  record.lCustData = reinterpret_cast<LPARAM>(this);
  record.lpfnHook = SubmitFormHookProc;
}

bool CCommOpenFileDlg_SubmitForm::ConfigureItemDialog(IFileDialog* dialog) {
  if (!CCommOpenFileDlg::ConfigureItemDialog(dialog)) return false;
  const std::u16string label = OkButtonLabel();
  if (label.empty() || dialog->SetOkButtonLabel(label.c_str()) == S_OK) return true;
  // The reference is given up here before false is returned, so the dialog must not be used after
  // that.
  dialog->Release();
  return false;
}

// ---- CKzFormFile ----------------------------------------------------------------

bool CKzFormFile::OpenFormFile(const std::u16string& path, const std::u16string& extension) {
  // Closing first lets one object open several files in turn. Opening does not reset the range or
  // kind of an earlier file, so LocateFormData has to run after each open.
  Close();
  path_ = path;
  // Sharing is for reading only: others cannot write to the file while it is open, so the
  // positions found by LocateFormData still hold when the job reads the data.
  file_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return Refuse("the form file cannot be opened");
  extension_ = extension;
  return true;
}

void CKzFormFile::Close() {
  // May be called repeatedly; the handle is reset, so it is closed once.
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

bool CKzFormFile::Refuse(const std::string& why) {
  refusal_ = why;
  // Resets the kind even when the header was already recognised, so PrintFormOverlay turns away a
  // file refused at a later step. The false it returns lets callers refuse and leave in one
  // statement.
  kind_ = kFormNotLocated;
  return false;
}

DWORD CKzFormFile::ReadAt(uint32_t offset, void* buffer, DWORD count) {
  // 0 means a closed file, a failed call or the end of the file alike. The position is set anew
  // for each read, so calls may come in any order.
  if (file_ == INVALID_HANDLE_VALUE) return 0;
  LARGE_INTEGER at{};
  at.QuadPart = offset;
  if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN)) return 0;
  DWORD read = 0;
  if (!ReadFile(file_, buffer, count, &read, nullptr)) return 0;
  return read;
}

uint32_t CKzFormFile::DataLength() const {
  // Only the page data between the file's job frame: what follows its last
  // job end (its own trailer, any PJL of its own) never reaches the printer.
  return dataEnd_ > dataStart_ ? dataEnd_ - dataStart_ : 0;
}

bool CKzFormFile::LocateFormData() {
  refusal_.clear();
  kind_ = kFormNotLocated;
  if (file_ == INVALID_HANDLE_VALUE) return Refuse("the form file is not open");
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file_, &size)) return Refuse("the size of the form file cannot be read");
  if (static_cast<uint64_t>(size.QuadPart) > kLargestFile) return Refuse("the form file is 2 GiB or larger");
  // Fits in 32 bits, as larger sizes were refused just above.
  size_ = static_cast<uint32_t>(size.QuadPart);

  // The header: lines up to the page-language switch. Only the bytes a read
  // gave are looked at.
  std::vector<char> chunk(64 * 1024);
  std::string line;
  uint32_t offset = 0, chunkStart = 0;
  DWORD have = 0, at = 0;
  bool pendingLong = false;  // 1024 bytes without a line feed: only LF or CR LF may follow
  bool pendingCr = false;
  // Hands out one byte at a time and refills the chunk when it is used up. `offset` stands just
  // after the last byte given, which is what makes it the data start once the header ends.
  auto nextByte = [&](int& byte) {
    if (at == have) {
      chunkStart = offset;
      have = ReadAt(offset, chunk.data(), static_cast<DWORD>(chunk.size()));
      at = 0;
      if (have == 0) return false;
    }
    byte = static_cast<unsigned char>(chunk[at++]);
    ++offset;
    return true;
  };
  (void)chunkStart;
  for (;;) {
    int byte = 0;
    if (!nextByte(byte)) return Refuse("the form file ends inside its job header");
    bool lineEnds = false;
    // Tested before pendingLong, which is still set at this point. A line of 1024 bytes may end in
    // LF or CR LF; after its CR, anything but LF is refused. In shorter lines the CR is simply
    // collected as part of the line.
    if (pendingCr) {
      if (byte != '\n') return Refuse("a line of the job header is longer than 1024 bytes");
      lineEnds = true;
    } else if (pendingLong) {
      if (byte == '\n') {
        lineEnds = true;
      } else if (byte == '\r') {
        pendingCr = true;
        continue;
      } else {
        return Refuse("a line of the job header is longer than 1024 bytes");
      }
    } else if (byte == '\n') {
      lineEnds = true;
    } else {
      line.push_back(static_cast<char>(byte));
      if (line.size() == kLineBytes) pendingLong = true;
      continue;
    }
    if (lineEnds) {
      // Only the start of the line counts, so a CR at its end or a language name after the "="
      // makes no difference. Other lines are dropped and the walk goes on.
      if (StartsWith(line.data(), line.size(), kPlLine)) kind_ = kFormAfterPlLine;
      else if (StartsWith(line.data(), line.size(), kEnterLine)) kind_ = kFormAfterEnterLine;
      line.clear();
      pendingLong = pendingCr = false;
      if (kind_ != kFormNotLocated) break;
    }
  }
  // The first byte after the line feed. If "@PL>" and a line feed open the file, the data starts
  // at 5.
  dataStart_ = offset;

  // The tail: backwards from the end to the last Universal Exit Language.
  const uint32_t tailBytes = static_cast<uint32_t>(std::min<uint64_t>(kLineBytes, size_ - dataStart_));
  std::vector<char> tail(tailBytes + 1, 0);
  // The tail never reaches back into the header. With 5000 bytes and data from 300 it is 1024
  // bytes from 3976; with data from 4500 it is the 500 bytes from 4500.
  const uint32_t tailStart = size_ - tailBytes;
  if (tailBytes == 0 || ReadAt(tailStart, tail.data(), tailBytes) != tailBytes) {
    return Refuse("the form file has no job end");
  }
  // Held in a local until the job end is found, as the walk may still change it.
  uint16_t kind = kind_;
  bool found = false;
  // Walking backwards meets the last job end first and stops there. A NUL is therefore refused
  // only behind that job end; binary page data in front of it is not looked at.
  for (uint32_t i = tailBytes; i-- > 0;) {
    const char* here = tail.data() + i;
    const size_t rest = tailBytes - i;
    if (*here == 0) return Refuse("the end of the form file holds a NUL byte");
    // Counts only when it follows a line feed and stands behind the last job end, since the walk
    // stops at that one.
    if (*here == '\n' && StartsWith(here + 1, rest - 1, kTrailer)) kind = kFormWithOwnTrailer;
    if (*here == '\x1b' && StartsWith(here, rest, kUel)) {
      // The position of the escape byte itself, so the range ends just before it. With a tail from
      // 3976 and i = 1000 it is 4976; for data from 300 that leaves 4676 bytes.
      dataEnd_ = tailStart + i;
      found = true;
      break;
    }
  }
  if (!found) return Refuse("the last 1024 bytes of the form file hold no job end");
  // Equal positions are refused as well: a form without page data makes no job.
  if (dataEnd_ <= dataStart_) return Refuse("the form file's page data ends before it starts");
  kind_ = kind;

  // The page data itself must not leave the page language: a job end
  // inside it would let the file's own PJL reach the printer.
  std::vector<char> scan(64 * 1024 + kUelBytes);
  // The last 8 bytes of each round move to the front of the next, so a job end split between two
  // reads is still seen whole. Eight is one less than the sequence, so a full match cannot be
  // carried over. A full read of 65536 bytes then fills 65544 of the buffer's 65545.
  size_t carried = 0;
  for (uint32_t from = dataStart_; from < dataEnd_;) {
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(64 * 1024, dataEnd_ - from));
    const DWORD read = ReadAt(from, scan.data() + carried, want);
    if (read == 0) return Refuse("the form file cannot be read");
    const size_t filled = carried + read;
    for (size_t i = 0; i + kUelBytes <= filled; ++i) {
      if (scan[i] == '\x1b' && std::memcmp(scan.data() + i, kUel, kUelBytes) == 0) {
        return Refuse("the page data of the form file holds a job end of its own");
      }
    }
    // After a very short read there may be fewer than 8 bytes to carry. Source and target can then
    // overlap, which is why memmove is used.
    carried = std::min(filled, kUelBytes - 1);
    std::memmove(scan.data(), scan.data() + filled - carried, carried);
    from += read;
  }
  return true;
}

std::u16string CKzFormFile::GetFormName() const {
  if (path_.empty()) return {};
  const size_t slash = path_.rfind(u'\\');
  std::u16string name = slash == std::u16string::npos ? path_ : path_.substr(slash + 1);
  if (!extension_.empty()) {
    // With the extension ".prn", "C:\forms\logo.prn" is first cut to "logo.prn"; rfind gives 4,
    // which is 8 - 4, and "logo" is left. The compare is case-sensitive, so "LOGO.PRN" keeps its
    // ending.
    const size_t at = name.rfind(extension_);
    if (at != std::u16string::npos && name.size() >= 4 && at == name.size() - 4) name.resize(at);
  }
  return name;
}

// ---- CFormPrinter ---------------------------------------------------------------

CFormPrinter::~CFormPrinter() {
  if (printer_ == nullptr) return;
  // The abort needs the handle, so it comes before the close. After Finish the handle is null and
  // nothing happens here.
  if (jobOpen_) AbortPrinter(printer_);
  ClosePrinter(printer_);
  printer_ = nullptr;
}

bool CFormPrinter::Open(const std::u16string& printerName) {
  // OpenPrinterW takes a pointer to writable text, hence the copy.
  std::u16string name = printerName;
  return OpenPrinterW(name.data(), &printer_, nullptr) != FALSE && printer_ != nullptr;
}

bool CFormPrinter::Finish() {
  // Ending the page and the document are the job's last steps: a failure
  // of either is a registration that did not happen.
  const bool ended = EndPagePrinter(printer_) && EndDocPrinter(printer_);
  // If the page cannot be ended, EndDocPrinter is not called and the job still counts as open, so
  // the next line aborts it.
  if (ended) jobOpen_ = false;
  if (jobOpen_) AbortPrinter(printer_);
  jobOpen_ = false;
  // Whatever ClosePrinter answers, the handle is no longer this object's.
  ClosePrinter(printer_);
  printer_ = nullptr;
  return ended;
}

// ---- The registration job -------------------------------------------------------

int PrintFormOverlay(IDataMgr& data, CKzFormFile& form, HWND owner) {
  if (form.Kind() == kFormNotLocated || form.DataLength() == 0) return -1;
  std::u16string name, server;
  // Only the name is used here: the job runs on a printer handle of its own, not on the data
  // manager's.
  if (!ReadPrinterNames(data.GetPrinterHandle(), name, server)) return -1;
  CFormPrinter printer;
  if (!printer.Open(name)) return -1;
  UserDetails details{};
  bool entered = false;
  // Asked before the document is started, so a cancelled prompt leaves nothing in the spooler.
  if (!CheckAccounting(data, owner, &details, &entered)) return -1;
  const std::u16string document = form.GetFormName();
  auto table = std::make_unique<JobAttributeTable>();
  FillJobAttributes(data, *table, document, entered ? &details : nullptr);

  std::u16string documentName = document;
  DOC_INFO_1W info{};
  info.pDocName = documentName.data();
  if (StartDocPrinterW(printer.Handle(), 1, reinterpret_cast<BYTE*>(&info)) == 0) return -1;
  // From here on, each early return aborts the job through the destructor of `printer`.
  printer.SetJobOpen(true);
  if (!StartPagePrinter(printer.Handle())) return -1;

  // The document monitor follows the registration too; it is told to show
  // the job only once the job is spooled whole.
  std::unique_ptr<DocMonJob> monitor;
  if (IsDocumentMonitorAvailable(data.GetDeviceModelMgr(), true)) {
    monitor = std::make_unique<DocMonJob>();
    // The monitor is optional: if it cannot be opened, the registration goes on without it.
    if (monitor->Open(table.get(), data.GetDeviceModelMgr())) monitor->Submit();
  }

  CJclMaker maker(data.GetDeviceModelMgr(), table.get(), nullptr);
  std::string start;
  if (!maker.MakeJobStart(start) || !WriteAll(printer.Handle(), start.data(), static_cast<DWORD>(start.size()))) {
    return -1;
  }
  std::vector<char> block(kWriteBytes);
  uint32_t offset = form.DataStart();
  // 1300 bytes go out as 512, 512 and 276. A read of 0 with bytes still left is a failure, not an
  // end. `offset` and `left` move by what was read, so a short read loses nothing.
  for (uint32_t left = form.DataLength(); left > 0;) {
    const DWORD read = form.ReadAt(offset, block.data(), std::min<DWORD>(left, kWriteBytes));
    if (read == 0 || !WriteAll(printer.Handle(), block.data(), read)) return -1;
    offset += read;
    left -= read;
  }
  // The job end is the driver's, whatever trailer the file carried.
  std::string end;
  if (!maker.MakeJobEnd(end) || !WriteAll(printer.Handle(), end.data(), static_cast<DWORD>(end.size()))) return -1;
  // Must come before the monitor is told: a job whose end fails is aborted and should not be
  // shown.
  if (!printer.Finish()) return -1;
  if (monitor != nullptr && monitor->Client() != nullptr) QdmExecDocMon(monitor->Client());
  return 0;
}

bool RegisterFormOverlay(IDataMgr& data, HWND owner, const std::u16string& path, const std::u16string& fileName) {
  std::u16string pattern;
  data.GetFeatureDisplayName(std::string("FormBrowseFilter"), pattern);
  // The file object lives until this function returns, which keeps the file open and locked
  // against writing during the whole job.
  CKzFormFile form;
  // The file is opened and checked before any job starts.
  if (!form.OpenFormFile(path, pattern.size() > 1 ? pattern.substr(1) : std::u16string()) || !form.LocateFormData()) {
    // Nothing has been sent yet at this point. The extension is the pattern without its first
    // character, "*.prn" giving ".prn"; a pattern of one character or none gives no extension, and
    // the name then keeps its ending.
    return false;
  }
  if (PrintFormOverlay(data, form, owner) != 0) return false;
  CMessage done(&data, StringDlls(data), owner, MB_OKCANCEL | MB_ICONINFORMATION);
  done.LoadCaption(23084);
  done.AddTextById(23085, {fileName});
  // The job is already spooled when the message shows. Cancel does not take it back; it only
  // leaves "FormOverlayName" as it was.
  if (done.Show() != IDOK) return false;
  std::u16string formName = fileName;
  if (const size_t dot = formName.rfind(u'.'); dot != std::u16string::npos) formName.resize(dot);
  data.SetValue(std::string("FormOverlayName"), formName);
  return true;
}

LRESULT CButton_OpenRegisterForm::OnCommand(CMsgInfo& msg) {
  if (msg.message != WM_COMMAND || HIWORD(msg.wParam) != BN_CLICKED) return 0;
  IDataMgr& data = GetDataMgr();
  std::u16string pattern, title, folder, filterText;
  data.GetFeatureDisplayName(std::string("FormBrowseFilter"), pattern);
  data.GetFeatureDisplayName(std::string("FormBrowseTitle"), title);
  data.GetValue(std::string("FormFolder"), folder);
  data.LoadString(20413u, filterText);
  const size_t at = filterText.find(u"%s");
  if (at != std::u16string::npos) filterText.replace(at, 2, pattern);
  // The setting is a start place only when it is a local folder, and no
  // folder is made from it.
  std::u16string start;
  // An empty start leaves the dialog without a folder from the setting.
  if (!CanonicalFormFolder(folder, start)) start.clear();
  CCommOpenFileDlg_SubmitForm dialog(GetControlWindow(), &data);
  dialog.AddFilter(filterText, pattern);
  dialog.SetStartFolder(start);
  dialog.SetTitle(title);
  // The classic dialog of the older systems hides its read-only box too.
  dialog.SetFlags(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | (IsVistaOrLater() ? 0 : OFN_HIDEREADONLY));
  std::u16string chosenFolder, chosenFile;
  // Folder and file name are joined without a separator, so the dialog has to give a folder that
  // ends in one. A cancel skips the registration, and the refresh is posted only when the form
  // name was stored.
  if (dialog.DoModal(chosenFolder, chosenFile) &&
      RegisterFormOverlay(data, GetDialogWindow(), chosenFolder + chosenFile, chosenFile)) {
    msg.PostRefresh();
  }
  if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
  return 0;
}

}  // namespace Kzpf
