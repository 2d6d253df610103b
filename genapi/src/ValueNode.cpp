#include "ValueNode.h"

#include "BuildContext.h"
#include "ValueText.h"

#include <algorithm>
#include <cmath>

namespace GenApi {
namespace detail {
namespace {

ERepresentation ReadRepresentation(const pugi::xml_node& xml, CBuildContext& ctx, const CNodeImpl* node, ERepresentation dflt) {
    const char* t = ctx.Child(xml, "Representation");
    if (!t) return dflt;
    return static_cast<ERepresentation>(ctx.ParseEnum(node, "Representation", t,
        {"Linear", "Logarithmic", "Boolean", "PureNumber", "HexNumber", "IPV4Address", "MACAddress"}));
}

// "1;2;4;8": the values separated by ';', each an integer literal; empty items are skipped.
std::vector<int64_t> ParseValueSet(CBuildContext& ctx, const CNodeImpl* node, const char* text) {
    std::vector<int64_t> values;
    std::string item;
    for (const char* p = text;; ++p) {
        if (*p != ';' && *p != '\0') {
            item += *p;
            continue;
        }
        if (item.find_first_not_of(" \t\r\n") != std::string::npos)
            values.push_back(ctx.ParseInt(node, "ValidValueSet", item.c_str()));
        item.clear();
        if (*p == '\0') break;
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

} // namespace

// ---------------- integer ----------------

void CIntegerBase::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CNodeImpl::Configure(xml, ctx);
    ctx.NumberProp(this, xml, "Min", "pMin", m_min, false, EAspect::Min, EAspect::Value);
    ctx.NumberProp(this, xml, "Max", "pMax", m_max, false, EAspect::Max, EAspect::Value);
    ctx.NumberProp(this, xml, "Inc", "pInc", m_inc, false, EAspect::Inc, EAspect::Value);
    m_representation = ReadRepresentation(xml, ctx, this, m_representation);
    if (const char* t = ctx.Child(xml, "Unit")) m_unit = t;
    if (const char* t = ctx.Child(xml, "ValidValueSet")) m_validValues = ParseValueSet(ctx, this, t);
}

int64_t CIntegerBase::MinInt() { return std::max(m_min.present ? m_min.GetInt() : KindMin(), m_imposedMin); }
int64_t CIntegerBase::MaxInt() { return std::min(m_max.present ? m_max.GetInt() : KindMax(), m_imposedMax); }
int64_t CIntegerBase::IncInt() {
    int64_t inc = m_inc.present ? m_inc.GetInt() : KindInc();
    return inc < 1 ? 1 : inc;
}

void CIntegerBase::CheckRange(int64_t value) {
    const int64_t min = MinInt(), max = MaxInt();
    if (value < min)
        GENAPI_THROW_NODE(OutOfRangeException, this, "value " + std::to_string(value) + " is below the minimum " + std::to_string(min));
    if (value > max)
        GENAPI_THROW_NODE(OutOfRangeException, this, "value " + std::to_string(value) + " is above the maximum " + std::to_string(max));
    if (const std::vector<int64_t>* valid = ValidValues()) {
        // The list takes the place of the increment.
        if (!std::binary_search(valid->begin(), valid->end(), value))
            GENAPI_THROW_NODE(OutOfRangeException, this, "value " + std::to_string(value) + " is not in the set of valid values");
        return;
    }
    const int64_t inc = IncInt();
    if (inc > 1 && (static_cast<uint64_t>(value) - static_cast<uint64_t>(min)) % static_cast<uint64_t>(inc) != 0)
        GENAPI_THROW_NODE(OutOfRangeException, this, "value " + std::to_string(value) + " is not on the increment " +
                                                         std::to_string(inc) + " from " + std::to_string(min));
}

void CIntegerBase::SetValue(int64_t Value, bool Verify) {
    CNodeMap::CScope scope(m_map);
    CheckWritable();
    if (Verify) CheckRange(Value);
    WriteInt(Value, Verify);
}

int64_t CIntegerBase::GetValue(bool, bool IgnoreCache) {
    CNodeMap::CScope scope(m_map);
    CheckReadable();
    return ReadInt(IgnoreCache);
}

int64_t CIntegerBase::GetMin() { CNodeMap::CScope scope(m_map); return MinInt(); }
int64_t CIntegerBase::GetMax() { CNodeMap::CScope scope(m_map); return MaxInt(); }
int64_t CIntegerBase::GetInc() { CNodeMap::CScope scope(m_map); return IncInt(); }
// The lists are fixed at build time: no lock needed.
EIncMode CIntegerBase::GetIncMode() { return ValidValues() ? listIncrement : fixedIncrement; }

int64_autovector_t CIntegerBase::GetListOfValidValues(bool bounded) {
    CNodeMap::CScope scope(m_map);
    const std::vector<int64_t>* valid = ValidValues();
    if (!valid) return {};
    if (!bounded) return *valid;
    const int64_t min = MinInt(), max = MaxInt();
    if (min > max) return {};
    return int64_autovector_t(std::lower_bound(valid->begin(), valid->end(), min),
                              std::upper_bound(valid->begin(), valid->end(), max));
}

void CIntegerBase::ImposeMin(int64_t Value) {
    CNodeMap::CScope scope(m_map);
    m_imposedMin = std::max(m_imposedMin, Value);
    m_map->Changed(this);
}

void CIntegerBase::ImposeMax(int64_t Value) {
    CNodeMap::CScope scope(m_map);
    m_imposedMax = std::min(m_imposedMax, Value);
    m_map->Changed(this);
}

gcstring CIntegerBase::ToText(bool, bool ignoreCache) { return FormatInt(ReadInt(ignoreCache), m_representation); }

void CIntegerBase::FromText(const gcstring& text, bool verify) {
    int64_t v = 0;
    if (!ParseIntText(text, v)) GENAPI_THROW_NODE(InvalidArgumentException, this, "'" + text + "' is no integer");
    if (verify) CheckRange(v);
    WriteInt(v, verify);
}

// ---------------- float ----------------

void CFloatBase::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CNodeImpl::Configure(xml, ctx);
    ctx.NumberProp(this, xml, "Min", "pMin", m_min, true, EAspect::Min, EAspect::Value);
    ctx.NumberProp(this, xml, "Max", "pMax", m_max, true, EAspect::Max, EAspect::Value);
    ctx.NumberProp(this, xml, "Inc", "pInc", m_inc, true, EAspect::Inc, EAspect::Value);
    m_representation = ReadRepresentation(xml, ctx, this, m_representation);
    if (const char* t = ctx.Child(xml, "Unit")) m_unit = t;
    if (const char* t = ctx.Child(xml, "DisplayNotation"))
        m_notation = static_cast<EDisplayNotation>(ctx.ParseEnum(this, "DisplayNotation", t, {"Automatic", "Fixed", "Scientific"}));
    if (const char* t = ctx.Child(xml, "DisplayPrecision")) m_precision = ctx.ParseInt(this, "DisplayPrecision", t);
}

int64_t CFloatBase::ReadInt(bool ignoreCache) {
    const double v = ReadFloat(ignoreCache);
    if (!std::isfinite(v) || v >= 9.2e18 || v <= -9.2e18) GENAPI_THROW_NODE(OutOfRangeException, this, "value out of the integer range");
    return static_cast<int64_t>(std::llround(v));
}

double CFloatBase::MinFloat() { return std::max(m_min.present ? m_min.GetFloat() : KindMin(), m_imposedMin); }
double CFloatBase::MaxFloat() { return std::min(m_max.present ? m_max.GetFloat() : KindMax(), m_imposedMax); }
double CFloatBase::IncFloat() { return m_inc.present ? m_inc.GetFloat() : KindInc(); }
int64_t CFloatBase::MinInt() {
    const double v = MinFloat();
    return v <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(std::ceil(v));
}
int64_t CFloatBase::MaxInt() {
    const double v = MaxFloat();
    return v >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(std::floor(v));
}

void CFloatBase::CheckRange(double value) {
    if (std::isnan(value)) GENAPI_THROW_NODE(OutOfRangeException, this, "value is not a number");
    const double min = MinFloat(), max = MaxFloat();
    if (value < min) GENAPI_THROW_NODE(OutOfRangeException, this, "value " + FormatFloat(value) + " is below the minimum " + FormatFloat(min));
    if (value > max) GENAPI_THROW_NODE(OutOfRangeException, this, "value " + FormatFloat(value) + " is above the maximum " + FormatFloat(max));
}

void CFloatBase::SetValue(double Value, bool Verify) {
    CNodeMap::CScope scope(m_map);
    CheckWritable();
    if (Verify) CheckRange(Value);
    WriteFloat(Value, Verify);
}

double CFloatBase::GetValue(bool, bool IgnoreCache) {
    CNodeMap::CScope scope(m_map);
    CheckReadable();
    return ReadFloat(IgnoreCache);
}

double CFloatBase::GetMin() { CNodeMap::CScope scope(m_map); return MinFloat(); }
double CFloatBase::GetMax() { CNodeMap::CScope scope(m_map); return MaxFloat(); }
bool CFloatBase::HasInc() { return m_inc.present || KindHasInc(); }

double CFloatBase::GetInc() {
    CNodeMap::CScope scope(m_map);
    if (!HasInc()) GENAPI_THROW_NODE(LogicalErrorException, this, "the node has no increment");
    return IncFloat();
}

void CFloatBase::ImposeMin(double Value) {
    CNodeMap::CScope scope(m_map);
    m_imposedMin = std::max(m_imposedMin, Value);
    m_map->Changed(this);
}

void CFloatBase::ImposeMax(double Value) {
    CNodeMap::CScope scope(m_map);
    m_imposedMax = std::min(m_imposedMax, Value);
    m_map->Changed(this);
}

gcstring CFloatBase::ToText(bool, bool ignoreCache) { return FormatFloat(ReadFloat(ignoreCache)); }

void CFloatBase::FromText(const gcstring& text, bool verify) {
    double v = 0;
    if (!ParseFloatText(text, v)) GENAPI_THROW_NODE(InvalidArgumentException, this, "'" + text + "' is no number");
    if (verify) CheckRange(v);
    WriteFloat(v, verify);
}

} // namespace detail
} // namespace GenApi
