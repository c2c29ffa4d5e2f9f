// The framework's collections: CArray (a growable array), CList (a doubly
// linked list walked by POSITION) and CMap (a map walked by POSITION), with
// the named forms of the usual element types. A POSITION stays valid until
// its own element is removed.
#pragma once

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "akobject.h"
#include "akstring.h"

// Left undefined here: a POSITION is an opaque handle that CList and CMap cast to and from their
// own node or entry pointers. Null means no position, which ends a walk.
struct AkPositionTag;
using POSITION = AkPositionTag*;
// A marker distinct from null. Neither CList nor CMap tests for it, and their casts would treat it
// as a real address, so it must not be passed to them.
#define BEFORE_START_POSITION (reinterpret_cast<POSITION>(-1))

// Elements live in a std::vector and come in as ARG_TYPE, which may differ from TYPE: CStringArray
// stores CString but takes LPCWSTR. Growth may move the elements, so references and GetData
// pointers taken earlier can go stale.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
 public:
  INT_PTR GetSize() const { return static_cast<INT_PTR>(v_.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  BOOL IsEmpty() const { return v_.empty(); }
  INT_PTR GetUpperBound() const { return GetSize() - 1; }
  // A negative size counts as 0 and the second argument is ignored. Added elements are
  // value-initialized, so pointers and numbers start as zero.
  void SetSize(INT_PTR size, INT_PTR = -1) { v_.resize(static_cast<size_t>(std::max<INT_PTR>(size, 0))); }
  void RemoveAll() { v_.clear(); }
  void FreeExtra() { v_.shrink_to_fit(); }
  // A negative index becomes a huge size_t, so at() rejects it just like one past the end. The
  // error is std::out_of_range, not the framework exception that the inserting and removing
  // methods raise.
  const TYPE& GetAt(INT_PTR i) const { return v_.at(static_cast<size_t>(i)); }
  TYPE& GetAt(INT_PTR i) { return v_.at(static_cast<size_t>(i)); }
  void SetAt(INT_PTR i, ARG_TYPE e) { v_.at(static_cast<size_t>(i)) = e; }
  TYPE& ElementAt(INT_PTR i) { return v_.at(static_cast<size_t>(i)); }
  const TYPE& operator[](INT_PTR i) const { return GetAt(i); }
  TYPE& operator[](INT_PTR i) { return ElementAt(i); }
  const TYPE* GetData() const { return v_.data(); }
  TYPE* GetData() { return v_.data(); }
  // Storing past the end fills the gap first: with 2 elements, index 5 resizes to 6, leaves 2 to 4
  // value-initialized and puts e in 5.
  void SetAtGrow(INT_PTR i, ARG_TYPE e) {
    if (i < 0) AfxThrowInvalidArgException();
    if (static_cast<size_t>(i) >= v_.size()) v_.resize(static_cast<size_t>(i) + 1);
    v_[static_cast<size_t>(i)] = e;
  }
  INT_PTR Add(ARG_TYPE e) { v_.push_back(e); return GetUpperBound(); }
  // Returns the index where the first appended element lands, which is the old size: 3 for an
  // array of 3, even if other is empty.
  INT_PTR Append(const CArray& other) {
    const INT_PTR at = GetSize();
    v_.insert(v_.end(), other.v_.begin(), other.v_.end());
    return at;
  }
  void Copy(const CArray& other) { v_ = other.v_; }
  // An index past the end pads the gap before inserting: with 2 elements, InsertAt(4, e, 2)
  // resizes to 4, then adds two copies of e, giving 6.
  void InsertAt(INT_PTR i, ARG_TYPE e, INT_PTR count = 1) {
    if (i < 0 || count < 0) AfxThrowInvalidArgException();
    if (static_cast<size_t>(i) > v_.size()) v_.resize(static_cast<size_t>(i));
    v_.insert(v_.begin() + i, static_cast<size_t>(count), e);
  }
  void RemoveAt(INT_PTR i, INT_PTR count = 1) {
    // Checked up front because erasing beyond the vector's end is undefined. A count of 0 passes
    // and removes nothing.
    if (i < 0 || count < 0 || i + count > GetSize()) AfxThrowInvalidArgException();
    v_.erase(v_.begin() + i, v_.begin() + i + count);
  }
  auto begin() { return v_.begin(); }
  auto end() { return v_.end(); }
  auto begin() const { return v_.begin(); }
  auto end() const { return v_.end(); }

 private:
  std::vector<TYPE> v_;
};

// Each element has its own heap node, whose address is its POSITION, so inserting or removing
// others doesn't disturb it. The outer links are null, and head_ and tail_ are both null exactly
// when count_ is 0. The list owns its nodes, hence no copying.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
  struct Node {
    Node* prev;
    Node* next;
    TYPE data;
  };
  // Null converts to null both ways, so an end-of-list link is also the end-of-walk POSITION.
  static Node* N(POSITION p) { return reinterpret_cast<Node*>(p); }
  static POSITION P(Node* n) { return reinterpret_cast<POSITION>(n); }

 public:
  CList() = default;
  CList(const CList&) = delete;
  CList& operator=(const CList&) = delete;
  ~CList() override { RemoveAll(); }

  INT_PTR GetCount() const { return count_; }
  INT_PTR GetSize() const { return count_; }
  BOOL IsEmpty() const { return count_ == 0; }
  TYPE& GetHead() { return Need(head_)->data; }
  const TYPE& GetHead() const { return Need(head_)->data; }
  TYPE& GetTail() { return Need(tail_)->data; }
  const TYPE& GetTail() const { return Need(tail_)->data; }
  POSITION GetHeadPosition() const { return P(head_); }
  POSITION GetTailPosition() const { return P(tail_); }
  // Moves pos on before returning, so the element just returned can be removed without breaking
  // the walk. pos becomes null after the last element; calling again with null throws.
  TYPE& GetNext(POSITION& pos) {
    Node* n = Need(N(pos));
    pos = P(n->next);
    return n->data;
  }
  const TYPE& GetNext(POSITION& pos) const {
    Node* n = Need(N(pos));
    pos = P(n->next);
    return n->data;
  }
  TYPE& GetPrev(POSITION& pos) {
    Node* n = Need(N(pos));
    pos = P(n->prev);
    return n->data;
  }
  TYPE& GetAt(POSITION pos) { return Need(N(pos))->data; }
  const TYPE& GetAt(POSITION pos) const { return Need(N(pos))->data; }
  void SetAt(POSITION pos, ARG_TYPE e) { Need(N(pos))->data = e; }

  // On an empty list head_ is null, which InsertBefore reads as a request for a new head.
  POSITION AddHead(ARG_TYPE e) { return InsertBefore(P(head_), e); }
  POSITION AddTail(ARG_TYPE e) { return InsertAfter(P(tail_), e); }
  void AddTail(const CList& other) {
    for (Node* n = other.head_; n; n = n->next) AddTail(n->data);
  }
  // The node is allocated before any link changes, so a failed allocation leaves the list as it
  // was. A null pos is allowed and means the front.
  POSITION InsertBefore(POSITION pos, ARG_TYPE e) {
    Node* at = N(pos);
    Node* n = new Node{at ? at->prev : nullptr, at, e};
    if (!at) {  // an empty list or before nothing: the new head
      n->next = head_;
      if (head_) head_->prev = n;
      else tail_ = n;
      head_ = n;
    } else {
      if (at->prev) at->prev->next = n;
      else head_ = n;
      at->prev = n;
    }
    ++count_;
    return P(n);
  }
  // Mirrors InsertBefore, with a null pos meaning the back.
  POSITION InsertAfter(POSITION pos, ARG_TYPE e) {
    Node* at = N(pos);
    Node* n = new Node{at, at ? at->next : nullptr, e};
    if (!at) {  // an empty list or after nothing: the new tail
      n->prev = tail_;
      if (tail_) tail_->next = n;
      else head_ = n;
      tail_ = n;
    } else {
      if (at->next) at->next->prev = n;
      else tail_ = n;
      at->next = n;
    }
    ++count_;
    return P(n);
  }
  // The value is copied out first, because RemoveAt frees the node that holds it. An empty list
  // throws.
  TYPE RemoveHead() {
    TYPE e = Need(head_)->data;
    RemoveAt(P(head_));
    return e;
  }
  TYPE RemoveTail() {
    TYPE e = Need(tail_)->data;
    RemoveAt(P(tail_));
    return e;
  }
  // Whatever pointed at the node, a neighbour or head_ / tail_ at an end, is redirected past it
  // before it is freed.
  void RemoveAt(POSITION pos) {
    Node* n = Need(N(pos));
    (n->prev ? n->prev->next : head_) = n->next;
    (n->next ? n->next->prev : tail_) = n->prev;
    delete n;
    --count_;
  }
  // Frees the nodes but not what pointer elements point to.
  void RemoveAll() {
    while (head_) {
      Node* next = head_->next;
      delete head_;
      head_ = next;
    }
    tail_ = nullptr;
    count_ = 0;
  }
  // The first element equal to `e` after `after` (from the head when null).
  POSITION Find(ARG_TYPE e, POSITION after = nullptr) const {
    // Starting after the last match steps through duplicates: in a, b, a the first search finds
    // index 0, the next, given that position, index 2, and a third returns null.
    for (Node* n = after ? N(after)->next : head_; n; n = n->next)
      if (n->data == e) return P(n);
    return nullptr;
  }
  // Counts nodes from the head, so cost grows with index. A negative index or one at or past the
  // count gives null.
  POSITION FindIndex(INT_PTR index) const {
    if (index < 0) return nullptr;
    Node* n = head_;
    while (n && index-- > 0) n = n->next;
    return P(n);
  }

 private:
  // Turns a null node, from an empty list or a finished walk, into the framework's
  // invalid-argument exception before it is dereferenced.
  static Node* Need(Node* n) {
    if (!n) AfxThrowInvalidArgException();
    return n;
  }
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  INT_PTR count_ = 0;
};

// Built on std::map, so walks go in KEY's sort order, not insertion order. Map entries don't move
// while they exist, which lets their addresses serve as POSITIONs.
template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
  using Tree = std::map<KEY, VALUE>;
  using Entry = typename Tree::value_type;

 public:
  CMap() = default;
  CMap(const CMap&) = delete;
  CMap& operator=(const CMap&) = delete;

  INT_PTR GetCount() const { return static_cast<INT_PTR>(m_.size()); }
  INT_PTR GetSize() const { return GetCount(); }
  BOOL IsEmpty() const { return m_.empty(); }
  // A missing key returns FALSE and leaves value untouched.
  BOOL Lookup(ARG_KEY key, VALUE& value) const {
    auto it = m_.find(KEY(key));
    if (it == m_.end()) return FALSE;
    value = it->second;
    return TRUE;
  }
  // Adds a value-initialized entry when the key is missing, so use Lookup to test for a key
  // without growing the map.
  VALUE& operator[](ARG_KEY key) { return m_[KEY(key)]; }
  void SetAt(ARG_KEY key, ARG_VALUE value) { m_[KEY(key)] = value; }
  BOOL RemoveKey(ARG_KEY key) { return m_.erase(KEY(key)) != 0; }
  void RemoveAll() { m_.clear(); }
  // A POSITION is the entry the walk takes next; it stays valid while that
  // entry is in the map, so the entry just visited may be removed.
  POSITION GetStartPosition() const { return m_.empty() ? nullptr : At(m_.begin()); }
  // An entry address can't be turned back into an iterator, so the key stored there is looked up
  // again to find its successor. pos becomes null after the last entry.
  void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const {
    if (!pos) AfxThrowInvalidArgException();
    auto it = m_.find(reinterpret_cast<const Entry*>(pos)->first);
    if (it == m_.end()) AfxThrowInvalidArgException();
    key = it->first;
    value = it->second;
    ++it;
    pos = it == m_.end() ? nullptr : At(it);
  }

 private:
  // The const_cast only fits the entry's address into a POSITION; GetNextAssoc reads it back as
  // const.
  static POSITION At(typename Tree::const_iterator it) {
    return reinterpret_cast<POSITION>(const_cast<Entry*>(&*it));
  }
  Tree m_;
};

class CStringArray : public CArray<CString, LPCWSTR> {};
class CStringList : public CList<CString, LPCWSTR> {};
// The pointer forms, here and below, hold bare addresses: removing an element or destroying the
// collection doesn't delete the object.
class CPtrArray : public CArray<void*, void*> {};
class CPtrList : public CList<void*, void*> {};
class CObArray : public CArray<CObject*, CObject*> {};
class CObList : public CList<CObject*, CObject*> {};
class CDWordArray : public CArray<DWORD, DWORD> {};
class CUIntArray : public CArray<UINT, UINT> {};
class CWordArray : public CArray<WORD, WORD> {};
class CByteArray : public CArray<BYTE, BYTE> {};
class CMapStringToString : public CMap<CString, LPCWSTR, CString, LPCWSTR> {};
class CMapStringToPtr : public CMap<CString, LPCWSTR, void*, void*> {};
class CMapStringToOb : public CMap<CString, LPCWSTR, CObject*, CObject*> {};
class CMapWordToPtr : public CMap<WORD, WORD, void*, void*> {};
class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {};
class CMapWordToOb : public CMap<WORD, WORD, CObject*, CObject*> {};
