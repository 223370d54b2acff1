/*
 * Points the boot log at a file under the test home on construction and reads that file from the
 * start at each query, so the object must exist before the code under test logs, and a query shows
 * what has reached the file by then.
 */
#pragma once
// The boot log written to a file of the test, and its lines read back.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/app_log.h"
#include "platform/encoding/utf.h"
#include "support/test_home.h"

class BootLogCapture {
public:
    BootLogCapture() : m_path((kzr_test::TestHome() / "boot.log").string())
    {
        BootLog().Open(platform::Utf8ToUtf16(m_path).c_str(), true, 7, false);
    }

    std::vector<std::string> Lines() const
    {
        std::ifstream in(m_path, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    // Compares whole lines without their line ends; a part of a line is no match.
    bool Has(const std::string& line) const
    {
        for (const std::string& l : Lines()) {
            if (l == line)
                return true;
        }
        return false;
    }

    std::string All() const
    {
        std::string text;
        for (const std::string& l : Lines())
            text += l + "\n";
        return text;
    }

private:
    std::string m_path;
};
