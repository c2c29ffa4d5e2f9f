// The driver framework's message box: a caption and texts, each with its
// own inserts, shown together in one platform message box, optionally with
// a check box with which the user stops the message from then on. Captions
// and texts are string ids of the description's "String" libraries, loaded
// through the data manager, or ready texts.
//
// A box is built on the stack, filled, shown once and let go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace Kzpf {

class IDataMgr;

// The styles that the constraint messages use.
inline constexpr UINT kCstStyleOk = 0x30;        // OK, exclamation icon
inline constexpr UINT kCstStyleOkCancel = 0x41;  // OK and Cancel, information icon
inline constexpr UINT kCstStyleYesNo = 0x44;     // Yes and No, information icon

// One piece of a box: its text and the inserts of its markers %1, %2, ...
struct MessageTextEntry {
  std::u16string text;
  std::vector<std::u16string> inserts;
};

// A box's answer that goes on with the change: OK or Yes.
inline bool IsOkOrYes(int32_t answer) { return answer == IDOK || answer == IDYES; }

class CMessage {
 public:
  // `dataMgr` is borrowed; `libraries` (comma-separated) is copied; `owner`
  // may be null; `style` holds the MessageBoxW buttons and icon.
  CMessage(IDataMgr* dataMgr, const std::u16string& libraries, HWND owner, UINT style);
  CMessage(const CMessage&) = delete;
  CMessage& operator=(const CMessage&) = delete;

  virtual ~CMessage();
  virtual void SetCaption(const std::u16string& caption);
  // The caption becomes the text of the id; unchanged when no library has it.
  virtual void LoadCaption(UINT id);
  virtual void AddText(const std::u16string& text, const std::vector<std::u16string>& inserts);
  // An entry with the text of the id (empty when no library has it).
  virtual void AddTextById(UINT id, const std::vector<std::u16string>& inserts);
  // Shows the box: 1 OK, 2 Cancel, 6 Yes, 7 No; 0 when it could not be shown.
  virtual int32_t Show();
  // Shows the box with a check box; once the user has ticked it for the
  // value name, later calls answer `defaultResult` without showing anything.
  virtual int32_t ShowWithCheck(int32_t defaultResult, const std::u16string& valueName);

  // The message text: the entries in order, joined without separators; an
  // entry without inserts stands as it is, one with inserts has its markers
  // filled in (a marker past the last insert stands for nothing).
  std::u16string BuildText() const;
  const std::u16string& GetCaption() const { return caption_; }
  UINT GetStyle() const { return style_; }

 private:
  IDataMgr* dataMgr_;  // not owned
  std::u16string libraries_;
  HWND owner_;
  UINT style_;
  std::u16string caption_;
  std::vector<MessageTextEntry> texts_;
};

}  // namespace Kzpf
