#pragma once
#include <GenApi/IEnumEntry.h>

namespace GenApi {

// The entry pointers handed out live as long as the node map.
class IEnumeration : virtual public IValue {
public:
    // Symbolic names of the entries that are available now, in file order; replaces the list.
    virtual void GetSymbolics(StringList_t& Symbolics) = 0;
    // All entry nodes, in file order; replaces the list.
    virtual void GetEntries(NodeList_t& Entries) = 0;
    // Throws InvalidArgumentException (Verify) when no available entry has the value.
    virtual void SetIntValue(int64_t Value, bool Verify = true) = 0;
    virtual int64_t GetIntValue(bool Verify = false, bool IgnoreCache = false) = 0;
    // Null when there is no entry of that name.
    virtual IEnumEntry* GetEntryByName(const gcstring& Symbolic) = 0;
    // Null when there is no entry of that value.
    virtual IEnumEntry* GetEntry(int64_t IntValue) = 0;
    // Null when the current value matches no entry.
    virtual IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) = 0;

    IEnumeration& operator=(const gcstring& Symbolic) { FromString(Symbolic); return *this; }
};

} // namespace GenApi
