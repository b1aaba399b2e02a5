/*
 * Creates textures and vertex buffers and keeps each live object in a set for its type.
 * Constructors or Create insert, destructors erase, and the As functions look interface pointers
 * up there. A texture delegates its storage to a single Surface, whereas a vertex buffer holds its
 * own bytes.
 */
#include "platform/ui/d3d/device/d3d9_resources.h"

namespace d3d9 {
namespace {

LiveSet<Texture, IDirect3DTexture9>& Textures() {
    static LiveSet<Texture, IDirect3DTexture9> textures;
    return textures;
}
LiveSet<VertexBuffer, IDirect3DVertexBuffer9>& VertexBuffers() {
    static LiveSet<VertexBuffer, IDirect3DVertexBuffer9> buffers;
    return buffers;
}

}  // namespace

Texture* Texture::Create(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage) {
    Surface* level = Surface::Create(width, height, format, pool, usage);
    if (level == nullptr) return nullptr;
    auto* texture = new Texture(level);
    Textures().Insert(texture);
    return texture;
}

Texture::~Texture() {
    Textures().Erase(this);
    level_->Release();
}

Texture* AsTexture(IDirect3DTexture9* texture) { return Textures().Find(texture); }

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    ORV_D3D9_INJECTED_FAILURE();
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level != 0) return D3DERR_INVALIDCALL;
    // The caller gets a reference of its own, so the surface can outlive the texture.
    level_->AddRef();
    *surface = level_;
    return D3D_OK;
}

VertexBuffer::VertexBuffer(UINT length) : bytes_(length, 0) {
    VertexBuffers().Insert(this);
}

VertexBuffer::~VertexBuffer() { VertexBuffers().Erase(this); }

VertexBuffer* AsVertexBuffer(IDirect3DVertexBuffer9* buffer) {
    return VertexBuffers().Find(buffer);
}

// Offset and size 0 lock the whole buffer, as Direct3D reads them.
HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD) {
    ORV_D3D9_INJECTED_FAILURE();
    if (data == nullptr) return D3DERR_INVALIDCALL;
    *data = nullptr;
    // The sum is taken in 64 bits: offset 0xFFFFFFFF plus size 1 would wrap to 0 in 32 and pass.
    // Size serves only this check, and a second lock fails until Unlock.
    if (locked_ || std::uint64_t{offset} + size > bytes_.size()) return D3DERR_INVALIDCALL;
    locked_ = true;
    *data = bytes_.data() + offset;
    return D3D_OK;
}

HRESULT VertexBuffer::Unlock() {
    ORV_D3D9_INJECTED_FAILURE();
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
}

}  // namespace d3d9
