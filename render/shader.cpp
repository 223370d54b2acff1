/*
 * Compiles GLSL vertex and pixel programs, builds the matching input layout and binds them
 * together with their constant buffers. Init comes first, since compiling needs the attached
 * device, and CreateInputLayout follows the vertex compile because it asks that program for its
 * inputs. Constants hang below the shader as link tree children: AddConstantBuffer links them,
 * UpdateConstants finds them by key and Apply binds them.
 */
#include "render/shader.h"

#include <algorithm>

#include "render/device.h"
#include "render/shader_source.h"
#include "render/vertex_format.h"

namespace {

// The entry point becomes GLSL's main: one source may hold several entry
// functions, and the caller picks one by name as with an HLSL entry point.
std::string WithEntryPoint(const char* source, std::size_t size, const char* entry)
{
    // GLSL wants #version ahead of all other code, so the define goes on the line after it. For
    // entry vs_main the text becomes the version line, then "#define vs_main main", and the
    // preprocessor renames the function.
    std::string text(source, size);
    const std::string define = std::string("#define ") + entry + " main\n";
    std::size_t at = 0;
    const std::size_t version = text.find("#version");
    if (version != std::string::npos) {
        const std::size_t end = text.find('\n', version);
        at = end == std::string::npos ? text.size() : end + 1;
        // A version line that ends the text without a newline gets one, or the define would become
        // part of it.
        if (end == std::string::npos)
            text += '\n', at = text.size();
    } else {
        text.insert(0, "#version 450 core\n");
        // sizeof counts the terminating zero, which is not in the text.
        at = sizeof("#version 450 core\n") - 1;
    }
    text.insert(at, define);
    return text;
}

} // namespace

// [SECTION] CXConstant

CXConstant::CXConstant(CXDevice* device, int key, int stage) : m_key(key), m_stage(stage)
{
    AttachDevice(device);
}

CXConstant::~CXConstant()
{
    ReleaseDeviceObjects();
}

void CXConstant::ReleaseDeviceObjects()
{
    if (platform::GpuDevice* gpu = GpuOf(GetDeviceRef()))
        gpu->DeleteBuffer(m_buffer);
    m_buffer = 0;
    m_size = 0;
}

// The size is kept because UpdateConstants copies that many bytes; it is zero when the buffer
// could not be made.
HRESULT CXConstant::CreateBuffer(std::size_t size)
{
    platform::GpuDevice* gpu = GpuOf(GetDeviceRef());
    if (!gpu || size == 0)
        return E_FAIL;
    gpu->DeleteBuffer(m_buffer);
    m_buffer = gpu->CreateBuffer(platform::GpuBufferKind::Constant, size, nullptr);
    m_size = m_buffer ? size : 0;
    return m_buffer ? S_OK : E_FAIL;
}

// [SECTION] CXShader

CXShader::~CXShader()
{
    // The constants were made with new in AddConstantBuffer and belong to the shader, so they go
    // with it.
    DeleteChain(GetFirstChild());
    ReleaseDeviceObjects();
}

// The constant buffers are resources of their own.
void CXShader::ReleaseDeviceObjects()
{
    if (platform::GpuDevice* gpu = GpuOf(GetDeviceRef())) {
        gpu->DeleteInputLayout(m_inputLayout);
        gpu->DeleteShader(m_pixelShader);
        gpu->DeleteShader(m_vertexShader);
    }
    m_inputLayout = {};
    m_pixelShader = m_vertexShader = 0;
}

void CXShader::Init(CXDevice* device, int id)
{
    AttachDevice(device);
    m_id = id;
}

// Replaces one stage's program: the old one is deleted first, so a failed compile does not leave
// it in use.
HRESULT CXShader::Compile(platform::GpuStage stage, const char* source, std::size_t size, const char* entry,
                          std::uint32_t& program)
{
    platform::GpuDevice* gpu = GpuOf(GetDeviceRef());
    if (!gpu)
        return E_FAIL;
    gpu->DeleteShader(program);
    if (!source || size == 0)
        return E_FAIL;
    const std::string text = WithEntryPoint(source, size, entry);
    // Emptied first so that messages of an earlier compile do not mix with this one's.
    m_compileLog.clear();
    program = gpu->CompileShader(stage, text.data(), text.size(), &m_compileLog);
    return program ? S_OK : E_FAIL;
}

HRESULT CXShader::CompileVertexShader(const char* source, std::size_t size, const char* entry, const char*)
{
    return Compile(platform::GpuStage::Vertex, source, size, entry ? entry : "vs_main", m_vertexShader);
}

HRESULT CXShader::CompilePixelShader(const char* source, std::size_t size, const char* entry, const char*)
{
    return Compile(platform::GpuStage::Pixel, source, size, entry ? entry : "ps_main", m_pixelShader);
}

// A name without a source is skipped and does not count as a failure. The pixel stage is compiled
// even when the vertex stage failed.
HRESULT CXShader::CompileNamed(const std::u16string& vertexName, const std::u16string& pixelName)
{
    HRESULT result = S_OK;
    std::string text;
    if (FindShaderSource(vertexName, text) && CompileVertexShader(text.data(), text.size()) != S_OK)
        result = E_FAIL;
    if (FindShaderSource(pixelName, text) && CompilePixelShader(text.data(), text.size()) != S_OK)
        result = E_FAIL;
    return result;
}

HRESULT CXShader::CompileSources(const char* vertexSource, std::size_t vertexSize, const char* pixelSource,
                                 std::size_t pixelSize, const int* flags, int count)
{
    HRESULT result = S_OK;
    if (vertexSource && vertexSize && CompileVertexShader(vertexSource, vertexSize) != S_OK)
        result = E_FAIL;
    if (pixelSource && pixelSize && CompilePixelShader(pixelSource, pixelSize) != S_OK)
        result = E_FAIL;
    // Comes after the vertex compile it depends on. The returned result speaks for the two
    // compiles alone, not for the layout.
    CreateInputLayout(flags, count);
    return result;
}

HRESULT CXShader::CreateInputLayout(const int* flags, int count)
{
    platform::GpuDevice* gpu = GpuOf(GetDeviceRef());
    if (!gpu)
        return E_FAIL;
    gpu->DeleteInputLayout(m_inputLayout);
    if (!flags || count <= 0 || !m_vertexShader)
        return E_FAIL;
    // GL drops inputs the shader never reads, so the exact count of declared
    // inputs cannot be seen; what can be checked is that every input the
    // shader reads has an element.
    const std::vector<int> inputs = gpu->ShaderInputLocations(m_vertexShader);
    // The last location is taken as the highest, so the list has to be in ascending order.
    // Locations 0, 1 and 3 need at least 4 flags; with 3 the layout is refused, as is a shader
    // that reads no inputs.
    if (inputs.empty() || inputs.back() >= count)
        return E_FAIL;
    std::vector<platform::GpuFormat> formats(static_cast<std::size_t>(count));
    // Flag i describes the input at location i, so the order of the flags must follow the shader's
    // locations.
    for (int i = 0; i < count; ++i)
        formats[std::size_t(i)] = VertexFlagFormat(flags[i]);
    m_inputLayout = gpu->CreateInputLayout(formats.data(), count);
    return m_inputLayout ? S_OK : E_FAIL;
}

HRESULT CXShader::AddConstantBuffer(int key, int stage, std::size_t size)
{
    auto* constant = new CXConstant(GetDeviceRef(), key, stage);
    // Linked before its buffer is made, so the constant stays with the shader even when E_FAIL is
    // returned.
    constant->AttachFirstChild(this);
    return constant->CreateBuffer(size);
}

// The whole buffer is replaced, so data must hold at least the size given to AddConstantBuffer.
// With duplicate keys only the first match in the list is updated.
void CXShader::UpdateConstants(int key, const void* data)
{
    platform::GpuDevice* gpu = GpuOf(GetDeviceRef());
    if (!gpu || !data)
        return;
    for (CXConstant* constant = GetFirstConstant(); constant;
         constant = static_cast<CXConstant*>(constant->GetNext())) {
        if (constant->GetKey() == key) {
            gpu->UpdateBuffer(constant->GetBuffer(), data, constant->GetSize());
            return;
        }
    }
}

void CXShader::Apply()
{
    platform::GpuDevice* gpu = GpuOf(GetDeviceRef());
    if (!gpu)
        return;
    if (m_inputLayout)
        gpu->SetInputLayout(m_inputLayout);
    // Each constant goes to slot 0 of its stage, so of two for the same stage the later one in the
    // list stays bound.
    for (CXConstant* constant = GetFirstConstant(); constant; constant = static_cast<CXConstant*>(constant->GetNext()))
        gpu->SetConstantBuffer(constant->GetStage() == kConstantStagePixel ? platform::GpuStage::Pixel
                                                                           : platform::GpuStage::Vertex,
                               0, constant->GetBuffer());
    if (m_vertexShader)
        gpu->SetShader(platform::GpuStage::Vertex, m_vertexShader);
    // Set even when it is 0, so a shader without a pixel program does not draw with the previous
    // one. A missing layout or vertex program leaves the device's current one.
    gpu->SetShader(platform::GpuStage::Pixel, m_pixelShader);
}

// The results of the compiles and the layout are not passed on: the pointer is never null and does
// not tell whether they worked.
std::unique_ptr<CXShader> MakeNamedShader(CXDevice* device, int id, const char16_t* vertex, const char16_t* pixel,
                                          const int* layout, int layoutCount)
{
    auto shader = std::make_unique<CXShader>();
    shader->Init(device, id);
    // A null pixel name is replaced because a string cannot be built from a null pointer; the
    // vertex name must not be null.
    shader->CompileNamed(vertex, pixel ? pixel : u"");
    shader->CreateInputLayout(layout, layoutCount);
    return shader;
}
