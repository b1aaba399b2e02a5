#pragma once
// Releases an interface pointer the caller holds a reference on, and clears it.

template <typename T>
void ReleaseInterface(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}
