#pragma once
// A vertex and pixel shader pair compiled at run time from named GLSL
// sources, the input layout derived from the vertex shader, and constant
// buffers addressed by integer keys.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/link_tree.h"
#include "core/base/result.h"
#include "platform/gpu/gpu_device.h"
#include "render/device_resource.h"

class CXDevice;
class CXShader;

// A shader `id` compiled from the resource package's named stages (no pixel
// stage for a null name) with its input layout.
std::unique_ptr<CXShader> MakeNamedShader(CXDevice* device, int id, const char16_t* vertex, const char16_t* pixel,
                                          const int* layout, int layoutCount);

constexpr int kConstantStageVertex = 0;
constexpr int kConstantStagePixel = 1;

class CXConstant : public CLinkTree, public CXDeviceResource {
public:
    CXConstant(CXDevice* device, int key, int stage);
    virtual ~CXConstant();
    CXConstant(const CXConstant&) = delete;
    CXConstant& operator=(const CXConstant&) = delete;

    HRESULT CreateBuffer(std::size_t size);
    int GetKey() const { return m_key; }
    int GetStage() const { return m_stage; }
    std::uint32_t GetBuffer() const { return m_buffer; }
    std::size_t GetSize() const { return m_size; }

private:
    void ReleaseDeviceObjects() override;

    int m_key = 0;
    std::uint32_t m_buffer = 0;
    int m_stage = kConstantStageVertex;
    std::size_t m_size = 0;
};

// Its constant buffers are its child nodes, newest first.
class CXShader : public CLinkTree, public CXDeviceResource {
public:
    CXShader() = default;
    virtual ~CXShader();
    CXShader(const CXShader&) = delete;
    CXShader& operator=(const CXShader&) = delete;

    void Init(CXDevice* device, int id);
    // GLSL source; `entry` names the function that becomes main ("vs_main"
    // or "ps_main" when null). The target profile is accepted and ignored.
    HRESULT CompileVertexShader(const char* source, std::size_t size, const char* entry = nullptr,
                                const char* target = nullptr);
    HRESULT CompilePixelShader(const char* source, std::size_t size, const char* entry = nullptr,
                               const char* target = nullptr);
    // Compiles the named sources found through FindShaderSource; a missing
    // source leaves its stage empty. S_OK when every source found compiled.
    HRESULT CompileNamed(const std::u16string& vertexName, const std::u16string& pixelName);
    // Compiles the stages whose source is given (a null or empty source
    // leaves its stage empty) and makes the input layout of `flags`. S_OK
    // when every given source compiled.
    HRESULT CompileSources(const char* vertexSource, std::size_t vertexSize, const char* pixelSource,
                           std::size_t pixelSize, const int* flags, int count);
    HRESULT CreateInputLayout(const int* flags, int count);
    HRESULT AddConstantBuffer(int key, int stage, std::size_t size);
    void UpdateConstants(int key, const void* data);
    void Apply();

    int GetId() const { return m_id; }
    bool HasVertexShader() const { return m_vertexShader != 0; }
    bool HasPixelShader() const { return m_pixelShader != 0; }
    bool HasInputLayout() const { return bool(m_inputLayout); }
    // The compiler's message for the last source that did not compile.
    const std::string& GetCompileLog() const { return m_compileLog; }
    // The first constant buffer (newest); walk on with GetNext.
    CXConstant* GetFirstConstant() { return static_cast<CXConstant*>(GetFirstChild()); }

private:
    HRESULT Compile(platform::GpuStage stage, const char* source, std::size_t size, const char* entry,
                    std::uint32_t& program);
    void ReleaseDeviceObjects() override;

    int m_id = 0;
    std::uint32_t m_vertexShader = 0;
    std::uint32_t m_pixelShader = 0;
    platform::GpuInputLayout m_inputLayout;
    std::string m_compileLog;
};
