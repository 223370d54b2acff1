#pragma once
// What the application object needs of a layout document. The document
// itself lives in the layout document subsystem, above this one; it derives
// from `CAppDocument`, that subsystem registers a factory with the
// application object at start-up and gives its callers the document typed
// as its own class. Until the factory is registered, the application object
// cannot make documents and says so by returning null.
#include <functional>
#include <string_view>

#include "core/base/link_tree.h"

class CAppDocument : public CLinkTree {
public:
    // The number that identifies the document for the whole run.
    virtual int GetDocumentNumber() const = 0;
    // The layout file path; empty for a layout that was never saved.
    virtual std::u16string_view GetLayoutPath() const = 0;
    // Turns a constructed document into a new empty layout.
    virtual void NewLayout() = 0;
    // Turns a constructed document into the hidden clipboard document.
    virtual void InitClipboard() = 0;
};

// Constructs a document (numbered from the program-wide counter); never null
// once registered.
using DocumentFactory = std::function<CAppDocument*()>;
