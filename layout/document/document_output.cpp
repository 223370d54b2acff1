// The document's HTML outputs: the layout information pages and the priced
// product list.
#include "core/app/app_base.h"
#include "core/app/app_services.h"
#include "core/base/app_log.h"
#include "core/base/wformat.h"
#include "layout/document/document.h"
#include "layout/document/layout_html_export.h"
#include "layout/document/product_catalog.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace {

const void* MainWindowHandle()
{
    return CAppBase::MainWindowHandle();
}

} // namespace

void CKZRDocument::ExportLayoutHtml()
{
    // An exporter of this call only: the pages it keeps point at this
    // document's objects.
    CLayoutHtmlExport exporter;
    if (exporter.Export(*this) != S_OK) {
        platform::ShowMessageBox(MainWindowHandle(), u"レイアウト情報のページを書き込めませんでした。", u"OTERAN_GAMES",
                                 platform::MB_OK);
    }
}

void CKZRDocument::ExportProductListHtml()
{
    ProductCatalog catalog;
    if (!catalog.Load()) {
        BootLog().Print("product list: no products in the catalogue");
        const std::u16string text = FormatW(u"製品カタログがありません。\n%stomixpdi.xml",
                                            platform::ProgramFolder().c_str());
        platform::ShowMessageBox(MainWindowHandle(), text, u"OTERAN_GAMES", platform::MB_OK);
        return;
    }
    if (catalog.CollectLayoutParts(*this) && !catalog.GetChosen().empty() && !catalog.WriteProductList(*this)) {
        platform::ShowMessageBox(MainWindowHandle(), u"製品リストを書き込めませんでした。", u"OTERAN_GAMES",
                                 platform::MB_OK);
    }
    catalog.Destruct();
}
