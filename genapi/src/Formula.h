#pragma once
// Compiled formulas of SwissKnife, IntSwissKnife, Converter and IntConverter nodes.
// A formula is parsed once, when the node map is built; evaluation walks the compiled
// program and never allocates, so reads through formula nodes cost almost nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace GenApi {
namespace detail {

// Where a compiled formula gets the values of its variables. Indices are the ones the
// resolver handed out at compile time.
class IFormulaVariables {
public:
    virtual ~IFormulaVariables() = default;
    virtual int64_t GetIntegerVariable(int index) const = 0;
    virtual double GetFloatVariable(int index) const = 0;
};

class CFormula {
public:
    // Maps a name used in the text (a variable, "TO", "FROM", or a dotted form such as
    // "WIDTH.Max" or "FMT.Entry.Mono8", exactly as written) to an index >= 0, or -1 when
    // the name is unknown. Constants PI and E are handled by the formula itself.
    using Resolver = std::function<int(const std::string& name)>;

    // Throws std::invalid_argument with a text that names the place of the fault
    // (unknown name, unbalanced parenthesis, stray token, nesting deeper than the limit).
    static std::unique_ptr<CFormula> Compile(const std::string& text, const Resolver& resolve);

    virtual ~CFormula() = default;

    // Integer evaluation (IntSwissKnife, IntConverter): 64-bit signed arithmetic; division
    // by zero throws std::domain_error.
    virtual int64_t EvaluateInteger(const IFormulaVariables& vars) const = 0;
    // Floating evaluation (SwissKnife, Converter).
    virtual double EvaluateFloat(const IFormulaVariables& vars) const = 0;
    // The source text as given.
    virtual const std::string& Text() const = 0;
};

} // namespace detail
} // namespace GenApi
