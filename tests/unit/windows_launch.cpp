// Runs a program with a changed environment, for the black-box tests under
// Wine, where AppData, USERPROFILE and TMP come from the prefix's registry
// whatever the Unix environment says:
//   windows_launch.exe [--no-std-handles] [NAME=VALUE | -NAME]... -- program [args...]
// NAME=VALUE sets (an empty VALUE sets the empty text), -NAME removes. The
// program shares our standard handles, or, with --no-std-handles, has none,
// as when Explorer starts it. Its exit status is ours. It runs in a job
// that ends with us, so ending this process by its id ends it too.
#include "windows_text.h"

#include <windows.h>

#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    int i = 1;
    bool std_handles = true;
    for (; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a == L"--") break;
        if (a == L"--no-std-handles") {
            std_handles = false;
            continue;
        }
        if (!a.empty() && a[0] == L'-') {
            SetEnvironmentVariableW(a.c_str() + 1, nullptr);
        } else if (std::size_t eq = a.find(L'='); eq != std::wstring::npos && eq > 0) {
            SetEnvironmentVariableW(a.substr(0, eq).c_str(), a.c_str() + eq + 1);
        } else {
            return 120;
        }
    }
    if (i + 1 >= argc) return 120;
    std::vector<std::wstring> args(argv + i + 1, argv + argc);

    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job != nullptr)
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    if (std_handles) {
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION pi{};
    std::wstring line = wintext::command_line(args);
    if (!CreateProcessW(args[0].c_str(), line.data(), nullptr, nullptr, std_handles, CREATE_SUSPENDED,
                        nullptr, nullptr, &si, &pi))
        return 121;
    if (job != nullptr) AssignProcessToJobObject(job, pi.hProcess);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    return static_cast<int>(code);
}
