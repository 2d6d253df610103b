#pragma once
// Cameras of the simulated GigE Vision producer in a tree of this test's own, the factory
// initialised over it and a device opened by serial number.
#include <functional>
#include <string>

#include "PublicCode.h"
#include "SimTreeFixture.h"

inline const char* DeviceTreeConfig() {
  return "[VexaSimCam.cti]\n"
         "system tltype=GEV\n"
         "interface id=NIC0 display=Front mac=00-0C-29-00-00-01 ip=10.0.0.1 mask=255.255.255.0 "
         "gateway=10.0.0.254\n"
         "interface id=NIC1 display=Back model_name=0 mac=00-0C-29-00-00-02 ip=10.0.1.1 mask=255.255.255.0 "
         "gateway=10.0.1.254\n"
         "device id=CAM0 interfaces=NIC0 serial=S0 user=Zero streams=0 mac=00-1A-2B-00-00-10 ip=10.0.0.10\n"
         "device id=CAM1 interfaces=NIC0 serial=S1 user=One streams=1 mac=00-1A-2B-00-00-11 ip=10.0.0.11\n"
         "device id=CAM2 interfaces=NIC0 serial=S2 user=Two streams=2 mac=00-1A-2B-00-00-12 ip=10.0.0.12\n"
         "device id=CAMWO interfaces=NIC0 serial=SWO user=Wo user_id_access=wo mac=00-1A-2B-00-00-13 "
         "ip=10.0.0.13\n"
         "device id=CAMNO interfaces=NIC0 serial=SNO user=No user_id_access=none mac=00-1A-2B-00-00-14 "
         "ip=10.0.0.14\n"
         "device id=CAMRS interfaces=NIC0 serial=SRS register_streaming=1 mac=00-1A-2B-00-00-15 ip=10.0.0.15\n"
         "device id=CAMUN interfaces=NIC0 serial=SUN user_sets=none mac=00-1A-2B-00-00-16 ip=10.0.0.16\n"
         "device id=CAMND interfaces=NIC0 serial=SND user_sets=no_default mac=00-1A-2B-00-00-17 ip=10.0.0.17\n"
         "device id=CAMRL interfaces=NIC0 serial=SRL user_sets=refuse_load mac=00-1A-2B-00-00-18 ip=10.0.0.18\n"
         "device id=CAMX interfaces=NIC0 serial=SX model=VX-OTHER mac=00-1A-2B-00-00-19 ip=10.0.0.19\n"
         "device id=CAMCC interfaces=NIC0 serial=SCC color_correction=rw color_correction_value=1234 "
         "mac=00-1A-2B-00-00-1A ip=10.0.0.26\n"
         "device id=CAMCW interfaces=NIC0 serial=SCW color_correction=wo mac=00-1A-2B-00-00-1B ip=10.0.0.27\n"
         "device id=CAMCF interfaces=NIC0 serial=SCF color_correction=float mac=00-1A-2B-00-00-1C ip=10.0.0.28\n";
}

class DeviceFixture : public SimTreeFixture {
 protected:
  void SetUp() override { StartTree("device", DeviceTreeConfig()); }
  void TearDown() override { StopTree(); }

  QNSmartPtr<IQNDevice> Open(const char* szSerial, QN_ACCESS_MODE nMode = QN_ACCESS_CONTROL) {
    return Factory().OpenDeviceBySN(szSerial, nMode);
  }
};
