#pragma once
// The fixture of the point, signal and turntable tests: a document with a
// layer, a second document that reads back what the first wrote (a file of
// many object blocks, read as a layout reader reads it), and the panel in a
// headless ImGui window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <imgui.h>

#include "core/io/disk_file.h"
#include "layout/objects/base/file/object_chunks.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/object_test_document.h"
#include "support/file_bytes.h"
#include "support/imgui_harness/imgui_harness.h"
#include "support/track_layout.h"

namespace track_object_test {

class TrackObjectTest : public ::testing::Test {
protected:
    TrackObjectTest() : ui(700, 700)
    {
        layer = doc.AddLayer(1);
        readDoc.AddLayer(1);
    }
    ~TrackObjectTest() override
    {
        SetObjectScriptServices(nullptr);
        SetObjectPanelServices(nullptr);
    }

    // The same part in both documents.
    CKZRParts* AddPart(const std::vector<std::uint8_t>& blob)
    {
        readDoc.AddPart(kzr_test::ReadFixturePart(blob));
        return doc.AddPart(kzr_test::ReadFixturePart(blob));
    }

    template <typename T>
    T* Make(CKZRParts* part)
    {
        doc.BeginUndoGroup(10);
        CKZRData* object = doc.list.CreateObjectInTree(0, layer->id, part, 0);
        doc.EndUndoGroup();
        return dynamic_cast<T*>(object);
    }

    // Writes every object's block into one file and reads the file into the
    // second document, finishing the load as a layout reader does; the
    // loaded objects in the same order (null for one that did not come).
    std::vector<CKZRData*> RoundTrip(const std::vector<CKZRData*>& objects, const std::string& fileName)
    {
        const auto path = kzr_test::TestFile(fileName);
        {
            CDiskFile out;
            EXPECT_EQ(out.Create(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
            for (CKZRData* object : objects)
                EXPECT_EQ(WriteObjectBlock(out, *object), S_OK);
            EXPECT_EQ(out.Close(), S_OK);
        }
        std::vector<std::uint32_t> ids;
        for (CKZRData* object : objects)
            ids.push_back(object->id);
        return ReadFile(path, ids);
    }
    // Reads a file of object blocks into the second document; the objects
    // with the ids (null for one that did not come).
    std::vector<CKZRData*> ReadFile(const std::string& path, const std::vector<std::uint32_t>& ids)
    {
        CDiskFile in;
        EXPECT_EQ(in.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        CObjectBlockReader reader(readDoc.list, [this](std::uint32_t id) -> CKZRParts* {
            auto it = readDoc.parts.find(id);
            return it == readDoc.parts.end() ? nullptr : it->second.get();
        });
        EXPECT_EQ(reader.ReadAll(in), static_cast<int>(ids.size()));
        std::vector<CKZRData*> loaded;
        for (std::uint32_t id : ids) {
            CKZRData* o = readDoc.list.FindById(id);
            if (o)
                o->AfterLoad();
            loaded.push_back(o);
        }
        return loaded;
    }

    // The panel of one object in a window of the headless ImGui context.
    void ShowPanel(CKZRData* object)
    {
        ASSERT_TRUE(ui.UseProgramWidgets(16));
        panel = [object] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(680, 680));
            ImGui::Begin("construction");
            object->DrawPropertyPanel();
            ImGui::End();
        };
        ui.Frames(2, panel);
    }
    bool Shows(const char* text) const { return ui.FindText(text).has_value(); }
    // Opens the combo on the label's line and picks the item.
    void Choose(const char* label, const char* item)
    {
        ASSERT_TRUE(Shows(label)) << label << "\n" << ui.DrawnText();
        ui.Click(ui.LineStart(label, 20.0f), panel);
        ui.Frames(1, panel);
        ASSERT_TRUE(ui.ClickText(item, panel)) << item << "\n" << ui.DrawnText();
        ui.Frames(1, panel);
    }
    void Press(const char* text)
    {
        ASSERT_TRUE(ui.ClickText(text, panel)) << text << "\n" << ui.DrawnText();
        ui.Frames(1, panel);
    }

    TestTreeDocument doc;
    TestTreeDocument readDoc;
    CTreeContent* layer = nullptr;
    ImGuiHarness ui;
    ImGuiHarness::Draw panel;
};

} // namespace track_object_test
