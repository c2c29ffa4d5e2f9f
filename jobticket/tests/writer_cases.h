// The table of writer cases shared by the writer test files: a writer run
// as the maker runs it, over settings and job data, and the lines expected.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "JclWriters.h"
#include "JobAttributeTable.h"
#include "fake_settings.h"
#include "fresh_machine.h"

namespace jobtest {

using namespace Kzpf;

using Runner = std::string (*)(FakeSettings&, JobAttributeTable&, int32_t);

// The one object is shared by the test files that include this header, and Run passes its address,
// so an expected line with a job number in it must be built from 7 and 3.
inline const JclJobNumbers kNumbers{7, 3};

// Each Run<W> has the signature of Runner, so a case table can hold the writer to test as a plain
// function pointer.
template <class W>
std::string Run(FakeSettings& settings, JobAttributeTable& table, int32_t kind) {
  return jobtest::RunWriter<W>(settings, table, kind, &kNumbers);
}

struct WriterCase {
  const char* name;
  Runner run;
  int32_t kind;
  const char* jobType;  // entry 17; null leaves it absent
  std::vector<std::pair<std::string, std::string>> settings;
  std::string expected;
  // Empty unless a case sets it, so test it before the call: calling an empty std::function throws
  // std::bad_function_call.
  std::function<void(FakeSettings&, JobAttributeTable&)> prepare = nullptr;
};

class Writers : public qvtest::FreshMachine, public ::testing::WithParamInterface<WriterCase> {};

constexpr int32_t kPs = kPdlPostScript;
constexpr int32_t kPcl = kPdlPcl;
constexpr int32_t kKova = kPdlKova;
constexpr int32_t kRhdl = kPdlRhdl;
inline const std::pair<std::string, std::string> kCsr{"pfsst_PostScript", "CSRDecomp"};
inline const std::pair<std::string, std::string> kMorvanePf{"pfsst_DevicePF", "Morvane"};
inline const std::pair<std::string, std::string> kOtherPf{"pfsst_DevicePF", "Tarn"};
inline const std::pair<std::string, std::string> kManual1{"pfsst_ManualDuplex", "True"};

// The lambda captures its arguments by value because it is stored in a case and called after this
// function has returned; a reference would dangle by then.
inline auto Entry(int entry, std::string text) {
  return [entry, text](FakeSettings&, JobAttributeTable& table) { JobAttributeTableSetText(&table, entry, text); };
}
inline auto PagesPerSheet(uint16_t pages) {
  return [pages](FakeSettings&, JobAttributeTable& table) {
    JobAttributeTableSetShort(&table, kJobAttrPagesPerSheet, pages);
  };
}
inline auto Hidden(std::string feature) {
  return [feature](FakeSettings& settings, JobAttributeTable&) { settings.hidden.insert(feature); };
}


}  // namespace jobtest
