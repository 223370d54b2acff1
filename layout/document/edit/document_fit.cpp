// The installed fitting service of the documents, or the plain default.
#include "layout/document/edit/document_fit.h"

namespace {
DocumentFitService g_default;
std::unique_ptr<DocumentFitService> g_service;
} // namespace

void SetDocumentFitService(std::unique_ptr<DocumentFitService> service)
{
    g_service = std::move(service);
}

DocumentFitService& DocumentFit()
{
    return g_service ? *g_service : g_default;
}

bool IsDocumentFitInstalled()
{
    return g_service != nullptr;
}
