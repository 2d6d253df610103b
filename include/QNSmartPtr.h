#pragma once
// QNSmartPtr<T>: the reference-counted pointer through which the library hands out every public
// object except the factory.
//
// Ownership: the first QNSmartPtr made from a raw pointer owns the object; every copy shares the
// object and one counter block (QNSPCountedBase). The last copy to go deletes the object through
// its virtual destructor, then the counter block. Making two first pointers from one raw pointer
// gives two counters and a double delete: wrap each object exactly once and copy from then on.
// A counter block exists for every pointer, also a null one.
//
// The members of the instances for the public interfaces are compiled into the library (see the
// explicit instantiations below), so counting and deletion of those objects run there.
//
// Errors: operator-> and operator* of a null pointer throw CNimbraException (-1, "Access through
// NULL pointer"); allocating the counter can throw std::bad_alloc (the object given is then
// deleted, so it never leaks).
//
// Thread safety: the use count changes atomically, so copies of one pointer may be made and
// destroyed on different threads; the thread that brings the count to zero deletes. One
// QNSmartPtr variable must not be assigned while another thread reads or assigns it.
#include <cstdint>

#include "NimbraException.h"
#include "VexaExport.h"

class VEXA_API QNSPCountedBase {
 public:
  QNSPCountedBase() : m_nUse(1) {}
  QNSPCountedBase(const QNSPCountedBase&) = delete;
  QNSPCountedBase& operator=(const QNSPCountedBase&) = delete;
  virtual ~QNSPCountedBase();

  std::int32_t AddRef() { return __atomic_add_fetch(&m_nUse, 1, __ATOMIC_RELAXED); }
  // Acquire-release so that the deleting thread sees every write made through other copies.
  std::int32_t Release() { return __atomic_sub_fetch(&m_nUse, 1, __ATOMIC_ACQ_REL); }
  std::int32_t* GetUse() { return &m_nUse; }

 private:
  std::int32_t m_nUse;
};

template <class T>
class VEXA_API QNSmartPtr {
 public:
  QNSmartPtr();  // null, with its own counter
  // Takes ownership; deletes pObject when the counter cannot be allocated.
  explicit QNSmartPtr(T* pObject);
  // Shares other's object and counter.
  QNSmartPtr(const QNSmartPtr& other);
  // Shares other's object when it is a T (dynamic cast), else holds null with its own counter.
  template <class U>
  explicit QNSmartPtr(const QNSmartPtr<U>& other);
  // Drops this share; the last one deletes the object.
  virtual ~QNSmartPtr();

  // Drops this share and shares other's object.
  QNSmartPtr& operator=(const QNSmartPtr& other);

  // The object; -1 "Access through NULL pointer" for a null pointer. Constness of the pointer is
  // not constness of the object, as with the standard pointers.
  T* operator->();
  T* operator->() const;
  T& operator*();
  T& operator*() const;

  T* getPtr() const;  // null included, no test
  std::int32_t* getUse() const;  // the use count of the shared counter
  QNSPCountedBase* GetCountBasePtr() const;  // the shared counter block
  bool IsNull() const;  // true when no object is held
  bool operator==(const QNSmartPtr& other) const;  // same object (two nulls are equal)
  bool operator==(const T* pObject) const;  // holds exactly that object

 private:
  void decrUse();
  T* Checked() const;

  T* m_pObject;
  QNSPCountedBase* m_pCounter;
};

template <class T>
QNSmartPtr<T>::QNSmartPtr() : m_pObject(nullptr), m_pCounter(new QNSPCountedBase()) {}

template <class T>
QNSmartPtr<T>::QNSmartPtr(T* pObject) : m_pObject(pObject), m_pCounter(nullptr) {
  try {
    m_pCounter = new QNSPCountedBase();
  } catch (...) {
    delete pObject;
    throw;
  }
}

template <class T>
QNSmartPtr<T>::QNSmartPtr(const QNSmartPtr& other)
    : m_pObject(other.m_pObject), m_pCounter(other.m_pCounter) {
  m_pCounter->AddRef();
}

template <class T>
template <class U>
QNSmartPtr<T>::QNSmartPtr(const QNSmartPtr<U>& other)
    : m_pObject(dynamic_cast<T*>(other.getPtr())), m_pCounter(nullptr) {
  if (m_pObject != nullptr) {
    m_pCounter = other.GetCountBasePtr();
    m_pCounter->AddRef();
  } else {
    m_pCounter = new QNSPCountedBase();
  }
}

template <class T>
QNSmartPtr<T>::~QNSmartPtr() {
  decrUse();
}

template <class T>
QNSmartPtr<T>& QNSmartPtr<T>::operator=(const QNSmartPtr& other) {
  // Taking the reference first keeps self-assignment and shared counters safe.
  other.m_pCounter->AddRef();
  decrUse();
  m_pObject = other.m_pObject;
  m_pCounter = other.m_pCounter;
  return *this;
}

template <class T>
void QNSmartPtr<T>::decrUse() {
  if (m_pCounter != nullptr && m_pCounter->Release() == 0) {
    delete m_pObject;
    m_pObject = nullptr;
    delete m_pCounter;
    m_pCounter = nullptr;
  }
}

template <class T>
T* QNSmartPtr<T>::Checked() const {
  if (m_pObject == nullptr) ThrowNullPointer();
  return m_pObject;
}

template <class T>
T* QNSmartPtr<T>::operator->() {
  return Checked();
}
template <class T>
T* QNSmartPtr<T>::operator->() const {
  return Checked();
}
template <class T>
T& QNSmartPtr<T>::operator*() {
  return *Checked();
}
template <class T>
T& QNSmartPtr<T>::operator*() const {
  return *Checked();
}

template <class T>
T* QNSmartPtr<T>::getPtr() const {
  return m_pObject;
}
template <class T>
std::int32_t* QNSmartPtr<T>::getUse() const {
  return m_pCounter->GetUse();
}
template <class T>
QNSPCountedBase* QNSmartPtr<T>::GetCountBasePtr() const {
  return m_pCounter;
}
template <class T>
bool QNSmartPtr<T>::IsNull() const {
  return m_pObject == nullptr;
}
template <class T>
bool QNSmartPtr<T>::operator==(const QNSmartPtr& other) const {
  return m_pObject == other.m_pObject;
}
template <class T>
bool QNSmartPtr<T>::operator==(const T* pObject) const {
  return m_pObject == pObject;
}

// The public interfaces' instances live in the library.
class VEXA_API IBoolFeature;
class VEXA_API ICommandFeature;
class VEXA_API IEnumFeature;
class VEXA_API IFloatFeature;
class VEXA_API IIntFeature;
class VEXA_API IRegisterFeature;
class VEXA_API IStringFeature;
class VEXA_API IImageData;
class VEXA_API IImageProcessConfig;
class VEXA_API IQNFeatureControl;
class VEXA_API IQNImageFormatConvert;
class VEXA_API IQNImageProcess;
class VEXA_API IQNImageSpecialFunction;
class VEXA_API IQNInterface;
class VEXA_API IQNInterfaceInfo;
class VEXA_API IQNStream;
class VEXA_API IQNDevice;

extern template class QNSmartPtr<IBoolFeature>;
extern template class QNSmartPtr<ICommandFeature>;
extern template class QNSmartPtr<IEnumFeature>;
extern template class QNSmartPtr<IFloatFeature>;
extern template class QNSmartPtr<IIntFeature>;
extern template class QNSmartPtr<IRegisterFeature>;
extern template class QNSmartPtr<IStringFeature>;
extern template class QNSmartPtr<IImageData>;
extern template class QNSmartPtr<IImageProcessConfig>;
extern template class QNSmartPtr<IQNFeatureControl>;
extern template class QNSmartPtr<IQNImageFormatConvert>;
extern template class QNSmartPtr<IQNImageProcess>;
extern template class QNSmartPtr<IQNImageSpecialFunction>;
extern template class QNSmartPtr<IQNInterface>;
extern template class QNSmartPtr<IQNInterfaceInfo>;
extern template class QNSmartPtr<IQNStream>;
extern template class QNSmartPtr<IQNDevice>;
