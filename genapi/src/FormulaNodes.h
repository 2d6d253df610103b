#pragma once
// SwissKnife, IntSwissKnife, Converter and IntConverter: values computed by formulas over
// named variables (pVariable, Constant, Expression; TO and FROM in converters). Formulas
// are compiled once when the map is built; evaluation fetches the variables directly.
#include "Formula.h"
#include "ValueNode.h"

#include <memory>
#include <string>

namespace GenApi {
namespace detail {

class CFormulaVariables : public IFormulaVariables {
public:
    void Configure(CNodeImpl* owner, const pugi::xml_node& xml, CBuildContext& ctx);
    // Compiles one formula; throws RuntimeException naming the node and the fault.
    std::unique_ptr<CFormula> Compile(CNodeImpl* owner, const char* element, const std::string& text,
                                      CBuildContext& ctx, bool converter);
    // Converters evaluate their formula for their range too: Min and Max read the variables.
    void RangeEdges(CNodeImpl* owner, CBuildContext& ctx);
    int64_t GetIntegerVariable(int index) const override;
    double GetFloatVariable(int index) const override;

    // The value TO or FROM stands for during one evaluation.
    int64_t m_valueI = 0;
    double m_valueF = 0;

private:
    enum class Kind : uint8_t { Value, Min, Max, Inc, Constant, Expression, Current };
    struct Var {
        Kind kind;
        CNodeImpl* node;
        int64_t i;
        double f;
        std::unique_ptr<CFormula> expression;
    };
    struct Named { std::string name; CNodeImpl* node = nullptr; };
    int Resolve(CNodeImpl* owner, const std::string& name, CBuildContext& ctx, bool converter, int depth);
    int AddVar(Var var, const std::string& key);

    std::vector<Named> m_named;
    std::vector<std::pair<std::string, double>> m_constants;
    std::vector<std::pair<std::string, std::string>> m_expressions;
    std::vector<Var> m_vars;
    std::vector<std::pair<std::string, int>> m_index;   // names as written; a formula has a few
};

// Converts exceptions of the formula evaluation into the engine's own.
[[noreturn]] void FormulaFailed(const CNodeImpl* node, const std::exception& e);

class CIntSwissKnifeNode : public CIntegerBase {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    void Finish(CBuildContext& ctx) override;
    int64_t ReadInt(bool ignoreCache) override;

protected:
    EAccessMode KindAccess() override { return RO; }

private:
    CFormulaVariables m_vars;
    std::string m_text;
    std::unique_ptr<CFormula> m_formula;
    int64_t m_cache = 0;
};

class CSwissKnifeNode : public CFloatBase {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    void Finish(CBuildContext& ctx) override;
    double ReadFloat(bool ignoreCache) override;

protected:
    EAccessMode KindAccess() override { return RO; }

private:
    CFormulaVariables m_vars;
    std::string m_text;
    std::unique_ptr<CFormula> m_formula;
    double m_cache = 0;
};

class CIntConverterNode : public CIntegerBase {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    void Finish(CBuildContext& ctx) override;
    int64_t ReadInt(bool ignoreCache) override;
    void WriteInt(int64_t value, bool verify) override;

protected:
    EAccessMode KindAccess() override { return m_value->Access(); }
    int64_t KindMin() override;
    int64_t KindMax() override;

private:
    int64_t From(int64_t raw);
    CFormulaVariables m_vars;
    CNodeImpl* m_value = nullptr;
    std::string m_toText, m_fromText;
    std::unique_ptr<CFormula> m_to, m_from;
    ESlope m_slope = Automatic;
    int64_t m_cache = 0;
};

class CConverterNode : public CFloatBase {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    void Finish(CBuildContext& ctx) override;
    double ReadFloat(bool ignoreCache) override;
    void WriteFloat(double value, bool verify) override;

protected:
    EAccessMode KindAccess() override { return m_value->Access(); }
    double KindMin() override;
    double KindMax() override;

private:
    double From(double raw);
    CFormulaVariables m_vars;
    CNodeImpl* m_value = nullptr;
    std::string m_toText, m_fromText;
    std::unique_ptr<CFormula> m_to, m_from;
    ESlope m_slope = Automatic;
    double m_cache = 0;
};

} // namespace detail
} // namespace GenApi
