#include "MiniGdi.h"

#include <cmath>
#include <string>

#include "DeviceModelMgr.h"

namespace Kzpf {

namespace {

// The innermost graphics context alive on this thread; each names the one
// made before it. A plain pointer: a thread-local object with a destructor
// would keep the plug-in module mapped after its last FreeLibrary until the
// thread ends, and the process's exit would then unmap it while its own exit
// handlers run.
thread_local CGraphics* t_innermost = nullptr;

}  // namespace

bool IsMiniGdiStarted() { return t_innermost != nullptr; }

CDC* MiniGdiCurrentDC() { return t_innermost != nullptr ? t_innermost->GetDC() : nullptr; }

GDIInfo::GDIInfo() {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return;
  logPixelsX = GetDeviceCaps(screen, LOGPIXELSX);
  logPixelsY = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
}

std::unique_ptr<IXDriver> CPaintDC::CreateDriver() { return std::make_unique<CXDriverDisp>(); }

std::unique_ptr<IXDriver> CPrintDC::CreateDriver() {
  std::string kind;
  if (GetManager() == nullptr || FAILED(GetManager()->GetValue(std::string("PDLKind"), kind))) kind.clear();
  std::unique_ptr<CXDriver> driver;
  if (kind == "PS") {
    driver = std::make_unique<CXDriverPS>();
  } else if (kind == "PCL") {
    driver = std::make_unique<CXDriverPCL>();
  } else {
    return nullptr;
  }
  driver->SetOutput(GetOutput());
  return driver;
}

void CXDriver::SetOutput(PageBufferHolder* holder) {
  output_ = holder;
  if (output_ != nullptr) output_->data.clear();
}

bool CXDriver::WriteBytes(const void* data, size_t length) {
  if (output_ != nullptr && data != nullptr && length != 0) {
    const auto* bytes = static_cast<const BYTE*>(data);
    output_->data.insert(output_->data.end(), bytes, bytes + length);
  }
  return true;
}

bool CXDriver::WriteString(const std::string& text) { return WriteBytes(text.data(), text.size()); }

CGraphics::CGraphics(CDC* dc) : dc_(dc), outer_(t_innermost) {
  t_innermost = this;
  if (dc_ == nullptr) return;
  driver_ = dc_->CreateDriver();
  block_ = DeviceBlock{dc_->GetManager(), dc_->GetDevmode(), dc_->GetHdc()};
  if (driver_ != nullptr) driver_->GetResolution(block_, &resolutionX, &resolutionY);
}

CGraphics::~CGraphics() {
  if (driver_ != nullptr) driver_->Finish();
  // Contexts end in the reverse order they were made; one that ends out of
  // order leaves the others started.
  for (CGraphics** link = &t_innermost; *link != nullptr; link = &(*link)->outer_) {
    if (*link == this) {
      *link = outer_;
      break;
    }
  }
}

bool CGraphics::Combine(const XFORM& operation) {
  XFORM result{};
  if (!CombineTransform(&result, &worldTransform, &operation)) return false;
  worldTransform = result;
  return true;
}

bool CGraphics::Scale(float sx, float sy) {
  if (sx == 0 || sy == 0) return false;
  return Combine(XFORM{sx, 0, 0, sy, 0, 0});
}

bool CGraphics::Translate(float dx, float dy) { return Combine(XFORM{1, 0, 0, 1, dx, dy}); }

bool CGraphics::Rotate(float degrees) {
  // Any angle, taken mod 360, so a negative one turns the other way round.
  const double turn = std::fmod(static_cast<double>(degrees), 360.0) * 3.14159265358979323846 / 180.0;
  const auto c = static_cast<float>(std::cos(turn));
  const auto s = static_cast<float>(std::sin(turn));
  return Combine(XFORM{c, s, -s, c, 0, 0});
}

void CGraphics::ToDevice(const std::vector<PathPoint>& points) {
  work_ = points;
  if (dc_ == nullptr || work_.empty()) return;
  std::vector<POINT> xy(work_.size());
  for (size_t i = 0; i < work_.size(); ++i) xy[i] = {work_[i].x, work_[i].y};
  HDC hdc = dc_->GetHdc();
  SetGraphicsMode(hdc, GM_ADVANCED);
  XFORM saved{1, 0, 0, 1, 0, 0};
  GetWorldTransform(hdc, &saved);
  SetWorldTransform(hdc, &worldTransform);
  LPtoDP(hdc, xy.data(), static_cast<int>(xy.size()));
  SetWorldTransform(hdc, &saved);
  SetGraphicsMode(hdc, GM_COMPATIBLE);
  for (size_t i = 0; i < work_.size(); ++i) {
    work_[i].x = xy[i].x;
    work_[i].y = xy[i].y;
  }
}

}  // namespace Kzpf
