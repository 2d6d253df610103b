// Builds a node map from the input, connects it to a register space of fixed contents and
// reads every node, then writes back what it read. The engine must report every fault of
// the description as a GenICam exception; anything else escaping, a memory fault, a hang
// or a huge allocation is a finding.
#include <GenApi/GenApi.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace GenApi;

// Reads see a repeating byte pattern; writes change it.
class PatternPort : public IPort {
public:
    PatternPort() {
        for (size_t i = 0; i < kSize; ++i) m_bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    EAccessMode GetAccessMode() const override { return RW; }
    void Read(void* buffer, int64_t address, int64_t length) override {
        auto* out = static_cast<uint8_t*>(buffer);
        for (int64_t i = 0; i < Checked(length); ++i) out[i] = m_bytes[Index(address, i)];
    }
    void Write(const void* buffer, int64_t address, int64_t length) override {
        auto* in = static_cast<const uint8_t*>(buffer);
        for (int64_t i = 0; i < Checked(length); ++i) m_bytes[Index(address, i)] = in[i];
    }

private:
    static constexpr size_t kSize = 4096;
    static int64_t Checked(int64_t length) {
        if (length < 0 || length > (1 << 20))
            throw GenICam::OutOfRangeException("register length out of range", __FILE__, __LINE__);
        return length;
    }
    static size_t Index(int64_t address, int64_t i) {
        return static_cast<size_t>((static_cast<uint64_t>(address) + static_cast<uint64_t>(i)) % kSize);
    }
    uint8_t m_bytes[kSize];
};

template <typename F> void Try(F&& f) {
    try {
        f();
    } catch (const GenICam::GenericException&) {
    }
}

void ReadNumber(INode* node) {
    if (CIntegerPtr p = node) {
        Try([&] { p->GetValue(); });
        Try([&] { p->GetMin(); p->GetMax(); p->GetInc(); p->GetIncMode(); });
    } else if (CFloatPtr f = node) {
        Try([&] { f->GetValue(); });
        Try([&] { f->GetMin(); f->GetMax(); f->HasInc(); f->GetInc(); });
    }
}

void Read(INode* node) {
    Try([&] { node->GetAccessMode(); });
    ReadNumber(node);
    if (CBooleanPtr b = node) Try([&] { b->GetValue(); });
    if (CStringPtr s = node) Try([&] { s->GetValue(); s->GetMaxLength(); });
    if (CEnumerationPtr e = node) {
        Try([&] { e->GetIntValue(); e->GetCurrentEntry(); });
        Try([&] { StringList_t symbolics; e->GetSymbolics(symbolics); });
    }
    if (CEnumEntryPtr entry = node) Try([&] { entry->GetValue(); entry->GetSymbolic(); });
    if (CRegisterPtr r = node) {
        Try([&] {
            int64_t length = r->GetLength();
            if (length < 0 || length > (1 << 16)) return;
            std::vector<uint8_t> bytes(static_cast<size_t>(length));
            r->Get(bytes.data(), length);
        });
    }
    if (CCategoryPtr c = node) Try([&] { FeatureList_t features; c->GetFeatures(features); });
    if (CValuePtr v = node) Try([&] { v->ToString(); });
}

void WriteBack(INode* node) {
    if (!IsWritable(node)) return;
    if (CIntegerPtr p = node) Try([&] { p->SetValue(p->GetValue()); });
    else if (CFloatPtr f = node) Try([&] { f->SetValue(f->GetValue()); });
    else if (CBooleanPtr b = node) Try([&] { b->SetValue(b->GetValue()); });
    else if (CEnumerationPtr e = node) Try([&] { e->SetIntValue(e->GetIntValue()); });
    else if (CStringPtr s = node) Try([&] { s->SetValue(s->GetValue()); });
    else if (CCommandPtr c = node) Try([&] { c->Execute(); c->IsDone(); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PatternPort port;   // outlives the map that points to it
    CNodeMapRef map;
    try {
        map._LoadXMLFromString(gcstring(reinterpret_cast<const char*>(data), size));
    } catch (const GenICam::GenericException&) {
        return 0;
    }
    Try([&] { map._Connect(&port); });
    NodeList_t nodes;
    map._GetNodes(nodes);
    for (INode* node : nodes) Read(node);
    for (INode* node : nodes) WriteBack(node);
    return 0;
}
