#pragma once
// The layout document lives in a higher subsystem; the core tests stand in
// a small one of their own so the application object's document list can be
// driven. One definition for the whole test binary.
#include <string>
#include <string_view>

#include "core/app/app_document.h"

class CStubDocument : public CAppDocument {
public:
    explicit CStubDocument(int number, int* deleted) : m_number(number), m_deleted(deleted) {}
    ~CStubDocument() override { ++*m_deleted; }
    int GetDocumentNumber() const override { return m_number; }
    std::u16string_view GetLayoutPath() const override { return m_path; }
    void NewLayout() override { m_newLayout = true; }
    void InitClipboard() override { m_clipboard = true; }

    int m_number;
    int* m_deleted;
    std::u16string m_path;
    bool m_newLayout = false;
    bool m_clipboard = false;
};

// The application object's document as the stand-in every document of the
// test binary is.
inline CStubDocument* AsStub(CAppDocument* document)
{
    return static_cast<CStubDocument*>(document);
}
