// A stand-in for the main program in the installer and update tests: it
// carries a version block, answers --version from it, and can listen on the
// single-instance socket and answer the update helper's close request.
//
//   fake_kzrqj --version                       "KZRQJ <ProductVersion>"
//   fake_kzrqj --listen <name> [--refuse]      listens until asked to close
//                                              (answers 2 with --refuse)
//   fake_kzrqj                                 notes a start and ends
//
// Every start is appended to the file $KZR_FAKE_MARKER when it is set.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/io/version_info.h"
#include "platform/encoding/utf.h"
#include "platform/system/process.h"
#include "platform/system/single_instance.h"
#include "platform/windows/window.h"

namespace {

void NoteStart(const char* how)
{
    const char* marker = std::getenv("KZR_FAKE_MARKER");
    if (!marker || !*marker)
        return;
    if (FILE* f = std::fopen(marker, "a")) {
        std::fprintf(f, "%s %s\n", how, platform::ProcessProgramFile(platform::CurrentProcessId()).c_str());
        std::fclose(f);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        CVersionInfo info;
        const char16_t* version = info.Load(nullptr) == 0 ? info.GetString(u"ProductVersion", 1200, 0x0411, nullptr)
                                                          : nullptr;
        std::printf("KZRQJ %s\n", version ? platform::Utf16ToUtf8(version).c_str() : "?");
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--listen") == 0) {
        const std::u16string name = platform::Utf8ToUtf16(argv[2]);
        const bool refuse = argc >= 4 && std::strcmp(argv[3], "--refuse") == 0;
        if (!platform::ListenForInstanceMessages(name.c_str(), [](const std::u16string&) {}))
            return 3;
        platform::SetInstanceRequestHandler([refuse](const std::u16string& request) {
            if (request != u"close")
                return 0;
            if (refuse)
                return 2;
            platform::PostQuitMessage(0);
            return 1;
        });
        NoteStart("listening");
        std::printf("listening\n");
        std::fflush(stdout);
        const int code = platform::RunMessageLoop(nullptr, [] { platform::WaitMessage(); });
        platform::StopListeningForInstanceMessages();
        NoteStart("closed");
        return code;
    }
    NoteStart("started");
    return 0;
}
