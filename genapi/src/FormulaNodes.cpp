#include "FormulaNodes.h"

#include "BuildContext.h"
#include "EnumerationNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace GenApi {
namespace detail {
namespace {
constexpr int kMaxExpressionDepth = 16;
}

void FormulaFailed(const CNodeImpl* node, const std::exception& e) {
    GENAPI_THROW_NODE(RuntimeException, node, std::string("formula: ") + e.what());
}

// ---------------- variables ----------------

void CFormulaVariables::Configure(CNodeImpl* owner, const pugi::xml_node& xml, CBuildContext& ctx) {
    for (pugi::xml_node c = xml.first_child(); c; c = c.next_sibling()) {
        const char* tag = c.name();
        const bool variable = std::strcmp(tag, "pVariable") == 0, constant = std::strcmp(tag, "Constant") == 0;
        if (!variable && !constant && std::strcmp(tag, "Expression") != 0) continue;
        ctx.Mark(c);
        const char* name = ctx.Attribute(c, "Name").value();
        if (variable) m_named.push_back({name, nullptr});
        else if (constant) m_constants.emplace_back(name, ctx.ParseFloat(owner, "Constant", c.child_value()));
        else m_expressions.emplace_back(name, c.child_value());
    }
    size_t i = 0;
    for (pugi::xml_node c = ctx.First(xml, "pVariable"); c; c = ctx.Next(c), ++i)
        ctx.Ref(owner, &m_named[i].node, c.child_value(), kRead | kValuePath);
}

void CFormulaVariables::RangeEdges(CNodeImpl* owner, CBuildContext& ctx) {
    for (const Named& n : m_named) {
        ctx.Edge(owner, EAspect::Min, n.node, EAspect::Value);
        ctx.Edge(owner, EAspect::Max, n.node, EAspect::Value);
    }
}

int CFormulaVariables::AddVar(Var var, const std::string& key) {
    m_vars.push_back(std::move(var));
    const int index = static_cast<int>(m_vars.size() - 1);
    m_index.emplace_back(key, index);
    return index;
}

int CFormulaVariables::Resolve(CNodeImpl* owner, const std::string& name, CBuildContext& ctx, bool converter, int depth) {
    for (const auto& known : m_index)
        if (known.first == name) return known.second;
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string suffix = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (converter && (base == "TO" || base == "FROM") && suffix.empty()) return AddVar({Kind::Current, nullptr, 0, 0, nullptr}, name);
    for (const Named& n : m_named) {
        if (n.name != base) continue;
        if (suffix.empty() || suffix == "Value") return AddVar({Kind::Value, n.node, 0, 0, nullptr}, name);
        const Kind kind = suffix == "Min" ? Kind::Min : suffix == "Max" ? Kind::Max : suffix == "Inc" ? Kind::Inc : Kind::Value;
        if (kind != Kind::Value) {
            // The formula reads another aspect of the node: the cycle check must know it.
            const EAspect aspect = kind == Kind::Min ? EAspect::Min : kind == Kind::Max ? EAspect::Max : EAspect::Inc;
            ctx.Edge(owner, EAspect::Value, n.node, aspect);
            return AddVar({kind, n.node, 0, 0, nullptr}, name);
        }
        if (suffix.compare(0, 6, "Entry.") == 0) {
            auto* e = dynamic_cast<CEnumerationNode*>(n.node);
            int64_t value = 0;
            if (!e || !e->FindEntryValue(suffix.substr(6), value)) return -1;
            return AddVar({Kind::Constant, nullptr, value, static_cast<double>(value), nullptr}, name);
        }
        return -1;
    }
    if (!suffix.empty()) return -1;
    for (const auto& c : m_constants)
        if (c.first == base) return AddVar({Kind::Constant, nullptr, static_cast<int64_t>(c.second), c.second, nullptr}, name);
    for (const auto& x : m_expressions) {
        if (x.first != base) continue;
        if (depth >= kMaxExpressionDepth) ctx.Fail(owner, "expressions nested too deep (or recursive) at '" + base + "'");
        auto compiled = CFormula::Compile(x.second, [&](const std::string& n) { return Resolve(owner, n, ctx, converter, depth + 1); });
        return AddVar({Kind::Expression, nullptr, 0, 0, std::move(compiled)}, name);
    }
    return -1;
}

std::unique_ptr<CFormula> CFormulaVariables::Compile(CNodeImpl* owner, const char* element, const std::string& text,
                                                     CBuildContext& ctx, bool converter) {
    try {
        // One pointer captured: the resolver then fits in the std::function without an allocation.
        struct Context {
            CFormulaVariables* self;
            CNodeImpl* owner;
            CBuildContext& ctx;
            bool converter;
        } c{this, owner, ctx, converter};
        return CFormula::Compile(text, [p = &c](const std::string& n) { return p->self->Resolve(p->owner, n, p->ctx, p->converter, 0); });
    } catch (const std::exception& e) {
        // A hostile formula may be huge: the message quotes its start only.
        const std::string shown = text.size() > 200 ? text.substr(0, 200) + "..." : text;
        ctx.Fail(owner, std::string(element) + " '" + shown + "': " + e.what());
    }
}

int64_t CFormulaVariables::GetIntegerVariable(int index) const {
    const Var& v = m_vars[static_cast<size_t>(index)];
    switch (v.kind) {
    case Kind::Value: return v.node->ReadInt(false);
    case Kind::Min: return v.node->MinInt();
    case Kind::Max: return v.node->MaxInt();
    case Kind::Inc: return v.node->IncInt();
    case Kind::Constant: return v.i;
    case Kind::Expression: return v.expression->EvaluateInteger(*this);
    case Kind::Current: return m_valueI;
    }
    return 0;
}

double CFormulaVariables::GetFloatVariable(int index) const {
    const Var& v = m_vars[static_cast<size_t>(index)];
    switch (v.kind) {
    case Kind::Value: return v.node->ReadFloat(false);
    case Kind::Min: return v.node->MinFloat();
    case Kind::Max: return v.node->MaxFloat();
    case Kind::Inc: return v.node->IncFloat();
    case Kind::Constant: return v.f;
    case Kind::Expression: return v.expression->EvaluateFloat(*this);
    case Kind::Current: return m_valueF;
    }
    return 0;
}

// ---------------- swiss knives ----------------

namespace {
// The element's text, in the document.
const char* Required(CNodeImpl* node, const pugi::xml_node& xml, const char* element, CBuildContext& ctx) {
    const char* t = ctx.Child(xml, element);
    if (!t) ctx.Fail(node, std::string("missing ") + element);
    return t;
}

ESlope ReadSlope(CNodeImpl* node, const pugi::xml_node& xml, CBuildContext& ctx) {
    const char* t = ctx.Child(xml, "Slope");
    if (!t) return Automatic;
    return static_cast<ESlope>(ctx.ParseEnum(node, "Slope", t, {"Increasing", "Decreasing", "Varying", "Automatic"}));
}
} // namespace

void CIntSwissKnifeNode::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CIntegerBase::Configure(xml, ctx);
    m_vars.Configure(this, xml, ctx);
    m_text = Required(this, xml, "Formula", ctx);
}

void CIntSwissKnifeNode::Finish(CBuildContext& ctx) { m_formula = m_vars.Compile(this, "Formula", m_text, ctx, false); }

int64_t CIntSwissKnifeNode::ReadInt(bool ignoreCache) {
    if (m_valueValid && !ignoreCache) return m_cache;
    try {
        m_cache = m_formula->EvaluateInteger(m_vars);
    } catch (const std::exception& e) {
        FormulaFailed(this, e);
    }
    m_valueValid = m_cachable;
    return m_cache;
}

void CSwissKnifeNode::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CFloatBase::Configure(xml, ctx);
    m_vars.Configure(this, xml, ctx);
    m_text = Required(this, xml, "Formula", ctx);
}

void CSwissKnifeNode::Finish(CBuildContext& ctx) { m_formula = m_vars.Compile(this, "Formula", m_text, ctx, false); }

double CSwissKnifeNode::ReadFloat(bool ignoreCache) {
    if (m_valueValid && !ignoreCache) return m_cache;
    try {
        m_cache = m_formula->EvaluateFloat(m_vars);
    } catch (const std::exception& e) {
        FormulaFailed(this, e);
    }
    m_valueValid = m_cachable;
    return m_cache;
}

// ---------------- converters ----------------

void CIntConverterNode::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CIntegerBase::Configure(xml, ctx);
    m_vars.Configure(this, xml, ctx);
    m_toText = Required(this, xml, "FormulaTo", ctx);
    m_fromText = Required(this, xml, "FormulaFrom", ctx);
    ctx.Ref(this, &m_value, Required(this, xml, "pValue", ctx), kRead | kWrite | kValuePath, EAspect::Count);
    m_slope = ReadSlope(this, xml, ctx);
}

void CIntConverterNode::Finish(CBuildContext& ctx) {
    m_to = m_vars.Compile(this, "FormulaTo", m_toText, ctx, true);
    m_from = m_vars.Compile(this, "FormulaFrom", m_fromText, ctx, true);
    m_vars.RangeEdges(this, ctx);
}

int64_t CIntConverterNode::From(int64_t raw) {
    m_vars.m_valueI = raw;
    m_vars.m_valueF = static_cast<double>(raw);
    try {
        return m_from->EvaluateInteger(m_vars);
    } catch (const std::exception& e) {
        FormulaFailed(this, e);
    }
}

int64_t CIntConverterNode::ReadInt(bool ignoreCache) {
    if (m_valueValid && !ignoreCache) return m_cache;
    m_cache = From(m_value->ReadInt(ignoreCache));
    m_valueValid = m_cachable;
    return m_cache;
}

void CIntConverterNode::WriteInt(int64_t value, bool verify) {
    m_vars.m_valueI = value;
    m_vars.m_valueF = static_cast<double>(value);
    int64_t raw = 0;
    try {
        raw = m_to->EvaluateInteger(m_vars);
    } catch (const std::exception& e) {
        FormulaFailed(this, e);
    }
    m_value->WriteInt(raw, verify);
    Changed();
}

int64_t CIntConverterNode::KindMin() {
    if (m_slope == Varying) return INT64_MIN;
    try {
        const int64_t a = From(m_value->MinInt()), b = From(m_value->MaxInt());
        return m_slope == Decreasing ? b : (m_slope == Increasing ? a : std::min(a, b));
    } catch (const GenericException&) {
        return INT64_MIN;
    }
}

int64_t CIntConverterNode::KindMax() {
    if (m_slope == Varying) return INT64_MAX;
    try {
        const int64_t a = From(m_value->MinInt()), b = From(m_value->MaxInt());
        return m_slope == Decreasing ? a : (m_slope == Increasing ? b : std::max(a, b));
    } catch (const GenericException&) {
        return INT64_MAX;
    }
}

void CConverterNode::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CFloatBase::Configure(xml, ctx);
    m_vars.Configure(this, xml, ctx);
    m_toText = Required(this, xml, "FormulaTo", ctx);
    m_fromText = Required(this, xml, "FormulaFrom", ctx);
    ctx.Ref(this, &m_value, Required(this, xml, "pValue", ctx), kRead | kWrite | kValuePath, EAspect::Count);
    m_slope = ReadSlope(this, xml, ctx);
}

void CConverterNode::Finish(CBuildContext& ctx) {
    m_to = m_vars.Compile(this, "FormulaTo", m_toText, ctx, true);
    m_from = m_vars.Compile(this, "FormulaFrom", m_fromText, ctx, true);
    m_vars.RangeEdges(this, ctx);
}

double CConverterNode::From(double raw) {
    m_vars.m_valueF = raw;
    m_vars.m_valueI = std::isfinite(raw) && std::fabs(raw) < 9.2e18 ? static_cast<int64_t>(std::llround(raw)) : 0;
    try {
        return m_from->EvaluateFloat(m_vars);
    } catch (const std::exception& e) {
        FormulaFailed(this, e);
    }
}

double CConverterNode::ReadFloat(bool ignoreCache) {
    if (m_valueValid && !ignoreCache) return m_cache;
    m_cache = From(m_value->ReadFloat(ignoreCache));
    m_valueValid = m_cachable;
    return m_cache;
}

void CConverterNode::WriteFloat(double value, bool verify) {
    m_vars.m_valueF = value;
    m_vars.m_valueI = std::isfinite(value) && std::fabs(value) < 9.2e18 ? static_cast<int64_t>(std::llround(value)) : 0;
    double raw = 0;
    try {
        raw = m_to->EvaluateFloat(m_vars);
    } catch (const std::exception& e) {
        FormulaFailed(this, e);
    }
    m_value->WriteFloat(raw, verify);
    Changed();
}

double CConverterNode::KindMin() {
    if (m_slope == Varying) return CFloatBase::KindMin();
    try {
        const double a = From(m_value->MinFloat()), b = From(m_value->MaxFloat());
        return m_slope == Decreasing ? b : (m_slope == Increasing ? a : std::min(a, b));
    } catch (const GenericException&) {
        return CFloatBase::KindMin();
    }
}

double CConverterNode::KindMax() {
    if (m_slope == Varying) return CFloatBase::KindMax();
    try {
        const double a = From(m_value->MinFloat()), b = From(m_value->MaxFloat());
        return m_slope == Decreasing ? a : (m_slope == Increasing ? b : std::max(a, b));
    } catch (const GenericException&) {
        return CFloatBase::KindMax();
    }
}

} // namespace detail
} // namespace GenApi
