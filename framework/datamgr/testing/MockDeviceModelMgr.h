// A gmock double of the device-model manager interface, for the tests of the
// code that only talks to a manager through IDeviceModelMgr (the data
// manager's forwarding, the layout handler's switches).
#pragma once

#include <gmock/gmock.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "DeviceModelMgr.h"
#include "LayoutHandler.h"

namespace datamgrtest {

// Constructor and destructor are defined in MockDeviceModelMgr.cpp: the mock's
// hundred methods and its vtable are then compiled once, not in every test
// file that includes this header.
class MockDeviceModelMgr : public Kzpf::IDeviceModelMgr {
 public:
  MockDeviceModelMgr();
  ~MockDeviceModelMgr() override;

  using StringVector = std::vector<std::string>;
  using StringList = std::list<std::string>;
  using U16Vector = std::vector<std::u16string>;

  // The setters record the call and keep nothing: after SetPublicDevmode, GetPublicDevmode still
  // returns null unless the test gives it an action.
  MOCK_METHOD(void, SetCoreHelperPS, (IPrintCoreHelperPS*), (override));
  MOCK_METHOD(void, SetCoreHelperUni, (IPrintCoreHelperUni*), (override));
  MOCK_METHOD(void, SetDeviceDescription, (Kzpf::CDeviceDescription_PlugIn_bin*), (override));
  MOCK_METHOD(void, SetPublicDevmode, (DEVMODEW*), (override));
  MOCK_METHOD(void, SetPrivateDevmode, (void*), (override));
  MOCK_METHOD(HRESULT, Initialize, (BYTE, DWORD, DWORD), (override));
  // The overloads share one name, so an expectation must make clear which is meant. Four of them
  // take two arguments; for those a plain wildcard as second argument is ambiguous, and a typed
  // one such as A<int&>() is needed. The forms with three and four arguments are told apart by
  // their count.
  MOCK_METHOD(HRESULT, GetValue, (const std::string&, BYTE*, DWORD*), (override));
  MOCK_METHOD(HRESULT, GetValue, (const std::string&, std::u16string&), (override));
  MOCK_METHOD(HRESULT, GetValue, (const std::string&, int&), (override));
  MOCK_METHOD(HRESULT, GetValue, (const std::string&, std::string&), (override));
  MOCK_METHOD(HRESULT, GetValue, (const char*, const char**), (override));
  MOCK_METHOD(HRESULT, GetValue, (const DEVMODEW*, DWORD, const char*, const char**), (override));
  // An HRESULT method without an action returns 0, which is S_OK, and leaves its output arguments
  // untouched. A caller under test then sees success with whatever it had in the two DWORDs, so a
  // test of the failure path has to return an error explicitly.
  MOCK_METHOD(HRESULT, SetValueEx, (DEVMODEW*, DWORD, BOOL, const PRINT_FEATURE_OPTION*, DWORD, DWORD*, DWORD*),
              (override));
  // Writes do not feed the GetValue mocks. A test that needs to read back a written value must
  // connect the two with its own actions.
  MOCK_METHOD(HRESULT, SetValue, (const std::string&, const BYTE*, DWORD), (override));
  MOCK_METHOD(HRESULT, SetValue, (const std::string&, const std::u16string&), (override));
  MOCK_METHOD(HRESULT, SetValue, (const std::string&, int), (override));
  MOCK_METHOD(HRESULT, SetValue, (const std::string&, const std::string&), (override));
  MOCK_METHOD(HRESULT, SetValue, (const PRINT_FEATURE_OPTION*, DWORD*), (override));
  MOCK_METHOD(HRESULT, SetValue, (const char*, const char*, DWORD*), (override));
  MOCK_METHOD(HRESULT, SetValue, (DEVMODEW*, DWORD, const char*, const char*), (override));
  // The output container is passed by reference and stays as the caller left it unless an action
  // fills it, for example with SetArgReferee<0>. The vector and list forms need a typed matcher,
  // as both take one argument.
  MOCK_METHOD(HRESULT, GetFeatureList, (StringVector&), (override));
  MOCK_METHOD(HRESULT, GetFeatureList, (StringList&), (override));
  MOCK_METHOD(HRESULT, GetFeatureList, (const char* const**, int*), (override));
  // The flags are a separate argument to match: an expectation written for flags 0 does not cover
  // the same feature asked with 1.
  MOCK_METHOD(HRESULT, GetOptionList, (const std::string&, StringVector&, int), (override));
  MOCK_METHOD(HRESULT, GetOptionList, (const std::string&, StringList&, int), (override));
  MOCK_METHOD(HRESULT, GetOptionList, (const char*, const char* const**, DWORD*, int), (override));
  MOCK_METHOD(HRESULT, GetGlobalAttribute, (const std::string&, std::string&), (override));
  // The raw forms hand out a pointer to bytes that the action supplies. Those bytes must outlive
  // the caller's use of them, so they belong in the test body or fixture, not in a local variable
  // of the action.
  MOCK_METHOD(HRESULT, GetGlobalAttribute, (const char*, DWORD*, const BYTE**, DWORD*), (override));
  MOCK_METHOD(HRESULT, GetDeviceAttribute, (const char*, Kzpf::CDDAttribute*), (override));
  MOCK_METHOD(HRESULT, GetFeatureAttribute, (const std::string&, const std::string&, StringVector&), (override));
  MOCK_METHOD(HRESULT, GetFeatureAttribute, (const char*, const char*, DWORD*, const BYTE**, DWORD*), (override));
  MOCK_METHOD(HRESULT, GetOptionAttribute, (const std::string&, const std::string&, const std::string&, StringVector&),
              (override));
  MOCK_METHOD(HRESULT, GetOptionAttribute, (const char*, const char*, const char*, DWORD*, const BYTE**, DWORD*),
              (override));
  // Without an action the int and BYTE questions from here to IsOptionAvailable answer 0, so an
  // option counts as not available until the test says otherwise.
  MOCK_METHOD(int, IsPrinterProperty, (const std::string&), (override));
  MOCK_METHOD(int, IsPrinterProperty, (const char*), (override));
  MOCK_METHOD(BYTE, GetInputType, (const std::string&), (override));
  MOCK_METHOD(BYTE, GetInputType, (const char*), (override));
  MOCK_METHOD(int, IsOptionAvailable, (const std::string&, const std::string&), (override));
  MOCK_METHOD(int, IsOptionAvailable, (const char*, const char*), (override));
  // The two forms differ in their return type: the std::string form answers false by default, the
  // char pointer form S_OK. The same unprogrammed question therefore looks like a failure through
  // one and like a success through the other.
  MOCK_METHOD(bool, GetFeatureDisplayName, (const std::string&, std::u16string&), (override));
  MOCK_METHOD(HRESULT, GetFeatureDisplayName, (const char*, const WCHAR**), (override));
  MOCK_METHOD(bool, GetOptionDisplayName, (const std::string&, const std::string&, std::u16string&), (override));
  MOCK_METHOD(HRESULT, GetOptionDisplayName, (const char*, const char*, const WCHAR**), (override));
  // The result is move-only and is null by default. An action that must serve repeated calls has
  // to build a new map on each call; Return(ByMove(...)) can deliver its map just once.
  MOCK_METHOD(std::unique_ptr<Kzpf::SettingsMap>, GetAllSettings, (), (override));
  MOCK_METHOD(void, ApplySettings, (const Kzpf::SettingsMap&), (override));
  // Answers false by default, so a caller that checks the result sees a failed save unless the
  // test returns true.
  MOCK_METHOD(bool, SaveSettings, (HANDLE, DWORD), (override));
  MOCK_METHOD(void, LoadSettings, (HANDLE, DWORD, bool, bool), (override));
  MOCK_METHOD(void, SetPrinterHandle, (HANDLE), (override));
  // Not linked to SetPrinterHandle: the default is a null handle, whatever was set before.
  MOCK_METHOD(HANDLE, GetPrinterHandle, (), (override));
  // Returns a raw pointer, null by default. The mock does not take ownership, so an object
  // returned here must be kept alive by the test.
  MOCK_METHOD(Kzpf::CDeviceDescription_PlugIn_bin*, GetDeviceDescription, (), (override));
  MOCK_METHOD(bool, AreSettingsLoaded, (), (override));
  MOCK_METHOD(HRESULT, GetFontSubstitution, (const WCHAR*, const WCHAR**), (override));
  MOCK_METHOD(HRESULT, SetFontSubstitution, (const WCHAR*, const WCHAR*), (override));
  MOCK_METHOD(DEVMODEW*, GetPublicDevmode, (), (override));
  MOCK_METHOD(HRESULT, GetDeviceFontList, (StringVector&), (override));
  MOCK_METHOD(HRESULT, GetSubstFont, (const std::string&, U16Vector&), (override));
  MOCK_METHOD(HRESULT, GetDeviceFontAttribute, (const std::string&, const std::string&, StringVector&), (override));
  MOCK_METHOD(HRESULT, GetDeviceFontAttribute, (const char*, const char*, DWORD*, const BYTE**, DWORD*),
              (override));
  MOCK_METHOD(int, GetLoadedStorageKind, (), (override));
  MOCK_METHOD(BYTE, GetInitializeMode, (), (override));
  MOCK_METHOD(bool, IsDevmodeEmulationActive, (), (override));
  // Null by default, so code that uses the TMB block needs an action returning an object that the
  // test owns.
  MOCK_METHOD(Kzpf::CTmbInfo*, GetTmbInfo, (), (override));
  MOCK_METHOD(bool, IsCustomizedDriver, (), (override));
};

// The strict and nice forms as classes of their own, so that their vtables
// (which name every mocked method) are also made once, in the .cpp.
class StrictDeviceModelMgr : public ::testing::StrictMock<MockDeviceModelMgr> {
 public:
  StrictDeviceModelMgr();
  ~StrictDeviceModelMgr() override;
};
// Calls without an expectation pass silently with their default result, which suits tests that
// care about a few calls.
class NiceDeviceModelMgr : public ::testing::NiceMock<MockDeviceModelMgr> {
 public:
  NiceDeviceModelMgr();
  ~NiceDeviceModelMgr() override;
};

// A gmock double of the layout handler, for the data manager's forwarding.
class MockLayoutHandler : public Kzpf::ILayoutHandler {
 public:
  MockLayoutHandler();
  ~MockLayoutHandler() override;

  MOCK_METHOD(bool, Initialize, (Kzpf::CDeviceDescription_PlugIn*, Kzpf::IDeviceModelMgr*), (override));
  MOCK_METHOD(bool, EnumResourceDlls, (std::list<std::string>&), (override));
  MOCK_METHOD(bool, GetResourceDllName, (const std::string&, std::u16string&), (override));
  MOCK_METHOD(bool, EnumTopLevels, (const std::string&, std::list<std::string>&), (override));
  MOCK_METHOD(bool, EnumTabs, (const std::string&, std::list<std::string>&), (override));
  // Shares its signature with EnumLayout, so a mix-up of the two names compiles; the expectation
  // has to name the one that the code really forwards to.
  MOCK_METHOD(bool, GetLayoutEntries, (const std::string&, std::list<std::string>&, bool), (override));
  MOCK_METHOD(bool, EnumLayout, (const std::string&, std::list<std::string>&, bool), (override));
  // Both the text and the DWORD are outputs; an action has to set arguments 2 and 3, counted from
  // 0, besides returning true.
  MOCK_METHOD(bool, GetResource, (const std::string&, const std::string&, std::u16string&, DWORD&), (override));
  MOCK_METHOD(bool, GetFeature, (const std::string&, std::string&), (override));
  MOCK_METHOD(bool, GetFeatures, (const std::string&, std::vector<std::string>&), (override));
  MOCK_METHOD(DWORD, GetLayoutTypeID, (const std::string&), (override));
  // Returns a reference, for which gmock has no built-in default. A call without an action ends in
  // an error even on the nice form, so a test that reaches it must supply one, such as ReturnRef
  // to a string that outlives the call.
  MOCK_METHOD(std::string&, GetLayoutAttrID, (std::string&, const std::string&, const std::string&), (override));
  MOCK_METHOD(int, GetLayoutLevel, (const std::string&), (override));
};

class NiceLayoutHandler : public ::testing::NiceMock<MockLayoutHandler> {
 public:
  NiceLayoutHandler();
  ~NiceLayoutHandler() override;
};

// A manager whose text values come from a table; every other question is
// left to the test (a NiceMock answers defaults).
class TableManager : public ::testing::NiceMock<MockDeviceModelMgr> {
 public:
  TableManager();
  ~TableManager() override;

  // Serves the std::string form of GetValue alone. The int and UTF-16 forms do not look here and
  // answer S_OK without filling their output, and SetValue does not write here.
  Kzpf::SettingsMap values;
};

}  // namespace datamgrtest
