// The installed maker of the editor's document views.
#include "shell/document_view.h"

namespace {
DocumentViewFactory g_factory = nullptr;
}

void SetDocumentViewFactory(DocumentViewFactory factory)
{
    g_factory = factory;
}

DocumentViewFactory GetDocumentViewFactory()
{
    return g_factory;
}
