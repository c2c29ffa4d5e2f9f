// Variable bindings, binding lists, PDUs and packets.
#include <new>
#include <vector>

#include "IPmcNetworkAddress.h"
#include "IPmsPdu.h"
#include "PmsClone.h"

namespace {

// Two missing identifiers are equal, and one missing is a difference. The comparison itself runs
// on the value side, as the OID interface is not asked for equality.
bool oids_equal(IPmsOid* a, IPmsOid* b) {
  if (a == nullptr || b == nullptr) return a == b;
  IPmsValue* value = pms_oid_value(a);
  return value != nullptr && value->equals(pms_oid_value(b));
}

bool values_equal(IPmsValue* a, IPmsValue* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->equals(b);
}

// A null source gives null with a success code, so a caller that may pass null has to read `err`
// to tell this from a failed copy.
IPmsOid* clone_oid(IPmsOid* oid, long* err) {
  if (oid == nullptr) {
    pmc_put(err, PMC_S_OK);
    return nullptr;
  }
  return oid->clone(err);
}

// ---- variable binding ---------------------------------------------------------

class CPmsVarBind final : public IPmsVarBind {
 public:
  // A binding owns its identifier and its value, and both go with it.
  ~CPmsVarBind() override { drop(); }

  // The object deletes itself, so it has to come from `new` and must not be touched after this
  // call.
  void release() override { delete this; }

  IPmsVarBind* clone(long* err) override {
    return pms_clone<CPmsVarBind>([](long*) { return new (std::nothrow) CPmsVarBind; },
                                  [this](CPmsVarBind* copy) {
                                    long code = PMC_S_OK;
                                    // Parts go into the copy as soon as they exist, so when a
                                    // later one fails, releasing the copy frees the earlier ones.
                                    // A null clone that reports success is turned into an
                                    // out-of-memory code, so failure is never returned as success.
                                    if (oid_ != nullptr && (copy->oid_ = oid_->clone(&code)) == nullptr)
                                      return code != PMC_S_OK ? code : PMC_E_OUTOFMEMORY;
                                    if (value_ != nullptr && (copy->value_ = value_->clone(&code)) == nullptr)
                                      return code != PMC_S_OK ? code : PMC_E_OUTOFMEMORY;
                                    return PMC_S_OK;
                                  },
                                  err);
  }

  bool equals(IPmsVarBind* other) override {
    if (other == nullptr) return false;
    return values_equal(value_, other->value()) && oids_equal(oid_, other->oid()) && status_ == other->status();
  }

  // Takes over both objects on success; on failure they still belong to the caller. The old pair
  // is released without comparing pointers, so do not pass objects this binding already holds.
  long set(IPmsOid* oid, IPmsValue* value) override {
    if (value == nullptr) {
      long code = PMC_S_OK;
      // The stand-by NULL value is made before the old pair is dropped, so a failure here leaves
      // the binding as it was.
      value = pms_create_value(PMS_ASN_NULL, &code);
      if (value == nullptr) return code;
    }
    drop();
    oid_ = oid;
    value_ = value;
    return PMC_S_OK;
  }

  long set_pair(IPmsOid* oid, IPmsValue* value) override { return set(oid, value); }

  // Each part goes to the caller when an output pointer is given, and is released otherwise.
  // Either way the binding ends up empty.
  long detach(IPmsOid** oid, IPmsValue** value) override {
    if (oid != nullptr)
      *oid = oid_;
    else
      pms_release_oid(oid_);
    if (value != nullptr)
      *value = value_;
    else if (value_ != nullptr)
      value_->release();
    // Cleared so that the destructor does not release objects that now belong to someone else.
    oid_ = nullptr;
    value_ = nullptr;
    return PMC_S_OK;
  }

  long set_oid(IPmsOid* oid) override {
    // Setting the identifier already held must not release it, or the field would point to a dead
    // object.
    if (oid != oid_) pms_release_oid(oid_);
    oid_ = oid;
    return PMC_S_OK;
  }

  // Unlike set(), a null here is stored as it is and not replaced by a NULL-typed value.
  long set_value(IPmsValue* value) override {
    if (value != value_ && value_ != nullptr) value_->release();
    value_ = value;
    return PMC_S_OK;
  }

  IPmsOid* oid() override { return oid_; }
  IPmsValue* value() override { return value_; }
  int status() override { return status_; }
  void set_status(int status) override { status_ = status; }

 private:
  void drop() {
    pms_release_oid(oid_);
    if (value_ != nullptr) value_->release();
    // The fields are reset because the binding may live on after this, as it does in set().
    oid_ = nullptr;
    value_ = nullptr;
  }

  // Both pointers are owned, and either may be null.
  IPmsOid* oid_ = nullptr;
  IPmsValue* value_ = nullptr;
  int status_ = 0;
};

// ---- binding list ---------------------------------------------------------------

class CPmsVarBindList final : public IPmsVarBindList {
 public:
  // The list owns its bindings, so whatever is still in it is released here.
  ~CPmsVarBindList() override {
    for (IPmsVarBind* binding : bindings_) binding->release();
  }

  void release() override { delete this; }

  // copy_range() rejects a start at or past the end, which for an empty list would make 0 an
  // error, so that case gets a new list directly.
  IPmsVarBindList* clone(long* err) override { return bindings_.empty() ? fresh(err) : copy_range(0, count(), err); }

  bool equals(IPmsVarBindList* other) override {
    // With equal counts, at(i) stays in range on the other side. Bindings are compared by
    // position, so the same ones in another order are not equal.
    if (other == nullptr || other->count() != count()) return false;
    for (unsigned i = 0; i < count(); ++i)
      if (!bindings_[i]->equals(other->at(i))) return false;
    return true;
  }

  unsigned count() override { return static_cast<unsigned>(bindings_.size()); }

  // The four add methods give the list ownership on success. When one fails, the objects remain
  // the caller's.
  long add(IPmsOid* oid, IPmsValue* value) override { return add_pair(oid, value, false); }
  long add_binding(IPmsVarBind* binding) override { return insert(binding, false); }
  long add_front(IPmsOid* oid, IPmsValue* value) override { return add_pair(oid, value, true); }
  long add_binding_front(IPmsVarBind* binding) override { return insert(binding, true); }

  // The caller owns the binding when `out` is given; otherwise it is released. A bad index leaves
  // `out` unwritten.
  long remove_at(unsigned index, IPmsVarBind** out) override {
    if (index >= count()) return PMC_E_INVALIDARG;
    IPmsVarBind* binding = bindings_[index];
    bindings_.erase(bindings_.begin() + index);
    if (out != nullptr)
      *out = binding;
    else
      binding->release();
    return PMC_S_OK;
  }

  long take_first(IPmsOid** oid, IPmsValue** value) override {
    // Cleared first, since an empty list also answers success: callers recognise the end by the
    // null pointers, not by the code.
    if (oid != nullptr) *oid = nullptr;
    if (value != nullptr) *value = nullptr;
    IPmsVarBind* binding = pop_front();
    if (binding == nullptr) return PMC_S_OK;
    // detach() hands over the requested parts and releases a part whose output pointer is null, so
    // just the empty binding remains to be released.
    binding->detach(oid, value);
    binding->release();
    return PMC_S_OK;
  }

  // Ownership passes to the caller; null means the list is empty.
  IPmsVarBind* pop_front() override {
    if (bindings_.empty()) return nullptr;
    IPmsVarBind* binding = bindings_.front();
    bindings_.erase(bindings_.begin());
    return binding;
  }

  IPmsVarBind* at(unsigned index) override { return index < count() ? bindings_[index] : nullptr; }

  // Makes deep copies of up to `n` bindings from `start`. The copy is all or nothing: one failed
  // clone discards it, and this list stays unchanged.
  IPmsVarBindList* copy_range(unsigned start, unsigned n, long* err) override {
    if (start >= count()) {
      pmc_put(err, PMC_E_INVALIDARG);
      return nullptr;
    }
    CPmsVarBindList* copy = fresh(err);
    if (copy == nullptr) return nullptr;
    // Compared by subtraction so that `start + n` cannot wrap. With 5 bindings, start 2 and n 10,
    // 10 exceeds the remaining 3 and the end becomes 5.
    const unsigned end = n > count() - start ? count() : start + n;
    for (unsigned i = start; i < end; ++i) {
      long code = PMC_S_OK;
      IPmsVarBind* binding = bindings_[i]->clone(&code);
      if (binding == nullptr || (code = copy->insert(binding, false)) != PMC_S_OK) {
        // A binding that could not be inserted is not yet owned by the copy, so it needs its own
        // release; the copy then frees those inserted before.
        if (binding != nullptr) binding->release();
        copy->release();
        pmc_put(err, code != PMC_S_OK ? code : PMC_E_OUTOFMEMORY);
        return nullptr;
      }
    }
    pmc_put(err, PMC_S_OK);
    return copy;
  }

  // Moves the bindings themselves into a new list and clones nothing. An `n` beyond the count
  // takes them all.
  IPmsVarBindList* split_front(unsigned n, long* err) override {
    CPmsVarBindList* head = fresh(err);
    if (head == nullptr) return nullptr;
    const unsigned moved = n < count() ? n : count();
    try {
      // For a moment both lists hold the same pointers. The erase below ends that, and it comes
      // last so that a failed allocation loses nothing.
      head->bindings_.assign(bindings_.begin(), bindings_.begin() + moved);
    } catch (const std::bad_alloc&) {
      // The new list must be emptied before its release, or its destructor would free bindings
      // that this list still owns.
      head->bindings_.clear();
      head->release();
      pmc_put(err, PMC_E_OUTOFMEMORY);
      return nullptr;
    }
    bindings_.erase(bindings_.begin(), bindings_.begin() + moved);
    pmc_put(err, PMC_S_OK);
    return head;
  }

  // `error_index` counts from 1. With three bindings and index 2, the second gets `status` and the
  // others PMS_VARBIND_OTHER_ERROR. An index of 0, below 0 or past the end gives them all the
  // latter.
  long mark_error(int status, int error_index) override {
    for (unsigned i = 0; i < count(); ++i)
      bindings_[i]->set_status(error_index >= 1 && static_cast<unsigned>(error_index) == i + 1 ? status
                                                                                             : PMS_VARBIND_OTHER_ERROR);
    return PMC_S_OK;
  }

  long set_all_status(int status) override {
    for (IPmsVarBind* binding : bindings_) binding->set_status(status);
    return PMC_S_OK;
  }

  // Returns the class rather than the interface, because copy_range() and split_front() go on to
  // use the private members of the new list.
  static CPmsVarBindList* fresh(long* err) {
    CPmsVarBindList* list = new (std::nothrow) CPmsVarBindList;
    pmc_put(err, list != nullptr ? PMC_S_OK : PMC_E_OUTOFMEMORY);
    return list;
  }

 private:
  // On failure the binding is not taken over, so the caller still has to release it.
  long insert(IPmsVarBind* binding, bool front) {
    if (binding == nullptr) return PMC_E_INVALIDARG;
    try {
      bindings_.insert(front ? bindings_.begin() : bindings_.end(), binding);
    } catch (const std::bad_alloc&) {
      return PMC_E_OUTOFMEMORY;
    }
    return PMC_S_OK;
  }

  long add_pair(IPmsOid* oid, IPmsValue* value, bool front) {
    // A binding accepts a null identifier, but adding a pair to the list does not.
    if (oid == nullptr) return PMC_E_INVALIDARG;
    try {
      // Room is made before the binding takes the pair. If growing failed afterwards, releasing
      // the binding would also destroy objects the caller still believes to own.
      bindings_.reserve(bindings_.size() + 1);
    } catch (const std::bad_alloc&) {
      return PMC_E_OUTOFMEMORY;
    }
    long code = PMC_S_OK;
    IPmsVarBind* binding = pms_create_var_bind(&code);
    if (binding == nullptr) return code;
    code = binding->set(oid, value);
    if (code != PMC_S_OK) {
      // A failed set() has not taken the pair, so this frees just the empty binding.
      binding->release();
      return code;
    }
    insert(binding, front);  // cannot fail: the room was reserved
    return PMC_S_OK;
  }

  // Owned pointers in list order. insert() refuses null, so loops may use the entries unchecked.
  std::vector<IPmsVarBind*> bindings_;
};

// ---- PDU ------------------------------------------------------------------------

class CPmsPdu final : public IPmsPdu {
 public:
  ~CPmsPdu() override { clear(); }

  void release() override { delete this; }

  // Releases the owned parts and nulls the pointers, so the PDU can be filled again and the
  // destructor can share this code.
  void clear() override {
    if (bindings_ != nullptr) bindings_->release();
    if (time_stamp_ != nullptr) time_stamp_->release();
    pms_release_oid(enterprise_);
    bindings_ = nullptr;
    time_stamp_ = nullptr;
    enterprise_ = nullptr;
    type_ = PMS_PDU_NONE;
    error_status_ = -1;
    error_index_ = 0;
  }

  IPmsPdu* clone(long* err) override {
    // Creation and filling both go through the interface, so the copy needs no access to the
    // private fields of this class.
    return pms_clone<IPmsPdu>(pms_create_pdu, [this](IPmsPdu* copy) { return copy->copy_from(this); }, err);
  }

  // The header is copied first, so if cloning the bindings then fails, the header is already
  // changed while the old list is still in place.
  long copy_from(IPmsPdu* other) override {
    if (other == nullptr) return PMC_E_INVALIDARG;
    // Copying onto itself is a success that needs no work, and avoids cloning a list just to
    // replace itself.
    if (other == this) return PMC_S_OK;
    long code = copy_header(other);
    if (code != PMC_S_OK) return code;
    IPmsVarBindList* list = nullptr;
    if (other->bindings() != nullptr && (list = other->bindings()->clone(&code)) == nullptr)
      return code != PMC_S_OK ? code : PMC_E_OUTOFMEMORY;
    // Replaces the old list only once the new one is complete. A source without a list leaves this
    // PDU without one too.
    set_bindings(list);
    return PMC_S_OK;
  }

  long copy_header(IPmsPdu* other) override {
    if (other == nullptr) return PMC_E_INVALIDARG;
    if (other == this) return PMC_S_OK;
    type_ = other->type();
    request_id_ = other->request_id();
    error_status_ = other->error_status();
    error_index_ = other->error_index();
    long code = PMC_S_OK;
    if (other->time_stamp() != nullptr) {
      // Cloned before the old stamp is released, so a failed copy leaves the old one in place. The
      // enterprise below follows the same order.
      IPmsValue* ticks = other->time_stamp()->clone(&code);
      if (ticks == nullptr) return code != PMC_S_OK ? code : PMC_E_OUTOFMEMORY;
      if (time_stamp_ != nullptr) time_stamp_->release();
      time_stamp_ = ticks;
    }
    if (other->enterprise() != nullptr) {
      IPmsOid* oid = clone_oid(other->enterprise(), &code);
      if (oid == nullptr) return code != PMC_S_OK ? code : PMC_E_OUTOFMEMORY;
      pms_release_oid(enterprise_);
      enterprise_ = oid;
    }
    return PMC_S_OK;
  }

  // A PDU of type PMS_PDU_NONE equals nothing, not even itself.
  bool equals(IPmsPdu* other) override {
    if (other == nullptr || type_ == PMS_PDU_NONE || type_ != other->type()) return false;
    // The type decides what counts: traps compare time stamp and enterprise, other types compare
    // request id and the two error fields. The bindings count for both.
    if (type_ == PMS_PDU_TRAP) {
      if (!values_equal(time_stamp_, other->time_stamp()) || !oids_equal(enterprise_, other->enterprise())) return false;
    } else if (request_id_ != other->request_id() || error_index_ != other->error_index() ||
               error_status_ != other->error_status()) {
      return false;
    }
    // If either list is missing, the PDUs match only when both are. A missing list and an empty
    // one are therefore different.
    if (bindings_ == nullptr || other->bindings() == nullptr) return bindings_ == other->bindings();
    return bindings_->equals(other->bindings());
  }

  int type() override { return type_; }
  void set_type(int type) override { type_ = type; }
  IPmsVarBindList* bindings() override { return bindings_; }

  // Takes ownership of the list. Passing the current list changes nothing, and null drops it.
  void set_bindings(IPmsVarBindList* list) override {
    if (list != bindings_ && bindings_ != nullptr) bindings_->release();
    bindings_ = list;
  }

  // The field is cleared so that the caller becomes the sole owner and the destructor leaves the
  // list alone.
  IPmsVarBindList* take_bindings() override {
    IPmsVarBindList* list = bindings_;
    bindings_ = nullptr;
    return list;
  }

  // The list is created on first use. If adding then fails, the new list stays, so bindings() can
  // be non-null and still empty.
  long add(IPmsOid* oid, IPmsValue* value) override {
    long code = ensure_list();
    return code != PMC_S_OK ? code : bindings_->add(oid, value);
  }
  long add_binding(IPmsVarBind* binding) override {
    long code = ensure_list();
    return code != PMC_S_OK ? code : bindings_->add_binding(binding);
  }
  long add_front(IPmsOid* oid, IPmsValue* value) override {
    long code = ensure_list();
    return code != PMC_S_OK ? code : bindings_->add_front(oid, value);
  }
  long add_binding_front(IPmsVarBind* binding) override {
    long code = ensure_list();
    return code != PMC_S_OK ? code : bindings_->add_binding_front(binding);
  }

  long take_first(IPmsOid** oid, IPmsValue** value) override {
    if (bindings_ != nullptr) return bindings_->take_first(oid, value);
    // Without a list this acts as an empty one does: null outputs and a success code.
    if (oid != nullptr) *oid = nullptr;
    if (value != nullptr) *value = nullptr;
    return PMC_S_OK;
  }

  IPmsVarBind* pop_front() override { return bindings_ != nullptr ? bindings_->pop_front() : nullptr; }

  int request_id() override { return request_id_; }
  int error_status() override { return error_status_; }
  int error_index() override { return error_index_; }
  void set_request_id(int id) override { request_id_ = id; }
  void set_error_status(int status) override { error_status_ = status; }
  void set_error_index(int index) override { error_index_ = index; }
  IPmsValue* time_stamp() override { return time_stamp_; }
  IPmsOid* enterprise() override { return enterprise_; }

  IPmsValue* take_time_stamp() override {
    IPmsValue* ticks = time_stamp_;
    time_stamp_ = nullptr;
    return ticks;
  }

  IPmsOid* take_enterprise() override {
    IPmsOid* oid = enterprise_;
    enterprise_ = nullptr;
    return oid;
  }

  // Accepts TimeTicks values alone and then owns the value. A rejected one stays with the caller,
  // and the current stamp is kept.
  long set_time_stamp(IPmsValue* ticks) override {
    if (ticks == nullptr || ticks->type() != PMS_ASN_TIMETICKS) return PMC_E_INVALIDARG;
    if (ticks != time_stamp_ && time_stamp_ != nullptr) time_stamp_->release();
    time_stamp_ = ticks;
    return PMC_S_OK;
  }

  // Takes over the whole value but stores just its OID view, so after success the caller must not
  // release it. pms_release_oid() later finds the way back to the value.
  long set_enterprise(IPmsValue* oid) override {
    if (oid == nullptr || oid->type() != PMS_ASN_OID || oid->as_oid() == nullptr) return PMC_E_INVALIDARG;
    // The views are compared, since `oid` and `enterprise_` are pointers to different interfaces
    // of what may be one object.
    if (oid->as_oid() != enterprise_) pms_release_oid(enterprise_);
    enterprise_ = oid->as_oid();
    return PMC_S_OK;
  }

 private:
  long ensure_list() {
    if (bindings_ != nullptr) return PMC_S_OK;
    long code = PMC_S_OK;
    // If creation fails the pointer stays null and the code says why, so the add methods stop
    // before using it.
    bindings_ = pms_create_var_bind_list(&code);
    return code;
  }

  int type_ = PMS_PDU_NONE;
  // Owned; null until a list is set or the first binding is added.
  IPmsVarBindList* bindings_ = nullptr;
  int request_id_ = 0;
  // These starting values are the ones clear() puts back.
  int error_status_ = -1;
  int error_index_ = 0;
  IPmsValue* time_stamp_ = nullptr;
  IPmsOid* enterprise_ = nullptr;
};

// ---- packet ------------------------------------------------------------------------

class CPmsSnmpPacket final : public IPmsSnmpPacket {
 public:
  // The packet owns its PDU and its target, and either may be missing.
  ~CPmsSnmpPacket() override {
    if (pdu_ != nullptr) pdu_->release();
    if (target_ != nullptr) target_->release();
  }

  void release() override { delete this; }

  IPmsSnmpPacket* clone(long* err) override {
    return pms_clone<CPmsSnmpPacket>([](long*) { return new (std::nothrow) CPmsSnmpPacket; },
                                     [this](CPmsSnmpPacket* copy) {
                                       long code = PMC_S_OK;
                                       // As with bindings, each cloned part belongs to the copy at
                                       // once, so a failure on the PDU also frees the cloned
                                       // target. Parts missing here stay missing in the copy.
                                       if (target_ != nullptr && (copy->target_ = target_->clone(&code)) == nullptr)
                                         return code != PMC_S_OK ? code : PMC_E_OUTOFMEMORY;
                                       if (pdu_ != nullptr && (copy->pdu_ = pdu_->clone(&code)) == nullptr)
                                         return code != PMC_S_OK ? code : PMC_E_OUTOFMEMORY;
                                       return PMC_S_OK;
                                     },
                                     err);
  }

  bool equals(IPmsSnmpPacket* other) override {
    if (other == nullptr) return false;
    // Two missing parts match and one missing does not. Since an untyped PDU never equals itself,
    // a packet holding one does not equal itself either.
    const bool pdus = (pdu_ == nullptr || other->pdu() == nullptr) ? pdu_ == other->pdu() : pdu_->equals(other->pdu());
    const bool targets = (target_ == nullptr || other->target() == nullptr) ? target_ == other->target()
                                                                             : target_->equals(other->target());
    return pdus && targets;
  }

  // Takes ownership. Setting the target already held keeps it alive, and null removes it.
  // set_pdu() works the same way.
  void set_target(IPmsSnmpTarget* target) override {
    if (target != target_ && target_ != nullptr) target_->release();
    target_ = target;
  }

  void set_pdu(IPmsPdu* pdu) override {
    if (pdu != pdu_ && pdu_ != nullptr) pdu_->release();
    pdu_ = pdu;
  }

  // The caller must release what it takes; the packet goes on without a target.
  IPmsSnmpTarget* take_target() override {
    IPmsSnmpTarget* target = target_;
    target_ = nullptr;
    return target;
  }

  IPmsPdu* take_pdu() override {
    IPmsPdu* pdu = pdu_;
    pdu_ = nullptr;
    return pdu;
  }

  IPmsSnmpTarget* target() override { return target_; }
  IPmsPdu* pdu() override { return pdu_; }

 private:
  IPmsPdu* pdu_ = nullptr;
  IPmsSnmpTarget* target_ = nullptr;
};

// Turns the null of a non-throwing `new` into a result code. Callers name the interface as T, so
// the new object is converted to it on the way in.
template <class T>
T* made(T* object, long* result) {
  pmc_put(result, object != nullptr ? PMC_S_OK : PMC_E_OUTOFMEMORY);
  return object;
}

}  // namespace

// Each of these factories hands over one object, or null with PMC_E_OUTOFMEMORY in `result`.
IPmsPdu* pms_create_pdu(long* result) { return made<IPmsPdu>(new (std::nothrow) CPmsPdu, result); }
IPmsVarBind* pms_create_var_bind(long* result) { return made<IPmsVarBind>(new (std::nothrow) CPmsVarBind, result); }
// fresh() already writes `result`, so made() is not needed here.
IPmsVarBindList* pms_create_var_bind_list(long* result) { return CPmsVarBindList::fresh(result); }
IPmsSnmpPacket* pms_create_snmp_packet(long* result) {
  return made<IPmsSnmpPacket>(new (std::nothrow) CPmsSnmpPacket, result);
}

IPmcPtrList<IPmsPdu>* pms_create_pdu_list(long* result) {
  return made<IPmcPtrList<IPmsPdu>>(new (std::nothrow) CPmcPtrList<IPmsPdu>, result);
}

IPmsSnmpPacketList* pms_create_snmp_packet_list(long* result) {
  return made<IPmsSnmpPacketList>(new (std::nothrow) CPmcPtrList<IPmsSnmpPacket>, result);
}

IPmcPtrList<IPmcNetworkAddress>* pmc_create_network_address_list(long* result) {
  return made<IPmcPtrList<IPmcNetworkAddress>>(new (std::nothrow) CPmcPtrList<IPmcNetworkAddress>, result);
}
