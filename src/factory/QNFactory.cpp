// The factory: singleton, initialisation and shutdown, device-list updates and opening.
#include "QNFactory.h"

#include <mutex>

#include "Log.h"
#include "QNDevice.h"

namespace {

std::mutex& CreationLock() {
  static std::mutex s_mutex;
  return s_mutex;
}
std::atomic<CQNFactory*> g_pFactory{nullptr};

[[noreturn]] void NotYet(const char* szFunction) {
  QN_THROW(CNotImplementedError, "Not implemented", szFunction);
}

}  // namespace

IQNFactory& IQNFactory::GetInstance() { return CQNFactory::GetInstance(); }

CQNFactory& CQNFactory::GetInstance() {
  CQNFactory* pFactory = g_pFactory.load(std::memory_order_acquire);
  if (pFactory != nullptr) return *pFactory;
  std::lock_guard<std::mutex> lock(CreationLock());
  pFactory = g_pFactory.load(std::memory_order_relaxed);
  if (pFactory == nullptr) {
    pFactory = new CQNFactory();
    g_pFactory.store(pFactory, std::memory_order_release);
  }
  return *pFactory;
}

CQNFactory::CQNFactory() = default;

CQNFactory::~CQNFactory() {
  CQNFactory* pSelf = this;
  g_pFactory.compare_exchange_strong(pSelf, nullptr);
}

void CQNFactory::__CheckInit(const char* szFile, int nLine, const char* szFunction) {
  if (m_bInit.load(std::memory_order_acquire)) return;
  QN_LOG_ERROR("", "Not init API");
  throw CNotInitApiError("Not init API", szFile, nLine, szFunction);
}

void CQNFactory::Init() {
  try {
    NotYet("CQNFactory::Init");
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::Uninit() {
  try {
    NotYet("CQNFactory::Uninit");
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::UpdateDeviceList(std::uint32_t, VexaCPP::TList_vector&) {
  try {
    NotYet("CQNFactory::UpdateDeviceList");
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::UpdateAllDeviceList(std::uint32_t, VexaCPP::TList_vector&) {
  try {
    NotYet("CQNFactory::UpdateAllDeviceList");
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::UpdateAllDeviceListEx(std::uint32_t, std::uint32_t, VexaCPP::TList_vector&) {
  try {
    NotYet("CQNFactory::UpdateAllDeviceListEx");
  }
  QN_CATCH_PUBLIC
}

QNSmartPtr<IQNDevice> CQNFactory::OpenDeviceByIP(const VexaCPP::qnstring&, QN_ACCESS_MODE) {
  try {
    NotYet("CQNFactory::OpenDeviceByIP");
  }
  QN_CATCH_PUBLIC
}

QNSmartPtr<IQNDevice> CQNFactory::OpenDeviceByMAC(const VexaCPP::qnstring&, QN_ACCESS_MODE) {
  try {
    NotYet("CQNFactory::OpenDeviceByMAC");
  }
  QN_CATCH_PUBLIC
}

QNSmartPtr<IQNDevice> CQNFactory::OpenDeviceBySN(const VexaCPP::qnstring&, QN_ACCESS_MODE) {
  try {
    NotYet("CQNFactory::OpenDeviceBySN");
  }
  QN_CATCH_PUBLIC
}

QNSmartPtr<IQNDevice> CQNFactory::OpenDeviceByUserID(const VexaCPP::qnstring&, QN_ACCESS_MODE) {
  try {
    NotYet("CQNFactory::OpenDeviceByUserID");
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::GetAllInterfaceInfo(VexaCPP::TList_Interface_vector&) {
  try {
    NotYet("CQNFactory::GetAllInterfaceInfo");
  }
  QN_CATCH_PUBLIC
}

QNSmartPtr<IQNInterface> CQNFactory::GetInterface(std::uint32_t) {
  try {
    NotYet("CQNFactory::GetInterface");
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::__CloseOpenDevice(CQNDevice*) { NotYet("CQNFactory::__CloseOpenDevice"); }

bool CQNFactory::__IsOpenDevice(const IQNDevice* pDevice) {
  CScopedLock lock(m_csOpenDevice);
  for (const auto& ptrDevice : m_vecOpenDevice) {
    if (ptrDevice.getPtr() == pDevice) return true;
  }
  return false;
}

void CQNFactory::__CloseAllDevice() { NotYet("CQNFactory::__CloseAllDevice"); }
