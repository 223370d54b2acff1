#pragma once
// CXImageAtlas: small interface images of the resource package combined at
// run time into one page bitmap and one texture. A JSON description gives
// the page size, a bleed padding and the cells (PNG name, place, size);
// every cell's PNG is copied into the page with its edge rows and columns
// repeated into the padding, so filtered sampling at a cell's border never
// picks up its neighbour.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/image/picture.h"

class CAResource;
class CXDevice;
class CXTexture;

class CXImageAtlas {
public:
    struct Cell {
        std::string name; // UTF-8, the PNG's resource name and the lookup key
        int x = 0, y = 0;
        int dx = 0, dy = 0;
        int type = 1;
        std::vector<std::uint8_t> png;
    };

    CXImageAtlas();
    ~CXImageAtlas();
    CXImageAtlas(const CXImageAtlas&) = delete;
    CXImageAtlas& operator=(const CXImageAtlas&) = delete;

    // Reads the description (text up to its first 0). False without a "PNG"
    // key in the root. The descriptions are the program's own resources: a
    // syntax error or a value of the wrong kind throws the JSON library's
    // exception (nlohmann::json::exception).
    bool ParseJson(const std::string& text);
    // Fetches and draws every cell's PNG in list order; false at the first
    // cell whose entry is missing, or when there is no page.
    bool LoadCells(const CAResource& resources);
    // False without a page; true without drawing for a cell without bytes.
    bool BlitCell(const Cell& cell);
    // The texture (id 100) of the page; false when there is no page.
    bool CreateTexture(CXDevice* device);
    // Index of the first cell of exactly that name, or -1.
    int FindCell(const char* name) const;
    int FindCell(const std::string& name) const;
    // Nothing written for an index outside the list.
    void GetCellRect(int index, int& x, int& y, int& dx, int& dy) const;
    void Clear();

    const std::vector<Cell>& GetCells() const { return m_cells; }
    int GetPageWidth() const { return m_pageWidth; }
    int GetPageHeight() const { return m_pageHeight; }
    int GetPadding() const { return m_padding; }
    const CGPicture* GetPage() const { return m_page.get(); }
    const CXTexture* GetTexture() const { return m_texture.get(); }
    CXTexture* GetTexture() { return m_texture.get(); }

private:
    std::vector<Cell> m_cells;
    int m_pageWidth = 0, m_pageHeight = 0;
    int m_padding = 0;
    std::unique_ptr<CGPicture> m_page;
    std::unique_ptr<CXTexture> m_texture;
};
