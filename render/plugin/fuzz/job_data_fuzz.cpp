// The escapes the UI plug-in and applications send the renderer on a printer
// DC, and the render-data blocks and job attribute blocks they carry, as the
// installed renderer's DrvEscape takes them. The first byte of the input
// picks the escape, the second the size of the answer's buffer; the rest is
// the escape's input, held in exactly its own bytes so that a read past them
// is caught.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Escape.h"
#include "JobData.h"
#include "Plugin.h"
#include "installed_renderer.h"
#include "qvcoredrv/CoreDriver.h"
#include "qvcoredrv/RenderHost.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/winspool.h"

namespace {

// The queue of the installed P7410 with an enabled device of the
// plug-in made in this process, for the whole fuzzing run.
struct EnabledDevice {
  HANDLE printer = nullptr;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core;
  std::unique_ptr<qvcoredrv::RenderPlugin> plugin;
  std::unique_ptr<qvcoredrv::RenderDevice> device;
  PFN_DrvEscape escape = nullptr;
};

EnabledDevice& TheDevice() {
  static EnabledDevice d = [] {
    EnabledDevice made;
    const kzrtest::InstalledRenderer& installed = kzrtest::InstalledRenderer::Get();
    if (!installed.error.empty()) {
      std::fprintf(stderr, "fuzz_job_data: %s\n", installed.error.c_str());
      std::abort();
    }
    std::u16string name = installed.installed.printerName;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(name.data(), &made.printer, &access)) std::abort();
    made.core = std::make_unique<qvcoredrv::CoreDriverInstance>(
        qvplat::FromUtf8((qvdrvinst::FindShippedData(kzrtest::ProgramDir()) / "P7410.gpd").string()), u"P7410");
    if (!made.core->Ok()) std::abort();
    kzr::ModuleAttach(nullptr);
    IClassFactory* factory = nullptr;
    if (kzr::GetClassObject(kzr::CLSID_KzRender, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK)
      std::abort();
    IPrintOemUni2* object = nullptr;
    factory->CreateInstance(nullptr, IID_IPrintOemUni2, reinterpret_cast<void**>(&object));
    factory->Release();
    std::string error;
    made.plugin = qvcoredrv::RenderPlugin::Adopt(object, made.printer, *made.core, &error);
    if (!made.plugin) std::abort();
    made.device = std::make_unique<qvcoredrv::RenderDevice>(*made.plugin, made.printer, name);
    if (!made.device->Enable()) std::abort();
    made.escape = reinterpret_cast<PFN_DrvEscape>(made.plugin->Function(INDEX_DrvEscape));
    if (!made.escape) std::abort();
    return made;
  }();
  return d;
}

// The escapes of the printer DC the renderer answers.
constexpr ULONG kEscapes[] = {
    kzr::kDpeStartDoc,          kzr::kDpeRenderData,         kzr::kDpeQuery,
    kzr::kDpeJobInfoFile,       kzr::kDpePageDecoration,     kzr::kEscQuerySupport,
    kzr::kEscSetCopyCount,      kzr::kEscGetTechnology,      kzr::kPescPrivateGate,
    kzr::kPescSetPageColorMode, kzr::kPescLayout,            kzr::kPescTmbInteraction,
    kzr::kPescJobOwner,         kzr::kPescAccountId,         kzr::kPescJobOwnerPassword,
    kzr::kPescBillingId,        kzr::kPescBillingIdPassword, kzr::kPescLoginName,
    kzr::kPescDocName,          kzr::kKovaGetPageInfo,       kzr::kKovaGetSetStampMode,
    kzr::kKovaSetPaperOffset,   kzr::kKovaGetHeaderFooter,   kzr::kKovaSetHeaderFooter,
    kzr::kKovaGetSetHeaderMode, kzr::kKovaGetHeaderFooterPageNum, kzr::kKovaGetPescStatus,
    kzr::kKovaSetPescStatus,    kzr::kKovaDisableFormFile,   kzr::kKovaGetTmbData,
    kzr::kKovaSetJobOwnerInfo,  kzr::kKovaGetJobOwnerInfo,   kzr::kKovaGetJobId,
    kzr::kKovaGetSetCallStartPage,
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The driver's modules are beside the other build outputs, not the fuzzers.
  setenv("QV_MODULE_PATH", QV_MODULE_PATH_VALUE, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  EnabledDevice& d = TheDevice();
  const ULONG escape = kEscapes[data[0] % (sizeof kEscapes / sizeof kEscapes[0])];
  // Answers up to the largest record an escape gives back, and none at all.
  const size_t outSize = data[1] == 255 ? 0 : size_t{data[1]} * 8;
  data += 2;
  size -= 2;
  auto in = std::make_unique<uint8_t[]>(size ? size : 1);
  if (size) std::memcpy(in.get(), data, size);
  auto out = std::make_unique<uint8_t[]>(outSize ? outSize : 1);
  d.escape(d.device->Surface(), escape, static_cast<ULONG>(size), size ? in.get() : nullptr,
           static_cast<ULONG>(outSize), outSize ? out.get() : nullptr);
  // The render-data and job attribute blocks also as the job-information
  // file's reader takes them.
  if (escape == kzr::kDpeRenderData) {
    auto* pdev = static_cast<kzr::COemPDEVUni*>(d.device->DeviceObject()->pdevOEM);
    kzr::ParseRenderData(pdev, static_cast<uint32_t>(size), size ? in.get() : nullptr);
    Kzpf::JobAttributeTable table;
    kzr::LoadJobAttributeBlock(&table, static_cast<uint32_t>(size), size ? in.get() : nullptr);
  }
  return 0;
}
