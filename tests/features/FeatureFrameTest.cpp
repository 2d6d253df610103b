// The frame every feature call runs in: the initialisation check before the owner's open
// check, and nothing reaching the node once either fails.
#include <cstdint>
#include <vector>

#include "FeatureFixture.h"

namespace {

struct SOperation {
  const char* szName;
  std::function<void(IQNFeatureControl&)> fn;
};

// Every feature operation and every guarded query of the control.
std::vector<SOperation> AllOperations() {
  using C = IQNFeatureControl;
  return {
      {"Int.GetMin", [](C& c) { c.GetIntFeature("IntRW")->GetMin(); }},
      {"Int.GetMax", [](C& c) { c.GetIntFeature("IntRW")->GetMax(); }},
      {"Int.GetInc", [](C& c) { c.GetIntFeature("IntRW")->GetInc(); }},
      {"Int.GetValue", [](C& c) { c.GetIntFeature("IntRW")->GetValue(); }},
      {"Int.SetValue", [](C& c) { c.GetIntFeature("IntRW")->SetValue(5); }},
      {"Float.GetMin", [](C& c) { c.GetFloatFeature("FloatInc")->GetMin(); }},
      {"Float.GetMax", [](C& c) { c.GetFloatFeature("FloatInc")->GetMax(); }},
      {"Float.HasInc", [](C& c) { c.GetFloatFeature("FloatInc")->HasInc(); }},
      {"Float.GetInc", [](C& c) { c.GetFloatFeature("FloatInc")->GetInc(); }},
      {"Float.GetUnit", [](C& c) { c.GetFloatFeature("FloatInc")->GetUnit(); }},
      {"Float.GetValue", [](C& c) { c.GetFloatFeature("FloatInc")->GetValue(); }},
      {"Float.SetValue", [](C& c) { c.GetFloatFeature("FloatInc")->SetValue(1.5); }},
      {"Enum.GetEnumEntryList", [](C& c) { c.GetEnumFeature("Mode")->GetEnumEntryList(); }},
      {"Enum.GetValue", [](C& c) { c.GetEnumFeature("Mode")->GetValue(); }},
      {"Enum.SetValue", [](C& c) { c.GetEnumFeature("Mode")->SetValue("Off"); }},
      {"Bool.GetValue", [](C& c) { c.GetBoolFeature("Flag")->GetValue(); }},
      {"Bool.SetValue", [](C& c) { c.GetBoolFeature("Flag")->SetValue(true); }},
      {"Command.Execute", [](C& c) { c.GetCommandFeature("Start")->Execute(); }},
      {"String.GetValue", [](C& c) { c.GetStringFeature("Text")->GetValue(); }},
      {"String.SetValue", [](C& c) { c.GetStringFeature("Text")->SetValue("abc"); }},
      {"String.GetStringMaxLength", [](C& c) { c.GetStringFeature("Text")->GetStringMaxLength(); }},
      {"Register.GetLength", [](C& c) { c.GetRegisterFeature("Blob")->GetLength(); }},
      {"Register.GetBuffer", [](C& c) {
         std::uint8_t buffer[8] = {};
         c.GetRegisterFeature("Blob")->GetBuffer(buffer, 8);
       }},
      {"Register.SetBuffer", [](C& c) {
         const std::uint8_t buffer[8] = {};
         c.GetRegisterFeature("Blob")->SetBuffer(buffer, 8);
       }},
      {"Control.GetFeatureNameList", [](C& c) {
         VexaCPP::qnstring_vector vecNames;
         c.GetFeatureNameList(vecNames);
       }},
      {"Control.GetFeatureType", [](C& c) { c.GetFeatureType("IntRW"); }},
      {"Control.IsImplemented", [](C& c) { c.IsImplemented("IntRW"); }},
      {"Control.IsReadable", [](C& c) { c.IsReadable("IntRW"); }},
      {"Control.IsWritable", [](C& c) { c.IsWritable("IntRW"); }},
  };
}

// Every feature object is fetched while the frame passes, then the state changes.
class FrameStateTest : public FeatureTest {
 protected:
  // Runs op with its feature objects fetched beforehand, in the given state.
  int RunIn(const SOperation& op, bool bClosed, bool bInit, std::string* pText) {
    Build(ReadFixture("features.xml"));
    EXPECT_EQ(CodeOf([&] { op.fn(Control()); }), 0) << op.szName << " must pass while open";
    const int nBefore = Port().m_nAccesses;
    if (bClosed) Close();
    if (!bInit) CQNFactory::GetInstance().Uninit();
    // Through the cached objects, so that the getters' own checks are not all that is tested.
    const int nCode = CodeOf([&] { op.fn(Control()); }, pText);
    CQNFactory::GetInstance().Init();
    EXPECT_EQ(Port().m_nAccesses, nBefore) << op.szName << " reached the port";
    return nCode;
  }
};

TEST_F(FrameStateTest, InitCheckComesFirstAndNothingReachesTheNode) {
  struct SState {
    bool bClosed, bInit;
    int nCode;
    const char* szText;
  };
  const SState states[] = {{false, false, -13, "{Not init API}"},
                           {true, true, -6, "{Device object has been closed}"},
                           {true, false, -13, "{Not init API}"}};
  for (const SOperation& op : AllOperations()) {
    for (const SState& state : states) {
      std::string strText;
      EXPECT_EQ(RunIn(op, state.bClosed, state.bInit, &strText), state.nCode)
          << op.szName << " closed=" << state.bClosed << " init=" << state.bInit;
      EXPECT_EQ(strText, state.szText) << op.szName;
    }
  }
}

// The feature object held by the host, not fetched again: the object's own guards.
TEST_F(FeatureTest, HeldFeatureObjectsCheckTheirOwnerOnEveryCall) {
  QNSmartPtr<IIntFeature> ptrInt = Control().GetIntFeature("IntRW");
  QNSmartPtr<IRegisterFeature> ptrReg = Control().GetRegisterFeature("Blob");
  Close();
  const int nBefore = Port().m_nAccesses;
  std::uint8_t buffer[8] = {};
  EXPECT_EQ(CodeOf([&] { ptrInt->SetValue(10); }), -6);
  EXPECT_EQ(CodeOf([&] { ptrReg->GetBuffer(buffer, 8); }), -6);
  EXPECT_EQ(CodeOf([&] { ptrReg->GetBuffer(nullptr, 8); }), -6);
  EXPECT_EQ(Port().m_nAccesses, nBefore);
}

TEST_F(FeatureTest, ControlOfUnknownKindFailsEveryGuardedCall) {
  CQNFeatureControl control(7, &m_pMap->ref, nullptr, "", "");
  std::string strText;
  EXPECT_EQ(CodeOf([&] { control.GetIntFeature("IntRW"); }, &strText), -1);
  EXPECT_EQ(strText, "{This should not happen}");
  EXPECT_EQ(CodeOf([&] { control.IsImplemented("IntRW"); }), -1);
  // The feature files' own check knows no such kind either.
  EXPECT_EQ(CodeOf([&] { control.FeatureSave("/tmp/vexa-unknown-kind.cfg"); }, &strText), -6);
  EXPECT_EQ(strText, "{Invalid Param}");
  EXPECT_EQ(CodeOf([&] { control.FeatureLoadW(L"/tmp/vexa-unknown-kind.cfg", false); }, &strText), -6);
  EXPECT_EQ(strText, "{Invalid Param}");
  try {
    control._GetFeatureDescribe();
    ADD_FAILURE() << "a kind without a description";
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetDescription(), "This should not happen");
  }
}

}  // namespace
