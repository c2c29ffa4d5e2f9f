// The writers of the job header, one class per job attribute or PJL line.
// Each decides by itself, from the PDL kind, the job type and the settings,
// whether it writes anything; the makers (JclMaker.h) run them in their fixed
// order. The file that defines each group says what its lines are.
#pragma once

#include <cstddef>
#include <string>

#include "JclWriter.h"

namespace Kzpf {

#define KZ_JCL_WRITER(Name)                    \
  class CJclWriter_##Name : public CJclWriter { \
   public:                                      \
    using CJclWriter::CJclWriter;               \
    void Write(std::string& out) override;      \
  }

// ---- The lines that open and close the job (JclWritersJob.cpp) ----
KZ_JCL_WRITER(UEL);
KZ_JCL_WRITER(JOBMODE);
KZ_JCL_WRITER(ENTERLANGUAGE);
KZ_JCL_WRITER(EOJ);

// ---- Job identity and fax (JclWritersJob.cpp) ----
KZ_JCL_WRITER(STRINGCODESET);
KZ_JCL_WRITER(DATE);
KZ_JCL_WRITER(DNAME);
KZ_JCL_WRITER(JCRQ);
KZ_JCL_WRITER(LUNA);
KZ_JCL_WRITER(RESOLUTION_FaxResolution);

class CJclWriter_JCID : public CJclWriter {
 public:
  using CJclWriter::CJclWriter;
  void Write(std::string& out) override;
  virtual bool TryDocumentMonitorId(std::string& out);
  virtual bool TryJobIdFeature(std::string& out);
  virtual bool WriteJcid(std::string& out, const std::string& id);
};

// ---- Tray, output, copies and print modes (JclWritersOutput.cpp) ----
KZ_JCL_WRITER(INPT);
KZ_JCL_WRITER(OUTBIN);
KZ_JCL_WRITER(COPIES);
KZ_JCL_WRITER(BANR);
KZ_JCL_WRITER(ECONOMODE);
KZ_JCL_WRITER(PSBR);
KZ_JCL_WRITER(GREN);
KZ_JCL_WRITER(IEXT);
KZ_JCL_WRITER(EMOD);
KZ_JCL_WRITER(CPRO);
KZ_JCL_WRITER(PNHN);

// ---- Screens, colour profiles, image quality (JclWritersRules.cpp) ----
KZ_JCL_WRITER(TSCR);
KZ_JCL_WRITER(TCPR);
KZ_JCL_WRITER(RESOLUTION_ImageQuality);

// ---- Held jobs (JclWritersHold.cpp) ----
class CJclWriter_ACPR : public CJclWriter {
 public:
  using CJclWriter::CJclWriter;
  void Write(std::string& out) override;
  virtual void WriteSecurePrint(std::string& out);
  virtual void WriteDelayedPrint(std::string& out);
  virtual void WriteSaveToMailbox(std::string& out);
  virtual void WritePrivateMailbox(std::string& out);

 private:
  void WriteEncodedPasscode(std::string& out, const std::string& passcode);
};
KZ_JCL_WRITER(USERNAME);
KZ_JCL_WRITER(JOBNAME);

// ---- Accounting and owner (JclWritersAccount.cpp) ----
class CJclWriter_JOAU : public CJclWriter {
 public:
  using CJclWriter::CJclWriter;
  void Write(std::string& out) override;
  bool WriteOwnerOverride(std::string& out);
  void WriteOwnerFromSettings(std::string& out);
  void WriteOwnerFromAccountRecord(std::string& out);
  void WriteCheckedOwner(std::string& out, std::u16string name, bool loginName);
};
class CJclWriter_JOEP : public CJclWriter {
 public:
  using CJclWriter::CJclWriter;
  void Write(std::string& out) override;
  bool WritePasswordOverride(std::string& out);
  void WritePasswordFromSettings(std::string& out);
  void WritePasswordFromAccountRecord(std::string& out);
};
class CJclWriter_ACID : public CJclWriter {
 public:
  using CJclWriter::CJclWriter;
  void Write(std::string& out) override;
  bool WriteBillingIdOverride(std::string& out);
  bool WriteBillingPasswordOverride(std::string& out);
};
KZ_JCL_WRITER(CNAM);
KZ_JCL_WRITER(JOBATTR);

// ---- The KZJOBINFO comment block (JclWritersJobInfo.cpp) ----
class CJclWriter_KZJOBINFO : public CJclWriter {
 public:
  using CJclWriter::CJclWriter;
  void Write(std::string& out) override;
  void WriteInfoLine(std::string& out, const char* item, const std::string& value);
  void WritePdlType(std::string& out);
  // Sets `faxOrForm` for fax and form jobs.
  void WriteJobType(std::string& out, bool* faxOrForm);
  void WriteCopies(std::string& out);
  void WriteDuplexType(std::string& out);
  void WriteColorMode(std::string& out);
  void WriteNup(std::string& out);
  void WriteBookletType(std::string& out);
  void WriteStaple(std::string& out);
  void WritePunch(std::string& out);
};

// ---- Booklet, poster, manual and letterhead duplex (JclWritersLayout.cpp) ----
KZ_JCL_WRITER(BKDN);
KZ_JCL_WRITER(BKSG);
KZ_JCL_WRITER(BKTP);
KZ_JCL_WRITER(NLPP);
KZ_JCL_WRITER(BINDING);
KZ_JCL_WRITER(IWASIDE2START);
KZ_JCL_WRITER(IWAJAMRECOVERY);
KZ_JCL_WRITER(DDPM);

// ---- Paper type, trays, feed direction (JclWritersMedia.cpp) ----
KZ_JCL_WRITER(MSIP);
KZ_JCL_WRITER(APSP);
KZ_JCL_WRITER(TRCH);
KZ_JCL_WRITER(SPSE);
KZ_JCL_WRITER(PAPERDIRECTION);

// ---- Single device functions and names (JclWritersDevice.cpp) ----
KZ_JCL_WRITER(BSPM);
KZ_JCL_WRITER(FCMS);
KZ_JCL_WRITER(TDFT);
KZ_JCL_WRITER(PBLK);
KZ_JCL_WRITER(RET);
KZ_JCL_WRITER(TRAP);
KZ_JCL_WRITER(GRGU);
KZ_JCL_WRITER(AOTB);
KZ_JCL_WRITER(SFNA);
KZ_JCL_WRITER(SSNA);
KZ_JCL_WRITER(MSCF);

// ---- Colour, paper colour, duplex, blank pages (JclWritersColour.cpp) ----
KZ_JCL_WRITER(RENDERMODE);
KZ_JCL_WRITER(AJCH);
KZ_JCL_WRITER(RGBG);
KZ_JCL_WRITER(SBKP);
KZ_JCL_WRITER(DUPLEX);
KZ_JCL_WRITER(OID_ATT_DEFAULT_MEDIUM_COLOUR);

// ---- Perfect binding (JclWritersBinding.cpp) ----
class CJclWriter_PBRE : public CJclWriter {
 public:
  using CJclWriter::CJclWriter;
  void Write(std::string& out) override;

 private:
  bool PrepareSizes();
  void WriteTrimming(std::string& out);
  void WriteImageShift(std::string& out);
  void WriteCoverPosition(std::string& out);

  std::string finishingKind_;
  std::string coverKind_;
  std::string bodyKind_;
  int32_t finishingShort_ = 0;
  int32_t finishingLong_ = 0;
  int32_t coverShort_ = 0;
  int32_t coverLong_ = 0;
  int32_t bodyShort_ = 0;
  int32_t bodyLong_ = 0;
  std::string cutMethod_;
  std::string bindingPosition_;
};

#undef KZ_JCL_WRITER

// The paper-type table of the bypass tray and the job (MSIP, APSP): the
// printer's media code of an option keyword, or null.
const char* PaperTypeMediaCode(const std::string& option);

// One row of a writer's table: a description option and the word the
// printer reads for it; the word of an option, or null when the table has
// no row for it.
struct JclOptionWord {
  const char* option;
  const char* value;
};
template <size_t N>
const char* LookupJclWord(const JclOptionWord (&table)[N], const std::string& option) {
  for (const JclOptionWord& row : table)
    if (option == row.option) return row.value;
  return nullptr;
}

}  // namespace Kzpf
