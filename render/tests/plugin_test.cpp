// The plug-in's COM server and object as the core driver sees them, the
// per-PDEV object's life (enable, reset, disable) and the hooked entry
// points' argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "JobControl.h"
#include "PageState.h"
#include "DeviceData.h"
#include "Support.h"
#include "PrivateDevmode.h"
#include "DeviceModelMgr.h"
#include "DevmodeHandler.h"
#include "Plugin.h"
#include "qvplat/engine.h"
#include "render_fixture.h"

namespace kzrtest {
namespace {

class PluginTest : public RenderTest {};

// A private block of this driver version that says it is `size` bytes.
bool IsCurrentBlock(const BYTE* bytes, DWORD size) {
  Kzpf::PrivateDevmodeBlock block;
  std::memcpy(&block, bytes, sizeof(block));
  return block.dwSize == size && block.dwSignature == Kzpf::kPrivateDevmodeSignature &&
         Kzpf::IsCurrentBlockVersion(block.dwVersion);
}

TEST_F(PluginTest, TheServerServesOneClassWithOneInterface) {
  kzr::ModuleAttach(nullptr);
  void* out = reinterpret_cast<void*>(1);
  const CLSID other = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(kzr::GetClassObject(other, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(kzr::GetClassObject(kzr::CLSID_KzRender, IID_IClassFactory, nullptr), E_POINTER);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(kzr::GetClassObject(kzr::CLSID_KzRender, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(kzr::CanUnloadNow(), S_OK);
  factory->LockServer(TRUE);
  EXPECT_EQ(kzr::CanUnloadNow(), S_FALSE);
  factory->LockServer(FALSE);
  IUnknown* outer = factory;
  void* aggregated = nullptr;
  EXPECT_EQ(factory->CreateInstance(outer, IID_IPrintOemUni2, &aggregated), CLASS_E_NOAGGREGATION);
  IPrintOemUni2* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPrintOemUni2, reinterpret_cast<void**>(&object)), S_OK);
  factory->Release();
  EXPECT_EQ(kzr::CanUnloadNow(), S_FALSE);
  void* older = reinterpret_cast<void*>(1);
  EXPECT_EQ(object->QueryInterface(IID_IPrintOemUni, &older), E_NOINTERFACE);
  EXPECT_EQ(older, nullptr);
  // Identity, sizes and the methods it does not implement.
  DWORD value = 0, needed = 0;
  ASSERT_EQ(object->GetInfo(OEMGI_GETSIGNATURE, &value, 4, &needed), S_OK);
  EXPECT_EQ(value, 0x4B5A5046u);
  ASSERT_EQ(object->GetInfo(OEMGI_GETVERSION, &value, 4, &needed), S_OK);
  EXPECT_EQ(value, 0x67020002u);
  EXPECT_EQ(object->GetInfo(OEMGI_GETSIGNATURE, &value, 3, &needed), E_FAIL);
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(object->GetInfo(OEMGI_GETINTERFACEVERSION, &value, 4, &needed), E_FAIL);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(object->GetInfo(OEMGI_GETPUBLISHERINFO, &value, 4, &needed), E_FAIL);
  EXPECT_EQ(needed, 0u);
  for (const char* method : {"ImageProcessing", "FilterGraphics", "WritePrinter"})
    EXPECT_EQ(object->GetImplementedMethod(const_cast<PSTR>(method)), S_FALSE) << method;
  // The hooked operations.
  EXPECT_EQ(object->DriverDMS(nullptr, &value, 3, &needed), E_NOTIMPL);
  EXPECT_EQ(needed, 4u);
  ASSERT_EQ(object->DriverDMS(nullptr, &value, 4, &needed), S_OK);
  EXPECT_EQ(value, 0x24EBu);
  DRVENABLEDATA ded{};
  ASSERT_EQ(object->EnableDriver(0, sizeof(ded), &ded), S_OK);
  EXPECT_EQ(ded.iDriverVersion, 0x10000u);
  EXPECT_EQ(ded.c, 21u);
  EXPECT_EQ(ded.pdrvfn[0].iFunc, static_cast<ULONG>(INDEX_DrvAlphaBlend));
  EXPECT_EQ(ded.pdrvfn[20].iFunc, static_cast<ULONG>(INDEX_DrvEscape));
  object->Release();
  EXPECT_EQ(kzr::CanUnloadNow(), S_OK);
}

TEST_F(PluginTest, TheConfiguredHostGetsTheExtendedHooks) {
  qvplat::SetProcessCommandLine(u"\"C:\\Program Files\\Canvas\\QVCANVAS.EXE\" /print");
  EXPECT_EQ(kzr::IsSpecialHost(), 1);
  ULONG count = 0;
  const DRVFN* table = kzr::HookTable(kzr::IsSpecialHost() != 0, &count);
  EXPECT_EQ(count, 25u);
  EXPECT_EQ(table[3].iFunc, static_cast<ULONG>(INDEX_DrvDitherColor));
  EXPECT_EQ(table[6].iFunc, static_cast<ULONG>(INDEX_DrvGradientFill));
  qvplat::SetProcessCommandLine(u"C:\\Windows\\SysWOW64\\SPLWOW64.EXE");
  EXPECT_EQ(kzr::IsSpecialHost(), 0);
  EXPECT_EQ(kzr::IsPrintThunkHost(), 1);
  qvplat::SetProcessCommandLine(u"C:\\Windows\\splwow64x.exe");
  EXPECT_EQ(kzr::IsPrintThunkHost(), 0);
  qvplat::SetProcessCommandLine(u"kzrender_tests");
}

TEST_F(PluginTest, EnabledDeviceDescribesThePaperAndResolution) {
  qvcoredrv::RenderDevice device(InProcessPlugin(), printer(), installed().printerName);
  ASSERT_TRUE(device.Enable()) << device.Error();
  const GDIINFO& gdi = device.GdiInfo();
  EXPECT_EQ(gdi.ulVersion, 0x400u);
  EXPECT_EQ(gdi.ulLogPixelsX, 600u);
  EXPECT_EQ(gdi.cBitsPixel, 1u);
  EXPECT_EQ(gdi.ulNumColors, 2u);
  EXPECT_EQ(gdi.ulHTPatternSize, 7u);
  EXPECT_EQ(gdi.ulAspectXY, 848u);
  // A4 at 600 dpi.
  EXPECT_NEAR(static_cast<double>(gdi.szlPhysSize.cx), 4961.0, 2.0);
  EXPECT_NEAR(static_cast<double>(gdi.szlPhysSize.cy), 7016.0, 2.0);
  EXPECT_EQ(device.DevInfo().flGraphicsCaps, 0x211Fu);
  EXPECT_NE(device.DevInfo().hpalDefault, nullptr);
  kzr::RendererContext* context = ContextOf(device);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->colourKind, 1);
  ASSERT_NE(context->documentPaper.resource, nullptr);
  EXPECT_EQ(context->documentPaper.resource->id, 9);
  ASSERT_NE(context->outputPaper.resource, nullptr);
  EXPECT_EQ(context->outputPaper.resource->id, 9);
  EXPECT_NE(context->fontSubstTable, nullptr);
}

TEST_F(PluginTest, TheApplicationsDevmodeChoosesPaperOrientationAndResolution) {
  // The device parameters come through the device-data fields of the
  // DEVMODE the device context was made with (the core driver's options
  // follow its public fields), not the compiled-in A4 portrait.
  qvcoredrv::RenderDevice device(InProcessPlugin(), printer(), installed().printerName);
  DEVMODEW* devmode = device.Devmode();
  devmode->dmFields |= DM_PAPERSIZE | DM_PRINTQUALITY | DM_YRESOLUTION | DM_ORIENTATION;
  devmode->dmPaperSize = DMPAPER_LETTER;
  devmode->dmOrientation = DMORIENT_LANDSCAPE;
  devmode->dmPrintQuality = devmode->dmYResolution = 1200;
  ASSERT_TRUE(device.Enable()) << device.Error();
  const GDIINFO& gdi = device.GdiInfo();
  EXPECT_EQ(gdi.ulLogPixelsX, 1200u);
  EXPECT_EQ(gdi.ulLogPixelsY, 1200u);
  // Letter across at 1200 dpi: 11 by 8.5 inches.
  EXPECT_NEAR(static_cast<double>(gdi.szlPhysSize.cx), 13200.0, 2.0);
  EXPECT_NEAR(static_cast<double>(gdi.szlPhysSize.cy), 10200.0, 2.0);
  kzr::RendererContext* context = ContextOf(device);
  ASSERT_NE(context, nullptr);
  ASSERT_NE(context->documentPaper.resource, nullptr);
  EXPECT_EQ(context->documentPaper.resource->id, 1);
  EXPECT_EQ(context->documentPaper.landscape, 1);

  // A resolution the printer does not have gives way to the selected one
  // before the plug-in sees it.
  qvcoredrv::RenderDevice odd(InProcessPlugin(), printer(), installed().printerName);
  odd.Devmode()->dmPrintQuality = 0;
  odd.Devmode()->dmYResolution = -4;
  ASSERT_TRUE(odd.Enable()) << odd.Error();
  EXPECT_EQ(odd.GdiInfo().ulLogPixelsX, 600u);
  EXPECT_NEAR(static_cast<double>(odd.GdiInfo().szlPhysSize.cx), 4961.0, 2.0);
}

TEST_F(PluginTest, EnablePdevFailsWithoutTheDeviceData) {
  ASSERT_TRUE(DeleteFileW((DriverFolder() + u"P7410.ddd").c_str()));
  qvcoredrv::RenderDevice device(InProcessPlugin(), printer(), installed().printerName);
  EXPECT_FALSE(device.Enable());
  EXPECT_FALSE(device.Enabled());
}

TEST_F(PluginTest, AContextWithADamagedTagIsRefused) {
  qvcoredrv::RenderDevice device(InProcessPlugin(), printer(), installed().printerName);
  ASSERT_TRUE(device.Enable()) << device.Error();
  kzr::RendererContext* context = ContextOf(device);
  const uint32_t tag = context->endTag;
  context->endTag = 0;
  EXPECT_FALSE(device.StartDoc(u"doc", 7));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  context->endTag = tag;
}

// A job continues on the PDEV a ResetPDEV between pages gives; a ResetPDEV
// the renderer refuses moves nothing, and the old PDEV still ends its job.
TEST_F(PluginTest, ResetPdevHandsAJobOverOnlyWhenItCanContinue) {
  qvcoredrv::RenderDevice first(InProcessPlugin(), printer(), installed().printerName);
  ASSERT_TRUE(first.Enable()) << first.Error();
  const DWORD job = StartJob(u"reset");
  ASSERT_TRUE(first.StartDoc(u"reset", job));
  ASSERT_TRUE(first.StartPage());
  kzr::RendererContext* old = ContextOf(first);
  ASSERT_EQ(kzr::EnsurePageBegun(old), 0);  // a page in the middle of its drawing
  {
    qvcoredrv::RenderDevice refused(InProcessPlugin(), printer(), installed().printerName);
    ASSERT_TRUE(refused.Enable());
    EXPECT_EQ(first.ResetTo(refused), E_FAIL);
    EXPECT_FALSE(old->flags & kzr::kFlagHandedOverOld);
    EXPECT_NE(old->channel, nullptr);
    EXPECT_FALSE(ContextOf(refused)->flags & kzr::kFlagHandedOverNew);
  }
  ASSERT_TRUE(first.SendPage());
  // The job data's device settings hold on the PDEV the document moves to.
  auto* firstPdev = static_cast<kzr::COemPDEVUni*>(old->pdev);
  ASSERT_NE(firstPdev->GetDocumentInfo(), nullptr);
  const char settings[] = "TonerSave\0On\0";
  firstPdev->GetDocumentInfo()->SetDeviceSettings(settings, sizeof settings);
  // Between pages the job moves on.
  qvcoredrv::RenderDevice second(InProcessPlugin(), printer(), installed().printerName);
  ASSERT_TRUE(second.Enable());
  ASSERT_EQ(first.ResetTo(second), S_OK);
  EXPECT_FALSE(first.Enabled());
  EXPECT_TRUE(ContextOf(second)->flags & kzr::kFlagHandedOverNew);
  std::string tonerSave;
  ASSERT_TRUE(SUCCEEDED(static_cast<kzr::COemPDEVUni*>(ContextOf(second)->pdev)->Manager()->GetValue(
      std::string("TonerSave"), tonerSave)));
  EXPECT_EQ(tonerSave, "On");
  ASSERT_TRUE(second.StartDoc(u"reset", 0));  // the restart starts no second job
  ASSERT_TRUE(second.StartPage());
  ASSERT_TRUE(second.SendPage());
  ASSERT_TRUE(second.EndDoc(0));
  const PxlJob read = ReadPxlJob(EndJob());
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.pages, 2);
  EXPECT_EQ(read.Count(0x41), 1u);
}

// After a ResetPDEV between pages the job keeps the sheet it feeds only
// when it is an output paper of its own; one the new DEVMODE made from its
// document paper is the new context's.
TEST_F(PluginTest, AResetKeepsTheJobsSheetOnlyWhenItIsAnOutputPaperOfItsOwn) {
  struct Case {
    int fromDocument;
    uint16_t sheet;  // the paper code of the output paper the job goes on with
  };
  for (const Case& c : {Case{1, DMPAPER_A5}, Case{0, DMPAPER_A4}}) {
    SCOPED_TRACE(c.fromDocument);
    qvcoredrv::RenderDevice first(InProcessPlugin(), printer(), installed().printerName);
    ASSERT_TRUE(first.Enable()) << first.Error();
    const DWORD job = StartJob(u"sheet");
    ASSERT_TRUE(first.StartDoc(u"sheet", job));
    ASSERT_TRUE(first.StartPage());
    ASSERT_TRUE(first.SendPage());
    // A job keeps its sheet only while the printer does not tell paper
    // changes apart (the P7410's default output paper has it tell them).
    ContextOf(first)->jobSettings.paperChangeDetection = 0;
    ContextOf(first)->jobSettings.evaluated.paperChangeDetection = 0;
    qvcoredrv::RenderDevice second(InProcessPlugin(), printer(), installed().printerName);
    second.Devmode()->dmFields |= DM_PAPERSIZE;
    second.Devmode()->dmPaperSize = DMPAPER_A5;
    ASSERT_TRUE(second.Enable()) << second.Error();
    kzr::RendererContext* next = ContextOf(second);
    EXPECT_EQ(next->outputPaper.fromDocument, 1) << "the printer names no output paper";
    next->outputPaper.fromDocument = c.fromDocument;
    next->jobSettings.paperChangeDetection = 0;
    next->jobSettings.evaluated.paperChangeDetection = 0;
    ASSERT_EQ(first.ResetTo(second), S_OK);
    ASSERT_NE(next->outputPaper.resource, nullptr);
    EXPECT_EQ(next->outputPaper.resource->id, c.sheet);
    ASSERT_TRUE(second.StartDoc(u"sheet", 0));
    ASSERT_TRUE(second.StartPage());
    ASSERT_TRUE(second.SendPage());
    ASSERT_TRUE(second.EndDoc(0));
    EXPECT_EQ(next->layout.physicalRecord.width, c.sheet == DMPAPER_A5 ? 1480 : 2100) << "the side's sheet";
    EXPECT_TRUE(ReadPxlJob(EndJob()).ok);
  }
}

TEST_F(PluginTest, AJobThatCouldNotBeWrittenFailsItsEndDoc) {
  qvcoredrv::RenderDevice& device = Device();
  // A job id without a spooler job on the handle: nothing can be written.
  ASSERT_TRUE(device.StartDoc(u"nowhere", 99));
  ASSERT_TRUE(device.StartPage());
  device.SendPage();
  EXPECT_FALSE(device.EndDoc(0));
  // The next document of the same device context prints again.
  const DWORD job = StartJob(u"again");
  ASSERT_TRUE(device.StartDoc(u"again", job));
  ASSERT_TRUE(device.StartPage());
  ASSERT_TRUE(device.SendPage());
  EXPECT_TRUE(device.EndDoc(0));
  const PxlJob read = ReadPxlJob(EndJob());
  EXPECT_TRUE(read.ok) << read.error;
}

TEST_F(PluginTest, AnAbortedOrEmptyDocumentWritesNothing) {
  qvcoredrv::RenderDevice& device = Device();
  DWORD job = StartJob(u"empty");
  ASSERT_TRUE(device.StartDoc(u"empty", job));
  EXPECT_TRUE(device.EndDoc(0));
  EXPECT_TRUE(EndJob().empty());
  job = StartJob(u"aborted");
  ASSERT_TRUE(device.StartDoc(u"aborted", job));
  ASSERT_TRUE(device.StartPage());
  ASSERT_TRUE(device.SendPage());
  EXPECT_TRUE(device.EndDoc(ED_ABORTDOC));
  const std::vector<uint8_t> bytes = EndJob();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("@PJL EOJ"), std::string::npos);
  // The UI plug-in's carrier job: its pages leave the context alone and its
  // end is an abort, so it prints nothing.
  job = StartJob(u"carrier");
  ASSERT_TRUE(device.StartDoc(u"carrier", job));
  kzr::RendererContext* context = ContextOf(device);
  static_cast<kzr::COemPDEVUni*>(context->pdev)->SetCarrierJob(true);
  const uint32_t flags = context->flags;
  ASSERT_TRUE(device.StartPage());
  EXPECT_EQ(context->flags, flags);
  ASSERT_TRUE(device.SendPage());
  EXPECT_EQ(context->flags, flags);
  EXPECT_TRUE(device.EndDoc(0));
  const std::vector<uint8_t> carried = EndJob();
  EXPECT_EQ(context->channel, nullptr);
  EXPECT_TRUE(carried.empty());
}

// With trust marking the stream goes through a file of its own first; the
// job still reaches the printer whole.
TEST_F(PluginTest, ATrustMarkedJobStillReachesThePrinter) {
  qvcoredrv::RenderDevice device(InProcessPlugin(), printer(), installed().printerName);
  ASSERT_TRUE(device.Enable()) << device.Error();
  const DWORD job = StartJob(u"marked");
  ASSERT_TRUE(device.StartDoc(u"marked", job));
  kzr::RendererContext* context = ContextOf(device);
  context->jobSettings.trustMarking = 1;
  context->jobSettings.headerAtEnd = 1;
  context->jobSettings.storePages = 1;
  for (int page = 0; page < 3; ++page) {
    ASSERT_TRUE(device.StartPage());
    ASSERT_TRUE(device.SendPage());
  }
  ASSERT_TRUE(device.EndDoc(0));
  const PxlJob read = ReadPxlJob(EndJob());
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.pages, 3);
  EXPECT_EQ(context->trustMarkingTempFile, nullptr);  // the file is gone with the job
}

TEST_F(PluginTest, HookedEntryPointsCheckTheirArguments) {
  qvcoredrv::RenderDevice device(InProcessPlugin(), printer(), installed().printerName);
  ASSERT_TRUE(device.Enable()) << device.Error();
  qvcoredrv::RenderPlugin& plugin = InProcessPlugin();
  SURFOBJ* surface = device.Surface();
  auto copyBits = reinterpret_cast<PFN_DrvCopyBits>(plugin.Function(INDEX_DrvCopyBits));
  // Device to device: the destination is erased (to white).
  RECTL area{10, 10, 20, 20};
  POINTL origin{0, 0};
  ASSERT_TRUE(EngEraseSurface(surface, &area, 0));  // black first
  EXPECT_TRUE(copyBits(surface, surface, nullptr, nullptr, &area, &origin));
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(qvplat::engine::ReadSurface(surface, &pixels));
  EXPECT_EQ(pixels[static_cast<size_t>(15) * surface->sizlBitmap.cx + 15] & 0xFFFFFF, 0xFFFFFFu);
  // Bitmap to bitmap is no job for the device.
  HBITMAP bitmap = EngCreateBitmap(SIZEL{8, 8}, 0, BMF_24BPP, 0, nullptr);
  SURFOBJ* bits = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
  SetLastError(0);
  EXPECT_FALSE(copyBits(bits, bits, nullptr, nullptr, &area, &origin));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
  // A geometric line needs its transform; a cosmetic one does not.
  auto strokePath = reinterpret_cast<PFN_DrvStrokePath>(plugin.Function(INDEX_DrvStrokePath));
  PATHOBJ* path = EngCreatePath();
  PATHOBJ_bMoveTo(path, POINTFIX{0, 0});
  POINTFIX to{160, 160};
  PATHOBJ_bPolyLineTo(path, &to, 1);
  BRUSHOBJ* brush = qvplat::engine::CreateSolidBrush(0);
  LINEATTRS line{};
  line.fl = LA_GEOMETRIC;
  line.elWidth.e = 2.0f;
  EXPECT_FALSE(strokePath(surface, path, nullptr, nullptr, brush, nullptr, &line, 0x0D0D));
  line = LINEATTRS{};
  line.elWidth.l = 1;
  const DWORD job = StartJob(u"lines");
  ASSERT_TRUE(device.StartDoc(u"lines", job));
  ASSERT_TRUE(device.StartPage());
  EXPECT_TRUE(strokePath(surface, path, nullptr, nullptr, brush, nullptr, &line, 0x0D0D));
  // Alpha blending reports success whatever its own result.
  auto alphaBlend = reinterpret_cast<PFN_DrvAlphaBlend>(plugin.Function(INDEX_DrvAlphaBlend));
  EXPECT_TRUE(alphaBlend(surface, nullptr, nullptr, nullptr, &area, &area, nullptr));
  ASSERT_TRUE(device.SendPage());
  ASSERT_TRUE(device.EndDoc(0));
  EXPECT_TRUE(ReadPxlJob(EndJob()).ok);
  EngDeletePath(path);
  qvplat::engine::DeleteBrush(brush);
  // Font queries for faces the device does not offer.
  DHPDEV dhpdev = surface->dhpdev;
  auto queryFont = reinterpret_cast<PFN_DrvQueryFont>(plugin.Function(INDEX_DrvQueryFont));
  ULONG_PTR id = 7;
  SetLastError(0);
  EXPECT_EQ(queryFont(dhpdev, 0, 0, &id), nullptr);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  auto queryTree = reinterpret_cast<PFN_DrvQueryFontTree>(plugin.Function(INDEX_DrvQueryFontTree));
  EXPECT_EQ(queryTree(dhpdev, 0, 1, QFT_LIGATURES, &id), nullptr);
  auto widths = reinterpret_cast<PFN_DrvQueryAdvanceWidths>(plugin.Function(INDEX_DrvQueryAdvanceWidths));
  FONTOBJ* font = qvplat::engine::CreateFont(u"Arial", 50, 400, false, 600);
  ASSERT_NE(font, nullptr);
  HGLYPH glyphs[1] = {3};
  USHORT out[1] = {};
  EXPECT_FALSE(widths(dhpdev, font, 2, glyphs, out, 1));
  EXPECT_TRUE(widths(dhpdev, font, QAW_GETWIDTHS, glyphs, out, 0));
  qvplat::engine::DeleteFont(font);
  auto glyphMode = reinterpret_cast<PFN_DrvGetGlyphMode>(plugin.Function(INDEX_DrvGetGlyphMode));
  EXPECT_EQ(glyphMode(dhpdev, nullptr), static_cast<ULONG>(FO_HGLYPHS));
}

TEST_F(PluginTest, ResetPdevCopiesOnlyFieldsBothDevmodesHold) {
  qvcoredrv::RenderDevice first(InProcessPlugin(), printer(), installed().printerName);
  qvcoredrv::RenderDevice second(InProcessPlugin(), printer(), installed().printerName);
  qvcoredrv::RenderDevice third(InProcessPlugin(), printer(), installed().printerName);
  ASSERT_TRUE(first.Enable() && second.Enable() && third.Enable());
  first.Devmode()->dmTTOption = 3;
  first.Devmode()->dmICMMethod = 2;
  second.Devmode()->dmTTOption = 1;
  second.Devmode()->dmICMMethod = 1;
  // A DEVMODE that says it ends before the colour-matching field takes
  // nothing from the other one.
  const WORD full = second.Devmode()->dmSize;
  second.Devmode()->dmSize = static_cast<WORD>(offsetof(DEVMODEW, dmICMMethod));
  ASSERT_EQ(first.ResetTo(second), S_OK);
  second.Devmode()->dmSize = full;
  EXPECT_EQ(second.Devmode()->dmTTOption, 1);
  EXPECT_EQ(second.Devmode()->dmICMMethod, 1u);
  second.Devmode()->dmTTOption = 3;
  second.Devmode()->dmICMMethod = 2;
  ASSERT_EQ(second.ResetTo(third), S_OK);
  EXPECT_EQ(third.Devmode()->dmTTOption, 3);
  EXPECT_EQ(third.Devmode()->dmICMMethod, 2u);
}

// A device context reset in the middle of a job keeps the constraint
// handler its job began with: the new context's manager takes it over and
// the old one, disabled, keeps none.
TEST_F(PluginTest, AResetContextTakesOverTheConstraintHandler) {
  qvcoredrv::RenderDevice first(InProcessPlugin(), printer(), installed().printerName);
  qvcoredrv::RenderDevice second(InProcessPlugin(), printer(), installed().printerName);
  ASSERT_TRUE(first.Enable() && second.Enable());
  const DWORD job = StartJob(u"reset");
  ASSERT_TRUE(first.StartDoc(u"reset", job));
  auto managerOf = [](qvcoredrv::RenderDevice& device) {
    auto* pdev = static_cast<kzr::COemPDEVUni*>(device.DeviceObject()->pdevOEM);
    return pdev != nullptr ? pdev->Manager() : nullptr;
  };
  Kzpf::CDeviceModelMgr* before = managerOf(first);
  ASSERT_NE(before, nullptr);
  Kzpf::ICstHandler* handler = before->GetOwnConstraintHandler();
  ASSERT_NE(handler, nullptr) << "made when the job's settings were resolved";
  ASSERT_EQ(first.ResetTo(second), S_OK);
  Kzpf::CDeviceModelMgr* after = managerOf(second);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->GetOwnConstraintHandler(), handler);
  // It reads the new context's settings (the old manager is gone).
  EXPECT_TRUE(after->PrepareConstraintHandler());
  second.EndDoc(0);
  EndJob();
}

TEST_F(PluginTest, TheDevmodePartIsWrittenOnlyIntoABufferItFits) {
  IPrintOemUni2* object = InProcessPlugin().Object();
  qvcoredrv::RenderDevice device(InProcessPlugin(), printer(), installed().printerName);
  OEMDMPARAM param{};
  param.cbSize = sizeof(param);
  param.hPrinter = printer();
  param.pPublicDMIn = param.pPublicDMOut = device.Devmode();
  ASSERT_EQ(object->DevMode(OEMDM_SIZE, &param), S_OK);
  const DWORD size = param.cbBufSize;
  ASSERT_GE(size, sizeof(Kzpf::PrivateDevmodeBlock));
  std::vector<BYTE> out(size + 8, 0xEE);
  param.pOEMDMOut = out.data();
  param.cbBufSize = size - 1;
  EXPECT_TRUE(FAILED(object->DevMode(OEMDM_DEFAULT, &param)));
  EXPECT_EQ(out[0], 0xEE);
  param.cbBufSize = size;
  ASSERT_EQ(object->DevMode(OEMDM_DEFAULT, &param), S_OK);
  EXPECT_TRUE(IsCurrentBlock(out.data(), size));
  EXPECT_EQ(out[size], 0xEE);
  // A part that is not ours converts to a new block over the default the
  // core driver put out; no part in at all is refused with the out as it was.
  std::vector<BYTE> in(out.begin(), out.begin() + size);
  in[4] ^= 0xFF;
  std::vector<BYTE> converted(out.begin(), out.begin() + size);
  param.pOEMDMIn = in.data();
  param.pOEMDMOut = converted.data();
  ASSERT_EQ(object->DevMode(OEMDM_CONVERT, &param), S_OK);
  EXPECT_TRUE(IsCurrentBlock(converted.data(), size));
  param.pOEMDMIn = nullptr;
  const std::vector<BYTE> before = converted;
  EXPECT_TRUE(FAILED(object->DevMode(OEMDM_CONVERT, &param)));
  EXPECT_EQ(converted, before);
}

// The printer's stored default was built for users of the other paper
// region and has not been used yet. Printing takes it as it stands: the
// renderer neither rebuilds it for the printing user nor stores a new one,
// so the default does not flip with whoever printed last.
TEST_F(PluginTest, PrintingTakesTheStoredDefaultAndNeverRebuildsIt) {
  OEMDMPARAM param{};
  param.cbSize = sizeof(param);
  param.hPrinter = printer();
  qvcoredrv::RenderDevice device(InProcessPlugin(), printer(), installed().printerName);
  param.pPublicDMIn = param.pPublicDMOut = device.Devmode();
  // A first default, built and stored by the plug-in object.
  IPrintOemUni2* first = InProcessPlugin().Object();
  ASSERT_EQ(first->DevMode(OEMDM_SIZE, &param), S_OK);
  const DWORD size = param.cbBufSize;
  std::vector<BYTE> block(size);
  param.pOEMDMOut = block.data();
  ASSERT_EQ(first->DevMode(OEMDM_DEFAULT, &param), S_OK);
  // Stored as a first-use default of the other region.
  auto* header = reinterpret_cast<Kzpf::PrivateDevmodeBlock*>(block.data());
  header->bFirstUse = 1;
  header->bLetterRegion = Kzpf::CDevmodeHandler::IsLetterPaperLocale() ? 0 : 1;
  ASSERT_EQ(SetPrinterDataExW(printer(), u"PrinterDriverData", Kzpf::kStoredDefaultWriteName, REG_BINARY,
                              block.data(), size),
            static_cast<DWORD>(ERROR_SUCCESS));

  // A plug-in object of another process: nothing cached, the stored default found.
  IClassFactory* factory = nullptr;
  ASSERT_EQ(kzr::GetClassObject(kzr::CLSID_KzRender, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IPrintOemUni2* second = nullptr;
  const HRESULT made = factory->CreateInstance(nullptr, IID_IPrintOemUni2, reinterpret_cast<void**>(&second));
  factory->Release();
  ASSERT_EQ(made, S_OK);
  std::unique_ptr<IPrintOemUni2, void (*)(IPrintOemUni2*)> release(second, [](IPrintOemUni2* o) { o->Release(); });
  std::vector<BYTE> out(size, 0);
  param.pOEMDMOut = out.data();
  param.cbBufSize = size;
  ASSERT_EQ(second->DevMode(OEMDM_DEFAULT, &param), S_OK);
  EXPECT_EQ(out, block) << "the stored default as it stands";
  std::vector<BYTE> stored(size + 16, 0);
  DWORD type = 0, needed = 0;
  ASSERT_EQ(GetPrinterDataExW(printer(), u"PrinterDriverData", Kzpf::kStoredDefaultReadName, &type, stored.data(),
                              static_cast<DWORD>(stored.size()), &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  stored.resize(needed);
  EXPECT_EQ(stored, block) << "nothing stored over it";
}

}  // namespace
}  // namespace kzrtest
