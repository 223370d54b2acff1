// The document's HTML outputs: the layout information pages and the priced
// product list.
#include "core/app/app_base.h"
#include "core/app/app_services.h"
#include "core/base/app_log.h"
#include "core/base/wformat.h"
#include "layout/document/document.h"
#include "layout/document/layout_html_export.h"
#include "layout/document/product_catalog.h"
#include "platform/files/paths.h"
#include "platform/windows/message_box.h"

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
    const auto tell = [](const std::u16string& text) {
        platform::ShowMessageBox(MainWindowHandle(), text, u"OTERAN_GAMES", platform::MB_OK);
    };
    // The catalogue is data that does not come with the program: say which
    // file is missing and where it belongs.
    const std::u16string path = ProductCatalog::CataloguePath();
    ProductCatalog catalog;
    if (!platform::PathExists(path)) {
        BootLog().PrintW(u"product list: no catalogue at %s", path.c_str());
        tell(FormatW(u"製品カタログのファイルがありません。\n製品リストは次の場所の製品カタログから作ります：\n%s",
                     path.c_str()));
        return;
    }
    if (!catalog.Load()) {
        BootLog().PrintW(u"product list: no products in the catalogue %s", path.c_str());
        tell(FormatW(u"製品カタログを読み込めないか、製品がひとつもありません：\n%s", path.c_str()));
        return;
    }
    if (!catalog.CollectLayoutParts(*this) || catalog.GetChosen().empty()) {
        tell(u"レイアウトの部品にあたる製品が製品カタログにありません。製品リストは作りませんでした。");
        return;
    }
    if (!catalog.WriteProductList(*this))
        tell(u"製品リストを書き込めませんでした。");
    catalog.Destruct();
}
