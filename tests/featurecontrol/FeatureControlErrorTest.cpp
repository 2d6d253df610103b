// The wrapper's error conventions: which internal exception, with which text, for each kind
// of failure; and the one GenApi-exception conversion.
#include <gtest/gtest.h>

#include <functional>
#include <typeindex>

#include "FeatureControl.h"
#include "GenApiErrorConversion.h"
#include "MemoryNodeMap.h"

namespace {

struct SOutcome {
    std::type_index type = typeid(void);
    std::string strDescription;
    std::string strFunction;
    int nCode = 0;
};

SOutcome Capture(const std::function<void()>& fn) {
    SOutcome stOutcome;
    try {
        fn();
    } catch (const CUnexpectedError& e) {
        stOutcome = {typeid(e), e.GetDescription(), e.GetFunction(), e.GetErrorCode()};
    } catch (const CQnException& e) {
        stOutcome = {typeid(e), e.GetDescription(), e.GetFunction(), 0};
    } catch (const GenICam::GenericException& e) {
        stOutcome = {typeid(e), e.GetDescription(), "", 0};
    }
    return stOutcome;
}

class FeatureControlErrorTest : public ::testing::Test {
protected:
    CMemoryNodeMap map{"features.xml"};
    CFeatureControl fc{&map.ref, ""};
};

TEST_F(FeatureControlErrorTest, ConventionsTable) {
    const std::string kMissing = "The feature \"Missing\" is not implemented";
    const std::string kNotImpl = "The feature \"NotImplInt\" is not implemented";
    struct Case {
        const char* szWhat;
        std::function<void()> fn;
        std::type_index type;
        std::string strDescription;  // empty: GenApi's own text, only checked to be non-empty
        std::string strFunction;
    };
    const std::string kLookup = "CFeatureControl::__GetGenAPINode";
    const std::string kHandle = "CFeatureControl::__GetNodeHandle";
    const Case cases[] = {
        {"missing int", [&] { fc.DoGetInt("Missing"); }, typeid(CNotImplementedError), kMissing, kLookup},
        {"missing readable", [&] { fc.DoIsReadable("Missing"); }, typeid(CNotImplementedError), kMissing,
         kLookup},
        {"missing display name", [&] { fc.GetNodeDisplayName("Missing"); }, typeid(CNotImplementedError),
         kMissing, kLookup},
        {"missing type",
         [&] {
             uint32_t n;
             fc.DoGetFeatureType("Missing", &n);
         },
         typeid(CNotImplementedError), kMissing, kLookup},
        {"NI int", [&] { fc.DoGetInt("NotImplInt"); }, typeid(CNotImplementedError), kNotImpl, kHandle},
        {"NI set", [&] { fc.DoSetInt("NotImplInt", 1); }, typeid(CNotImplementedError), kNotImpl, kHandle},
        {"int of float", [&] { fc.DoGetInt("Gain"); }, typeid(CUnexpectedError), "Dynamic_cast failed",
         kHandle},
        {"enum of int", [&] { fc.DoGetEnum("Width"); }, typeid(CUnexpectedError), "Dynamic_cast failed",
         kHandle},
        {"command of string", [&] { fc.DoSendCommand("DeviceUserID"); }, typeid(CUnexpectedError),
         "Dynamic_cast failed", kHandle},
        {"write read-only", [&] { fc.DoSetInt("ReadOnlyInt", 1); }, typeid(CInvalidAccessError), "",
         "CFeatureControl::DoSetInt"},
        {"write RO string", [&] { fc.DoSetString("DeviceVendorName", "x"); }, typeid(CInvalidAccessError), "",
         "CFeatureControl::DoSetString"},
        {"read write-only", [&] { fc.DoGetInt("AcquisitionStartReg"); }, typeid(CInvalidAccessError), "",
         "CFeatureControl::DoGetInt"},
        {"above max", [&] { fc.DoSetInt("Width", 8192); }, typeid(COutOfRangeError), "",
         "CFeatureControl::DoSetInt"},
        {"off increment", [&] { fc.DoSetInt("Width", 17); }, typeid(COutOfRangeError), "",
         "CFeatureControl::DoSetInt"},
        {"float above max", [&] { fc.DoSetFloat("Gain", 30.0); }, typeid(COutOfRangeError), "",
         "CFeatureControl::DoSetFloat"},
        {"string too long", [&] { fc.DoSetString("DeviceUserID", std::string(40, 'x')); },
         typeid(COutOfRangeError), "", "CFeatureControl::DoSetString"},
        {"no such enum value", [&] { fc.DoSetEnum("PixelFormat", 12345); }, typeid(CInvalidParameterError),
         "", "CFeatureControl::DoSetEnum"},
        {"NA enum value", [&] { fc.DoSetEnum("PixelFormat", 17825795); }, typeid(CInvalidAccessError), "",
         "CFeatureControl::DoSetEnum"},
        {"null type pointer", [&] { fc.DoGetFeatureType("Width", nullptr); }, typeid(CInvalidParameterError),
         "NULL Pointer", "CFeatureControl::DoGetFeatureType"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const SOutcome stOutcome = Capture(c.fn);
        EXPECT_EQ(stOutcome.type, c.type) << stOutcome.type.name() << ": " << stOutcome.strDescription;
        if (c.strDescription.empty()) {
            EXPECT_FALSE(stOutcome.strDescription.empty());
        } else {
            EXPECT_EQ(stOutcome.strDescription, c.strDescription);
        }
        EXPECT_EQ(stOutcome.strFunction, c.strFunction);
        if (c.type == typeid(CUnexpectedError)) {
            EXPECT_EQ(stOutcome.nCode, -1);
        }
    }
}

TEST_F(FeatureControlErrorTest, PortFailurePassesUnchanged) {
    map.port.m_bOffline = true;
    map.ref._InvalidateNodes();
    const SOutcome stRead = Capture([&] { fc.DoGetInt("Width"); });
    EXPECT_EQ(stRead.type, typeid(CDeviceOfflineError));
    const SOutcome stWrite = Capture([&] { fc.DoSetInt("Width", 32); });
    EXPECT_EQ(stWrite.type, typeid(CDeviceOfflineError));
}

TEST_F(FeatureControlErrorTest, NoRootCategory) {
    CMemoryNodeMap noRoot;
    noRoot.LoadText(WrapNodes("<Integer Name=\"Width\"><Value>1</Value></Integer>"));
    CFeatureControl fcNoRoot(&noRoot.ref, "");
    uint32_t nType = 0;
    for (const char* szName : {"Width", "Missing"}) {
        const SOutcome stOutcome = Capture([&] { fcNoRoot.DoGetFeatureType(szName, &nType); });
        EXPECT_EQ(stOutcome.type, typeid(CUnexpectedError));
        EXPECT_EQ(stOutcome.strDescription, "Root Node not found");
    }
    std::vector<std::string> vecNames;
    const SOutcome stList = Capture([&] { fcNoRoot.DoGetFeatureNameList(vecNames); });
    EXPECT_EQ(stList.strDescription, "Root Node not found");
    EXPECT_EQ(stList.strFunction, "CFeatureControl::DoGetFeatureNameList");
}

TEST_F(FeatureControlErrorTest, EmptyReferenceLetsGenApiAccessErrorOut) {
    GenApi::CNodeMapRef empty("Device");
    CFeatureControl fcEmpty(&empty, "");
    EXPECT_THROW(fcEmpty.IsNodeExist("Width"), GenICam::AccessException);
    EXPECT_THROW(fcEmpty.DoGetInt("Width"), GenICam::AccessException);
}

// The conversion itself, for every engine exception kind and both call kinds.
TEST(GenApiErrorConversion, MapsEveryKind) {
    using Kind = EGenApiCallKind;
    struct Case {
        std::function<void()> raise;
        std::type_index read;
        std::type_index write;
    };
    const Case cases[] = {
        {[] { throw GenICam::AccessException("denied", "f", 1); }, typeid(CInvalidAccessError),
         typeid(CInvalidAccessError)},
        {[] { throw GenICam::InvalidArgumentException("bad", "f", 1); }, typeid(CUnexpectedError),
         typeid(CInvalidParameterError)},
        {[] { throw GenICam::OutOfRangeException("range", "f", 1); }, typeid(CUnexpectedError),
         typeid(COutOfRangeError)},
        {[] { throw GenICam::RuntimeException("run", "f", 1); }, typeid(CUnexpectedError),
         typeid(CUnexpectedError)},
        {[] { throw GenICam::LogicalErrorException("logic", "f", 1); }, typeid(CUnexpectedError),
         typeid(CUnexpectedError)},
    };
    for (const Case& c : cases) {
        for (Kind eKind : {Kind::Read, Kind::Write}) {
            const SOutcome stOutcome =
                Capture([&] { CallGenApi(eKind, QN_GENAPI_SITE("Test::Call"), c.raise); });
            EXPECT_EQ(stOutcome.type, eKind == Kind::Read ? c.read : c.write);
            EXPECT_EQ(stOutcome.strFunction, "Test::Call");
            // In the node-map wrapper the text is the engine's what: description, type and place.
            try {
                c.raise();
            } catch (const GenICam::GenericException& e) {
                EXPECT_EQ(stOutcome.strDescription, e.what());
                EXPECT_NE(stOutcome.strDescription.find(e.GetExceptionType()), std::string::npos);
                // The public feature objects take the bare description.
                const SOutcome stBare = Capture(
                    [&] { CallGenApi(eKind, QN_GENAPI_SITE("Test::Call"), c.raise, EGenApiText::Description); });
                EXPECT_EQ(stBare.strDescription, e.GetDescription());
                EXPECT_EQ(stBare.type, stOutcome.type);
            }
        }
    }
    // Other exceptions and results pass unchanged.
    EXPECT_THROW(CallGenApiRead(QN_GENAPI_SITE("Test::Call"), [] { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_EQ(CallGenApiRead(QN_GENAPI_SITE("Test::Call"), [] { return 42; }), 42);
}

}  // namespace
