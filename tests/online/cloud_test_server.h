#pragma once
// The local server as the cloud endpoint: its address in the settings, the
// accounts and answers it gives in its configuration file, the commands it
// received (unscrambled) read back in order.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/app/app_settings.h"
#include "core/io/registry_settings.h"
#include "online_test_server.h"
#include "platform/windows/message_box.h"
#include "support/file_bytes.h"

class CloudServerTest : public OnlineServerTest {
protected:
    void SetUp() override
    {
        OnlineServerTest::SetUp();
        std::filesystem::remove_all(std::filesystem::path(m_server.Root()) / "kzrserv");
        RegWriteWString(kAppSettingsSubKey, u"NetCloudUrl", Https("/"));
        for (const char16_t* name : {u"CLOUDAutoLOG", u"CLOUDAcc", u"CLOUDPsw"})
            RegWriteString(kAppSettingsSubKey, name, u"");
        RegWriteDword(kAppSettingsSubKey, u"CLOUDAutoLOG", 0);
        Configure(R"({"accounts": {"a&b": "5f4dcc3b5aa765d61d8327deb882cf99"}})"); // "password"
        s_boxes.clear();
        CaptureMessageBoxes();
    }
    // The boxes go to s_boxes (again: the window layer puts its own in
    // place when it starts).
    static void CaptureMessageBoxes()
    {
        platform::SetMessageBoxFunction([](const void*, std::u16string_view text, std::u16string_view, unsigned type) {
            s_boxes.emplace_back(text);
            return type == platform::MB_YESNO ? s_answer : platform::IDOK;
        });
    }
    void TearDown() override { platform::SetMessageBoxFunction(nullptr); }

    void Configure(const std::string& json) { ASSERT_TRUE(m_server.PutFile("kzrserv.json", json)); }

    // The commands the server received, in order.
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> out;
        const std::filesystem::path folder = std::filesystem::path(m_server.Root()) / "kzrserv";
        for (int n = 0;; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "req-%03d.bin", n);
            if (!std::filesystem::exists(folder / name))
                break;
            out.push_back(kzr_test::ReadFileBytes(folder / name));
        }
        return out;
    }

    static inline std::vector<std::u16string> s_boxes;
    static inline int s_answer = platform::IDYES;
};
