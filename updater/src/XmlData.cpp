// The update description reader, over the platform's XML DOM.
#include "qvupd/XmlData.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvupd/Scramble.h"
#include "win/msxml6.h"

namespace qvupd {

namespace {

// One COM reference, released when it goes.
template <class T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { Reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  // The source is left null, so the one reference is released once, by its last holder.
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      Reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  // What is held is released first, as the call that fills the pointer overwrites it without
  // releasing.
  T** Out() {
    Reset();
    return &p_;
  }
  T* operator->() const { return p_; }
  T* Get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// Takes over the string and frees it. A null one, as after a failed call, gives an empty text, so
// NameOf and TextOf need no check of their own.
std::u16string TakeBstr(BSTR text) {
  std::u16string out = text ? std::u16string(text, SysStringLen(text)) : std::u16string();
  SysFreeString(text);
  return out;
}

std::u16string NameOf(IXMLDOMNode* node) {
  BSTR name = nullptr;
  node->get_nodeName(&name);
  return TakeBstr(name);
}

std::u16string TextOf(IXMLDOMNode* node) {
  BSTR text = nullptr;
  node->get_text(&text);
  return TakeBstr(text);
}

// The element children of a node, in document order.
std::vector<Ref<IXMLDOMNode>> Elements(IXMLDOMNode* parent) {
  std::vector<Ref<IXMLDOMNode>> out;
  Ref<IXMLDOMNode> child;
  // A node without children succeeds with a null child, which the loop condition catches.
  if (FAILED(parent->get_firstChild(child.Out()))) return out;
  while (child) {
    DOMNodeType type = NODE_INVALID;
    child->get_nodeType(&type);
    // The sibling is fetched before the child is moved into the list, because the move leaves the
    // child null and there would be nothing left to ask.
    Ref<IXMLDOMNode> next;
    child->get_nextSibling(next.Out());
    if (type == NODE_ELEMENT) out.push_back(std::move(child));
    child = std::move(next);
  }
  return out;
}

std::u16string Lower(const std::u16string& s) { return qvplat::ToLower(s); }

// A document that declares a type (and with it entities, whose expansion or
// fetching an update server must never steer) is no description of ours.
bool DeclaresType(const std::string& text) {
  // Works on a copy, so the caller's text keeps its case. The search knows nothing of XML
  // structure: the words refuse a document even inside a comment or in lower case.
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return upper.find("<!DOCTYPE") != std::string::npos || upper.find("<!ENTITY") != std::string::npos;
}

// The header's format version: 0 valid, 6 invalid.
struct HeaderVersion {
  bool seen = false, invalid = false;
  int32_t major = 0, minor = 0;
  void Take(const std::u16string& text) {
    // A second version is taken only while the first read as 0.0: "0.0" then "1.0" passes, "1.0"
    // twice does not. An empty one spoils the header for good.
    if (text.empty() || (seen && (major || minor))) {
      invalid = true;
      return;
    }
    seen = true;
    size_t dot = text.find(u'.');
    // Parsing stops at the next dot, so "1.2.3" gives major 1 and minor 2.
    major = ParseDecimal(std::u16string_view(text).substr(0, dot));
    minor = dot == std::u16string::npos ? 0 : ParseDecimal(std::u16string_view(text).substr(dot + 1));
  }
  // Only the major number decides, and it must be 1; any minor passes. A header without a version
  // is bad too.
  int Result() const { return !seen || invalid || major != 1 ? kLoadBadHeader : kLoaded; }
};

// One matching child is enough. The text is compared without regard to case, but the element name
// must be "eof" in lower case.
int FooterResult(IXMLDOMNode* footer) {
  for (auto& child : Elements(footer))
    if (NameOf(child.Get()) == u"eof" && Lower(TextOf(child.Get())) == u"end of file") return kLoaded;
  return kLoadUnreadable;
}

enum Slot : int { kNone = -1 };

// The position in the table is the slot number the getters take, so the order must stay: "http" is
// slot 1 and "ftpid" slot 4. Callers pass the name in lower case.
int TextSlot(const std::u16string& name) {
  static const char16_t* const kNames[6] = {u"file", u"http", u"ftpsrv", u"ftpdir", u"ftpid", u"ftppass"};
  for (int i = 0; i < 6; ++i)
    if (name == kNames[i]) return i;
  return kNone;
}

// Reads one module element of `kind` into `out`; false when it is dropped.
bool ReadModule(IXMLDOMNode* element, int kind, ModuleEntry* out) {
  // Filled here and moved to *out only at the end, so a dropped module leaves *out untouched.
  ModuleEntry m;
  m.kind = kind;
  if (kind == kModuleFirmware) m.firmwareForm = kFirmwareInvalid;
  std::vector<std::u16string> seen;  // once-only children met so far
  // False for a name met before, on which the callers drop the whole module instead of choosing
  // between the two. Names come in lower case, so "File" and "file" clash.
  auto once = [&](const std::u16string& name) {
    for (auto& s : seen)
      if (s == name) return false;
    seen.push_back(name);
    return true;
  };
  int essForm = 0;  // form of the element's main firmware texts so far
  // The firmware texts of one module must share one form, and the first one sets it: after an
  // essver of "V1.2.3", an update_ess of "012345000678" returns 0 and the module is dropped.
  auto firmware = [&](const std::u16string& text) -> int {
    int form = ClassifyFirmwareVersion(text);
    if (form == kFirmwareInvalid || (essForm && form != essForm)) return 0;
    essForm = form;
    m.firmwareForm = form;
    return form;
  };
  // Each text becomes an entry of its own with only the fields of its kind filled; the rest stay
  // at their defaults. All kinds share one list in document order. The cases must agree with
  // GetListVersion and GetListNumber, which read the same fields back by kind.
  auto addList = [&](int listKind, const std::u16string& text) {
    VersionListEntry e;
    switch (listKind) {
      case 1: case 7: case 8: case 9: e.groupA = ParseVersionText(text); break;
      case 0: e.groupB = ParseVersionText(text); break;
      case 6: e.groupB = ParseVForm(text); break;
      case 2: e.target1 = static_cast<uint32_t>(ParseDecimal(text)); break;
      case 3: SplitTwelveDigits(text, &e.target1, &e.target2); break;
      case 11: case 17: case 18: case 19: e.groupC = ParseVersionText(text); break;
      case 10: e.groupD = ParseVersionText(text); break;
      case 16: e.groupD = ParseVForm(text); break;
      case 12: e.excluded1 = static_cast<uint32_t>(ParseDecimal(text)); break;
      case 13: SplitTwelveDigits(text, &e.excluded1, &e.excluded2); break;
      default: return;
    }
    m.list.push_back(e);
    // Kinds below 10 come from the update elements and set bit 1, the others from the ex elements
    // and set bit 2. A module with both has flags 3.
    m.flags |= listKind < 10 ? 1 : 2;
  };
  for (auto& child : Elements(element)) {
    const std::u16string name = Lower(NameOf(child.Get()));
    const std::u16string text = TextOf(child.Get());
    // Names common to all kinds are taken before the switch and never reach it.
    if (int slot = TextSlot(name); slot != kNone) {
      if (!once(name)) return false;
      m.text[slot] = text;
      continue;
    }
    if (name == u"sha256") {
      if (!once(name)) return false;
      m.sha256 = text;
      continue;
    }
    // A text that does not start with a number gives 0, and a negative size is raised to 0.
    if (name == u"size") {
      if (!once(name)) return false;
      // Sizes are 64-bit: a package over 2 GiB is still described exactly.
      m.size = std::max<int64_t>(0, qvplat::ToUtf8(text).empty() ? 0 : std::strtoll(qvplat::ToUtf8(text).c_str(), nullptr, 10));
      continue;
    }
    // A child the kind does not know is skipped without harm to the module. Unlike the once-only
    // children, the update and ex elements may repeat, each adding an entry.
    switch (kind) {
      case kModuleDriver:
        if (name == u"drvname") {
          if (!once(name)) return false;
          m.text[kTextDriverName] = text;
        } else if (name == u"ver32" || name == u"ver64" || name == u"lang") {
          // The 32-bit version goes to versionB and the 64-bit one to versionA, which
          // GetModuleVersion gives under selectors 0 and 1. The language is hexadecimal: "0409" is
          // 1033.
          if (!once(name)) return false;
          if (name == u"ver32") m.versionB = ParseVersionText(text);
          else if (name == u"ver64") m.versionA = ParseVersionText(text);
          else m.language = ParseHex(text);
        } else if (name == u"update32") addList(0, text);
        else if (name == u"update64") addList(1, text);
        else if (name == u"ex32") addList(10, text);
        else if (name == u"ex64") addList(11, text);
        break;
      case kModuleSoftware:
        if (name == u"version") {
          if (!once(name)) return false;
          m.valueA = ParseDecimal(text);
        } else if (name == u"update") addList(2, text);
        else if (name == u"ex") addList(12, text);
        break;
      case kModuleFirmware:
        if (name == u"essver") {
          if (!once(name)) return false;
          int form = firmware(text);
          if (!form) return false;
          // The form decides where the version lands: twelve digits fill valueA and valueB, a V
          // form fills versionB. Readers must ask GetFirmwareForm first to know which of them
          // holds it.
          if (form == kFirmwareTwelveDigits) {
            uint32_t high = 0, low = 0;
            SplitTwelveDigits(text, &high, &low);
            m.valueA = static_cast<int32_t>(high);
            m.valueB = static_cast<int32_t>(low);
          } else {
            m.versionB = ParseVForm(text);
          }
        } else if (name == u"mcuver") {
          if (!once(name)) return false;
          m.versionA = ParseVersionText(text);
        } else if (name == u"update_ess" || name == u"ex_ess") {
          int form = firmware(text);
          if (!form) return false;
          const bool update = name == u"update_ess";
          // The form picks the list kind, so that the getters read the right fields: an update_ess
          // of "012345000678" is kind 3 and fills two numbers, "V1.2.3" is kind 6 and fills a
          // version.
          addList(form == kFirmwareTwelveDigits ? (update ? 3 : 13) : (update ? 6 : 16), text);
        } else if (name == u"update_mcu") addList(7, text);
        else if (name == u"ex_mcu") addList(17, text);
        break;
      case kModuleVqa:
      case kModuleZhl:
        if (name == u"version") {
          if (!once(name)) return false;
          m.versionA = ParseVersionText(text);
        } else if (name == u"update") addList(kind == kModuleVqa ? 8 : 9, text);
        else if (name == u"ex") addList(kind == kModuleVqa ? 18 : 19, text);
        break;
      default: break;
    }
  }
  *out = std::move(m);
  return true;
}

// Expects the name in lower case. 0 means no module, and Parse then skips the element.
int KindOfName(const std::u16string& lower) {
  if (lower == u"drv") return kModuleDriver;
  if (lower == u"ssw") return kModuleSoftware;
  if (lower == u"fw") return kModuleFirmware;
  if (lower == u"vqa") return kModuleVqa;
  if (lower == u"zhl") return kModuleZhl;
  return 0;
}

}  // namespace

// An XML element name cannot hold a space, so the model "AB 12" is looked up as "AB_12".
std::u16string ModelKey(const std::u16string& model) {
  std::u16string key = model;
  for (char16_t& c : key)
    if (c == u' ') c = u'_';
  return key;
}

// Null for any number out of range; the module getters rest on this check. The pointer leads into
// the list, so it must not be kept across a load.
const ModuleEntry* CModuleInfo::At(int m) const {
  return m >= 0 && static_cast<size_t>(m) < modules_.size() ? &modules_[static_cast<size_t>(m)] : nullptr;
}

// Parse adds index models and records to those already held, so this must come before another
// index is loaded into the same object. Modules are replaced by the body that brings new ones.
void CXmlData::Clear() {
  modules_.Clear();
  models_.clear();
  modelSet_.clear();
  records_.clear();
}

namespace {

// A description file's text, unscrambled when it is kept so: kLoaded, or
// the load's failure.
int ReadDescriptionFile(const std::u16string& path, bool scrambled, std::string* text) {
  // A scrambled file that cannot be read gives kLoadFailed, a plain one that cannot be opened
  // gives kLoadUnreadable.
  if (scrambled) return ReadScrambledFile(path, text) ? kLoaded : kLoadFailed;
  // Only reading is shared, so the open fails while another handle has the file open for writing.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kLoadUnreadable;
  char chunk[65536];
  DWORD n = 0;
  while (ReadFile(file, chunk, sizeof chunk, &n, nullptr) && n) text->append(chunk, n);
  CloseHandle(file);
  return kLoaded;
}

}  // namespace

int CXmlData::Load(const std::u16string& path, bool scrambled) {
  std::string text;
  const int read = ReadDescriptionFile(path, scrambled, &text);
  return read == kLoaded ? Parse(text, nullptr) : read;
}

int CXmlData::LoadModules(const std::u16string& path, const std::u16string& model, bool scrambled) {
  std::string text;
  const int read = ReadDescriptionFile(path, scrambled, &text);
  return read == kLoaded ? Parse(text, &model) : read;
}

int CXmlData::LoadText(const std::string& utf8) { return Parse(utf8, nullptr); }
int CXmlData::LoadModulesText(const std::string& utf8, const std::u16string& model) { return Parse(utf8, &model); }

// Without a model the text is read as the index, filling models_ and records_; with one it is read
// as that model's document, filling modules_. Sections are handled in document order and the first
// bad one ends the load, while what earlier sections stored stays in place.
int CXmlData::Parse(const std::string& raw, const std::u16string* model) {
  std::string_view text = raw;
  if (text.size() > 4 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (text.empty()) return kLoadFailed;
  // Must come before loadXML, so that the DOM never meets a declared entity.
  if (DeclaresType(std::string(text))) return kLoadUnreadable;
  // UTF-8 straight to UTF-16: every character of the description arrives.
  bool valid = false;
  std::u16string wide = qvplat::Decode(CP_UTF8, text, &valid);
  if (!valid) return kLoadUnreadable;

  // COM must already be initialised on the calling thread; otherwise the creation fails and the
  // load gives kLoadFailed.
  Ref<IUnknown> unknown;
  if (FAILED(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IUnknown,
                              reinterpret_cast<void**>(unknown.Out()))))
    return kLoadFailed;
  OleRun(unknown.Get());
  Ref<IXMLDOMDocument> document;
  if (FAILED(unknown->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(document.Out()))))
    return kLoadFailed;
  document->put_async(VARIANT_FALSE);
  BSTR source = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (!source) return kLoadFailed;
  VARIANT_BOOL parsed = VARIANT_FALSE;
  HRESULT hr = document->loadXML(source, &parsed);
  // The string stays ours after loadXML, so it is freed before the result is looked at, on success
  // and failure alike.
  SysFreeString(source);
  // Malformed XML comes back as S_FALSE, which FAILED lets through, so the flag has to be checked
  // as well.
  if (FAILED(hr) || parsed != VARIANT_TRUE) return kLoadUnreadable;
  Ref<IXMLDOMElement> root;
  if (FAILED(document->get_documentElement(root.Out())) || !root) return kLoadFailed;
  const auto sections = Elements(root.Get());

  if (!model) {
    // The index.
    int result = kLoaded;
    // Records are kept only for models the header lists, so a body standing before the header
    // cannot be read when it is met. This tells the end of the pass whether one is still waiting.
    bool bodyRead = false;
    auto readBody = [&](IXMLDOMNode* body) {
      bodyRead = true;
      std::unordered_set<std::u16string> discardedKeys;
      for (auto& child : Elements(body)) {
        const std::u16string key = NameOf(child.Get());
        // Depends on modelSet_ being filled by the header. Elements for unlisted models are
        // skipped, not treated as errors.
        if (!HasModel(key)) continue;
        Record record;
        record.key = key;
        bool met[6] = {};
        bool discarded = false;
        for (auto& grand : Elements(child.Get())) {
          int slot = TextSlot(Lower(NameOf(grand.Get())));
          if (slot == kNone) continue;
          // An empty place counts as met too, so an empty "file" followed by a filled one still
          // discards the record.
          if (met[slot]) {
            discarded = true;
            break;
          }
          met[slot] = true;
          std::u16string value = TextOf(grand.Get());
          // An empty place is left unset, which GetServerField reports as 7 rather than as an
          // empty text.
          if (!value.empty()) record.slot[slot] = value;
        }
        if (discarded) {
          // A record that names a place twice is no record: its model is not served.
          discardedKeys.insert(key);
          modelSet_.erase(key);  // later records of the model are not read either
          continue;
        }
        records_.push_back(std::move(record));
      }
      // The set was already updated in the loop; the ordered list follows here in one go, so both
      // stop offering the model.
      if (!discardedKeys.empty()) {
        std::erase_if(models_, [&](const std::u16string& m) { return discardedKeys.count(m) != 0; });
      }
      return kLoaded;
    };
    for (auto& section : sections) {
      const std::u16string name = Lower(NameOf(section.Get()));
      if (name == u"header") {
        HeaderVersion version;
        auto children = Elements(section.Get());
        for (auto& child : children) {
          const std::u16string n = Lower(NameOf(child.Get()));
          if (n == u"version") version.Take(TextOf(child.Get()));
          else if (n == u"model") {
            models_.push_back(TextOf(child.Get()));
            modelSet_.insert(models_.back());
          }
        }
        result = version.Result();
      } else if (name == u"body") {
        // While no model is known the body is passed over, to be read after the last section.
        if (!models_.empty()) result = readBody(section.Get());
      } else if (name == u"footer") {
        result = FooterResult(section.Get());
      }
      if (result != kLoaded) return result;
    }
    // With the order body, header, footer, the first pass skips the body, the header fills the
    // models, the footer is checked, and the body is read here. Only the first body is read this
    // way.
    if (!bodyRead) {
      for (auto& section : sections)
        if (Lower(NameOf(section.Get())) == u"body") return readBody(section.Get());
    }
    return kLoaded;
  }

  // A model document.
  for (auto& section : sections) {
    const std::u16string name = Lower(NameOf(section.Get()));
    int result = kLoaded;
    if (name == u"header") {
      HeaderVersion version;
      // The model is compared with the header text exactly, without the lower-casing and
      // underscores used for names elsewhere.
      bool listed = false;
      for (auto& child : Elements(section.Get())) {
        const std::u16string n = Lower(NameOf(child.Get()));
        if (n == u"version") version.Take(TextOf(child.Get()));
        else if (n == u"model" && TextOf(child.Get()) == *model) listed = true;
      }
      result = version.Result();
      // A bad version outranks a missing model: the second is reported only when the first is
      // fine.
      if (result == kLoaded && !listed) result = kLoadModelNotListed;
    } else if (name == u"body") {
      // Module numbers start again from 0 here, and a second body replaces the modules of the
      // first.
      modules_.Clear();
      for (auto& child : Elements(section.Get())) {
        int kind = KindOfName(Lower(NameOf(child.Get())));
        if (!kind) continue;
        ModuleEntry entry;
        // Dropped modules and unknown elements take no number: with a drv, a dropped fw and a zhl,
        // the zhl is module 1.
        if (ReadModule(child.Get(), kind, &entry)) modules_.Append(std::move(entry));
      }
    } else if (name == u"footer") {
      result = FooterResult(section.Get());
    }
    if (result != kLoaded) return result;
  }
  return kLoaded;
}

bool CXmlData::HasModel(const std::u16string& name) const { return modelSet_.count(ModelKey(name)) != 0; }

// Gives 0 when found, 5 when the model has no record, 7 when its record lacks the place and -1 for
// a slot out of range. *text is written only on 0. The first record with the key decides.
int CXmlData::GetServerField(const std::u16string& model, std::u16string* text, unsigned slot) const {
  if (slot >= 7) return -1;
  const std::u16string key = ModelKey(model);
  for (auto& r : records_) {
    if (r.key != key) continue;
    if (!r.slot[slot]) return 7;
    *text = *r.slot[slot];
    return 0;
  }
  return 5;
}

int CXmlData::GetModuleKind(int m) const {
  const ModuleEntry* e = modules_.At(m);
  return e ? e->kind : 0;
}

// 0 when there is no such module, -1 when it is not a driver. GetFirmwareForm follows the same
// pattern for firmware.
int CXmlData::GetModuleLanguage(int m) const {
  const ModuleEntry* e = modules_.At(m);
  return !e ? 0 : e->kind == kModuleDriver ? e->language : -1;
}

int CXmlData::GetFirmwareForm(int m) const {
  const ModuleEntry* e = modules_.At(m);
  return !e ? 0 : e->kind == kModuleFirmware ? e->firmwareForm : -1;
}

int64_t CXmlData::GetModuleSize(int m) const {
  const ModuleEntry* e = modules_.At(m);
  return e ? e->size : 0;
}

int CXmlData::GetModuleString(std::u16string* text, unsigned slot, int m) const {
  const ModuleEntry* e = modules_.At(m);
  if (!e || slot >= 7) return 0;
  // A place the module does not name leaves *text as it was and still returns 1, so the caller
  // should pass in an empty string.
  if (e->text[slot]) *text = *e->text[slot];
  return 1;
}

// Unlike GetModuleString, a missing text gives false here. The hash is handed over as written,
// with no check of its length or digits.
bool CXmlData::GetModuleHash(std::u16string* hex, int m) const {
  const ModuleEntry* e = modules_.At(m);
  if (!e || !e->sha256) return false;
  *hex = *e->sha256;
  return true;
}

// Selectors are not list kinds, though the numbers overlap: selector 6 reads versionA, while list
// kind 6 reads groupB. The module's kind is not checked against the selector.
int CXmlData::GetModuleVersion(Version4* v, int selector, int m) const {
  const ModuleEntry* e = modules_.At(m);
  if (!e) return 0;
  switch (selector) {
    case 0: case 5: *v = e->versionB; return 1;
    case 1: case 6: case 7: case 8: *v = e->versionA; return 1;
    default: return 0;
  }
}

int CXmlData::GetModuleValue(int32_t* value, int selector, int m) const {
  const ModuleEntry* e = modules_.At(m);
  if (!e) return 0;
  switch (selector) {
    // For twelve-digit firmware, 3 gives the high half and 4 the low one.
    case 2: case 3: *value = e->valueA; return 1;
    case 4: *value = e->valueB; return 1;
    default: return 0;
  }
}

// -1 means no such module, as 0 is a true count for one with an empty list.
int CXmlData::GetModuleVersionCount(int m) const {
  const ModuleEntry* e = modules_.At(m);
  return e ? static_cast<int>(e->list.size()) : -1;
}

int CXmlData::GetModuleFlags(int m) const {
  const ModuleEntry* e = modules_.At(m);
  return e ? e->flags : -1;
}

// e counts through the list shared by all kinds. A return of 1 says that the entry exists, not
// that it was stored under this kind; the fields of another kind hold their defaults.
int CXmlData::GetListVersion(Version4* v, int kind, int m, int e) const {
  const ModuleEntry* module = modules_.At(m);
  if (!module || e < 0 || static_cast<size_t>(e) >= module->list.size()) return 0;
  const VersionListEntry& entry = module->list[static_cast<size_t>(e)];
  switch (kind) {
    case 0: case 6: *v = entry.groupB; return 1;
    case 1: case 7: case 8: case 9: *v = entry.groupA; return 1;
    case 10: case 16: *v = entry.groupD; return 1;
    case 11: case 17: case 18: case 19: *v = entry.groupC; return 1;
    default: return 0;
  }
}

// Twelve-digit entries, stored by ReadModule as kinds 3 and 13, are read by halves: 4 and 5 for
// the update pair, 14 and 15 for the excluded one. Kinds 3 and 13 themselves return 0 here.
int CXmlData::GetListNumber(uint32_t* value, int kind, int m, int e) const {
  const ModuleEntry* module = modules_.At(m);
  if (!module || e < 0 || static_cast<size_t>(e) >= module->list.size()) return 0;
  const VersionListEntry& entry = module->list[static_cast<size_t>(e)];
  switch (kind) {
    case 2: case 4: *value = entry.target1; return 1;
    case 5: *value = entry.target2; return 1;
    case 12: case 14: *value = entry.excluded1; return 1;
    case 15: *value = entry.excluded2; return 1;
    default: return 0;
  }
}

// The getter's 0 ends the loop, be it past the last entry, for a missing module or for a kind it
// does not know; in each case nothing is found.
int CXmlData::ListHasVersion(const Version4& v, int kind, int m) const {
  Version4 entry;
  for (int e = 0; GetListVersion(&entry, kind, m, e); ++e)
    if (entry == v) return 1;
  return 0;
}

int CXmlData::ListHasNumber(uint32_t n, int kind, int m) const {
  uint32_t entry = 0;
  for (int e = 0; GetListNumber(&entry, kind, m, e); ++e)
    if (entry == n) return 1;
  return 0;
}

// Both halves must match within one entry: with the pairs 1, 2 and 3, 4 in the list, asking for 1,
// 4 finds nothing. Two separate ListHasNumber calls would wrongly find it.
int CXmlData::ListHasPair(uint32_t high, uint32_t low, int kindHigh, int kindLow, int m) const {
  uint32_t a = 0, b = 0;
  for (int e = 0; GetListNumber(&a, kindHigh, m, e) && GetListNumber(&b, kindLow, m, e); ++e)
    if (a == high && b == low) return 1;
  return 0;
}

}  // namespace qvupd
