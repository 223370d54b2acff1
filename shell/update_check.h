#pragma once
// The update check the main window runs in its start-up (the online
// services provide it; the composition root installs the maker). Without a
// maker, or when the maker has no update address, there is no update to
// look for and the start-up goes on.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct UpdateCheckProgress {
    int count = 0;
    std::int64_t index = 0;
    std::u16string fileName;
    std::int32_t size = 0;
    std::uint64_t received = 0;
    float fraction = 0.0f;
};

class UpdateCheckService {
public:
    virtual ~UpdateCheckService() = default;
    // True when a newer version is offered.
    virtual bool CheckForUpdate() = 0;
    // The same without waiting for the server: true when the request is
    // under way, and `wake` is called (on the transfer worker's thread) when
    // it ended; FinishCheck then gives CheckForUpdate's answer. False when
    // nothing is waited for, with the answer in `newer`. CancelCheck ends the
    // request at once: no update is offered.
    virtual bool BeginCheck(std::function<void()> wake, bool& newer)
    {
        newer = CheckForUpdate();
        return false;
    }
    virtual bool FinishCheck() { return false; }
    virtual void CancelCheck() {}
    // Bytes of the reply so far.
    virtual std::uint64_t GetCheckBytes() const { return 0; }
    // The confirmation box on the window; true on Yes.
    virtual bool AskUser(void* window) = 0;
    virtual void ResetProgress() = 0;
    // One step of the downloads; true when they are all handled.
    virtual bool Step(UpdateCheckProgress& progress) = 0;
    virtual bool AllVerified() const = 0;
    // Hands the update to the update helper; false when it cannot.
    virtual bool HandOver() = 0;
};

using UpdateCheckMaker = std::function<std::unique_ptr<UpdateCheckService>()>;
void SetUpdateCheckMaker(UpdateCheckMaker maker);
// Null when there is nothing to check.
std::unique_ptr<UpdateCheckService> MakeUpdateCheck();
// "Download Update [2](setup.exe) 1024/4096 (25per)": the item number from
// 1 and the percentage in the shortest form that reads back.
std::u16string FormatUpdateProgress(const UpdateCheckProgress& progress);
