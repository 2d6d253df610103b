// The table of stress cases: many short rounds, each of threads racing on one camera the way
// camera applications do (grabbing against close, stop and Uninit; features and callbacks during
// acquisition; callbacks calling back into the library; network tools against Uninit; a producer
// that is slow, refuses or ignores a kill). A round must end (the watchdog aborts a hung case and
// names the calls it hung in), stay clean under the sanitizers, and every failed call must be a
// CNimbraException with a code its case accepts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "GenTLApi.h"
#include "StressRound.h"

namespace stress {
namespace {

// Codes of a call that lost a race against a close, stop or Uninit: closed object (-6), call in
// the wrong state or from a callback (-7), factory not initialised (-13), nothing in time (-14),
// a wait the close killed (GC_ERR_ABORT).
const std::set<int> kRace{-6, -7, -13, -14, GC_ERR_ABORT};

std::set<int> With(std::set<int> codes, std::initializer_list<int> more) {
  codes.insert(more);
  return codes;
}

// What a round needs of its case.
struct RoundEnv {
  Actor& main;
  Ledger& books;
  Tree& tree;
  Dice& dice;
  bool& bNeedInit;  // an Uninit ran: the next round initialises and lists again
};

struct Case {
  Case(const char* szName_, bool bEnabled_, std::set<int> accepted_, std::function<void(RoundEnv&)> fnRound_,
       std::function<void(Ledger&)> fnSetUp_ = {})
      : szName(szName_), bEnabled(bEnabled_), accepted(std::move(accepted_)), fnRound(std::move(fnRound_)),
        fnSetUp(std::move(fnSetUp_)) {}
  const char* szName;
  bool bEnabled;  // false: registered as DISABLED_ (a fault still open, see the comment there)
  std::set<int> accepted;
  std::function<void(RoundEnv&)> fnRound;
  std::function<void(Ledger&)> fnSetUp;  // producer switches for the whole case
};

bool Ready(RoundEnv& r) {
  if (!r.bNeedInit) return true;
  if (!InitAndList(r.main)) return false;
  r.bNeedInit = false;
  return true;
}

// A thread that ends the camera's work the given way at a random time below nMaxDelayUs, then
// lets the round's other threads stop after a short settle.
void AddEnder(Crew& crew, RoundEnv& r, const Cam& cam, Ender ender, int nMaxDelayUs, std::atomic<bool>& stop,
              int nSettleUs = 500) {
  crew.Add([&r, &stop, c = cam, ender, nMaxDelayUs, nSettleUs, n = r.dice.Next()]() mutable {
    Actor a(r.books, "ender");
    Dice dice(n);
    SleepUs(dice.Below(nMaxDelayUs));
    End(a, c, ender, dice);
    SleepUs(nSettleUs);
    stop = true;
  });
}

// A thread that takes frames of the camera until stop.
void AddGrabber(Crew& crew, RoundEnv& r, const Cam& cam, Grab mode, const std::atomic<bool>& stop,
                uint32_t nTimeout = 20) {
  crew.Add([&r, &stop, cam, mode, nTimeout] {
    Actor a(r.books, "grabber");
    GrabLoop(a, cam, mode, stop, nTimeout);
  });
}

// A thread that shuts the library down and starts it again while the others work.
void AddUninitEnder(Crew& crew, RoundEnv& r, std::atomic<bool>& stop) {
  crew.Add([&r, &stop, n = r.dice.Next()] {
    Actor a(r.books, "ender");
    Dice dice(n);
    SleepUs(dice.Below(5000));
    a.Call("Uninit", [] { Factory().Uninit(); });
    SleepUs(dice.Below(1000));
    InitAndList(a);
    SleepUs(dice.Below(2000));
    stop = true;
  });
}

struct GrabOptions {
  const char* szSerial = kCamA.szSerial;
  int nGrabbers = 2;
  uint32_t nTimeout = 50;
  bool bSabotage = false;  // a thread makes the producer refuse calls now and then
  bool bStreamQueries = false;  // the control thread asks the stream its payload and packet sizes
  int nEndAfterUs = 3000;  // the end comes at a random time below this
};

// Producer calls a refusing producer answers GC_ERR_IO to, now and then. Not DSRevokeBuffer nor
// DSClose: memory a producer keeps is deliberately never freed, which the leak check reports.
const char* const kRefusable[] = {"DSQueueBuffer",     "EventGetData", "DSGetBufferInfo",   "DSGetBufferInfoStacked",
                                  "DSStopAcquisition", "DSFlushQueue", "EventKill",         "GCUnregisterEvent",
                                  "GCWritePort",       "GCReadPort",   "DSStartAcquisition", "EventFlush"};

void Saboteur(const std::atomic<bool>& stop, uint64_t nSeed) {
  Dice dice(nSeed);
  while (!stop) {
    const char* szFunction = kRefusable[dice.Below(sizeof(kRefusable) / sizeof(kRefusable[0]))];
    Sim().InjectStatus(szFunction, 1 + dice.Below(3), GC_ERR_IO, 1);
    SleepUs(200 + dice.Below(800));
  }
  Sim().Reset();
}

// Grab threads of one mode against one end from another thread.
void GrabVersus(RoundEnv& r, Grab mode, Ender ender, GrabOptions opt = {}) {
  if (!Ready(r)) return;
  CaptureHook hook(r.books);
  Cam cam;
  if (OpenCam(r.main, opt.szSerial, cam)) {
    if (mode == Grab::Callback) r.main.Call("RegisterCaptureCallback", [&] { cam.stream->RegisterCaptureCallback(&hook, nullptr); });
    StartAcquisition(r.main, cam);
    std::atomic<bool> stop{false};
    Crew crew;
    if (mode != Grab::Callback) {
      for (int i = 0; i < opt.nGrabbers; ++i) {
        AddGrabber(crew, r, cam, mode, stop, opt.nTimeout);
      }
    } else {
      crew.Add([&, cam] {  // the control thread of a callback application
        Actor a(r.books, "control");
        while (!stop) {
          if (opt.bStreamQueries) {
            a.Call("GetPayloadSize", [&] { cam.stream->GetPayloadSize(); });
            a.Call("GetOptimalPacketSize", [&] { cam.stream->GetOptimalPacketSize(); });
          }
          a.Call("Remote ExposureTime", [&] { cam.device->GetRemoteFeatureControl()->GetFloatFeature("ExposureTime")->GetValue(); });
          a.Call("stream SimStreamSetting", [&] { cam.stream->GetFeatureControl()->GetIntFeature("SimStreamSetting")->GetValue(); });
          SleepUs(opt.bStreamQueries ? 50 : 300);
        }
      });
    }
    if (opt.bSabotage) crew.Add([&stop, n = r.dice.Next()] { Saboteur(stop, n); });
    AddEnder(crew, r, cam, ender, opt.nEndAfterUs, stop);
    crew.Join();
  }
  if (ender == Ender::Uninit) r.bNeedInit = true;
  CloseCam(r.main, cam);
}

// Start and stop in a loop, and the stream opened again, while another thread grabs and a third
// closes the stream or the device.
void StartStopVersusClose(RoundEnv& r, Ender ender) {
  if (!Ready(r)) return;
  Cam cam;
  if (OpenCam(r.main, kCamA.szSerial, cam)) {
    std::atomic<bool> stop{false};
    Crew crew;
    crew.Add([&, cam]() mutable {
      Actor a(r.books, "starter");
      while (!stop) {
        if (StartAcquisition(a, cam)) a.Call("GetImage", [&] { cam.stream->GetImage(20); });
        a.Call("StopGrab", [&] { cam.stream->StopGrab(); });
      }
    });
    AddGrabber(crew, r, cam, Grab::DQBuf, stop);
    crew.Add([&, cam] {
      Actor a(r.books, "reopener");
      while (!stop) {
        a.Call("OpenStream", [&] { cam.device->OpenStream(0); });
        a.Call("GetStreamCount", [&] { cam.device->GetStreamCount(); });
        SleepUs(100);
      }
    });
    AddEnder(crew, r, cam, ender, 5000, stop);
    crew.Join();
  }
  CloseCam(r.main, cam);
}

// The capture callback registered and unregistered while another thread grabs and a third
// closes the stream.
void CallbackRegistrationVersusClose(RoundEnv& r) {
  if (!Ready(r)) return;
  CaptureHook first(r.books), second(r.books);
  Cam cam;
  if (OpenCam(r.main, kCamA.szSerial, cam)) {
    StartAcquisition(r.main, cam);
    std::atomic<bool> stop{false};
    Crew crew;
    crew.Add([&, cam] {
      Actor a(r.books, "registrar");
      for (int i = 0; !stop; ++i) {
        CaptureHook* p = i % 2 == 0 ? &first : &second;
        a.Call("RegisterCaptureCallback", [&] { cam.stream->RegisterCaptureCallback(p, nullptr); });
        SleepUs(100);
        a.Call("UnregisterCaptureCallback", [&] { cam.stream->UnregisterCaptureCallback(); });
      }
    });
    AddGrabber(crew, r, cam, Grab::GetImage, stop);
    AddEnder(crew, r, cam, r.dice.Below(2) == 0 ? Ender::StreamClose : Ender::StopGrab, 4000, stop, 300);
    crew.Join();
  }
  CloseCam(r.main, cam);
}

// Feature readers, writers and callback registration during acquisition; then the end.
void FeaturesDuringAcquisition(RoundEnv& r, Ender ender) {
  if (!Ready(r)) return;
  Cam cam;
  FeatureHook hook(r.books, [&r](Actor&) { (void)r; });
  if (OpenCam(r.main, kCamA.szSerial, cam)) {
    StartAcquisition(r.main, cam);
    std::atomic<bool> stop{false};
    Crew crew;
    AddGrabber(crew, r, cam, Grab::GetImage, stop);
    crew.Add([&, cam] {
      Actor a(r.books, "reader");
      while (!stop) {
        a.Call("read ExposureTime", [&] { cam.device->GetRemoteFeatureControl()->GetFloatFeature("ExposureTime")->GetValue(); });
        a.Call("read Width", [&] { cam.device->GetRemoteFeatureControl()->GetIntFeature("Width")->GetValue(); });
        a.Call("read PixelFormat", [&] { cam.device->GetRemoteFeatureControl()->GetEnumFeature("PixelFormat")->GetValue(); });
        a.Call("IsWritable Width", [&] { cam.device->GetRemoteFeatureControl()->IsWritable("Width"); });
        a.Call("read local TLParamsLocked", [&] { cam.device->GetFeatureControl()->GetIntFeature("TLParamsLocked")->GetValue(); });
        a.Call("read stream SimStreamSetting", [&] { cam.stream->GetFeatureControl()->GetIntFeature("SimStreamSetting")->GetValue(); });
      }
    });
    crew.Add([&, cam, n = r.dice.Next()] {
      Actor a(r.books, "writer");
      Dice dice(n);
      while (!stop) {
        a.Call("write ExposureTime", [&] { cam.device->GetRemoteFeatureControl()->GetFloatFeature("ExposureTime")->SetValue(100 + dice.Below(5000)); });
        a.Call("write Gain", [&] { cam.device->GetRemoteFeatureControl()->GetFloatFeature("Gain")->SetValue(dice.Below(10)); });
        a.Call("write Width (locked)", [&] { cam.device->GetRemoteFeatureControl()->GetIntFeature("Width")->SetValue(64); });
        a.Call("write stream SimStreamSetting", [&] { cam.stream->GetFeatureControl()->GetIntFeature("SimStreamSetting")->SetValue(dice.Below(100)); });
        a.Call("write local SimLocalSetting", [&] { cam.device->GetFeatureControl()->GetIntFeature("SimLocalSetting")->SetValue(dice.Below(100)); });
      }
    });
    crew.Add([&, cam] {
      Actor a(r.books, "registrar");
      while (!stop) {
        void* h = nullptr;
        a.Call("RegisterFeatureCallback", [&] { h = cam.device->GetRemoteFeatureControl()->RegisterFeatureCallback("ExposureTime", &hook, nullptr); });
        SleepUs(100);
        if (h != nullptr) a.Call("UnregisterFeatureCallback", [&] { cam.device->GetRemoteFeatureControl()->UnregisterFeatureCallback(h); });
      }
    });
    AddEnder(crew, r, cam, ender, 5000, stop);
    crew.Join();
  }
  if (ender == Ender::Uninit) r.bNeedInit = true;
  CloseCam(r.main, cam);
}

// What a callback does when it calls back into the library: refused closes of its own camera,
// another camera opened and closed, the log type set.
void CallBackIn(Actor& a, const Cam& own, bool bStop) {
  a.Call("(cb) Stream.Close", [&] { own.stream->Close(); });
  a.Call("(cb) Device.Close", [&] { own.device->Close(); });
  if (bStop) a.Call("(cb) StopGrab", [&] { own.stream->StopGrab(); });
  Cam other;
  if (a.Call("(cb) OpenDeviceBySN", [&] { other.device = Factory().OpenDeviceBySN(kCamB.szSerial, QN_ACCESS_CONTROL); })) {
    a.Call("(cb) other OpenStream", [&] { other.stream = other.device->OpenStream(0); });
    a.Call("(cb) other Device.Close", [&] { other.device->Close(); });
  }
  a.Call("(cb) SetLogType", [] { Factory().SetLogType(0x1); });
}

// The capture callback calls back in on every few frames while another thread ends.
void CaptureCallbackCallsBack(RoundEnv& r, Ender ender) {
  if (!Ready(r)) return;
  r.tree.StopService();
  Cam cam;
  if (OpenCam(r.main, kCamA.szSerial, cam)) {
    std::atomic<int> nFrames{0};
    // The handlers keep their own copies: a callback never reads a variable the host resets.
    CaptureHook hook(r.books, [own = cam, &nFrames](Actor& a, QNSmartPtr<IImageData>&) {
      if (++nFrames % 4 == 1) CallBackIn(a, own, false);
    });
    r.main.Call("RegisterCaptureCallback", [&] { cam.stream->RegisterCaptureCallback(&hook, nullptr); });
    StartAcquisition(r.main, cam);
    {
      Crew crew;
      crew.Add([&, cam, n = r.dice.Next()]() mutable {
        Actor a(r.books, "ender");
        Dice dice(n);
        SleepUs(dice.Below(8000));
        End(a, cam, ender, dice);
      });
    }
    if (ender == Ender::Uninit) r.bNeedInit = true;
    CloseCam(r.main, cam);
  }
}

// The capture callback stops its own stream; the host starts it again a few times.
void CaptureCallbackStopsItsStream(RoundEnv& r) {
  if (!Ready(r)) return;
  Cam cam;
  if (OpenCam(r.main, kCamA.szSerial, cam)) {
    std::atomic<int> nStops{0};
    CaptureHook hook(r.books, [own = cam, &nStops](Actor& a, QNSmartPtr<IImageData>&) {
      if (a.Call("(cb) StopGrab", [&] { own.stream->StopGrab(); })) ++nStops;
    });
    r.main.Call("RegisterCaptureCallback", [&] { cam.stream->RegisterCaptureCallback(&hook, nullptr); });
    std::atomic<bool> stop{false};
    Crew crew;
    crew.Add([&, cam] {  // another thread restarting too
      Actor a(r.books, "restarter");
      Cam mine = cam;
      while (!stop) {
        StartAcquisition(a, mine);
        SleepUs(300);
      }
    });
    for (int i = 0; i < 4; ++i) {
      StartAcquisition(r.main, cam);
      const int nBefore = nStops;
      for (int n = 0; n < 200 && nStops == nBefore; ++n) SleepUs(100);
    }
    stop = true;
    crew.Join();
    CloseCam(r.main, cam);
  }
}

// A feature callback calls back in while frames are grabbed and another thread closes.
void FeatureCallbackCallsBack(RoundEnv& r) {
  if (!Ready(r)) return;
  r.tree.StopService();
  Cam cam;
  if (OpenCam(r.main, kCamA.szSerial, cam)) {
    FeatureHook hook(r.books, [own = cam](Actor& a) { CallBackIn(a, own, true); });
    r.main.Call("RegisterFeatureCallback", [&] { cam.device->GetRemoteFeatureControl()->RegisterFeatureCallback("Gain", &hook, nullptr); });
    StartAcquisition(r.main, cam);
    std::atomic<bool> stop{false};
    Crew crew;
    AddGrabber(crew, r, cam, Grab::DQBuf, stop);
    crew.Add([&, cam, n = r.dice.Next()] {
      Actor a(r.books, "writer");
      Dice dice(n);
      while (!stop) {
        a.Call("write Gain", [&] { cam.device->GetRemoteFeatureControl()->GetFloatFeature("Gain")->SetValue(dice.Below(10)); });
        SleepUs(200);
      }
    });
    AddEnder(crew, r, cam, Ender::DeviceClose, 8000, stop);
    crew.Join();
    CloseCam(r.main, cam);
  }
}

// A log-type call that has to start the logging service (it restarts the producers' system
// modules) while another camera acquires.
void SetLogTypeDuringAcquisition(RoundEnv& r) {
  if (!Ready(r)) return;
  r.tree.StopService();
  Cam cam;
  if (OpenCam(r.main, kCamA.szSerial, cam)) {
    StartAcquisition(r.main, cam);
    std::atomic<bool> stop{false};
    Crew crew;
    AddGrabber(crew, r, cam, Grab::GetImage, stop);
    crew.Add([&, cam] {
      Actor a(r.books, "reader");
      while (!stop) a.Call("read ExposureTime", [&] { cam.device->GetRemoteFeatureControl()->GetFloatFeature("ExposureTime")->GetValue(); });
    });
    crew.Add([&, n = r.dice.Next()] {
      Actor a(r.books, "logtype");
      Dice dice(n);
      SleepUs(dice.Below(3000));
      a.Call("SetLogType", [] { Factory().SetLogType(0x11); });
      uint32_t nType = 0;
      a.Call("GetLogType", [&] { Factory().GetLogType(nType); });
      SleepUs(1000);
      stop = true;
    });
    crew.Join();
  }
  CloseCam(r.main, cam);
  r.bNeedInit = true;  // the service start closed the producers' systems: list again
}

// The camera goes offline during acquisition; its offline callback optionally calls back in.
void OfflineDuringAcquisition(RoundEnv& r, bool bCallBackIn) {
  if (!Ready(r)) return;
  r.tree.StopService();
  Cam cam;
  if (OpenCam(r.main, kCamD.szSerial, cam)) {
    OfflineHook hook(r.books, [own = cam, bCallBackIn](Actor& a) {
      if (!bCallBackIn) return;
      a.Call("(cb) Stream.Close", [&] { own.stream->Close(); });
      a.Call("(cb) Device.Close", [&] { own.device->Close(); });
      QNSmartPtr<IQNDevice> again;
      if (a.Call("(cb) reopen", [&] { again = Factory().OpenDeviceBySN(kCamD.szSerial, QN_ACCESS_CONTROL); })) {
        a.Call("(cb) reopened Device.Close", [&] { again->Close(); });
      }
      a.Call("(cb) SetLogType", [] { Factory().SetLogType(0x1); });
    });
    void* hOffline = nullptr;
    r.main.Call("RegisterDeviceOfflineCallback", [&] { hOffline = cam.device->RegisterDeviceOfflineCallback(&hook, nullptr); });
    StartAcquisition(r.main, cam);
    std::atomic<bool> stop{false};
    Crew crew;
    AddGrabber(crew, r, cam, Grab::GetImage, stop);
    crew.Add([&, cam] {
      Actor a(r.books, "reader");
      while (!stop) {
        a.Call("read ExposureTime", [&] { cam.device->GetRemoteFeatureControl()->GetFloatFeature("ExposureTime")->GetValue(); });
        SleepUs(100);
      }
    });
    crew.Add([&, cam, n = r.dice.Next()]() mutable {
      Actor a(r.books, "offliner");
      Dice dice(n);
      SleepUs(dice.Below(3000));
      Sim().SetDeviceOffline(kCamD.szSerial, 1);
      for (int i = 0; i < 300 && hook.m_nCalls == 0; ++i) SleepUs(100);
      if (dice.Below(2) == 0) End(a, cam, Ender::DeviceClose, dice);
      Sim().SetDeviceOffline(kCamD.szSerial, 0);
      SleepUs(500);
      stop = true;
    });
    crew.Join();
    if (hOffline != nullptr) r.main.Call("UnregisterDeviceOfflineCallback", [&] { cam.device->UnregisterDeviceOfflineCallback(hOffline); });
    CloseCam(r.main, cam);
  }
  Sim().SetDeviceOffline(kCamD.szSerial, 0);
  r.bNeedInit = true;  // list the camera again
}

// IP tools or action commands from several threads while another uninitialises and
// initialises again.
void NetworkVersusUninit(RoundEnv& r, bool bActions) {
  if (!Ready(r)) return;
  std::atomic<bool> stop{false};
  Crew crew;
  if (bActions) {
    for (int i = 0; i < 2; ++i) {
      crew.Add([&, i] {
        Actor a(r.books, "action");
        while (!stop) {
          GenTL::Client::S_GIGE_ACTION_COMMAND_RESULT results[16] = {};
          uint32_t nCount = 16;
          if (i == 0) {
            a.Call("GigEIssueActionCommand", [&] { Factory().GigEIssueActionCommand(1, 1, 0xFFFFFFFF, "255.255.255.255", "", 20, &nCount, results); });
          } else {
            a.Call("GigEIssueScheduledActionCommand", [&] {
              Factory().GigEIssueScheduledActionCommand(1, 1, 0xFFFFFFFF, 0, "10.0.0.255", "", 20, &nCount, results);
            });
          }
        }
      });
    }
  } else {
    crew.Add([&] {
      Actor a(r.books, "forceip");
      while (!stop) a.Call("GigEForceIp", [] { Factory().GigEForceIp(kCamE.szMac, kCamE.szIp, "255.255.255.0", "10.0.0.254"); });
    });
    crew.Add([&] {
      Actor a(r.books, "ipconfig");
      while (!stop) a.Call("GigEIpConfiguration", [] { Factory().GigEIpConfiguration(kCamE.szMac, 6, "", "", "", ""); });
    });
    crew.Add([&] {
      Actor a(r.books, "reset");
      while (!stop) a.Call("GigEResetDevice", [] { Factory().GigEResetDevice(kCamD.szMac, 1); });
    });
  }
  crew.Add([&] {
    Actor a(r.books, "lister");
    while (!stop) {
      a.Call("UpdateDeviceList", [] {
        VexaCPP::TList_vector list;
        Factory().UpdateDeviceList(50, list);
      });
    }
  });
  AddUninitEnder(crew, r, stop);
  crew.Join();
  r.bNeedInit = true;
}

// Opening, listing and interface records against Uninit and Init.
void OpenVersusUninit(RoundEnv& r) {
  if (!Ready(r)) return;
  std::atomic<bool> stop{false};
  Crew crew;
  crew.Add([&] {
    Actor a(r.books, "opener");
    while (!stop) {
      Cam cam;
      if (OpenCam(a, kCamB.szSerial, cam) && StartAcquisition(a, cam)) a.Call("GetImage", [&] { cam.stream->GetImage(20); });
      CloseCam(a, cam);
    }
  });
  crew.Add([&] {
    Actor a(r.books, "opener-ip");
    for (int i = 0; !stop; ++i) {
      QNSmartPtr<IQNDevice> device;
      if (a.Call(i % 2 == 0 ? "OpenDeviceByIP" : "OpenDeviceByMAC", [&] {
            device = i % 2 == 0 ? Factory().OpenDeviceByIP(kCamC.szIp, QN_ACCESS_CONTROL)
                                : Factory().OpenDeviceByMAC(kCamC.szMac, QN_ACCESS_CONTROL);
          })) {
        a.Call("read DeviceUserID", [&] { device->GetRemoteFeatureControl()->GetStringFeature("DeviceUserID")->GetValue(); });
        a.Call("Device.Close", [&] { device->Close(); });
      }
    }
  });
  crew.Add([&] {
    Actor a(r.books, "lister");
    while (!stop) {
      a.Call("UpdateAllDeviceList", [] {
        VexaCPP::TList_vector list;
        Factory().UpdateAllDeviceList(50, list);
      });
      a.Call("GetAllInterfaceInfo", [] {
        VexaCPP::TList_Interface_vector list;
        Factory().GetAllInterfaceInfo(list);
      });
      a.Call("GetInterface features", [] {
        Factory().GetInterface(0)->GetFeatureControl()->GetStringFeature("InterfaceID")->GetValue();
      });
    }
  });
  AddUninitEnder(crew, r, stop);
  crew.Join();
  r.bNeedInit = true;
}

// Feature files written and read (the device idle: an acquisition refuses them) while other
// threads write features and another ends.
void FeatureFilesVersus(RoundEnv& r, Ender ender) {
  if (!Ready(r)) return;
  Cam cam;
  const std::string strBase = r.tree.Dir() + "/base.txt", strSaved = r.tree.Dir() + "/saved.txt";
  if (OpenCam(r.main, kCamA.szSerial, cam)) {
    r.main.Call("ExportConfigFile", [&] { cam.device->ExportConfigFile(strBase.c_str()); });
    r.main.Call("FeatureSave", [&] { cam.device->GetRemoteFeatureControl()->FeatureSave(strSaved.c_str()); });
    std::atomic<bool> stop{false};
    Crew crew;
    crew.Add([&, cam, n = r.dice.Next()] {
      Actor a(r.books, "writer");
      Dice dice(n);
      while (!stop) {
        a.Call("write Gain", [&] { cam.device->GetRemoteFeatureControl()->GetFloatFeature("Gain")->SetValue(dice.Below(10)); });
        a.Call("write stream SimStreamSetting", [&] { cam.stream->GetFeatureControl()->GetIntFeature("SimStreamSetting")->SetValue(dice.Below(100)); });
      }
    });
    crew.Add([&, cam] {
      Actor a(r.books, "exporter");
      const std::string strPath = r.tree.Dir() + "/export.txt";
      while (!stop) {
        a.Call("ExportConfigFile", [&] { cam.device->ExportConfigFile(strPath.c_str()); });
        a.Call("ImportConfigFile", [&] { cam.device->ImportConfigFile(strBase.c_str()); });
      }
    });
    crew.Add([&, cam] {
      Actor a(r.books, "saver");
      const std::string strPath = r.tree.Dir() + "/save.txt";
      while (!stop) {
        a.Call("FeatureSave", [&] { cam.device->GetRemoteFeatureControl()->FeatureSave(strPath.c_str()); });
        a.Call("FeatureLoad", [&] { cam.device->GetRemoteFeatureControl()->FeatureLoad(strSaved.c_str(), false); });
      }
    });
    AddEnder(crew, r, cam, ender, 8000, stop);
    crew.Join();
  }
  if (ender == Ender::Uninit) r.bNeedInit = true;
  CloseCam(r.main, cam);
}

void SlowProducer(Ledger&) {
  Sim().SetDelay("EventGetData", 2);
  Sim().SetDelay("DSQueueBuffer", 1);
  Sim().SetDelay("DSStopAcquisition", 15);
  Sim().SetDelay("DSFlushQueue", 5);
  Sim().SetDelay("GCUnregisterEvent", 10);
  Sim().SetDelay("EventKill", 5);
  Sim().SetDelay("DSClose", 10);
  Sim().SetDelay("DevClose", 10);
  Sim().SetDelay("GCReadPort", 1);
}

void KillIgnored(Ledger&) { SetKillIgnored(true); }

GrabOptions StreamQueries() {
  GrabOptions opt;
  opt.bStreamQueries = true;
  return opt;
}

GrabOptions Sabotaged() {
  GrabOptions opt;
  opt.bSabotage = true;
  return opt;
}

// Waits that block: a camera of 5 frames a second, time-outs beyond its frame time.
GrabOptions Blocked() {
  GrabOptions opt;
  opt.szSerial = kCamSlow.szSerial;
  opt.nTimeout = 400;
  opt.nEndAfterUs = 100000;
  return opt;
}

// The refusing producer's GC_ERR_IO, and GC_ERR_RESOURCE_IN_USE of a start after a stop or an
// unregistration the producer refused.
const std::set<int> kRefused = With(kRace, {GC_ERR_IO, GC_ERR_RESOURCE_IN_USE});
// A QBuf of a record whose acquisition ended meanwhile.
const std::set<int> kQueue = With(kRace, {-5});
const std::set<int> kFeatures = With(kRace, {-8, -11});
const std::set<int> kNetwork = With(kRace, {-3});
const std::set<int> kOffline = With(kRace, {-3, -4, -8});

using G = Grab;
using E = Ender;

const std::vector<Case>& Cases() {
  static const std::vector<Case> s_cases = {
      {"GetImageVersusStreamClose", true, kRace, [](RoundEnv& r) { GrabVersus(r, G::GetImage, E::StreamClose); }},
      {"GetImageVersusDeviceClose", true, kRace, [](RoundEnv& r) { GrabVersus(r, G::GetImage, E::DeviceClose); }},
      {"GetImageVersusStopGrab", true, kRace, [](RoundEnv& r) { GrabVersus(r, G::GetImage, E::StopGrab); }},
      {"GetImageVersusUninit", true, kRace, [](RoundEnv& r) { GrabVersus(r, G::GetImage, E::Uninit); }},
      {"DQBufVersusStreamClose", true, kQueue, [](RoundEnv& r) { GrabVersus(r, G::DQBuf, E::StreamClose); }},
      {"DQBufVersusDeviceClose", true, kQueue, [](RoundEnv& r) { GrabVersus(r, G::DQBuf, E::DeviceClose); }},
      {"DQBufVersusStopGrab", true, kQueue, [](RoundEnv& r) { GrabVersus(r, G::DQBuf, E::StopGrab); }},
      {"DQBufVersusUninit", true, kQueue, [](RoundEnv& r) { GrabVersus(r, G::DQBuf, E::Uninit); }},
      {"CallbackVersusStreamClose", true, kRace, [](RoundEnv& r) { GrabVersus(r, G::Callback, E::StreamClose); }},
      {"CallbackVersusDeviceClose", true, kRace, [](RoundEnv& r) { GrabVersus(r, G::Callback, E::DeviceClose); }},
      {"CallbackVersusStopGrab", true, kRace, [](RoundEnv& r) { GrabVersus(r, G::Callback, E::StopGrab); }},
      {"CallbackVersusUninit", true, kRace, [](RoundEnv& r) { GrabVersus(r, G::Callback, E::Uninit); }},
      {"StreamQueriesVersusDeviceClose", true, kRace, [](RoundEnv& r) { GrabVersus(r, G::Callback, E::DeviceClose, StreamQueries()); }},
      {"StreamQueriesVersusUninit", true, kRace, [](RoundEnv& r) { GrabVersus(r, G::Callback, E::Uninit, StreamQueries()); }},
      {"CallbackRegistrationVersusClose", true, kRace, CallbackRegistrationVersusClose},
      {"StartStopVersusStreamClose", true, With(kQueue, {-8}), [](RoundEnv& r) { StartStopVersusClose(r, E::StreamClose); }},
      {"StartStopVersusDeviceClose", true, With(kQueue, {-8}), [](RoundEnv& r) { StartStopVersusClose(r, E::DeviceClose); }},
      {"FeaturesDuringAcquisitionVersusDeviceClose", true, kFeatures, [](RoundEnv& r) { FeaturesDuringAcquisition(r, E::DeviceClose); }},
      {"FeaturesDuringAcquisitionVersusUninit", true, kFeatures, [](RoundEnv& r) { FeaturesDuringAcquisition(r, E::Uninit); }},
      {"FeatureCallbackCallsBack", true, With(kNetwork, {-5}), FeatureCallbackCallsBack},
      {"CaptureCallbackStopsItsStream", true, kRace, CaptureCallbackStopsItsStream},
      {"CaptureCallbackCallsBackVersusDeviceClose", true, kNetwork, [](RoundEnv& r) { CaptureCallbackCallsBack(r, E::DeviceClose); }},
      {"CaptureCallbackCallsBackVersusUninit", true, kNetwork, [](RoundEnv& r) { CaptureCallbackCallsBack(r, E::Uninit); }},
      {"SetLogTypeDuringAcquisition", true, kRace, SetLogTypeDuringAcquisition},
      {"OfflineDuringAcquisition", true, kOffline, [](RoundEnv& r) { OfflineDuringAcquisition(r, false); }},
      {"OfflineCallbackCallsBack", true, kOffline, [](RoundEnv& r) { OfflineDuringAcquisition(r, true); }},
      {"IpToolsVersusUninit", true, kNetwork, [](RoundEnv& r) { NetworkVersusUninit(r, false); }},
      {"ActionCommandsVersusUninit", true, kNetwork, [](RoundEnv& r) { NetworkVersusUninit(r, true); }},
      {"OpenAndUpdateVersusUninit", true, With(kNetwork, {-5, -8}), OpenVersusUninit},
      {"FeatureFilesVersusDeviceClose", true, With(kFeatures, {-1, -5}), [](RoundEnv& r) { FeatureFilesVersus(r, E::DeviceClose); }},
      {"FeatureFilesVersusUninit", true, With(kFeatures, {-1, -5}), [](RoundEnv& r) { FeatureFilesVersus(r, E::Uninit); }},
      {"SlowProducerGetImageVersusDeviceClose", true, kRace, [](RoundEnv& r) { GrabVersus(r, G::GetImage, E::DeviceClose); }, SlowProducer},
      {"SlowProducerDQBufVersusStreamClose", true, kQueue, [](RoundEnv& r) { GrabVersus(r, G::DQBuf, E::StreamClose); }, SlowProducer},
      {"SlowProducerCallbackVersusUninit", true, kRace, [](RoundEnv& r) { GrabVersus(r, G::Callback, E::Uninit); }, SlowProducer},
      {"RefusingProducerGetImageVersusStreamClose", true, kRefused, [](RoundEnv& r) { GrabVersus(r, G::GetImage, E::StreamClose, Sabotaged()); }},
      {"RefusingProducerDQBufVersusStopGrab", true, With(kRefused, {-5}), [](RoundEnv& r) { GrabVersus(r, G::DQBuf, E::StopGrab, Sabotaged()); }},
      {"RefusingProducerCallbackVersusDeviceClose", true, kRefused, [](RoundEnv& r) { GrabVersus(r, G::Callback, E::DeviceClose, Sabotaged()); }},
      {"BlockedGetImageVersusStreamClose", true, kRace, [](RoundEnv& r) { GrabVersus(r, G::GetImage, E::StreamClose, Blocked()); }},
      {"BlockedDQBufVersusUninit", true, kQueue, [](RoundEnv& r) { GrabVersus(r, G::DQBuf, E::Uninit, Blocked()); }},
      {"BlockedCallbackVersusStopGrab", true, kRace, [](RoundEnv& r) { GrabVersus(r, G::Callback, E::StopGrab, Blocked()); }},
      {"KillIgnoredCallbackVersusStopGrab", true, kRace, [](RoundEnv& r) { GrabVersus(r, G::Callback, E::StopGrab, Blocked()); }, KillIgnored},
      {"KillIgnoredCallbackVersusStreamClose", true, kRace, [](RoundEnv& r) { GrabVersus(r, G::Callback, E::StreamClose, Blocked()); }, KillIgnored},
      {"KillIgnoredGetImageVersusDeviceClose", true, kRace, [](RoundEnv& r) { GrabVersus(r, G::GetImage, E::DeviceClose, Blocked()); }, KillIgnored},
      {"KillIgnoredDQBufVersusStopGrab", true, kQueue, [](RoundEnv& r) { GrabVersus(r, G::DQBuf, E::StopGrab, Blocked()); }, KillIgnored},
      {"KillIgnoredCallbackVersusUninit", true, kRace, [](RoundEnv& r) { GrabVersus(r, G::Callback, E::Uninit, Blocked()); }, KillIgnored},
  };
  return s_cases;
}

int EnvInt(const char* szName, int nDefault) {
  const char* sz = std::getenv(szName);
  return sz != nullptr && *sz != '\0' ? std::atoi(sz) : nDefault;
}

class StressCase : public ::testing::Test {
 public:
  explicit StressCase(const Case* pCase) : m_pCase(pCase) {}
  void TestBody() override {
    const Case& c = *m_pCase;
    // Rounds go on for this long (at least one); the watchdog allows far more for a slow build.
    const auto budget = std::chrono::milliseconds(EnvInt("VEXA_STRESS_CASE_MS", kCaseBudgetMs));
    const auto limit = budget + std::chrono::seconds(15 * kSlowdown / 2 + 10);
    Watchdog dog(c.szName, std::chrono::duration_cast<std::chrono::milliseconds>(limit));
    Ledger books(c.accepted);
    int nRounds = 0;
    {
      Tree tree;
      if (c.fnSetUp) c.fnSetUp(books);
      Actor main(books, "main");
      bool bNeedInit = true;
      Dice dice(static_cast<uint64_t>(EnvInt("VEXA_STRESS_SEED", 1)));
      const auto start = Clock::now();
      while (nRounds == 0 || Clock::now() - start < budget) {
        dog.SetRound(nRounds);
        RoundEnv env{main, books, tree, dice, bNeedInit};
        c.fnRound(env);
        ++nRounds;
      }
      SetKillIgnored(false);
    }
    std::printf("[stress] %s: %d rounds; %s\n", c.szName, nRounds, books.Summary().c_str());
    for (const std::string& strLine : books.UnexpectedLines()) ADD_FAILURE() << c.szName << ": " << strLine;
    EXPECT_EQ(books.UnexpectedCount(), 0u) << c.szName;
  }

 private:
  const Case* m_pCase;
};

// Every row becomes one test (DISABLED_ when its row says so), so CTest runs them side by side.
const bool s_bRegistered = [] {
  for (const Case& c : Cases()) {
    const std::string strName = std::string(c.bEnabled ? "" : "DISABLED_") + c.szName;
    ::testing::RegisterTest("Stress", strName.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                            [pCase = &c]() -> StressCase* { return new StressCase(pCase); });
  }
  return true;
}();

}  // namespace
}  // namespace stress
