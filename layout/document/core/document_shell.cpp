/*
 * Keeps the one shell service, starting with the do-nothing default so the slot is filled from
 * first use; replacing it destroys the old one, so references from DocumentShell() must not be
 * kept.
 */
#include "layout/document/core/document_shell.h"

namespace {
std::unique_ptr<DocumentShellService>& ShellSlot()
{
    static std::unique_ptr<DocumentShellService> service = std::make_unique<DocumentShellService>();
    return service;
}
} // namespace

void SetDocumentShellService(std::unique_ptr<DocumentShellService> service)
{
    ShellSlot() = service ? std::move(service) : std::make_unique<DocumentShellService>();
}

DocumentShellService& DocumentShell()
{
    return *ShellSlot();
}
