/*
 * Sets up a document whose object list resolves id 500 to one part built in memory, so that tests
 * need no part files. The resolver is in place before NewLayout, and the list's first object is
 * kept as the layer to create under. The list and layer pointers belong to the document and dangle
 * once it is reset.
 */
#pragma once
// A new layout document with the layout object model's list and one part
// template (an 80 x 80 square) to make objects from.
#include <gtest/gtest.h>

#include <memory>

#include "core/image/line2d_mesh.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/parts/parts.h"

namespace kzr_test {

class DocumentObjectsTest : public ::testing::Test {
protected:
    DocumentObjectsTest()
    {
        part.partId = 500;
        part.outline = std::make_unique<CLine2DMesh>();
        part.outline->CreateLines(4);
        const Line2DColour white;
        part.outline->AddRect({-40, -40}, {40, 40}, white, white);
        document = std::make_unique<CKZRDocument>();
        list = document->GetObjectList();
        list->SetPartResolver([this](std::uint32_t partId) { return partId == part.partId ? &part : nullptr; });
        document->NewLayout();
        layer = list->GetFirst();
    }
    // Objects count as uses of part, so the document is destroyed while part still exists.
    ~DocumentObjectsTest() override { document.reset(); }

    CKZRData* Make(std::uint32_t parentId)
    {
        CUndoGroupScope group(&document->Undo(), 10);
        return list->CreateObjectInTree(0, parentId, &part, 0);
    }

    CKZRParts part;
    std::unique_ptr<CKZRDocument> document;
    CKZRDataList* list = nullptr;
    CKZRData* layer = nullptr;
};

} // namespace kzr_test
