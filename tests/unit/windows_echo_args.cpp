// A stand-in program for the Windows tests: writes its raw command line and
// the arguments the C runtime parsed from it, each followed by a NUL, to
// the file that RANKWISE_ECHO_FILE names (when that is set).
#include "windows_text.h"

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    wchar_t path[32768];
    DWORD n = GetEnvironmentVariableW(L"RANKWISE_ECHO_FILE", path, 32768);
    if (n == 0 || n >= 32768) return 0;
    std::string out = wintext::narrow(GetCommandLineW());
    out += '\0';
    for (int i = 0; i < argc; ++i) {
        out += wintext::narrow(argv[i]);
        out += '\0';
    }
    // Written under another name and renamed, so a reader never sees half.
    std::wstring tmp = std::wstring(path) + L".tmp";
    HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    DWORD wrote = 0;
    WriteFile(h, out.data(), static_cast<DWORD>(out.size()), &wrote, nullptr);
    CloseHandle(h);
    return MoveFileExW(tmp.c_str(), path, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
