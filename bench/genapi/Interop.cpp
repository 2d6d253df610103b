// Evaluates every feature of description files with the node-map engine and with the GenICam
// engine of aravis, in the same order, over the same register space: a fixed pattern of the
// address (a zero fill would hide address faults, since the right and the wrong address would
// both read 0). Prints per file and in total how many values are identical, differ, fail in
// one engine only or in both. Differences the two engines have by design are classified,
// each with a one-line reason; the rest is listed, to be examined.
//   interop_genapi [--list N] [--show NODE]... FILE_OR_FOLDER...
// --list: unclassified differences listed per file; --show: a node whose values are printed
// whatever they are. Exits with 1 when anything is left unclassified.
#include "AravisDevice.h"
#include "Description.h"

#include <GenApi/GenApi.h>
#include <arv.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace GenApi;

// Bytes that are a function of their whole address. Half of the 32-bit words hold a small
// number (at either end, for both byte orders), so that enumerations and booleans often
// meet a value they know; the other half hold hashed bytes.
class PatternSpace : public IDeviceMemory {
public:
    // Builds the answer byte by byte: a byte written earlier wins over the pattern, so a read
    // straddling a written range mixes both. No address is refused, and the same address gives the
    // same byte to either engine until something writes there.
    void Read(void* out, uint64_t address, size_t length) override {
        auto* b = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < length; ++i) {
            const uint64_t a = address + i;
            auto it = m_written.find(a);
            b[i] = it != m_written.end() ? it->second : Pattern(a);
        }
    }
    // Kept per byte, so overlapping or unaligned writes combine, and the last write to a byte is
    // the one read back.
    void Write(const void* in, uint64_t address, size_t length) override {
        for (size_t i = 0; i < length; ++i) m_written[address + i] = static_cast<const uint8_t*>(in)[i];
    }

private:
    // Spreads the word index over all 64 bits, so that neighbouring words look unrelated. The
    // arithmetic is unsigned and wraps by definition, and no state is involved: the pattern
    // repeats exactly from run to run.
    static uint64_t Mix(uint64_t x) {
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }
    // The four bytes of an aligned word share one hash, taken from the address without its low two
    // bits. Bit 0 picks the kind of word, bit 1 the end that holds the small number, bits 8 to 10
    // the number itself. With bits 0 and 1 set and 5 in bits 8 to 10, the bytes are 5 0 0 0: 5
    // when read little-endian, 0x05000000 when read big-endian.
    static uint8_t Pattern(uint64_t a) {
        const uint64_t h = Mix(a >> 2);
        const unsigned at = a & 3;
        if (h & 1) {
            const uint8_t small = static_cast<uint8_t>((h >> 8) & 7);
            return at == ((h & 2) ? 0u : 3u) ? small : 0;
        }
        // Takes bits 16 to 47, one byte per position: at 0 shifts by 16, at 3 by 40. The bits that
        // chose the kind of word stay out of the data.
        return static_cast<uint8_t>(h >> (8 * (at + 2)));
    }
    std::unordered_map<uint64_t, uint8_t> m_written;
};

// Outcome of one read in one engine. It starts as a failure, so a path that returns without
// reading counts as an error. Values are compared as text; number counts only when isFloat is set.
struct Result {
    bool ok = false;
    std::string text;    // the value, or the error
    std::string kind;    // our exception class, for errors
    double number = 0;   // floats, compared with a tolerance
    bool isFloat = false;
};

// ---------------- our engine ----------------

std::string ExceptionKind(const GenericException& e) {
    // The first matching class names the error. ByDesign tests for "AccessException" by this exact
    // text, so the two must change together.
    if (dynamic_cast<const AccessException*>(&e)) return "AccessException";
    if (dynamic_cast<const OutOfRangeException*>(&e)) return "OutOfRangeException";
    if (dynamic_cast<const InvalidArgumentException*>(&e)) return "InvalidArgumentException";
    if (dynamic_cast<const LogicalErrorException*>(&e)) return "LogicalErrorException";
    if (dynamic_cast<const RuntimeException*>(&e)) return "RuntimeException";
    return "GenericException";
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// 17 significant digits identify a double exactly, so two finite values print alike only when they
// are equal.
std::string FloatText(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// Runs one read of our engine and turns its exception into a failed Result. The read fills in the
// value and ok is set only after it returns, so a throw halfway leaves ok false, and the message
// replaces whatever text was there. Exceptions not derived from GenericException pass through.
template <class F> Result Ours(F&& read) {
    Result r;
    try {
        read(r);
        r.ok = true;
    } catch (const GenericException& e) {
        r.text = e.GetDescription();
        r.kind = ExceptionKind(e);
    }
    return r;
}

void SetFloat(Result& r, double v) {
    r.isFloat = true;
    r.number = v;
    r.text = FloatText(v);
}

// ---------------- aravis ----------------

// Takes the outcome of one aravis call: the value when no error was raised.
template <class F> Result Theirs(F&& read) {
    Result r;
    GError* error = nullptr;
    read(r, &error);
    if (error) {
        // The callback has already stored whatever the failed call returned, such as 0. Starting
        // from a fresh Result drops that value and its float mark before the message is copied in;
        // the message must be copied before the error is freed.
        r = Result();
        r.text = error->message;
        g_error_free(error);
        return r;
    }
    r.ok = true;
    return r;
}

// Registers of pattern lengths are compared by their length alone beyond this.
constexpr int64_t kMaxRegister = 1 << 20;

// The aspects compared per node kind: its value, and the range of numbers.
enum class Aspect { Value, Min, Max };
// Indexed by the numeric value of Aspect, so the order must match the enum.
const char* const kAspectNames[] = {"value", "min", "max"};

// One compared item: the same aspect of the same node as each engine gave it.
struct Value {
    std::string node;
    Aspect aspect;
    Result ours, theirs;
};

// The principal interface type picks the cast, which is then used without a null check. Aspect
// matters for integers and floats only; the other kinds return their value whatever is asked.
// Kinds without a value to compare give a failed Result with no text.
Result OurValue(INode* node, Aspect aspect) {
    switch (node->GetPrincipalInterfaceType()) {
    case intfIInteger:
        return Ours([&](Result& r) {
            auto* v = dynamic_cast<IInteger*>(node);
            r.text = std::to_string(aspect == Aspect::Value ? v->GetValue() : aspect == Aspect::Min ? v->GetMin() : v->GetMax());
        });
    case intfIFloat:
        return Ours([&](Result& r) {
            auto* v = dynamic_cast<IFloat*>(node);
            SetFloat(r, aspect == Aspect::Value ? v->GetValue() : aspect == Aspect::Min ? v->GetMin() : v->GetMax());
        });
    case intfIBoolean: return Ours([&](Result& r) { r.text = dynamic_cast<IBoolean*>(node)->GetValue() ? "true" : "false"; });
    case intfIEnumeration:
        return Ours([&](Result& r) {
            IEnumEntry* e = dynamic_cast<IEnumeration*>(node)->GetCurrentEntry();
            // A null entry is not an error here. TheirValue uses the same words for a null string,
            // so two engines that both find no entry count as identical.
            r.text = e ? std::string(e->GetSymbolic()) : std::string("(no entry)");
        });
    case intfIString: return Ours([&](Result& r) { r.text = dynamic_cast<IString*>(node)->GetValue(); });
    case intfIRegister:
        return Ours([&](Result& r) {
            auto* v = dynamic_cast<IRegister*>(node);
            // Checked before allocating, because a length can itself come from pattern data and be
            // huge. Exactly 1048576 bytes are still read; one byte more gives only the note, which
            // TheirValue words identically so that two long registers match.
            if (v->GetLength() > kMaxRegister) {
                r.text = "(longer than 1 MiB)";
                return;
            }
            std::vector<uint8_t> bytes(static_cast<size_t>(v->GetLength()));
            v->Get(bytes.data(), static_cast<int64_t>(bytes.size()));
            r.text = Hex(bytes);
        });
    default: return Result();
    }
}

// Counterpart of OurValue. Our node decides which kind is expected, and the aravis node is looked
// up by name and must be of that kind. If it is absent or of another kind, the Result is a failure
// that says so, and the item counts as an error on the aravis side.
Result TheirValue(ArvGc* gc, INode* node, Aspect aspect) {
    const std::string name(node->GetName());
    ArvGcNode* n = arv_gc_get_node(gc, name.c_str());
    const auto missing = [&](const char* what) {
        Result r;
        r.text = std::string("no ") + what + " node of that name";
        return r;
    };
    switch (node->GetPrincipalInterfaceType()) {
    case intfIInteger:
        if (!n || !ARV_IS_GC_INTEGER(n)) return missing("integer");
        return Theirs([&](Result& r, GError** e) {
            ArvGcInteger* v = ARV_GC_INTEGER(n);
            // Only the getter for the requested aspect is called, so an error raised by a minimum
            // cannot be blamed on the value.
            const gint64 x = aspect == Aspect::Value ? arv_gc_integer_get_value(v, e)
                             : aspect == Aspect::Min ? arv_gc_integer_get_min(v, e) : arv_gc_integer_get_max(v, e);
            r.text = std::to_string(x);
        });
    case intfIFloat:
        if (!n || !ARV_IS_GC_FLOAT(n)) return missing("float");
        return Theirs([&](Result& r, GError** e) {
            ArvGcFloat* v = ARV_GC_FLOAT(n);
            SetFloat(r, aspect == Aspect::Value ? arv_gc_float_get_value(v, e)
                        : aspect == Aspect::Min ? arv_gc_float_get_min(v, e) : arv_gc_float_get_max(v, e));
        });
    case intfIBoolean:
        if (!n || !ARV_IS_GC_BOOLEAN(n)) return missing("boolean");
        return Theirs([&](Result& r, GError** e) { r.text = arv_gc_boolean_get_value(ARV_GC_BOOLEAN(n), e) ? "true" : "false"; });
    case intfIEnumeration:
        if (!n || !ARV_IS_GC_ENUMERATION(n)) return missing("enumeration");
        return Theirs([&](Result& r, GError** e) {
            const char* s = arv_gc_enumeration_get_string_value(ARV_GC_ENUMERATION(n), e);
            r.text = s ? s : "(no entry)";
        });
    case intfIString:
        if (!n || !ARV_IS_GC_STRING(n)) return missing("string");
        return Theirs([&](Result& r, GError** e) {
            const char* s = arv_gc_string_get_value(ARV_GC_STRING(n), e);
            r.text = s ? s : "";
        });
    case intfIRegister:
        if (!n || !ARV_IS_GC_REGISTER(n)) return missing("register");
        return Theirs([&](Result& r, GError** e) {
            const guint64 length = arv_gc_register_get_length(ARV_GC_REGISTER(n), e);
            // Without a valid length there is nothing to allocate or read; Theirs sees the error
            // and builds the failed Result.
            if (*e) return;
            if (length > kMaxRegister) {
                r.text = "(longer than 1 MiB)";
                return;
            }
            std::vector<uint8_t> bytes(static_cast<size_t>(length));
            arv_gc_register_get(ARV_GC_REGISTER(n), bytes.data(), length, e);
            r.text = Hex(bytes);
        });
    default: return Result();
    }
}

// Text equality comes first: it settles integers, strings and registers, and also equal
// infinities, whose difference would be NaN. Floats then get a relative tolerance: around 1000 a
// difference up to 0.000001 passes. It shrinks with the values, so 0 and 1e-12 differ, while 0 and
// -0 match although their texts do not.
bool Same(const Result& a, const Result& b) {
    if (a.text == b.text) return true;
    if (!a.isFloat || !b.isFloat) return false;
    if (std::isnan(a.number) && std::isnan(b.number)) return true;
    return std::fabs(a.number - b.number) <= 1e-9 * std::max(std::fabs(a.number), std::fabs(b.number));
}

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The formulas of a description by node name, with their variables (name in the formula ->
// node), read from the text: the comparison asks what a formula does, not the engines.
struct Formulas {
    // What one formula node says: its element name, its Slope and pValue if present, the formula
    // texts, and the names those texts may use.
    struct Entry {
        std::string tag, slope, pValue;
        std::vector<std::string> texts;
        std::map<std::string, std::string> variables;
    };
    std::map<std::string, Entry> byNode;
    std::map<std::string, std::string> pValueOf;   // every node that forwards its value

    explicit Formulas(const std::string& xml) {
        pugi::xml_document doc;
        // A text that does not parse leaves both maps empty; the lookups then find no formulas and
        // no forwarding.
        if (!doc.load_buffer(xml.data(), xml.size())) return;
        for (pugi::xpath_node x : doc.select_nodes("//*[pValue]"))
            pValueOf[x.node().attribute("Name").value()] = x.node().child_value("pValue");
        // Swiss knives carry Formula and converters FormulaTo and FormulaFrom, so one query finds
        // both kinds. Entities are already decoded in the parsed text, so a shift written as an
        // escaped "<<" is seen as such by the regular expression in ShiftsTooFar.
        for (pugi::xpath_node x : doc.select_nodes("//*[Formula or FormulaTo or FormulaFrom]")) {
            const pugi::xml_node n = x.node();
            Entry& e = byNode[n.attribute("Name").value()];
            e.tag = n.name();
            e.slope = n.child_value("Slope");
            e.pValue = n.child_value("pValue");
            for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
                const std::string tag = c.name();
                // Named expressions are collected with the main formulas, since a shift or a
                // refused function can sit in either.
                if (tag == "Formula" || tag == "FormulaTo" || tag == "FormulaFrom" || tag == "Expression") e.texts.push_back(c.child_value());
                if (tag == "pVariable") e.variables[c.attribute("Name").value()] = c.child_value();
                // Constants and expressions have no node behind them, yet their names must be
                // known: AravisRefuses has to define every variable before it evaluates a formula.
                if (tag == "Constant" || tag == "Expression") e.variables[c.attribute("Name").value()] = "";
            }
        }
    }
};

// The formula nodes on the node's reading path, the node first when it is one.
std::vector<const Formulas::Entry*> PathFormulas(INode* start, const Formulas& formulas) {
    // Depth-first walk over the nodes that reading depends on. The start is popped first, so its
    // own formula, if it has one, is at the front, which Facts relies on; otherwise the front is
    // the first formula met further down. The seen set visits a node reached by two routes once
    // and ends cycles. The returned pointers refer into formulas and live only as long as it does.
    std::vector<const Formulas::Entry*> out;
    std::vector<INode*> todo{start};
    std::set<INode*> seen{start};
    while (!todo.empty()) {
        INode* n = todo.back();
        todo.pop_back();
        auto it = formulas.byNode.find(std::string(n->GetName()));
        if (it != formulas.byNode.end()) out.push_back(&it->second);
        NodeList_t children;
        n->GetChildren(children, ctReadingChildren);
        for (INode* c : children)
            if (seen.insert(c).second) todo.push_back(c);
    }
    return out;
}

// True when a formula shifts by a variable that now holds a count outside 0..63.
bool ShiftsTooFar(const std::vector<const Formulas::Entry*>& path, INodeMap& map) {
    // Captures the name right after a shift operator, skipping opening parentheses: "X >> (N"
    // yields N. A literal count such as "<< 3" does not match, and of "<< (A + B)" only A is
    // looked at. Static, so the expression is compiled once.
    static const std::regex shift(R"((<<|>>)\s*\(*\s*([A-Za-z_][A-Za-z0-9_]*))");
    for (const Formulas::Entry* e : path) {
        for (const std::string& text : e->texts) {
            for (std::sregex_iterator m(text.begin(), text.end(), shift), end; m != end; ++m) {
                auto var = e->variables.find((*m)[2]);
                if (var == e->variables.end()) continue;
                // The count is read through our engine. One that cannot be read proves nothing, so
                // the search moves on to the next shift.
                try {
                    CIntegerPtr count = map.GetNode(var->second.c_str());
                    // 63 is still an ordinary shift of a 64-bit value; 64 and -1 are not.
                    if (count && (count->GetValue() < 0 || count->GetValue() > 63)) return true;
                } catch (const GenericException&) {
                }
            }
        }
    }
    return false;
}

// True when the evaluator of aravis itself refuses a formula on the path, all variables 1.
bool AravisRefuses(const std::vector<const Formulas::Entry*>& path) {
    for (const Formulas::Entry* e : path) {
        // The element name decides between integer and double evaluation, because a function
        // accepted in one mode can be refused in the other.
        const bool integer = e->tag == "IntSwissKnife" || e->tag == "IntConverter";
        for (const std::string& text : e->texts) {
            ArvEvaluator* ev = arv_evaluator_new(text.c_str());
            // The names a converter's formulas use for the value being converted; they are not
            // declared as variables, so they are set separately.
            for (const char* v : {"TO", "FROM"}) arv_evaluator_set_int64_variable(ev, v, 1);
            for (const auto& var : e->variables) arv_evaluator_set_int64_variable(ev, var.first.c_str(), 1);
            GError* error = nullptr;
            if (integer) arv_evaluator_evaluate_as_int64(ev, &error);
            else arv_evaluator_evaluate_as_double(ev, &error);
            g_object_unref(ev);
            if (!error) continue;
            // With every variable at 1, a harmless formula such as A / (B - 1) divides by zero.
            // That comes from the chosen values and is not a refusal, so it is passed over.
            const bool refused = !Has(error->message, "division by zero");
            g_error_free(error);
            if (refused) return true;
        }
    }
    return false;
}

// True for a successful result that sits at an end of its type's range, a sign that no real limit
// was stated. The largest 64-bit integer has no exact double and rounds to 2^63, which is why the
// float test can compare exactly.
bool TypeLimit(const Result& r) {
    if (!r.ok) return false;
    // A float range taken over from an integer without limits ends near 2^63.
    if (r.isFloat) return std::fabs(r.number) == 1.7976931348623157e308 || std::fabs(r.number) == 9223372036854775808.0;
    return r.text == "-9223372036854775808" || r.text == "9223372036854775807";
}

// Integers pass through a double and lose precision above 2^53, which is enough for deciding which
// end of a range is larger.
double Number(const Result& r) { return r.isFloat ? r.number : std::strtod(r.text.c_str(), nullptr); }

// Where the engines differ by design: the reason, or null for a difference to examine. The
// values of one node come in together, value then minimum then maximum.
struct PathFacts {
    // Collected by Facts once per node and shared by its value, minimum and maximum.
    bool aravisUnreadable = false;   // aravis itself finds the node not implemented, not available or write-only
    // varying and intConverter describe the first formula on the path only, rawWithoutLimits the
    // node that formula converts; shifts and aravisRefuses cover the whole path.
    bool shifts = false, aravisRefuses = false, varying = false, intConverter = false, rawWithoutLimits = false;
};

// The first rule that applies gives the reason, so order matters: causes in the formulas come
// before the rules about ranges, and narrow range rules before the general one on type limits.
// Compare calls this only when at least one engine succeeded, so a failure on our side implies a
// value from aravis. Several rules match on message texts of the engines and stop matching when
// those are reworded.
const char* ByDesign(const std::vector<Value>& node, const Value& v, const PathFacts& path) {
    const Result &o = v.ours, &t = v.theirs;
    // This rule and the next look at the path alone, not at the values: any difference on such a
    // path is put down to them.
    if (path.aravisRefuses)
        return "aravis formula gap: its evaluator refuses a formula on the path (ABS in integer formulas, a variable"
               " named like a function such as EXP), and aravis reads the node as 0 or fails";
    if (path.shifts)
        return "shift by 64 or more: a defined result here (0, or the sign for >>); aravis shifts by the count modulo 64";
    if (v.aspect != Aspect::Value && path.varying)
        return "range through a converter of Slope Varying: none is derived here; aravis applies the formula to the raw ends";
    if (v.aspect != Aspect::Value && path.intConverter && TypeLimit(t))
        return "range of an IntConverter: the formula applied to the raw range here; aravis gives none";
    if (v.aspect != Aspect::Value && path.rawWithoutLimits)
        return "range derived through a converter from a raw range without stated limits (the value type's here, the"
               " register's or none in aravis)";
    if (v.aspect != Aspect::Value && !t.ok && (Has(t.text, "<Min> node not found") || Has(t.text, "<Max> node not found")))
        return "range of a node without Min/Max: the limits of its type here; aravis has none";
    // Only numeric nodes come with three values, in the order value, minimum, maximum. The ranges
    // must be the same pair swapped: ours 100 to 0 against 0 to 100 in aravis qualifies, 100 to 0
    // against 0 to 90 does not.
    if (node.size() == 3 && v.aspect != Aspect::Value) {
        const Value &min = node[1], &max = node[2];
        if (min.ours.ok && max.ours.ok && min.theirs.ok && max.theirs.ok && Number(min.ours) > Number(max.ours) &&
            Same(min.ours, max.theirs) && Same(max.ours, min.theirs))
            return "range through a converter of declared Slope over an inverted raw range (pattern data): the Slope decides"
                   " the ends here; aravis takes the smaller as minimum";
    }
    // Follows the converter rules, so that a limit with a more specific cause is counted under
    // that cause.
    if (v.aspect != Aspect::Value && TypeLimit(o))
        return "range without stated limits: the limits of the value type here; aravis derives others (register width,"
               " float width, or none)";
    if (o.ok && o.isFloat && !std::isfinite(o.number) && !t.ok && Has(t.text, "division by zero"))
        return "floating division by zero: infinity here; aravis reports an error";
    if (!o.ok && o.kind == "AccessException" && path.aravisUnreadable)
        return "access: reading a node that is (or forwards to one that is) not implemented, not available or not"
               " readable is refused; aravis, though it finds the same, reads it";
    // The second text is the one TheirValue writes for a long register; changing it there means
    // changing it here.
    if (!o.ok && Has(o.text, "register length") && t.text == "(longer than 1 MiB)")
        return "register longer than one read may take: refused here; not read on the aravis side";
    if (!o.ok && Has(o.text, "matches no entry"))
        return "enumeration value without entry: an error here; aravis answers without one";
    if (!o.ok && Has(o.text, "neither OnValue nor OffValue"))
        return "boolean neither on nor off value: an error here; aravis calls it true or false";
    if (!o.ok && Has(o.text, "division by zero"))
        return "integer division by zero: an error here; aravis gives a number";
    // Null makes the difference unclassified, and one of these is enough for exit status 1.
    return nullptr;
}

// What aravis says of the access of the node or of a node its value is forwarded to (through
// pValue), in its own terms: aravis looks at a node's own access only.
bool AravisUnreadable(ArvGc* gc, std::string name, const Formulas& formulas) {
    // Follows pValue from node to node until one is unreadable or the chain ends. If Gain forwards
    // to GainRaw and only GainRaw is unavailable, the answer for Gain is true. The limit of 64
    // hops ends a chain that loops back on itself.
    for (int hops = 0; hops < 64; ++hops) {
        ArvGcNode* n = arv_gc_get_node(gc, name.c_str());
        if (!n || !ARV_IS_GC_FEATURE_NODE(n)) return false;
        ArvGcFeatureNode* f = ARV_GC_FEATURE_NODE(n);
        GError* error = nullptr;
        bool unreadable = !arv_gc_feature_node_is_implemented(f, &error) || !arv_gc_feature_node_is_available(f, &error) ||
                          arv_gc_feature_node_get_actual_access_mode(f) == ARV_GC_ACCESS_MODE_WO;
        if (error) {
            unreadable = true;   // it cannot tell either
            g_error_free(error);
        }
        if (unreadable) return true;
        auto next = formulas.pValueOf.find(name);
        if (next == formulas.pValueOf.end()) return false;
        name = next->second;
    }
    return false;
}

// Gathers what ByDesign needs to know beyond the values themselves. It walks the graph, reads
// shift counts and evaluates formulas, so Compare asks for it only after a difference has turned
// up.
PathFacts Facts(ArvGc* gc, INode* node, INodeMap& map, const Formulas& formulas) {
    PathFacts f;
    f.aravisUnreadable = AravisUnreadable(gc, std::string(node->GetName()), formulas);
    const auto path = PathFormulas(node, formulas);
    f.shifts = ShiftsTooFar(path, map);
    f.aravisRefuses = AravisRefuses(path);
    // Without a formula on the path the converter facts keep their default of false.
    if (!path.empty()) {
        const Formulas::Entry* first = path.front();   // the converter that gives the node its range
        f.varying = first->slope == "Varying";
        f.intConverter = first->tag == "IntConverter";
        // Only a formula node with a pValue converts another node's range. That node's ends are
        // read through our engine, and one end at a type limit is enough; an end that fails to
        // read does not count as one.
        if (!first->pValue.empty()) {
            INode* raw = map.GetNode(first->pValue.c_str());
            if (raw && (raw->GetPrincipalInterfaceType() == intfIInteger || raw->GetPrincipalInterfaceType() == intfIFloat))
                for (Aspect a : {Aspect::Min, Aspect::Max}) f.rawWithoutLimits = f.rawWithoutLimits || TypeLimit(OurValue(raw, a));
        }
    }
    return f;
}

// The five outcome counts exclude each other and add up to the values compared. Reasons and
// unclassified split three of them once more: differing, oursOnly and theirsOnly together equal
// the sum of all reasons plus unclassified. oursOnly means that our engine alone failed.
struct Tally {
    long identical = 0, differing = 0, oursOnly = 0, theirsOnly = 0, both = 0;
    std::map<std::string, long> reasons;
    long unclassified = 0;
    void Add(const Tally& o) {
        identical += o.identical;
        differing += o.differing;
        oursOnly += o.oursOnly;
        theirsOnly += o.theirsOnly;
        both += o.both;
        unclassified += o.unclassified;
        for (const auto& [r, n] : o.reasons) reasons[r] += n;
    }
    // Leaves out unclassified, whose items are already in one of the outcome counts.
    long Values() const { return identical + differing + oursOnly + theirsOnly + both; }
};

void PrintTally(const char* name, const Tally& t) {
    std::printf("%-34s values %6ld identical %6ld differing %5ld our error only %5ld its error only %5ld both errors %5ld"
                " unclassified %5ld\n",
                name, t.Values(), t.identical, t.differing, t.oursOnly, t.theirsOnly, t.both, t.unclassified);
}

// Filled from the arguments before the first comparison, and only read after that.
std::set<std::string> g_show;

// Compares one file and returns its counts. If either engine refuses the file, that is printed and
// the tally stays empty, adding nothing to the total.
Tally Compare(const fs::path& file, int list) {
    Tally tally;
    const std::string xml = ReadDescription(file);
    // A new space for each file, so bytes written while one file is handled cannot reach the next.
    // The port and the node map are declared after it and are therefore destroyed before it.
    PatternSpace space;
    CDeviceMemoryPort port(space);
    CNodeMapRef ours;
    try {
        ours._LoadXMLFromString(xml);
    } catch (const GenericException& e) {
        std::printf("%s: our engine refused the file: %s\n", file.filename().c_str(), e.GetDescription());
        return tally;
    }
    ours._Connect(&port);
    // Works on the same space object as our port, so both engines see the same bytes, including
    // written ones.
    ArvDevice* device = NewAravisMemoryDevice(space);
    ArvGc* gc = arv_gc_new(device, xml.data(), xml.size());
    if (!gc) {
        std::printf("%s: aravis refused the file\n", file.filename().c_str());
        g_object_unref(device);
        return tally;
    }
    const Formulas formulas(xml);
    NodeList_t nodes;
    ours._GetNodes(nodes);
    // Sorting by name fixes the order of evaluation and of the listing, so two runs can be
    // compared line by line.
    std::sort(nodes.begin(), nodes.end(), [](INode* a, INode* b) { return a->GetName() < b->GetName(); });
    int listed = 0;
    for (INode* node : nodes) {
        const EInterfaceType type = node->GetPrincipalInterfaceType();
        const bool numeric = type == intfIInteger || type == intfIFloat;
        if (!numeric && type != intfIBoolean && type != intfIEnumeration && type != intfIString && type != intfIRegister) continue;
        std::vector<Value> values;
        // All aspects are read before any is judged, because ByDesign needs minimum and maximum
        // together. Within each aspect our engine reads first, as braced initialisers are
        // evaluated left to right.
        for (Aspect aspect : {Aspect::Value, Aspect::Min, Aspect::Max}) {
            if (aspect != Aspect::Value && !numeric) break;
            values.push_back({std::string(node->GetName()), aspect, OurValue(node, aspect), TheirValue(gc, node, aspect)});
        }
        bool known = false;   // the path facts, worked out when needed
        PathFacts facts;
        for (const Value& v : values) {
            if (g_show.count(v.node))
                std::printf("  show %s %s.%s: ours %s%s | aravis %s%s\n", file.filename().c_str(), v.node.c_str(),
                            kAspectNames[static_cast<int>(v.aspect)], v.ours.ok ? "" : "error ", v.ours.text.c_str(),
                            v.theirs.ok ? "" : "error ", v.theirs.text.c_str());
            // Both must have succeeded: Same looks at the texts and not at ok.
            if (v.ours.ok && v.theirs.ok && Same(v.ours, v.theirs)) {
                ++tally.identical;
                continue;
            }
            // Two failures agree in outcome, whatever the messages say, and need no reason.
            if (!v.ours.ok && !v.theirs.ok) {
                ++tally.both;
                continue;
            }
            (v.ours.ok ? (v.theirs.ok ? tally.differing : tally.theirsOnly) : tally.oursOnly)++;
            // Worked out at the first difference of the node and reused for its other aspects.
            if (!known) {
                known = true;
                facts = Facts(gc, node, *ours._Ptr(), formulas);
            }
            if (const char* reason = ByDesign(values, v, facts)) {
                ++tally.reasons[reason];
                continue;
            }
            ++tally.unclassified;
            // The counter goes up for unprinted differences too and starts again with each file:
            // with a limit of 2 the first two are printed and the third is only counted.
            if (listed++ < list)
                std::printf("  %s %s.%s: ours %s%s | aravis %s%s\n", file.filename().c_str(), v.node.c_str(),
                            kAspectNames[static_cast<int>(v.aspect)], v.ours.ok ? "" : "error ", v.ours.text.c_str(),
                            v.theirs.ok ? "" : "error ", v.theirs.text.c_str());
        }
    }
    g_object_unref(gc);
    g_object_unref(device);
    PrintTally(file.filename().c_str(), tally);
    return tally;
}

} // namespace

// Options and paths may be mixed in any order, since no file is compared before all arguments are
// read.
int main(int argc, char** argv) {
    int list = 20;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0 && i + 1 < argc) {
            list = std::atoi(argv[++i]);
            continue;
        }
        if (std::strcmp(argv[i], "--show") == 0 && i + 1 < argc) {
            g_show.insert(argv[++i]);
            continue;
        }
        const fs::path p = argv[i];
        // A folder contributes the .xml files directly inside it, without descending; a path given
        // by itself is taken whatever its extension.
        if (fs::is_directory(p)) {
            for (const auto& e : fs::directory_iterator(p))
                if (e.path().extension() == ".xml") files.push_back(e.path());
        } else {
            files.push_back(p);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: interop_genapi [--list N] FILE_OR_FOLDER...\n");
        // Distinct from 1, which reports unclassified differences, so a script can tell wrong
        // usage from a failed comparison.
        return 2;
    }
    std::sort(files.begin(), files.end());
    Tally total;
    for (const fs::path& f : files) total.Add(Compare(f, list));
    PrintTally("total", total);
    // The counts are keyed by the reason text, so the same cause in several files adds up to one
    // line, and the lines come out in alphabetical order.
    for (const auto& [reason, n] : total.reasons) std::printf("  by design %6ld  %s\n", n, reason.c_str());
    std::printf("  unclassified %6ld\n", total.unclassified);
    return total.unclassified ? 1 : 0;   // what is left is to be examined
}
