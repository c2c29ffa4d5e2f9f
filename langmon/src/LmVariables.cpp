// The status variables: the fixed catalogue, the port's copy of it with the
// current values, and their delivery to the status manager of every
// printer that uses the port, by each variable's publish scope.
#include <cstring>

#include "LangMon.h"

namespace qvlm {

namespace {
constexpr ModelMask kAll = kAllModels;
// Clears the low four bits of the second mask word. A record with this mask is no longer all ones,
// so Available has to compare it with the asker's own mask. OppPowerSaveTime2 and OppPaperType5
// use it.
constexpr ModelMask kNotLow4{0xFFFFFFFFu, 0xFFFFFFF0u};

// Fills the record by position, so a field moved in StatusVariableRecord must move here as well. A
// row starts with a null value pointer.
#define QV_VAR(name, size, element, scope, group, flags) \
  { name, kAll, nullptr, size, element, scope, 0, group, flags }
#define QV_VAR_MASK(name, mask, size, element, scope, group, flags) \
  { name, mask, nullptr, size, element, scope, 0, group, flags }
}  // namespace

// Size -1 marks a counted value: a 32-bit count, then that many elements of the given element
// size. Rows of size 0 get no storage from FindStatusVariable or SetVariableValue. Flags of 0
// leave kVarKeep unset, so the value is freed once delivered, unless the flag is set later as the
// job report does. The last row's null name ends the loops over the table, and publishing follows
// the row order.
const StatusVariableRecord kCatalogue[kCatalogueRecords] = {
    QV_VAR("ErrPeriodicChange", 4, 0, 1, 0, 3),
    QV_VAR("ErrConsumables", 4, 0, 1, 0, 3),
    QV_VAR("TonerRemain", 4, 0, 1, 1, 3),
    QV_VAR("DrumRemain", 4, 0, 1, 1, 3),
    QV_VAR("CRURemain", 4, 0, 1, 1, 3),
    QV_VAR("ErrBinError", 4, 0, 1, 0, 3),
    QV_VAR("ErrHWError", 4, 0, 1, 2, 3),
    QV_VAR("ErrHWErrorDetail", 4, 0, 1, 2, 3),
    QV_VAR("ErrSupplies", 4, 0, 1, 0, 3),
    QV_VAR("ErrSupplies2", 4, 0, 1, 0, 3),
    QV_VAR("ErrPaperJam", 4, 0, 1, 0, 3),
    QV_VAR("ErrJamZone", 4, 0, 1, 0, 3),
    QV_VAR("ErrPaperSizeError", 4, 0, 1, 0, 3),
    QV_VAR("ErrNoPaper2", 8, 0, 1, 0, 3),
    QV_VAR("ErrCoverOpen", 4, 0, 1, 1, 3),
    QV_VAR("PowerSaveEnd", 4, 0, 1, 2, 3),
    QV_VAR("CurrentFeeder", 4, 0, 1, 2, 3),
    QV_VAR("PrinterBinConfig", -1, 12, 1, 2, 3),
    QV_VAR("PrinterExtConfig", 4, 0, 1, 1, 3),
    QV_VAR("PrinterStatus", 12, 0, 8, 1, 3),
    QV_VAR("FWStatus", 4, 0, 8, 1, 3),
    QV_VAR("PrinterDisplay2", 260, 0, 1, 8, 3),
    QV_VAR("PrinterDisplay", 132, 0, 1, 8, 3),
    QV_VAR("ServiceTag", 32, 0, 9, 0x10, 3),
    QV_VAR("DisplayLang", 4, 0, 9, 0x20, 3),
    QV_VAR("PrinterExtStatus", 4, 0, 1, 1, 3),
    QV_VAR("PrinterManufacturer", 32, 0, 1, 2, 3),
    QV_VAR("PrinterModel", 64, 0, 1, 2, 3),
    QV_VAR("JobStatus", 4, 0, 6, 0, 3),
    QV_VAR("SendingJobInfo", 292, 0, 2, 0, 0),
    QV_VAR("PrintingJobInfo2", 320, 0, 2, 0, 0),
    QV_VAR("PrinterQueue", 4, 0, 5, 0, 0),
    QV_VAR("PrinterOptConfig", -1, 8, 9, 2, 3),
    QV_VAR("PrinterMemory", 4, 0, 9, 2, 3),
    QV_VAR("EmulationInfo", -1, 4, 9, 2, 3),
    QV_VAR("PageCount", 4, 0, 9, 0, 3),
    QV_VAR("PrinterName", 0, 0, 0, 0, 0),
    QV_VAR("Port", 0, 0, 0, 0, 0),
    QV_VAR("OppPowerSaveTime", 4, 0, 9, 4, 3),
    QV_VAR_MASK("OppPowerSaveTime2", kNotLow4, 4, 0, 9, 4, 3),
    QV_VAR("OppPaperType", 4, 0, 9, 4, 3),
    QV_VAR("OppPaperType1", 4, 0, 9, 4, 3),
    QV_VAR("OppPaperType2", 4, 0, 9, 4, 3),
    QV_VAR("OppPaperType3", 4, 0, 9, 4, 3),
    QV_VAR("OppPaperType4", 4, 0, 9, 4, 3),
    QV_VAR_MASK("OppPaperType5", kNotLow4, 4, 0, 9, 4, 3),
    QV_VAR("OppIntrayMTDir", 4, 0, 9, 4, 3),
    QV_VAR("OppPaperSort", 4, 0, 9, 4, 3),
    QV_VAR("OppOuttray", 4, 0, 9, 4, 3),
    QV_VAR("SpooledFileInfo", 300, 0, 6, 0, 3),
    QV_VAR("CurrentStatus", 0, 0, 0, 1, 0),
    QV_VAR("PrinterStatusEx", 0, 0, 0, 1, 0),
    QV_VAR("PortEx", 0, 0, 0, 1, 0),
    QV_VAR("IconState", 4, 0, 1, 2, 3),
    {nullptr, {0, 0}, nullptr, 0, 0, 0, 0, 0, 0},
};

// The port gets its own values, but the name pointers still refer to the strings of the constant
// catalogue. Returns null when memory runs out.
StatusVariableRecord* CopyCatalogue() {
  auto* vars = static_cast<StatusVariableRecord*>(LmAlloc(sizeof(kCatalogue)));
  if (vars) std::memcpy(vars, kCatalogue, sizeof(kCatalogue));
  return vars;
}

// Frees the values and the array but not the names, which belong to the catalogue. The array must
// still have its null-named last row, or the loop runs past the end.
void FreeVariables(StatusVariableRecord* vars) {
  if (!vars) return;
  for (StatusVariableRecord* r = vars; r->name; ++r) LmFree(r->value);
  LmFree(vars);
}

namespace {
// An all-ones record is available without looking at the asker's mask, so it is found even while
// the port's model bits are still zero.
bool Available(const StatusVariableRecord* r, ModelMask mask) {
  return (r->modelMask.low == 0xFFFFFFFFu && r->modelMask.high == 0xFFFFFFFFu) || MasksMeet(r->modelMask, mask);
}
// The first row with the name decides: if its mask does not fit, the answer is null and no later
// row is tried. Names must therefore stay unique in the catalogue.
StatusVariableRecord* Find(const char* name, StatusVariableRecord* vars, ModelMask mask) {
  if (!vars || !name) return nullptr;
  for (StatusVariableRecord* r = vars; r->name; ++r)
    if (std::strcmp(r->name, name) == 0) return Available(r, mask) ? r : nullptr;
  return nullptr;
}
}  // namespace

// A record can come back with a null value when create is false, so callers test the value too.
// With create, only fixed sizes can be allocated; a counted or zero-size record without a value
// gives null. No lock is taken here, so the caller holds the port lock while it uses the record.
StatusVariableRecord* FindStatusVariable(const char* name, StatusVariableRecord* vars, PortContext* port,
                                         bool create) {
  StatusVariableRecord* r = Find(name, vars, port ? port->modelBits : ModelMask{});
  if (r && create && !r->value) {
    if (r->size <= 0) return nullptr;
    r->value = LmAlloc(static_cast<size_t>(r->size));
    if (!r->value) return nullptr;
  }
  return r;
}

StatusVariableRecord* FindJobVariable(const char* name, StatusVariableRecord* vars, PortContext* port) {
  return FindStatusVariable(name, vars, port, false);
}

// Judges availability by the printer's own mask rather than the port's, so two printers on one
// port can get different answers. The port may be null only when a binding is given.
StatusVariableRecord* FindPrinterVariable(const char* name, StatusVariableRecord* vars, PrinterBinding* binding,
                                          PortContext* port) {
  return Find(name, vars, binding ? binding->modelMask : port->modelBits);
}

// Gives the size in bytes of the value as it stands. For PrinterBinConfig with a count of 3 this
// is 3 * 12 + 4 = 40. A counted record without a value gives -1, which callers must not use as a
// length.
int32_t VariableSize(const StatusVariableRecord* r) {
  if (r->size != -1) return r->size;
  if (!r->value) return -1;
  uint32_t count = 0;
  std::memcpy(&count, r->value, 4);
  return static_cast<int32_t>(count * static_cast<uint32_t>(r->elementSize) + 4);
}

// Returns 1 only when the value was replaced; 0 means equal, empty or out of memory. For a counted
// record the length comes from the count at the start of the source, so the source must really
// hold that many elements.
int SetVariableValue(StatusVariableRecord* r, const void* source, bool force) {
  int32_t size = r->size;
  if (size == -1) {
    uint32_t count = 0;
    std::memcpy(&count, source, 4);
    size = static_cast<int32_t>(count * static_cast<uint32_t>(r->elementSize) + 4);
  }
  if (size <= 0) return 0;
  // With force an equal value is stored again and counts as a change, so a repeated event still
  // reaches the printers.
  if (!force && r->value && VariableSize(r) == size && std::memcmp(r->value, source, static_cast<size_t>(size)) == 0)
    return 0;
  // The copy is made before the old value is freed, so a failed allocation leaves the old value in
  // place.
  void* copy = LmAlloc(static_cast<size_t>(size));
  if (!copy) return 0;
  std::memcpy(copy, source, static_cast<size_t>(size));
  LmFree(r->value);
  r->value = copy;
  return 1;
}

// Only stores and marks; nothing is sent until PublishChangedVariables runs. For counted records
// the size argument is not used.
bool StoreVariable(PortContext* port, const char* name, const void* value, int32_t size, bool) {
  PortLock guard(port);
  StatusVariableRecord* r = FindStatusVariable(name, port->statusVariables, port, false);
  if (!r || !value) return false;
  if (r->size != -1 && size != r->size) {
    // A shorter source is zero-filled, a longer one cut to the record.
    BYTE buffer[512] = {};
    if (r->size > static_cast<int32_t>(sizeof(buffer))) return false;
    // Four bytes stored into the 12-byte PrinterStatus, for example, leave bytes 4 to 11 zero.
    std::memcpy(buffer, value, static_cast<size_t>(std::min(size, r->size)));
    if (SetVariableValue(r, buffer, (r->flags & kVarAlwaysNotify) != 0)) r->changed = 1;
    // Also true when this value was equal but an earlier change still waits for delivery.
    return r->changed != 0;
  }
  if (SetVariableValue(r, value, (r->flags & kVarAlwaysNotify) != 0)) {
    r->changed = 1;
    return true;
  }
  return false;
}

// On failure the output is left untouched. On success it is cleared first, so a value shorter than
// the output leaves zeros behind it and a longer one is cut.
bool ReadVariable(PortContext* port, const char* name, void* out, size_t size) {
  PortLock guard(port);
  StatusVariableRecord* r = FindStatusVariable(name, port->statusVariables, port, false);
  if (!r || !r->value) return false;
  int32_t have = VariableSize(r);
  std::memset(out, 0, size);
  std::memcpy(out, r->value, std::min<size_t>(size, have > 0 ? static_cast<size_t>(have) : 0));
  return true;
}

bool ReadWords(PortContext* port, uint32_t words[3]) {
  // Cleared here because ReadVariable does not write the words when there is no value.
  words[0] = words[1] = words[2] = 0;
  return ReadVariable(port, "PrinterStatus", words, 12);
}

void StoreWords(PortContext* port, const uint32_t words[3]) { StoreVariable(port, "PrinterStatus", words, 12); }

// Has a value sent again even if StoreVariable found it equal to the old one. A record without a
// value stays marked but is passed over until it gets one.
void MarkChanged(PortContext* port, const char* name) {
  PortLock guard(port);
  if (StatusVariableRecord* r = FindStatusVariable(name, port->statusVariables, port, false)) r->changed = 1;
}

// Bits 1 and 8 pick scopes 1, 5, 8 and 9 of the catalogue and leave out 2 and 6, which include the
// job reports. Takes no lock itself.
int MarkAllChanged(StatusVariableRecord* vars) {
  for (StatusVariableRecord* r = vars; r && r->name; ++r)
    if (r->value && (r->scope & 0x9)) r->changed = 1;
  return 1;
}

namespace {

bool Muted(const PrinterBinding* b) { return (b->flags & kBindingMuted) != 0; }

// A muted printer counts as served, so it does not keep the variable pending for the others. A
// missing status manager is a failure, and the value is tried again at the next publish.
bool Send(PrinterBinding* b, const char* name, const void* value, int32_t size) {
  if (Muted(b)) return true;
  if (!b->managerHandle || !b->fn.UpdatePrinterStatusA) return false;
  return b->fn.UpdatePrinterStatusA(b->managerHandle, name, value, static_cast<DWORD>(size)) == 0;
}

uint32_t SecondWord(const StatusVariableRecord* r, int32_t size) {
  uint32_t w = 0;
  if (size >= 8) std::memcpy(&w, static_cast<const BYTE*>(r->value) + 4, 4);
  return w;
}

// The result decides whether the change is settled: false keeps the record marked. After a failure
// partway through a list, printers already served get the same value again next time.
bool Deliver(PortContext* port, StatusVariableRecord* r) {
  int32_t size = VariableSize(r);
  switch (r->scope) {
    case kScopeAllBindings: {
      for (PrinterBinding* b = port->printerBindings; b; b = b->next)
        if (!Send(b, r->name, r->value, size)) return false;
      return true;
    }
    // The job report may free or replace the record's value and change its flags, so neither can
    // be relied on from before this call.
    case kScopeJobPrinter: return DeliverJobReport(port, r);
    case 4: return true;
    case kScopeQueuedJobs: {
      bool ok = true;
      for (JobQueueEntry* e = port->jobQueueHead; e; e = e->next) {
        if (!e->printer) {
          ok = false;
          continue;
        }
        if (e->printer->flags & kBindingDelivered) continue;
        // Marked before sending, so a printer with several queued jobs gets the value once, even
        // if that send fails. The marks are cleared below for the next variable.
        e->printer->flags |= kBindingDelivered;
        if (!Send(e->printer, r->name, r->value, size)) ok = false;
      }
      for (PrinterBinding* b = port->printerBindings; b; b = b->next) b->flags &= ~kBindingDelivered;
      return ok;
    }
    case kScopeCurrentPrinter: {
      PrinterBinding* b = port->currentPrinter;
      if (!b) return false;
      if (Muted(b)) return true;
      return b->managerHandle && Send(b, r->name, r->value, size);
    }
    case kScopeModelSubstitute: {
      for (PrinterBinding* b = port->printerBindings; b; b = b->next) {
        // A printer of another model gets the substitute unless the second word has a bit of
        // 0x11F00. With 0x10000 there the real value goes to every printer; with 0 the other model
        // is sent 0x200 instead. A 4-byte value has no second word, so only the substitute's
        // leading 0 is sent.
        if (!MasksMeet(b->modelMask, port->modelBits) && !(SecondWord(r, size) & 0x11F00u)) {
          uint32_t substitute[3] = {0, 0x200, 0};
          if (!Send(b, r->name, substitute, std::min<int32_t>(size, 12))) return false;
        } else if (!Send(b, r->name, r->value, size)) {
          return false;
        }
      }
      return true;
    }
    case kScopeSameModel: {
      for (PrinterBinding* b = port->printerBindings; b; b = b->next)
        if (MasksMeet(b->modelMask, port->modelBits) && !Send(b, r->name, r->value, size)) return false;
      return true;
    }
    default: return false;
  }
}

}  // namespace

// Returns how many variables were delivered, or -1 without a variable table. EndAllJobs and
// TrackNetworkJobs call this with the port lock already held, so the lock must allow nesting on
// one thread. It stays held while the status managers are called.
int PublishChangedVariables(PortContext* port) {
  PortLock guard(port);
  if (!port->statusVariables) return -1;
  int count = 0;
  for (StatusVariableRecord* r = port->statusVariables; r->name; ++r) {
    if (!r->changed || !r->value || VariableSize(r) == 0) continue;
    if (r->scope == 0 || r->scope == 3) continue;
    if (!Deliver(port, r)) continue;
    r->changed = 0;
    ++count;
    // Read after the delivery on purpose: DeliverJobReport may have cleared the flags of a
    // finished job or put in those of the next one.
    if (!(r->flags & kVarKeep)) {
      LmFree(r->value);
      r->value = nullptr;
    }
  }
  return count;
}

// Brings one printer up to date with the values already known, without touching the changed marks,
// so pending deliveries to the others still happen. Job-bound scopes are left out. Returns the
// number of values accepted, or -1 when there is nothing to send from or to.
int PushCurrentValues(PortContext* port, PrinterBinding* b) {
  if (!port->statusVariables || !b) return -1;
  if (!b->managerHandle || !b->fn.UpdatePrinterStatusA) return -1;
  PortLock guard(port);
  int sent = 0;
  for (StatusVariableRecord* r = port->statusVariables; r->name; ++r) {
    if (!(r->flags & kVarPushed) || !r->value) continue;
    int32_t size = VariableSize(r);
    if (size <= 0 || std::strcmp(r->name, "SpooledFileInfo") == 0) continue;
    bool shared = MasksMeet(port->modelBits, b->modelMask);
    if (r->scope == kScopeAllBindings || r->scope == kScopeCurrentPrinter || (r->scope == kScopeSameModel && shared)) {
      sent += b->fn.UpdatePrinterStatusA(b->managerHandle, r->name, r->value, static_cast<DWORD>(size)) == 0;
    } else if (r->scope == kScopeModelSubstitute) {
      uint32_t substitute[3] = {0, 0x200, 0};
      // The same test as the delivery's: a printer that does not answer at
      // all (0x10000, a silent agent) is not a printer of another model.
      const void* value = (!(SecondWord(r, size) & 0x11F00u) && !shared) ? substitute : r->value;
      sent += b->fn.UpdatePrinterStatusA(b->managerHandle, r->name, value, static_cast<DWORD>(size)) == 0;
    }
  }
  return sent;
}

}  // namespace qvlm
