// WMI (wbemcli.h, "wbemprox.dll"; the classes are the layer's own). The
// locator connects to the namespace "ROOT\CIMV2" of this computer only; its
// services answer WQL queries of the form
//   SELECT * | <properties> FROM <class> [WHERE <property> = <value>]
// over the classes the machine has: Win32_ServerFeature, one object per ID
// that the machine setting "serverfeatures" lists (numbers separated by ",";
// none on a client system), with the properties ID and Name. Other classes
// give WBEM_E_INVALID_CLASS, other query forms WBEM_E_INVALID_QUERY, another
// language WBEM_E_INVALID_QUERY_TYPE. Objects answer Get of their properties
// (VT_I4 numbers, VT_BSTR texts; WBEM_E_NOT_FOUND for others); the other
// methods give WBEM_E_NOT_SUPPORTED.
#pragma once

#include "win/oleauto.h"

// Declares the COM interfaces through which a program runs a query and reads the objects it
// yields. Control goes down a chain: the locator's ConnectServer gives a services pointer, its
// ExecQuery gives an enumerator, the enumerator's Next hands out objects, and Get reads one
// property of an object into a VARIANT. Each step hands back its interface through an out pointer,
// and by COM's rules the caller owns that reference and ends it with Release. Status codes, type
// numbers and the class and interface identifiers used along the way are defined beside the
// interfaces.
typedef LONG CIMTYPE;
// The context, call result, sink and qualifier set types stay incomplete in this header. Their
// pointers can be passed on or be null, but calling a method through one, Release included, does
// not compile without a full definition.
struct IWbemContext;
struct IWbemServices;
struct IWbemClassObject;
struct IEnumWbemClassObject;
struct IWbemCallResult;
struct IWbemObjectSink;
struct IWbemQualifierSet;
typedef struct tagSAFEARRAY SAFEARRAY;

// The two flags are separate bits and combine with OR: 0x10 | 0x20 is 0x30.
#define WBEM_FLAG_RETURN_IMMEDIATELY 0x10
#define WBEM_FLAG_FORWARD_ONLY 0x20
// The literal is unsigned, while the enumerator's timeouts are LONG, so with a 32-bit LONG it
// arrives there as -1. Compare it after the same conversion.
#define WBEM_INFINITE 0xFFFFFFFF
#define WBEM_S_NO_ERROR 0
// This is a positive HRESULT, so SUCCEEDED accepts it just as it accepts 0. A loop over Next that
// tests only SUCCEEDED would not notice the end; test for WBEM_S_NO_ERROR or look at the returned
// count.
#define WBEM_S_FALSE 1
// The cast matters where long has 64 bits: there 0x80041001L is a positive number, and only as a
// 32-bit HRESULT does its top bit become the sign that FAILED tests. Without it, comparing a
// returned HRESULT with the constant would fail too.
#define WBEM_E_FAILED (static_cast<HRESULT>(0x80041001L))
#define WBEM_E_NOT_FOUND (static_cast<HRESULT>(0x80041002L))
#define WBEM_E_INVALID_PARAMETER (static_cast<HRESULT>(0x80041008L))
#define WBEM_E_NOT_SUPPORTED (static_cast<HRESULT>(0x8004100CL))
#define WBEM_E_INVALID_NAMESPACE (static_cast<HRESULT>(0x8004100EL))
#define WBEM_E_INVALID_CLASS (static_cast<HRESULT>(0x80041010L))
#define WBEM_E_INVALID_QUERY (static_cast<HRESULT>(0x80041017L))
#define WBEM_E_INVALID_QUERY_TYPE (static_cast<HRESULT>(0x80041018L))
// The CIMTYPE numbers for the two kinds of property. They coincide with the VARIANT tags VT_I4 (3)
// and VT_BSTR (8), but they are reported through pType, apart from the VARIANT's own vt.
#define CIM_SINT32 3
#define CIM_STRING 8

// Shorthand for the calling convention, undefined again after the last interface so that it does
// not leak into files that include this one.
#define QV_M STDMETHODCALLTYPE

// Callers reach a method by its position in the vtable, so the declaration order is part of the
// binary interface. After the three IUnknown entries (0 to 2), GetQualifierSet is entry 3 and Get
// entry 4. Methods that merely report no support must therefore stay in place; removing or moving
// one would send callers to the wrong function.
struct IWbemClassObject : public IUnknown {
  virtual HRESULT QV_M GetQualifierSet(IWbemQualifierSet** ppQualSet) = 0;
  // A text comes back as a BSTR inside pVal that belongs to the caller, who frees it with
  // VariantClear before using the VARIANT for another property.
  virtual HRESULT QV_M Get(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE* pType, LONG* plFlavor) = 0;
  virtual HRESULT QV_M Put(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE Type) = 0;
  virtual HRESULT QV_M Delete(LPCWSTR wszName) = 0;
  virtual HRESULT QV_M GetNames(LPCWSTR wszQualifierName, LONG lFlags, VARIANT* pQualifierVal, SAFEARRAY** pNames) = 0;
  virtual HRESULT QV_M BeginEnumeration(LONG lEnumFlags) = 0;
  virtual HRESULT QV_M Next(LONG lFlags, BSTR* strName, VARIANT* pVal, CIMTYPE* pType, LONG* plFlavor) = 0;
  virtual HRESULT QV_M EndEnumeration() = 0;
  virtual HRESULT QV_M GetPropertyQualifierSet(LPCWSTR wszProperty, IWbemQualifierSet** ppQualSet) = 0;
  virtual HRESULT QV_M Clone(IWbemClassObject** ppCopy) = 0;
  virtual HRESULT QV_M GetObjectText(LONG lFlags, BSTR* pstrObjectText) = 0;
  virtual HRESULT QV_M SpawnDerivedClass(LONG lFlags, IWbemClassObject** ppNewClass) = 0;
  virtual HRESULT QV_M SpawnInstance(LONG lFlags, IWbemClassObject** ppNewInstance) = 0;
  virtual HRESULT QV_M CompareTo(LONG lFlags, IWbemClassObject* pCompareTo) = 0;
  virtual HRESULT QV_M GetPropertyOrigin(LPCWSTR wszName, BSTR* pstrClassName) = 0;
  virtual HRESULT QV_M InheritsFrom(LPCWSTR strAncestor) = 0;
  virtual HRESULT QV_M GetMethod(LPCWSTR wszName, LONG lFlags, IWbemClassObject** ppInSignature,
                                 IWbemClassObject** ppOutSignature) = 0;
  virtual HRESULT QV_M PutMethod(LPCWSTR wszName, LONG lFlags, IWbemClassObject* pInSignature,
                                 IWbemClassObject* pOutSignature) = 0;
  virtual HRESULT QV_M DeleteMethod(LPCWSTR wszName) = 0;
  virtual HRESULT QV_M BeginMethodEnumeration(LONG lEnumFlags) = 0;
  virtual HRESULT QV_M NextMethod(LONG lFlags, BSTR* pstrName, IWbemClassObject** ppInSignature,
                                  IWbemClassObject** ppOutSignature) = 0;
  virtual HRESULT QV_M EndMethodEnumeration() = 0;
  virtual HRESULT QV_M GetMethodQualifierSet(LPCWSTR wszMethod, IWbemQualifierSet** ppQualSet) = 0;
  virtual HRESULT QV_M GetMethodOrigin(LPCWSTR wszMethodName, BSTR* pstrClassName) = 0;

 protected:
  // Protected and not virtual: delete through an interface pointer does not compile, which leaves
  // Release as the way to end an object's life. A virtual destructor would add vtable entries and
  // break the layout.
  ~IWbemClassObject() = default;
};

// Next is entry 4 here, after Reset. It fills an array the caller supplies with room for uCount
// pointers; each pointer stored there is a reference to release separately.
struct IEnumWbemClassObject : public IUnknown {
  virtual HRESULT QV_M Reset() = 0;
  // WBEM_S_FALSE when fewer than uCount objects were left.
  virtual HRESULT QV_M Next(LONG lTimeout, ULONG uCount, IWbemClassObject** apObjects, ULONG* puReturned) = 0;
  virtual HRESULT QV_M NextAsync(ULONG uCount, IWbemObjectSink* pSink) = 0;
  virtual HRESULT QV_M Clone(IEnumWbemClassObject** ppEnum) = 0;
  // The timeout comes before the count, as in Next; both are integers, so swapped arguments would
  // compile unnoticed.
  virtual HRESULT QV_M Skip(LONG lTimeout, ULONG nCount) = 0;

 protected:
  ~IEnumWbemClassObject() = default;
};

// Most operations come as a pair: the plain form returns its result through an out pointer, the
// Async form takes a sink in that place. The pairs also fix the numbering, which puts ExecQuery at
// entry 20.
struct IWbemServices : public IUnknown {
  // const BSTR makes the pointer const, not the characters, so a wide literal does not convert to
  // it. Callers pass a string from SysAllocString, which also carries the length prefix a BSTR
  // needs, and free it themselves after the call.
  virtual HRESULT QV_M OpenNamespace(const BSTR strNamespace, LONG lFlags, IWbemContext* pCtx,
                                     IWbemServices** ppWorkingNamespace, IWbemCallResult** ppResult) = 0;
  virtual HRESULT QV_M CancelAsyncCall(IWbemObjectSink* pSink) = 0;
  virtual HRESULT QV_M QueryObjectSink(LONG lFlags, IWbemObjectSink** ppResponseHandler) = 0;
  virtual HRESULT QV_M GetObject(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                 IWbemClassObject** ppObject, IWbemCallResult** ppCallResult) = 0;
  virtual HRESULT QV_M GetObjectAsync(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                      IWbemObjectSink* pResponseHandler) = 0;
  virtual HRESULT QV_M PutClass(IWbemClassObject* pObject, LONG lFlags, IWbemContext* pCtx,
                                IWbemCallResult** ppCallResult) = 0;
  virtual HRESULT QV_M PutClassAsync(IWbemClassObject* pObject, LONG lFlags, IWbemContext* pCtx,
                                     IWbemObjectSink* pResponseHandler) = 0;
  virtual HRESULT QV_M DeleteClass(const BSTR strClass, LONG lFlags, IWbemContext* pCtx,
                                   IWbemCallResult** ppCallResult) = 0;
  virtual HRESULT QV_M DeleteClassAsync(const BSTR strClass, LONG lFlags, IWbemContext* pCtx,
                                        IWbemObjectSink* pResponseHandler) = 0;
  virtual HRESULT QV_M CreateClassEnum(const BSTR strSuperclass, LONG lFlags, IWbemContext* pCtx,
                                       IEnumWbemClassObject** ppEnum) = 0;
  virtual HRESULT QV_M CreateClassEnumAsync(const BSTR strSuperclass, LONG lFlags, IWbemContext* pCtx,
                                            IWbemObjectSink* pResponseHandler) = 0;
  virtual HRESULT QV_M PutInstance(IWbemClassObject* pInst, LONG lFlags, IWbemContext* pCtx,
                                   IWbemCallResult** ppCallResult) = 0;
  virtual HRESULT QV_M PutInstanceAsync(IWbemClassObject* pInst, LONG lFlags, IWbemContext* pCtx,
                                        IWbemObjectSink* pResponseHandler) = 0;
  virtual HRESULT QV_M DeleteInstance(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                      IWbemCallResult** ppCallResult) = 0;
  virtual HRESULT QV_M DeleteInstanceAsync(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                           IWbemObjectSink* pResponseHandler) = 0;
  virtual HRESULT QV_M CreateInstanceEnum(const BSTR strFilter, LONG lFlags, IWbemContext* pCtx,
                                          IEnumWbemClassObject** ppEnum) = 0;
  virtual HRESULT QV_M CreateInstanceEnumAsync(const BSTR strFilter, LONG lFlags, IWbemContext* pCtx,
                                               IWbemObjectSink* pResponseHandler) = 0;
  // The language comes first and the query text second; both have the same type, so the compiler
  // cannot catch a swap.
  virtual HRESULT QV_M ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags, IWbemContext* pCtx,
                                 IEnumWbemClassObject** ppEnum) = 0;
  virtual HRESULT QV_M ExecQueryAsync(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                                      IWbemContext* pCtx, IWbemObjectSink* pResponseHandler) = 0;
  virtual HRESULT QV_M ExecNotificationQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                                             IWbemContext* pCtx, IEnumWbemClassObject** ppEnum) = 0;
  virtual HRESULT QV_M ExecNotificationQueryAsync(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                                                  IWbemContext* pCtx, IWbemObjectSink* pResponseHandler) = 0;
  virtual HRESULT QV_M ExecMethod(const BSTR strObjectPath, const BSTR strMethodName, LONG lFlags,
                                  IWbemContext* pCtx, IWbemClassObject* pInParams, IWbemClassObject** ppOutParams,
                                  IWbemCallResult** ppCallResult) = 0;
  virtual HRESULT QV_M ExecMethodAsync(const BSTR strObjectPath, const BSTR strMethodName, LONG lFlags,
                                       IWbemContext* pCtx, IWbemClassObject* pInParams,
                                       IWbemObjectSink* pResponseHandler) = 0;

 protected:
  ~IWbemServices() = default;
};

// The entry point of the chain: it is created from CLSID_WbemLocator and asked for as
// IID_IWbemLocator.
struct IWbemLocator : public IUnknown {
  // WBEM_E_INVALID_NAMESPACE for a namespace other than ROOT\CIMV2 (any
  // case, "\\.\" or "\\<this computer>\" before it); a user or password
  // gives WBEM_E_INVALID_PARAMETER, as for a local connection on Windows.
  virtual HRESULT QV_M ConnectServer(const BSTR strNetworkResource, const BSTR strUser, const BSTR strPassword,
                                     const BSTR strLocale, LONG lSecurityFlags, const BSTR strAuthority,
                                     IWbemContext* pCtx, IWbemServices** ppNamespace) = 0;

 protected:
  ~IWbemLocator() = default;
};

#undef QV_M

// Being inline constexpr, the identifiers can be defined in a header that many source files
// include, with one shared object each and no library to link for them. QueryInterface compares
// the whole 16 bytes, so one changed digit makes an interface unobtainable.
inline constexpr CLSID CLSID_WbemLocator = {0x4590f811, 0x1d3a, 0x11d0, {0x89, 0x1f, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
inline constexpr IID IID_IWbemLocator = {0xdc12a687, 0x737f, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
inline constexpr IID IID_IWbemServices = {0x9556dc99, 0x828c, 0x11cf, {0xa3, 0x7e, 0x00, 0xaa, 0x00, 0x32, 0x40, 0xc7}};
inline constexpr IID IID_IEnumWbemClassObject = {0x027947e1, 0xd731, 0x11ce,
                                                 {0xa3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline constexpr IID IID_IWbemClassObject = {0xdc12a681, 0x737f, 0x11cf,
                                             {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
