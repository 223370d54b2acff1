/*
 * Combines named PNG images into one page bitmap and turns that page into a texture. The calls
 * build on each other: ParseJson fills the cell list and makes the page, LoadCells fetches each
 * PNG and hands it to BlitCell, and CreateTexture passes the page on to the texture. Without a
 * page, BlitCell and CreateTexture return false. Lookups by name or index read only the cell list,
 * so they work before a texture exists.
 */
#include "render/image_atlas.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include "core/base/app_log.h"
#include "core/store/resource_package.h"
#include "platform/encoding/utf.h"
#include "render/texture.h"

namespace {

// Numbers are 32-bit ints: integers as they are, fractions truncated,
// true and false as 1 and 0.
int ReadInt(const nlohmann::json& value)
{
    return value.get<int>();
}

} // namespace

CXImageAtlas::CXImageAtlas() = default;

CXImageAtlas::~CXImageAtlas()
{
    Clear();
}

bool CXImageAtlas::ParseJson(const std::string& text)
{
    const std::size_t end = text.find('\0');
    nlohmann::json root = nlohmann::json::parse(end == std::string::npos ? text : text.substr(0, end));
    if (!root.is_object() || !root.contains("PNG"))
        return false;
    nlohmann::json& png = root["PNG"];
    // A missing key reads as JSON null, which has no int value, so a missing page size throws; a
    // missing "data" merely counts as 0 cells.
    m_pageWidth = ReadInt(png["pagedx"]);
    m_pageHeight = ReadInt(png["pagedy"]);
    nlohmann::json& data = png["data"];
    const std::size_t count = data.size();
    if (png.contains("padding"))
        m_padding = ReadInt(png["padding"]);
    for (std::size_t i = 0; i < count; ++i) {
        nlohmann::json& item = data[i];
        Cell cell;
        cell.name = item["pngname"].get<std::string>();
        cell.x = ReadInt(item["x"]);
        cell.y = ReadInt(item["y"]);
        cell.dx = ReadInt(item["dx"]);
        cell.dy = ReadInt(item["dy"]);
        if (item.contains("type"))
            cell.type = ReadInt(item["type"]);
        // Nameless cells are dropped, so a cell's index can be lower than its position in the JSON
        // list.
        if (!cell.name.empty())
            m_cells.push_back(std::move(cell));
    }
    // A zero page size or a failed Create still ends in true; m_page is then null.
    if (m_pageWidth != 0 && m_pageHeight != 0) {
        m_page = std::make_unique<CGPicture>();
        if (m_page->Create(m_pageWidth, m_pageHeight, 32) != S_OK) {
            BootLog().Print("image atlas: no page of %d x %d", m_pageWidth, m_pageHeight);
            m_page.reset();
        }
    }
    return true;
}

bool CXImageAtlas::LoadCells(const CAResource& resources)
{
    for (Cell& cell : m_cells) {
        std::uint64_t size = 0;
        const std::u16string name = platform::Utf8ToUtf16(cell.name);
        const std::uint8_t* bytes = resources.GetData(name.c_str(), &size);
        if (!bytes || !m_page)
            return false;
        cell.png.assign(bytes, bytes + size);
        BlitCell(cell);
    }
    return true;
}

bool CXImageAtlas::BlitCell(const Cell& cell)
{
    if (!m_page)
        return false;
    if (cell.png.empty())
        return true;
    CGPicture image;
    // An image that cannot be decoded leaves its place undrawn and counts as success.
    if (image.LoadFromMemory(cell.png.data(), cell.png.size()) != S_OK || !image.HasPixels())
        return true;
    const int w = image.GetWidth(), h = image.GetHeight(), p = m_padding;
    // A plain copy; the page clips whatever falls outside it, the bleed
    // border included.
    m_page->Blit(cell.x, cell.y, w, h, image, 0, 0, 0, 1.0f);
    // With padding 2, a 16 wide image at x = 10 repeats its first column at 8 and 9 and its last
    // at 26 and 27. The corner squares of the border stay unfilled.
    for (int i = 0; i < p; ++i) {
        m_page->Blit(cell.x - p + i, cell.y, 1, h, image, 0, 0, 0, 1.0f);
        m_page->Blit(cell.x, cell.y - p + i, w, 1, image, 0, 0, 0, 1.0f);
        m_page->Blit(cell.x + w + i, cell.y, 1, h, image, w - 1, 0, 0, 1.0f);
        m_page->Blit(cell.x, cell.y + h + i, w, 1, image, 0, h - 1, 0, 1.0f);
    }
    return true;
}

bool CXImageAtlas::CreateTexture(CXDevice* device)
{
    if (!m_page)
        return false;
    m_texture = std::make_unique<CXTexture>();
    return m_texture->Create(device, 100, *m_page) == S_OK;
}

int CXImageAtlas::FindCell(const char* name) const
{
    if (!name)
        return -1;
    for (std::size_t i = 0; i < m_cells.size(); ++i)
        if (m_cells[i].name == name)
            return int(i);
    return -1;
}

int CXImageAtlas::FindCell(const std::string& name) const
{
    return FindCell(name.c_str());
}

void CXImageAtlas::GetCellRect(int index, int& x, int& y, int& dx, int& dy) const
{
    if (index < 0 || std::size_t(index) >= m_cells.size())
        return;
    const Cell& cell = m_cells[std::size_t(index)];
    x = cell.x;
    y = cell.y;
    dx = cell.dx;
    dy = cell.dy;
}

// Page size and padding keep their values; only the bitmap, the texture and the cells go.
void CXImageAtlas::Clear()
{
    m_page.reset();
    m_texture.reset();
    m_cells.clear();
}
