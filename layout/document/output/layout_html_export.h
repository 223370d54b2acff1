#pragma once
// CLayoutHtmlExport: the layout information pages. An index page with the
// layout's name, size and author, a page counting the uses of each part and
// numbered pages listing every placed part (25 to a page), written into the
// application's qj_html folder with the style sheet and logos beside them;
// the index page is then opened on the desktop.
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/result.h"

class CKZRDocument;
class CKZRData;
class CKZRParts;

class CLayoutHtmlExport {
public:
    static constexpr int kRowsPerPage = 25;

    struct PartUse {
        CKZRParts* part = nullptr;
        int count = 0;
    };

    CLayoutHtmlExport() = default;

    // Writes every page into the qj_html folder and opens the index page;
    // 0, or E_FAIL when a page could not be written.
    HRESULT Export(CKZRDocument& document);
    // The same into `folder`, copying the data files from `programFolder`
    // (ending with a separator); the index page is opened only when asked.
    HRESULT ExportTo(CKZRDocument& document, const std::u16string& folder, const std::u16string& programFolder,
                     bool open);
    void CountPart(CKZRParts* part);
    void Clear();
    void Destruct();

    const std::vector<PartUse>& PartUses() const { return m_partUses; }
    const std::vector<std::vector<CKZRData*>>& Pages() const { return m_pages; }

    // The page texts (line feeds as "\n", CR as "\r").
    std::u16string FormatPartsTypePage() const;
    std::u16string FormatPartsPage(int pageNumber, int& rowNumber) const;
    std::u16string FormatTopPage(CKZRDocument& document) const;

private:
    std::vector<PartUse> m_partUses;
    int m_rowCounter = 0;
    std::vector<std::vector<CKZRData*>> m_pages;
};
