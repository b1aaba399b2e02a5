#pragma once
// The root of the application framework's classes: run-time class
// information (no serialisation), and the framework's exception base.
#include "platform/base/windows_types.h"

class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    const CRuntimeClass* m_pBaseClass;
    bool IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
public:
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    virtual void Serialize(class CArchive&) {}
    BOOL IsKindOf(const CRuntimeClass* runtimeClass) const;
    static const CRuntimeClass classCObject;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)
#define DECLARE_DYNAMIC(class_name)                    \
public:                                                \
    static const CRuntimeClass class##class_name;      \
    const CRuntimeClass* GetRuntimeClass() const override;
#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                          \
    const CRuntimeClass class_name::class##class_name = {#class_name, static_cast<int>(sizeof(class_name)),    \
                                                         RUNTIME_CLASS(base_class_name)};                     \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

// Exceptions are thrown by pointer and freed by the catcher with Delete().
class CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    explicit CException(BOOL autoDelete = TRUE) : m_bAutoDelete(autoDelete) {}
    // Deletes a heap exception; one made with autoDelete FALSE is left alone.
    void Delete();
    // Copies the message (none in the base) and reports whether there was one.
    virtual BOOL GetErrorMessage(LPWSTR text, UINT capacity, UINT* helpContext = nullptr) const;

protected:
    BOOL m_bAutoDelete;
};
