// The composition root: every built slot is filled by InstallServices, the
// slots still empty are logged by name, and the filled ones reach the
// services they name (shader sources from the resource package, the save
// dialog of the language template).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/composition_root.h"
#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/text/language_template.h"
#include "platform/encoding/utf.h"
#include "platform/windows/file_dialog.h"
#include "render/shader_source.h"
#include "support/program_package_scope.h"

namespace {

// Each test calls InstallServices itself and then follows the slots to their effect: the slot
// table and the boot log, a shader lookup, or a request to the save dialog. The fixture destroys
// the CAppBase instance before and after each test, so no test here works on an application object
// left by another.
class CompositionRootTest : public ::testing::Test {
protected:
    void SetUp() override { CAppBase::DestroyInstance(); }
    void TearDown() override
    {
        // The function set by the export test holds references to that test's locals, which are
        // gone by now, so it must not stay installed.
        platform::SetFileDialogFunction(nullptr);
        CAppBase::DestroyInstance();
    }
};

TEST_F(CompositionRootTest, BuiltSlotsAreFilledAndEmptyOnesAreLoggedByName)
{
    for (const ServiceSlotState& s : ServiceSlots()) {
        if (s.name == u"parts catalogue" || s.name == u"file dialogs" || s.name == u"package manager") {
            EXPECT_FALSE(s.filled) << platform::Utf16ToUtf8(s.name);
        }
    }
    InstallServices();
    int empty = 0;
    for (const ServiceSlotState& s : ServiceSlots()) {
        const bool notBuilt = s.owner.find(u"not built") != std::u16string::npos;
        // The main window fills its slot at its first start-up stage.
        if (s.name == u"main window" || notBuilt)
            EXPECT_FALSE(s.filled) << platform::Utf16ToUtf8(s.name);
        else {
            EXPECT_TRUE(s.filled) << platform::Utf16ToUtf8(s.name);
        }
        // Counted here to be compared below with what LogEmptyServiceSlots returns; the main
        // window alone makes it at least 1.
        empty += s.filled ? 0 : 1;
    }
    EXPECT_GE(empty, 1);

    std::filesystem::create_directories(std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "oteran");
    BootLog().Open(u"root_test.log", true, CAppLog::kLocationAppData, false);
    // The log must already be open, because the checks below read these lines back from its file.
    EXPECT_EQ(LogEmptyServiceSlots(), empty);
    std::ifstream in(platform::Utf16ToUtf8(BootLog().GetPath()));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("service slot empty: cloud session"), std::string::npos);
    EXPECT_NE(text.str().find("service slot empty: main window (window framework)"), std::string::npos);
    EXPECT_EQ(text.str().find("service slot empty: shader sources"), std::string::npos);
}

TEST_F(CompositionRootTest, ShaderSourcesComeFromTheResourcePackage)
{
    std::string text;
    InstallServices();
    kzr_test::ProgramPackageScope package;
    // Without the package the lookups below would prove nothing, so the test stops here.
    ASSERT_TRUE(package.Loaded());
    ASSERT_TRUE(FindShaderSource(u"LINE_PSH", text));
    EXPECT_NE(text.find("#version"), std::string::npos);
    EXPECT_FALSE(FindShaderSource(u"NO_SUCH_SHADER", text));
}

TEST_F(CompositionRootTest, LanguageTemplateExportAsksThroughTheSaveDialog)
{
    InstallServices();
    int asked = 0;
    platform::FileDialogRequest seen;
    // Returning false stands for a user who cancels, so the export must report false too; the
    // request is copied for the checks after the call.
    platform::SetFileDialogFunction([&](const platform::FileDialogRequest& r, std::u16string&) {
        ++asked;
        seen = r;
        return false;
    });
    CollectLanguageSourceTexts();
    EXPECT_FALSE(ExportLanguageTemplate(nullptr));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(seen.save);
    EXPECT_EQ(seen.defaultExtension, u"xml");
}

} // namespace
