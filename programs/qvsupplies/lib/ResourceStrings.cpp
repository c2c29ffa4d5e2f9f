#include "ResourceStrings.h"

#include <algorithm>

#include "UiLanguage.h"
#include "qvplat/text.h"

namespace qvsupplies {

namespace {

bool SamePrimary(uint16_t a, uint16_t b) { return (a & 0x3FF) == (b & 0x3FF); }

BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR out) {
  reinterpret_cast<std::vector<uint16_t>*>(out)->push_back(language);
  return TRUE;
}

HMODULE ProgramModule() { return GetModuleHandleW(nullptr); }

}  // namespace

std::vector<uint16_t> CandidateLanguages(std::vector<uint16_t> present, uint16_t chosen, uint16_t system,
                                         uint16_t fallback) {
  std::sort(present.begin(), present.end());
  present.erase(std::unique(present.begin(), present.end()), present.end());
  auto has = [&](uint16_t l) { return std::binary_search(present.begin(), present.end(), l); };
  std::vector<uint16_t> out;
  auto group = [&](uint16_t language) {
    if (has(language)) out.push_back(language);
    for (uint16_t l : present)
      if (SamePrimary(l, language)) out.push_back(l);
  };
  group(chosen);
  group(system);
  for (uint16_t neutral : {0x0000, 0x0400, 0x0800})
    if (has(neutral)) out.push_back(neutral);
  if (has(fallback)) out.push_back(fallback);
  return out;
}

std::u16string FillStringArgument(const std::u16string& text, const std::u16string& argument) {
  const size_t at = text.find(u"%s");
  if (at == std::u16string::npos) return text;
  return text.substr(0, at) + argument + text.substr(at + 2);
}

uint16_t DetectedSystemLanguage(uint16_t fallback) {
  UiLanguage language(fallback);
  language.Detect();
  return language.system();
}

ResourceStringLoader::ResourceStringLoader(HMODULE module, uint16_t chosen, uint16_t fallback)
    : module_(module), chosen_(chosen), fallback_(fallback), system_(DetectedSystemLanguage(fallback)) {}

HRSRC ResourceStringLoader::FindInLanguage(HMODULE module, LPCWSTR type, uint16_t id) const {
  std::vector<uint16_t> present;
  const std::u16string name = qvplat::Format(u"#%d", static_cast<int>(id));
  EnumResourceLanguagesW(module, type, name.c_str(), &CollectLanguage, reinterpret_cast<LONG_PTR>(&present));
  for (uint16_t language : CandidateLanguages(present, chosen_, system_, fallback_))
    if (HRSRC found = FindResourceExW(module, type, MAKEINTRESOURCEW(id), language)) return found;
  return nullptr;
}

const void* ResourceStringLoader::LoadLangResource(LPCWSTR type, uint16_t id, DWORD* size) {
  if (!module_) return nullptr;
  HMODULE from = module_;
  HRSRC found = FindInLanguage(module_, type, id);
  if (!found) {
    from = ProgramModule();
    found = FindInLanguage(from, type, id);
  }
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(from, found);
  if (size) *size = loaded ? SizeofResource(from, found) : 0;
  return loaded ? LockResource(loaded) : nullptr;
}

int ResourceStringLoader::LoadResString(uint32_t id, std::u16string* out, bool neutral) {
  out->clear();
  if (!module_) return 0;
  const uint16_t block = static_cast<uint16_t>((id & 0xFFFF) / 16 + 1);
  const uint32_t position = id % 16;
  const void* data = nullptr;
  DWORD size = 0;
  if (!neutral) {
    data = LoadLangResource(RT_STRING, block, &size);
  } else {
    for (HMODULE from : {module_, ProgramModule()})
      if (HRSRC found = FindResourceExW(from, RT_STRING, MAKEINTRESOURCEW(block), 0)) {
        HGLOBAL loaded = LoadResource(from, found);
        if (!loaded) return 0;
        size = SizeofResource(from, found);
        data = LockResource(loaded);
        if (!data) return 0;
        break;
      }
  }
  if (!data) return 1;
  // Sixteen counted strings; a block cut short ends the walk.
  const auto* p = static_cast<const char16_t*>(data);
  const size_t units = size / 2;
  size_t at = 0;
  for (uint32_t i = 0; i < position; ++i) {
    if (at >= units) return 1;
    at += 1 + p[at];
  }
  if (at >= units) return 1;
  const size_t length = std::min<size_t>({p[at], 255, units - at - 1});
  out->assign(p + at + 1, length);
  return 1;
}

std::u16string ResourceStringLoader::Text(uint32_t id) {
  std::u16string text;
  LoadResString(id, &text);
  if (text.empty()) {
    const char16_t* own = nullptr;
    const int length = LoadStringW(ProgramModule(), id, reinterpret_cast<LPWSTR>(&own), 0);
    if (length > 0 && own) text.assign(own, static_cast<size_t>(std::min(length, 255)));
  }
  return text;
}

}  // namespace qvsupplies
