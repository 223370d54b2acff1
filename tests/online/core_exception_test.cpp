// Exception texts with their source location and call stack.
#include "online/core_exception.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

// Outside the unnamed namespace, so the symbol table names it.
[[noreturn]] __attribute__((noinline)) void ThrowUnknownTag()
{
    // The arguments are message, file, function and line, yet the text checked below orders them
    // as message, function, file, line. The 412 is a plain literal and has nothing to do with the
    // position of this statement.
    throw exception::CoreException("load_packlist skip", "online/package_list.cpp", "CKZRQJ2025Package::load_packlist",
                                   412);
}

namespace {

// Builds an exception at the bottom of depth + 1 nested calls and hands its text back up. Nothing
// is thrown. The noinline attribute keeps the levels as real calls for the stack walk to find.
__attribute__((noinline)) std::string Recurse(int depth)
{
    if (depth == 0) {
        exception::CoreException e("deep", "f.cpp", "Deep", 1);
        return e.what();
    }
    std::string text = Recurse(depth - 1);
    return text;
}

std::vector<std::string> FrameLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // A search from position 0 can only match at the start, so this is a prefix test. The two
        // header lines start with "[" and are left out.
        if (line.rfind("  ", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

TEST(CoreException, TextCarriesMessageLocationAndStack)
{
    try {
        ThrowUnknownTag();
    } catch (const std::exception& e) {
        const std::string text = e.what();
        // Only the start is compared, because the frames after it differ from build to build.
        EXPECT_EQ(text.rfind("[Application Error]load_packlist skip : CKZRQJ2025Package::load_packlist : "
                             "online/package_list.cpp- 412\n[Stack Traces] : \n",
                             0),
                  0u)
            << text;
        EXPECT_EQ(text.back(), '\n');
        const std::vector<std::string> frames = FrameLines(text);
        ASSERT_FALSE(frames.empty());
        const std::regex frame("  [0-9a-f]{16} \\| .+");
        for (const std::string& line : frames)
            EXPECT_TRUE(std::regex_match(line, frame)) << line;
        // The constructor's caller is among the named frames.
        EXPECT_NE(text.find("ThrowUnknownTag"), std::string::npos) << text;
    }
}

TEST(CoreException, WithoutLocationTheMessageAlone)
{
    // Without a location what() is the bare message. The prefix and stack appear only in
    // GetFullText(), here with a space after the bracket that the located form lacks.
    const exception::CoreException e("LoadLocalPackList EOD");
    EXPECT_STREQ(e.what(), "LoadLocalPackList EOD");
    EXPECT_EQ(e.GetFullText().rfind("[Application Error] LoadLocalPackList EOD\n[Stack Traces] : \n", 0), 0u);

    const exception::ExceptionBase base("msg", "a.cpp", "F", 9);
    EXPECT_STREQ(base.what(), "msg @ F[a.cpp: L.9]");
    const exception::CoreException copy = exception::CoreException("m", "b.cpp", "G", 3);
    const exception::CoreException again = copy;
    EXPECT_STREQ(again.what(), copy.what());
    EXPECT_EQ(again.GetLocation().line, 3);
}

TEST(CoreException, DeepStackGivesAtMost256Frames)
{
    // 401 nested calls are more than the cap, so the count must land on exactly 256.
    const std::string text = Recurse(400);
    EXPECT_EQ(FrameLines(text).size(), 256u);
}

} // namespace
