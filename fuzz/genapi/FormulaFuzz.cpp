// Compiles the input as a formula and evaluates it in both modes. Malformed text must be
// refused with std::invalid_argument, integer division by zero with std::domain_error;
// anything else escaping, or any memory fault, is a finding.
#include "Formula.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using GenApi::detail::CFormula;

constexpr int kVariables = 8;
constexpr int64_t kInts[kVariables] = {0, 1, -1, 7, std::numeric_limits<int64_t>::min(),
                                       std::numeric_limits<int64_t>::max(), 0x80000000, 63};
const double kFloats[kVariables] = {0.0, 1.0, -1.5, 2.5, std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(), 1e300, -0.0};

class Variables : public GenApi::detail::IFormulaVariables {
public:
    int64_t GetIntegerVariable(int index) const override { return kInts[Check(index)]; }
    double GetFloatVariable(int index) const override { return kFloats[Check(index)]; }

private:
    static int Check(int index) {
        if (index < 0 || index >= kVariables) __builtin_trap();   // an index never handed out
        return index;
    }
};

// Nearly every name is known, so the fuzzer reaches past name lookup; names starting with Q
// stay unknown, and PI and E are left to the formula.
int Resolve(const std::string& name) {
    if (name[0] == 'Q' || name == "PI" || name == "E") return -1;
    size_t h = 0;
    for (char c : name) h = h * 31 + static_cast<unsigned char>(c);
    return static_cast<int>(h % kVariables);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<CFormula> formula;
    try {
        formula = CFormula::Compile(text, Resolve);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    if (formula->Text() != text) __builtin_trap();
    Variables vars;
    (void)formula->EvaluateFloat(vars);
    try {
        (void)formula->EvaluateInteger(vars);
    } catch (const std::domain_error&) {
    }
    return 0;
}
