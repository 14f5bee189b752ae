// A Windows program that the whole-program tests run beside stampix under the launcher, to do
// what only a Windows program can: hold a file open, give a short 8.3 name, read a version.
//
// Usage: windows_probe hold FILE READY RELEASE   opens FILE for reading, shared for reading and
//                                                 writing only, makes the file READY, and keeps
//                                                 FILE open until RELEASE exists (60 s at most)
//        windows_probe short FILE                writes the short name of FILE's path
//        windows_probe version PROGRAM           writes the version information of PROGRAM
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 1 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    return result;
}

bool exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

int hold(const wchar_t* file, const wchar_t* ready, const wchar_t* release) {
    const HANDLE held =
        CreateFileW(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 2;
    const HANDLE marker = CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (marker == INVALID_HANDLE_VALUE) return 2;
    CloseHandle(marker);
    for (int wait = 0; wait < 6000 && !exists(release); ++wait) Sleep(10);
    CloseHandle(held);
    return 0;
}

int short_name(const wchar_t* file) {
    wchar_t shortened[MAX_PATH];
    const DWORD length = GetShortPathNameW(file, shortened, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 2;
    std::fputs(utf8(shortened).c_str(), stdout);
    return 0;
}

int version(const wchar_t* program) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program, &ignored);
    if (size == 0) return 2;
    std::vector<char> data(size);
    if (!GetFileVersionInfoW(program, 0, size, data.data())) return 2;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr)
        return 2;
    std::printf("file %u.%u.%u.%u product %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
                LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS),
                HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
    for (const wchar_t* key :
         {L"ProductName", L"ProductVersion", L"FileDescription", L"FileVersion", L"OriginalFilename"}) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
        wchar_t* value = nullptr;
        if (!VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) continue;
        std::printf("%s: %s\n", utf8(key).c_str(), utf8(value).c_str());
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 5 && std::wcscmp(argv[1], L"hold") == 0) return hold(argv[2], argv[3], argv[4]);
    if (argc == 3 && std::wcscmp(argv[1], L"short") == 0) return short_name(argv[2]);
    if (argc == 3 && std::wcscmp(argv[1], L"version") == 0) return version(argv[2]);
    std::fputs("usage: windows_probe hold FILE READY RELEASE | short FILE | version PROGRAM\n", stderr);
    return 1;
}
