// Activation contexts made from manifests (libxml2 reads them), the thread's
// stack of activations, and the version of the common controls they choose.
#include "kernel/actctx.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "internal/kobject.h"
#include "internal/xml_calls.h"
#include "kernel/resources.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"

namespace qvplat::kernel {
namespace {

// Turns manifests into reference-counted contexts and keeps, for each thread, a stack of the ones
// activated. CreateActCtxW reads a manifest from a module resource or a file, and ReadManifest
// takes from it the major version of the common controls. ActivateActCtx pushes a frame and hands
// out a cookie, which DeactivateActCtx needs to find that frame again. CommonControlsVersion asks
// the top frame, or the process-wide context when the stack is empty. The process context is
// shared under g_processLock and read from the program on first use.
class ActivationContext : public KernelObject {
 public:
  // Counts the creator's reference, those from AddRefActCtx and one for each activation by handle.
  // At zero the handle is unregistered; the object itself lives as long as some shared_ptr holds
  // it.
  std::atomic<int> refs{1};
  int commonControls = 0;  // the major version of the common controls named, 0 for none
};

// One activation. The handle is kept as the caller gave it, since null or INVALID_HANDLE_VALUE
// marks a frame that took no reference and must not release one.
struct Frame {
  std::shared_ptr<ActivationContext> context;
  HANDLE handle;
  ULONG_PTR cookie;
};

thread_local std::vector<Frame> t_active;
// Shared by the threads, so a cookie from one thread does not match a frame of another.
std::atomic<ULONG_PTR> g_nextCookie{1};

std::mutex g_processLock;
std::shared_ptr<ActivationContext> g_process;  // the program's own manifest
// Tells "not read yet" from "read, and no usable manifest", both of which leave g_process null.
bool g_processRead = false;

// The comparison is case-sensitive. libxml2 keeps a namespace prefix apart from the name, so a
// prefixed element matches too.
bool NameIs(const xmlNode* n, const char* name) {
  return n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

// Copies the value because libxml2 allocates it for the caller, who must free it. A missing
// attribute and an empty one both give an empty string.
std::string Attribute(const xmlNode* n, const char* name) {
  xmlChar* v = Xml().xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  if (!v) return {};
  std::string s(reinterpret_cast<const char*>(v));
  Xml().Free(v);
  return s;
}

// The manifest's assembly: false when it is not well-formed XML with an
// <assembly> root. Network access and DTDs stay off: a manifest is read, not
// resolved.
bool ReadManifest(const uint8_t* data, size_t size, ActivationContext* out) {
  if (!OpenXml()) return false;
  xmlDoc* doc = Xml().xmlReadMemory(reinterpret_cast<const char*>(data), static_cast<int>(size), "manifest.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return false;
  // Frees the document on each return below; the nodes belong to it and must not be used
  // afterwards.
  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> hold(doc, Xml().xmlFreeDoc);
  const xmlNode* root = Xml().xmlDocGetRootElement(doc);
  if (!root || !NameIs(root, "assembly")) return false;
  for (const xmlNode* dep = root->children; dep; dep = dep->next) {
    if (!NameIs(dep, "dependency")) continue;
    for (const xmlNode* da = dep->children; da; da = da->next) {
      if (!NameIs(da, "dependentAssembly")) continue;
      for (const xmlNode* id = da->children; id; id = id->next) {
        if (!NameIs(id, "assemblyIdentity")) continue;
        if (!EqualNoCase(FromUtf8(Attribute(id, "name")), u"Microsoft.Windows.Common-Controls")) continue;
        const std::string version = Attribute(id, "version");
        out->commonControls = std::atoi(version.c_str());
      }
    }
  }
  return true;
}

bool EndsWithNoCase(std::u16string_view s, std::u16string_view tail) {
  return s.size() >= tail.size() && EqualNoCase(s.substr(s.size() - tail.size()), tail);
}

// The manifest resource of a module; the module is loaded for its data
// when it is not loaded yet.
bool ModuleManifest(HMODULE module, LPCWSTR source, LPCWSTR name, std::string* out) {
  // Set only when this call loaded the module itself, so that a module found already loaded is not
  // freed here.
  HMODULE loaded = nullptr;
  if (!module) {
    module = GetModuleHandleW(source);
    if (!module) module = loaded = LoadLibraryExW(source, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return false;  // the loader's error stands
  }
  const uint8_t* data = nullptr;
  DWORD size = 0;
  const bool found = res::FindData(module, name, RT_MANIFEST, &data, &size);
  // Copied before FreeLibrary, because the data points into the module.
  if (found) out->assign(reinterpret_cast<const char*>(data), size);
  if (loaded) {
    // Keeps the error of the resource search from being replaced by FreeLibrary.
    const DWORD error = GetLastError();
    FreeLibrary(loaded);
    SetLastError(error);
  }
  return found;
}

bool FileManifest(LPCWSTR source, std::string* out) {
  bool ok = false;
  const std::string host = ToHostPath(source, &ok);
  std::ifstream in(host, std::ios::binary);
  if (!ok || !in) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// Null when the handle does not resolve or belongs to another kind of object.
std::shared_ptr<ActivationContext> Resolve(HANDLE h) {
  return std::dynamic_pointer_cast<ActivationContext>(ResolveHandle(h));
}

// Drops one reference. The caller's shared_ptr keeps the context alive while its handle is
// unregistered.
void Release(const std::shared_ptr<ActivationContext>& context, HANDLE handle) {
  if (context && --context->refs == 0) UnregisterHandle(handle);
}

std::shared_ptr<ActivationContext> ProcessContext() {
  std::lock_guard guard(g_processLock);
  if (!g_processRead) {
    // Set before the attempt, so a program without a usable manifest is searched only once.
    g_processRead = true;
    std::string manifest;
    // The caller did not ask for this read, so its last error is put back whatever happens here.
    const DWORD error = GetLastError();
    if (ModuleManifest(GetModuleHandleW(nullptr), nullptr, CREATEPROCESS_MANIFEST_RESOURCE_ID, &manifest)) {
      auto c = std::make_shared<ActivationContext>();
      if (ReadManifest(reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size(), c.get())) g_process = c;
    }
    SetLastError(error);
  }
  return g_process;
}

}  // namespace

bool ManifestRequiresAdministrator(const std::string& manifest) {
  if (!OpenXml()) return false;  // read as a manifest that is not XML
  xmlDoc* doc = Xml().xmlReadMemory(manifest.data(), static_cast<int>(manifest.size()), "manifest.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return false;
  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> hold(doc, Xml().xmlFreeDoc);
  // <trustInfo><security><requestedPrivileges><requestedExecutionLevel>,
  // whatever namespace prefix each carries.
  std::vector<const xmlNode*> pending = {Xml().xmlDocGetRootElement(doc)};
  // Walks the tree with a stack of its own instead of recursion. The first requestedExecutionLevel
  // taken from the stack decides; a manifest without one gives false.
  while (!pending.empty()) {
    const xmlNode* n = pending.back();
    pending.pop_back();
    if (!n) continue;
    if (NameIs(n, "requestedExecutionLevel")) return Attribute(n, "level") == "requireAdministrator";
    for (const xmlNode* c = n->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) pending.push_back(c);
  }
  return false;
}

int CommonControlsVersion() {
  std::shared_ptr<ActivationContext> c = t_active.empty() ? ProcessContext() : t_active.back().context;
  // Only two answers are possible: a major version of 6 or more gives 6, while a lower one, none
  // named or no context gives 5.
  return c && c->commonControls >= 6 ? 6 : 5;
}

}  // namespace qvplat::kernel

using namespace qvplat;
using namespace qvplat::kernel;

extern "C" {

HANDLE WINAPI CreateActCtxW(PCACTCTXW p) {
  // hModule may be left out by a caller with a shorter structure, but the members before it must
  // be there. The upper bound keeps the copy below within the local structure.
  if (!p || p->cbSize < offsetof(ACTCTXW, hModule) || p->cbSize > sizeof(ACTCTXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  ACTCTXW a{};
  std::memcpy(&a, p, p->cbSize);  // members past the caller's size are not there
  // The flag alone is not enough: the module must also be non-null, or the source name is needed.
  const bool byModule = (a.dwFlags & ACTCTX_FLAG_HMODULE_VALID) && a.hModule;
  if (!byModule && (!a.lpSource || !*a.lpSource)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  LPCWSTR name = (a.dwFlags & ACTCTX_FLAG_RESOURCE_NAME_VALID) ? a.lpResourceName : CREATEPROCESS_MANIFEST_RESOURCE_ID;
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string manifest;
  // A module's resource, or a manifest file of its own.
  const bool fromModule = byModule || (a.dwFlags & ACTCTX_FLAG_RESOURCE_NAME_VALID) ||
                          !EndsWithNoCase(a.lpSource, u".manifest");
  // With a null module, ModuleManifest finds or loads one by the source name.
  const bool read = fromModule ? ModuleManifest(byModule ? a.hModule : nullptr, a.lpSource, name, &manifest)
                               : FileManifest(a.lpSource, &manifest);
  if (!read) return INVALID_HANDLE_VALUE;
  auto context = std::make_shared<ActivationContext>();
  if (!ReadManifest(reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size(), context.get())) {
    SetLastError(ERROR_SXS_CANT_GEN_ACTCTX);
    return INVALID_HANDLE_VALUE;
  }
  // Replaces the process context and marks it as read, so that ProcessContext does not later
  // overwrite it with the program's own manifest.
  if (a.dwFlags & ACTCTX_FLAG_SET_PROCESS_DEFAULT) {
    std::lock_guard guard(g_processLock);
    g_process = context;
    g_processRead = true;
  }
  // The new handle stands for the initial reference, which the creator gives up with
  // ReleaseActCtx.
  return RegisterHandle(context);
}

void WINAPI AddRefActCtx(HANDLE h) {
  if (auto c = Resolve(h)) ++c->refs;
}

void WINAPI ReleaseActCtx(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) return;
  Release(Resolve(h), h);
}

BOOL WINAPI ActivateActCtx(HANDLE h, ULONG_PTR* cookie) {
  if (!cookie) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<ActivationContext> c;
  if (h && h != INVALID_HANDLE_VALUE) {
    c = Resolve(h);
    if (!c) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    ++c->refs;  // an activation holds the context
  }
  // A null context activates the process's own (its program's manifest).
  if (!c) c = ProcessContext();
  *cookie = g_nextCookie++;
  t_active.push_back({c, h, *cookie});
  return TRUE;
}

BOOL WINAPI DeactivateActCtx(DWORD flags, ULONG_PTR cookie) {
  // Searches from the top and leaves the frame's position plus one, or 0 when the cookie is
  // unknown. With cookies 7, 8, 9 and a request for 8, it stops at 2.
  size_t at = t_active.size();
  while (at > 0 && t_active[at - 1].cookie != cookie) --at;
  if (at == 0) {
    SetLastError(ERROR_SXS_INVALID_DEACTIVATION);
    return FALSE;
  }
  if (at != t_active.size() && !(flags & DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION)) {
    SetLastError(ERROR_SXS_EARLY_DEACTIVATION);  // activations made later are still there
    return FALSE;
  }
  // Pops down to and including the frame found. In the case of 7, 8, 9 with 8 forced, 9 and 8 go
  // and 7 remains.
  while (t_active.size() >= at) {
    Frame f = t_active.back();
    t_active.pop_back();
    // Gives back the reference taken on activation; frames made with a null handle took none.
    if (f.handle && f.handle != INVALID_HANDLE_VALUE) Release(f.context, f.handle);
  }
  return TRUE;
}

BOOL WINAPI GetCurrentActCtx(HANDLE* out) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *out = nullptr;
  // A null result with TRUE means that no context was activated by handle at the top of the stack.
  if (!t_active.empty() && t_active.back().handle && t_active.back().handle != INVALID_HANDLE_VALUE) {
    *out = t_active.back().handle;
    // The caller receives a reference of its own and must release it.
    AddRefActCtx(*out);
  }
  return TRUE;
}

}  // extern "C"
