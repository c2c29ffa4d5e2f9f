// Reviews one language's resources of a module against its English ones, as
// a translator's reviewer would: every English text, menu and dialog exists
// in the language, an empty text stays empty, accelerators, line breaks and
// format inserts are kept, menus and dialogs mirror English's items and
// sizes, accelerators stay as distinct as English's; and, with the dialogs
// made by the window system, every control's text fits its control in the
// font the system gives the dialog. Each finding is one line naming the
// resource, so that a test can list them all at once.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "template_reader.h"

namespace qvtest::lang {

inline std::vector<UINT> ResourceIds(HMODULE module, LPCWSTR type) {
  std::vector<UINT> ids;
  EnumResourceNamesW(
      module, type,
      [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) -> BOOL {
        if (IS_INTRESOURCE(name))
          reinterpret_cast<std::vector<UINT>*>(list)->push_back(static_cast<UINT>(reinterpret_cast<uintptr_t>(name)));
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&ids));
  return ids;
}

// The resource of exactly `language`; null when it has none.
inline const uint8_t* FindIn(HMODULE module, LPCWSTR type, UINT id, LANGID language, DWORD* size = nullptr) {
  HRSRC found = FindResourceExW(module, type, MAKEINTRESOURCEW(id), language);
  if (!found) return nullptr;
  if (size) *size = SizeofResource(module, found);
  return static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
}

inline std::vector<std::u16string> BlockTexts(const uint8_t* block) {
  std::vector<std::u16string> texts;
  auto p = reinterpret_cast<const char16_t*>(block);
  for (int i = 0; i < 16; ++i, p += 1 + *p) texts.emplace_back(p + 1, *p);
  return texts;
}

// What a translation keeps of the English: the accelerator mark, line breaks
// of both kinds, and printf conversions, in their order.
inline std::string MarksOf(const std::u16string& text) {
  std::string kept;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size() && text[i + 1] == u'&') ++i;
    else if (text[i] == u'&') kept += '&';
    else if (text[i] == u'\n') kept += "\\n";
    else if (text[i] == u'\r') kept += "\\r";
  }
  const std::string narrow = qvplat::ToUtf8(text);
  static const std::regex conversion("%[-+ #0-9.]*(h|l)?[a-zA-Z%]|%[0-9]");
  for (auto it = std::sregex_iterator(narrow.begin(), narrow.end(), conversion); it != std::sregex_iterator(); ++it)
    kept += it->str();
  return kept;
}

// The accelerator character of a label (lower case), 0 when none.
inline char16_t AcceleratorOf(const std::u16string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    char16_t c = text[i + 1];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) c = static_cast<char16_t>(c + 0x20);
    else if (c >= 0x410 && c <= 0x42F) c = static_cast<char16_t>(c + 0x20);
    return c;
  }
  return 0;
}

// How many labels share an accelerator with another label of the list
// (the shared ones added to `which`).
inline size_t SharedAccelerators(const std::vector<std::u16string>& labels, std::u16string* which = nullptr) {
  std::map<char16_t, size_t> uses;
  for (const auto& l : labels)
    if (char16_t a = AcceleratorOf(l)) ++uses[a];
  size_t shared = 0;
  for (const auto& [a, n] : uses)
    if (n > 1) {
      shared += n;
      if (which) *which += a;
    }
  return shared;
}

// A menu resource's items in order: level, flags (without MF_END), id, text.
struct MenuEntry {
  int level;
  uint16_t flags;
  uint16_t id;
  std::u16string text;
};
inline std::vector<MenuEntry> ReadMenu(const uint8_t* data, DWORD size) {
  std::vector<MenuEntry> entries;
  TemplateCursor c(data, size);
  c.Get<uint16_t>();
  c.Get<uint16_t>();
  std::vector<bool> open{true};
  while (c.ok() && c.at() < size && !open.empty()) {
    MenuEntry e{};
    e.level = static_cast<int>(open.size()) - 1;
    const uint16_t flags = c.Get<uint16_t>();
    e.flags = flags & ~0x80;
    if (!(flags & 0x10)) e.id = c.Get<uint16_t>();
    e.text = c.Str();
    entries.push_back(e);
    if (flags & 0x10) {
      if (flags & 0x80) open.back() = false;
      open.push_back(true);
      continue;
    }
    if (flags & 0x80)
      while (!open.empty()) {
        open.pop_back();
        if (open.empty() || open.back()) break;
      }
  }
  return entries;
}

inline std::string Name(const char* kind, UINT id) { return std::string(kind) + " " + std::to_string(id); }

// Everything in which `language` falls short of English.
inline std::vector<std::string> Differences(HMODULE module, LANGID language, LANGID english = 1033) {
  std::vector<std::string> found;
  auto text = [](const std::u16string& s) { return " \"" + qvplat::ToUtf8(s) + "\""; };
  for (UINT block : ResourceIds(module, RT_STRING)) {
    const uint8_t* en = FindIn(module, RT_STRING, block, english);
    if (!en) continue;
    const uint8_t* other = FindIn(module, RT_STRING, block, language);
    if (!other) {
      found.push_back(Name("string block", block) + " is missing");
      continue;
    }
    const auto want = BlockTexts(en), got = BlockTexts(other);
    for (int i = 0; i < 16; ++i) {
      const std::string where = Name("string", (block - 1) * 16 + i);
      if (want[i].empty() != got[i].empty())
        found.push_back(where + (got[i].empty() ? " is empty" : " should be empty:" + text(got[i])));
      else if (MarksOf(want[i]) != MarksOf(got[i]))
        found.push_back(where + " keeps other marks (" + MarksOf(got[i]) + " for " + MarksOf(want[i]) + "):" +
                        text(got[i]));
    }
  }
  for (UINT id : ResourceIds(module, RT_MENU)) {
    DWORD enSize = 0, otherSize = 0;
    const uint8_t* en = FindIn(module, RT_MENU, id, english, &enSize);
    if (!en) continue;
    const uint8_t* other = FindIn(module, RT_MENU, id, language, &otherSize);
    if (!other) {
      found.push_back(Name("menu", id) + " is missing");
      continue;
    }
    const auto want = ReadMenu(en, enSize), got = ReadMenu(other, otherSize);
    if (want.size() != got.size()) {
      found.push_back(Name("menu", id) + " has " + std::to_string(got.size()) + " items for " +
                      std::to_string(want.size()));
      continue;
    }
    std::map<int, std::vector<std::u16string>> wantLevels, gotLevels;
    for (size_t i = 0; i < want.size(); ++i) {
      const std::string where = Name("menu", id) + " item " + std::to_string(i);
      if (want[i].level != got[i].level || want[i].flags != got[i].flags || want[i].id != got[i].id)
        found.push_back(where + " is another item");
      if (MarksOf(want[i].text) != MarksOf(got[i].text)) found.push_back(where + " keeps other marks:" + text(got[i].text));
      // Items of one popup: a popup's items follow it until the level drops.
      wantLevels[want[i].level].push_back(want[i].text);
      gotLevels[got[i].level].push_back(got[i].text);
    }
    for (const auto& [level, labels] : gotLevels) {
      std::u16string which;
      if (SharedAccelerators(labels, &which) > SharedAccelerators(wantLevels[level]))
        found.push_back(Name("menu", id) + " level " + std::to_string(level) + " repeats the accelerator " +
                        qvplat::ToUtf8(which));
    }
  }
  for (UINT id : ResourceIds(module, RT_DIALOG)) {
    DWORD enSize = 0, otherSize = 0;
    const uint8_t* en = FindIn(module, RT_DIALOG, id, english, &enSize);
    if (!en) continue;
    const uint8_t* other = FindIn(module, RT_DIALOG, id, language, &otherSize);
    if (!other) {
      found.push_back(Name("dialog", id) + " is missing");
      continue;
    }
    DialogTemplateEx want, got;
    if (!ReadDialogTemplateEx(en, enSize, &want) || !ReadDialogTemplateEx(other, otherSize, &got)) {
      found.push_back(Name("dialog", id) + " does not parse");
      continue;
    }
    if (want.items.size() != got.items.size() || want.cx != got.cx || want.cy != got.cy || want.style != got.style) {
      found.push_back(Name("dialog", id) + " is not shaped as English");
      continue;
    }
    if (want.title.empty() != got.title.empty()) found.push_back(Name("dialog", id) + " caption differs");
    std::vector<std::u16string> wantLabels, gotLabels;
    for (size_t i = 0; i < want.items.size(); ++i) {
      const DialogItemEx &w = want.items[i], &g = got.items[i];
      const std::string where = Name("dialog", id) + " control " + std::to_string(w.id);
      if (w.id != g.id || w.x != g.x || w.y != g.y || w.cx != g.cx || w.cy != g.cy || w.style != g.style ||
          w.windowClass.ordinal != g.windowClass.ordinal || w.windowClass.text != g.windowClass.text)
        found.push_back(where + " is not placed as English");
      if (w.title.isOrdinal != g.title.isOrdinal || w.title.ordinal != g.title.ordinal ||
          w.title.text.empty() != g.title.text.empty())
        found.push_back(where + " text differs in kind");
      else if (MarksOf(w.title.text) != MarksOf(g.title.text))
        found.push_back(where + " keeps other marks:" + text(g.title.text));
      wantLabels.push_back(w.title.text);
      gotLabels.push_back(g.title.text);
    }
    std::u16string which;
    if (SharedAccelerators(gotLabels, &which) > SharedAccelerators(wantLabels))
      found.push_back(Name("dialog", id) + " repeats the accelerator " + qvplat::ToUtf8(which));
  }
  return found;
}

// Whether `text` drawn in `control`'s font fits `room` (client pixels):
// wrapped when the control wraps, else on one line.
inline bool Fits(HWND control, const std::u16string& text, RECT room, UINT format) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT need{0, 0, room.right - room.left, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, format | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return need.right <= room.right - room.left && need.bottom <= room.bottom - room.top;
}

// The room a control's text has, in its own client pixels, and how it is
// drawn there; false for a control whose text is no label (icons, lines,
// owner-drawn, edits) or is cut by design (an ellipsis).
inline bool LabelRoom(HWND control, RECT* room, UINT* format) {
  char16_t cls[32] = {};
  GetClassNameW(control, cls, 32);
  const std::u16string name = cls;
  const DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
  GetClientRect(control, room);
  if (name == u"Static") {
    const DWORD type = style & SS_TYPEMASK;
    if (type > SS_RIGHT || (style & (SS_ENDELLIPSIS | SS_PATHELLIPSIS | SS_WORDELLIPSIS))) return false;
    *format = DT_WORDBREAK | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
    return true;
  }
  if (name != u"Button") return false;
  const DWORD type = style & BS_TYPEMASK;
  const UINT lines = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
  switch (type) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON:
      InflateRect(room, -3, -2);
      *format = lines;
      return true;
    case BS_GROUPBOX:
      room->left += 8;
      room->right -= 8;
      *format = DT_SINGLELINE;
      return true;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
    case BS_3STATE:
    case BS_AUTO3STATE:
      room->left += 17;  // the box and its gap
      *format = lines;
      return true;
    default:
      return false;
  }
}

inline INT_PTR CALLBACK QuietDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Dialog `id` of `language` made by the window system (a child template
// inside a hidden frame), for measuring; `dialog` is null when the template
// is missing or is not made.
class MadeDialog {
 public:
  MadeDialog(HMODULE module, UINT id, LANGID language) {
    const void* tmpl = FindIn(module, RT_DIALOG, id, language);
    if (!tmpl) return;
    host_ = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 1200, 900, nullptr, nullptr, nullptr, nullptr);
    dialog = CreateDialogIndirectParamW(module, static_cast<LPCDLGTEMPLATEW>(tmpl), host_, QuietDialog, 0);
  }
  ~MadeDialog() {
    if (dialog) DestroyWindow(dialog);
    if (host_) DestroyWindow(host_);
  }
  MadeDialog(const MadeDialog&) = delete;
  MadeDialog& operator=(const MadeDialog&) = delete;

  // Whether `text` fits control `id` as the control draws it; true for a
  // control that is no label.
  bool Holds(int id, const std::u16string& text) const {
    HWND c = GetDlgItem(dialog, id);
    RECT room{};
    UINT format = 0;
    return !c || !LabelRoom(c, &room, &format) || Fits(c, text, room, format);
  }

  HWND dialog = nullptr;

 private:
  HWND host_ = nullptr;
};

// Every control of dialog `id` in `language` whose own text does not fit.
inline std::vector<std::string> Overflows(HMODULE module, UINT id, LANGID language) {
  MadeDialog made(module, id, language);
  if (!made.dialog) return {Name("dialog", id) + " is not made"};
  std::vector<std::string> found;
  for (HWND c = GetWindow(made.dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char16_t buffer[2048] = {};
    GetWindowTextW(c, buffer, 2048);
    const std::u16string text = buffer;
    if (text.empty() || made.Holds(GetDlgCtrlID(c), text)) continue;
    found.push_back(Name("dialog", id) + " control " + std::to_string(GetDlgCtrlID(c)) + " does not hold \"" +
                    qvplat::ToUtf8(text) + "\"");
  }
  return found;
}

}  // namespace qvtest::lang
