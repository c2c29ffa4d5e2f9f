#include "PosterChecker.h"

#include <cstdlib>

#include "CstDialogMessages.h"
#include "DataMgr.h"
#include "DeviceModelMgr.h"
#include "PaperInfo.h"

namespace Kzpf {
namespace {

constexpr uint32_t kTurnedPoster = 0x0102;
constexpr const char* kWatched[] = {"PaperSize", "OutputPaperSize", "ApplicationZoom",
                                    "SpecifyZoomValue", "PageLayout", "PosterMode"};

std::string Read(IDataMgr& data, const char* feature) {
  std::string value;
  if (FAILED(data.GetValue(std::string(feature), value))) value.clear();
  return value;
}

bool ParseCode(const std::string& text, uint32_t& code) {
  if (text.empty()) return false;
  char* end = nullptr;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const unsigned long value = std::strtoul(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
  if (end == nullptr || *end != 0) return false;
  code = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

int EvaluatePosterGeometry(uint32_t code, SIZE input, SIZE output, int32_t zoom) {
  const int64_t columns = (code >> 8) & 0xFF, rows = code & 0xFF;
  const bool turned = code == kTurnedPoster;
  const int64_t x = columns * 100 * (turned ? output.cy : output.cx);
  const int64_t y = rows * 100 * (turned ? output.cx : output.cy);
  const int64_t dx = x - static_cast<int64_t>(zoom) * input.cx;
  const int64_t dy = y - static_cast<int64_t>(zoom) * input.cy;
  int result = dx < 0 || dy < 0 ? kPosterTooLarge : kPosterFits;
  if (turned) {
    if (dy > 100 * static_cast<int64_t>(output.cx)) result = kPosterSheetsBlank;
  } else if (dx >= 100 * static_cast<int64_t>(output.cx) && dy >= 100 * static_cast<int64_t>(output.cy)) {
    result = kPosterSheetsBlank;
  }
  return result;
}

bool CCstPosterChecker::SaveState(const std::string& feature, const std::string& option) {
  records_.clear();
  if (Read(*data_, "PDLKind") != "KOVA") return true;
  opening_ = feature == "DocProp" && option == "OPEN";
  for (const char* keyword : kWatched) {
    Record record{keyword, {}};
    if (feature == keyword) {
      record.value = option;
    } else if (FAILED(data_->GetValue(record.keyword, record.value))) {
      return false;
    }
    records_.push_back(std::move(record));
  }
  return true;
}

std::string CCstPosterChecker::GetRemembered(const std::string& keyword) const {
  for (const Record& record : records_) {
    if (record.keyword == keyword) return record.value;
  }
  return {};
}

bool CCstPosterChecker::GetImageableSize(const std::string& paper, SIZE& size) {
  std::unique_ptr<CPaperInfo> info = CPaperInfo::Create(data_->GetDeviceModelMgr(), paper);
  if (info == nullptr) return false;
  size.cx = info->PrintableWidth();
  size.cy = info->PrintableLength();
  return true;
}

int CCstPosterChecker::Evaluate() {
  if (Read(*data_, "PDLKind") != "KOVA") return kPosterFits;
  StringVector map;
  uint32_t code = 0;
  if (FAILED(data_->GetOptionAttribute(std::string("PosterMode"), GetRemembered("PosterMode"), std::string("*DdmMap:"),
                                       map)) ||
      map.empty() || !ParseCode(map.front(), code)) {
    return kPosterUnknown;
  }
  if (GetRemembered("PageLayout") != "Poster" || GetRemembered("ApplicationZoom") != "On") return kPosterFits;
  const std::string input = GetRemembered("PaperSize");
  std::string output = GetRemembered("OutputPaperSize");
  if (output == "SameAsPaperSize") output = input;
  const int32_t zoom = std::atoi(GetRemembered("SpecifyZoomValue").c_str());
  SIZE in{}, out{};
  if (!GetImageableSize(input, in) || in.cx <= 0 || in.cy <= 0) return kPosterUnknown;
  if (output == input) {
    out = in;
  } else if (!GetImageableSize(output, out)) {
    return kPosterUnknown;
  }
  return EvaluatePosterGeometry(code, in, out, zoom);
}

void CCstPosterChecker::Check(const std::string& feature, const std::string& option) {
  const int result = Evaluate();
  if (result != kPosterTooLarge && result != kPosterSheetsBlank) return;
  std::u16string libraries;
  data_->GetResourceDllName("String", libraries);
  CstFeatureOptionPairs listed;
  for (const Record& record : records_) {
    if (record.keyword != "PageLayout" && record.keyword != feature) listed.emplace_back(record.keyword, record.value);
  }
  if (result == kPosterTooLarge) {
    if (opening_) {
      CCstMessage_34(data_, libraries, owner_).ShowFor(listed);
    } else {
      CCstMessage_25(data_, libraries, owner_).ShowFor(4129, 4132, feature, option, listed);
    }
  } else if (opening_) {
    CCstMessage_35(data_, libraries, owner_).ShowFor(listed);
  } else {
    CCstMessage_26(data_, libraries, owner_).ShowFor(feature, option, listed);
  }
}

std::unique_ptr<CConstraintAction> CCstHandler_Poster::CreateAction(const std::string& feature,
                                                                    const std::string& option, CWhyCstInfo& why) {
  CheckChange(nullptr, 0, feature, option, why, true);
  return std::make_unique<CConstraintAction_Poster>(why.GetKind());
}

bool CCstHandler_Poster::RunPosterCheck(const std::string& feature, const std::string& option) {
  CCstPosterChecker checker(data_, owner_);
  if (!checker.SaveState(feature, option)) return false;
  checker.Check(feature, option);
  return true;
}

bool CConstraintAction_Poster::Execute(const std::string& feature, const std::string& option,
                                       IDeviceModelMgr* manager, CWhyCstInfo& why, ICstHandler* handler,
                                       CCstMessageCreator* creator) {
  auto* poster = dynamic_cast<CCstHandler_Poster*>(handler);
  if (why.GetReasons().empty() && why.GetSwitches().empty()) {
    if (manager == nullptr || FAILED(manager->SetValue(feature, option))) return false;
    return poster == nullptr || poster->RunPosterCheck(feature, option);
  }
  std::unique_ptr<CConstraintAction> ordinary = CreateConstraintAction(GetKind());
  if (ordinary == nullptr || !ordinary->Execute(feature, option, manager, why, handler, creator)) return false;
  return poster == nullptr || poster->RunPosterCheck(feature, option);
}

}  // namespace Kzpf
