#pragma once
// Interfaces by which an entity on an engine's path learns of its engine
// after the HAL has built both. No entity of this driver answers them yet;
// the HAL offers them anyway so that a later entity only has to.
#include "driver/adapter/stream_engine_interface.h"

// A capture engine is handed to each of its entities that answers the first
// id, or else the second.
inline constexpr GUID IID_ICaptureEngineAttach = base::GuidFromText("{A2A9F460-60B0-4AFF-87B8-753B60F24B88}");
inline constexpr GUID IID_ICaptureEngineAttachFallback = base::GuidFromText("{267CEBE5-5821-4D11-8E58-6569B7E95DA1}");
struct ICaptureEngineAttach : IUnknown {
    STDMETHOD(AttachEngine)(IStreamEngine* engine) = 0;
};

// Each entity of a render engine that answers this id has its operation
// called with 0.
inline constexpr GUID IID_IRenderEngineAttach = base::GuidFromText("{20C8868C-E090-4CEF-BD03-B80F0ECD7C19}");
struct IRenderEngineAttach : IUnknown {
    STDMETHOD(AttachEngine)(ULONG value) = 0;
};
