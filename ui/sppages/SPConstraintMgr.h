// The special-pages constraint manager: for five special-pages features,
// the options that the constraint engine forbids (level 9 or 10) while the
// add dialogs of covers, inserts and exceptions are open, and whether an
// entry of the list uses one of them. The lists are rebuilt each time the
// special-pages tab becomes active; the list asks about its undo copy before
// it offers an undo. One object per process, made on first use and
// destroyed at process exit.
#pragma once

#include <list>
#include <string>

namespace Kzpf {

class CSPElement;
class IDataMgr;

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

  // Whether the entry uses a forbidden option, by the lists of the last
  // refresh (covers: cover option, printing option, size, type; inserts:
  // size, type; exceptions: duplex, size, type). `dm` is not read.
  virtual bool IsElementConstrained(IDataMgr* dm, const CSPElement* entry);
  // Empties the five lists, the last list first, and frees their nodes.
  virtual ~CSPConstraintMgr();
  virtual void RefreshCoverLists(IDataMgr* dm);
  virtual void RefreshInsertLists(IDataMgr* dm);
  virtual void RefreshExceptionLists(IDataMgr* dm);
  virtual void RefreshPaperLists(IDataMgr* dm);
  // Appends the options the engine reports for `feature` at level 9 or 10.
  virtual void CollectConstrainedOptions(IDataMgr* dm, const std::string& feature, std::list<std::string>& list);

  // Rebuilds the five lists as the engine answers while the three add
  // dialogs are open; the dialogs' settings read as before afterwards.
  void RefreshAllLists(IDataMgr* dm);

  std::list<std::string>& GetList(ListId id) { return lists_[id]; }

 private:
  CSPConstraintMgr() = default;

  std::list<std::string> lists_[kListCount];
};

}  // namespace Kzpf
