#pragma once
// The view a document is shown in, as the document keeps it: which view is
// attached, nothing to call. The editor's document view takes the role on.
class CDocumentViewRole {
protected:
    CDocumentViewRole() = default;
    ~CDocumentViewRole() = default;
};
