// QJUpdate, the update helper the main program starts once an update is
// downloaded: no arguments, no window; its steps go to standard output and
// its result is its exit status (see update/update_helper.h).
#include <cstdio>

#include "platform/paths.h"
#include "update/update_helper.h"

int main()
{
    UpdateHelperSetup setup;
    setup.installer = platform::ProgramFolder() + u"kzrqj_setup";
    setup.write = [](const char* line) {
        std::fputs(line, stdout);
        std::fflush(stdout);
    };
    return RunUpdateHelper(setup);
}
