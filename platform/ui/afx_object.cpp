/*
 * Answers run-time type questions by following static class records from derived to base until a
 * match or the null base of CObject ends the chain.
 */
#include "platform/ui/afx_object.h"

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), nullptr};

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* each = this; each != nullptr; each = each->m_pBaseClass) {
        if (each == base) return true;
    }
    return false;
}

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

BOOL CObject::IsKindOf(const CRuntimeClass* runtimeClass) const {
    return GetRuntimeClass()->IsDerivedFrom(runtimeClass) ? TRUE : FALSE;
}

IMPLEMENT_DYNAMIC(CException, CObject)

void CException::Delete() {
    // Deletion goes through the virtual destructor, so derived exceptions are freed whole; the
    // pointer must not be used afterwards.
    if (m_bAutoDelete) delete this;
}

BOOL CException::GetErrorMessage(LPWSTR text, UINT capacity, UINT* helpContext) const {
    if (text != nullptr && capacity > 0) text[0] = 0;
    if (helpContext != nullptr) *helpContext = 0;
    return FALSE;
}
