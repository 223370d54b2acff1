#pragma once
// A layout for the scripting tests: the viewer tests' document (ATS points,
// cameras, trains of fixture cars) with the scripting services installed, a
// viewer clock the test sets, and helpers that give objects, cars and the
// layout a script text and run the scripts as the viewer start does.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "scripting/script.h"
#include "scripting/script_runtime.h"
#include "scripting/script_services.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {

class ScriptTest : public ViewerDocumentTest {
protected:
    ScriptTest()
    {
        InstallScripting();
        // The user's Python folders as the program start makes them.
        const std::filesystem::path lib = TestHome() / "python" / "Lib";
        std::filesystem::create_directories(lib / "site-packages");
        CAppBase::Get()->SetPythonFolders(platform::Utf8ToUtf16(lib.string() + "/"),
                                          platform::Utf8ToUtf16((lib / "site-packages").string() + "/"));
        document->SetRunClock([this] { return now; });
        runtime = &CScriptRuntime::Of(*document);
        runtime->SetKeyPressedTest([this](int key) { return key == keyDown; });
    }
    ~ScriptTest() override
    {
        runtime->Stop();
        // The document's scripts are deleted through the scripting services:
        // the document goes before they are taken away.
        if (world && !world->IsReleased())
            world->ViewerRelease();
        world.reset();
        document.reset();
        RemoveScripting();
    }

    CScript& ScriptOf(CKZRData& object, const std::string& text)
    {
        CScript* script = AsScript(object.GetOrCreateScript());
        EXPECT_NE(script, nullptr);
        script->text = text;
        return *script;
    }
    CScript& LayoutScript(const std::string& text)
    {
        auto* script = new CScript;
        script->Init(document->TakeNextScriptId(), document.get());
        script->text = text;
        document->SetLayoutScript(script);
        return *script;
    }
    CKZRData* ATS() { return At(atsPart.get(), Vec3d{0, 0, 0}); }
    // Start, scripts and "init", as the viewer start does.
    void Run()
    {
        ASSERT_EQ(runtime->Start(*document), S_OK) << runtime->Log();
        runtime->RunScripts();
        runtime->SendInitEvents();
    }
    // The log's entries as (source, message) pairs, the time stamps cut.
    struct Entry {
        std::string source;
        std::int32_t id;
        std::string message;
    };
    std::vector<Entry> Entries() const
    {
        static const std::regex head(R"(^\[\d+/\d+/\d+ \d+:\d+:\d+\]\[[0-9.]+s : ID (-?\d+)\] : )");
        std::vector<Entry> entries;
        const std::string& log = runtime->Log();
        std::size_t at = 0;
        while (at < log.size()) {
            std::size_t next = log.find("\n[", at);
            std::string entry = log.substr(at, next == std::string::npos ? std::string::npos : next - at);
            at = next == std::string::npos ? log.size() : next + 1;
            if (next == std::string::npos && !entry.empty() && entry.back() == '\n')
                entry.pop_back();
            std::smatch m;
            if (!std::regex_search(entry, m, head)) {
                entries.push_back({"?", 0, entry});
                continue;
            }
            std::string rest = entry.substr(static_cast<std::size_t>(m.length(0)));
            const std::size_t colon = rest.find(" : ");
            entries.push_back({rest.substr(0, colon), std::stoi(m[1]), rest.substr(colon + 3)});
        }
        return entries;
    }
    // The entries after the start-up lines, with the given source.
    std::vector<Entry> EntriesFrom(const std::string& source) const
    {
        std::vector<Entry> found;
        for (const Entry& e : Entries())
            if (e.source == source)
                found.push_back(e);
        return found;
    }

    // The messages scripts logged with kzrapi.LOG(text).
    std::vector<std::string> Logged() const
    {
        std::vector<std::string> out;
        for (const Entry& e : EntriesFrom("string"))
            out.push_back(e.message);
        return out;
    }

    double now = 0.0;
    int keyDown = -1;
    CScriptRuntime* runtime = nullptr;
};

} // namespace kzr_test
