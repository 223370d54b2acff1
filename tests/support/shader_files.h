#pragma once
// The GLSL source of a shader of the source tree, found by its resource name
// the way the resource package's build list maps it (several names may share
// one file); a name the list does not hold is read from shaders/<name>.glsl.
// Tests and benchmarks compile shaders from these sources instead of the
// built package. KZR_SOURCE_DIR is the source tree's root.
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>

#include "platform/encoding/utf.h"

namespace kzr_test {

inline bool ReadSourceShader(const std::u16string& name, std::string& text)
{
    text.clear();
    const std::string resources = std::string(KZR_SOURCE_DIR) + "/resources/";
    const std::string wanted = platform::Utf16ToUtf8(name);
    std::string file = "shaders/" + wanted + ".glsl";
    std::ifstream list(resources + "kzrqj_r100.txt");
    for (std::string line; std::getline(list, line);) {
        std::istringstream words(line);
        std::string kind, id, path;
        if (words >> kind >> id >> std::quoted(path) && kind == "UTF8" && id == wanted) {
            file = path;
            break;
        }
    }
    std::ifstream in(resources + file);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return !text.empty();
}

} // namespace kzr_test
