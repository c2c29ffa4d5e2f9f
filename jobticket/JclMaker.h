// The makers of the job-control text: the PJL job-header maker, which runs
// the ordered writer lists of the job's page description language, and the
// maker of the KTIF special-pages ticket that goes in front of it on models
// that take one. Both read the settings through the printer's device-model
// manager and the job data; nothing survives a call.
#pragma once

#include <string>

#include "JclWriter.h"

namespace Kzpf {

class IDeviceModelMgr;
class JobAttributeTable;

class CJclMakerBase {
 public:
  CJclMakerBase(IDeviceModelMgr* manager, JobAttributeTable* table) : manager_(manager), table_(table) {}
  CJclMakerBase(const CJclMakerBase&) = delete;
  CJclMakerBase& operator=(const CJclMakerBase&) = delete;
  virtual ~CJclMakerBase() = default;

  // Append to `job`; the defaults append nothing and answer true.
  virtual bool MakeJobStart(std::string& job);
  virtual bool MakeJobEnd(std::string& job);

 protected:
  IDeviceModelMgr* manager_;  // not owned
  JobAttributeTable* table_;  // not owned
};

// The PJL job header: the head list, the list of the job's PDL kind, the
// tail list.
class CJclMaker : public CJclMakerBase {
 public:
  // Reads "PDLKind"; a model that names none, or another one, is a PCL job.
  CJclMaker(IDeviceModelMgr* manager, JobAttributeTable* table, const JclJobNumbers* numbers);

  // The job header; false when a writer refused the job (a protected job
  // whose protection cannot be written): the text must not be sent then.
  bool MakeJobStart(std::string& job) override;
  // The Universal Exit Language and "@PJL EOJ".
  bool MakeJobEnd(std::string& job) override;

  int32_t GetPdlKind() const { return pdlKind_; }

 private:
  // Runs one writer and appends what it wrote; false when it refused the job.
  bool Run(CJclWriter& writer, std::string& job, bool withNumbers);

  int32_t pdlKind_ = kPdlPcl;
  const JclJobNumbers* numbers_;  // may be null, not owned
};

// The KTIF special-pages ticket.
class CKTIFMaker : public CJclMakerBase {
 public:
  using CJclMakerBase::CJclMakerBase;

  // "pfsst_KTIF_SpecialPages" reads exactly "ON".
  bool IsSpecialPagesOn();
  // The ticket of the "SpecialPagesSummary" value, or nothing. True.
  bool MakeJobStart(std::string& job) override;
};

// The settings step before any maker: on models that are not PS, the
// mailbox bin the UI plug-in chose for the job (entry 25) becomes the output
// method and bin, and a mailbox output takes no offset stacking. True when
// the output settings were changed; false for null arguments.
bool ApplyMailboxOutputSettings(IDeviceModelMgr* manager, JobAttributeTable* table);

}  // namespace Kzpf
