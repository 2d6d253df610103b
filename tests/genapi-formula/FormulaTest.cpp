#include "Formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

// Heap allocations made so far (AllocationCounter.cpp).
long AllocationCount();

namespace {

using GenApi::detail::CFormula;
using GenApi::detail::IFormulaVariables;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
const double kPi = std::acos(-1.0);

struct Variable {
    const char* name;
    int64_t i;
    double f;
};

// F differs between the modes, to show which view of a variable each mode reads.
const Variable kVariables[] = {
    {"A", 7, 7.0},          {"B", 3, 3.0},         {"C", -2, -2.0},
    {"ZERO", 0, 0.0},       {"F", 2, 2.5},         {"TO", 10, 10.0},
    {"FROM", 4, 4.0},       {"SEL", 2, 2.0},       {"WIDTH.Max", 1024, 1024.0},
    {"FMT.Entry.Mono8", 17, 17.0}, {"X.Value", 5, 5.0},
};

class Variables : public IFormulaVariables {
public:
    int64_t GetIntegerVariable(int index) const override { return kVariables[index].i; }
    double GetFloatVariable(int index) const override { return kVariables[index].f; }
};

int Resolve(const std::string& name) {
    for (size_t i = 0; i < std::size(kVariables); ++i)
        if (name == kVariables[i].name) return static_cast<int>(i);
    return -1;
}

std::unique_ptr<CFormula> Compile(const std::string& text) { return CFormula::Compile(text, Resolve); }

struct Case {
    const char* text;
    int64_t i;   // IntSwissKnife / IntConverter result
    double f;    // SwissKnife / Converter result
};

const Case kCases[] = {
    // literals
    {"42", 42, 42}, {"0x1F", 31, 31}, {"0XfF", 255, 255}, {"1.5", 1, 1.5}, {".5", 0, 0.5},
    {"2e3", 2000, 2000}, {"1.5E-1", 0, 0.15}, {" \t\r\n 7 ", 7, 7},
    {"0xFFFFFFFF", 4294967295, 4294967295.0}, {"0xFFFFFFFFFFFFFFFF", -1, -1},
    {"99999999999999999999", std::numeric_limits<int64_t>::max(), 1e20},
    // parentheses
    {"(1+2)*3", 9, 9}, {"((((A))))", 7, 7}, {"2*(3+4)*5", 70, 70},
    // unary operators
    {"-A", -7, -7}, {"+A", 7, 7}, {"--A", 7, 7}, {"-C", 2, 2}, {"~0", -1, -1}, {"~A", -8, -8},
    {"!0", 1, 1}, {"!A", 0, 0}, {"!!A", 1, 1}, {"-A*B", -21, -21}, {"!ZERO+1", 2, 2},
    // power: above unary minus, from the right
    {"2**10", 1024, 1024}, {"2**3**2", 512, 512}, {"-2**2", -4, -4}, {"(-2)**3", -8, -8},
    {"2**-1", 0, 0.5}, {"1**-5", 1, 1}, {"(-1)**-3", -1, -1}, {"A**0", 1, 1},
    {"2**63", kMin, 9223372036854775808.0}, {"2*B**2", 18, 18},
    // * / % from the left, integer division truncates
    {"A*B", 21, 21}, {"A/B", 2, 7.0 / 3}, {"-A/B", -2, -7.0 / 3}, {"A%B", 1, 1}, {"-A%B", -1, -1},
    {"A%-B", 1, 1}, {"A/B*B", 6, 7}, {"24/4/2", 3, 3}, {"2*3%4", 2, 2}, {"7.5%2", 1, 1.5},
    // + - from the left, above * / %
    {"A+B*2", 13, 13}, {"A-B-1", 3, 3}, {"A-B+1", 5, 5}, {"A-(B+1)", 3, 3},
    // shifts below + -
    {"1+2<<3", 24, 24}, {"1<<2+1", 8, 8}, {"256>>A-3", 16, 16}, {"-16>>2", -4, -4},
    {"1<<62", int64_t(1) << 62, 4611686018427387904.0}, {"1<<64", 0, 0}, {"1<<-1", 0, 0},
    {"-1>>70", -1, -1}, {"F<<1", 4, 4},
    // comparisons give 1 or 0; relations above equality
    {"A<B", 0, 0}, {"A>B", 1, 1}, {"A<=7", 1, 1}, {"A>=8", 0, 0}, {"A=7", 1, 1}, {"A<>7", 0, 0},
    {"1<2=1", 1, 1}, {"B<A=A>B", 1, 1}, {"A=3+4", 1, 1}, {"1<<3>7", 1, 1}, {"F=2.5", 1, 1},
    {"A<-1", 0, 0}, {"A<>-7", 1, 1},
    // bit operations: & above ^ above |, all below equality
    {"A&B", 3, 3}, {"A|8", 15, 15}, {"A^B", 4, 4}, {"1|2^3&1", 3, 3}, {"5^1|2", 6, 6},
    {"6&3=2", 0, 0}, {"A&1=1", 1, 1}, {"0xF0|0x0F&0x3C", 0xFC, 0xFC}, {"F|1", 3, 3}, {"~F", -3, -3},
    // logical operators: && above ||, below |, results 1 or 0, evaluated only as far as needed
    {"A&&B", 1, 1}, {"A&&ZERO", 0, 0}, {"ZERO||B", 1, 1}, {"ZERO||ZERO", 0, 0}, {"A||B", 1, 1},
    {"1||0&&0", 1, 1}, {"0&&1||1", 1, 1}, {"A&&B|4", 1, 1}, {"ZERO&&A/ZERO", 0, 0},
    {"A||A/ZERO", 1, 1}, {"-0.0&&1", 0, 0},
    // conditional: lowest, from the right, only the chosen branch is evaluated
    {"A>B?10:20", 10, 10}, {"A<B?10:20", 20, 20}, {"ZERO?1:ZERO?2:3", 3, 3}, {"1?2:3?4:5", 2, 2},
    {"ZERO?1:2+3", 5, 5}, {"A?B?1:2:3", 1, 1}, {"A?ZERO?1:2:3", 2, 2},
    {"ZERO=0?0:A/ZERO", 0, 0}, {"1||ZERO?4:5", 4, 4}, {"(A?1:2)+3", 4, 4},
    // functions
    {"SGN(C)", -1, -1}, {"SGN(ZERO)", 0, 0}, {"SGN(A)", 1, 1}, {"NEG(A)", -7, -7},
    {"ABS(C)", 2, 2}, {"ABS(-2.5)", 2, 2.5}, {"SQRT(16)", 4, 4}, {"SQRT(10)", 3, std::sqrt(10.0)},
    {"TRUNC(-2.7)", -2, -2}, {"FLOOR(-2.5)", -2, -3}, {"CEIL(2.1)", 2, 3}, {"ROUND(F)", 2, 3},
    {"ROUND(2.5)", 2, 3}, {"ROUND(-2.5)", -2, -3}, {"ROUND(3.14159,2)", 3, 3.14},
    {"ROUND(1250,-2)", 1300, 1300}, {"ROUND(-1250,-2)", -1300, -1300}, {"ROUND(1249,-2)", 1200, 1200},
    {"EXP(0)", 1, 1}, {"LN(E)", 0, 1}, {"LG(1000)", 3, 3}, {"COS(0)", 1, 1}, {"SIN(ZERO)", 0, 0},
    {"TAN(0)", 0, 0}, {"ATAN(1)*4", 0, kPi}, {"ASIN(1)*2", 2, kPi}, {"ACOS(-1)", 3, kPi},
    {"ABS(SGN(C)*A)", 7, 7}, {"SQRT(A*A+B*B-9)", 7, 7}, {"ROUND(A/B,3)", 2, 2.333},
    // constants
    {"PI", 3, kPi}, {"E", 2, std::exp(1.0)}, {"2*PI", 6, 2 * kPi},
    // variables, dotted forms passed on as written
    {"TO", 10, 10}, {"FROM*2", 8, 8}, {"WIDTH.Max-1", 1023, 1023}, {"FMT.Entry.Mono8", 17, 17},
    {"X.Value+1", 6, 6}, {"F*2", 4, 5}, {"A/2", 3, 3.5},
    // 64-bit wrap-around instead of undefined behaviour
    {"0x7FFFFFFFFFFFFFFF+1", kMin, 9223372036854775808.0},
    {"-0x8000000000000000", kMin, 9223372036854775808.0},
    {"0x8000000000000000/-1", kMin, 9223372036854775808.0}, {"0x8000000000000000%-1", 0, 0},
    {"ABS(0x8000000000000000)", kMin, 9223372036854775808.0},
    // forms found in real description files
    {"((TO | 0xFCFFFFFF)=0xFFFFFFFF)?2:0", 0, 0}, {"FROM&(NEG(1<<B))", 0, 0},
    {"(TO = (-1))?1:0", 0, 0}, {"( 0=ZERO)?0:( A && B)?1:0", 0, 0}, {"(2 ** B) - 1", 7, 7},
    {"SEL = 0 ? 0x10 :\n( SEL = 1 ? 0x20 :\n( SEL = 2 ? 0x30 : 0x40 ) )", 0x30, 0x30},
    {"((SEL = 0)||(SEL = 2))?((SEL = 0)? 0x2020c : 0x2022c ):0xffffffff", 0x2022c, 0x2022c},
    {"(FROM<32)?((A>>FROM)&0x1):0", 0, 0}, {"0xcff8000C+4*SEL", 0xcff80014, 0xcff80014},
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class FormulaCase : public ::testing::TestWithParam<Case> {};

TEST_P(FormulaCase, EvaluatesInBothModes) {
    const Case& c = GetParam();
    auto formula = Compile(c.text);
    Variables vars;
    EXPECT_EQ(formula->EvaluateInteger(vars), c.i) << c.text;
    EXPECT_NEAR(formula->EvaluateFloat(vars), c.f, std::fabs(c.f) * 1e-12 + 1e-12) << c.text;
    EXPECT_EQ(formula->Text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, FormulaCase, ::testing::ValuesIn(kCases));

const char* const kMalformed[] = {
    "", "   ", "(", ")", "(1", "1)", "()", "(,)", "1,2", "1+", "*1", "1 2", "A B", "1?2", "1?2:",
    "?1:2", "1:2", "UNKNOWN", "A+UNKNOWN", "FOO(1)", "SIN", "SIN()", "SIN(1,2)", "ROUND(1,2,3)",
    "ROUND(,1)", "SIN(1", "1..2", "1.2.3", "0x", "0xG", "12abc", "1e", "1e+", "0x1FFFFFFFFFFFFFFFF",
    "1e999", "A==B", "A!=B", "A$B", "A\x01", "A;B", "A.", ".", "A..Max", "A ** ** B", "!",
    "A<<<B", "A&&&B", "A===B", "pi", "sin(1)",
};

TEST(FormulaErrors, MalformedTextIsRefused) {
    for (const char* text : kMalformed)
        EXPECT_THROW(Compile(text), std::invalid_argument) << '"' << text << '"';
}

TEST(FormulaErrors, MessageNamesThePlace) {
    try {
        Compile("A + * B");
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("at character 5"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("'*'"), std::string::npos) << e.what();
    }
    try {
        Compile("A + NOPE");
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("unknown name 'NOPE' at character 5"), std::string::npos)
            << e.what();
    }
}

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Every kind of nesting: accepted far beyond what anyone writes by hand, refused (not a
// stack overflow: the compiler keeps its own stack) beyond the bound.
TEST(FormulaErrors, NestingAndLengthAreBounded) {
    struct Shape { const char *open, *middle, *close; };
    for (const Shape& s : {Shape{"(", "A", ")"}, Shape{"-", "A", ""}, Shape{"2**", "2", ""}, Shape{"A?", "1", ":0"},
                           Shape{"SIN(", "A", ")"}, Shape{"(A=1)?2:(", "3", ")"}, Shape{"1+(", "A", ")"}}) {
        const auto text = [&](int n) { return Repeat(s.open, n) + s.middle + Repeat(s.close, n); };
        EXPECT_NO_THROW(Compile(text(1500))) << s.open;
        try {
            Compile(text(5000));
            ADD_FAILURE() << s.open << " nested 5000 deep was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("nesting deeper than 4096 levels"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(Compile(Repeat("(", 100000) + "A" + Repeat(")", 100000)), std::invalid_argument);
    EXPECT_THROW(Compile("A" + Repeat(" ", 70000)), std::invalid_argument);
    // long but flat formulas stay fine
    auto sum = Compile("1" + Repeat("+1", 5000));
    EXPECT_EQ(sum->EvaluateInteger(Variables()), 5001);
}

// Deep formulas evaluate like shallow ones, their value stack on the heap.
TEST(FormulaErrors, DeepFormulasEvaluate) {
    Variables vars;
    EXPECT_EQ(Compile(Repeat("1+(", 3000) + "A" + Repeat(")", 3000))->EvaluateInteger(vars), 3007);
    EXPECT_EQ(Compile(Repeat("(A=7)?1+(", 2000) + "0" + Repeat("):0", 2000))->EvaluateInteger(vars), 2000);
    EXPECT_DOUBLE_EQ(Compile(Repeat("-(", 1001) + "F" + Repeat(")", 1001))->EvaluateFloat(vars), -2.5);
}

// The compiler's working buffers are per thread, and a formula compiled while another is
// (an expression variable, through the resolver) does not share them.
TEST(FormulaThreads, ConcurrentAndNestedCompilesKeepApart) {
    auto compileOne = [] {
        std::unique_ptr<CFormula> inner;
        auto outer = CFormula::Compile("(A = 7) ? SUB * 2 + (B - 1) : -1", [&](const std::string& n) {
            if (n != "SUB") return Resolve(n);
            inner = Compile("(A + B) * (F + 1)");   // compiled in the middle of the outer one
            return Resolve("X.Value");
        });
        return std::make_pair(outer->EvaluateInteger(Variables()), inner->EvaluateInteger(Variables()));
    };
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i)
                if (compileOne() != std::make_pair<int64_t, int64_t>(5 * 2 + 2, 10 * 3)) ++wrong[t];
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(FormulaErrors, IntegerDivisionByZeroThrows) {
    Variables vars;
    for (const char* text : {"A/ZERO", "A%ZERO", "0**-1", "ZERO?1:A/ZERO"})
        EXPECT_THROW(Compile(text)->EvaluateInteger(vars), std::domain_error) << text;
    EXPECT_TRUE(std::isinf(Compile("A/ZERO")->EvaluateFloat(vars)));
    EXPECT_TRUE(std::isnan(Compile("A%ZERO")->EvaluateFloat(vars)));
}

TEST(FormulaNames, ResolverSeesNamesAsWrittenAndWinsOverConstants) {
    std::vector<std::string> asked;
    auto formula = CFormula::Compile("W.Max + FMT.Entry.Mono8 * E + PI + TO", [&](const std::string& n) {
        asked.push_back(n);
        return n == "PI" ? -1 : static_cast<int>(asked.size() - 1);
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"W.Max", "FMT.Entry.Mono8", "E", "PI", "TO"}));

    class Ones : public IFormulaVariables {
    public:
        int64_t GetIntegerVariable(int) const override { return 1; }
        double GetFloatVariable(int) const override { return 1; }
    };
    EXPECT_EQ(formula->EvaluateInteger(Ones()), 1 + 1 * 1 + 3 + 1);
    EXPECT_DOUBLE_EQ(formula->EvaluateFloat(Ones()), 3 + kPi);
}

TEST(FormulaSpeed, EvaluationDoesNotAllocate) {
    auto formula = Compile("(SEL = 0) ? 0xB018 : ((SEL = 2) && A > B ? ROUND(F * PI, 2) + SQRT(A) : -1)");
    Variables vars;
    long before = AllocationCount();
    int64_t i = 0;
    double f = 0;
    for (int n = 0; n < 1000; ++n) {
        i += formula->EvaluateInteger(vars);
        f += formula->EvaluateFloat(vars);
    }
    EXPECT_EQ(AllocationCount() - before, 0);
    EXPECT_EQ(i, 1000 * (6 + 2));
    EXPECT_NEAR(f, 1000 * (7.85 + std::sqrt(7.0)), 1e-6);
}

// Text of the formula elements of one description file, entities and CDATA undone.
std::vector<std::string> FormulasOf(const std::string& xml) {
    std::vector<std::string> out;
    for (const char* tag : {"Formula", "FormulaTo", "FormulaFrom"}) {
        const std::string open = std::string("<") + tag + ">", close = std::string("</") + tag + ">";
        for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
            size_t begin = at + open.size(), end = xml.find(close, begin);
            if (end == std::string::npos) break;
            std::string s = xml.substr(begin, end - begin);
            if (s.rfind("<![CDATA[", 0) == 0 && s.size() >= 12) s = s.substr(9, s.size() - 12);
            for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
                for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + 1))
                    s.replace(p, std::string(from).size(), to);
            out.push_back(s);
        }
    }
    return out;
}

TEST(FormulaCorpus, EveryFormulaOfRealDescriptionFilesCompiles) {
    const std::filesystem::path dir = VEXA_GENICAM_XML_DIR;
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no description files in " << dir;
    class Ones : public IFormulaVariables {
    public:
        int64_t GetIntegerVariable(int) const override { return 1; }
        double GetFloatVariable(int) const override { return 1; }
    } ones;
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".xml") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buf;
        buf << in.rdbuf();
        for (const std::string& text : FormulasOf(buf.str())) {
            std::unique_ptr<CFormula> f;
            ASSERT_NO_THROW(f = CFormula::Compile(text, [](const std::string&) { return 0; }))
                << entry.path().filename() << ": " << text;
            f->EvaluateFloat(ones);
            try {
                f->EvaluateInteger(ones);
            } catch (const std::domain_error&) {
            }
            ++count;
        }
    }
    EXPECT_GT(count, 1000u);
}

} // namespace
