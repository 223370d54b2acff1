#pragma once
// The application object's documents as layout documents. The application
// object keeps its document list knowing each only as a `CAppDocument`; the
// documents in it are made by the factory CKZRDocument::RegisterWithApp
// installs, and these give them back as what they are. Each returns null
// where the application object's own operation does.
class CAppBase;
class CAppDocument;
class CKZRDocument;

CKZRDocument* AsKZRDocument(CAppDocument* document);
CKZRDocument* NewDocument(CAppBase& app);
CKZRDocument* AddDocument(CAppBase& app);
CKZRDocument* GetClipDocument(const CAppBase& app);
CKZRDocument* GetCurrentDocument(const CAppBase& app);
CKZRDocument* FindDocument(const CAppBase& app, int documentNumber);
