// The window's status variables: read from the status manager into their
// buffers, registered for one message each, refreshed through the printer's
// language monitor under the status programs' polling lock, and each change
// message turned into re-reads and page updates.
#include <cstring>

#include "Internal.h"
#include "qvplat/text.h"

namespace qvstatwin {

const VariableSpec kVariables[kVariableCount] = {
    {u"Port", 516, 0x401, 0},
    {u"PrinterExtStatus", 4, 0x402, 3},
    {u"SpoolerQueue", -1, 0x403, 0},
    {u"SendingJobInfo", 580, 0x404, 0},
    {u"PrintingJobInfo", 584, 0x405, 0},
    {u"PrinterQueue", -1, 0x406, 0},
    {u"PrinterBinConfig", -1, 0x407, 0},
    {u"PrinterOptConfig", -1, 0x408, 0},
    {u"UserAuthority", 4, 0x409, 0},
    {u"PrinterName", 520, 0x40A, 0},
    {u"CurrentStatus", 24, 0x40B, 3},
    {u"CompulsivePolling", 4, 0x40C, 0},
    {u"LMStatus", 4, 0x40D, 0},
    {u"TonerRemain", 4, 0x40E, 0},
    {u"ErrCoverOpen", 4, 0x411, 0},
    {u"ErrPaperJam", 4, 0x412, 0},
    {u"ErrSupplies", 4, 0x413, 0},
    {u"ErrPeriodicChange", 4, 0x414, 0},
    {u"CurrentFeeder", 4, 0x416, 0},
    {u"ErrNoPaper2", 8, 0x417, 0},
    // The monitor publishes the service tag as 32 bytes of single-byte text.
    {u"ServiceTag", 32, 0x418, 3},
    {u"DisplayLang", 4, 0x419, 3},
    {u"ErrHWError", 4, 0x41A, 0},
    {u"ErrHWErrorDetail", 4, 0x41B, 0},
    {u"DualLM", 4, 0x41C, 0},
    {u"SpoolerStatus", 4, 0x41D, 3},
    {u"DrumRemain", 4, 0x428, 0},
    {u"ErrSupplies2", 4, 0x429, 0},
    {u"ErrConsumables", 4, 0x42A, 0},
    {u"ErrJamZone", 4, 0x42B, 0},
};

int VariableOfMessage(UINT message) {
  for (int i = 0; i < kVariableCount; ++i)
    if (kVariables[i].message == message) return i;
  return -1;
}

uint32_t Context::Dword(int var) const {
  const Variable& v = vars[var];
  return v.value.size() >= 4 ? ReadLe32(v.value.data()) : 0;
}

const BYTE* Context::Bytes(int var, size_t* size) const {
  *size = vars[var].value.size();
  return vars[var].value.empty() ? nullptr : vars[var].value.data();
}

StatusWords Context::Words() const {
  const Variable& v = vars[kCurrentStatus];
  return WordsOf(v.value.data(), v.value.size());
}

int ReadVariable(Context* c, int var) {
  if (!c->get || !c->manager) return 1;
  const VariableSpec& spec = kVariables[var];
  Variable& v = c->vars[var];
  int rc = 1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD size = spec.size < 0 ? 0 : static_cast<DWORD>(spec.size);
    if (spec.size < 0) {
      rc = c->get(c->manager, spec.name, nullptr, 0, &size);
      if (rc != QVSRM_OK && rc != QVSRM_E_NOBUFFER && rc != QVSRM_E_MOREDATA) {
        if (!v.read) v.value.assign(4, 0), v.read = true;
        continue;
      }
      // A size the manager reports is taken only as far as a sane value goes.
      if (size > (1u << 20)) size = 1u << 20;
    }
    std::vector<BYTE> buffer(size, 0);
    DWORD got = size;
    rc = size ? c->get(c->manager, spec.name, buffer.data(), size, &got) : QVSRM_OK;
    // A variable that was never read gives its readers zeros.
    if (!v.read) v.value.assign(size, 0), v.read = true;
    if (rc == QVSRM_OK) {
      // A shorter value is kept at its own length: nothing past it is read.
      if (got < buffer.size()) buffer.resize(got);
      if (spec.size >= 0) buffer.resize(static_cast<size_t>(spec.size), 0);
      v.value = std::move(buffer);
      return 0;
    }
  }
  return rc;
}

void EnsureRead(Context* c, int var) {
  if (!c->vars[var].read) ReadVariable(c, var);
}

int RegisterGroup(Context* c) {
  if (!c->notifyGroup) return 1;
  std::u16string names;
  UINT messages[kVariableCount];
  for (int i = 0; i < kVariableCount; ++i) {
    names += kVariables[i].name;
    names += u";";
    messages[i] = kVariables[i].message;
  }
  names.pop_back();
  if (c->groups[1]) c->kill(c->manager, c->groups[1]), c->groups[1] = 0;
  return c->notifyGroup(c->manager, kVariableCount, names.c_str(), c->main, messages, &c->groups[1]);
}

void UnregisterAll(Context* c) {
  for (QVSRM_HANDLE& g : c->groups)
    if (g && c->kill) c->kill(c->manager, g), g = 0;
}

int RequestRefresh(Context* c, int kind) {
  if (!c->request || !c->manager) return 0;
  if (!c->pollingMutex) c->pollingMutex = CreateMutexW(nullptr, FALSE, u"QVSTATPROV:PollingMutex");
  if (!c->pollingMutex) return 0;
  DWORD w = WaitForSingleObject(c->pollingMutex, 0);
  if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED) return 0;
  std::u16string names;
  for (const VariableSpec& v : kVariables)
    if (v.refresh & kind) names += std::u16string(v.name) + u";";
  if (names.empty()) {
    ReleaseMutex(c->pollingMutex);
    return 1;
  }
  names.pop_back();
  c->refreshPending = true;
  int rc = c->request(c->manager, u"RefreshStatus", names.c_str(), static_cast<DWORD>((names.size() + 1) * 2),
                      c->main, kRefreshDone, &c->refreshRequest);
  if (rc != QVSRM_OK) {
    c->refreshPending = false;
    ReleaseMutex(c->pollingMutex);
  } else if (c->main) {
    SetTimer(c->main, kRefreshLimitTimer, c->refreshLimitMs, nullptr);
  }
  return rc == QVSRM_OK ? 0 : rc;
}

void EndRefresh(Context* c) {
  if (c->main) KillTimer(c->main, kRefreshLimitTimer);
  if (c->refreshRequest && c->response) {
    int result = 0;
    c->response(c->manager, c->refreshRequest, &result);
  }
  c->refreshRequest = 0;
  if (c->refreshPending && c->pollingMutex) ReleaseMutex(c->pollingMutex);
  c->refreshPending = false;
}

bool MonitorBusy(const Context* c) { return (c->Dword(kLMStatus) & 1) || (c->Dword(kCompulsivePolling) & 1); }

namespace {

std::u16string PortName(const Context* c) {
  size_t size = 0;
  const BYTE* p = c->Bytes(kPort, &size);
  std::u16string name;
  for (size_t at = 4; p && at + 1 < size; at += 2) {
    char16_t ch = static_cast<char16_t>(ReadLe16(p + at));
    if (!ch) break;
    name.push_back(ch);
  }
  return name;
}

}  // namespace

void CheckAvailability(Context* c) {
  ReadVariable(c, kPort);
  ReadVariable(c, kPrinterExtStatus);
  ReadVariable(c, kDualLM);
  c->availability = Availability(PortName(c), c->Dword(kPrinterExtStatus), c->Words(), c->Dword(kDualLM));
  if (c->main && IsWindowVisible(c->main)) {
    if (c->availability == 0) {
      if ((c->Words()[3] & 8) && (c->Dword(kDualLM) & 1)) CloseStatusWindow(c->main, 0);
      else SendMessageW(c->main, WM_CLOSE, 0, 0);
    } else {
      EvaluateTonerAlert(c, 1);
    }
  }
  if (c->tonerAlert && IsWindowVisible(c->tonerAlert) && c->availability != 1)
    SendMessageW(c->tonerAlert, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void SelectRow(Context* c) {
  c->current = SelectStatusRow(c->Words(), c->jobs.userTotal.now > 0);
}

bool UpdateJobCounts(Context* c, int var) {
  if (ReadVariable(c, var) != 0) return false;
  size_t size = 0;
  const BYTE* value = c->Bytes(var, &size);
  c->jobs.Update(var == kPrinterQueue, CountQueue(value, size, c->user));
  return true;
}

std::u16string ServiceTagOf(Context* c) {
  EnsureRead(c, kServiceTag);
  size_t size = 0;
  const BYTE* p = c->Bytes(kServiceTag, &size);
  std::string bytes;
  for (size_t i = 0; p && i < size && p[i]; ++i) bytes.push_back(static_cast<char>(p[i]));
  std::u16string tag = qvplat::FromAnsi(bytes);
  return ValidServiceTag(tag) ? tag : std::u16string();
}

namespace {

bool RowIn(uint16_t row, std::initializer_list<uint16_t> rows) {
  for (uint16_t r : rows)
    if (r == row) return true;
  return false;
}
constexpr std::initializer_list<uint16_t> kPaperRows = {18, 19, 26, 27};
constexpr std::initializer_list<uint16_t> kSupplyRows = {11, 12, 16, 35, 36};

void TonerAlertByVisibility(Context* c) {
  EvaluateTonerAlert(c, IsWindowVisible(c->main) ? 1 : 4);
}

void QueueChanged(Context* c, int var) {
  if (UpdateJobCounts(c, var)) {
    c->previous = c->current;
    PlayAlertSound(c, 1);
    RunPopUpRules(c);
  }
  if (c->jobs.total.now == 0) c->suppression = 0;
  else if (c->jobs.userTotal.now == 0) c->suppression &= ~1u;
}

}  // namespace

LRESULT DispatchStatusMessage(HWND w, UINT message, WPARAM wParam, LPARAM lParam, Context* c) {
  const uint16_t row = c->current;
  switch (message) {
    case 0x401:
      ReadVariable(c, kPort);
      EnsureRead(c, kLMStatus);
      EnsureRead(c, kCompulsivePolling);
      if (MonitorBusy(c)) {
        CheckAvailability(c);
      } else if (!c->refreshPending) {
        RequestRefresh(c, 1);
        CheckAvailability(c);
      }
      return 0;
    case 0x402:
    case 0x41D:
      ReadVariable(c, message == 0x402 ? kPrinterExtStatus : kSpoolerStatus);
      CheckAvailability(c);
      return 0;
    case 0x403:
      QueueChanged(c, kSpoolerQueue);
      return 0;
    case 0x406:
      QueueChanged(c, kPrinterQueue);
      return 0;
    case 0x404:
      ReadVariable(c, kSendingJobInfo);
      return 0;
    case 0x405:
      ReadVariable(c, kPrintingJobInfo);
      ShowPrintingDocument(c);
      return 0;
    case 0x407:
      ReadVariable(c, kPrinterBinConfig);
      UpdateConfiguration(c);
      UpdatePaperSources(c);
      RepaintPicture(c);
      return 0;
    case 0x408:
      ReadVariable(c, kPrinterOptConfig);
      UpdateConfiguration(c);
      RepaintPicture(c);
      return 0;
    case 0x409:
      ReadVariable(c, kUserAuthority);
      if (!(c->Dword(kUserAuthority) & 1) && IsWindowVisible(c->main)) CloseStatusWindow(c->main, 1);
      return 0;
    case 0x40A: {
      std::u16string old = c->printer;
      ReadVariable(c, kPrinterName);
      size_t size = 0;
      const BYTE* p = c->Bytes(kPrinterName, &size);
      std::u16string name;
      for (size_t at = 0; p && at + 1 < size && name.size() < 259; at += 2) {
        char16_t ch = static_cast<char16_t>(ReadLe16(p + at));
        if (!ch) break;
        name.push_back(ch);
      }
      if (name.empty() || name == old) return 0;
      c->printer = name;
      std::u16string title = LoadText(c, IDS_TITLE);
      size_t at = title.find(u"%s");
      if (at != std::u16string::npos) title.replace(at, 2, name);
      SetWindowTextW(c->main, title.c_str());
      if (c->tonerAlert) SetWindowTextW(c->tonerAlert, name.c_str());
      MovePrinterSettings(c, old);
      return 0;
    }
    case 0x40B: {
      StatusWords kept = c->Words();
      c->previous = c->current;
      ReadVariable(c, kCurrentStatus);
      SelectRow(c);
      if ((kept[3] ^ c->Words()[3]) & 8) {
        EnsureRead(c, kLMStatus);
        EnsureRead(c, kCompulsivePolling);
        if (!MonitorBusy(c)) {
          if (c->refreshPending) return 0;
          RequestRefresh(c, 2);
        }
      }
      c->jobs.Advance();
      const bool changed = c->current != c->previous;
      if (changed) {
        UpdateStatusTexts(c);
        if (RowIn(c->current, kPaperRows) || RowIn(c->previous, kPaperRows)) UpdatePaperSources(c);
      }
      RepaintPicture(c);
      if (changed) {
        PlayAlertSound(c, 2);
        RunPopUpRules(c);
      }
      // The pages follow the row (the panel and the picture go with it).
      return 0;
    }
    case 0x40C:
      ReadVariable(c, kCompulsivePolling);
      return 0;
    case 0x40D:
      ReadVariable(c, kLMStatus);
      return 0;
    case 0x40E:
      ReadVariable(c, kTonerRemain);
      ClassifyTonerLevels(c);
      UpdateTonerRows(c);
      if (row == kRowPrinting || row == kRowReady) UpdateStatusTexts(c);
      TonerAlertByVisibility(c);
      BuildOrderString(c, true);
      if (c->tonerAlert && IsWindowVisible(c->tonerAlert))
        InvalidateRect(GetDlgItem(c->tonerAlert, IDC_ALERT_ICON), nullptr, TRUE);
      return 0;
    case 0x411:
    case 0x412:
    case 0x42B:
      ReadVariable(c, message == 0x411 ? kErrCoverOpen : message == 0x412 ? kErrPaperJam : kErrJamZone);
      RepaintPicture(c);
      return 0;
    case 0x413:
      ReadVariable(c, kErrSupplies);
      ClassifyTonerLevels(c);
      UpdateTonerRows(c);
      if (RowIn(row, kSupplyRows)) UpdateStatusTexts(c), RepaintPicture(c);
      if (row == kRowPrinting || row == kRowReady) UpdateStatusTexts(c);
      TonerAlertByVisibility(c);
      return 0;
    case 0x414:
      ReadVariable(c, kErrPeriodicChange);
      if (RowIn(row, kSupplyRows)) UpdateStatusTexts(c), RepaintPicture(c);
      return 0;
    case 0x416:
      if (RowIn(row, kPaperRows)) UpdatePaperSources(c), RepaintPicture(c);
      return 0;
    case 0x417:
      if (RowIn(row, kPaperRows)) UpdateStatusTexts(c), UpdatePaperSources(c), RepaintPicture(c);
      return 0;
    case 0x418:
      ReadVariable(c, kServiceTag);
      return 0;
    case 0x419:
      ReadVariable(c, kDisplayLang);
      return 0;
    case 0x41A:
    case 0x41B:
      ReadVariable(c, message == 0x41A ? kErrHWError : kErrHWErrorDetail);
      UpdateStatusTexts(c);
      return 0;
    case 0x41C:
      ReadVariable(c, kDualLM);
      return 0;
    case 0x428:
      ReadVariable(c, kDrumRemain);
      ClassifyDrumLevels(c);
      if (row == kRowPrinting || row == kRowReady) UpdateStatusTexts(c);
      TonerAlertByVisibility(c);
      BuildOrderString(c, true);
      return 0;
    case 0x429:
      ReadVariable(c, kErrSupplies2);
      ClassifyDrumLevels(c);
      UpdateDrumRows(c);
      if (RowIn(row, {11, 12, 13, 16, 35, 36})) UpdateStatusTexts(c), RepaintPicture(c);
      if (row == kRowPrinting || row == kRowReady) UpdateStatusTexts(c);
      TonerAlertByVisibility(c);
      return 0;
    case 0x42A:
      ReadVariable(c, kErrConsumables);
      UpdateWasteBox(c);
      if (RowIn(row, {11, 12, 16, 17, 35, 36})) UpdateStatusTexts(c), RepaintPicture(c);
      if (row == kRowPrinting || row == kRowReady) UpdateStatusTexts(c);
      TonerAlertByVisibility(c);
      return 0;
    case kRefreshDone:
      EndRefresh(c);
      [[fallthrough]];
    case kPollDone:
      PostMessageW(w, 0x40E, wParam, lParam);
      PostMessageW(w, 0x407, wParam, lParam);
      PostMessageW(w, 0x40B, wParam, lParam);
      return 0;
    default:
      return DefWindowProcW(w, message, wParam, lParam);
  }
}

}  // namespace qvstatwin
