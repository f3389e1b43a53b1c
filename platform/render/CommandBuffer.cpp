/*
 * Records temporary texture requests, releases and blits as commands in call order, without
 * carrying them out here, and keeps command buffers in a shared pool. Render targets are named by
 * identifiers holding the camera, a property name or a texture. A buffer is taken with Get, filled
 * and given back with Release, after which the caller must not use it.
 */
#include "platform/render/CommandBuffer.h"

#include <algorithm>
#include <mutex>

namespace Engine::Rendering {

RenderTargetIdentifier::RenderTargetIdentifier(std::string propertyName)
    : m_Kind(Kind::Property), m_Name(std::move(propertyName)) {}

RenderTargetIdentifier::RenderTargetIdentifier(std::shared_ptr<RenderTexture> texture)
    : m_Kind(Kind::Texture), m_Texture(std::move(texture)) {}

std::string RenderTargetIdentifier::ToString() const {
    switch (m_Kind) {
        case Kind::CameraTarget:
            return "camera";
        case Kind::Property:
            return m_Name;
        case Kind::Texture:
            return m_Texture ? m_Texture->name() : "<no texture>";
    }
    return {};
}

const RenderTargetHandle RenderTargetHandle::CameraTarget{};

// For the camera the stored name is ignored and a default-constructed identifier is returned.
RenderTargetIdentifier RenderTargetHandle::Identifier() const {
    return m_CameraTarget ? RenderTargetIdentifier() : RenderTargetIdentifier(m_Name);
}

void CommandBuffer::GetTemporaryRT(const std::string& propertyName, const RenderTextureDescriptor& descriptor,
                                   FilterMode filter) {
    m_Commands.emplace_back(GetTemporaryCommand{propertyName, descriptor, filter});
}

void CommandBuffer::ReleaseTemporaryRT(const std::string& propertyName) {
    m_Commands.emplace_back(ReleaseTemporaryCommand{propertyName});
}

void CommandBuffer::Blit(const RenderTargetIdentifier& source, const RenderTargetIdentifier& destination) {
    // Without a material, the command carries a null pointer and pass -1.
    m_Commands.emplace_back(BlitCommand{source, destination, nullptr, -1});
}

void CommandBuffer::Blit(const RenderTargetIdentifier& source, const RenderTargetIdentifier& destination,
                         std::shared_ptr<Material> material, int32_t pass) {
    m_Commands.emplace_back(BlitCommand{source, destination, std::move(material), pass});
}

namespace {

// `all` owns the buffers and never shrinks; `free` points to the idle ones among them. Those
// pointers stay valid when `all` grows, because only the unique_ptrs move.
struct Pool {
    std::mutex mutex;
    std::vector<std::unique_ptr<CommandBuffer>> all;
    std::vector<CommandBuffer*> free;
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

}  // namespace

CommandBuffer* CommandBufferPool::Get() {
    return Get(std::string());
}

// Reuses the buffer released last: after releasing A, then B, it returns B. The name is set each
// time, so a reused buffer doesn't keep its old one.
CommandBuffer* CommandBufferPool::Get(const std::string& name) {
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    CommandBuffer* buffer;
    if (pool.free.empty()) {
        buffer = pool.all.emplace_back(std::make_unique<CommandBuffer>()).get();
    } else {
        buffer = pool.free.back();
        pool.free.pop_back();
    }
    buffer->name(name);
    return buffer;
}

void CommandBufferPool::Release(CommandBuffer* buffer) {
    if (buffer == nullptr) return;
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    // A buffer released twice, or not taken from the pool, must never be
    // handed out again.
    const bool ours = std::any_of(pool.all.begin(), pool.all.end(),
                                  [buffer](const auto& owned) { return owned.get() == buffer; });
    if (!ours || std::find(pool.free.begin(), pool.free.end(), buffer) != pool.free.end()) return;
    // Cleared before it is listed as free, under the same lock, so Get can't hand it out too
    // early.
    buffer->Clear();
    pool.free.push_back(buffer);
}

}  // namespace Engine::Rendering
