#pragma once
// The local test server with the program's server settings pointing at it:
// its certificates trusted, no proxy.
#include <gtest/gtest.h>

#include "core/app/app_settings.h"
#include "core/io/registry_settings.h"
#include "platform/encoding/utf.h"
#include "support/http_test_server.h"
#include "support/test_home.h"

class OnlineServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start((kzr_test::TestHome() / "www").string()));
        RegWriteWString(kAppSettingsSubKey, u"NetCaFile", platform::Utf8ToUtf16(m_server.CaFile()));
        RegWriteWString(kAppSettingsSubKey, u"NetProxy", u"direct");
    }

    std::u16string Https(const std::string& path) const { return platform::Utf8ToUtf16(m_server.HttpsUrl(path)); }

    kzr_test::LocalHttpServer m_server;
};
