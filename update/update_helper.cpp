// The update helper's steps.
#include "update/update_helper.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/app/app_settings.h"
#include "core/io/registry_settings.h"
#include "core/math/md5.h"
#include "platform/encoding/utf.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/system/process.h"
#include "platform/system/single_instance.h"

namespace {

// This is 1 GiB (1073741824 bytes). It is the limit handed to the package read, and any read
// result other than Ok makes CheckPackage report Missing.
constexpr std::uint64_t kMaxPackageBytes = 1ull << 30;

// A value that is not there reads as an empty string, so callers test for empty to find a missing
// one.
std::u16string HandOverValue(const char16_t* name)
{
    return RegReadWString(kUpdateHandOverSubKey, name, u"");
}

// A process id: decimal digits only, not 0.
bool ParsePid(const std::u16string& text, int& pid)
{
    // Nine digits at most keep the sum below within an int: 999999999 fits, while ten digits could
    // overflow.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
        return false;
    pid = 0;
    for (char16_t c : text)
        pid = pid * 10 + (c - u'0');
    // Leading zeros are accepted, so "012" gives 12, but "0" and "000" end as 0 and are refused.
    return pid > 0;
}

// Upper-case digits are refused as well.
bool IsMd5Text(const std::u16string& text)
{
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char16_t c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

enum class PackageCheck { Good, Missing, Mismatch };

// The whole file is held in memory for the digest. Missing also covers a file that exists but
// could not be read, and the digest comparison is exact text.
PackageCheck CheckPackage(const std::u16string& path, const std::u16string& md5)
{
    std::vector<std::uint8_t> bytes;
    if (!platform::IsRegularFile(path) ||
        platform::ReadWholeFile(path, bytes, kMaxPackageBytes) != platform::ReadFileResult::Ok)
        return PackageCheck::Missing;
    MD5 digest(bytes.data(), bytes.size());
    return md5 == digest.hexdigest_w() ? PackageCheck::Good : PackageCheck::Mismatch;
}

bool StartDetached(const std::u16string& program)
{
    return platform::StartProgram({platform::ToNativePath(program)}, true, nullptr);
}

} // namespace

// The order of the steps decides both the exit code and what must be undone. Up to the close
// request a failure just returns, because the program is still running. Once it has gone, the
// failure paths have to start it again before they return.
int RunUpdateHelper(const UpdateHelperSetup& setup)
{
    const auto write = [&](const char* line) {
        if (setup.write)
            setup.write(line);
    };

    const std::u16string setupPath = HandOverValue(u"path_setup");
    if (setupPath.empty()) {
        write("setup path error\n");
        return -6;
    }
    const std::u16string programPath = HandOverValue(u"path_kzrqj");
    if (programPath.empty()) {
        write("kzrqj path error\n");
        return -5;
    }
    int pid = 0;
    const std::u16string socket = HandOverValue(u"kzrqj_socket");
    if (!ParsePid(HandOverValue(u"kzrqj_pid"), pid) || socket.empty()) {
        write("kzrqj hwnd error\n");
        return -4;
    }

    // Before the program is asked anything: the package is there and is
    // the one the update list named, and the installer can run.
    const std::u16string md5 = HandOverValue(u"setup_md5");
    PackageCheck firstCheck = CheckPackage(setupPath, md5);
    // A matching text still has to have the form of a digest. A package already found Missing
    // keeps that result, so it ends in -3 and not in -9.
    if (firstCheck == PackageCheck::Good && !IsMd5Text(md5))
        firstCheck = PackageCheck::Mismatch;
    // This comes before the mismatch branch: with no installer the result is -3 and the package
    // stays on disk, even if its digest is wrong.
    if (firstCheck == PackageCheck::Missing || !platform::IsRegularFile(setup.installer)) {
        write("setup process error\n");
        return -3;
    }
    if (firstCheck == PackageCheck::Mismatch) {
        platform::RemoveFile(setupPath);
        write("setup check error\n");
        return -9;
    }

    // The process must be the program the hand-over names, and must be the
    // one listening on its socket.
    if (platform::ProcessProgramFile(pid) != platform::ToNativePath(programPath)) {
        write("kzrqj process error\n");
        return -8;
    }
    // The process id goes along with the request so that a different listener is told apart from a
    // refusal. Only the answer 1 is taken as consent.
    const int answer = platform::SendInstanceRequest(socket.c_str(), u"close", pid, setup.closeAnswerMs);
    if (answer == platform::kInstanceWrongProcess || answer == platform::kInstanceNobodyListens) {
        write("kzrqj process error\n");
        return -8;
    }
    // The wait runs only after consent. Agreeing is not enough: the process must really be gone
    // before its files are replaced.
    if (answer != 1 || !platform::WaitProcessGone(pid, setup.closeEndMs)) {
        write("kzrqj close refused\n");
        return -7;
    }
    write("kzrqj close signal\n");

    // From here on the program is closed: whatever happens, it is started
    // again. Checked once more right before the installer reads it.
    const PackageCheck lastCheck = CheckPackage(setupPath, md5);
    if (lastCheck != PackageCheck::Good) {
        platform::RemoveFile(setupPath);
        write(lastCheck == PackageCheck::Missing ? "setup process error\n" : "setup check error\n");
        StartDetached(programPath);
        return lastCheck == PackageCheck::Missing ? -3 : -9;
    }
    // Filled in by StartProgram and needed by WaitProgram below. The package is passed to the
    // installer as its argument.
    int installer = 0;
    if (!platform::StartProgram({platform::ToNativePath(setup.installer), platform::ToNativePath(setupPath)}, false,
                                &installer)) {
        write("setup process error\n");
        StartDetached(programPath);
        return -3;
    }
    write("start up setup-process\n");
    int exitCode = 0;
    // The package is not deleted here or after a cancelled installation, unlike after a failed
    // digest check.
    if (!platform::WaitProgram(installer, setup.installMs, exitCode)) {
        StartDetached(programPath);
        return -10;
    }
    if (exitCode != 0) {
        write("setup cancel\n");
        StartDetached(programPath);
        return -11;
    }
    write("setup closed\n");
    platform::RemoveFile(setupPath);

    // The new version lives where the installer recorded it; a program that
    // was not installed by it starts from where it ran.
    std::u16string restart = programPath;
    // The file name is appended directly, so the recorded path must end with a separator.
    // Otherwise the file test fails and the old program path is used.
    const std::u16string installed = RegReadWString(kAppSettingsSubKey, u"InstPath", u"");
    if (!installed.empty() && platform::IsRegularFile(installed + u"KZRQJ"))
        restart = installed + u"KZRQJ";
    if (!StartDetached(restart))
        return -1;
    write("restart\n");
    return 0;
}
