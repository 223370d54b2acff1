// Until the layout file's reader and writer are built, opening reports
// that the file cannot be opened and saving fails: nothing is pretended.
#include "shell/layout_file_calls.h"

#include "core/app_log.h"

int ReadLayoutFileInto(CKZRDocument&, const std::u16string& path)
{
    BootLog().PrintW(u"layout file reader not built: %s", path.c_str());
    return -1;
}

HRESULT WriteLayoutFileFrom(CKZRDocument&, const std::u16string& path)
{
    BootLog().PrintW(u"layout file writer not built: %s", path.c_str());
    return E_FAIL;
}
