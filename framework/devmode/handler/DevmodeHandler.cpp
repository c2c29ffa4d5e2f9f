#include "DevmodeHandler.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "DMLiteAccess.h"
#include "DeviceModelMgr.h"
#include "DevmodeEmulation.h"
#include "DriverInfo.h"
#include "DxdSingleton.h"
#include "HostFlag.h"
#include "KzFile.h"
#include "KzText.h"
#include "ProcessState.h"
#include "win/printcore.h"

namespace Kzpf {

namespace {

constexpr DWORD kTextAttribute = 5;

std::string AttributeText(const BYTE* data, DWORD size) {
  if (data == nullptr || size == 0) return {};
  const auto* text = reinterpret_cast<const char*>(data);
  return std::string(text, strnlen(text, size));
}

}  // namespace

CDevmodeHandler::CDevmodeHandler(HANDLE printer, DWORD plugInKind)
    : printer_(printer), cache_(new BYTE[kPrivateDevmodeMaxBytes]()), kind_(plugInKind) {
  const std::u16string customization = printer != nullptr ? FindDependentFile(printer, u".cfg") : std::u16string();
  if (!customization.empty()) {
    emulation_ = LoadDmeSection(customization.c_str(), 1);
    // The debug log of both plug-ins reads its switch from this file.
    if (GetCustomizationFilePath().empty()) SetCustomizationFilePath(customization);
  }
}

CDevmodeHandler::~CDevmodeHandler() {
  if (emulation_ != nullptr) FreeDmeSection(&emulation_);
  emulation_ = nullptr;
  lite_.reset();
  storage_.ClearFeatureStores();
}

CDeviceDescription_PlugIn_bin* CDevmodeHandler::EnsureDeviceDescription() {
  if (description_ == nullptr && printer_ != nullptr) {
    try {
      description_ = CDXDSingleton::GetInstance()->GetDeviceDescription(printer_);
    } catch (const std::exception&) {
      description_ = nullptr;  // tried again on the next request
    }
  }
  return description_;
}

CPreservation* CDevmodeHandler::EnsureStorage() {
  if (storage_.Description() == nullptr) {
    if (CDeviceDescription_PlugIn_bin* description = EnsureDeviceDescription()) {
      storage_.Initialize(description, printer_, "OEMDM_MUST", nullptr, nullptr, false);
    }
  }
  return &storage_;
}

// ---- The default ----------------------------------------------------------------------

const PrivateDevmodeBlock* CDevmodeHandler::AcceptIntoCache(DWORD bytesRead) {
  if (bytesRead < kPrivateDevmodeMinStoredBytes) return nullptr;
  const auto* block = reinterpret_cast<const PrivateDevmodeBlock*>(cache_.get());
  // A block is used only as far as it was read, and only with its signature.
  if (!IsCurrentBlockVersion(block->dwVersion) || block->dwSignature != kPrivateDevmodeSignature ||
      block->dwSize < kPrivateDevmodeMinStoredBytes || block->dwSize > bytesRead) {
    return nullptr;
  }
  // A default laid out for other description files (the driver was
  // updated since it was stored) is none of this layout: its values would
  // be read at the wrong places. A new one is built.
  if (EnsureStorage()->Description() != nullptr &&
      block->dwSize != storage_.GetDataSize() + kPrivateDevmodeHeaderBytes)
    return nullptr;
  cached_ = true;
  return block;
}

const PrivateDevmodeBlock* CDevmodeHandler::ReadStoredDefault() {
  if (printer_ == nullptr) return nullptr;
  DWORD type = 0;
  DWORD needed = 0;
  if (GetPrinterDataExW(printer_, kPrinterDriverDataKey, kStoredDefaultReadName, &type, cache_.get(),
                        kPrivateDevmodeMaxBytes, &needed) != ERROR_SUCCESS) {
    return nullptr;
  }
  return AcceptIntoCache(std::min(needed, kPrivateDevmodeMaxBytes));
}

const PrivateDevmodeBlock* CDevmodeHandler::ReadDevmodeImage() {
  if (printer_ == nullptr) return nullptr;
  const std::u16string path = FindDependentFile(printer_, u".dxdm");
  if (path.empty()) return nullptr;
  CKzFile file;
  if (!file.Open(path.c_str(), CKzFile::kRead)) return nullptr;
  return AcceptIntoCache(file.Read(cache_.get(), kPrivateDevmodeMaxBytes));
}

const PrivateDevmodeBlock* CDevmodeHandler::FindDefault() {
  if (cached_) return reinterpret_cast<const PrivateDevmodeBlock*>(cache_.get());
  if (const PrivateDevmodeBlock* stored = ReadStoredDefault()) return stored;
  return ReadDevmodeImage();
}

DWORD CDevmodeHandler::GetSize(const OEMDMPARAM* /*param*/) {
  if (const PrivateDevmodeBlock* block = FindDefault()) return block->dwSize;
  return EnsureStorage()->GetDataSize() + kPrivateDevmodeHeaderBytes;
}

bool CDevmodeHandler::IsLetterPaperLocale() {
  WCHAR text[2] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IPAPERSIZE, text, 2) == 0) return false;
  return text[0] == u'1' && text[1] == 0;
}

bool CDevmodeHandler::IsLocaleRebuildAllowed(const PrivateDevmodeBlock* block) {
  if ((IsLetterPaperLocale() ? 1 : 0) == block->bLetterRegion) return false;
  // Only a user who may store the new default rebuilds it.
  FullAccessPrinter admin(printer_);
  return admin.get() != nullptr;
}

HRESULT CDevmodeHandler::CopyDefault(OEMDMPARAM* param, bool checkLocale) {
  const PrivateDevmodeBlock* block = FindDefault();
  if (block == nullptr || param == nullptr) return E_FAIL;
  if (checkLocale && block->bFirstUse != 0 && IsLocaleRebuildAllowed(block)) return E_FAIL;
  if (param->pOEMDMOut == nullptr) return E_FAIL;
  if (param->cbBufSize < block->dwSize) return E_OUTOFMEMORY;
  std::memcpy(param->pOEMDMOut, block, block->dwSize);
  return S_OK;
}

void CDevmodeHandler::WriteHeader(PrivateDevmodeBlock* block) {
  block->dwSize = GetSize(nullptr);
  block->dwSignature = kPrivateDevmodeSignature;
  block->dwVersion = kPrivateDevmodeVersion;
  block->dwSizeCopy = block->dwSize;
  block->dwSignatureCopy = block->dwSignature;
  block->dwVersionCopy = block->dwVersion;
}

void CDevmodeHandler::InitNewBlock(PrivateDevmodeBlock* block, IDeviceModelMgr* manager) {
  block->bFirstUse = 1;
  block->bLetterRegion = IsLetterPaperLocale() ? 1 : 0;
  if (manager == nullptr) return;
  std::string model;
  DWORD id = 0;
  if (SUCCEEDED(manager->GetGlobalAttribute(std::string("*ModelID:"), model)) &&
      ParseHexOrDecimalDword(model.c_str(), &id)) {
    block->dwModelId = id;
  }
}

bool CDevmodeHandler::ApplyFeatureDefaults(DEVMODEW* devmode, DWORD devmodeSize, IDeviceModelMgr* manager) {
  EnsureStorage();
  if (manager == nullptr) return false;
  const char* const* features = nullptr;
  int count = 0;
  if (FAILED(manager->GetFeatureList(&features, &count)) || features == nullptr) return false;
  for (int i = 0; i < count; ++i) {
    const char* feature = features[i];
    if (feature == nullptr) continue;
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    if (SUCCEEDED(manager->GetFeatureAttribute(feature, "*DataType:", &type, &data, &size))) {
      std::string text = AttributeText(data, size);
      for (char& c : text) {
        if (c == ' ' || c == '\n' || c == '\r') c = ',';
      }
      std::vector<std::string> items;
      if (CDeviceDescription_PlugIn_bin* description = EnsureDeviceDescription()) {
        description->SplitList(text.c_str(), &items);
      }
      items.erase(std::remove(items.begin(), items.end(), std::string()), items.end());
      if (items.size() >= 2 && items[0] == "BYTE") continue;  // a byte array keeps its zeros
    }
    if (FAILED(manager->GetFeatureAttribute(feature, "DefaultOption", &type, &data, &size)) ||
        type != kTextAttribute) {
      continue;
    }
    const std::string option = AttributeText(data, size);
    const PRINT_FEATURE_OPTION pair{feature, option.c_str()};
    DWORD written = 0, result = 0;
    manager->SetValueEx(devmode, devmodeSize, FALSE, &pair, 1, &written, &result);
  }
  return true;
}

bool CDevmodeHandler::StoreDefault(const PrivateDevmodeBlock* block) {
  FullAccessPrinter admin(printer_);
  if (admin.get() == nullptr || block == nullptr) return false;
  return SetPrinterDataExW(admin.get(), kPrinterDriverDataKey, kStoredDefaultWriteName, REG_BINARY,
                           reinterpret_cast<LPBYTE>(const_cast<PrivateDevmodeBlock*>(block)), block->dwSize) == ERROR_SUCCESS;
}

bool CDevmodeHandler::WriteDevmodeImage(const PrivateDevmodeBlock* block) {
  if (printer_ == nullptr || block == nullptr) return false;
  const std::u16string path = FindDependentFile(printer_, u".dxdm");
  if (path.empty()) return false;
  WIN32_FIND_DATAW found{};
  const bool existed = FindFileData(path.c_str(), &found);
  bool whole = false;
  {
    CKzFile file;
    if (!file.Open(path.c_str(), CKzFile::kWrite)) return false;
    whole = file.Write(block, block->dwSize) == block->dwSize;
  }
  if (existed) {
    // The image is one of the driver's files: its time is part of the
    // description fingerprint and must not change.
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      SetFileTime(h, nullptr, nullptr, &found.ftLastWriteTime);
      CloseHandle(h);
    }
  }
  return whole;
}

HRESULT CDevmodeHandler::BuildDefault(OEMDMPARAM* param, IDeviceModelMgr* manager) {
  if (param == nullptr) return E_FAIL;
  const DWORD size = GetSize(param);
  if (param->cbBufSize < size) return E_OUTOFMEMORY;
  // The cache holds the default whole or not at all.
  if (param->pOEMDMOut == nullptr || size < kPrivateDevmodeHeaderBytes || size > kPrivateDevmodeMaxBytes) {
    return E_FAIL;
  }
  auto* out = static_cast<PrivateDevmodeBlock*>(param->pOEMDMOut);
  std::memset(out, 0, size);
  WriteHeader(out);
  InitNewBlock(out, manager);
  DEVMODEW* in = param->pPublicDMIn;
  if (in == nullptr) return E_FAIL;

  // The new block goes where the core driver's offset word says the
  // plug-ins' parts begin. A DEVMODE handed in with a plug-in part already
  // there (the printing core hands in its whole DEVMODE) loses that part
  // here: else the defaults would be written into it, and the new block,
  // stored as the printer's default, would keep its zeros.
  // An offset inside the word itself names no part.
  DWORD coreExtra = in->dmDriverExtra;
  const int host = GetPscriptHostFlag();
  const DWORD wordEnd = (host == kHostPscript ? kPscriptOffsetWordAt : kUnidrvOffsetWordAt) + 2;
  if (DWORD at = 0; PluginPartOffset(in, host, &at) && at >= wordEnd && at < coreExtra) coreExtra = at;
  const DWORD inSize = static_cast<DWORD>(in->dmSize) + coreExtra;
  if (coreExtra + size > 0xFFFF) return E_FAIL;
  std::vector<BYTE> temporary(inSize + size);
  std::memcpy(temporary.data(), in, inSize);
  std::memcpy(temporary.data() + inSize, out, size);
  auto* devmode = reinterpret_cast<DEVMODEW*>(temporary.data());
  devmode->dmDriverExtra = static_cast<WORD>(coreExtra + size);
  if (!ApplyFeatureDefaults(devmode, static_cast<DWORD>(temporary.size()), manager)) return E_FAIL;

  std::memcpy(out, temporary.data() + inSize, size);
  std::memcpy(cache_.get(), out, size);
  cached_ = true;
  StoreDefault(out);
  WriteDevmodeImage(out);
  return S_OK;
}

bool CDevmodeHandler::EnsureCurrentStoredDefault() {
  if (ReadStoredDefault() != nullptr) return true;
  const PrivateDevmodeBlock* image = ReadDevmodeImage();
  return image != nullptr && StoreDefault(image);
}

// ---- Convert and merge -------------------------------------------------------------------

HRESULT CDevmodeHandler::Convert(OEMDMPARAM* param) {
  if (param == nullptr || param->pOEMDMIn == nullptr || param->pOEMDMOut == nullptr) return E_FAIL;
  const auto* in = static_cast<const PrivateDevmodeBlock*>(param->pOEMDMIn);
  auto* out = static_cast<PrivateDevmodeBlock*>(param->pOEMDMOut);
  if (in->dwSignature != out->dwSignature) {
    WriteHeader(out);
    InitNewBlock(out, nullptr);
  } else {
    const DWORD version = EffectiveBlockVersion(*in);
    // What the part in really holds, and what the part out may take.
    const DWORD inEnd = std::min(in->dwSizeCopy, in->dwSize);
    const DWORD outRoom = param->cbBufSize != 0 ? std::min(out->dwSize, param->cbBufSize) : out->dwSize;
    if (version < 0x10000000u) {
      out->bFirstUse = in->bFirstUse;
      out->bLetterRegion = in->bLetterRegion;
    } else if (version >= kPrivateDevmodeVersion60 && in->dwSizeCopy <= in->dwSize &&
               inEnd <= kPrivateDevmodeMaxBytes && inEnd > 24) {
      const DWORD length = inEnd - 24;
      if (version < kPrivateDevmodeVersion65) {
        if (28 + static_cast<uint64_t>(length) <= outRoom) {
          std::memmove(reinterpret_cast<BYTE*>(out) + 28, reinterpret_cast<const BYTE*>(in) + 24, length);
        }
      } else if (in->dwModelId == out->dwModelId && ConvertByKeyword(in, inEnd, out, outRoom)) {
        // A block of the layout the current description files replaced.
      } else if (in->dwModelId == out->dwModelId && 24 + static_cast<uint64_t>(length) <= outRoom) {
        std::memmove(reinterpret_cast<BYTE*>(out) + 24, reinterpret_cast<const BYTE*>(in) + 24, length);
      }
    }
  }
  if (DEVMODEW* publicOut = param->pPublicDMOut) {
    if (publicOut->dmPrintQuality < 0 && publicOut->dmYResolution > 0) {
      publicOut->dmPrintQuality = publicOut->dmYResolution;
    }
  }
  return S_OK;
}

bool CDevmodeHandler::ConvertByKeyword(const PrivateDevmodeBlock* in, DWORD inEnd, PrivateDevmodeBlock* out,
                                       DWORD outRoom) {
  // Only a block of another size than the current layout's can be of
  // another layout; one of the current size is taken as it is.
  const DWORD currentEnd = EnsureStorage()->GetDataSize() + kPrivateDevmodeHeaderBytes;
  if (storage_.Description() == nullptr || printer_ == nullptr || inEnd == currentEnd || currentEnd > outRoom ||
      inEnd < kPrivateDevmodeHeaderBytes)
    return false;
  if (!replacedLayoutRead_) {
    replacedLayoutKnown_ = storage_.BuildReplacedLayoutStores(printer_);
    replacedLayoutRead_ = true;
  }
  if (!replacedLayoutKnown_ || storage_.GetPreviousDataSize() + kPrivateDevmodeHeaderBytes != inEnd) return false;
  // Every setting the two layouts share, by keyword, from a copy of the
  // part in (it may lie where the part out does); the new ones keep the
  // defaults the part out holds.
  std::vector<BYTE> from(reinterpret_cast<const BYTE*>(in) + kPrivateDevmodeHeaderBytes,
                         reinterpret_cast<const BYTE*>(in) + inEnd);
  BYTE firstUse[8];
  std::memcpy(firstUse, reinterpret_cast<const BYTE*>(in) + 24, sizeof firstUse);
  const FeatureBuffer old{from.data(), static_cast<DWORD>(from.size())};
  const FeatureBuffer now{reinterpret_cast<BYTE*>(out) + kPrivateDevmodeHeaderBytes,
                          currentEnd - kPrivateDevmodeHeaderBytes};
  for (const auto& [keyword, previous] : storage_.PreviousCells()) {
    const char* text = nullptr;
    CFeatureOnDevmode* cell = storage_.FindFeatureStore(WideToUtf8(keyword).c_str());
    if (cell != nullptr && previous->GetText(old, &text) && text != nullptr) cell->SetText(now, text);
  }
  // The model, the first-use and region bytes, as a block of this layout
  // gives them.
  std::memcpy(reinterpret_cast<BYTE*>(out) + 24, firstUse, sizeof firstUse);
  return true;
}

HRESULT CDevmodeHandler::Merge(OEMDMPARAM* param) {
  if (param == nullptr || FAILED(Convert(param))) return E_FAIL;
  WriteHeader(static_cast<PrivateDevmodeBlock*>(param->pOEMDMOut));
  if (GetPscriptHostFlag() != kHostUnidrv) return S_OK;
  MergePaper(param);
  if (param->pPublicDMOut != nullptr) param->pPublicDMOut->dmFields &= ~DM_NUP;
  return S_OK;
}

CDMLiteAccess* CDevmodeHandler::BindLite(DEVMODEW* devmode, void* block, IPrintCoreHelper* helper,
                                         bool withUserStores) {
  CDeviceDescription_PlugIn_bin* description = EnsureDeviceDescription();
  if (lite_) {
    lite_->SetPublicDevmode(devmode);
    lite_->SetPrivateBlock(block);
    if (helper != nullptr) lite_->SetCoreHelper(helper);
    return lite_.get();
  }
  lite_ = std::make_unique<CDMLiteAccess>(printer_, description, devmode, block, helper);
  lite_->Load(withUserStores);
  return lite_.get();
}

bool CDevmodeHandler::GetFormSize(DWORD formNumber, LONG* smaller, LONG* larger) {
  if (formNumber == 0 || printer_ == nullptr) return false;
  DWORD needed = 0, count = 0;
  EnumFormsW(printer_, 1, nullptr, 0, &needed, &count);
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed);
  if (!EnumFormsW(printer_, 1, buffer.data(), needed, &needed, &count) || count < formNumber) return false;
  const auto* form = reinterpret_cast<const FORM_INFO_1W*>(buffer.data()) + (formNumber - 1);
  const LONG width = form->Size.cx / 100;
  const LONG height = form->Size.cy / 100;
  *smaller = std::min(width, height);
  *larger = std::max(width, height);
  return true;
}

void CDevmodeHandler::MatchPaperSizeToForm(const DEVMODEW* in, DEVMODEW* out) {
  const DWORD sides = DM_PAPERWIDTH | DM_PAPERLENGTH;
  if ((out->dmFields & sides) != sides || (out->dmFields & DM_PAPERSIZE) != 0) return;
  LONG smaller = 0, larger = 0;
  if ((in->dmFields & DM_PAPERSIZE) != 0 && in->dmPaperSize != 0 &&
      GetFormSize(static_cast<WORD>(in->dmPaperSize), &smaller, &larger)) {
    auto near = [](LONG a, LONG b) { return a - b <= 10 && b - a <= 10; };
    const LONG w = out->dmPaperWidth, l = out->dmPaperLength;
    if ((near(w, smaller) && near(l, larger)) || (near(w, larger) && near(l, smaller))) {
      out->dmPaperSize = in->dmPaperSize;
      out->dmFields |= DM_PAPERSIZE;
      out->dmPaperWidth = static_cast<short>(smaller);
      out->dmPaperLength = static_cast<short>(larger);
      if (out->dmPaperSize != DMPAPER_USER) out->dmFields &= ~sides;
      return;
    }
  }
  out->dmPaperSize = DMPAPER_USER;
  out->dmFields |= DM_PAPERSIZE;
}

void CDevmodeHandler::MergePaper(OEMDMPARAM* param) {
  DEVMODEW* in = param->pPublicDMIn;
  DEVMODEW* out = param->pPublicDMOut;
  if (printer_ == nullptr || in == nullptr || in->dmSize < 84 || param->pOEMDMIn == nullptr || out == nullptr ||
      out->dmSize < 84) {
    return;
  }
  CDMLiteAccess* lite = BindLite(in, param->pOEMDMIn, nullptr, false);
  std::string handling;
  if (lite != nullptr && SUCCEEDED(lite->GetValue("ChangePaperInfoHandling", &handling)) && handling == "On" &&
      (in->dmFields & DM_PAPERSIZE) != 0 && in->dmPaperSize != 0) {
    out->dmPaperSize = in->dmPaperSize;
    out->dmFields |= DM_PAPERSIZE;
    LONG smaller = 0, larger = 0;
    if (in->dmPaperSize == DMPAPER_USER) {
      if (in->dmPaperWidth != 0 && in->dmPaperLength != 0) {
        out->dmPaperWidth = in->dmPaperWidth;
        out->dmPaperLength = in->dmPaperLength;
        out->dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
      }
    } else if (GetFormSize(static_cast<WORD>(in->dmPaperSize), &smaller, &larger)) {
      out->dmPaperWidth = static_cast<short>(smaller);
      out->dmPaperLength = static_cast<short>(larger);
      out->dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
    }
  } else {
    MatchPaperSizeToForm(in, out);
  }
  if (kind_ == kRenderPlugIn && out->dmPaperSize == DMPAPER_USER && out->dmPaperWidth > out->dmPaperLength) {
    std::swap(out->dmPaperWidth, out->dmPaperLength);
    out->dmOrientation = out->dmOrientation == DMORIENT_PORTRAIT ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  }
}

PrivateDevmodeBlock* AnswerDefaultRequest(CDevmodeHandler& handler, DEVMODEW* devmode, IDeviceModelMgr* manager) {
  const DWORD size = handler.GetSize(nullptr);
  if (devmode == nullptr || devmode->dmDriverExtra < size) return nullptr;
  // The core driver's own devmode, without the plug-ins' part, goes in.
  const DWORD corePart = static_cast<DWORD>(devmode->dmSize) + devmode->dmDriverExtra - size;
  std::vector<BYTE> in(reinterpret_cast<BYTE*>(devmode), reinterpret_cast<BYTE*>(devmode) + corePart);
  reinterpret_cast<DEVMODEW*>(in.data())->dmDriverExtra = static_cast<WORD>(devmode->dmDriverExtra - size);
  auto* block = reinterpret_cast<PrivateDevmodeBlock*>(reinterpret_cast<BYTE*>(devmode) + corePart);
  OEMDMPARAM param{};
  param.cbSize = sizeof(param);
  param.hPrinter = handler.Printer();
  param.pPublicDMIn = reinterpret_cast<DEVMODEW*>(in.data());
  param.pPublicDMOut = devmode;
  param.pOEMDMOut = block;
  param.cbBufSize = size;
  if (SUCCEEDED(handler.CopyDefault(&param, true))) return block;
  return SUCCEEDED(handler.BuildDefault(&param, manager)) ? block : nullptr;
}

HRESULT AnswerRenderMergeRequest(CDevmodeHandler& handler, OEMDMPARAM* param, IPrintCoreHelper* helper) {
  HRESULT hr = handler.Merge(param);
  hr |= handler.ApplyDmeCustomization(param);
  // A locked option that could not be put in leaves the user's choice; the
  // document still prints.
  if (param != nullptr)
    handler.ApplyDriverCustomization(param->pPublicDMOut, static_cast<PrivateDevmodeBlock*>(param->pOEMDMOut),
                                     helper);
  return hr;
}

PrivateDevmodeBlock* TakeHandedInBlock(CDevmodeHandler& handler, DEVMODEW* devmode, DWORD devmodeSize, int host) {
  DWORD blockSize = 0;
  PrivateDevmodeBlock* block = LocatePrivateDevmodeBlock(devmode, devmodeSize, host, &blockSize);
  if (block == nullptr || blockSize != handler.GetSize(nullptr)) return nullptr;
  if (block->dwVersion != kPrivateDevmodeVersion || block->dwVersionCopy != kPrivateDevmodeVersion ||
      block->dwSizeCopy != blockSize || block->dwSignatureCopy != kPrivateDevmodeSignature) {
    return nullptr;
  }
  return block;
}

}  // namespace Kzpf
