// The page decoration of one application printer DC under the Unidrv host,
// driven by its document events: the renderer says page by page
// (KOVAESC_GETPAGEINFO) whether the watermark or the header/footer is due,
// and they are drawn with GDI on the application's DC between the stamp
// and header bracketing escapes. What the renderer needs of it travels with
// the job's render data: the header/footer record (item 0x2004), the escape
// status (0x2008) and the job-owner bytes (0x2009).
//
// One object per DC for its whole life, used by the printing thread only.
// Per document: the job-owner and trust-marking bytes are read anew and
// replace the last document's (a second document on one DC never carries
// the first one's owner), the document name is the new one's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "HeaderFooter.h"
#include "win/winspool.h"
#include "PageDecoration.h"

namespace Kzpf {

class IDataMgr;
class IDeviceModelMgr;
class CWMJobGenerator;

struct DecorationRenderItem {
  int32_t tag;
  std::vector<BYTE> data;
};

class CPrintDecoration {
 public:
  // `printer`: the DC's printer handle (borrowed), for the spooler job.
  explicit CPrintDecoration(HANDLE printer);
  ~CPrintDecoration();
  CPrintDecoration(const CPrintDecoration&) = delete;
  CPrintDecoration& operator=(const CPrintDecoration&) = delete;

  // STARTDOC: the document name (at most 260 characters; none without a
  // DOCINFO) and the renderer's escape status.
  void StartDocument(HDC dc, const DOCINFOW* info);
  // STARTDOCPOST: the renderer's trust-marking and job-owner bytes of this
  // document.
  void ReadJobBytes(HDC dc);
  // The render-data items of this document: the header/footer record
  // filled now, the escape status, the job-owner bytes when there are any.
  std::vector<DecorationRenderItem> RenderItems(IDeviceModelMgr* manager, HDC dc);
  // ENDPAGE (`atEnd` false) and ENDDOC (true, one extra page when the
  // renderer asks for one): 1, -1 (no DC, or a bracket failed) or 0 (a
  // header/footer line could not be drawn). A page the renderer says
  // nothing of stays as it is (1). The ENDPAGE of the extra page itself is
  // not decorated again.
  int DecoratePage(IDeviceModelMgr* manager, HDC dc, const DEVMODEW* devmode, bool atEnd);
  // RESETDCPOST after STARTDOCPOST: the record again; false when the
  // renderer refuses it.
  bool ResendRecord(HDC dc);

  // Under the PostScript host. STARTDOC: the document's pages count from 0
  // again, so each document on the DC defines its drawing procedure on its
  // own first page; the watermark's generator (and its printer DC) is the
  // document's own.
  void StartPostScriptDocument();
  // STARTPAGE: the page's decoration texts sent to the DC by
  // DPE_PAGE_DECORATION at the DC's resolution; the page index then grows
  // by one. False when nothing was sent (no watermark, no imageable area).
  bool DecoratePostScriptPage(IDeviceModelMgr* manager, HDC dc, const DEVMODEW* devmode);
  uint16_t PostScriptPageIndex() const { return psPage_; }

  // STARTDOCPOST under the Unidrv host: true when the job is to be refused
  // because its decoration cannot reach the pages: they are despooled as
  // EMF through the 32-bit host (`emfDespool`) and not rendered later
  // (`renderedLater`), and a watermark or a header/footer item is chosen.
  // Without decoration, a KOVA job's trust marking is switched off unless
  // the trust-marking interaction wants the job refused.
  bool IsDecorationRefused(IDeviceModelMgr* manager, bool emfDespool, bool renderedLater);
  // The render data's trust-marking check: true (and the thread's last
  // error ERROR_PRINT_CANCELLED) when the trust-marking interaction cancels
  // the job.
  bool TrustMarkingCancels(IDeviceModelMgr* manager);

  const HeaderFooterRecord& Record() const { return record_; }
  const std::vector<BYTE>& JobOwnerBytes() const { return jobOwner_; }
  const std::u16string& DocumentName() const { return documentName_; }
  const std::u16string& PageNumberPattern() const { return pagePattern_; }
  BYTE FontCharSet() const { return fontCharSet_; }
  // The text the page number is written with ("%d" the number); "Page %d"
  // until the driver's string is given.
  void SetPageNumberPattern(const std::u16string& pattern) { pagePattern_ = pattern; }
  // The character set of a header/footer face the machine does not have.
  void SetFontCharSet(BYTE charSet) { fontCharSet_ = charSet; }
  // Both from the driver's string library: the page number's words (string
  // 26101; "Page %d" without it) and the character set (the number in
  // string 21090; 0 without one).
  void LoadStrings(IDataMgr& data);

  // The header/footer of one page, between the header-mode escapes: the
  // renderer's record (KOVAESC_GETHEADERFOOTER) with its positions and page
  // number, else the record built from the spooler job; items at one place
  // are joined by " : ".
  int DrawHeaderFooter(IDeviceModelMgr* manager, HDC dc, const DEVMODEW* devmode, PageInfo& info, uint32_t input);
  // The application's record at the start of the document.
  void FillRecordAtStartDoc(IDeviceModelMgr* manager, HDC dc);
  // The record from the spooler job when the renderer has none; false
  // without a job.
  bool BuildRecordFromJob(IDeviceModelMgr* manager, HDC dc, HeaderFooterRecord* out);

 private:
  int StampWatermark(IDeviceModelMgr* manager, HDC dc, const PageInfo& info);
  bool OpenExtraPage(HDC dc);
  bool CloseExtraPage(HDC dc);
  // The owner of the document's spooler job (the user the job prints
  // for), empty when there is none.
  std::u16string JobOwner(HDC dc);
  // The document's spooler job as a JOB_INFO_1W block; empty without one.
  std::vector<BYTE> SpoolerJob(HDC dc);

  HANDLE printer_;
  HeaderFooterRecord record_{};
  bool recordFromJob_ = false;
  std::u16string documentName_;
  BYTE escapeStatus_[12] = {};
  std::vector<BYTE> trustMarking_;
  std::vector<BYTE> jobOwner_;
  std::u16string pagePattern_ = u"Page %d";
  BYTE fontCharSet_ = 0;
  bool decorating_ = false;
  uint16_t psPage_ = 0;
  std::unique_ptr<CWMJobGenerator> generator_;
};

// The login name the application prints under: the thread's user, or the
// owner of the job when the thread runs as SYSTEM or its name cannot be
// had; "UnknownUser" for an empty name or one of spaces only.
std::u16string HeaderFooterLoginName(const std::u16string& threadUser, const std::u16string& jobOwner);

// The user ID a header prints. With the description flag "CapSupport_JBA"
// the job owner's name of the account settings (the prompt's, or the one
// entered in the settings, else `login`; an empty one in the application
// is `login` too); without it, in the job (`fromJob`) the name every user's
// jobs carry when the settings give one ("OwnerNameForAllUser"), else
// `fallback` (the user and the machine).
std::u16string HeaderFooterUserId(IDeviceModelMgr* manager, const std::u16string& login,
                                  const std::u16string& fallback, bool fromJob);
// The record of a job the renderer kept none of, from its spooler record:
// the switched-on items placed by the settings, their texts from the job
// (the submission time in local time). The page number is the caller's.
void FillHeaderFooterFromJob(IDeviceModelMgr* manager, const JOB_INFO_1W& job, HeaderFooterRecord* record);
// The header/footer font at `resolution` dots per inch: the machine's own
// description of the "HFFont" face when a family of the machine has that
// exact face name, else the name (cut to fit) with `charSet`.
LOGFONTW BuildHeaderFooterFont(IDeviceModelMgr* manager, int resolution, BYTE charSet);

}  // namespace Kzpf
