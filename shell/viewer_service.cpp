// The installed viewer, or none.
#include "shell/viewer_service.h"

namespace {

CViewerService* g_viewer = nullptr;

} // namespace

void SetViewerService(CViewerService* service)
{
    g_viewer = service;
}

CViewerService* GetViewerService()
{
    return g_viewer;
}
