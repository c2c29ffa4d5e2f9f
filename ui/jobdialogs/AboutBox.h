// The about box: the printer model, the UI plug-in's version, the comment
// of a customised driver, the legal notices and the logo with the comment
// drawn over it. Every text is built once, when its control is made; the
// description's texts fill the places of its strings as text, never as a
// format.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

#include "BitmapControls.h"
#include "Controls.h"
#include "DspTab.h"

namespace Kzpf {

// The model line: the driver name when it has at most 32 characters, else
// empty; under "PS" everything from its first " PS" on is left out.
std::u16string AboutModelName(const std::u16string& driverName, const std::string& language);
// The customised driver's comment: string 26306 and the description's
// comment with every "&" doubled; empty without a product id.
std::u16string AboutComment(const std::u16string& commentTitle, const std::string& productId,
                            const std::u16string& comment);
// The product version of a version resource (its fixed part); false, all
// 0, when the resource has none or is too short.
bool ReadProductVersion(const BYTE* data, DWORD size, WORD (&parts)[4]);
// The plug-in's own product version; 0.0.0.0 when it has none.
void PlugInProductVersion(WORD (&parts)[4]);
// A text of a version resource's string table of its first translation
// ("\StringFileInfo\<language><code page>\<name>", the name compared
// without case); false when the resource has no such text. Every block is
// read within its own length and the resource's size.
bool ReadVersionString(const BYTE* data, DWORD size, const std::u16string& name, std::u16string& text);
// The plug-in's own legal notice ("LegalCopyright"); empty without one.
std::u16string PlugInLegalNotice();
// The driver's version line of a PostScript driver: `title` (string 8309),
// the "ProductVersion" of the version resource, a line feed and its
// "LegalCopyright" (each empty when the resource has none).
std::u16string AboutDriverVersionLine(const std::u16string& title, const BYTE* resource, DWORD size);

class CDlgAbout : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  INT_PTR InitControls(CMsgInfo& msg) override;
};

class CStaticText_VersionInfo : public CStaticText {
 public:
  CStaticText_VersionInfo(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                          const std::string& ownerName, int textKind);
  ~CStaticText_VersionInfo() override;
  LRESULT Update(CMsgInfo& msg) override;
  LRESULT OnCtlColorStatic(CMsgInfo& msg) override;
  // The binding's state as it comes, also without the right to change.
  int GetState(HWND window) override;
  const std::u16string& Text() const { return text_; }

 private:
  std::u16string text_;
  LOGFONTW font_{};
  HFONT made_ = nullptr;  // owned
};

class CBitmapCtrl_CorporationLogo : public CBitmapCtrl {
 public:
  CBitmapCtrl_CorporationLogo(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name);
  ~CBitmapCtrl_CorporationLogo() override = default;
  // The comment over the logo, in the rectangle and font of item 3807.
  void PaintTo(HDC dc) override;
  const std::u16string& Comment() const { return comment_; }

 private:
  std::u16string comment_;
};

}  // namespace Kzpf
