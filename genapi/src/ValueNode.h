#pragma once
// The IValue part shared by every value node kind, and the public IInteger and IFloat
// methods, written once over the internal value protocol of CNodeImpl.
#include <GenApi/IFloat.h>
#include <GenApi/IInteger.h>
#include "Node.h"
#include "NodeMap.h"

namespace GenApi {
namespace detail {

template <class I>
class CValueNode : public CNodeImpl, public I {
public:
    INode* GetNode() override { return this; }
    IValue* AsValue() override { return this; }
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override {
        CNodeMap::CScope scope(m_map);
        CheckReadable();
        return ToText(Verify, IgnoreCache);
    }
    void FromString(const gcstring& ValueStr, bool Verify = true) override {
        CNodeMap::CScope scope(m_map);
        CheckWritable();
        FromText(ValueStr, Verify);
    }
    bool IsValueCacheValid() const override { return m_valueValid; }

protected:
    // Lock held and access checked.
    virtual gcstring ToText(bool verify, bool ignoreCache) = 0;
    virtual void FromText(const gcstring& text, bool verify) = 0;
};

// Integer, IntReg, MaskedIntReg, IntSwissKnife, IntConverter share these public methods.
class CIntegerBase : public CValueNode<IInteger> {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    void SetValue(int64_t Value, bool Verify = true) override;
    int64_t GetValue(bool Verify = false, bool IgnoreCache = false) override;
    int64_t GetMin() override;
    int64_t GetMax() override;
    EIncMode GetIncMode() override;
    int64_t GetInc() override;
    int64_autovector_t GetListOfValidValues(bool bounded = true) override;
    ERepresentation GetRepresentation() override { return m_representation; }
    gcstring GetUnit() const override { return m_unit; }
    void ImposeMin(int64_t Value) override;
    void ImposeMax(int64_t Value) override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIInteger; }

    int64_t MinInt() override;
    int64_t MaxInt() override;
    int64_t IncInt() override;
    // The node's own ValidValueSet, else the one of the node kind.
    const std::vector<int64_t>* ValidValues() override { return m_validValues.empty() ? KindValidValues() : &m_validValues; }

protected:
    // The range the node kind itself gives (before pMin/pMax and imposed limits).
    virtual int64_t KindMin() { return INT64_MIN; }
    virtual int64_t KindMax() { return INT64_MAX; }
    virtual int64_t KindInc() { return 1; }
    virtual const std::vector<int64_t>* KindValidValues() { return nullptr; }
    gcstring ToText(bool verify, bool ignoreCache) override;
    void FromText(const gcstring& text, bool verify) override;
    void CheckRange(int64_t value);

    CNumberProp m_min, m_max, m_inc;
    ERepresentation m_representation = PureNumber;
    std::string m_unit;
    int64_t m_imposedMin = INT64_MIN, m_imposedMax = INT64_MAX;
    std::vector<int64_t> m_validValues;  // ascending, without repeats
};

// Float, FloatReg, SwissKnife, Converter.
class CFloatBase : public CValueNode<IFloat> {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    void SetValue(double Value, bool Verify = true) override;
    double GetValue(bool Verify = false, bool IgnoreCache = false) override;
    double GetMin() override;
    double GetMax() override;
    bool HasInc() override;
    EIncMode GetIncMode() override { return HasInc() ? fixedIncrement : noIncrement; }
    double GetInc() override;
    double_autovector_t GetListOfValidValues(bool) override { return {}; }
    ERepresentation GetRepresentation() override { return m_representation; }
    gcstring GetUnit() override { return m_unit; }
    EDisplayNotation GetDisplayNotation() const override { return m_notation; }
    int64_t GetDisplayPrecision() const override { return m_precision; }
    void ImposeMin(double Value) override;
    void ImposeMax(double Value) override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIFloat; }

    int64_t ReadInt(bool ignoreCache) override;
    void WriteInt(int64_t value, bool verify) override { WriteFloat(static_cast<double>(value), verify); }
    double MinFloat() override;
    double MaxFloat() override;
    double IncFloat() override;
    int64_t MinInt() override;
    int64_t MaxInt() override;

protected:
    virtual double KindMin() { return -1.7976931348623157e308; }
    virtual double KindMax() { return 1.7976931348623157e308; }
    virtual bool KindHasInc() { return false; }
    virtual double KindInc() { return 0; }
    gcstring ToText(bool verify, bool ignoreCache) override;
    void FromText(const gcstring& text, bool verify) override;
    void CheckRange(double value);

    CNumberProp m_min, m_max, m_inc;
    ERepresentation m_representation = PureNumber;
    std::string m_unit;
    EDisplayNotation m_notation = fnAutomatic;
    int64_t m_precision = 6;
    double m_imposedMin = -1.7976931348623157e308, m_imposedMax = 1.7976931348623157e308;
};

} // namespace detail
} // namespace GenApi
