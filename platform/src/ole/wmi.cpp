// WMI: the locator, the ROOT\CIMV2 services and their WQL queries over the
// machine's own classes.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "builtin_classes.h"
#include "com_object.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/wbemcli.h"
#include "win/security.h"

namespace qvplat::ole {

namespace {

using Properties = std::map<std::u16string, VARIANT>;  // keyed by the upper-cased name

// Takes the length from the BSTR's own prefix rather than from a terminator, so embedded NULs
// survive; a null BSTR, which COM treats as an empty string, becomes an empty one here.
std::u16string Text(const BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

// One row of a query result. ExecQuery creates these through Instances and hands the survivors to
// an Enumerator, and the caller reads them back through Get. The property list is fixed at
// construction; the calls that would change or enumerate it answer WBEM_E_NOT_SUPPORTED.
class ClassObject : public Counted<IWbemClassObject> {
 public:
  // `values`: name (as spelt) -> value; the object owns the VARIANTs.
  explicit ClassObject(std::vector<std::pair<std::u16string, VARIANT>> values) : values_(std::move(values)) {}
  ~ClassObject() override {
    // The strings made by Str are freed here, so a VARIANT passed to the constructor must not be
    // cleared by whoever built it.
    for (auto& [name, v] : values_) VariantClear(&v);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IWbemClassObject) {
      AddRef();
      *ppv = static_cast<IWbemClassObject*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Looks the name up by a linear, case-insensitive scan, so the first of two equal names would
  // win. Value, type and flavor may each be null when the caller does not want them. An unknown
  // name returns WBEM_E_NOT_FOUND and leaves the outputs untouched.
  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG, VARIANT* value, CIMTYPE* type, LONG* flavor) override {
    if (!name) return WBEM_E_INVALID_PARAMETER;
    for (auto& [have, v] : values_) {
      if (!EqualNoCase(have, name)) continue;
      if (value) {
        VariantInit(value);
        // VariantCopy duplicates a string, so the caller clears its own copy and the object keeps
        // the original. The VariantInit before it matters because VariantCopy clears its
        // destination first, and the caller's VARIANT may hold garbage.
        if (HRESULT hr = VariantCopy(value, &v); FAILED(hr)) return hr;
      }
      // Int and Str produce just VT_I4 and VT_BSTR, so two CIM types are enough. A new kind of
      // value needs a case here and in Matches.
      if (type) *type = v.vt == VT_BSTR ? CIM_STRING : CIM_SINT32;
      if (flavor) *flavor = 0;
      return WBEM_S_NO_ERROR;
    }
    return WBEM_E_NOT_FOUND;
  }
// Defines an interface method that refuses the call and writes none of its outputs. Commas within
// the signature's own parentheses do not split the macro argument. Services uses it too, so it is
// undefined only after that class.
#define QV_NO(sig) HRESULT STDMETHODCALLTYPE sig override { return WBEM_E_NOT_SUPPORTED; }
  QV_NO(GetQualifierSet(IWbemQualifierSet**))
  QV_NO(Put(LPCWSTR, LONG, VARIANT*, CIMTYPE))
  QV_NO(Delete(LPCWSTR))
  QV_NO(GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**))
  QV_NO(BeginEnumeration(LONG))
  QV_NO(Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*))
  QV_NO(EndEnumeration())
  QV_NO(GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**))
  QV_NO(Clone(IWbemClassObject**))
  QV_NO(GetObjectText(LONG, BSTR*))
  QV_NO(SpawnDerivedClass(LONG, IWbemClassObject**))
  QV_NO(SpawnInstance(LONG, IWbemClassObject**))
  QV_NO(CompareTo(LONG, IWbemClassObject*))
  QV_NO(GetPropertyOrigin(LPCWSTR, BSTR*))
  QV_NO(InheritsFrom(LPCWSTR))
  QV_NO(GetMethod(LPCWSTR, LONG, IWbemClassObject**, IWbemClassObject**))
  QV_NO(PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*))
  QV_NO(DeleteMethod(LPCWSTR))
  QV_NO(BeginMethodEnumeration(LONG))
  QV_NO(NextMethod(LONG, BSTR*, IWbemClassObject**, IWbemClassObject**))
  QV_NO(EndMethodEnumeration())
  QV_NO(GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**))
  QV_NO(GetMethodOrigin(LPCWSTR, BSTR*))

  const std::vector<std::pair<std::u16string, VARIANT>>& values() const { return values_; }

 private:
  // Kept in the order given and with the names as spelt; Matches reads it through values().
  std::vector<std::pair<std::u16string, VARIANT>> values_;
};

// Walks a finished result list: the query has already run by the time this exists, so nothing here
// waits and the timeout arguments are ignored.
class Enumerator : public Counted<IEnumWbemClassObject> {
 public:
  // Takes over one reference to each object without calling AddRef; the destructor gives those
  // references back.
  explicit Enumerator(std::vector<IWbemClassObject*> objects) : objects_(std::move(objects)) {}
  ~Enumerator() override {
    for (auto* o : objects_) o->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumWbemClassObject) {
      AddRef();
      *ppv = static_cast<IEnumWbemClassObject*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    next_ = 0;
    return WBEM_S_NO_ERROR;
  }
  // Copies out up to `count` objects from the current position and moves past them. With three
  // objects and a count of 2, the first call returns two and WBEM_S_NO_ERROR, the second returns
  // one and WBEM_S_FALSE, and a third returns none and WBEM_S_FALSE.
  HRESULT STDMETHODCALLTYPE Next(LONG, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    if (!objects || !returned) return WBEM_E_INVALID_PARAMETER;
    *returned = 0;
    while (*returned < count && next_ < objects_.size()) {
      // The caller gets a reference of its own, because the list keeps its reference for a later
      // Reset and for the destructor.
      objects_[next_]->AddRef();
      objects[(*returned)++] = objects_[next_++];
    }
    return *returned == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG count) override {
    // Clamped to the end of the list: from position 1 of 3, skipping 5 lands on 3, and Next then
    // finds nothing.
    next_ = std::min(objects_.size(), next_ + count);
    return next_ < objects_.size() ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
  }

 private:
  std::vector<IWbemClassObject*> objects_;
  // Index of the next object to hand out; it equals objects_.size() once the list is used up.
  size_t next_ = 0;
};

VARIANT Int(LONG n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}

// Allocates a BSTR that the returned VARIANT owns. It has to end up in a ClassObject, whose
// destructor frees it, or be cleared by the caller.
VARIANT Str(const std::u16string& s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(s.c_str());
  return v;
}

// The objects of a class on this machine; false for a class it has not.
bool Instances(const std::u16string& className, std::vector<ClassObject*>* out) {
  // False means the class does not exist, which ExecQuery reports as WBEM_E_INVALID_CLASS. A known
  // class with no entries returns true and gives an empty result instead.
  if (!EqualNoCase(className, u"Win32_ServerFeature")) return false;
  // The server roles and features installed: the setting lists their IDs.
  const std::string list = MachineSetting("serverfeatures");
  size_t start = 0;
  // The `<=` lets the loop see the empty piece after a trailing comma, or the single empty piece
  // of an empty list; the check on `item` below then drops it.
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    char* stop = nullptr;
    const long id = std::strtol(item.c_str(), &stop, 10);
    // An entry counts only if strtol consumed all of it. From "10, 14 ,x,12a" come the IDs 10 and
    // 14, while "x" and "12a" are passed over without an error. The name is built from the text,
    // not the number, so "007" gives ID 7 and the name "Feature 007". The reference from `new`
    // passes to the caller.
    if (!item.empty() && stop && *stop == 0)
      out->push_back(new ClassObject({{u"ID", Int(id)}, {u"Name", Str(u"Feature " + FromUtf8(item))}}));
    start = end + 1;
  }
  return true;
}

// Splits "SELECT <what> FROM <class> [WHERE <property> = <value>]".
struct Query {
  // `value` holds the literal without its quotes; `property` and `value` mean something only when
  // `filtered` is true.
  std::u16string className, property, value;
  bool filtered = false;
};

// Breaks a query into words at white space, with `=` and `,` as words of their own even when
// nothing separates them: "ID=10" gives "ID", "=", "10".
std::vector<std::u16string> Words(const std::u16string& text) {
  std::vector<std::u16string> words;
  std::u16string word;
  auto flush = [&] {
    // Skipping empty words lets runs of blanks, and separators next to each other, pass without
    // leaving gaps in the list.
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
      flush();
    } else if (c == u'=' || c == u',') {
      flush();
      words.emplace_back(1, c);
    } else if (c == u'\'' || c == u'"') {
      flush();
      size_t end = text.find(c, i + 1);
      // An unclosed quote discards the whole query: the empty list fails ParseQuery's minimum of
      // four words.
      if (end == std::u16string::npos) return {};
      // The quotes stay on the word, so a literal such as 'FROM' cannot be taken for the keyword.
      // ParseQuery strips them from the value.
      words.push_back(text.substr(i, end - i + 1));
      i = end;
    } else {
      word += c;
    }
  }
  flush();
  return words;
}

// Accepts the form described at Query and nothing longer. "SELECT * FROM C WHERE ID = 10" gives
// eight words with FROM at index 2; the class is word 3, `i` becomes 4, and exactly four more
// words must follow. Conditions joined by AND, or another operator, make it return false.
bool ParseQuery(const std::u16string& text, Query* q) {
  auto w = Words(text);
  if (w.size() < 4 || !EqualNoCase(w[0], u"SELECT")) return false;
  size_t i = 1;
  while (i < w.size() && !EqualNoCase(w[i], u"FROM")) ++i;
  // Something must stand between SELECT and FROM, and a class name after it. What is selected is
  // otherwise not examined: the resulting objects carry all their properties whatever the list
  // says.
  if (i == 1 || i + 1 >= w.size()) return false;
  q->className = w[i + 1];
  i += 2;
  if (i == w.size()) return true;
  if (w.size() != i + 4 || !EqualNoCase(w[i], u"WHERE") || w[i + 2] != u"=") return false;
  q->filtered = true;
  q->property = w[i + 1];
  q->value = w[i + 3];
  // Quoted and bare values end up the same, so ID = '10' and ID = 10 both compare as 10. An empty
  // literal '' is two characters long and becomes an empty value.
  if (!q->value.empty() && (q->value.front() == u'\'' || q->value.front() == u'"'))
    q->value = q->value.substr(1, q->value.size() - 2);
  return true;
}

bool Matches(const ClassObject& o, const Query& q) {
  if (!q.filtered) return true;
  for (auto& [name, v] : o.values()) {
    if (!EqualNoCase(name, q.property)) continue;
    // Numbers are compared as decimal text, so 7 matches "7" but not "07".
    if (v.vt == VT_I4) return FromUtf8(std::to_string(v.lVal)) == q.value;
    if (v.vt == VT_BSTR) return EqualNoCase(Text(v.bstrVal), q.value);
  }
  // A property the object does not have matches nothing, rather than making the query fail.
  return false;
}

// The connection that ConnectServer hands out. It holds no state of its own, and ExecQuery is the
// one operation it carries out.
class Services : public Counted<IWbemServices> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IWbemServices) {
      AddRef();
      *ppv = static_cast<IWbemServices*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Checks the language, parses the text, collects the objects of the class, filters them and
  // wraps the rest in an Enumerator. The work is done before it returns, and the flags and context
  // are ignored. On every failure after the null check `*out` is null.
  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR language, const BSTR query, LONG, IWbemContext*,
                                      IEnumWbemClassObject** out) override {
    if (!out) return WBEM_E_INVALID_PARAMETER;
    *out = nullptr;
    if (!language || !EqualNoCase(Text(language), u"WQL")) return WBEM_E_INVALID_QUERY_TYPE;
    Query q;
    if (!query || !ParseQuery(Text(query), &q)) return WBEM_E_INVALID_QUERY;
    std::vector<ClassObject*> all;
    if (!Instances(q.className, &all)) return WBEM_E_INVALID_CLASS;
    std::vector<IWbemClassObject*> chosen;
    // Each object arrives with one reference: a match passes it on to the Enumerator, and the
    // others are released here, or they would leak.
    for (auto* o : all) {
      if (Matches(*o, q))
        chosen.push_back(o);
      else
        o->Release();
    }
    *out = new Enumerator(std::move(chosen));
    return WBEM_S_NO_ERROR;
  }
  QV_NO(OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**, IWbemCallResult**))
  QV_NO(CancelAsyncCall(IWbemObjectSink*))
  QV_NO(QueryObjectSink(LONG, IWbemObjectSink**))
  QV_NO(GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**, IWbemCallResult**))
  QV_NO(GetObjectAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*))
  QV_NO(PutClass(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**))
  QV_NO(PutClassAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*))
  QV_NO(DeleteClass(const BSTR, LONG, IWbemContext*, IWbemCallResult**))
  QV_NO(DeleteClassAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*))
  QV_NO(CreateClassEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**))
  QV_NO(CreateClassEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*))
  QV_NO(PutInstance(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**))
  QV_NO(PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*))
  QV_NO(DeleteInstance(const BSTR, LONG, IWbemContext*, IWbemCallResult**))
  QV_NO(DeleteInstanceAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*))
  QV_NO(CreateInstanceEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**))
  QV_NO(CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*))
  QV_NO(ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*))
  QV_NO(ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**))
  QV_NO(ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*))
  QV_NO(ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*, IWbemClassObject**,
                   IWbemCallResult**))
  QV_NO(ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*, IWbemObjectSink*))
#undef QV_NO
};

class Locator : public Counted<IWbemLocator> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IWbemLocator) {
      AddRef();
      *ppv = static_cast<IWbemLocator*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Accepts the namespace alone or behind a computer name that means this machine.
  // `\\.\ROOT\CIMV2` splits at the backslash at index 3 into the computer "." and the name
  // "ROOT\CIMV2", which is then checked like a bare one.
  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR resource, const BSTR user, const BSTR password, const BSTR,
                                          LONG, const BSTR, IWbemContext*, IWbemServices** out) override {
    if (!out) return WBEM_E_INVALID_PARAMETER;
    *out = nullptr;
    // Credentials are for other computers; a local connection refuses them.
    if ((user && *user) || (password && *password)) return WBEM_E_INVALID_PARAMETER;
    std::u16string name = Text(resource);
    if (StartsWithNoCase(name, u"\\\\")) {
      size_t slash = name.find(u'\\', 2);
      if (slash == std::u16string::npos) return WBEM_E_INVALID_NAMESPACE;
      std::u16string computer = name.substr(2, slash - 2);
      char16_t own[64];
      // GetComputerNameW takes the buffer's size in characters. If it fails, the && below leaves
      // "." and "localhost" as the accepted names.
      DWORD size = 64;
      const bool local = computer == u"." || EqualNoCase(computer, u"localhost") ||
                         (GetComputerNameW(own, &size) && EqualNoCase(computer, own));
      if (!local) return WBEM_E_INVALID_NAMESPACE;
      name = name.substr(slash + 1);
    }
    if (!EqualNoCase(name, u"ROOT\\CIMV2")) return WBEM_E_INVALID_NAMESPACE;
    *out = new Services;
    return WBEM_S_NO_ERROR;
  }
};

// Creates a locator and returns it as the interface asked for. Releasing the creating reference
// leaves the caller's as the only one, or destroys the object when QueryInterface refused the
// interface.
HRESULT MakeLocator(REFIID riid, void** ppv) {
  auto* locator = new Locator;
  HRESULT hr = locator->QueryInterface(riid, ppv);
  locator->Release();
  return hr;
}

}  // namespace

// Null tells the caller that the class ID is not one of this file's.
IClassFactory* WmiClass(REFCLSID clsid) {
  return clsid == CLSID_WbemLocator ? new Factory(MakeLocator) : nullptr;
}

}  // namespace qvplat::ole
