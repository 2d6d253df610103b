#pragma once
// Typed views of nodes: CPointer<IInteger> p = nodeMap._GetNode("Width") is null when the
// node is missing or of another kind.
#include <GenApi/IBoolean.h>
#include <GenApi/ICategory.h>
#include <GenApi/ICommand.h>
#include <GenApi/IEnumeration.h>
#include <GenApi/IFloat.h>
#include <GenApi/IInteger.h>
#include <GenApi/INode.h>
#include <GenApi/IPort.h>
#include <GenApi/IRegister.h>
#include <GenApi/IString.h>

namespace GenApi {

template <class T, class B = IBase>
class CPointer {
public:
    CPointer(B* p = nullptr) : m_p(p ? dynamic_cast<T*>(p) : nullptr) {}
    template <class U>
    CPointer(U* p) : m_p(p ? dynamic_cast<T*>(p) : nullptr) {}
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    operator T*() const { return m_p; }
    bool IsValid() const { return m_p != nullptr; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p;
};

using CNodePtr = CPointer<INode>;
using CValuePtr = CPointer<IValue>;
using CIntegerPtr = CPointer<IInteger>;
using CFloatPtr = CPointer<IFloat>;
using CBooleanPtr = CPointer<IBoolean>;
using CStringPtr = CPointer<IString>;
using CCommandPtr = CPointer<ICommand>;
using CRegisterPtr = CPointer<IRegister>;
using CEnumerationPtr = CPointer<IEnumeration>;
using CEnumEntryPtr = CPointer<IEnumEntry>;
using CCategoryPtr = CPointer<ICategory>;
using CPortPtr = CPointer<IPort>;

} // namespace GenApi
