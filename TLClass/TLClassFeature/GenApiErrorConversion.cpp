#include "GenApiErrorConversion.h"

void ThrowConvertedGenApiError(const GenICam::GenericException& e, EGenApiCallKind eKind,
                               const SGenApiCallSite& site, EGenApiText eText) {
    const std::string strText = eText == EGenApiText::What ? e.what() : e.GetDescription();
    if (dynamic_cast<const GenICam::AccessException*>(&e))
        throw CInvalidAccessError(strText, site.szFile, site.nLine, site.szFunction);
    if (eKind == EGenApiCallKind::Write) {
        if (dynamic_cast<const GenICam::InvalidArgumentException*>(&e))
            throw CInvalidParameterError(strText, site.szFile, site.nLine, site.szFunction);
        if (dynamic_cast<const GenICam::OutOfRangeException*>(&e))
            throw COutOfRangeError(strText, site.szFile, site.nLine, site.szFunction);
    }
    throw CUnexpectedError(strText, site.szFile, site.nLine, site.szFunction, -1);
}
