// What the data manager adds to plain forwarding: the "UsedPSMemory"
// pseudo-feature written to the core driver, bitmap and icon attributes
// split and their selector macros resolved, option changes through
// constraint actions, the string libraries of texts, and the getters that
// redirect whole groups of operations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "ConstraintAction.h"
#include "CstMessageCreator.h"
#include "DataMgr.h"
#include "FakeCstHandler.h"
#include "LayoutHandler.h"
#include "MockDeviceModelMgr.h"

using namespace Kzpf;
using ::testing::_;
using ::testing::DoAll;
using ::testing::ElementsAre;
using ::testing::Return;
using ::testing::SetArgReferee;

namespace {

using Strings = std::vector<std::string>;

// The core driver's UI callback, recording each SetOptions call.
class RecordingCoreUI : public IPrintCoreUI2 {
 public:
  // One SetOptions call as it arrived. The two pointers are kept for comparing addresses; what
  // result points at may be gone once the call has returned, so it must not be read through this
  // record.
  struct Call {
    POEMUIOBJ object;
    DWORD flags;
    std::string bytes;  // the whole list, zeros included
    DWORD* result;
  };

  HRESULT STDMETHODCALLTYPE SetOptions(POEMUIOBJ object, DWORD flags, PCSTR list, DWORD size,
                                       PDWORD result) override {
    // The size is passed on because the list has zeros inside it. Built from the pointer alone,
    // the string would end at the first zero and hold just the keyword.
    calls.push_back(Call{object, flags, std::string(list, size), result});
    // The result word is filled even when answer is a failure, so a test that sets answer must not
    // take a written word as a sign of success.
    if (result != nullptr) *result = SETOPTIONS_RESULT_CONFLICT_RESOLVED;
    return answer;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The fixture owns this object as a plain member, so the count is a constant and Release deletes
  // nothing.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // From here down the methods refuse with E_NOTIMPL and record nothing. Data manager code that
  // took one of these routes instead of SetOptions would get a failure and leave calls empty.
  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID, PCSTR, PVOID, DWORD, PDWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DrvUpgradeRegistrySetting(HANDLE, PCSTR, PCSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvUpdateUISetting(PVOID, PVOID, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOptions(POEMUIOBJ, DWORD, PCSTR, DWORD, PSTR, DWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumConstrainedOptions(POEMUIOBJ, DWORD, PCSTR, PSTR, DWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE WhyConstrained(POEMUIOBJ, DWORD, PCSTR, PCSTR, PSTR, DWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetGlobalAttribute(POEMUIOBJ, DWORD, PCSTR, PDWORD, PBYTE, DWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetFeatureAttribute(POEMUIOBJ, DWORD, PCSTR, PCSTR, PDWORD, PBYTE, DWORD,
                                                PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetOptionAttribute(POEMUIOBJ, DWORD, PCSTR, PCSTR, PCSTR, PDWORD, PBYTE, DWORD,
                                               PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumFeatures(POEMUIOBJ, DWORD, PSTR, DWORD, PDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumOptions(POEMUIOBJ, DWORD, PCSTR, PSTR, DWORD, PDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QuerySimulationSupport(HANDLE, DWORD, PBYTE, DWORD, PDWORD) override {
    return E_NOTIMPL;
  }

  std::vector<Call> calls;
  // Returned by each later SetOptions call until a test changes it; the call is recorded either
  // way.
  HRESULT answer = S_OK;
};

// Records what the texts were asked of.
class RecordingResources : public IResourceHandler {
 public:
  HMODULE LoadModule(const std::u16string&, DWORD, const WCHAR*) override { return nullptr; }
  void SetResourceFolder(const std::u16string&) override {}
  // The text carries the number as a single character, so 3 gives "default 3". Numbers above 9
  // would run past the digits.
  bool LoadDefaultDllString(CDeviceDescription_PlugIn* description, DWORD number, std::u16string* out) override {
    defaultDescription = description;
    *out = u"default " + std::u16string(1, static_cast<char16_t>(u'0' + number));
    return true;
  }
  // Keeps the list text as received, in call order; the string number is not recorded.
  bool LoadStringFromList(const std::u16string& list, DWORD, std::u16string* out) override {
    lists.push_back(list);
    *out = u"listed";
    return true;
  }

  CDeviceDescription_PlugIn* defaultDescription = nullptr;
  std::vector<std::u16string> lists;
};

// Wires a data manager to doubles for its services. The model manager double is strict, so a call
// that a test has not announced with EXPECT_CALL fails that test. Several tests rely on this to
// prove that nothing was forwarded.
class DataMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_.SetDeviceModelMgr(&manager_);
    data_.SetCstHandler(&cst_);
    data_.SetLayoutHandler(&layout_);
    data_.SetResourceHandler(&resources_);
    data_.SetCoreUI(&coreUI_, &coreObject_);
  }

  datamgrtest::StrictDeviceModelMgr manager_;
  cstfake::FakeCstHandler cst_;
  datamgrtest::NiceLayoutHandler layout_;
  RecordingResources resources_;
  RecordingCoreUI coreUI_;
  // Its address is what matters: the data manager must hand the same pointer back as the first
  // argument of SetOptions.
  OEMUIOBJ coreObject_{};
  // Declared last, so it is destroyed first, while the doubles it points to still exist.
  CDataMgr data_;
};

// Builds the expected option list: keyword, zero, value, zero, and one more zero to end the list.
// The explicit 10 counts the nine characters of "%PSMemory" and its zero, which a plain C string
// conversion would drop. For "16" this gives 10 + 2 + 2 = 14 bytes.
std::string PSMemoryList(const std::string& value) { return std::string("%PSMemory\0", 10) + value + '\0' + '\0'; }

}  // namespace

TEST_F(DataMgrTest, UsedPSMemoryTextWritesGoToTheCoreDriverOnly) {
  // Every form that takes an option text; the strict manager fails the test
  // if any of them reaches it.
  struct Case {
    const char* name;
    // The pointer is the caller's result word. The narrow text form has no parameter for it and
    // ignores it, hence its ownResult of false.
    std::function<HRESULT(CDataMgr&, DWORD*)> write;
    bool ownResult;  // whether the caller's result word receives the answer
  };
  // The lambdas below capture this pair by reference, so it has to outlive the table.
  const PRINT_FEATURE_OPTION pair{"UsedPSMemory", "16"};
  const Case cases[] = {
      {"narrow text", [](CDataMgr& d, DWORD*) { return d.SetValue(std::string("UsedPSMemory"), std::string("16")); },
       false},
      {"pair", [&](CDataMgr& d, DWORD* r) { return d.SetValue(&pair, r); }, true},
      {"C strings", [](CDataMgr& d, DWORD* r) { return d.SetValue("UsedPSMemory", "16", r); }, true},
      {"SetValueEx", [&](CDataMgr& d, DWORD* r) { return d.SetValueEx(nullptr, 0, TRUE, &pair, 1, nullptr, r); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared in each round, so that the count of one below belongs to the current form alone.
    coreUI_.calls.clear();
    // 99 is a marker: it must survive in the form that cannot report a result and be overwritten
    // in the others.
    DWORD result = 99;
    EXPECT_EQ(c.write(data_, &result), S_OK);
    // An assertion rather than an expectation, because the next line indexes the first call.
    ASSERT_EQ(coreUI_.calls.size(), 1u);
    const RecordingCoreUI::Call& call = coreUI_.calls[0];
    EXPECT_EQ(call.object, &coreObject_);
    EXPECT_EQ(call.flags, SETOPTIONS_FLAG_KEEP_CONFLICT);
    EXPECT_EQ(call.bytes, PSMemoryList("16"));  // the byte count is the value's length + 12
    EXPECT_EQ(result, c.ownResult ? SETOPTIONS_RESULT_CONFLICT_RESOLVED : 99u);
  }
}

// The position of the keyword decides. In first place it turns the whole call into a single memory
// write, and the Duplex pair behind it reaches neither the core driver nor the strict manager.
TEST_F(DataMgrTest, SetValueExAppliesOnlyTheMemoryValueOfAMixedList) {
  const PRINT_FEATURE_OPTION pairs[] = {{"UsedPSMemory", "32"}, {"Duplex", "Long"}};
  DWORD written = 0, result = 0;
  EXPECT_EQ(data_.SetValueEx(nullptr, 0, TRUE, pairs, 2, &written, &result), S_OK);
  ASSERT_EQ(coreUI_.calls.size(), 1u);
  EXPECT_EQ(coreUI_.calls[0].bytes, PSMemoryList("32"));

  // Further down the list the keyword is an ordinary feature's.
  const PRINT_FEATURE_OPTION later[] = {{"Duplex", "Long"}, {"UsedPSMemory", "32"}};
  // The array is matched by address, so the list must be forwarded itself and not as a copy.
  // S_FALSE differs from the S_OK of a memory write, which shows that the manager's own answer
  // comes back.
  EXPECT_CALL(manager_, SetValueEx(nullptr, 0, TRUE, later, 2, &written, &result)).WillOnce(Return(S_FALSE));
  EXPECT_EQ(data_.SetValueEx(nullptr, 0, TRUE, later, 2, &written, &result), S_FALSE);
  // Still the one call from the first half: the second list added none.
  EXPECT_EQ(coreUI_.calls.size(), 1u);
}

// The diversion depends on the type of the value as well as on the keyword. Bytes, wide text and
// numbers under the same keyword go to the manager like those of an ordinary feature.
TEST_F(DataMgrTest, BinaryWideAndNumberWritesNeverTestTheKeyword) {
  const BYTE bytes[] = {1, 2};
  EXPECT_CALL(manager_, SetValue("UsedPSMemory", bytes, 2u)).WillOnce(Return(S_OK));
  // The typed matchers here and below pick the SetValue overload; a bare value would leave the
  // choice ambiguous or wrong.
  EXPECT_CALL(manager_, SetValue("UsedPSMemory", ::testing::Matcher<const std::u16string&>(std::u16string(u"8"))))
      .WillOnce(Return(S_OK));
  EXPECT_CALL(manager_, SetValue("UsedPSMemory", ::testing::Matcher<int>(8))).WillOnce(Return(S_OK));
  EXPECT_EQ(data_.SetValue("UsedPSMemory", bytes, 2), S_OK);
  EXPECT_EQ(data_.SetValue("UsedPSMemory", std::u16string(u"8")), S_OK);
  EXPECT_EQ(data_.SetValue("UsedPSMemory", 8), S_OK);
  EXPECT_TRUE(coreUI_.calls.empty());
}

TEST_F(DataMgrTest, MemoryValueLongerThanTheBufferIsRefusedUnsent) {
  // The longest value that still fits. The list adds 12 bytes and must come to 64, so the limit
  // works out at 52 characters.
  const std::string longest(CDataMgr::kMaxPSMemoryValue, '9');
  DWORD result = 7;
  EXPECT_EQ(data_.SetValue("UsedPSMemory", longest.c_str(), &result), S_OK);
  ASSERT_EQ(coreUI_.calls.size(), 1u);
  EXPECT_EQ(coreUI_.calls[0].bytes.size(), 64u);
  EXPECT_EQ(coreUI_.calls[0].bytes, PSMemoryList(longest));

  coreUI_.calls.clear();
  result = 7;
  // One character more would make a list of 65 bytes. Both text forms must refuse it before
  // calling SetOptions, which is why the result word keeps its 7.
  const std::string tooLong = longest + "9";
  EXPECT_EQ(data_.SetValue("UsedPSMemory", tooLong.c_str(), &result), E_INVALIDARG);
  EXPECT_EQ(data_.SetValue(std::string("UsedPSMemory"), tooLong), E_INVALIDARG);
  EXPECT_TRUE(coreUI_.calls.empty());
  EXPECT_EQ(result, 7u);
}

TEST_F(DataMgrTest, MemoryWriteReportsTheCoreDriversAnswerOrAMissingCallback) {
  coreUI_.answer = E_FAIL;
  DWORD result = 0;
  EXPECT_EQ(data_.SetValue("UsedPSMemory", "16", &result), E_FAIL);
  // Has a model manager but no core callback. The strict manager is wired in so that a memory
  // write falling through to it would fail the test instead of passing unnoticed.
  CDataMgr unwired;
  unwired.SetDeviceModelMgr(&manager_);
  EXPECT_EQ(unwired.SetValue("UsedPSMemory", "16", &result), E_FAIL);
  // A null value is reported as a bad argument although the callback is missing too, so the value
  // has to be checked before the callback.
  EXPECT_EQ(unwired.SetValue("UsedPSMemory", nullptr, &result), E_INVALIDARG);
}

TEST_F(DataMgrTest, FeatureBitmapSelectorsAndMacros) {
  // Two results are offered so that the test can show that the first one is taken.
  cst_.SetMacroResult("@CM_Pic", "", {"macro-first", "macro-second"});
  struct Case {
    const char* name;
    // What the manager hands out, against what the caller's list must gain. The two differ when a
    // macro is resolved or when the read is rejected as a whole.
    Strings read;
    HRESULT readResult;
    HRESULT result;
    Strings appended;
  };
  const Case cases[] = {
      {"plain", {"pic", "sel"}, S_OK, S_OK, {"pic", "sel"}},
      {"no '=' gives the whole text twice", {"pic", "pic"}, S_OK, S_OK, {"pic", "pic"}},
      {"macro selector", {"pic", "@CM_Pic"}, S_OK, S_OK, {"pic", "macro-first"}},
      {"macro without result", {"pic", "@CM_Nothing"}, S_OK, E_FAIL, {}},
      {"one value only", {"pic"}, S_OK, E_FAIL, {}},
      {"read failure unchanged", {}, E_INVALIDARG, E_INVALIDARG, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew in each round. The newest matching expectation is tried first, so the used-up ones
    // of earlier rounds do not get in the way.
    EXPECT_CALL(manager_, GetFeatureAttribute(std::string("Staple"), std::string("*Bitmap2:"), _))
        .WillOnce([&](const std::string&, const std::string&, Strings& values) {
          values.insert(values.end(), c.read.begin(), c.read.end());
          return c.readResult;
        });
    // The entry already present must survive: values are appended on success, and on failure the
    // list stays as it was.
    Strings values{"kept"};
    EXPECT_EQ(data_.GetFeatureAttribute("Staple", "*Bitmap2:", values), c.result);
    Strings expected{"kept"};
    expected.insert(expected.end(), c.appended.begin(), c.appended.end());
    EXPECT_EQ(values, expected);
  }
  EXPECT_CALL(manager_, GetFeatureAttribute(std::string("Staple"), std::string("*Bitmap:"), _))
      .WillOnce(DoAll(SetArgReferee<2>(Strings{"a", "b"}), Return(S_OK)));
  Strings values;
  // The named bitmap getter must end in the same attribute read on the manager, with the key
  // passed through.
  EXPECT_EQ(data_.GetFeatureBitmap("Staple", "*Bitmap:", values), S_OK);
  EXPECT_THAT(values, ElementsAre("a", "b"));
}

// For options the manager delivers one text, which is split at '=' into name and selector:
// "tray=3" gives "tray" and "3". Without '=' the text serves as both. Anything but exactly one
// text is a failure, as is a macro without a result.
TEST_F(DataMgrTest, OptionBitmapAndIconSplitOneText) {
  cst_.SetMacroResult("@CM_Icon", "", {"icon-by-macro"});
  struct Case {
    const char* key;
    Strings read;
    HRESULT result;
    Strings appended;
  };
  const Case cases[] = {
      {"*Icon:", {"tray=@CM_Icon"}, S_OK, {"tray", "icon-by-macro"}},
      {"*Bitmap:", {"tray=3"}, S_OK, {"tray", "3"}},
      {"*Bitmap2:", {"whole"}, S_OK, {"whole", "whole"}},
      {"*Bitmap:", {"a=1", "b=2"}, E_FAIL, {}},
      {"*Bitmap:", {}, E_FAIL, {}},
      {"*Icon:", {"tray=@CM_None"}, E_FAIL, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + (c.read.empty() ? "" : c.read[0]));
    EXPECT_CALL(manager_, GetOptionAttribute(std::string("InputBin"), std::string("Tray1"), std::string(c.key), _))
        .WillOnce(DoAll(SetArgReferee<3>(c.read), Return(S_OK)));
    // SetArgReferee replaces the whole list it is given. "kept" can therefore survive only if the
    // manager reads into a separate list and the caller's is extended afterwards.
    Strings values{"kept"};
    EXPECT_EQ(data_.GetOptionAttribute("InputBin", "Tray1", c.key, values), c.result);
    Strings expected{"kept"};
    expected.insert(expected.end(), c.appended.begin(), c.appended.end());
    EXPECT_EQ(values, expected);
  }
  // Other keys are the manager's alone, macros and all.
  EXPECT_CALL(manager_, GetOptionAttribute(std::string("InputBin"), std::string("Tray1"), std::string("*Name:"), _))
      .WillOnce(DoAll(SetArgReferee<3>(Strings{"x=@CM_Icon", "y"}), Return(S_OK)));
  Strings values;
  EXPECT_EQ(data_.GetOptionAttribute("InputBin", "Tray1", "*Name:", values), S_OK);
  EXPECT_THAT(values, ElementsAre("x=@CM_Icon", "y"));
}

TEST_F(DataMgrTest, ChangeOptionRunsTheHandlersActionWithAMessageCreator) {
  // Separate from the fixture's handler, so that the test can tell which of the two the change was
  // sent to.
  cstfake::FakeCstHandler callerHandler;
  // The action reports success without applying the change; the strict manager expects no SetValue
  // here.
  callerHandler.SetActionResult(true, /*applies=*/false);
  CWhyCstInfo conflict;
  conflict.SetKind(kCstChange);
  callerHandler.SetCheckResult("Copies", "0", conflict);
  EXPECT_CALL(layout_, GetResourceDllName(std::string("String"), _))
      .WillOnce(DoAll(SetArgReferee<1>(std::u16string(u"kzp7410s.dll")), Return(true)));

  // The cast selects the overload that takes a window. A bare nullptr would fit the message
  // creator overload just as well.
  EXPECT_TRUE(data_.ChangeOption("Copies", 0, &callerHandler, static_cast<HWND>(nullptr)));
  // The record is read after the action itself has been deleted, so it must not be the action
  // object.
  auto action = callerHandler.LastAction();
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->executeCalls, 1);
  EXPECT_EQ(action->feature, "Copies");
  EXPECT_EQ(action->option, "0");  // the number as decimal text
  EXPECT_EQ(action->kind, kCstChange);
  EXPECT_EQ(action->whyKind, kCstChange);
  EXPECT_EQ(action->manager, &manager_);
  EXPECT_EQ(action->handler, &callerHandler);  // the caller's, not the data manager's
  EXPECT_NE(action->creator, nullptr);
  EXPECT_TRUE(action->deleted);
  EXPECT_TRUE(cst_.Calls().empty());

  // A refused change is false; the creator given is handed on as it is.
  callerHandler.SetActionResult(false);
  // Lives on the test's stack and stays the test's property. Comparing its address shows that no
  // second creator was made in its place.
  CCstMessageCreator creator(&data_, u"kzp7410s.dll", nullptr);
  EXPECT_FALSE(data_.ChangeOption("Copies", std::string("-3"), &callerHandler, &creator));
  EXPECT_EQ(callerHandler.LastAction()->creator, &creator);
  EXPECT_EQ(callerHandler.LastAction()->option, "-3");
}

TEST_F(DataMgrTest, ChangeOptionSilentlyShowsNothing) {
  cstfake::FakeCstHandler handler;
  // The silent path does write: the action applies the option through the manager, exactly once.
  EXPECT_CALL(manager_, SetValue(std::string("Duplex"), ::testing::Matcher<const std::string&>("Long")))
      .WillOnce(Return(S_OK));
  EXPECT_TRUE(data_.ChangeOptionSilently("Duplex", "Long", &handler));
  auto action = handler.LastAction();
  EXPECT_EQ(action->executeSilentlyCalls, 1);
  EXPECT_EQ(action->executeCalls, 0);
  EXPECT_TRUE(action->deleted);
  // Without a handler there is no action to run. The expectation above is already used up, so a
  // write here would fail the test.
  EXPECT_FALSE(data_.ChangeOptionSilently("Duplex", "Long", nullptr));
}

TEST_F(DataMgrTest, TextsComeFromThePrintersDefaultLibrariesOrAGivenList) {
  CDeviceDescription_PlugIn_bin empty(nullptr);
  CDeviceDescription_PlugIn_bin* description = &empty;
  // Allows one request for the description. The default form uses it up, so the list form further
  // down must manage without asking for it.
  EXPECT_CALL(manager_, GetDeviceDescription()).WillOnce(Return(description));
  std::u16string text;
  EXPECT_TRUE(data_.LoadString(3u, text));
  EXPECT_EQ(text, u"default 3");
  EXPECT_EQ(resources_.defaultDescription, description);
  EXPECT_TRUE(data_.LoadString(u"a.dll, b.dll", 5u, text));
  EXPECT_EQ(text, u"listed");
  // The list arrives in one piece; splitting it at the commas is left to the resource handler.
  EXPECT_THAT(resources_.lists, ElementsAre(u"a.dll, b.dll"));
}

TEST_F(DataMgrTest, OverriddenGettersRedirectWholeGroups) {
  // A data manager whose services come from elsewhere: nothing is wired,
  // every group must go through its getter.
  struct Redirected : CDataMgr {
    // These pointers have no initial values, so they must be set below before the first call on
    // the object.
    IDeviceModelMgr* manager;
    ICstHandler* cst;
    ILayoutHandler* layout;
    IResourceHandler* resources;
    IDeviceModelMgr* GetDeviceModelMgr() override { return manager; }
    ICstHandler* GetCstHandler() override { return cst; }
    ILayoutHandler* GetLayoutHandler() override { return layout; }
    IResourceHandler* GetResourceHandler() override { return resources; }
  } redirected;
  redirected.manager = &manager_;
  redirected.cst = &cst_;
  redirected.layout = &layout_;
  redirected.resources = &resources_;

  EXPECT_CALL(manager_, GetValue(std::string("Duplex"), ::testing::A<std::string&>()))
      .WillOnce(DoAll(SetArgReferee<1>(std::string("Long")), Return(S_OK)));
  std::string value;
  EXPECT_EQ(redirected.GetValue("Duplex", value), S_OK);
  EXPECT_EQ(value, "Long");

  // The level is set on the handler, picked up by the update, and then read back through the data
  // manager. Both steps must use the overridden getter, since no handler was ever set directly.
  cst_.SetConstraintLevel("Duplex", 9);
  redirected.UpdateConstraintLevels();
  EXPECT_EQ(redirected.GetConstraintLevel("Duplex"), 9);

  EXPECT_CALL(layout_, GetLayoutTypeID(std::string("CMB_X"))).WillOnce(Return(9u));
  EXPECT_EQ(redirected.GetLayoutTypeID("CMB_X"), 9u);

  std::u16string text;
  EXPECT_TRUE(redirected.LoadString(u"c.dll", 1u, text));
  EXPECT_THAT(resources_.lists, ElementsAre(u"c.dll"));

  // The resolution goes to the constraint engine's follow-up on that handler.
  cst_.SetResolveResult("Duplex", "Long", true, {{"Duplex", "Long", 0}, {"PaperType", "Plain", 0}});
  CFinalSolutionsInfo solutions;
  EXPECT_TRUE(redirected.ResolveChange(nullptr, 0, "Duplex", "Long", solutions));
  // Asserted first because back() on an empty list is undefined. The requested change itself
  // counts as a solution, with the follow-up on PaperType after it.
  ASSERT_EQ(solutions.GetSolutions().size(), 2u);
  EXPECT_EQ(solutions.GetSolutions().back().feature, "PaperType");
}
