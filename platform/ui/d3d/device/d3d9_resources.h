/*
 * Declares the two resource types that hold drawing input. A texture is a counted wrapper around
 * one surface, and a vertex buffer is a byte array with a lock flag. Locking hands out a pointer
 * into the storage itself, so Unlock has nothing to copy.
 */
#pragma once
// Textures (one level) and vertex buffers.
#include <cstdint>
#include <vector>

#include "platform/ui/d3d/device/d3d9_surface.h"

namespace d3d9 {

class Texture final : public ComObject<IDirect3DTexture9> {
public:
    // Null when the level cannot be made.
    static Texture* Create(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage);
    ~Texture() override;

    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    Surface& Level() { return *level_; }

private:
    // Takes over the reference Surface::Create returned; the destructor releases it.
    explicit Texture(Surface* level) : level_(level) {}
    Surface* level_;  // owned: one reference
};
Texture* AsTexture(IDirect3DTexture9* texture);

class VertexBuffer final : public ComObject<IDirect3DVertexBuffer9> {
public:
    explicit VertexBuffer(UINT length);
    ~VertexBuffer() override;

    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;

    const std::uint8_t* Bytes() const { return bytes_.data(); }
    UINT Length() const { return static_cast<UINT>(bytes_.size()); }
    bool Locked() const { return locked_; }

private:
    // Sized once in the constructor, so pointers from Lock and Bytes stay valid for the buffer's
    // life.
    std::vector<std::uint8_t> bytes_;
    bool locked_ = false;
};
VertexBuffer* AsVertexBuffer(IDirect3DVertexBuffer9* buffer);

}  // namespace d3d9
