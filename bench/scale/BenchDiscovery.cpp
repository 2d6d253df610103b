// The public UpdateAllDeviceList over 1, 8 and 64 simulated GigE Vision cards with 16 cameras
// each, every card answering at once or after a 50 ms search. Prints, when the program ends,
// "ratio: discovery-<n>if <value>" for the 50 ms cards: the slowest card's own answer time
// (IFUpdateDeviceList called alone on the raw producer) over the update's wall time (median),
// and "ratio: discovery-perdevice-<n>if <value>" for the immediate cards: the time per device
// of one card over that of n cards (below 1 when the cost per device grows with the count).
// UpdateAllDeviceList searches by limited broadcast and starts the cards 1 ms apart, so n cards
// carry n-1 ms of pauses by design (printed as "pauses_ms"); the same lines for UpdateDeviceList
// (directed subnet broadcast, all cards started at once) are named "discovery-directed-...".
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "GenTLApi.h"
#include "IQNFactory.h"
#include "NimbraException.h"
#include "QNDeviceInfo.h"
#include "ScaleCommon.h"
#include "TList_vector.h"

namespace {

constexpr int kCamerasPerCard = 16;
constexpr int kCardCounts[] = {1, 8, 64};
constexpr int kDelaysMs[] = {0, 50};
constexpr std::uint32_t kUpdateTimeoutMs = 500;

std::string CardId(int nCard) { return "SCALE-IF" + std::to_string(nCard); }
std::string SerialOf(int nCard, int nCamera) {
  return "SC" + std::to_string(nCard) + "-" + std::to_string(nCamera);
}

// n cards, 16 cameras on each, every camera and card with its own MAC and address.
std::string WriteConfig(int nCards, int nDelayMs) {
  const std::string strPath = std::filesystem::temp_directory_path().string() + "/vexasimcam-scale-" +
                              std::to_string(nCards) + "if-" + std::to_string(nDelayMs) + "ms.cfg";
  std::ofstream cfg(strPath, std::ios::trunc);
  cfg << "[VexaSimCam.cti]\nsystem tltype=GEV\n";
  char szMac[32];
  for (int nCard = 0; nCard < nCards; ++nCard) {
    const std::string strNet = "10." + std::to_string(nCard + 1) + ".0.";
    std::snprintf(szMac, sizeof szMac, "00-0C-29-B0-%02X-01", nCard);
    cfg << "interface id=" << CardId(nCard) << " mac=" << szMac << " ip=" << strNet << "1 mask=255.255.255.0 gateway="
        << strNet << "254 discovery_ms=" << nDelayMs << "\n";
    for (int nCamera = 0; nCamera < kCamerasPerCard; ++nCamera) {
      std::snprintf(szMac, sizeof szMac, "00-1A-2B-B0-%02X-%02X", nCard, nCamera);
      cfg << "device id=" << CardId(nCard) << "-CAM" << nCamera << " interfaces=" << CardId(nCard)
          << " serial=" << SerialOf(nCard, nCamera) << " mac=" << szMac << " ip=" << strNet << (11 + nCamera)
          << " mask=255.255.255.0 gateway=" << strNet << "254\n";
    }
  }
  if (!cfg) throw std::runtime_error("cannot write " + strPath);
  return strPath;
}

// The producer without the library: each card's IFUpdateDeviceList alone, one after the other.
// Returns the slowest card's time in seconds; checks that every card lists its 16 cameras.
double SlowestCardAlone(const std::string& strCti, int nCards) {
  void* pLib = dlopen(strCti.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (pLib == nullptr) vexabench::Fail(std::string("cannot load ") + strCti);
  auto sym = [&](auto& fn, const char* szName) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(pLib, szName));
    if (fn == nullptr) vexabench::Fail(std::string("producer lacks ") + szName);
  };
  PGCInitLib pInit;
  PGCCloseLib pClose;
  PTLOpen pTLOpen;
  PTLClose pTLClose;
  PTLUpdateInterfaceList pTLUpdate;
  PTLGetNumInterfaces pNumIf;
  PTLGetInterfaceID pIfId;
  PTLOpenInterface pIfOpen;
  PIFUpdateDeviceList pIfUpdate;
  PIFGetNumDevices pNumDev;
  PIFClose pIfClose;
  sym(pInit, "GCInitLib");
  sym(pClose, "GCCloseLib");
  sym(pTLOpen, "TLOpen");
  sym(pTLClose, "TLClose");
  sym(pTLUpdate, "TLUpdateInterfaceList");
  sym(pNumIf, "TLGetNumInterfaces");
  sym(pIfId, "TLGetInterfaceID");
  sym(pIfOpen, "TLOpenInterface");
  sym(pIfUpdate, "IFUpdateDeviceList");
  sym(pNumDev, "IFGetNumDevices");
  sym(pIfClose, "IFClose");
  auto check = [](GC_ERROR nStatus, const char* szWhat) {
    if (nStatus != GC_ERR_SUCCESS) vexabench::Fail(std::string(szWhat) + " failed: " + std::to_string(nStatus));
  };
  check(pInit(), "GCInitLib");
  TL_HANDLE hTL = nullptr;
  check(pTLOpen(&hTL), "TLOpen");
  check(pTLUpdate(hTL, nullptr, 0), "TLUpdateInterfaceList");
  uint32_t nInterfaces = 0;
  check(pNumIf(hTL, &nInterfaces), "TLGetNumInterfaces");
  if (nInterfaces != static_cast<uint32_t>(nCards)) vexabench::Fail("the raw producer lists " + std::to_string(nInterfaces) + " cards");
  double dSlowest = 0;
  for (uint32_t i = 0; i < nInterfaces; ++i) {
    char szId[256];
    size_t nSize = sizeof szId;
    check(pIfId(hTL, i, szId, &nSize), "TLGetInterfaceID");
    IF_HANDLE hIf = nullptr;
    check(pIfOpen(hTL, szId, &hIf), "TLOpenInterface");
    bool8_t bChanged = 0;
    const auto begin = std::chrono::steady_clock::now();
    check(pIfUpdate(hIf, &bChanged, kUpdateTimeoutMs), "IFUpdateDeviceList");
    dSlowest = std::max(dSlowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    uint32_t nDevices = 0;
    check(pNumDev(hIf, &nDevices), "IFGetNumDevices");
    if (nDevices != kCamerasPerCard) vexabench::Fail(std::string(szId) + " lists " + std::to_string(nDevices) + " cameras");
    check(pIfClose(hIf), "IFClose");
  }
  check(pTLClose(hTL), "TLClose");
  check(pClose(), "GCCloseLib");
  dlclose(pLib);
  return dSlowest;
}

struct Result {
  double dUpdate = 0;   // median wall time of one update, s
  double dSlowest = 0;  // slowest card's own answer time, s
};
std::map<std::string, Result>& Results() {
  static auto* results = new std::map<std::string, Result>;  // read at exit
  return *results;
}
enum class Search { Limited, Directed };
const char* NameOf(Search eSearch) { return eSearch == Search::Limited ? "" : "directed-"; }
std::string Key(Search eSearch, int nCards, int nDelayMs) {
  return NameOf(eSearch) + std::to_string(nCards) + "if/" + std::to_string(nDelayMs) + "ms";
}
void Update(IQNFactory& factory, Search eSearch, VexaCPP::TList_vector& list) {
  if (eSearch == Search::Limited) {
    factory.UpdateAllDeviceList(kUpdateTimeoutMs, list);
  } else {
    factory.UpdateDeviceList(kUpdateTimeoutMs, list);
  }
}

void Discovery(benchmark::State& state, Search eSearch, int nCards, int nDelayMs) {
  const std::string strConfig = WriteConfig(nCards, nDelayMs);
  setenv("VEXA_SIMCAM_CONFIG", strConfig.c_str(), 1);
  setenv("GENICAM_GENTL64_PATH", VEXA_CTI_DIR, 1);
  Result& result = Results()[Key(eSearch, nCards, nDelayMs)];
  result.dSlowest = SlowestCardAlone(std::string(VEXA_CTI_DIR) + "/VexaSimCam.cti", nCards);

  IQNFactory& factory = IQNFactory::GetInstance();
  factory.Init();
  // The first update opens the cards and builds their node maps; it is timed on its own.
  const auto firstBegin = std::chrono::steady_clock::now();
  {
    VexaCPP::TList_vector list;
    Update(factory, eSearch, list);
    // Once per run: every camera of every card listed, each once.
    std::set<std::string> setSerials;
    for (std::size_t i = 0; i < list.size(); ++i) setSerials.insert(list.at(i).GetSN().c_str());
    std::size_t nExpected = 0;
    for (int nCard = 0; nCard < nCards; ++nCard) {
      for (int nCamera = 0; nCamera < kCamerasPerCard; ++nCamera) nExpected += setSerials.count(SerialOf(nCard, nCamera));
    }
    const std::size_t nWanted = static_cast<std::size_t>(nCards) * kCamerasPerCard;
    if (list.size() != nWanted || nExpected != nWanted) {
      factory.Uninit();
      vexabench::Fail("update over " + std::to_string(nCards) + " cards found " + std::to_string(list.size()) +
                      " devices (" + std::to_string(nExpected) + " of the configured ones), wanted " +
                      std::to_string(nWanted));
    }
  }
  state.counters["first_ms"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - firstBegin).count() * 1e3;

  std::vector<double> vecTimes;
  for (auto _ : state) {
    VexaCPP::TList_vector list;
    const auto begin = std::chrono::steady_clock::now();
    Update(factory, eSearch, list);
    vecTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    if (list.size() != static_cast<std::size_t>(nCards) * kCamerasPerCard) {
      state.SkipWithError("an update lost devices");
      break;
    }
  }
  factory.Uninit();
  if (vecTimes.empty()) return;
  std::sort(vecTimes.begin(), vecTimes.end());
  result.dUpdate = vecTimes[vecTimes.size() / 2];
  state.counters["update_ms"] = result.dUpdate * 1e3;
  state.counters["slowest_card_ms"] = result.dSlowest * 1e3;
  state.counters["us/device"] = result.dUpdate * 1e6 / (nCards * kCamerasPerCard);
  state.counters["pauses_ms"] = eSearch == Search::Limited ? nCards - 1 : 0;
}

void PrintRatios() {
  for (Search eSearch : {Search::Limited, Search::Directed}) {
    const std::string strPrefix = std::string("discovery-") + NameOf(eSearch);
    for (int nCards : kCardCounts) {
      auto it = Results().find(Key(eSearch, nCards, 50));
      if (it == Results().end() || it->second.dUpdate <= 0) continue;
      vexabench::PrintLine("ratio", strPrefix + std::to_string(nCards) + "if", it->second.dSlowest / it->second.dUpdate, 3);
    }
    auto one = Results().find(Key(eSearch, 1, 0));
    for (int nCards : kCardCounts) {
      if (nCards == 1) continue;
      auto it = Results().find(Key(eSearch, nCards, 0));
      if (one == Results().end() || it == Results().end() || it->second.dUpdate <= 0 || one->second.dUpdate <= 0) continue;
      const double dOne = one->second.dUpdate / kCamerasPerCard;
      const double dMany = it->second.dUpdate / (nCards * kCamerasPerCard);
      vexabench::PrintLine("ratio", strPrefix + "perdevice-" + std::to_string(nCards) + "if", dOne / dMany, 3);
    }
  }
  std::fflush(stdout);
}

const bool g_registered = [] {
  for (Search eSearch : {Search::Limited, Search::Directed}) {
    for (int nDelayMs : kDelaysMs) {
      for (int nCards : kCardCounts) {
        const std::string strName = "discovery/" + Key(eSearch, nCards, nDelayMs);
        benchmark::RegisterBenchmark(strName.c_str(), Discovery, eSearch, nCards, nDelayMs)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(nDelayMs == 0 ? 40 : 15);
      }
    }
  }
  std::atexit(PrintRatios);
  return true;
}();

}  // namespace
BENCHMARK_MAIN();
