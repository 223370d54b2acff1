// Entry point of KZRQJ: the information options, the arguments, the
// composition root and the entry routine of the window framework; what the
// shutdown wrote is reported on the way out.
#include <string>
#include <vector>

#include "app/composition_root.h"
#include "app/startup_report.h"
#include "core/app/app_base.h"
#include "platform/encoding/utf.h"
#include "shell/program_entry.h"

int main(int argc, char** argv)
{
    if (const int status = AnswerInfoOption(argc, argv); status >= 0)
        return status;
    if (const int status = CheckDisplay(); status >= 0)
        return status;

    std::vector<std::u16string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(platform::Utf8ToUtf16(argv[i]));

    ProgramEntryHooks hooks;
    hooks.installServices = [] { InstallServices(); };
    hooks.openBootLog = [] { return OpenDataFolderAndBootLog(); };
    hooks.startUpComplete = [] { LogEmptyServiceSlots(); };
    hooks.reportShutdown = [] {
        CAppBase* app = CAppBase::Get();
        bool written = ReportShutdownWrite(app->GetBrushFileWrite(), "brush presets", CAppBase::BrushFilePath());
        written = ReportShutdownWrite(app->GetHistoryFileWrite(), "history", CAppBase::HistoryFilePath()) && written;
        return written;
    };
    return RunProgramEntry(args, hooks);
}
