// Construction, node lookup and the value operations of CFeatureControl.
#include "FeatureControl.h"

#include "GenApiErrorConversion.h"
#include "Helper.h"
#include "Log.h"
#include "QnException.h"

using namespace GenApi;

namespace {

// Shared by the missing node and the node with access mode NI, so both read the same to the
// caller.
std::string NotImplementedText(const std::string& strName) {
    return FormatString("The feature \"%s\" is not implemented", strName.c_str());
}

// Entries that count: enum entries whose access mode is neither NI nor NA.
std::vector<IEnumEntry*> AvailableEntries(IEnumeration* pEnum) {
    // Builds the list anew on each call, because an entry's access mode can change with the state
    // of the device. Of three entries with one NI, two are returned, in the order GetEntries gave
    // them.
    NodeList_t lstNodes;
    pEnum->GetEntries(lstNodes);
    std::vector<IEnumEntry*> vecEntries;
    for (INode* pNode : lstNodes) {
        // Casting a null pointer gives null again, so a node that fails the first cast simply
        // fails the test below.
        auto* pEntry = dynamic_cast<IEnumEntry*>(dynamic_cast<IValue*>(pNode));
        if (pEntry != nullptr && IsAvailable(pEntry->GetAccessMode())) vecEntries.push_back(pEntry);
    }
    return vecEntries;
}

}  // namespace

// Keeps the node map pointer without owning it: it must not be null and must stay valid for as
// long as features are accessed. The device ID only labels the log lines here.
CFeatureControl::CFeatureControl(CNodeMapRef* pNodeMap, const std::string& strDeviceID)
    : m_pNodeMap(pNodeMap), m_strDeviceID(strDeviceID) {}

CFeatureControl::~CFeatureControl() {
    DoUnregisterAllFeatureCallback();
}

// The lookup for operations that need the node: it never returns null, a missing name throws
// CNotImplementedError. The queries that accept a missing name ask the node map directly instead.
INode* CFeatureControl::__GetGenAPINode(const std::string& strName) {
    INode* pNode = m_pNodeMap->_GetNode(gcstring(strName));
    if (pNode == nullptr)
        QN_THROW(CNotImplementedError, NotImplementedText(strName), "CFeatureControl::__GetGenAPINode");
    return pNode;
}

// Finds the node, refuses NI and casts it to the interface that the caller's pointer type selects.
// On return pResult is not null, which is why the value operations use it without a test. It does
// not check for read or write access; that is left to the GenApi call that follows.
template <class T>
void CFeatureControl::__GetNodeHandle(const std::string& strName, T*& pResult) {
    static const char* const kFunction = "CFeatureControl::__GetNodeHandle";
    INode* pNode = __GetGenAPINode(strName);
    // Tested before the cast, so a feature the device lacks is reported as not implemented
    // whatever its type.
    if (pNode->GetAccessMode() == NI) QN_THROW(CNotImplementedError, NotImplementedText(strName), kFunction);
    try {
        pResult = dynamic_cast<T*>(pNode);
    } catch (const std::exception& e) {
        QN_THROW(CUnexpectedError, e.what(), kFunction);
    } catch (const GenICam::GenericException& e) {
        QN_THROW(CUnexpectedError, e.what(), kFunction);
    }
    // The feature exists but has another type, for example when DoSendCommand is given the name of
    // an enumeration.
    if (pResult == nullptr) QN_THROW(CUnexpectedError, "Dynamic_cast failed", kFunction);
}

// Needs only the node, so it also answers for a feature whose access mode is NI.
std::string CFeatureControl::GetNodeDisplayName(const std::string& strName) {
    return __GetGenAPINode(strName)->GetDisplayName();
}

// True for a node that is present but NI; DoIsImplemented gives false for the same node.
bool CFeatureControl::IsNodeExist(const std::string& strName) {
    return m_pNodeMap->_GetNode(gcstring(strName)) != nullptr;
}

// A missing name is an ordinary false here, whereas DoIsReadable and DoIsWritable throw for it.
bool CFeatureControl::DoIsImplemented(const std::string& strName) {
    INode* pNode = m_pNodeMap->_GetNode(gcstring(strName));
    const bool bImplemented = pNode != nullptr && pNode->GetAccessMode() != NI;
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoIsImplemented success! Feature name: %s, value: %d]",
                strName.c_str(), bImplemented);
    return bImplemented;
}

// True for the access modes RO and RW. A node that is NI or NA gives false, but a name missing
// from the node map throws CNotImplementedError.
bool CFeatureControl::DoIsReadable(const std::string& strName) {
    const bool bReadable = IsReadable(__GetGenAPINode(strName)->GetAccessMode());
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoIsReadable success! Feature name: %s, is readable: %d]",
                strName.c_str(), bReadable);
    return bReadable;
}

// True for WO and RW, with the same treatment of missing names as DoIsReadable. The answer holds
// for this moment only, as GenApi access modes can change with other features.
bool CFeatureControl::DoIsWritable(const std::string& strName) {
    const bool bWritable = IsWritable(__GetGenAPINode(strName)->GetAccessMode());
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoIsWritable success! Feature name: %s, is writable: %d]",
                strName.c_str(), bWritable);
    return bWritable;
}

// Reports a missing name as NI instead of throwing, so the caller handles both cases with one
// comparison.
uint32_t CFeatureControl::GetNodeAccessMode(const std::string& strName) {
    INode* pNode = m_pNodeMap->_GetNode(gcstring(strName));
    return pNode == nullptr ? static_cast<uint32_t>(NI) : static_cast<uint32_t>(pNode->GetAccessMode());
}

FEATURE_INT_RANGE CFeatureControl::DoGetIntRange(const std::string& strName) {
    IInteger* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    FEATURE_INT_RANGE stRange;
    // All three limits are read in one wrapped call: if one read throws, neither the success line
    // nor a half-filled range gets out.
    CallGenApiRead(QN_GENAPI_SITE("CFeatureControl::DoGetIntRange"), [&] {
        stRange.nMin = pNode->GetMin();
        stRange.nMax = pNode->GetMax();
        stRange.nInc = pNode->GetInc();
    });
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoGetIntRange success! Feature name: %s, min: %d, max: %d, inc: %d]",
                strName.c_str(), static_cast<int>(stRange.nMin), static_cast<int>(stRange.nMax),
                static_cast<int>(stRange.nInc));
    return stRange;
}

int64_t CFeatureControl::DoGetInt(const std::string& strName) {
    IInteger* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    // The two flags are GenApi's Verify and IgnoreCache. With both false the value is not checked
    // against its range and may come from the node's cache instead of the device. The other
    // getters that call GetValue or GetIntValue pass the same pair.
    const int64_t nValue = CallGenApiRead(QN_GENAPI_SITE("CFeatureControl::DoGetInt"),
                                          [&] { return pNode->GetValue(false, false); });
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoGetInt success! Feature name: %s, value: %lld]", strName.c_str(),
                static_cast<long long>(nValue));
    return nValue;
}

void CFeatureControl::DoSetInt(const std::string& strName, int64_t nValue) {
    IInteger* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    // True switches on GenApi's verification, so a missing write access or a value outside the
    // range is refused before anything is written. The other setters pass the same flag. The
    // success line below is reached only when the write did not throw.
    CallGenApiWrite(QN_GENAPI_SITE("CFeatureControl::DoSetInt"), [&] { pNode->SetValue(nValue, true); });
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoSetInt success! Feature name: %s, value: %lld]", strName.c_str(),
                static_cast<long long>(nValue));
}

FEATURE_FLOAT_RANGE CFeatureControl::DoGetFloatRange(const std::string& strName) {
    IFloat* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    FEATURE_FLOAT_RANGE stRange;
    CallGenApiRead(QN_GENAPI_SITE("CFeatureControl::DoGetFloatRange"), [&] {
        stRange.dMin = pNode->GetMin();
        stRange.dMax = pNode->GetMax();
        // A float feature need not have an increment. Without one, dInc and bIncIsValid keep the
        // values the struct was constructed with, so callers must look at bIncIsValid before using
        // dInc.
        if (pNode->HasInc()) {
            stRange.dInc = pNode->GetInc();
            stRange.bIncIsValid = 1;
        }
        stRange.strUnit = pNode->GetUnit();
    });
    QN_LOG_INFO(
        m_strDeviceID.c_str(),
        "[DoGetFloatRange success! Feature name: %s, min: %f, max: %f, inc: %f, unit: %s, IncIsValid: %d]",
        strName.c_str(), stRange.dMin, stRange.dMax, stRange.dInc, stRange.strUnit.c_str(),
        stRange.bIncIsValid);
    return stRange;
}

double CFeatureControl::DoGetFloat(const std::string& strName) {
    IFloat* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    const double dValue = CallGenApiRead(QN_GENAPI_SITE("CFeatureControl::DoGetFloat"),
                                         [&] { return pNode->GetValue(false, false); });
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoGetFloat success! Feature name: %s, value: %f]", strName.c_str(),
                dValue);
    return dValue;
}

void CFeatureControl::DoSetFloat(const std::string& strName, double dValue) {
    IFloat* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    // Verified like the integer write: a value beyond the current minimum or maximum is refused,
    // not clamped.
    CallGenApiWrite(QN_GENAPI_SITE("CFeatureControl::DoSetFloat"), [&] { pNode->SetValue(dValue, true); });
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoSetFloat success! Feature name: %s, value: %f]", strName.c_str(),
                dValue);
}

uint32_t CFeatureControl::DoGetEnumEntryNums(const std::string& strName) {
    IEnumeration* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    // Counts with the same filter as DoGetEnumDescription, so both agree as long as no entry
    // changes its availability between the calls. The filter runs inside the wrapper because it
    // asks GenApi for the entries and their access modes.
    const auto nCount = CallGenApiRead(QN_GENAPI_SITE("CFeatureControl::DoGetEnumEntryNums"),
                                       [&] { return static_cast<uint32_t>(AvailableEntries(pNode).size()); });
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoGetEnumEntryNums success! Feature name: %s, num: %d]",
                strName.c_str(), static_cast<int>(nCount));
    return nCount;
}

// Appends to vecEntries without clearing it: a vector that holds two entries and receives three
// ends with five. If reading an entry throws, those appended before it remain.
void CFeatureControl::DoGetEnumDescription(const std::string& strName,
                                           std::vector<FEATURE_ENUM_ENTRY>& vecEntries) {
    IEnumeration* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    CallGenApiRead(QN_GENAPI_SITE("CFeatureControl::DoGetEnumDescription"), [&] {
        for (IEnumEntry* pEntry : AvailableEntries(pNode)) {
            FEATURE_ENUM_ENTRY stEntry;
            stEntry.nValue = pEntry->GetValue();
            stEntry.strSymbolic = pEntry->GetSymbolic();
            // The display name belongs to the entry's node, not to the IEnumEntry interface, hence
            // the step through GetNode.
            stEntry.strDisplayName = pEntry->GetNode()->GetDisplayName();
            vecEntries.push_back(std::move(stEntry));
        }
    });
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoGetEnumDescription success! Feature name: %s]", strName.c_str());
}

int64_t CFeatureControl::DoGetEnum(const std::string& strName) {
    IEnumeration* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    // Yields the entry's integer value, the same number that DoGetEnumDescription puts into
    // nValue, not its symbolic name.
    const int64_t nValue = CallGenApiRead(QN_GENAPI_SITE("CFeatureControl::DoGetEnum"),
                                          [&] { return pNode->GetIntValue(false, false); });
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoGetEnum success! Feature name: %s, value: %lld]", strName.c_str(),
                static_cast<long long>(nValue));
    return nValue;
}

void CFeatureControl::DoSetEnum(const std::string& strName, int64_t nValue) {
    IEnumeration* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    // Takes the integer value of an entry. A caller that has only the symbolic name gets the
    // number from DoGetEnumEntryValue first.
    CallGenApiWrite(QN_GENAPI_SITE("CFeatureControl::DoSetEnum"), [&] { pNode->SetIntValue(nValue, true); });
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoSetEnum success! Feature name: %s, value: %lld]", strName.c_str(),
                static_cast<long long>(nValue));
}

// Translates an entry name into the integer that DoSetEnum expects. The availability filter is not
// applied, so an entry that DoGetEnumDescription leaves out can still be found here.
int64_t CFeatureControl::DoGetEnumEntryValue(const std::string& strName, const std::string& strEntryName) {
    static const char* const kFunction = "CFeatureControl::DoGetEnumEntryValue";
    IEnumeration* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    const int64_t nValue = CallGenApiRead(QN_GENAPI_SITE(kFunction), [&] {
        IEnumEntry* pEntry = pNode->GetEntryByName(gcstring(strEntryName));
        // The feature itself was found, so an unknown entry name counts as a wrong argument and
        // not as a missing feature.
        if (pEntry == nullptr)
            QN_THROW(CInvalidParameterError,
                     "The enumeration feature \"" + strName + "\" does not contain the entry \"" +
                         strEntryName + "\"",
                     kFunction);
        return pEntry->GetValue();
    });
    QN_LOG_INFO(m_strDeviceID.c_str(),
                "[DoGetEnumEntryValue success! Feature name: %s, Entry name: %s, value: %d]", strName.c_str(),
                strEntryName.c_str(), static_cast<int>(nValue));
    return nValue;
}

bool CFeatureControl::DoGetBool(const std::string& strName) {
    IBoolean* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    const bool bValue = CallGenApiRead(QN_GENAPI_SITE("CFeatureControl::DoGetBool"),
                                       [&] { return pNode->GetValue(false, false); });
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoGetBool success! Feature name: %s, value: %d]", strName.c_str(),
                bValue);
    return bValue;
}

void CFeatureControl::DoSetBool(const std::string& strName, bool bValue) {
    IBoolean* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    CallGenApiWrite(QN_GENAPI_SITE("CFeatureControl::DoSetBool"), [&] { pNode->SetValue(bValue, true); });
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoSetBool success! Feature name: %s, value: %d]", strName.c_str(),
                bValue);
}

int64_t CFeatureControl::DoGetMaxStringLength(const std::string& strName) {
    IString* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    // Asks the node on each call; nothing is remembered between calls.
    const int64_t nLength = CallGenApiRead(QN_GENAPI_SITE("CFeatureControl::DoGetMaxStringLength"),
                                           [&] { return pNode->GetMaxLength(); });
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoGetMaxStringLength success! Feature name: %s, value: %d]",
                strName.c_str(), static_cast<int>(nLength));
    return nLength;
}

std::string CFeatureControl::DoGetString(const std::string& strName) {
    IString* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    // Copied into a std::string inside the wrapper, so that no GenICam string type reaches the
    // caller.
    std::string strValue = CallGenApiRead(QN_GENAPI_SITE("CFeatureControl::DoGetString"),
                                          [&] { return std::string(pNode->GetValue(false, false)); });
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoGetString success! Feature name: %s, content: %s]",
                strName.c_str(), strValue.c_str());
    return strValue;
}

void CFeatureControl::DoSetString(const std::string& strName, const std::string& strValue) {
    IString* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    // The conversion to gcstring happens inside the wrapped call, so a failure of it takes the
    // same route as a failed write.
    CallGenApiWrite(QN_GENAPI_SITE("CFeatureControl::DoSetString"),
                    [&] { pNode->SetValue(gcstring(strValue), true); });
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoSetString success! Feature name: %s, content: %s]",
                strName.c_str(), strValue.c_str());
}

int64_t CFeatureControl::DoGetBufferLength(const std::string& strName) {
    IRegister* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    // The length is in bytes and is the smallest nSize that DoGetBuffer accepts.
    const int64_t nLength = CallGenApiRead(QN_GENAPI_SITE("CFeatureControl::DoGetBufferLength"),
                                           [&] { return pNode->GetLength(); });
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoGetBufferLength success! Feature name: %s, value: %d]",
                strName.c_str(), static_cast<int>(nLength));
    return nLength;
}

// Copies the whole register or nothing: the pointer, the feature and the size are all checked
// before the first byte is read. Call DoGetBufferLength first to size the buffer.
void CFeatureControl::DoGetBuffer(const std::string& strName, int64_t nSize, uint8_t* pBuffer) {
    static const char* const kFunction = "CFeatureControl::DoGetBuffer";
    if (pBuffer == nullptr) QN_THROW(CInvalidParameterError, "pBuffer can't be NULL", kFunction);
    IRegister* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    const int64_t nLength = DoGetBufferLength(strName);
    // For a 64-byte register, nSize 16 throws, while nSize 100 passes and reads 64 bytes, leaving
    // the last 36 untouched. The caller is not told the number of bytes copied.
    if (nSize < nLength) QN_THROW(CNeedMoreBufferError, "Need more buffer", kFunction);
    CallGenApiRead(QN_GENAPI_SITE(kFunction), [&] { pNode->Get(pBuffer, nLength, false, false); });
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoGetBuffer success! Feature name: %s]", strName.c_str());
}

void CFeatureControl::DoSetBuffer(const std::string& strName, int64_t nSize, const uint8_t* pBuffer) {
    static const char* const kFunction = "CFeatureControl::DoSetBuffer";
    if (pBuffer == nullptr) QN_THROW(CInvalidParameterError, "pBuffer can't be NULL", kFunction);
    IRegister* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    // Unlike DoGetBuffer, this does not compare nSize with the register's length; the size goes to
    // the node as given, with verification on.
    CallGenApiWrite(QN_GENAPI_SITE(kFunction), [&] { pNode->Set(pBuffer, nSize, true); });
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoSetBuffer success! Feature name: %s]", strName.c_str());
}

void CFeatureControl::DoSendCommand(const std::string& strName) {
    ICommand* pNode = nullptr;
    __GetNodeHandle(strName, pNode);
    // Execute only triggers the command. GenApi reports completion through ICommand::IsDone, which
    // is not polled here, so a long-running command may still be busy on return.
    CallGenApiRead(QN_GENAPI_SITE("CFeatureControl::DoSendCommand"), [&] { pNode->Execute(true); });
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoSendCommand success! Feature name: %s]", strName.c_str());
}

// Returns true or throws, never false; the type itself comes back through pType.
bool CFeatureControl::DoGetFeatureType(const char* szName, uint32_t* pType) {
    static const char* const kFunction = "CFeatureControl::DoGetFeatureType";
    // Tested before the arguments, so a node map without its root is reported as such even when a
    // null pointer was passed.
    if (m_pNodeMap->_GetNode("Root") == nullptr) QN_THROW(CUnexpectedError, "Root Node not found", kFunction);
    // Must come before the next call, which builds a std::string from szName; doing that from a
    // null pointer is undefined.
    if (szName == nullptr || pType == nullptr) QN_THROW(CInvalidParameterError, "NULL Pointer", kFunction);
    __GetPrincipalInterfaceType(szName, pType);
    return true;
}

// Stores the numeric value of GenApi's EInterfaceType. A missing name throws before the
// assignment, so *pType stays unchanged; a node that is NI still reports its type, as the access
// mode is not looked at.
void CFeatureControl::__GetPrincipalInterfaceType(const std::string& strName, uint32_t* pType) {
    *pType = static_cast<uint32_t>(__GetGenAPINode(strName)->GetPrincipalInterfaceType());
}
