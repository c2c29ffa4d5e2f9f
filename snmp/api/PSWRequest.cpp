/*
 * Turns an endpoint and OID texts into one GET, walk or SET on a framework request object. Each
 * exchange function gets a fresh request from open_request, adds its objects and runs the
 * exchange, so nothing is shared between calls. For a walk, the replies are collected in a list
 * that rows_of and cell_of copy into plain strings and numbers, which leaves the rows independent
 * of the framework's objects. The OID functions at the end work on text alone.
 */
#include "PSWRequest.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "CPmcAutoPtr.h"
#include "IPmcGetData.h"
#include "IPmsPdu.h"
#include "IPmsValue.h"
#include "PSWText.h"
#include "PmcLog.h"

void psw_log_step(const char* step, long code) {
  pmc_log_write("PSW", PMC_LOG_ERROR, "%s : %ld", step, code);
}

namespace {

using GetData = CPmcAutoPtr<IPmcGetData>;

// `request` may be set even when an error is returned, so callers go by the code and not by the
// pointer.
long open_request(const PSWEndpoint& ep, GetData& request) {
  long result = PMC_S_OK;
  request = pmc_create_get_data(&result);
  if (!request) {
    // A missing object must not be returned with a success code, or the caller would go on to use
    // a null request.
    if (result == PMC_S_OK) result = PMC_E_OUTOFMEMORY;
    psw_log_step("pmc_create_get_data()", result);
    return result;
  }
  if (ep.community != nullptr) {
    result = request->set_community(ep.community);
    if (result != PMC_S_OK) {
      psw_log_step("pGetData->set_community()", result);
      return result;
    }
  }
  result = request->init(ep.address, ep.kind, ep.port, ep.version, ep.user, ep.security_level, ep.auth_protocol,
                         ep.priv_protocol, ep.auth_passphrase, ep.priv_passphrase, ep.context_name, ep.timeout_ms,
                         ep.retries, ep.max_size);
  if (result != PMC_S_OK) psw_log_step("pGetData->init()", result);
  return result;
}

// Copies one variable into a cell, trying each reading in turn; a reading that fails leaves its
// default or the converter's own value and does not stop the others.
PSWCell cell_of(IPmsVarBind* binding) {
  PSWCell cell;
  if (IPmsOid* oid = binding->oid()) {
    unsigned length = 0;
    const unsigned char* bytes = pms_oid_value(oid)->get_bytes(&length, nullptr);
    if (bytes != nullptr) cell.oid.assign(reinterpret_cast<const char*>(bytes), length);
  }
  IPmsValue* value = binding->value();
  if (value == nullptr) return cell;
  cell.type = value->type();
  long err = PMC_S_OK;
  cell.as_int = value->to_int(&err);
  // The code is reset before each conversion so that one failure does not count against the next.
  // The signed reading is kept whatever its code; the unsigned one falls back to 0.
  err = PMC_S_OK;
  unsigned u = value->to_uint(&err);
  cell.as_uint = err == PMC_S_OK ? u : 0;
  err = PMC_S_OK;
  if (IPmcString* text = value->to_text_string(&err)) {
    if (err == PMC_S_OK) {
      cell.has_text = true;
      // An empty text still sets has_text, which tells it apart from a value without a text form.
      if (text->length() != 0) cell.text.assign(reinterpret_cast<const char*>(text->data()), text->length());
    }
    // Released outside the check, so a text that came with an error code is not leaked.
    text->release();
  }
  return cell;
}

// Appends to `rows` without clearing it. A reply without variables still adds an empty row, so
// there is one row per reply.
void rows_of(IPmcPtrList<IPmsPdu>* list, std::vector<PSWRow>* rows) {
  IPmcPtrListIterator* it = list->create_iterator(nullptr);
  if (it == nullptr) return;
  for (IPmsPdu* pdu; (pdu = list->get(it)) != nullptr; list->next(it)) {
    PSWRow row;
    if (IPmsVarBindList* bindings = pdu->bindings()) {
      for (unsigned i = 0; i < bindings->count(); ++i)
        if (IPmsVarBind* binding = bindings->at(i)) row.push_back(cell_of(binding));
    }
    rows->push_back(std::move(row));
  }
  list->release_iterator(it);
}

}  // namespace

long psw_read_text(const PSWEndpoint& endpoint, const char* oid, bool instance_zero, char* out, size_t size) {
  GetData request;
  long result = open_request(endpoint, request);
  if (result != PMC_S_OK) return result;
  result = request->add_oid_string(oid, instance_zero);
  if (result != PMC_S_OK) {
    psw_log_step("pGetData->add_oid_string()", result);
    return result;
  }
  // get_value_string takes no size, so it writes to a full-size buffer first and the result is
  // then cut to the caller's field. On failure `out` is left as it was.
  char buffer[PMC_GET_DATA_TEXT_SIZE] = {};
  result = request->get_value_string(buffer);
  if (result != PMC_S_OK) return result;
  psw_copy_text(out, buffer, size);
  return PMC_S_OK;
}

long psw_read_int(const PSWEndpoint& endpoint, const char* oid, bool instance_zero, int* out) {
  GetData request;
  long result = open_request(endpoint, request);
  if (result != PMC_S_OK) return result;
  result = request->add_oid_string(oid, instance_zero);
  if (result != PMC_S_OK) {
    psw_log_step("pGetData->add_oid_string()", result);
    return result;
  }
  return request->get_value_integer(out);
}

long psw_walk(const PSWEndpoint& endpoint, const std::vector<const char*>& columns, std::vector<PSWRow>* rows) {
  // An empty column list must be refused here because columns.front() is used below.
  if (columns.empty() || rows == nullptr) return PMC_E_INVALIDARG;
  GetData request;
  long result = open_request(endpoint, request);
  if (result != PMC_S_OK) return result;
  for (const char* column : columns) {
    result = request->add_oid_string(column, false);
    if (result != PMC_S_OK) {
      psw_log_step("pGetData->add_oid_string()", result);
      return result;
    }
  }
  CPmcAutoPtr<IPmcPtrList<IPmsPdu>> list(pms_create_pdu_list(&result));
  if (!list) {
    if (result == PMC_S_OK) result = PMC_E_OUTOFMEMORY;
    psw_log_step("pms_create_pdu_list()", result);
    return result;
  }
  // The first column is given as the root that bounds the walk.
  result = request->get_data(list.get(), columns.front());
  // The replies that arrived before a failure still count.
  rows_of(list.get(), rows);
  if (result != PMC_S_OK) psw_log_step("pGetData->get_data()", result);
  return result;
}

long psw_set_int(const PSWEndpoint& endpoint, const char* oid, const char* instance, int value) {
  GetData request;
  long result = open_request(endpoint, request);
  if (result != PMC_S_OK) return result;
  result = request->add_oid_value(oid, instance, value);
  if (result != PMC_S_OK) {
    psw_log_step("pGetData->add_oid_string()", result);
    return result;
  }
  result = request->set_data();
  if (result != PMC_S_OK) psw_log_step("pGetData->set_data()", result);
  return result;
}

// "1.3.6" gives {1, 3, 6}; an empty text is valid and gives no numbers. On false, `ids` may hold
// the part read so far: "1.x" leaves {1}.
bool psw_parse_oid(const std::string& text, std::vector<unsigned>* ids) {
  ids->clear();
  if (text.empty()) return true;
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end) {
    if (*p < '0' || *p > '9') return false;
    unsigned long long value = 0;
    while (p < end && *p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<unsigned>(*p - '0');
      // Tested after every digit, so the 64-bit value cannot overflow: 4294967295 passes,
      // 4294967296 is refused.
      if (value > 0xFFFFFFFFull) return false;
      ++p;
    }
    ids->push_back(static_cast<unsigned>(value));
    if (p == end) break;
    // Refuses a trailing dot, as in "1."; a doubled one, as in "1..3", fails the digit test of the
    // next round.
    if (*p != '.' || p + 1 == end) return false;
    ++p;
  }
  return true;
}

bool psw_oid_suffix(const std::string& oid, const char* prefix, std::vector<unsigned>* suffix) {
  std::vector<unsigned> all, head;
  if (!psw_parse_oid(oid, &all) || !psw_parse_oid(prefix, &head) || all.size() < head.size()) return false;
  for (size_t i = 0; i < head.size(); ++i)
    if (all[i] != head[i]) return false;
  suffix->assign(all.begin() + static_cast<std::ptrdiff_t>(head.size()), all.end());
  return true;
}
