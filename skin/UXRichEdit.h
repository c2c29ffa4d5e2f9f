// The settings summary of the confirmation page: a read-only rich edit to
// which the page appends text pieces in their own colour and effects.
#pragma once

#include "akcmnctl.h"
#include "akfile.h"

namespace UXStyle {

class CUXRichEdit : public CRichEditCtrl {
  DECLARE_DYNAMIC(CUXRichEdit)
  DECLARE_MESSAGE_MAP()
 public:
  // Appends `text` at the end in the colour and effects given, hides the
  // selection and scrolls down a line.
  void AppendText(const CString& text, COLORREF colour, BOOL underline, BOOL bold, BOOL italic);
  // The default character format's face (at most 31 characters) and size.
  void SetFontName(const CString& face);
  void SetFontSize(int points);
  // Streams the file at `path` in as RTF and scrolls the view down a line;
  // a file that cannot be opened throws the framework's CFileException.
  void LoadRTFFile(LPCWSTR path);

 protected:
  afx_msg int OnCreate(LPCREATESTRUCTW cs);
};

}  // namespace UXStyle
