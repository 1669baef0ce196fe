// Intrusive reference-counted pointers to counted objects. Two pointers made
// from the same raw object share its one count.
#pragma once

#include "toolbox/ref_count.h"

template <typename T>
class SmartPtr {
 public:
  SmartPtr() = default;
  SmartPtr(T* object) : m_object(object) { Acquire(m_object); }
  SmartPtr(const SmartPtr& other) : m_object(other.m_object) { Acquire(m_object); }
  template <typename U>
  SmartPtr(const SmartPtr<U>& other) : m_object(other.get()) {
    Acquire(m_object);
  }
  virtual ~SmartPtr() { Drop(m_object); }

  SmartPtr& operator=(const SmartPtr& other) {
    // Take the new reference first: self-assignment keeps the object alive.
    T* incoming = other.m_object;
    Acquire(incoming);
    T* old = m_object;
    m_object = incoming;
    Drop(old);
    return *this;
  }

  T* get() const { return m_object; }
  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  bool IsNull() const { return m_object == nullptr; }

 private:
  static void Acquire(T* object) {
    if (object) static_cast<RefCount*>(object)->m_refCount.fetch_add(1, std::memory_order_relaxed);
  }
  static void Drop(T* object) {
    if (object && static_cast<RefCount*>(object)->m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete object;
  }

  T* m_object = nullptr;
};

template <typename T>
class MsiSmartPtr : public SmartPtr<T> {
 public:
  using SmartPtr<T>::SmartPtr;
  MsiSmartPtr() = default;
  MsiSmartPtr(const MsiSmartPtr&) = default;
  MsiSmartPtr(const SmartPtr<T>& other) : SmartPtr<T>(other) {}
  MsiSmartPtr& operator=(const MsiSmartPtr&) = default;
  ~MsiSmartPtr() override = default;
};
