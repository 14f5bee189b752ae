// Tests of what the start-up does to a Windows process: the code page of the manifest, standard
// input in binary mode, and the console's code page left alone.
#include "frame/platform.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace frame {
namespace {

TEST(PlatformStart, TheManifestMakesTheCodePageUtf8) {
    // Every program and test program carries the manifest: argv, fopen and the rename all take
    // UTF-8 names then.
    EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
}

TEST(PlatformStart, PutsStandardInputIntoBinaryModeAndLeavesTheOtherStreams) {
    _setmode(_fileno(stdin), _O_TEXT);
    int argc = 1;
    char program[] = "prog";
    char* arguments[] = {program, nullptr};
    char** argv = arguments;
    const UINT code_page = GetConsoleOutputCP();
    prepare_process(argc, argv);
    ASSERT_EQ(argc, 1);
    EXPECT_STREQ(argv[0], "prog");
    EXPECT_EQ(argv[1], nullptr);
    // _setmode gives the mode it replaces.
    EXPECT_EQ(_setmode(_fileno(stdin), _O_BINARY), _O_BINARY);
    EXPECT_EQ(_setmode(_fileno(stdout), _O_TEXT), _O_TEXT) << "standard output keeps its text mode";
    EXPECT_EQ(_setmode(_fileno(stderr), _O_TEXT), _O_TEXT) << "standard error keeps its text mode";
    // Lines reach a console through its wide-character interface, so its code page stays as it was.
    EXPECT_EQ(GetConsoleOutputCP(), code_page);
}

}  // namespace
}  // namespace frame
