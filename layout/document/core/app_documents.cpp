/*
 * Asks the application object for a document and passes the answer through one checked cast,
 * AsKZRDocument. A document of any other class therefore comes back as null, just like no
 * document, and callers must test for it.
 */
#include "layout/document/core/app_documents.h"

#include "core/app/app_base.h"
#include "layout/document/core/document.h"

CKZRDocument* AsKZRDocument(CAppDocument* document)
{
    return dynamic_cast<CKZRDocument*>(document);
}

CKZRDocument* NewDocument(CAppBase& app)
{
    return AsKZRDocument(app.NewDocument());
}

CKZRDocument* AddDocument(CAppBase& app)
{
    return AsKZRDocument(app.AddDocument());
}

CKZRDocument* GetClipDocument(const CAppBase& app)
{
    return AsKZRDocument(app.GetClipDocument());
}

CKZRDocument* GetCurrentDocument(const CAppBase& app)
{
    return AsKZRDocument(app.GetCurrentDocument());
}

CKZRDocument* FindDocument(const CAppBase& app, int documentNumber)
{
    return AsKZRDocument(app.FindDocument(documentNumber));
}
