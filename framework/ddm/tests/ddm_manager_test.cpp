// The device-data manager: the two numberings of the fields, which adapters
// a model gets, and the whole field table over the installed P7410.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <typeinfo>
#include <vector>

#include "DdmAdapters.h"
#include "DdmFeature.h"
#include "DdmIds.h"
#include "ddm_description.h"
#include "ddm_fake_manager.h"
#include "ddm_installed.h"
#include "fresh_machine.h"

namespace {

using namespace Kzpf;
using ddmtest::FakeDdm;

// Checks the numbering of the fields, then the choice of adapters, then a real manager against one
// table. External ids are what callers outside use and internal ids are what the manager looks up;
// the two translate both ways. Build chooses the adapters from the page description language, the
// model id and the description, so the tests set these before it. FieldTable lists the id,
// adapter, type and size expected of each field and when it is offered; OfferedOnP7410 picks the
// rows for the installed model, and the last test holds the manager to them.
TEST(DdmIds, ExternalAndInternalIdsTranslateByTheTable) {
  struct Case {
    WORD external, internal;
  };
  // The two numberings overlap, so a bare number does not tell which one it belongs to. Internal
  // 0x0550 is external 0x03CD, while external 0x0550 falls in the paper run of the table below and
  // is internal 0x1814.
  for (const Case& c : {Case{0x0001, 0x0001}, Case{0x0019, 0x0019}, Case{0x0121, 0x0728}, Case{0x0122, 0x0729},
                        Case{0x0151, 0x0725}, Case{0x017A, 0x0726}, Case{0x019F, 0x072A}, Case{0x01B2, 0x073D},
                        Case{0x1001, 0x01C0}, Case{0x1019, 0x01DA}, Case{0x01CF, 0x1021}, Case{0x03CD, 0x0550},
                        Case{0x0228, 0x0742}, Case{0x023E, 0x075B}, Case{0x0323, 0x1103}, Case{0x0405, 0x110D},
                        Case{0x040D, 0x01C8}, Case{0x0442, 0x1442}, Case{0x051B, 0x200C}, Case{0x0615, 0x184C},
                        Case{0x0688, 0x2015}, Case{0x9005, 0x7201}, Case{0x9001, 0x7202}, Case{0x2030, 0x724B},
                        Case{0x2053, 0x727A}, Case{0x2512, 0x724D}, Case{0x251D, 0x7277}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.external);
    EXPECT_EQ(ExternalToInternalDdmId(c.external), c.internal);
    EXPECT_EQ(InternalToExternalDdmId(c.internal), c.external);
  }
  // Gaps inside a group's range and ids outside every group have no field.
  for (WORD gap : {0x0000, 0x0502, 0x0510, 0x023A, 0x03D5, 0x03D7, 0x3000, 0x9100, 0xFFFF}) {
    // Zero means "no field" in both directions, so it can never be used as a real id.
    EXPECT_EQ(ExternalToInternalDdmId(gap), 0) << std::hex << gap;
  }
  EXPECT_EQ(InternalToExternalDdmId(0), 0);
  EXPECT_EQ(InternalToExternalDdmId(0x050F), 0);  // an internal id no pair names

  // Both directions agree over the whole numbering: no internal id is named
  // twice, and each translates back to its external id.
  std::map<WORD, WORD> seen;
  // The counter is wider than a WORD on purpose: a WORD would wrap from 0xFFFF to 0 and the loop
  // would not end.
  for (unsigned external = 0; external <= 0xFFFF; ++external) {
    const WORD internal = ExternalToInternalDdmId(static_cast<WORD>(external));
    if (internal == 0) continue;
    // The insertion fails when an earlier external id already gave the same internal id, which
    // would make the way back ambiguous.
    EXPECT_TRUE(seen.emplace(internal, static_cast<WORD>(external)).second) << std::hex << internal;
    EXPECT_EQ(InternalToExternalDdmId(internal), external) << std::hex << internal;
  }
}

// ---- Which adapters a model gets -----------------------------------------------------------

class DdmRegistry : public qvtest::FreshMachine {
 protected:
  // Compares the exact dynamic type, so an adapter derived from T does not count as T. The null
  // check has to come first, because typeid throws on a dereferenced null pointer.
  template <typename T>
  static bool ServedBy(FakeDdm& manager, WORD id) {
    CDdmAdapter* adapter = manager.FindAdapter(id);
    return adapter != nullptr && typeid(*adapter) == typeid(T);
  }
};

TEST_F(DdmRegistry, PdlKindChoosesTheAdaptersOfItsLanguage) {
  FakeDdm pcl;
  pcl.values["PDLKind"] = "PCL";
  pcl.Build();
  // Id 0x0106 exists for both "PCL" and "PS" but with different adapters, so it is the type that
  // matters here and not just whether the field is found.
  EXPECT_TRUE(ServedBy<CDdmAdpt_OutputPaperSize>(pcl, 0x0106));
  EXPECT_TRUE(ServedBy<CDdmAdpt_PrintType>(pcl, 0x014E));
  EXPECT_TRUE(ServedBy<CDdmAdpt_SeparatorOptions>(pcl, 0x0521));
  EXPECT_TRUE(ServedBy<CDdmAdpt_NupType>(pcl, 0x0108));
  EXPECT_TRUE(ServedBy<CDdmAdpt_RequisiteFeatures>(pcl, 0x0008));
  EXPECT_EQ(pcl.FindAdapter(0x0125), nullptr);  // colour matching is KOVA's
  EXPECT_EQ(pcl.FindAdapter(0x721F), nullptr);  // negative image is PostScript's

  FakeDdm ps;
  ps.values["PDLKind"] = "PS";
  // The negative image field needs both "PS" and a "Mono" imager; the colour manager further down,
  // also "PS", does not get it.
  ps.values["pfsst_ImagerType"] = "Mono";
  ps.Build();
  EXPECT_TRUE(ServedBy<CDdmAdpt_OutputPaperSize_PS>(ps, 0x0106));
  EXPECT_TRUE(ServedBy<CDdmAdpt_NegativeImage>(ps, 0x721F));
  EXPECT_TRUE(ServedBy<CDdmAdpt_CenterMargin>(ps, 0x050B));
  // No N-up field outside "WindowsVista", no requisite fields, no job type.
  for (WORD id : {0x0108, 0x0008, 0x010E, 0x014E, 0x1103}) EXPECT_EQ(ps.FindAdapter(id), nullptr) << std::hex << id;

  FakeDdm vista;
  // The operating system alone brings the N-up field back for PostScript, which the manager before
  // this one lacked.
  vista.values = {{"PDLKind", "PS"}, {"OSType", "WindowsVista"}, {"pfsst_ImagerType", "Color"}};
  vista.Build();
  EXPECT_TRUE(ServedBy<CDdmAdpt_NupType>(vista, 0x0108));
  EXPECT_EQ(vista.FindAdapter(0x721F), nullptr);

  FakeDdm kova;
  kova.values["PDLKind"] = "KOVA";
  kova.Build();
  EXPECT_TRUE(ServedBy<CDdmAdpt_ICMMode>(kova, 0x0125));
  EXPECT_EQ(kova.FindAdapter(0x0521), nullptr);
}

TEST_F(DdmRegistry, ModelIdChoosesTheTrayModuleAdapter) {
  struct Case {
    const char* modelId;  // null: no "*ModelID:"
    bool fixedCodes;
  };
  // The model id is read as a number and not compared as text: "0x7B4" and "1972" are the same
  // value, and "0X0860" works with a capital X and a leading zero. 0x7E0 lies between two models
  // with fixed codes and is not one itself, so a plain range check would not do.
  for (const Case& c : {Case{"0x7B4", true}, Case{"1972", true}, Case{"0X0860", true}, Case{"0x7E0", false},
                        Case{"0x0A40", false}, Case{nullptr, false}}) {
    SCOPED_TRACE(c.modelId ? c.modelId : "(none)");
    FakeDdm manager;
    manager.values["PDLKind"] = "PCL";
    // With no id in the globals the general tray adapter is chosen, the same as for an id that is
    // not in the fixed group.
    if (c.modelId) manager.globals["*ModelID:"] = c.modelId;
    manager.Build();
    EXPECT_EQ(ServedBy<CDdmAdpt_TrayModuleSelect_Kisyu>(manager, 0x1105), c.fixedCodes);
    EXPECT_EQ(ServedBy<CDdmAdpt_TrayModuleSelect>(manager, 0x1105), !c.fixedCodes);
  }
}

TEST_F(DdmRegistry, DescriptionFieldsComeFirstAndTakeTheRequisiteIds) {
  // The description declares fields 6 (also a DEVMODE field) and 8 (also a
  // requisite field) itself.
  auto description = ddmtest::Describe(
      ddmtest::Feature("Fields6", "    *DdmMap: 6\n    *InputType: Integer\n    *DefaultOption: 1\n") +
      ddmtest::Feature("PaperSize", "    *DdmMap: 0x0008\n    *DefaultOption: A4\n    *Option: A4\n"));
  // Stops here on a description that did not parse, since its pointer is handed to the manager
  // next.
  ASSERT_NE(description, nullptr);
  FakeDdm manager;
  manager.SetDeviceDescription(description.get());
  manager.values["PDLKind"] = "PCL";
  // The requisite adapter gives up an id when the feature carries this attribute. Only "PaperSize"
  // has it here, so 0x0008 goes to the description's field and 0x010E stays with the requisite
  // adapter.
  manager.featureAttributes[{"PaperSize", "*DdmMap:"}] = {"0x0008"};
  manager.Build();
  EXPECT_TRUE(ServedBy<CDdmAdapter_SimpleMap>(manager, 0x0006));
  EXPECT_TRUE(ServedBy<CDdmAdapter_SimpleMap>(manager, 0x0008));
  EXPECT_TRUE(ServedBy<CDdmAdpt_RequisiteFeatures>(manager, 0x010E));

  // With all six requisite features mapped there is no requisite adapter.
  FakeDdm mapped;
  mapped.values["PDLKind"] = "PCL";
  for (const char* feature : {"ImageQuality", "PrintAsGray", "OutputColor", "PaperSize", "Margins", "BarcodeMode"}) {
    mapped.featureAttributes[{feature, "*DdmMap:"}] = {"1"};
  }
  mapped.Build();
  for (WORD id : {0x0008, 0x010E, 0x010F, 0x017F, 0x0526, 0x054B}) {
    // This manager has no description to serve the ids instead, so they are left without any
    // adapter.
    EXPECT_EQ(mapped.FindAdapter(id), nullptr) << std::hex << id;
  }
}

TEST_F(DdmRegistry, FieldsAreServedOnlyOnceBuiltAndUnknownIdsAnswerNotServed) {
  FakeDdm manager;
  manager.values["PDLKind"] = "PCL";
  std::vector<WORD> ids;
  manager.GetAllDdmIds(ids);
  EXPECT_TRUE(ids.empty());
  // Before Build there are no adapters to ask, so the read fails even with a null output pointer.
  EXPECT_EQ(manager.GetDdmValue(nullptr, 0, 0x0102, nullptr), E_FAIL);

  manager.Build();
  manager.GetAllDdmIds(ids);
  EXPECT_FALSE(ids.empty());
  for (WORD id : {WORD{0}, WORD{0x0502}, WORD{0xFFFF}}) {
    SCOPED_TRACE(id);
    // The 7, like the 99 for the type below, is a marker: a failed call must leave the caller's
    // variable alone.
    int32_t value = 7;
    EXPECT_EQ(manager.GetDdmValue(nullptr, 0, id, &value), E_FAIL);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(manager.SetDdmValue(nullptr, 0, id, 1), E_FAIL);
    const WCHAR* text = nullptr;
    EXPECT_EQ(manager.GetDdmStringRef(nullptr, 0, id, &text), E_FAIL);
    LOGFONTA font{};
    EXPECT_EQ(manager.GetDdmLogFontA(id, &font), E_FAIL);
    int type = 99;
    EXPECT_EQ(manager.GetDdmFieldSize(id, &type), 0);
    EXPECT_EQ(type, 99);
    // The list behaves differently from the single values: it is emptied on failure, so old
    // entries cannot be taken for an answer.
    std::vector<int32_t> values{1, 2};
    EXPECT_FALSE(manager.GetDdmPossibleValues(id, values));
    EXPECT_TRUE(values.empty());
  }
  // A field that ignores writes accepts them and changes nothing.
  manager.values["TonerSave"] = "On";
  // The driver version is fixed at 25026; a write of 5 reports success, yet the read and the empty
  // log show that nothing was stored.
  EXPECT_EQ(manager.SetDdmValue(nullptr, 0, 0x0102, 5), S_OK);
  EXPECT_EQ(manager.Field(0x0102), 25026);
  EXPECT_TRUE(manager.writes.empty());
}

// ---- The whole field table over the installed P7410 ------------------------------------------

enum class Offered { Always, NotPS, PsPclRhdl, PS, PSMono, KOVA, FixedTrayCodes, OtherTrayCodes, Requisite };

// A row covers a run of ids whose external ids rise in step: in the run from 0x1801 at 0x053D,
// internal 0x1804 is external 0x0540. Where the external side jumps a new row is needed. The step
// would put 0x184C at 0x0588, but it is 0x0615.
struct FieldRow {
  WORD first, last;  // internal ids
  WORD external;     // of `first`; the rest follow in step
  // A plain pointer is enough, since type_info objects live until the program ends.
  const std::type_info* adapter;
  int type;  // interface type
  // Integer fields take 4 bytes; for text fields the size is the room for the text with its NUL.
  int size;  // interface size; -1: the password sizes, checked apart
  // Two rows may name the same id for different kinds of model, as with 0x0106 and 0x1105, as long
  // as no single model is offered both.
  Offered offered;
};

// Lets a row name the adapter class and the bare enumerator; the macro adds typeid and the Offered
// scope.
#define ROW(first, last, external, adapter, type, size, offered) \
  FieldRow { first, last, external, &typeid(adapter), type, size, Offered::offered }

const std::vector<FieldRow>& FieldTable() {
  // Built on the first call and shared after that, so the returned reference stays valid for the
  // callers.
  static const std::vector<FieldRow> rows = {
      ROW(0x014B, 0x014B, 0x014B, CDdmAdpt_OffsetCatch, 0, 4, Always),
      ROW(0x01DA, 0x01DA, 0x1019, CDdmAdpt_OffsetCatch, 0, 4, Always),
      ROW(0x0507, 0x0507, 0x01C7, CDdmAdpt_WatermarkOptions, 0, 4, Always),
      ROW(0x053A, 0x053A, 0x01F7, CDdmAdpt_WatermarkOptions, 0, 4, Always),
      ROW(0x1442, 0x1442, 0x0442, CDdmAdpt_EnableJBA, 0, 4, Always),
      ROW(0x1453, 0x1453, 0x0453, CDdmAdpt_EnableJBA, 0, 4, Always),
      ROW(0x0108, 0x0108, 0x0108, CDdmAdpt_NupType, 0, 4, NotPS),
      ROW(0x0006, 0x0006, 0x0006, CDdmAdpt_DMFields, 0, 4, Always),
      ROW(0x0013, 0x0013, 0x0013, CDdmAdpt_FormName, 1, 32, Always),
      ROW(0x01BD, 0x01BD, 0x01BD, CDdmAdpt_PunchHoleSetting, 0, 4, Always),
      ROW(0x01C0, 0x01C0, 0x1001, CDdmAdpt_FoldingType, 0, 4, Always),
      ROW(0x01C2, 0x01C2, 0x1003, CDdmAdpt_FoldingType, 0, 4, Always),
      ROW(0x0014, 0x0015, 0x0014, CDdmAdpt_ResolutionPQYR, 0, 4, Always),
      ROW(0x000E, 0x000E, 0x000E, CDdmAdpt_PrintQuality, 0, 4, Always),
      ROW(0x0009, 0x000A, 0x0009, CDdmAdpt_PaperWidthLength, 0, 4, Always),
      ROW(0x0102, 0x0102, 0x0102, CDdmAdpt_DriverVersion, 0, 4, Always),
      ROW(0x0003, 0x0003, 0x0003, CDdmAdpt_DMDriverVersion, 0, 4, Always),
      ROW(0x0101, 0x0101, 0x0101, CDdmAdpt_DMStructVersion, 0, 4, Always),
      ROW(0x0701, 0x0701, 0x0201, CDdmAdpt_DMStructVersion, 0, 4, Always),
      ROW(0x200C, 0x200C, 0x051B, CDdmAdpt_DMStructVersion, 0, 4, Always),
      ROW(0x0103, 0x0103, 0x0103, CDdmAdpt_ModelName, 1, 32, Always),
      ROW(0x012A, 0x012A, 0x012A, CDdmAdpt_StampNameList, 1, 32, Always),
      ROW(0x012D, 0x012D, 0x012D, CDdmAdpt_StampColor, 0, 4, Always),
      ROW(0x0156, 0x0156, 0x0156, CDdmAdpt_MixStaple, 0, 4, Always),
      ROW(0x0157, 0x0157, 0x0157, CDdmAdpt_MixPunch, 0, 4, Always),
      ROW(0x0742, 0x0742, 0x0228, CDdmAdpt_Password, 1, -1, Always),
      ROW(0x1427, 0x1429, 0x0427, CDdmAdpt_Password, 1, -1, Always),
      ROW(0x1437, 0x1437, 0x0437, CDdmAdpt_Password, 1, -1, Always),
      ROW(0x143D, 0x143E, 0x043D, CDdmAdpt_Password, 1, -1, Always),
      ROW(0x1441, 0x1441, 0x0441, CDdmAdpt_Password, 1, -1, Always),
      ROW(0x2011, 0x2011, 0x0593, CDdmAdpt_NetworkAddress, 1, 42, Always),
      ROW(0x2015, 0x2015, 0x0688, CDdmAdpt_NetworkAddress, 1, 42, Always),
      ROW(0x1411, 0x1411, 0x0411, CDdmAdpt_ModelID, 0, 4, Always),
      ROW(0x01C3, 0x01C4, 0x1004, CDdmAdpt_DelayedPrintTime, 0, 4, Always),
      ROW(0x0550, 0x0550, 0x03CD, CDdmAdpt_UseTabCoatPaper, 0, 4, Always),
      ROW(0x0001, 0x0001, 0x0001, CDdmAdpt_DeviceName, 1, 32, Always),
      ROW(0x0002, 0x0002, 0x0002, CDdmAdpt_SpecVersion, 0, 4, Always),
      ROW(0x0158, 0x0158, 0x0158, CDdmAdpt_PunchEdge, 0, 4, Always),
      ROW(0x0146, 0x0146, 0x0146, CDdmAdpt_StapleEdge, 0, 4, Always),
      ROW(0x0145, 0x0145, 0x0145, CDdmAdpt_MarginEdge, 0, 4, Always),
      ROW(0x01B3, 0x01B3, 0x01B3, CDdmAdpt_KnowledgeBoxNo, 1, 5, Always),
      ROW(0x7201, 0x7201, 0x9005, CDdmAdpt_PasswordWithEncrypting, 1, -1, Always),
      ROW(0x7202, 0x7205, 0x9001, CDdmAdpt_PasswordWithEncrypting, 1, -1, Always),
      ROW(0x7206, 0x7208, 0x9006, CDdmAdpt_PasswordWithEncrypting, 1, -1, Always),
      ROW(0x144F, 0x144F, 0x044F, CDdmAdpt_ConfigEnableBidi, 0, 4, Always),
      ROW(0x0528, 0x0528, 0x01E8, CDdmAdpt_TonerSave, 0, 4, Always),
      ROW(0x720F, 0x720F, 0x2005, CDdmAdpt_TonerSave, 0, 4, Always),
      ROW(0x011F, 0x011F, 0x011F, CDdmAdpt_ColorTemperature, 0, 4, Always),
      ROW(0x0120, 0x0120, 0x0120, CDdmAdpt_GammaCorrection, 0, 4, Always),
      ROW(0x1105, 0x1105, 0x0325, CDdmAdpt_TrayModuleSelect_Kisyu, 0, 4, FixedTrayCodes),
      ROW(0x1105, 0x1105, 0x0325, CDdmAdpt_TrayModuleSelect, 0, 4, OtherTrayCodes),
      ROW(0x1801, 0x184B, 0x053D, CDdmAdpt_PaperInDevice, 0, 4, Always),
      ROW(0x184C, 0x1850, 0x0615, CDdmAdpt_PaperInDevice, 0, 4, Always),
      ROW(0x185B, 0x185F, 0x0624, CDdmAdpt_PaperInDevice, 0, 4, Always),
      ROW(0x186A, 0x186E, 0x0633, CDdmAdpt_PaperInDevice, 0, 4, Always),
      ROW(0x1879, 0x187D, 0x0642, CDdmAdpt_PaperInDevice, 0, 4, Always),
      ROW(0x1888, 0x188C, 0x0651, CDdmAdpt_PaperInDevice, 0, 4, Always),
      ROW(0x1897, 0x18AA, 0x0660, CDdmAdpt_PaperInDevice, 0, 4, Always),
      ROW(0x0188, 0x0193, 0x0188, CDdmAdpt_FixedQuality, 0, 4, Always),
      ROW(0x1701, 0x170A, 0x051F, CDdmAdpt_CustomPaperSize, 0, 4, Always),
      ROW(0x170B, 0x1714, 0x0596, CDdmAdpt_CustomPaperSize, 0, 4, Always),
      ROW(0x1715, 0x171E, 0x0529, CDdmAdpt_CustomPaperSize, 0, 4, Always),
      ROW(0x171F, 0x1728, 0x0600, CDdmAdpt_CustomPaperSize, 0, 4, Always),
      ROW(0x1729, 0x1732, 0x0533, CDdmAdpt_CustomPaperName, 1, 32, Always),
      ROW(0x1733, 0x173C, 0x060A, CDdmAdpt_CustomPaperName, 1, 32, Always),
      ROW(0x0740, 0x0740, 0x0226, CDdmAdpt_StampScale, 0, 4, Always),
      ROW(0x0141, 0x0141, 0x0141, CDdmAdpt_PageComposeType, 0, 4, Always),
      ROW(0x0148, 0x0148, 0x0148, CDdmAdpt_MixPageOrientation, 0, 4, Always),
      ROW(0x725D, 0x725D, 0x2037, CDdmAdpt_PaperSize_PerfectBinding, 0, 4, Always),
      ROW(0x7260, 0x7260, 0x203A, CDdmAdpt_PaperSize_PerfectBinding, 0, 4, Always),
      ROW(0x7273, 0x7273, 0x204D, CDdmAdpt_PaperSize_PerfectBinding, 0, 4, Always),
      ROW(0x0106, 0x0106, 0x0106, CDdmAdpt_OutputPaperSize, 0, 4, NotPS),
      ROW(0x0518, 0x0519, 0x01D8, CDdmAdpt_ProfileInputImage, 0, 4, NotPS),
      ROW(0x1406, 0x1406, 0x0406, CDdmAdpt_FewColorPrint, 0, 4, NotPS),
      ROW(0x1421, 0x1421, 0x0421, CDdmAdpt_FewColorPrint, 0, 4, NotPS),
      ROW(0x014E, 0x014E, 0x014E, CDdmAdpt_PrintType, 0, 4, NotPS),
      ROW(0x0150, 0x0150, 0x0150, CDdmAdpt_PrintType, 0, 4, NotPS),
      ROW(0x0111, 0x0111, 0x0111, CDdmAdpt_AdjustObject, 0, 4, NotPS),
      ROW(0x0181, 0x0181, 0x0181, CDdmAdpt_DefaultFontSize, 0, 4, NotPS),
      ROW(0x0167, 0x0167, 0x0167, CDdmAdpt_HeaderLFHeight, 0, 4, NotPS),
      ROW(0x1103, 0x1103, 0x0323, CDdmAdpt_MemorySelect, 0, 4, NotPS),
      ROW(0x0556, 0x0556, 0x03D3, CDdmAdpt_GradationEnhance, 0, 4, NotPS),
      ROW(0x075B, 0x075B, 0x023E, CDdmAdpt_MFNaviPaperSize, 0, 4, NotPS),
      ROW(0x01B9, 0x01B9, 0x01B9, CDdmAdpt_SeparatorOptions, 0, 4, PsPclRhdl),
      ROW(0x0521, 0x0521, 0x01E1, CDdmAdpt_SeparatorOptions, 0, 4, PsPclRhdl),
      ROW(0x050B, 0x050C, 0x01CB, CDdmAdpt_CenterMargin, 0, 4, PsPclRhdl),
      ROW(0x0106, 0x0106, 0x0106, CDdmAdpt_OutputPaperSize_PS, 0, 4, PS),
      ROW(0x721F, 0x721F, 0x2014, CDdmAdpt_NegativeImage, 0, 4, PSMono),
      ROW(0x0125, 0x0125, 0x0125, CDdmAdpt_ICMMode, 0, 4, KOVA),
      ROW(0x0008, 0x0008, 0x0008, CDdmAdpt_RequisiteFeatures, 0, 4, Requisite),
      ROW(0x010E, 0x010F, 0x010E, CDdmAdpt_RequisiteFeatures, 0, 4, Requisite),
      ROW(0x017F, 0x017F, 0x017F, CDdmAdpt_RequisiteFeatures, 0, 4, Requisite),
      ROW(0x0526, 0x0526, 0x01E6, CDdmAdpt_RequisiteFeatures, 0, 4, Requisite),
      ROW(0x054B, 0x054B, 0x03C8, CDdmAdpt_RequisiteFeatures, 0, 4, Requisite),
  };
  return rows;
}

#undef ROW

// The P7410: page description language "PCL", model group 0xA40, no
// description-declared fields, no "*DdmMap:" on any requisite feature.
bool OfferedOnP7410(Offered offered) {
  // "PCL" satisfies both NotPS and PsPclRhdl, and group 0xA40 is outside the fixed tray codes. A
  // new enumerator falls into the default and counts as not offered, so it has to be added here if
  // the P7410 has the field.
  switch (offered) {
    case Offered::Always:
    case Offered::NotPS:
    case Offered::PsPclRhdl:
    case Offered::OtherTrayCodes:
    case Offered::Requisite:
      return true;
    default:
      return false;
  }
}

class DdmInstalled : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // before the printer and the description are used.
    if (HasFatalFailure()) return;
    // Start is a void function with assertions of its own; without this wrapper the test would run
    // on a half-built manager.
    ASSERT_NO_FATAL_FAILURE(ddm_.Start(printer(), description()));
  }
  void TearDown() override {
    // The manager was given the base fixture's printer and description, so it has to go before the
    // base takes them down. The member's destructor would run only after TearDown.
    ddm_.Reset();
    kzfwtest::InstalledP7410::TearDown();
  }
  ddmtest::InstalledDdm ddm_;
};

TEST_F(DdmInstalled, EveryFieldOfTheTableIsServedByItsAdapterOrNotServed) {
  CDeviceModelMgrDdm& manager = *ddm_.manager;
  DEVMODEW* devmode = ddm_.Devmode();
  const DWORD size = ddm_.DevmodeSize();

  std::map<WORD, const std::type_info*> expected;
  for (const FieldRow& row : FieldTable()) {
    for (WORD id = row.first; id <= row.last; ++id) {
      // Checked for each row, offered or not, because the translation does not depend on the
      // model.
      EXPECT_EQ(InternalToExternalDdmId(id), row.external + (id - row.first)) << std::hex << id;
      // Only offered rows go in, so for an id with two rows the map holds the adapter meant for
      // this model.
      if (OfferedOnP7410(row.offered)) expected.emplace(id, row.adapter);
    }
  }
  std::vector<WORD> ids;
  manager.GetAllDdmIds(ids);
  // The set drops duplicates, so a smaller size would mean that two adapters list the same id.
  EXPECT_EQ(std::set<WORD>(ids.begin(), ids.end()).size(), ids.size()) << "no id is listed twice on the P7410";
  std::set<WORD> listed(ids.begin(), ids.end());

  for (const FieldRow& row : FieldTable()) {
    for (WORD id = row.first; id <= row.last; ++id) {
      SCOPED_TRACE(testing::Message() << "field 0x" << std::hex << id << " " << row.adapter->name());
      CDdmAdapter* adapter = manager.FindAdapter(id);
      if (!OfferedOnP7410(row.offered)) {
        // For example, 0x1105 comes up first in the fixed-codes row, which does not apply here,
        // but the other tray adapter serves it, so the checks for a missing field would be wrong.
        if (expected.count(id) != 0) continue;  // the other adapter of a pair serves it
        EXPECT_EQ(adapter, nullptr);
        EXPECT_EQ(listed.count(id), 0u);
        int32_t value = 0;
        int type = -1;
        EXPECT_EQ(manager.GetDdmValue(devmode, size, id, &value), E_FAIL);
        EXPECT_EQ(manager.SetDdmValue(devmode, size, id, 0), E_FAIL);
        // A field that is not offered must be absent in every way: no adapter, not listed, reads
        // and writes fail, and its size is 0.
        EXPECT_EQ(manager.GetDdmFieldSize(id, &type), 0);
        continue;
      }
      // Fatal, because the next line dereferences the adapter.
      ASSERT_NE(adapter, nullptr);
      EXPECT_TRUE(typeid(*adapter) == *row.adapter) << typeid(*adapter).name();
      EXPECT_EQ(listed.count(id), 1u);
      int type = -1;
      const int fieldSize = manager.GetDdmFieldSize(id, &type);
      EXPECT_EQ(type, row.type);
      // Password rows carry -1, since their sizes depend on the model's maximum lengths; three of
      // them are checked further down.
      if (row.size >= 0) {
        EXPECT_EQ(fieldSize, row.size);
      }
      // Every field answers a read of its type, with a result and no more.
      if (row.type == kDdmTypeInteger) {
        int32_t value = 0;
        const HRESULT hr = manager.GetDdmValue(devmode, size, id, &value);
        // The value itself is not compared here. A field may fail to read on this model, but it
        // must do so with E_FAIL and no other code.
        EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << std::hex << hr;
      } else {
        // The filler is not zero, so a NUL found later was written by the call. The extra byte
        // keeps the buffer from being empty when the field size is 0, as it is for 0x0742.
        std::vector<char> text(fieldSize + 1, '\x7F');
        unsigned length = static_cast<unsigned>(fieldSize);
        const HRESULT hr = manager.GetDdmStringA(devmode, size, id, text.data(), &length);
        EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << std::hex << hr;
        if (hr == S_OK) {
          // The NUL must lie within the field's own size. With size 0 there is no room for one, so
          // such a field passes only by failing to read.
          EXPECT_NE(std::find(text.begin(), text.begin() + fieldSize, '\0'), text.begin() + fieldSize);
        }
      }
    }
  }
  // Besides the table's fields, the ones the P7410's description declares
  // itself: orientation, copies, the paper source, two-sided printing,
  // collation, page order and the TrueType option of its "TrueTypeFont"
  // feature, the image compression the printer takes, the pages per sheet,
  // and the watermark's name, text and picture file (the renderer's stamp),
  // the header and footer's six items, each shown or not and where it
  // stands, and the layout the renderer reads: zoom and its value, the poster
  // size and its crop marks, the user's margins switch, the half turn and
  // the page borders, and the booklet's subsets (kind and sheets).
  size_t own = 0;
  for (const WORD id : {0x0007, 0x000C, 0x000D, 0x0010, 0x0011, 0x0012, 0x0127, 0x0129, 0x012B, 0x014A, 0x0520, 0x0741,
                        0x0501, 0x0107, 0x0128, 0x0505, 0x0183, 0x01B5, 0x0539,
                        0x015F, 0x0160, 0x0161, 0x0162, 0x0163, 0x0164,  // the items' positions
                        0x0510, 0x0511, 0x0512, 0x0513, 0x0514, 0x0515,     // the items shown
                        0x01BE, 0x0143}) {
    EXPECT_EQ(listed.count(id), 1u) << std::hex << id;
    // Counts only ids the table does not already expect, so a field named in both places is not
    // added twice.
    if (expected.count(id) == 0) ++own;
  }
  // The loops have shown that each expected id is listed, so equal totals also rule out a listed
  // field that neither the table nor the list above names.
  EXPECT_EQ(listed.size(), expected.size() + own);


  // The passwords' sizes follow "*MaxLength:": 12 for the passcode, none for
  // the features this model does not have.
  int type = -1;
  EXPECT_EQ(manager.GetDdmFieldSize(0x1427, &type), 17);
  EXPECT_EQ(manager.GetDdmFieldSize(0x7202, &type), 13);
  EXPECT_EQ(manager.GetDdmFieldSize(0x0742, &type), 0);

  // The fields the P7410's own features make.
  auto field = [&](WORD id) {
    // Starts at -1, so a failed read cannot look like one of the zeros expected below.
    int32_t value = -1;
    EXPECT_EQ(manager.GetDdmValue(devmode, size, id, &value), S_OK) << std::hex << id;
    return value;
  };
  EXPECT_EQ(field(0x0102), 25026);
  // This is the model id that keeps the fixed tray codes away, in line with OtherTrayCodes
  // counting as offered.
  EXPECT_EQ(field(0x1411), 0x0A40);
  EXPECT_EQ(field(0x0528), 0);  // toner save off
  EXPECT_EQ(field(0x014E), 0);  // normal print
  EXPECT_EQ(field(0x0740), 1000);
  EXPECT_EQ(field(0x0008), 9);  // requisite
  EXPECT_EQ(field(0x0007), 1);  // portrait, through the description's own field
  EXPECT_EQ(field(0x000C), 1);  // one copy
  EXPECT_EQ(field(0x0510), 0);  // the user's name is not printed
  EXPECT_EQ(field(0x015F), 0x0203);  // and would stand at the bottom, in the middle
  EXPECT_EQ(field(0x0010), 1);  // one-sided
  EXPECT_EQ(field(0x0012), 1);  // collated
  EXPECT_EQ(field(0x0520), 0);  // front to back
  // Compared with the DEVMODE itself instead of a constant, because the field reports whatever
  // flags that structure holds.
  EXPECT_EQ(field(0x0006), static_cast<int32_t>(devmode->dmFields));
  char model[32] = {};
  unsigned length = sizeof model;
  ASSERT_EQ(manager.GetDdmStringA(devmode, size, 0x0103, model, &length), S_OK);
  EXPECT_EQ(std::string(model), qvplat::ToUtf8(installed().driverName));
}

}  // namespace
