// Winsock is bound by name at run time, so this file sees only the Windows
// types of the headers, not their functions.
#define QV_WINSOCK_NO_NAME_MACROS
#include "win/winsock2.h"
#include "win/ws2tcpip.h"

#include "DeviceOptionControls.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "CstRecords.h"
#include "DataMgr.h"
#include "DriverInfo.h"
#include "HeaderFooterControls.h"
#include "qvplat/text.h"

namespace Kzpf {
namespace {

constexpr uint16_t kRawPort = 9100;
constexpr DWORD kRetrievalTimeoutMs = 3000;
constexpr size_t kMaxReply = 8192;
constexpr UINT kRetrievedText = 30107;
constexpr UINT kNotRetrievedText = 30108;
constexpr int kRetrieveOnButton = 30096;

void ClearNetworkAddress(IDataMgr& data) { data.SetValue(std::string("NetworkAddress"), std::u16string()); }

// Winsock for one query: loaded from the system folder, started, stopped
// and freed when the object goes.
class Winsock {
 public:
  Winsock() {
    WCHAR folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      std::u16string path(folder, length);
      path += u"\\ws2_32.dll";
      module_ = LoadLibraryW(path.c_str());
    }
    if (module_ == nullptr) module_ = LoadLibraryExW(u"ws2_32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    startup = Bind<LPFN_WSASTARTUP>("WSAStartup");
    cleanup = Bind<LPFN_WSACLEANUP>("WSACleanup");
    socket = Bind<LPFN_SOCKET>("socket");
    connect = Bind<LPFN_CONNECT>("connect");
    send = Bind<LPFN_SEND>("send");
    recv = Bind<LPFN_RECV>("recv");
    setsockopt = Bind<LPFN_SETSOCKOPT>("setsockopt");
    closesocket = Bind<LPFN_CLOSESOCKET>("closesocket");
    getaddrinfo = Bind<LPFN_GETADDRINFO>("getaddrinfo");
    freeaddrinfo = Bind<LPFN_FREEADDRINFO>("freeaddrinfo");
    WSADATA data{};
    started_ = module_ != nullptr && !missing_ && startup(MAKEWORD(2, 2), &data) == 0;
  }
  ~Winsock() {
    if (started_) cleanup();
    if (module_ != nullptr) FreeLibrary(module_);
  }
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;
  bool Ready() const { return started_; }

  LPFN_WSASTARTUP startup = nullptr;
  LPFN_WSACLEANUP cleanup = nullptr;
  LPFN_SOCKET socket = nullptr;
  LPFN_CONNECT connect = nullptr;
  LPFN_SEND send = nullptr;
  LPFN_RECV recv = nullptr;
  LPFN_SETSOCKOPT setsockopt = nullptr;
  LPFN_CLOSESOCKET closesocket = nullptr;
  LPFN_GETADDRINFO getaddrinfo = nullptr;
  LPFN_FREEADDRINFO freeaddrinfo = nullptr;

 private:
  template <typename Proc>
  Proc Bind(const char* name) {
    Proc proc = module_ != nullptr ? reinterpret_cast<Proc>(GetProcAddress(module_, name)) : nullptr;
    if (proc == nullptr) missing_ = true;
    return proc;
  }
  HMODULE module_ = nullptr;
  bool missing_ = false;
  bool started_ = false;
};

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The number that starts `text` (digits only); nothing when none does.
std::optional<int> LeadingNumber(const std::string& text) {
  size_t digits = 0;
  while (digits < text.size() && digits < 9 && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  if (digits == 0) return std::nullopt;
  return std::atoi(text.substr(0, digits).c_str());
}

}  // namespace

// ---- Retrieval ------------------------------------------------------------------

DeviceConfiguration ParseDeviceConfiguration(const std::string& reply) {
  DeviceConfiguration config;
  size_t at = 0;
  while (at < reply.size()) {
    size_t end = reply.find('\n', at);
    if (end == std::string::npos) end = reply.size();
    const std::string line = Trim(reply.substr(at, end - at));
    at = end + 1;
    if (line.rfind("IN TRAYS", 0) == 0) {
      const size_t open = line.find('[');
      if (open != std::string::npos) config.inputTrays = LeadingNumber(line.substr(open + 1));
    } else if (line.rfind("MEMORY=", 0) == 0) {
      if (std::optional<int> kilobytes = LeadingNumber(line.substr(7))) config.memoryMegabytes = *kilobytes / 1024;
    }
  }
  return config;
}

bool QueryDeviceConfiguration(const std::string& address, uint16_t port, DWORD timeoutMs, std::string* reply) {
  if (reply == nullptr || address.empty()) return false;
  reply->clear();
  Winsock ws;
  if (!ws.Ready()) return false;
  ADDRINFOA hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOA* found = nullptr;
  const std::string service = std::to_string(port);
  if (ws.getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) return false;
  std::unique_ptr<ADDRINFOA, LPFN_FREEADDRINFO> addresses(found, ws.freeaddrinfo);
  const SOCKET s = ws.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  const DWORD timeout = timeoutMs;
  ws.setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  ws.setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  bool answered = false;
  if (ws.connect(s, addresses->ai_addr, static_cast<int>(addresses->ai_addrlen)) == 0) {
    static const std::string kQuery = "\x1b%-12345X@PJL\r\n@PJL INFO CONFIG\r\n\x1b%-12345X";
    if (ws.send(s, kQuery.data(), static_cast<int>(kQuery.size()), 0) == static_cast<int>(kQuery.size())) {
      char buffer[1024];
      while (reply->size() < kMaxReply) {
        const int got = ws.recv(s, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        reply->append(buffer, static_cast<size_t>(got));
        // The reply ends with a form feed.
        if (reply->find('\f') != std::string::npos) {
          answered = true;
          break;
        }
      }
    }
  }
  ws.closesocket(s);
  if (reply->size() > kMaxReply) reply->resize(kMaxReply);
  return answered && reply->find("@PJL INFO CONFIG") != std::string::npos;
}

std::string CADCInfomationControl::TargetAddress() {
  std::u16string address;
  if (SUCCEEDED(data_.GetValue(std::string("NetworkAddress"), address)) && !address.empty()) {
    return qvplat::ToAnsi(address);
  }
  PrinterInfoBuffer info(data_.GetPrinterHandle(), 2);
  if (!info.Load()) return {};
  const auto* printer = reinterpret_cast<const PRINTER_INFO_2W*>(info.Buffer());
  if (printer == nullptr || printer->pPortName == nullptr) return {};
  const std::u16string port = printer->pPortName;
  if (port.size() <= 3 || qvplat::CompareNoCase(port.substr(0, 3), u"IP_") != 0) return {};
  return qvplat::ToAnsi(port.substr(3));
}

bool CADCInfomationControl::Apply(const DeviceConfiguration& config) {
  bool any = false;
  if (config.inputTrays) {
    any = SUCCEEDED(data_.SetValue(std::string("TrayComposition"),
                                   std::string(*config.inputTrays >= 3 ? "3Tray" : "2Tray"))) ||
          any;
  }
  if (config.memoryMegabytes) {
    // The largest memory option the printer has at least.
    const char* option = *config.memoryMegabytes >= 1024 ? "1024MB" : *config.memoryMegabytes >= 512 ? "512MB" : "256MB";
    any = SUCCEEDED(data_.SetValue(std::string("InstalledMemory"), std::string(option))) || any;
  }
  return any;
}

bool CADCInfomationControl::Retrieve() {
  std::string reply;
  const bool answered = QueryDeviceConfiguration(TargetAddress(), kRawPort, kRetrievalTimeoutMs, &reply);
  if (answered) Apply(ParseDeviceConfiguration(reply));
  if (answered) {
    for (const char* changed : {"CapsOtherChanged", "CapsPapersChanged", "CapsInputBinsChanged", "CapsExtentChanged"}) {
      data_.SetValue(std::string(changed), std::string("On"));
    }
  }
  data_.SetValue(std::string("BiDirectionalCommunication"), std::string(answered ? "On" : "Off"));
  std::u16string text;
  if (!data_.LoadString(answered ? kRetrievedText : kNotRetrievedText, text)) text.clear();
  data_.SetValue(std::string("ADCResult"), text);
  return answered;
}

// ---- Option list ----------------------------------------------------------------

std::vector<std::u16string> CListBox_OptionList::RowTexts(const std::string& option) {
  IDataMgr& data = GetDataMgr();
  std::vector<std::u16string> texts(2);
  if (data.GetOptionDisplayName(GetFeatureName(), option, texts[0])) {
    texts[0].erase(std::remove(texts[0].begin(), texts[0].end(), u'&'), texts[0].end());
  } else {
    texts[0].clear();
  }
  std::string value;
  if (FAILED(data.GetValue(option, value)) || !data.GetOptionDisplayName(option, value, texts[1])) texts[1].clear();
  return texts;
}

void CListBox_OptionList::DrawItemText(DRAWITEMSTRUCT* item) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return;
  const std::string option = binding->GetOptionName(binding->VisibleIndexToIndex(static_cast<int>(item->itemID)));
  if (option.empty()) return;
  const std::vector<std::u16string> texts = RowTexts(option);
  const LONG right = item->rcItem.right;
  SetBkMode(item->hDC, TRANSPARENT);
  RECT column = item->rcItem;
  const UINT format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
  column.left = 1;
  column.right = right / 2;
  DrawTextW(item->hDC, texts[0].c_str(), -1, &column, format);
  column.left = right / 2 + 1;
  column.right = right;
  DrawTextW(item->hDC, texts[1].c_str(), -1, &column, format);
}

void CListBox_OptionList::Refresh() {
  const int state = GetBindingState();
  const bool available = IsAvailable();
  for (HWND window : {GetControlWindow(), GetTitleWindow()}) {
    if (window == nullptr) continue;
    ShowWindow(window, available && state != kStateHidden ? SW_SHOW : SW_HIDE);
    EnableWindow(window, available && state != kStateDisabled && state != kStateHidden);
  }
}

LRESULT CListBox_OptionList::OnCommand(CMsgInfo& msg) {
  if (HIWORD(msg.wParam) == LBN_DBLCLK) return OnItemAction(msg);
  return CListBox::OnCommand(msg);
}

void CListBox_OptionList::UpdateDisplay(uint32_t flags, bool selectionChanged) {
  CListBox::UpdateDisplay(flags, selectionChanged);
  const HWND window = GetControlWindow();
  if (window == nullptr) return;
  InvalidateRect(window, nullptr, TRUE);
  if ((flags & (kChangedFeature | kChangedOptions)) == 0 && !selectionChanged) return;
  if (rowHeight_ == 0) {
    if (HDC dc = GetDC(window)) {
      TEXTMETRICW metrics{};
      GetTextMetricsW(dc, &metrics);
      HDC screen = GetDC(nullptr);
      rowHeight_ = MulDiv(metrics.tmHeight - 3, screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96, 96);
      if (screen != nullptr) ReleaseDC(nullptr, screen);
      ReleaseDC(window, dc);
    }
  }
  RECT client{};
  GetClientRect(window, &client);
  const LRESULT rows = SendMessageW(window, LB_GETCOUNT, 0, 0);
  const bool fits = rowHeight_ <= 0 || rows <= (client.bottom - client.top) / rowHeight_;
  ShowScrollBar(window, SB_VERT, fits ? FALSE : TRUE);
}

LRESULT CListBox_OptionList::OnItemAction(CMsgInfo& msg) {
  if (!GetUIInfo().HasChangePermission() || GetControlWindow() == nullptr) return 0;
  const int row = static_cast<int>(SendMessageW(GetControlWindow(), LB_GETCURSEL, 0, 0));
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return 0;
  const std::string option = binding->GetOptionName(binding->VisibleIndexToIndex(row));
  const bool changed = StepToNextOption(*this, option, true);
  if (changed) {
    msg.PostRefresh();
    InvalidateRect(GetControlWindow(), nullptr, TRUE);
    ClearNetworkAddress(GetDataMgr());
  }
  return changed ? 1 : 0;
}

// ---- Product name, settings to change, defaults ------------------------------------

LRESULT CStaticText_ProductName::Update(CMsgInfo&) {
  if (GetChangeFlags() != 0 && GetControlWindow() != nullptr) {
    PrinterInfoBuffer info(GetUIInfo().GetPrinterHandle(), 2);
    if (info.Load()) {
      const auto* printer = reinterpret_cast<const PRINTER_INFO_2W*>(info.Buffer());
      if (printer != nullptr && printer->pDriverName != nullptr) SetWindowTextW(GetControlWindow(), printer->pDriverName);
    }
    ApplyFont();
  }
  Refresh();
  return 1;
}

LRESULT CComboBox_SettingsToChange::OnCommand(CMsgInfo& msg) {
  if (HIWORD(msg.wParam) == CBN_SELENDOK) ClearNetworkAddress(GetDataMgr());
  return CComboBox::OnCommand(msg);
}

void CComboBox_SettingsToChange::UpdateDisplay(uint32_t flags, bool selectionChanged) {
  CComboBox::UpdateDisplay(flags, selectionChanged);
  OnBindingChanged(flags, selectionChanged);
}

bool CButton_DefaultOptions::ExecuteDefault() {
  IDataMgr& data = GetDataMgr();
  ClearNetworkAddress(data);
  const bool reset = CButton::ExecuteDefault();
  for (const char* feature : {"NormalPaperCreepSize", "ThickPaperCreepSize"}) {
    StringVector defaults;
    if (SUCCEEDED(data.GetFeatureAttribute(feature, "DefaultOption", defaults)) && !defaults.empty()) {
      data.SetValue(std::string(feature), defaults.front());
    }
  }
  CFinalSolutionsInfo solutions;
  if (data.ResolveChange(nullptr, 0, "AllProp", "OPEN", solutions)) {
    for (const auto& pair : solutions.GetSolutions()) data.SetValue(pair.feature, pair.option);
  }
  return reset;
}

// ---- Retrieval controls -------------------------------------------------------------

LRESULT CButton_GetprinterInfomation::OnCommand(CMsgInfo& msg) {
  CADCInfomationControl(GetDialogWindow(), GetDataMgr()).Retrieve();
  const LRESULT result = CButton::OnCommand(msg);
  // The result text shows whatever the button's action did.
  msg.PostRefresh();
  return result;
}

bool CRadioButtons_BiDirectionalCommunication::IsButtonChecked(const std::string& layoutItem) {
  std::u16string library;
  DWORD id = 0;
  if (!GetDataMgr().GetLayoutResource(layoutItem, "Resource", library, id) || GetDialogWindow() == nullptr) return false;
  return IsDlgButtonChecked(GetDialogWindow(), static_cast<int>(id)) == BST_CHECKED;
}

void CRadioButtons_BiDirectionalCommunication::RetrieveDeviceConfiguration() {
  CADCInfomationControl(GetDialogWindow(), GetDataMgr()).Retrieve();
}

LRESULT CRadioButtons_BiDirectionalCommunication::OnCommand(CMsgInfo& msg) {
  if (msg.GetControlID() == kRetrieveOnButton && IsButtonChecked("RBN_D038_BiDirectionalCommunication_On")) {
    RetrieveDeviceConfiguration();
    if (CDspInfo* binding = GetDspInfo()) binding->SyncSelection();
    OnStateChanged(kChangedState, true);
  }
  return CRadioButtons::OnCommand(msg);
}

LRESULT CEdit_ADCResult::InitControl(CMsgInfo& msg) {
  GetDataMgr().SetValue(std::string("ADCResult"), std::u16string());
  applied_ = false;
  return CEditBox::InitControl(msg);
}

}  // namespace Kzpf
