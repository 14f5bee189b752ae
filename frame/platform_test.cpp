// Tests of the frame's Windows calls: what the start-up does to the process (the code page of the
// manifest, standard input in binary mode, the console's code page left alone), the opening that
// lets other programs rename a file being read, "/?", and the names that files have on disk.
#include "frame/platform.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support/files.hpp"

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

TEST(PlatformCalls, AFileBeingReadCanBeRenamedAndRemovedByAnotherProgram) {
    tests::temp_dir dir;
    const std::filesystem::path file = dir.path() / "photo.jpg";
    tests::write_file(file, "0123456789");
    std::FILE* stream = operand_opened(file.string().c_str());
    ASSERT_NE(stream, nullptr);
    char first[4] = {};
    ASSERT_EQ(std::fread(first, 1, 4, stream), 4u);
    const std::filesystem::path moved = dir.path() / "moved.jpg";
    EXPECT_TRUE(MoveFileExW(file.wstring().c_str(), moved.wstring().c_str(), 0)) << GetLastError();
    char rest[8] = {};
    EXPECT_EQ(std::fread(rest, 1, sizeof rest, stream), 6u) << "the stream reads on after the rename";
    EXPECT_EQ(std::string(rest, 6), "456789");
    EXPECT_EQ(tests::read_file(moved), "0123456789");
    EXPECT_TRUE(DeleteFileW(moved.wstring().c_str())) << GetLastError();
    std::fclose(stream);
    EXPECT_FALSE(std::filesystem::exists(moved));
}

TEST(PlatformCalls, OnlySlashQuestionMarkAsksForTheUsage) {
    EXPECT_TRUE(is_help_request("/?"));
    for (const char* argument : {"/?x", "-?", "/", "?", "\\?", "/h", ""}) {
        SCOPED_TRACE(argument);
        EXPECT_FALSE(is_help_request(argument));
    }
}

TEST(PlatformCalls, GivesTheNameAFileHasInItsFolder) {
    tests::temp_dir dir;
    std::filesystem::create_directory(dir.path() / "Sub");
    tests::write_file(dir.path() / "Sub" / std::filesystem::path(u8"\u00e9t\u00e9.JPG"), "x");
    tests::write_file(dir.path() / "Holiday Photograph One.jpeg", "x");
    wchar_t short_path[MAX_PATH];
    const std::wstring long_path = (dir.path() / "Holiday Photograph One.jpeg").wstring();
    ASSERT_GT(GetShortPathNameW(long_path.c_str(), short_path, MAX_PATH), 0u);
    const std::string short_name = std::filesystem::path(short_path).filename().string();
    ASSERT_NE(short_name, "Holiday Photograph One.jpeg");
    const std::string sub = dir.path().string() + "\\sub\\";
    struct row {
        const char* label;
        std::string path;
        std::size_t name_part;  // where the name part begins in path
        const char* found;      // nullptr: the name part itself, not a copy
    };
    const row rows[] = {
        {"another letter case", sub + "\xc3\x89T\xc3\x89.jpg", sub.size(), "\xc3\xa9t\xc3\xa9.JPG"},
        {"the name as on disk", sub + "\xc3\xa9t\xc3\xa9.JPG", sub.size(), nullptr},
        {"a short name", dir.path().string() + "\\" + short_name, dir.path().string().size() + 1,
         "Holiday Photograph One.jpeg"},
        {"no such file", sub + "none.jpg", sub.size(), nullptr},
        {"a pattern", sub + "*.jpg", sub.size(), nullptr},
        // The "?" of the prefix that hands a path to the file system as it is makes no pattern.
        {"a short name behind \\\\?\\", "\\\\?\\" + dir.path().string() + "\\" + short_name,
         dir.path().string().size() + 5, "Holiday Photograph One.jpeg"},
        {"another letter case behind \\\\?\\", "\\\\?\\" + sub + "\xc3\x89T\xc3\x89.jpg", sub.size() + 4,
         "\xc3\xa9t\xc3\xa9.JPG"},
        {"a pattern behind \\\\?\\", "\\\\?\\" + sub + "*.jpg", sub.size() + 4, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        char buffer[name_on_disk_size];
        const char* name_part = r.path.c_str() + r.name_part;
        const char* found = name_on_disk(r.path.c_str(), name_part, buffer);
        if (r.found == nullptr) {
            EXPECT_EQ(found, name_part);
        } else {
            EXPECT_STREQ(found, r.found);
        }
    }
}

}  // namespace
}  // namespace frame
