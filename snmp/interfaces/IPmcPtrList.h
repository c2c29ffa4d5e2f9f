// IPmcPtrList<T>: the framework's owning list of element pointers, with its
// iterator. Removing an element with pop or clear releases it, destroying the
// list releases every element; erase hands the element to the caller.
//
// The walk every user performs:
//   it = list->create_iterator(&r);
//   for (T* e; (e = list->get(it)) != nullptr; list->next(it)) use(e);
//   list->release_iterator(it);
#pragma once

#include <new>

#include "PmcResult.h"

// What the list does with the pointers it is given and the ones it drops.
template <class T>
class IPmcPtrListPolicy {
 public:
  virtual T* take(T* element) = 0;      // 0: the pointer to store
  virtual void release(T* element) = 0; // 1

 protected:
  ~IPmcPtrListPolicy() = default;
};

// A position in one list; valid while the list lives and its node is listed.
class IPmcPtrListIterator {
 public:
  virtual void release() = 0;           // 0
  virtual ~IPmcPtrListIterator() = default;  // 1
};

template <class T>
class IPmcPtrList {
 public:
  virtual long push_front(T* element) = 0;                       // 0
  virtual long push_back(T* element) = 0;                        // 1
  virtual long pop_front() = 0;                                  // 2
  virtual long pop_back() = 0;                                   // 3
  virtual long clear() = 0;                                      // 4
  virtual unsigned size() = 0;                                   // 5
  virtual IPmcPtrListIterator* create_iterator(long* result) = 0;  // 6
  virtual void rewind(IPmcPtrListIterator* it) = 0;              // 7
  virtual void release_iterator(IPmcPtrListIterator* it) = 0;    // 8
  virtual T* get(IPmcPtrListIterator* it) = 0;                   // 9
  virtual IPmcPtrListIterator* next(IPmcPtrListIterator* it) = 0;  // 10
  virtual void erase(IPmcPtrListIterator* it) = 0;               // 11
  virtual IPmcPtrListPolicy<T>* policy() = 0;                    // 12
  virtual void destroy() = 0;                                    // 13

 protected:
  ~IPmcPtrList() = default;
};

// ---- the one implementation, instantiated per element type ----------------

namespace pmc_detail {
struct PtrListNode {
  PtrListNode* next;
  PtrListNode* prev;
  void* element;
};

class PtrListIterator final : public IPmcPtrListIterator {
 public:
  PtrListIterator(const void* owner, PtrListNode* node) : owner_(owner), node_(node) {}
  void release() override { delete this; }
  const void* owner_;
  PtrListNode* node_;
};
}  // namespace pmc_detail

// Policy of lists that own their elements: release is the element's release.
template <class T>
class CPmcOwningPolicy final : public IPmcPtrListPolicy<T> {
 public:
  T* take(T* element) override { return element; }
  void release(T* element) override {
    if (element != nullptr) element->release();
  }
};

// Policy of lists of static objects: nothing is taken or released.
template <class T>
class CPmcBorrowingPolicy final : public IPmcPtrListPolicy<T> {
 public:
  T* take(T* element) override { return element; }
  void release(T*) override {}
};

template <class T, class Policy = CPmcOwningPolicy<T>>
class CPmcPtrList final : public IPmcPtrList<T> {
  using Node = pmc_detail::PtrListNode;
  using Iter = pmc_detail::PtrListIterator;

 public:
  CPmcPtrList() { sentinel_.next = sentinel_.prev = &sentinel_; sentinel_.element = nullptr; }
  CPmcPtrList(const CPmcPtrList&) = delete;
  CPmcPtrList& operator=(const CPmcPtrList&) = delete;
  ~CPmcPtrList() { clear(); }

  long push_front(T* element) override { return insert(element, &sentinel_); }
  long push_back(T* element) override { return insert(element, sentinel_.prev); }
  long pop_front() override {
    if (count_ != 0) policy_.release(unlink(sentinel_.next));
    return PMC_S_OK;
  }
  long pop_back() override {
    if (count_ != 0) policy_.release(unlink(sentinel_.prev));
    return PMC_S_OK;
  }
  long clear() override {
    while (count_ != 0) pop_front();
    return PMC_S_OK;
  }
  unsigned size() override { return count_; }
  IPmcPtrListIterator* create_iterator(long* result) override {
    Iter* it = new (std::nothrow) Iter(this, sentinel_.next);
    if (result != nullptr) *result = it != nullptr ? PMC_S_OK : PMC_E_OUTOFMEMORY;
    return it;
  }
  void rewind(IPmcPtrListIterator* it) override {
    if (Iter* own = mine(it)) own->node_ = sentinel_.next;
  }
  void release_iterator(IPmcPtrListIterator* it) override {
    if (it != nullptr) it->release();
  }
  T* get(IPmcPtrListIterator* it) override {
    Iter* own = mine(it);
    if (own == nullptr || own->node_ == &sentinel_) return nullptr;
    return static_cast<T*>(own->node_->element);
  }
  IPmcPtrListIterator* next(IPmcPtrListIterator* it) override {
    Iter* own = mine(it);
    if (own != nullptr && own->node_ != &sentinel_) own->node_ = own->node_->next;
    return it;
  }
  void erase(IPmcPtrListIterator* it) override {
    Iter* own = mine(it);
    if (own == nullptr || count_ == 0 || own->node_ == &sentinel_) return;
    Node* node = own->node_;
    own->node_ = node->next;
    unlink(node);
  }
  IPmcPtrListPolicy<T>* policy() override { return &policy_; }
  void destroy() override { delete this; }

 private:
  // Iterators of another list are treated like null ones.
  Iter* mine(IPmcPtrListIterator* it) {
    Iter* own = static_cast<Iter*>(it);
    return own != nullptr && own->owner_ == this ? own : nullptr;
  }
  long insert(T* element, Node* after) {
    if (element == nullptr) return PMC_E_INVALIDARG;
    Node* node = new (std::nothrow) Node;
    if (node == nullptr) return PMC_E_OUTOFMEMORY;
    T* stored = policy_.take(element);
    if (stored == nullptr) {
      delete node;
      return PMC_E_OUTOFMEMORY;
    }
    node->element = stored;
    node->prev = after;
    node->next = after->next;
    after->next->prev = node;
    after->next = node;
    ++count_;
    return PMC_S_OK;
  }
  T* unlink(Node* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    T* element = static_cast<T*>(node->element);
    delete node;
    --count_;
    return element;
  }

  Node sentinel_;
  unsigned count_ = 0;
  Policy policy_;
};
