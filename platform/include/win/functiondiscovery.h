// Function Discovery: the client's search for function instances of a
// category, with its notifications. The layer's one provider is Windows
// Connect Now's (FCTN_CATEGORY_WCN), which announces the devices of the
// machine's simulated Wi-Fi that offer Wi-Fi Protected Setup (qvplat/wifi.h)
// when the query asks for soft access points. Identifiers and layouts are
// the published ones.
#pragma once

#include "win/propsys.h"

// Lets a client look up function instances by category, either at once or through a query whose
// findings may arrive later. The client gets a query from IFunctionDiscovery, adds its constraints
// and only then calls Execute, which gives a collection or leaves further results to the client's
// notification object. The 64-bit FDQUERYCONTEXT ties the two ends together: it is handed out when
// a query is created and is a parameter of each notification callback, so one object can serve
// several queries. Details of an instance are read through its property store with the property
// keys at the end.
typedef ULONGLONG FDQUERYCONTEXT;

// The numeric values in these enumerations cross the interface as plain integers, so existing ones
// must keep their numbers.
typedef enum tagQueryUpdateAction { QUA_ADD = 0, QUA_REMOVE = 1, QUA_CHANGE = 2 } QueryUpdateAction;
typedef enum tagSystemVisibilityFlags { SVF_SYSTEM = 0, SVF_USER = 1 } SystemVisibilityFlags;
typedef enum tagPropertyConstraint {
  QC_EQUALS = 0,
  QC_NOTEQUAL = 1,
  QC_LESSTHAN = 2,
  QC_LESSTHANOREQUAL = 3,
  QC_GREATERTHAN = 4,
  QC_GREATERTHANOREQUAL = 5,
  QC_STARTSWITH = 6,
  QC_EXISTS = 7,
  QC_DOESNOTEXIST = 8,
  QC_CONTAINS = 9
} PropertyConstraint;

// The search of a query has ended (IFunctionDiscoveryNotification::OnEvent).
#define FD_EVENTID_SEARCHCOMPLETE 1000
// The top bit is set, so FAILED is true for this value although the search is still running.
// Compare a result of Execute with E_PENDING before the general failure test.
#define E_PENDING (static_cast<HRESULT>(0x8000000AL))

// The doubled backslash is one character in the string. The u prefix makes the literal 16-bit, as
// the const WCHAR* parameters need.
#define FCTN_CATEGORY_WCN u"Provider\\Microsoft.Networking.WCN"
// Windows Connect Now's query constraint for devices offering a soft access
// point ("TRUE").
#define WCN_QUERY_CONSTRAINT_SOFTAP u"WCN.Discovery.SoftAP"

// Declared ahead because the notification interface takes a pointer to an instance before that
// type is defined.
struct IFunctionInstance;
struct IFunctionInstanceCollection;

// The client implements this interface and the search calls it. The order of the virtual methods
// fixes their vtable slots: OnUpdate is the fourth entry, after the three of IUnknown, so methods
// must not be reordered or inserted.
struct IFunctionDiscoveryNotification : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnUpdate(QueryUpdateAction enumQueryUpdateAction, FDQUERYCONTEXT fdqcQueryContext,
                                             IFunctionInstance* pIFunctionInstance) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnError(HRESULT hr, FDQUERYCONTEXT fdqcQueryContext, const WCHAR* pszProvider) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnEvent(DWORD dwEventID, FDQUERYCONTEXT fdqcQueryContext,
                                            const WCHAR* pszProvider) = 0;

 protected:
  // Protected and not virtual, so deleting through an interface pointer does not compile and no
  // destructor entry enters the vtable. Lifetime goes through AddRef and Release.
  ~IFunctionDiscoveryNotification() = default;
};

// Deriving from IServiceProvider puts QueryService after the three IUnknown methods, so GetID is
// the fifth vtable entry here, not the fourth.
struct IFunctionInstance : public IServiceProvider {
  // The string is COM task memory that the caller frees with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE GetID(WCHAR** ppszCoMemIdentity) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProviderInstanceID(WCHAR** ppszCoMemProviderInstanceIdentity) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD dwStgAccess, IPropertyStore** ppIPropertyStore) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCategory(WCHAR** ppszCoMemCategory, WCHAR** ppszCoMemSubCategory) = 0;

 protected:
  ~IFunctionInstance() = default;
};

struct IFunctionInstanceCollection : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(DWORD* pdwCount) = 0;
  // Looks up by identity and also reports the position, whereas Item looks up by position alone.
  virtual HRESULT STDMETHODCALLTYPE Get(const WCHAR* pszInstanceIdentity, DWORD* pdwIndex,
                                        IFunctionInstance** ppIFunctionInstance) = 0;
  virtual HRESULT STDMETHODCALLTYPE Item(DWORD dwIndex, IFunctionInstance** ppIFunctionInstance) = 0;
  virtual HRESULT STDMETHODCALLTYPE Add(IFunctionInstance* pIFunctionInstance) = 0;
  // Hands the removed instance to the caller, who then releases it; Delete drops the entry without
  // returning it.
  virtual HRESULT STDMETHODCALLTYPE Remove(DWORD dwIndex, IFunctionInstance** ppIFunctionInstance) = 0;
  virtual HRESULT STDMETHODCALLTYPE Delete(DWORD dwIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteAll() = 0;

 protected:
  ~IFunctionInstanceCollection() = default;
};

// The name alone is enough for the pointer parameter of CreateInstanceQuery.
struct IFunctionInstanceQuery;

struct IFunctionInstanceCollectionQuery : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddQueryConstraint(const WCHAR* pszConstraintName,
                                                       const WCHAR* pszConstraintValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddPropertyConstraint(REFPROPERTYKEY Key, const PROPVARIANT* pv,
                                                          PropertyConstraint enumPropertyConstraint) = 0;
  // Gives the instances known now; E_PENDING when the search goes on and
  // its findings arrive at the query's notification.
  virtual HRESULT STDMETHODCALLTYPE Execute(IFunctionInstanceCollection** ppIFunctionInstanceCollection) = 0;

 protected:
  ~IFunctionInstanceCollectionQuery() = default;
};

struct IFunctionDiscovery : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetInstanceCollection(const WCHAR* pszCategory, const WCHAR* pszSubCategory,
                                                          BOOL fIncludeAllSubCategories,
                                                          IFunctionInstanceCollection** ppIFunctionInstanceCollection) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInstance(const WCHAR* pszFunctionInstanceIdentity,
                                                IFunctionInstance** ppIFunctionInstance) = 0;
  // Only prepares the query; the search begins with Execute on the returned object, which leaves
  // room to add constraints first.
  virtual HRESULT STDMETHODCALLTYPE CreateInstanceCollectionQuery(
      const WCHAR* pszCategory, const WCHAR* pszSubCategory, BOOL fIncludeAllSubCategories,
      IFunctionDiscoveryNotification* pIFunctionDiscoveryNotification, FDQUERYCONTEXT* pfdqcQueryContext,
      IFunctionInstanceCollectionQuery** ppIFunctionInstanceCollectionQuery) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateInstanceQuery(const WCHAR* pszFunctionInstanceIdentity,
                                                        IFunctionDiscoveryNotification* pIFunctionDiscoveryNotification,
                                                        FDQUERYCONTEXT* pfdqcQueryContext,
                                                        IFunctionInstanceQuery** ppIFunctionInstanceQuery) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddInstance(SystemVisibilityFlags enumSystemVisibility, const WCHAR* pszCategory,
                                                const WCHAR* pszSubCategory, const WCHAR* pszCategoryIdentity,
                                                IFunctionInstance** ppIFunctionInstance) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveInstance(SystemVisibilityFlags enumSystemVisibility, const WCHAR* pszCategory,
                                                   const WCHAR* pszSubCategory, const WCHAR* pszCategoryIdentity) = 0;

 protected:
  ~IFunctionDiscovery() = default;
};

// Passed to CoCreateInstance together with IID_IFunctionDiscovery to obtain the starting object.
// As inline constexpr variables these identifiers can be included in many source files and still
// have one definition.
inline constexpr CLSID CLSID_FunctionDiscovery = {
    0xc72be2ec, 0x8e90, 0x452c, {0xb2, 0x9a, 0xab, 0x8f, 0xf1, 0xc0, 0x71, 0xfc}};
inline constexpr IID IID_IFunctionDiscovery = {0x4df99b70, 0xe148, 0x4432, {0xb0, 0x04, 0x4c, 0x9e, 0xeb, 0x53, 0x5a, 0x5e}};
inline constexpr IID IID_IFunctionDiscoveryNotification = {
    0x5f6c1ba8, 0x5330, 0x422e, {0xa3, 0x68, 0x57, 0x2b, 0x24, 0x4d, 0x3f, 0x87}};
inline constexpr IID IID_IFunctionInstance = {0x33591c10, 0x0bed, 0x4f02, {0xb0, 0xab, 0x15, 0x30, 0xd5, 0x53, 0x3e, 0xe9}};
inline constexpr IID IID_IFunctionInstanceCollection = {
    0xf0a3d895, 0x855c, 0x42a2, {0x94, 0x8d, 0x2f, 0x97, 0xd4, 0x50, 0xec, 0xb1}};
inline constexpr IID IID_IFunctionInstanceCollectionQuery = {
    0x57cc6fd2, 0xc09a, 0x4289, {0xbb, 0x72, 0x25, 0xf0, 0x41, 0x42, 0x05, 0x8e}};

// The properties of a Windows Connect Now instance.
inline constexpr PROPERTYKEY PKEY_WCN_DeviceType_Category = {
    {0x88190b8b, 0x4684, 0x11da, {0xa2, 0x6a, 0x00, 0x02, 0xb3, 0x98, 0x8e, 0x81}}, 16};
// Shares its GUID with PKEY_PNPX_PhysicalAddress; only the number after it differs, 8194 here and
// 12294 there. A comparison of keys must therefore cover both parts.
inline constexpr PROPERTYKEY PKEY_PNPX_ModelName = {
    {0x656a3bb3, 0xecc0, 0x43fd, {0x84, 0x77, 0x4a, 0xe0, 0x40, 0x4a, 0x96, 0xcd}}, 8194};
inline constexpr PROPERTYKEY PKEY_PNPX_PhysicalAddress = {
    {0x656a3bb3, 0xecc0, 0x43fd, {0x84, 0x77, 0x4a, 0xe0, 0x40, 0x4a, 0x96, 0xcd}}, 12294};
// The WPS primary device category of a printer.
#define WCN_VALUE_DT_CATEGORY_PRINTER 3
