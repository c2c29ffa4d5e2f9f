// The special-pages constraint manager of the display framework: for five
// special-pages features, the options that the constraint engine currently
// forbids in the add dialogs of covers, inserts and exceptions. One object
// per process, made on first use and destroyed at process exit.
//
// Provisional: the lists are filled and read by the special-pages rules,
// which come with the special pages; until then the object holds its lists
// and frees them.
#pragma once

#include <list>
#include <string>

namespace Kzpf {

class CSPConstraintMgr {
 public:
  // The five lists, each of option keywords in insertion order (a keyword
  // may occur more than once).
  enum ListId {
    kCoverOptions,          // "CoverOptions"
    kCoverPrintingOptions,  // "CoverPrintingOptions"
    kExceptionDuplex,       // "ExceptionDuplex"
    kPaperSizes,            // "SPPaperSize"
    kPaperTypes,            // "SPPaperType"
    kListCount
  };

  // The process-wide object, made with five empty lists on the first call
  // (from any thread, once); its destruction is registered with the exit
  // list at that moment.
  static CSPConstraintMgr* GetInstance();

  CSPConstraintMgr(const CSPConstraintMgr&) = delete;
  CSPConstraintMgr& operator=(const CSPConstraintMgr&) = delete;

  // Empties the five lists, the last list first, and frees their nodes.
  virtual ~CSPConstraintMgr();

  std::list<std::string>& GetList(ListId id) { return lists_[id]; }

 private:
  CSPConstraintMgr() = default;

  std::list<std::string> lists_[kListCount];
};

}  // namespace Kzpf
