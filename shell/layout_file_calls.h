#pragma once
// The main window's calls into the layout file: read a file into a document
// prepared for loading, and write a document to a path.
#include <string>

#include "core/result.h"

class CKZRDocument;

// 0, or a code from -1 to -6 whose message the main window shows.
int ReadLayoutFileInto(CKZRDocument& document, const std::u16string& path);
// 0, or E_FAIL with the old file (if any) kept.
HRESULT WriteLayoutFileFrom(CKZRDocument& document, const std::u16string& path);
