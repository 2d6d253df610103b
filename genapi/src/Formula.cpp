// Formula compiler and evaluator: operator precedence parsing over an explicit stack (no
// recursion, so hostile nesting cannot exhaust the thread's stack) into a flat stack program.
//
// Precedence, tightest first (C order, with ** above the unary operators):
//   ( ) and functions, **, unary - + ~ !, * / %, + -, << >>, < > <= >=, = <>,
//   &, ^, |, &&, ||, ? :
// ** and ? : group from the right, every other binary operator from the left.
// && || and ? : evaluate only the operand they need, so guards like
// "B = 0 ? 0 : A / B" never divide by zero.
#include "Formula.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace GenApi {
namespace detail {
namespace {

constexpr size_t kMaxTextLength = 64 * 1024;
constexpr int kMaxNesting = 4096;  // parentheses, calls, unary and ** chains, open branches
constexpr int kMaxStack = 8192;    // values pending while the program runs
constexpr int kSmallStack = 32;    // enough for nearly every real formula, kept on the stack

enum class Op : uint8_t {
    Const, Var, Jump, JumpIfZero, AndJump, OrJump,
    // binary: pop b, replace a with (a op b)
    Pow, Mul, Div, Mod, Add, Sub, Shl, Shr, Lt, Gt, Le, Ge, Eq, Ne,
    BitAnd, BitXor, BitOr, Round2,
    // unary: replace the top
    Neg, Not, BitNot, Bool, Sgn, Abs, Atan, Cos, Sin, Tan, Exp, Ln, Lg, Sqrt,
    Trunc, Floor, Ceil, Round, Asin, Acos,
};

bool IsBinary(Op op) { return op >= Op::Pow && op <= Op::Round2; }

struct Instr {
    Op op;
    int32_t arg;   // constant, variable or jump target
};

struct Constant {
    int64_t i;
    double f;
};

// Two's complement wrap-around, so overflow is defined instead of undefined.
int64_t Wrap(uint64_t v) { return static_cast<int64_t>(v); }
uint64_t U(int64_t v) { return static_cast<uint64_t>(v); }

// Truncates toward zero; NaN gives 0, out-of-range values saturate.
int64_t ToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

[[noreturn]] void DivisionByZero() { throw std::domain_error("division by zero"); }

int64_t IntPow(int64_t base, int64_t exp) {
    if (exp < 0) {
        if (base == 0) DivisionByZero();
        if (base == 1) return 1;
        if (base == -1) return (exp & 1) ? -1 : 1;
        return 0;
    }
    uint64_t result = 1, b = U(base), e = U(exp);
    while (e) {
        if (e & 1) result *= b;
        b *= b;
        e >>= 1;
    }
    return Wrap(result);
}

// Rounds to a multiple of 10^-digits, halves away from zero.
int64_t IntRound(int64_t v, int64_t digits) {
    if (digits >= 0) return v;
    if (digits < -18) return 0;
    int64_t p = 1;
    for (int64_t i = 0; i < -digits; ++i) p *= 10;
    int64_t q = v / p, r = v % p;
    if (2 * (r < 0 ? -r : r) >= p) q += v < 0 ? -1 : 1;
    return Wrap(U(q) * U(p));
}

double FloatRound(double v, double digits) {
    double d = std::trunc(digits);
    if (!std::isfinite(v) || std::isnan(d)) return v;
    double r;
    if (d >= 0) {
        double p = std::pow(10.0, d);
        r = std::round(v * p) / p;
    } else {
        double p = std::pow(10.0, -d);   // divide by an exact power instead of multiplying by 0.01
        r = std::round(v / p) * p;
    }
    return std::isfinite(r) ? r : v;
}

int64_t IntBinary(Op op, int64_t a, int64_t b) {
    switch (op) {
    case Op::Pow: return IntPow(a, b);
    case Op::Mul: return Wrap(U(a) * U(b));
    case Op::Div:
        if (b == 0) DivisionByZero();
        return b == -1 ? Wrap(0 - U(a)) : a / b;
    case Op::Mod:
        if (b == 0) DivisionByZero();
        return b == -1 ? 0 : a % b;
    case Op::Add: return Wrap(U(a) + U(b));
    case Op::Sub: return Wrap(U(a) - U(b));
    case Op::Shl: return (b < 0 || b > 63) ? 0 : Wrap(U(a) << b);
    case Op::Shr: return (b < 0 || b > 63) ? (a < 0 ? -1 : 0) : (a >> b);
    case Op::Lt: return a < b;
    case Op::Gt: return a > b;
    case Op::Le: return a <= b;
    case Op::Ge: return a >= b;
    case Op::Eq: return a == b;
    case Op::Ne: return a != b;
    case Op::BitAnd: return a & b;
    case Op::BitXor: return a ^ b;
    case Op::BitOr: return a | b;
    case Op::Round2: return IntRound(a, b);
    default: return 0;
    }
}

double FloatUnary(Op op, double a) {
    switch (op) {
    case Op::Neg: return -a;
    case Op::Not: return a == 0;
    case Op::BitNot: return static_cast<double>(~ToInt(a));
    case Op::Bool: return a != 0;
    case Op::Sgn: return (a > 0) - (a < 0);
    case Op::Abs: return std::fabs(a);
    case Op::Atan: return std::atan(a);
    case Op::Cos: return std::cos(a);
    case Op::Sin: return std::sin(a);
    case Op::Tan: return std::tan(a);
    case Op::Exp: return std::exp(a);
    case Op::Ln: return std::log(a);
    case Op::Lg: return std::log10(a);
    case Op::Sqrt: return std::sqrt(a);
    case Op::Trunc: return std::trunc(a);
    case Op::Floor: return std::floor(a);
    case Op::Ceil: return std::ceil(a);
    case Op::Round: return std::round(a);
    case Op::Asin: return std::asin(a);
    case Op::Acos: return std::acos(a);
    default: return 0;
    }
}

int64_t IntUnary(Op op, int64_t a) {
    switch (op) {
    case Op::Neg: return Wrap(0 - U(a));
    case Op::Not: return a == 0;
    case Op::BitNot: return ~a;
    case Op::Bool: return a != 0;
    case Op::Sgn: return (a > 0) - (a < 0);
    case Op::Abs: return a < 0 ? Wrap(0 - U(a)) : a;
    case Op::Trunc: case Op::Floor: case Op::Ceil: case Op::Round: return a;
    default: return ToInt(FloatUnary(op, static_cast<double>(a)));
    }
}

double FloatBinary(Op op, double a, double b) {
    switch (op) {
    case Op::Pow: return std::pow(a, b);
    case Op::Mul: return a * b;
    case Op::Div: return a / b;
    case Op::Mod: return std::fmod(a, b);
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Lt: return a < b;
    case Op::Gt: return a > b;
    case Op::Le: return a <= b;
    case Op::Ge: return a >= b;
    case Op::Eq: return a == b;
    case Op::Ne: return a != b;
    case Op::Round2: return FloatRound(a, b);
    default:   // shifts and bit operations work on the integer parts
        return static_cast<double>(IntBinary(op, ToInt(a), ToInt(b)));
    }
}

// The arithmetic of one evaluation mode.
template <typename T> struct Math;
template <> struct Math<int64_t> {
    static int64_t Const(const Constant& c) { return c.i; }
    static int64_t Load(const IFormulaVariables& v, int i) { return v.GetIntegerVariable(i); }
    static int64_t Unary(Op op, int64_t a) { return IntUnary(op, a); }
    static int64_t Binary(Op op, int64_t a, int64_t b) { return IntBinary(op, a, b); }
};
template <> struct Math<double> {
    static double Const(const Constant& c) { return c.f; }
    static double Load(const IFormulaVariables& v, int i) { return v.GetFloatVariable(i); }
    static double Unary(Op op, double a) { return FloatUnary(op, a); }
    static double Binary(Op op, double a, double b) { return FloatBinary(op, a, b); }
};

class CompiledFormula final : public CFormula {
public:
    std::string m_text;
    std::vector<Instr> m_code;
    std::vector<Constant> m_constants;
    int m_maxStack = 0;

    int64_t EvaluateInteger(const IFormulaVariables& vars) const override {
        try {
            return Evaluate<int64_t>(vars);
        } catch (const std::domain_error& e) {
            throw std::domain_error(std::string(e.what()) + " in formula \"" + m_text + "\"");
        }
    }
    double EvaluateFloat(const IFormulaVariables& vars) const override { return Evaluate<double>(vars); }
    const std::string& Text() const override { return m_text; }

private:
    // Deeply nested formulas take their value stack from the heap: evaluations nest along
    // chains of nodes, so a large array here could exhaust the thread's stack.
    template <typename T> T Evaluate(const IFormulaVariables& vars) const {
        if (m_maxStack <= kSmallStack) {
            T s[kSmallStack];
            return Run<T>(vars, s);
        }
        std::vector<T> s(static_cast<size_t>(m_maxStack));
        return Run<T>(vars, s.data());
    }
    template <typename T> T Run(const IFormulaVariables& vars, T* s) const;
};

// The compiler proves at build time that the program never needs more than m_maxStack
// slots and that every jump lands inside it, so the loop checks neither.
template <typename T>
T CompiledFormula::Run(const IFormulaVariables& vars, T* s) const {
    using M = Math<T>;
    int sp = -1;
    const Instr* code = m_code.data();
    const size_t n = m_code.size();
    for (size_t pc = 0; pc < n;) {
        const Instr in = code[pc++];
        switch (in.op) {
        case Op::Const: s[++sp] = M::Const(m_constants[in.arg]); break;
        case Op::Var: s[++sp] = M::Load(vars, in.arg); break;
        case Op::Jump: pc = in.arg; break;
        case Op::JumpIfZero: if (s[sp--] == 0) pc = in.arg; break;
        case Op::AndJump:
            if (s[sp] == 0) { s[sp] = 0; pc = in.arg; } else { --sp; }
            break;
        case Op::OrJump:
            if (s[sp] != 0) { s[sp] = 1; pc = in.arg; } else { --sp; }
            break;
        default:
            if (IsBinary(in.op)) {
                --sp;
                s[sp] = M::Binary(in.op, s[sp], s[sp + 1]);
            } else {
                s[sp] = M::Unary(in.op, s[sp]);
            }
        }
    }
    return s[0];
}

enum class Tok : uint8_t {
    End, Number, Name, LParen, RParen, Comma, Question, Colon,
    Plus, Minus, Star, Slash, Percent, Power, Shl, Shr, Lt, Gt, Le, Ge, Eq, Ne,
    Amp, Caret, Pipe, AndAnd, OrOr, Tilde, Bang,
    Count
};

struct Token {
    Tok kind = Tok::End;
    size_t pos = 0;
    size_t len = 0;
    Constant value{0, 0};
};

struct BinaryOperator {
    Tok tok;
    int prec;   // higher binds tighter
    Op op;
};

constexpr BinaryOperator kBinary[] = {
    {Tok::OrOr, 1, Op::OrJump},  {Tok::AndAnd, 2, Op::AndJump}, {Tok::Pipe, 3, Op::BitOr},
    {Tok::Caret, 4, Op::BitXor}, {Tok::Amp, 5, Op::BitAnd},     {Tok::Eq, 6, Op::Eq},
    {Tok::Ne, 6, Op::Ne},        {Tok::Lt, 7, Op::Lt},          {Tok::Gt, 7, Op::Gt},
    {Tok::Le, 7, Op::Le},        {Tok::Ge, 7, Op::Ge},          {Tok::Shl, 8, Op::Shl},
    {Tok::Shr, 8, Op::Shr},      {Tok::Plus, 9, Op::Add},       {Tok::Minus, 9, Op::Sub},
    {Tok::Star, 10, Op::Mul},    {Tok::Slash, 10, Op::Div},     {Tok::Percent, 10, Op::Mod},
};

const BinaryOperator* FindBinary(Tok t) {
    static const auto byToken = [] {
        std::array<const BinaryOperator*, static_cast<size_t>(Tok::Count)> table{};
        for (const auto& b : kBinary) table[static_cast<size_t>(b.tok)] = &b;
        return table;
    }();
    return byToken[static_cast<size_t>(t)];
}

struct Function {
    const char* name;
    Op op;
};

constexpr Function kFunctions[] = {
    {"SGN", Op::Sgn},     {"NEG", Op::Neg},     {"ATAN", Op::Atan},   {"COS", Op::Cos},
    {"SIN", Op::Sin},     {"TAN", Op::Tan},     {"ABS", Op::Abs},     {"EXP", Op::Exp},
    {"LN", Op::Ln},       {"LG", Op::Lg},       {"SQRT", Op::Sqrt},   {"TRUNC", Op::Trunc},
    {"FLOOR", Op::Floor}, {"CEIL", Op::Ceil},   {"ROUND", Op::Round}, {"ASIN", Op::Asin},
    {"ACOS", Op::Acos},
};

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

class Compiler {
public:
    Compiler(const std::string& text, const CFormula::Resolver& resolve)
        : m_text(text), m_resolve(resolve), m_buffers(Take()), m_code(m_buffers->code),
          m_constants(m_buffers->constants), m_pending(m_buffers->pending) {}
    ~Compiler() { Give(); }
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    // Fills the program of out, whose text is the one given.
    void Compile(CompiledFormula& out) {
        if (m_text.size() > kMaxTextLength) Fail(0, "text longer than 65536 characters");
        m_code.reserve(m_text.size() / 2 + 8);
        Next();
        if (m_tok.kind == Tok::End) Fail(0, "empty formula");
        for (;;) {
            if (m_operand) Operand();
            else if (!Operator()) break;
        }
        out.m_code.assign(m_code.begin(), m_code.end());   // exact size, one allocation
        out.m_constants.assign(m_constants.begin(), m_constants.end());
        out.m_maxStack = m_maxStack;
    }

private:
    // What waits on the parser's stack for the rest of its operand: an operator, an open
    // parenthesis or call, or a conditional whose branch is being read.
    enum class Kind : uint8_t { Binary, Unary, Power, Paren, Call, Question, Colon };
    struct Pending {
        Kind kind;
        Op op;          // Binary, Unary (Op::Const for a unary plus), Call
        int prec;       // Binary, Unary, Power
        size_t pos;     // where it was written, for messages
        size_t patch;   // the jump to land: && and ||, the two jumps of ? :
        const Function* function;
        bool second;    // a call that reads its second argument
    };
    static constexpr int kUnaryPrec = 11, kPowerPrec = 12;

    // Working buffers, kept per thread: a map of a thousand formulas then does not allocate
    // them a thousand times. A formula compiled while another is (a variable that is an
    // expression) takes buffers of its own.
    struct Buffers {
        std::vector<Instr> code;
        std::vector<Constant> constants;
        std::vector<Pending> pending;
        bool busy = false;
    };
    static Buffers& Shared() {
        thread_local Buffers buffers;
        return buffers;
    }
    Buffers* Take() {
        Buffers& shared = Shared();
        if (shared.busy) {
            m_own = std::make_unique<Buffers>();
            return m_own.get();
        }
        shared.busy = true;
        return &shared;
    }
    void Give() {
        if (m_own) return;
        m_code.clear();
        m_constants.clear();
        m_pending.clear();
        if (m_code.capacity() > kKeptInstructions) {   // a huge formula does not pin its memory
            std::vector<Instr>().swap(m_code);
            std::vector<Constant>().swap(m_constants);
            std::vector<Pending>().swap(m_pending);
        }
        m_buffers->busy = false;
    }
    static constexpr size_t kKeptInstructions = 4096;

    bool IsOperator(const Pending& p) const { return p.kind == Kind::Binary || p.kind == Kind::Unary || p.kind == Kind::Power; }
    void Push(const Pending& p);
    // Emits the code of the top entry and pops it.
    void Reduce();
    // Reduces operators binding at least as tight as prec, and finished conditionals when
    // colons is set.
    void ReduceOperators(int prec, bool colons);
    void Operand();
    // Returns false at the end of the formula.
    bool Operator();
    void Closing(Tok kind);

    // Callers add the node and the text; the message adds the place.
    [[noreturn]] void Fail(size_t pos, const std::string& what) const {
        throw std::invalid_argument(what + " at character " + std::to_string(pos + 1));
    }

    std::string Describe(const Token& t) const {
        if (t.kind == Tok::End) return "end of formula";
        return "'" + m_text.substr(t.pos, t.len) + "'";
    }

    static std::string Quote(char c) {
        if (c >= 0x20 && c < 0x7f) return "'" + std::string(1, c) + "'";
        static const char hex[] = "0123456789abcdef";
        unsigned u = static_cast<unsigned char>(c);
        return std::string("'\\x") + hex[u >> 4] + hex[u & 15] + "'";
    }

    char At(size_t i) const { return i < m_text.size() ? m_text[i] : '\0'; }

    void Next();
    Tok Operator(size_t pos, size_t& len) const;
    void LexNumber();
    void LexHex(size_t start);
    void LexDecimal(size_t start);

    void Name();

    size_t Emit(Op op, int32_t arg = 0);
    void Patch(size_t at) { m_code[at].arg = static_cast<int32_t>(m_code.size()); }
    void EmitConstant(const Constant& c) {
        m_constants.push_back(c);
        Emit(Op::Const, static_cast<int32_t>(m_constants.size() - 1));
    }

    const std::string& m_text;
    const CFormula::Resolver& m_resolve;
    std::unique_ptr<Buffers> m_own;
    Buffers* m_buffers;
    std::vector<Instr>& m_code;
    std::vector<Constant>& m_constants;
    std::vector<Pending>& m_pending;
    int m_maxStack = 0;
    Token m_tok;
    size_t m_pos = 0;
    bool m_operand = true;   // a value comes next, not an operator
    int m_depth = 0;         // pending entries that count as nesting
    int m_stack = 0;
};

void Compiler::Next() {
    while (IsSpace(At(m_pos))) ++m_pos;
    m_tok = Token{};
    m_tok.pos = m_pos;
    char c = At(m_pos);
    if (m_pos >= m_text.size()) return;
    if (IsDigit(c) || (c == '.' && IsDigit(At(m_pos + 1)))) return LexNumber();
    if (IsNameStart(c)) {
        size_t end = m_pos + 1;
        for (;;) {
            while (IsNameChar(At(end))) ++end;
            if (At(end) != '.' || !IsNameChar(At(end + 1))) break;
            ++end;   // dotted forms such as WIDTH.Max or FMT.Entry.Mono8
        }
        m_tok.kind = Tok::Name;
        m_tok.len = end - m_pos;
        m_pos = end;
        return;
    }
    size_t len = 0;
    m_tok.kind = Operator(m_pos, len);
    if (len == 0) Fail(m_pos, "unexpected character " + Quote(c));
    m_tok.len = len;
    m_pos += len;
}

Tok Compiler::Operator(size_t pos, size_t& len) const {
    char c = At(pos), d = At(pos + 1);
    len = 2;
    if (c == '*' && d == '*') return Tok::Power;
    if (c == '<' && d == '<') return Tok::Shl;
    if (c == '>' && d == '>') return Tok::Shr;
    if (c == '<' && d == '=') return Tok::Le;
    if (c == '>' && d == '=') return Tok::Ge;
    if (c == '<' && d == '>') return Tok::Ne;
    if (c == '&' && d == '&') return Tok::AndAnd;
    if (c == '|' && d == '|') return Tok::OrOr;
    len = 1;
    switch (c) {
    case '(': return Tok::LParen;
    case ')': return Tok::RParen;
    case ',': return Tok::Comma;
    case '?': return Tok::Question;
    case ':': return Tok::Colon;
    case '+': return Tok::Plus;
    case '-': return Tok::Minus;
    case '*': return Tok::Star;
    case '/': return Tok::Slash;
    case '%': return Tok::Percent;
    case '<': return Tok::Lt;
    case '>': return Tok::Gt;
    case '=': return Tok::Eq;
    case '&': return Tok::Amp;
    case '^': return Tok::Caret;
    case '|': return Tok::Pipe;
    case '~': return Tok::Tilde;
    case '!': return Tok::Bang;
    default: len = 0; return Tok::End;
    }
}

void Compiler::LexNumber() {
    size_t start = m_pos;
    if (At(start) == '0' && (At(start + 1) == 'x' || At(start + 1) == 'X'))
        LexHex(start);
    else
        LexDecimal(start);
    if (IsNameChar(At(m_pos)) || At(m_pos) == '.') Fail(start, "malformed number");
    m_tok.kind = Tok::Number;
    m_tok.len = m_pos - start;
}

// Hexadecimal literals give a 64-bit pattern, so 0xFFFFFFFFFFFFFFFF reads as -1.
void Compiler::LexHex(size_t start) {
    size_t end = start + 2;
    while (IsHexDigit(At(end))) ++end;
    if (end == start + 2) Fail(start, "hexadecimal digits expected");
    uint64_t bits = 0;
    const char* first = m_text.data() + start + 2;
    auto r = std::from_chars(first, m_text.data() + end, bits, 16);
    if (r.ec != std::errc()) Fail(start, "hexadecimal number wider than 64 bits");
    m_tok.value.i = Wrap(bits);
    m_tok.value.f = static_cast<double>(m_tok.value.i);
    m_pos = end;
}

void Compiler::LexDecimal(size_t start) {
    size_t end = start;
    bool integral = true;
    while (IsDigit(At(end))) ++end;
    if (At(end) == '.') {
        integral = false;
        for (++end; IsDigit(At(end));) ++end;
    }
    if (At(end) == 'e' || At(end) == 'E') {
        size_t exp = end + 1;
        if (At(exp) == '+' || At(exp) == '-') ++exp;
        if (!IsDigit(At(exp))) Fail(start, "malformed number");
        for (end = exp; IsDigit(At(end));) ++end;
        integral = false;
    }
    const char* first = m_text.data() + start;
    const char* last = m_text.data() + end;
    m_pos = end;
    int64_t i = 0;
    if (integral && std::from_chars(first, last, i).ec == std::errc()) {
        m_tok.value = Constant{i, static_cast<double>(i)};
        return;
    }
    double f = 0;
    // from_chars ignores the locale, unlike strtod
    auto r = std::from_chars(first, last, f);
    if (r.ec != std::errc() || r.ptr != last) Fail(start, "number out of range");
    m_tok.value = Constant{ToInt(f), f};
}

size_t Compiler::Emit(Op op, int32_t arg) {
    if (op == Op::Const || op == Op::Var) {
        ++m_stack;
    } else if (IsBinary(op) || op == Op::JumpIfZero || op == Op::AndJump || op == Op::OrJump) {
        --m_stack;   // the jumps of && and || pop on the path that falls through
    }
    if (m_stack > kMaxStack) Fail(m_tok.pos, "formula too complex");
    if (m_stack > m_maxStack) m_maxStack = m_stack;
    m_code.push_back(Instr{op, arg});
    return m_code.size() - 1;
}

void Compiler::Push(const Pending& p) {
    if (p.kind != Kind::Binary && ++m_depth > kMaxNesting)
        Fail(p.pos, "nesting deeper than " + std::to_string(kMaxNesting) + " levels");
    m_pending.push_back(p);
}

void Compiler::Reduce() {
    const Pending p = m_pending.back();
    m_pending.pop_back();
    if (p.kind != Kind::Binary) --m_depth;
    switch (p.kind) {
    case Kind::Binary:
        if (p.op == Op::AndJump || p.op == Op::OrJump) {
            Emit(Op::Bool);
            Patch(p.patch);
        } else {
            Emit(p.op);
        }
        break;
    case Kind::Unary:
        if (p.op != Op::Const) Emit(p.op);   // a unary plus leaves the value as it is
        break;
    case Kind::Power: Emit(Op::Pow); break;
    case Kind::Colon: Patch(p.patch); break;
    default: break;   // parentheses, calls and open conditionals end elsewhere
    }
}

void Compiler::ReduceOperators(int prec, bool colons) {
    while (!m_pending.empty()) {
        const Pending& top = m_pending.back();
        if (!(IsOperator(top) && top.prec >= prec) && !(colons && top.kind == Kind::Colon)) return;
        Reduce();
    }
}

// A value: a number, a variable, or what opens one (a unary operator, a parenthesis, a call).
void Compiler::Operand() {
    const Token t = m_tok;
    switch (t.kind) {
    case Tok::Minus: case Tok::Plus: case Tok::Tilde: case Tok::Bang: {
        const Op op = t.kind == Tok::Minus ? Op::Neg : t.kind == Tok::Tilde ? Op::BitNot : t.kind == Tok::Bang ? Op::Not : Op::Const;
        Push({Kind::Unary, op, kUnaryPrec, t.pos, 0, nullptr, false});
        Next();
        return;
    }
    case Tok::LParen:
        Push({Kind::Paren, Op::Const, 0, t.pos, 0, nullptr, false});
        Next();
        return;
    case Tok::Number:
        EmitConstant(t.value);
        Next();
        m_operand = false;
        return;
    case Tok::Name:
        Name();
        return;
    default:
        Fail(t.pos, "value expected instead of " + Describe(t));
    }
}

// After a value: a binary operator, a part of a conditional, a closing token or the end.
bool Compiler::Operator() {
    const Token t = m_tok;
    if (t.kind == Tok::Power) {
        ReduceOperators(kPowerPrec + 1, false);   // right-associative
        Push({Kind::Power, Op::Pow, kPowerPrec, t.pos, 0, nullptr, false});
    } else if (const BinaryOperator* b = FindBinary(t.kind)) {
        ReduceOperators(b->prec, false);          // left-associative
        const bool shortCircuit = b->op == Op::AndJump || b->op == Op::OrJump;
        const size_t jump = shortCircuit ? Emit(b->op) : 0;
        m_pending.push_back({Kind::Binary, b->op, b->prec, t.pos, jump, nullptr, false});
    } else if (t.kind == Tok::Question) {
        ReduceOperators(1, false);
        Push({Kind::Question, Op::Const, 0, t.pos, Emit(Op::JumpIfZero), nullptr, false});
    } else if (t.kind == Tok::Colon) {
        ReduceOperators(1, true);
        if (m_pending.empty() || m_pending.back().kind != Kind::Question) Fail(t.pos, "unexpected " + Describe(t));
        Pending& q = m_pending.back();
        const size_t toEnd = Emit(Op::Jump);
        --m_stack;   // only one branch leaves its value
        Patch(q.patch);
        q.kind = Kind::Colon;
        q.patch = toEnd;
    } else if (t.kind == Tok::RParen || t.kind == Tok::Comma || t.kind == Tok::End) {
        Closing(t.kind);
        if (t.kind == Tok::End) return false;
        if (t.kind == Tok::Comma) m_operand = true;
        Next();
        return true;
    } else {
        Fail(t.pos, "unexpected " + Describe(t));
    }
    Next();
    m_operand = true;
    return true;
}

// ')' ends a parenthesis or a call, ',' starts the second argument of ROUND, the end closes
// everything; each refuses what is still open where it stands.
void Compiler::Closing(Tok kind) {
    ReduceOperators(1, true);
    if (m_pending.empty()) {
        if (kind != Tok::End) Fail(m_tok.pos, "unexpected " + Describe(m_tok));
        return;
    }
    Pending& top = m_pending.back();
    if (top.kind == Kind::Question) Fail(m_tok.pos, "':' expected instead of " + Describe(m_tok));
    if (kind == Tok::End || (kind == Tok::Comma && (top.kind == Kind::Paren || top.second)))
        Fail(m_tok.pos, "')' expected instead of " + Describe(m_tok));
    if (kind == Tok::Comma) {
        if (top.function->op != Op::Round) Fail(m_tok.pos, std::string(top.function->name) + " takes one argument");
        top.second = true;
        return;
    }
    if (top.kind == Kind::Call) Emit(top.second ? Op::Round2 : top.function->op);
    m_pending.pop_back();
    --m_depth;
}

void Compiler::Name() {
    const Token name = m_tok;
    const std::string text = m_text.substr(name.pos, name.len);
    Next();
    if (m_tok.kind == Tok::LParen) {
        for (const Function& f : kFunctions) {
            if (text != f.name) continue;
            Push({Kind::Call, f.op, 0, name.pos, 0, &f, false});
            Next();   // '('
            return;
        }
        Fail(name.pos, "unknown function '" + text + "'");
    }
    m_operand = false;
    int index = m_resolve ? m_resolve(text) : -1;
    if (index >= 0) {
        Emit(Op::Var, index);
        return;
    }
    if (text == "PI" || text == "E") {
        double v = text == "PI" ? 3.14159265358979323846 : 2.71828182845904523536;
        EmitConstant(Constant{ToInt(v), v});
        return;
    }
    Fail(name.pos, "unknown name '" + text + "'");
}

} // namespace

std::unique_ptr<CFormula> CFormula::Compile(const std::string& text, const Resolver& resolve) {
    auto formula = std::make_unique<CompiledFormula>();
    formula->m_text = text;
    Compiler(formula->m_text, resolve).Compile(*formula);
    return formula;
}

} // namespace detail
} // namespace GenApi
