/*
 * Assembles job-control text by running small writer objects in a fixed order. Constant tables
 * pair a writer factory with a mask of page description languages; MakeJobStart picks the entries
 * whose mask has the job's bit, and Run appends what the writer produced. The language read in the
 * constructor decides both which middle table is used and which of its entries count. The
 * special-pages maker works apart from the tables and turns a block of bytes held by the device
 * model into a ticket. ApplyMailboxOutputSettings changes values in the model itself, so it has to
 * come before the makers read them.
 */
#include "JclMaker.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "DeviceModelMgr.h"
#include "FeatureState.h"
#include "JclWriters.h"
#include "JobAttributeTable.h"
#include "Ktif.h"

namespace Kzpf {

namespace {

using WriterFactory = std::unique_ptr<CJclWriter> (*)(IDeviceModelMgr*, JobAttributeTable*);

// Each instantiation is a plain function with the WriterFactory signature, so the lists can be
// constant tables and a writer is built only when its entry runs.
template <class Writer>
std::unique_ptr<CJclWriter> Make(IDeviceModelMgr* manager, JobAttributeTable* table) {
  return std::make_unique<Writer>(manager, table);
}

// The PDL kinds a list entry runs for.
constexpr unsigned kPs = 1u << kPdlPostScript;
constexpr unsigned kPcl = 1u << kPdlPcl;
constexpr unsigned kKova = 1u << kPdlKova;
constexpr unsigned kRhdl = 1u << kPdlRhdl;
constexpr unsigned kAll = kPs | kPcl | kKova | kRhdl;
// Every kind but PostScript, matching the choice in MakeJobStart: kPageList is run exactly when
// the job is not PostScript.
constexpr unsigned kPage = kPcl | kKova | kRhdl;

struct ListEntry {
  WriterFactory make;
  unsigned kinds;
  bool withNumbers;  // gets the renderer's job numbers
};

// Table order is output order. DATE and DNAME leave out PostScript here because kPsList has its
// own entries for them near its end; adding kPs here would run them twice. A KOVA job gets
// neither.
const ListEntry kHeadList[] = {
    {Make<CJclWriter_UEL>, kAll, false},
    {Make<CJclWriter_STRINGCODESET>, kAll, false},
    {Make<CJclWriter_DATE>, kPs | kPcl | kRhdl, false},
    {Make<CJclWriter_DNAME>, kPcl | kRhdl, false},
    {Make<CJclWriter_JOBMODE>, kAll, false},
};

// Reached only when the kind is PostScript, so an entry with another mask would never run here.
// The order differs from kPageList, so the two cannot be merged without changing the output.
const ListEntry kPsList[] = {
    {Make<CJclWriter_JCID>, kPs, false},
    {Make<CJclWriter_JOBATTR>, kPs, false},
    {Make<CJclWriter_CNAM>, kPs, false},
    {Make<CJclWriter_NLPP>, kPs, false},
    {Make<CJclWriter_JOAU>, kPs, false},
    {Make<CJclWriter_JOEP>, kPs, false},
    {Make<CJclWriter_ACID>, kPs, false},
    {Make<CJclWriter_ACPR>, kPs, false},
    {Make<CJclWriter_USERNAME>, kPs, false},
    {Make<CJclWriter_JOBNAME>, kPs, false},
    {Make<CJclWriter_RENDERMODE>, kPs, false},
    {Make<CJclWriter_ECONOMODE>, kPs, false},
    {Make<CJclWriter_RET>, kPs, false},
    {Make<CJclWriter_AJCH>, kPs, false},
    {Make<CJclWriter_RGBG>, kPs, false},
    {Make<CJclWriter_PSBR>, kPs, false},
    {Make<CJclWriter_CPRO>, kPs, false},
    {Make<CJclWriter_TRAP>, kPs, false},
    {Make<CJclWriter_SBKP>, kPs, false},
    {Make<CJclWriter_JCRQ>, kPs, false},
    {Make<CJclWriter_RESOLUTION_FaxResolution>, kPs, false},
    {Make<CJclWriter_LUNA>, kPs, false},
    {Make<CJclWriter_COPIES>, kPs, false},
    {Make<CJclWriter_TSCR>, kPs, false},
    {Make<CJclWriter_TCPR>, kPs, false},
    {Make<CJclWriter_GRGU>, kPs, false},
    {Make<CJclWriter_DDPM>, kPs, false},
    {Make<CJclWriter_DNAME>, kPs, false},
    {Make<CJclWriter_DATE>, kPs, false},
    {Make<CJclWriter_RESOLUTION_ImageQuality>, kPs, false},
    {Make<CJclWriter_KZJOBINFO>, kPs, false},
};

// Shared by three kinds; entries marked kKova are skipped for PCL and RHDL. A writer that needs
// the renderer's numbers must have its flag set here, since Run hands them over only then.
const ListEntry kPageList[] = {
    {Make<CJclWriter_LUNA>, kPage, false},
    {Make<CJclWriter_TRCH>, kPage, false},
    {Make<CJclWriter_DUPLEX>, kPage, false},
    {Make<CJclWriter_BINDING>, kPage, false},
    {Make<CJclWriter_IWASIDE2START>, kPage, true},
    {Make<CJclWriter_SPSE>, kPage, false},
    {Make<CJclWriter_MSIP>, kPage, false},
    {Make<CJclWriter_APSP>, kPage, false},
    {Make<CJclWriter_ACPR>, kPage, false},
    {Make<CJclWriter_USERNAME>, kPage, false},
    {Make<CJclWriter_JOBNAME>, kPage, false},
    {Make<CJclWriter_RENDERMODE>, kPage, false},
    {Make<CJclWriter_ECONOMODE>, kPage, false},
    {Make<CJclWriter_RET>, kPage, false},
    {Make<CJclWriter_AJCH>, kPage, false},
    {Make<CJclWriter_TRAP>, kPage, false},
    {Make<CJclWriter_IEXT>, kPage, false},
    {Make<CJclWriter_JCID>, kPage, false},
    {Make<CJclWriter_JOEP>, kPage, false},
    {Make<CJclWriter_ACID>, kPage, false},
    {Make<CJclWriter_SBKP>, kPage, false},
    {Make<CJclWriter_BANR>, kPage, false},
    {Make<CJclWriter_JCRQ>, kPage, false},
    {Make<CJclWriter_BKTP>, kPage, true},
    {Make<CJclWriter_NLPP>, kPage, false},
    {Make<CJclWriter_JOBATTR>, kPage, false},
    {Make<CJclWriter_RESOLUTION_FaxResolution>, kPage, false},
    {Make<CJclWriter_JOAU>, kPage, false},
    {Make<CJclWriter_CNAM>, kPage, false},
    {Make<CJclWriter_AOTB>, kPage, false},
    {Make<CJclWriter_OUTBIN>, kPage, false},
    {Make<CJclWriter_PNHN>, kPage, false},
    {Make<CJclWriter_COPIES>, kPage, false},
    {Make<CJclWriter_BKSG>, kPage, false},
    {Make<CJclWriter_BKDN>, kPage, false},
    {Make<CJclWriter_INPT>, kPage, false},
    {Make<CJclWriter_PAPERDIRECTION>, kPage, false},
    {Make<CJclWriter_FCMS>, kPage, false},
    {Make<CJclWriter_RESOLUTION_ImageQuality>, kPage, false},
    {Make<CJclWriter_PBLK>, kKova, false},
    {Make<CJclWriter_EMOD>, kKova, false},
    {Make<CJclWriter_TSCR>, kPage, false},
    {Make<CJclWriter_TCPR>, kPage, false},
    {Make<CJclWriter_GRGU>, kPage, false},
    {Make<CJclWriter_GREN>, kPage, false},
    {Make<CJclWriter_BSPM>, kPage, false},
    {Make<CJclWriter_DDPM>, kPage, false},
    {Make<CJclWriter_TDFT>, kPage, false},
    {Make<CJclWriter_IWAJAMRECOVERY>, kPage, true},
    {Make<CJclWriter_OID_ATT_DEFAULT_MEDIUM_COLOUR>, kPage, false},
    {Make<CJclWriter_MSCF>, kKova, false},
    {Make<CJclWriter_SFNA>, kKova, false},
    {Make<CJclWriter_SSNA>, kKova, false},
};

const ListEntry kTailList[] = {
    {Make<CJclWriter_PBRE>, kAll, false},
    {Make<CJclWriter_ENTERLANGUAGE>, kAll, false},
};

}  // namespace

bool CJclMakerBase::MakeJobStart(std::string& /*job*/) { return true; }
bool CJclMakerBase::MakeJobEnd(std::string& /*job*/) { return true; }

// The numbers pointer is kept, not copied, so its target must outlive the maker's use of it.
CJclMaker::CJclMaker(IDeviceModelMgr* manager, JobAttributeTable* table, const JclJobNumbers* numbers)
    : CJclMakerBase(manager, table), numbers_(numbers) {
  std::string kind;
  if (manager_ == nullptr || FAILED(manager_->GetValue(std::string("PDLKind"), kind))) return;
  // The index of the match becomes pdlKind_, so this order must agree with the kPdl constants:
  // "KOVA" stores 2. The comparison is case-sensitive, and without a match the PCL default stays.
  static const char* const kKinds[] = {"PS", "PCL", "KOVA", "RHDL"};
  for (int32_t i = 0; i < 4; ++i) {
    if (kind == kKinds[i]) {
      pdlKind_ = i;
      return;
    }
  }
}

bool CJclMaker::Run(CJclWriter& writer, std::string& job, bool withNumbers) {
  writer.SetPdlKind(pdlKind_);
  if (withNumbers) writer.SetJobNumbers(numbers_);
  // The writer fills a string of its own because a refusal is known only after Write; its lines
  // are then dropped instead of reaching the job.
  std::string lines;
  writer.Write(lines);
  if (writer.RefusedJob()) return false;
  job += lines;
  return true;
}

bool CJclMaker::MakeJobStart(std::string& job) {
  // Only the concrete manager class has this step, so other implementations skip it. It comes
  // before the first writer is built.
  if (auto* manager = dynamic_cast<CDeviceModelMgr*>(manager_)) manager->PrepareConstraintHandler();
  const unsigned kind = 1u << pdlKind_;
  auto runList = [&](const auto& list) {
    for (const ListEntry& entry : list) {
      if ((entry.kinds & kind) == 0) continue;
      std::unique_ptr<CJclWriter> writer = entry.make(manager_, table_);
      // The first refusal ends the whole run. Text from earlier entries is still in `job`, so the
      // caller must look at the result and not at whether the string is empty.
      if (!Run(*writer, job, entry.withNumbers)) return false;
    }
    return true;
  };
  if (!runList(kHeadList)) return false;
  if (!(pdlKind_ == kPdlPostScript ? runList(kPsList) : runList(kPageList))) return false;
  return runList(kTailList);
}

bool CJclMaker::MakeJobEnd(std::string& job) {
  CJclWriter_UEL uel(manager_, table_);
  CJclWriter_EOJ eoj(manager_, table_);
  // The exit sequence has to come before the PJL command, and if the first writer refuses, the
  // second is not run.
  return Run(uel, job, false) && Run(eoj, job, false);
}

bool CKTIFMaker::IsSpecialPagesOn() {
  std::string value;
  return manager_ != nullptr && SUCCEEDED(manager_->GetValue(std::string("pfsst_KTIF_SpecialPages"), value)) &&
         value == "ON";
}

bool CKTIFMaker::MakeJobStart(std::string& job) {
  if (manager_ == nullptr) return true;
  DWORD size = 0;
  // With a null buffer this call only asks for the size. Its result is not checked, because a size
  // still at 0 already means there is no summary.
  manager_->GetValue(std::string("SpecialPagesSummary"), nullptr, &size);
  if (size == 0) return true;
  std::vector<BYTE> summary(size);
  if (FAILED(manager_->GetValue(std::string("SpecialPagesSummary"), summary.data(), &size))) return true;
  // The second call may report another size. With a 40-byte buffer, a reported 32 trims it to 32,
  // while a reported 48 leaves it at 40, so the builder is never given a length beyond the buffer.
  summary.resize(std::min<size_t>(summary.size(), size));
  std::string value;
  const bool booklet =
      (SUCCEEDED(manager_->GetValue(std::string("BookletLayout"), value)) && value == "On") ||
      (SUCCEEDED(manager_->GetValue(std::string("BookletFinishing"), value)) &&
       (value == "FoldAndStaple" || value == "Fold"));
  std::string ticket;
  // The ticket is built in a separate string and added only on success. A missing or failed ticket
  // does not stop the job, hence the constant true.
  if (KtifTicketBuilder::Build(manager_, summary.data(), summary.size(), booklet, &ticket)) job += ticket;
  return true;
}

bool ApplyMailboxOutputSettings(IDeviceModelMgr* manager, JobAttributeTable* table) {
  if (manager == nullptr || table == nullptr) return false;
  std::string kind;
  // An unreadable kind ends the step here, unlike in the CJclMaker constructor, which falls back
  // to PCL.
  if (FAILED(manager->GetValue(std::string("PDLKind"), kind)) || kind == "PS") return false;
  bool changed = false;
  if (ApplyMailboxOutputBin(manager, GetJobAttributeText(table, kJobAttrMailboxOutputBin))) {
    if (auto* concrete = dynamic_cast<CDeviceModelMgr*>(manager)) concrete->ReapplySettings();
    changed = true;
  }
  std::string method;
  // Read after the bin was applied, so a mailbox method set just above is seen. The test also runs
  // when no bin was applied, and it matches "MailBin" anywhere in the value. The result reports
  // the bin change alone.
  if (SUCCEEDED(manager->GetValue(std::string("OutputMethod"), method)) && method.find("MailBin") != std::string::npos) {
    manager->SetValue(std::string("OffsetStacking"), std::string("None"));
  }
  return changed;
}

}  // namespace Kzpf
