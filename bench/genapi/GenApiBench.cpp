// The node-map engine against the GenICam engine of aravis, on the same description files and
// the same register space, in one run: building a node map from every description file, a
// cached integer read and an uncached register-backed read. Before anything is timed, each
// comparison checks once that both engines compute the same thing (the same features built,
// the same value read) and fails the run loudly otherwise. Ends with one ratio line per
// comparison (aravis time / ours).
#include "AravisDevice.h"
#include "BenchReport.h"
#include "Description.h"
#include "RegisterSpace.h"

#include <GenApi/GenApi.h>
#include <arv.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kReadFile = "Basler_acA1600_20gm.xml";
const char* const kCachedNode = "Width";                   // Integer over an IntReg, with guards
const char* const kRegisterNode = "Width_CtrlValueFao";    // the IntReg itself
constexpr uint64_t kWidthGuards = 0x30200;                 // implemented/available bits
constexpr uint64_t kWidthValue = 0x30204;

class MemoryPort : public CDeviceMemoryPort {
public:
    MemoryPort() : CDeviceMemoryPort(RegisterSpace::Instance()) {}
};

ArvDevice* Device() {
    static ArvDevice* device = NewAravisMemoryDevice(RegisterSpace::Instance());
    return device;
}

// Node maps for the read benchmarks, built once.
GenApi::CNodeMapRef& OurReadMap(const std::string& xml) {
    static MemoryPort port;
    static GenApi::CNodeMapRef map = [&] {
        GenApi::CNodeMapRef m;
        m._LoadXMLFromString(xml);
        m._Connect(&port);
        return m;
    }();
    return map;
}

ArvGc* AravisReadMap(const std::string& xml) {
    static ArvGc* gc = arv_gc_new(Device(), xml.data(), xml.size());
    return gc;
}

void OurBuild(benchmark::State& state, const std::string& xml) {
    MemoryPort port;
    for (auto _ : state) {
        GenApi::CNodeMapRef map;
        map._LoadXMLFromString(xml);
        map._Connect(&port);
        benchmark::DoNotOptimize(map._Ptr());
    }
}

void AravisBuild(benchmark::State& state, const std::string& xml) {
    for (auto _ : state) {
        ArvGc* gc = arv_gc_new(Device(), xml.data(), xml.size());
        if (!gc) return state.SkipWithError("aravis refused the file");
        benchmark::DoNotOptimize(gc);
        g_object_unref(gc);
    }
}

void OurRead(benchmark::State& state, const std::string& xml, const char* node, bool ignoreCache) {
    GenApi::CIntegerPtr value = OurReadMap(xml)._GetNode(node);
    if (!value) return state.SkipWithError("node missing");
    int64_t sum = 0;
    try {
        for (auto _ : state) sum += value->GetValue(false, ignoreCache);
    } catch (const GenICam::GenericException& e) {
        return state.SkipWithError(e.what());
    }
    benchmark::DoNotOptimize(sum);
}

void AravisRead(benchmark::State& state, const std::string& xml, const char* node, bool cache) {
    ArvGc* gc = AravisReadMap(xml);
    if (!gc) return state.SkipWithError("aravis refused the file");
    arv_gc_set_register_cache_policy(gc, cache ? ARV_REGISTER_CACHE_POLICY_ENABLE
                                               : ARV_REGISTER_CACHE_POLICY_DISABLE);
    ArvGcNode* found = arv_gc_get_node(gc, node);
    if (!found || !ARV_IS_GC_INTEGER(found)) return state.SkipWithError("node missing");
    ArvGcInteger* value = ARV_GC_INTEGER(found);
    GError* error = nullptr;
    int64_t sum = 0;
    for (auto _ : state) sum += arv_gc_integer_get_value(value, &error);
    benchmark::DoNotOptimize(sum);
    if (error) {
        state.SkipWithError(error->message);
        g_error_free(error);
    }
}

std::vector<fs::path> DescriptionFiles(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".xml") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

[[noreturn]] void Disagree(const std::string& what) {
    std::fprintf(stderr, "bench_genapi: the engines disagree: %s\n", what.c_str());
    std::exit(1);
}

// Both engines build the file, and every feature of ours (every node but the entries of
// enumerations, which aravis names otherwise) is a node of aravis's map too.
void CheckSameBuild(const std::string& name, const std::string& xml) {
    MemoryPort port;
    GenApi::CNodeMapRef ours;
    try {
        ours._LoadXMLFromString(xml);
    } catch (const GenICam::GenericException& e) {
        Disagree(name + ": our engine refused it: " + e.GetDescription());
    }
    ArvGc* gc = arv_gc_new(Device(), xml.data(), xml.size());
    if (!gc) Disagree(name + ": aravis refused it");
    GenApi::NodeList_t nodes;
    ours._GetNodes(nodes);
    size_t features = 0;
    for (GenApi::INode* n : nodes) {
        if (n->GetPrincipalInterfaceType() == GenApi::intfIEnumEntry) continue;
        ++features;
        if (!arv_gc_get_node(gc, n->GetName().c_str())) Disagree(name + ": aravis has no node '" + std::string(n->GetName()) + "'");
    }
    g_object_unref(gc);
    std::printf("check: build-%s %zu features in both\n", name.c_str(), features);
}

// Both engines read the same value from the same node.
void CheckSameRead(const std::string& name, const std::string& xml, const char* node) {
    GenApi::CIntegerPtr ours = OurReadMap(xml)._GetNode(node);
    ArvGcNode* theirs = arv_gc_get_node(AravisReadMap(xml), node);
    if (!ours || !theirs || !ARV_IS_GC_INTEGER(theirs)) Disagree(name + ": no integer '" + node + "' in both");
    GError* error = nullptr;
    const int64_t a = ours->GetValue(false, true), b = arv_gc_integer_get_value(ARV_GC_INTEGER(theirs), &error);
    if (error) Disagree(name + ": aravis failed reading '" + node + "': " + error->message);
    if (a != b) Disagree(name + ": '" + node + "' reads " + std::to_string(a) + " here and " + std::to_string(b) + " in aravis");
    std::printf("check: %s %s = %lld in both\n", name.c_str(), node, static_cast<long long>(a));
}

// Registers one comparison: the same case for both engines, side by side. On a machine shared
// with other work, time lost to others only ever adds: the least processor time of several
// repetitions is the steadiest measure of each side.
void Compare(std::vector<std::string>& names, const std::string& name,
             std::function<void(benchmark::State&)> ours, std::function<void(benchmark::State&)> peer,
             benchmark::TimeUnit unit) {
    names.push_back(name);
    for (auto [engine, run] : {std::pair{"genapi/", ours}, std::pair{"aravis/", peer}})
        vexabench::FastestOf(benchmark::RegisterBenchmark((engine + name).c_str(), run), 5)->Unit(unit);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const fs::path dir = VEXA_GENICAM_XML_DIR;
    if (!fs::is_directory(dir)) {
        std::fprintf(stderr, "bench_genapi: no description files in %s\n", dir.c_str());
        return 1;
    }
    static std::map<std::string, std::string> texts;   // outlive the registered benchmarks
    std::vector<std::string> names;
    for (const fs::path& file : DescriptionFiles(dir)) {
        const std::string& xml = texts[file.stem().string()] = ReadDescription(file);
        CheckSameBuild(file.stem().string(), xml);
        Compare(names, "build-" + file.stem().string(),
                [&xml](benchmark::State& s) { OurBuild(s, xml); },
                [&xml](benchmark::State& s) { AravisBuild(s, xml); }, benchmark::kMillisecond);
    }
    if (fs::exists(dir / kReadFile)) {
        const std::string& xml = texts["read"] = ReadDescription(dir / kReadFile);
        RegisterSpace& space = RegisterSpace::Instance();
        space.SetBig32(kWidthGuards, 0xFFFFFFFF);
        space.SetBig32(kWidthValue, 1600);
        CheckSameRead("read-cached", xml, kCachedNode);
        CheckSameRead("read-register", xml, kRegisterNode);
        Compare(names, "read-cached",
                [&xml](benchmark::State& s) { OurRead(s, xml, kCachedNode, false); },
                [&xml](benchmark::State& s) { AravisRead(s, xml, kCachedNode, true); }, benchmark::kNanosecond);
        Compare(names, "read-register",
                [&xml](benchmark::State& s) { OurRead(s, xml, kRegisterNode, true); },
                [&xml](benchmark::State& s) { AravisRead(s, xml, kRegisterNode, false); }, benchmark::kNanosecond);
    }
    // The least processor time of each side.
    vexabench::RoundsReporter reporter(vexabench::RoundsReporter::Measure::CpuTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    // "ratio: genapi-<name> <aravis / ours>" for each comparison both sides finished.
    for (const std::string& name : names)
        if (!vexabench::PrintRatio("ratio", "genapi-" + name, reporter.TimeOf("genapi/" + name), reporter.TimeOf("aravis/" + name)))
            std::printf("ratio: genapi-%s n/a\n", name.c_str());
    return 0;
}
