#include "platform.h"
#include "constants.h"
#include "windows_folders.h"
#include "windows_seams.h"
#include "windows_text.h"

#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <winhttp.h>
#include <winternl.h>

#include <fcntl.h>
#include <io.h>
#include <malloc.h>

#include <condition_variable>
#include <cstdio>
#include <cwctype>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace platform {

const char separator = '\\';

namespace {

using wintext::narrow;
using wintext::widen;

const struct process_setup {
    process_setup() {
        // Log lines and the fatal report end in a bare LF, as on every other
        // system. Started from Explorer, a GUI program has no standard
        // handles at all, and the C runtime's streams then have no
        // descriptor to set.
        for (FILE* f : {stdout, stderr})
            if (_fileno(f) >= 0) _setmode(_fileno(f), _O_BINARY);
        // The search of every drive letter must not stop at a "no disk in
        // the drive" dialogue: a drive without media is simply not there.
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    }
} process_setup_once;

std::string error_text(const std::string& what, DWORD err) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string message;
    if (n > 0 && buf != nullptr) message = narrow(std::wstring_view(buf, n));
    if (buf != nullptr) LocalFree(buf);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    if (message.empty()) message = "error " + std::to_string(err);
    return what + ": " + message;
}

std::string last_error(const std::string& what) { return error_text(what, GetLastError()); }

bool is_sep(wchar_t c) { return c == L'\\' || c == L'/'; }

// Drops the trailing separator Windows puts on folder names, except where
// it is part of a root ("C:\").
std::wstring without_trailing_sep(std::wstring p) {
    while (p.size() > 1 && is_sep(p.back()) && !(p.size() == 3 && p[1] == L':')) p.pop_back();
    return p;
}

// The path as handed to the system. Long paths get the \\?\ form, which
// lifts the 260-character limit but also turns off the system's own
// clean-up, so the path is made full first.
std::wstring sys_path(const std::string& path) {
    std::wstring w = widen(path);
    if (w.size() < 248 || w.rfind(L"\\\\?\\", 0) == 0 || w.rfind(L"\\\\.\\", 0) == 0) return w;
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return w;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return w;
    full.resize(n);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':') return L"\\\\?\\" + full;
    return w;
}

std::optional<std::wstring> env_w(const wchar_t* name) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::wstring();
    }
    for (;;) {
        std::wstring buf(n, L'\0');
        DWORD got = GetEnvironmentVariableW(name, buf.data(), n);
        if (got == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        if (got < n) {
            buf.resize(got);
            return buf;
        }
        n = got;  // it grew in between
    }
}

std::optional<std::string> non_empty_env(const wchar_t* name) {
    auto v = env_w(name);
    if (!v || v->empty()) return std::nullopt;
    return narrow(*v);
}

std::int64_t unix_ms(FILETIME ft) {
    // 100-ns ticks since 1601, rounded down to whole milliseconds.
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                  ft.dwLowDateTime) -
        116444736000000000LL;
    return ticks >= 0 ? ticks / 10000 : -((-ticks + 9999) / 10000);
}

std::optional<info> info_of_handle(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION bh{};
    if (!GetFileInformationByHandle(h, &bh)) return std::nullopt;
    DWORD tag = 0;
    if (bh.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        FILE_ATTRIBUTE_TAG_INFO ti{};
        // Without the tag, take it for a link: never entered is the safe side.
        tag = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &ti, sizeof ti)
                  ? ti.ReparseTag
                  : IO_REPARSE_TAG_SYMLINK;
    }
    info i;
    i.type = wintext::entry_kind(bh.dwFileAttributes, tag);
    if (i.type == kind::file && GetFileType(h) != FILE_TYPE_DISK) i.type = kind::other;
    i.size = (static_cast<std::uint64_t>(bh.nFileSizeHigh) << 32) | bh.nFileSizeLow;
    i.modified_ms = unix_ms(bh.ftLastWriteTime);
    i.volume = bh.dwVolumeSerialNumber;
    i.file_id = (static_cast<std::uint64_t>(bh.nFileIndexHigh) << 32) | bh.nFileIndexLow;
    return i;
}

bool write_all(HANDLE h, const char* p, std::size_t n) {
    while (n > 0) {
        DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
        DWORD wrote = 0;
        if (!WriteFile(h, p, chunk, &wrote, nullptr) || wrote == 0) return false;
        p += wrote;
        n -= wrote;
    }
    return true;
}

struct handle_closer {
    void operator()(HANDLE h) const {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

}  // namespace

std::optional<std::string> env(const std::string& name) {
    auto v = env_w(widen(name).c_str());
    if (!v) return std::nullopt;
    return narrow(*v);
}

std::optional<std::string> config_dir() { return non_empty_env(L"AppData"); }

std::string temp_dir() {
    DWORD n = GetTempPathW(0, nullptr);
    if (n > 0) {
        std::wstring buf(n, L'\0');
        DWORD got = GetTempPathW(n, buf.data());
        if (got > 0 && got < n) {
            buf.resize(got);
            return narrow(without_trailing_sep(buf));
        }
    }
    return ".";
}

std::optional<std::string> home_dir() { return non_empty_env(L"USERPROFILE"); }

std::vector<std::string> install_folders() {
    windows_layout layout;
    layout.homes = {home_dir().value_or("")};
    for (const wchar_t* var : {L"ProgramFiles", L"ProgramFiles(x86)", L"PUBLIC", L"LOCALAPPDATA"})
        if (auto value = non_empty_env(var)) layout.program_folders.push_back(std::move(*value));
    // A and B are floppy drives: asking them can take seconds each.
    for (char drive = 'C'; drive <= 'Z'; ++drive) layout.drives.push_back(std::string(1, drive) + ":\\");
    return windows_roots(layout, '\\');
}

std::optional<std::string> working_dir() {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return std::nullopt;
    std::wstring buf(n, L'\0');
    DWORD got = GetCurrentDirectoryW(n, buf.data());
    if (got == 0 || got >= n) return std::nullopt;
    buf.resize(got);
    return narrow(without_trailing_sep(buf));
}

std::optional<std::string> executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD got = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (got == 0) return std::nullopt;
        if (got < buf.size()) {
            buf.resize(got);
            return narrow(buf);
        }
        if (buf.size() >= 32768) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
}

std::optional<std::string> absolute(const std::string& path) {
    // GetFullPathNameW resolves against the working directory and drops
    // "." and ".." and doubled separators; it keeps a trailing one.
    std::wstring w = widen(path.empty() ? "." : path);
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return std::nullopt;
    std::wstring full(n, L'\0');
    DWORD got = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    if (got == 0 || got >= n) return std::nullopt;
    full.resize(got);
    // Separators doubled after the root survive in some versions.
    std::wstring out;
    for (std::size_t i = 0; i < full.size(); ++i) {
        if (i >= 2 && full[i] == L'\\' && out.back() == L'\\') continue;
        out += full[i];
    }
    return narrow(without_trailing_sep(out));
}

void open_url(const std::string& url, const std::string&) {
    // The full path of the system's rundll32.exe: a bare name would be
    // looked for first in the folder of this executable, usually Downloads.
    wchar_t sys[MAX_PATH];
    UINT n = GetSystemDirectoryW(sys, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    const std::wstring exe = std::wstring(sys, n) + L"\\rundll32.exe";
    std::wstring cmd =
        wintext::command_line({exe, L"url.dll,FileProtocolHandler", widen(url)});
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // No handles inherited: the opener must not write into our standard
    // output, which carries exactly the URL line.
    if (CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

bool random_bytes(unsigned char* out, std::size_t n) {
    while (n > 0) {
        ULONG chunk = n > (1u << 30) ? (1u << 30) : static_cast<ULONG>(n);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return false;
        out += chunk;
        n -= chunk;
    }
    return true;
}

bool write_stdout(const std::string& bytes) {
    // Straight to the handle: no C runtime text mode to turn LF into CR LF.
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    return write_all(h, bytes.data(), bytes.size());
}

std::string make_private_dirs(const std::string& path) {
    // New folders take the permissions of their parent. Under AppData and
    // the user's temporary folder that already means the user alone (with
    // the system and administrators), the usual reading of 0700 here.
    std::wstring w = widen(path);
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    // Where the first folder that may need making starts: after "C:\",
    // "\\server\share\" or "\\?\C:\".
    std::size_t start = 0;
    if (w.rfind(L"\\\\?\\", 0) == 0) {
        start = w.find(L'\\', 4);
        start = start == std::wstring::npos ? w.size() : start + 1;
    } else if (w.rfind(L"\\\\", 0) == 0) {
        std::size_t server_end = w.find(L'\\', 2);
        std::size_t share_end =
            server_end == std::wstring::npos ? std::wstring::npos : w.find(L'\\', server_end + 1);
        start = share_end == std::wstring::npos ? w.size() : share_end + 1;
    } else if (w.size() >= 2 && w[1] == L':') {
        start = w.size() >= 3 && w[2] == L'\\' ? 3 : 2;
    } else if (!w.empty() && w[0] == L'\\') {
        start = 1;
    }
    std::size_t i = start;
    while (i <= w.size()) {
        std::size_t j = w.find(L'\\', i);
        if (j == std::wstring::npos) j = w.size();
        if (j > i) {
            const std::wstring sofar = w.substr(0, j);
            const std::string shown = narrow(sofar);
            const std::wstring sp = sys_path(shown);
            DWORD a = GetFileAttributesW(sp.c_str());
            if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
                if (!CreateDirectoryW(sp.c_str(), nullptr) &&
                    GetLastError() != ERROR_ALREADY_EXISTS)
                    return last_error("mkdir " + shown);
            }
        }
        i = j + 1;
    }
    DWORD a = GetFileAttributesW(sys_path(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return last_error("stat " + path);
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return "mkdir " + path + ": not a directory";
    return "";
}

std::string replace_file(const std::string& target, const std::string& bytes) {
    const std::size_t sep = target.find_last_of("\\/");
    const std::string name = temporary_name(sep == std::string::npos ? target : target.substr(sep + 1));
    if (name.empty()) return "no temporary name for " + target + ": random source failed";
    const std::string tmp = sep == std::string::npos ? name : target.substr(0, sep + 1) + name;
    const std::wstring wtmp = sys_path(tmp);
    // A new file, never one that is there already (a planted link above all).
    std::unique_ptr<void, handle_closer> f(CreateFileW(wtmp.c_str(), GENERIC_WRITE, 0, nullptr,
                                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                                       nullptr));
    if (f.get() == INVALID_HANDLE_VALUE) {
        f.release();
        return last_error("open " + tmp);
    }
    // A failed save leaves no temporary file behind.
    auto failed = [&](const std::string& what, DWORD err) {
        if (f) CloseHandle(f.release());
        DeleteFileW(wtmp.c_str());
        return error_text(what + " " + tmp, err);
    };
    if (!write_all(f.get(), bytes.data(), bytes.size())) return failed("write", GetLastError());
    if (!FlushFileBuffers(f.get())) return failed("flush", GetLastError());
    if (!CloseHandle(f.release())) return failed("close", GetLastError());
    // One replacing rename: the target is never missing, whatever happens.
    // Windows refuses to replace a file that another program has open at
    // that moment: another copy of this one reading or replacing it, a
    // virus scanner, an indexer. So a refusal is tried again for a while,
    // unless it is a folder that is in the way.
    const std::wstring wtarget = sys_path(target);
    const auto until = std::chrono::steady_clock::now() + constants::replace_retry;
    while (!MoveFileExW(wtmp.c_str(), wtarget.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD err = GetLastError();
        const DWORD a = GetFileAttributesW(wtarget.c_str());
        const bool busy = (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) &&
                          !(a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY));
        if (!busy || std::chrono::steady_clock::now() >= until) return failed("rename", err);
        Sleep(1);
    }
    return "";
}

std::string save_private(const std::string& folder, const std::string& name,
                         const std::string& bytes) {
    if (std::string err = make_private_dirs(folder); !err.empty()) return err;
    return replace_file(folder + "\\" + name, bytes);
}

void no_inherit(std::uintptr_t socket) {
    // Winsock makes sockets inheritable. open_url already lets its process
    // inherit nothing (so a refusal here is harmless); the flag keeps the
    // socket out of any other.
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

// SOMAXCONN leaves the length to the provider's idea of a reasonable
// maximum; SOMAXCONN_HINT(n), -n (mingw's headers lack it), asks for n,
// held within 200 to 65535.
int listen_backlog() { return -65535; }

std::optional<std::uintptr_t> accept_waiting(std::uintptr_t listener, int& error) {
    for (;;) {
        const SOCKET s = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
        if (s != INVALID_SOCKET) {
            u_long on = 1;
            ::ioctlsocket(s, FIONBIO, &on);
            no_inherit(s);
            error = 0;
            return static_cast<std::uintptr_t>(s);
        }
        const int err = ::WSAGetLastError();
        if (err == WSAEWOULDBLOCK) {
            error = 0;
            return std::nullopt;
        }
        // Reset by the client while it waited: the next one, then.
        if (err == WSAECONNRESET || err == WSAEINTR) continue;
        error = err;
        return std::nullopt;
    }
}

bool ended_already(std::uintptr_t socket) {
    char byte;
    const int n = ::recv(static_cast<SOCKET>(socket), &byte, 1, MSG_PEEK);
    if (n != SOCKET_ERROR) return n == 0;
    return ::WSAGetLastError() != WSAEWOULDBLOCK;
}

void close_socket(std::uintptr_t socket) { ::closesocket(static_cast<SOCKET>(socket)); }

// Sockets are handles, limited only by memory.
std::optional<std::uint64_t> raise_descriptor_limit() { return std::nullopt; }

unsigned processors() {
    DWORD_PTR mine = 0, all = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &all) && mine != 0) {
        unsigned n = 0;
        for (; mine != 0; mine &= mine - 1) ++n;
        return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

void release_memory() { _heapmin(); }

std::optional<info> stat_path(const std::string& path) {
    const std::wstring sp = sys_path(path);
    // Opened for its attributes only, never following a final link.
    std::unique_ptr<void, handle_closer> h(CreateFileW(
        sp.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
        nullptr));
    if (h.get() != INVALID_HANDLE_VALUE) {
        if (auto i = info_of_handle(h.get())) return i;
    } else {
        h.release();
    }
    // Some files (in use by the system) cannot be opened even for this;
    // their attributes can still be read, without the reparse tag.
    WIN32_FILE_ATTRIBUTE_DATA ad{};
    if (!GetFileAttributesExW(sp.c_str(), GetFileExInfoStandard, &ad)) return std::nullopt;
    info i;
    i.type = wintext::entry_kind(ad.dwFileAttributes, IO_REPARSE_TAG_SYMLINK);
    i.size = (static_cast<std::uint64_t>(ad.nFileSizeHigh) << 32) | ad.nFileSizeLow;
    i.modified_ms = unix_ms(ad.ftLastWriteTime);
    return i;
}

reader::reader(const std::string& path) {
    // Shared for writing and deleting: the game may rewrite its export, or
    // the user delete it, while it is being read.
    HANDLE h = CreateFileW(sys_path(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

reader::reader(reader&& other) noexcept : handle_(other.handle_) {
    other.handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

reader::~reader() {
    if (is_open()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool reader::is_open() const { return reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE; }

std::optional<info> reader::stat() const {
    if (!is_open()) return std::nullopt;
    return info_of_handle(reinterpret_cast<HANDLE>(handle_));
}

std::optional<std::string> reader::read(std::size_t n) {
    if (!is_open()) return std::nullopt;
    std::string buf(n, '\0');
    DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buf.data(), chunk, &got, nullptr))
        return std::nullopt;
    buf.resize(got);
    return buf;
}

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK folder_access =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t as_int(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

// One name in a folder: never a path, a way up, or a file's stream.
bool plain_name(std::wstring_view name) {
    return !name.empty() && name != L"." && name != L".." && name.size() < 32767 &&
           name.find_first_of(std::wstring_view(L"\\/:\0", 4)) == std::wstring_view::npos;
}

// Opens `name` in the folder `parent`, or the full path `name` when there
// is no parent; as the reparse point itself, if it is one, unless `follow`.
// The open relative to the parent's handle looks up that one name only, so
// no folder on the way can be swapped in between.
HANDLE open_one(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG options,
                bool follow) {
    if (parent == nullptr) {
        const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
        return CreateFileW(name.c_str(), access, share_all, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    UNICODE_STRING u;
    u.Buffer = const_cast<wchar_t*>(name.data());
    u.Length = u.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &u, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    const ULONG how = options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT |
                      (follow ? 0 : FILE_OPEN_REPARSE_POINT);
    NTSTATUS status = NtCreateFile(&h, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, share_all,
                                   FILE_OPEN, how, nullptr, 0);
    return status >= 0 ? h : INVALID_HANDLE_VALUE;
}

// As open_one, but never a link or junction: a name surrogate is refused;
// any other reparse point (a cloud placeholder) is opened again as what it
// stands for, which must be the very same file.
HANDLE open_no_link(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG options) {
    access |= FILE_READ_ATTRIBUTES;
    std::unique_ptr<void, handle_closer> self(open_one(parent, name, access, options, false));
    if (self.get() == INVALID_HANDLE_VALUE) {
        self.release();
        return INVALID_HANDLE_VALUE;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(self.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
        // Without the tag, only a handle that is no reparse point will do.
        BY_HANDLE_FILE_INFORMATION bh{};
        if (!GetFileInformationByHandle(self.get(), &bh) ||
            (bh.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return INVALID_HANDLE_VALUE;
        return self.release();
    }
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return self.release();
    if (wintext::entry_kind(tag.FileAttributes, tag.ReparseTag) == kind::link)
        return INVALID_HANDLE_VALUE;
    std::unique_ptr<void, handle_closer> through(open_one(parent, name, access, options, true));
    if (through.get() == INVALID_HANDLE_VALUE) {
        through.release();
        return INVALID_HANDLE_VALUE;
    }
    auto a = info_of_handle(self.get()), b = info_of_handle(through.get());
    if (!a || !b || a->volume != b->volume || a->file_id != b->file_id)
        return INVALID_HANDLE_VALUE;
    return through.release();
}

}  // namespace

std::optional<folder> folder::open(const std::string& path) {
    HANDLE h = open_no_link(nullptr, sys_path(path), folder_access, 0);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    folder f(as_int(h));
    auto i = info_of_handle(h);
    if (!i || i->type != kind::folder) return std::nullopt;
    return f;
}

folder::folder(folder&& other) noexcept : handle_(other.handle_), listed_(other.listed_) {
    other.handle_ = as_int(INVALID_HANDLE_VALUE);
}

folder::~folder() {
    if (as_handle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(as_handle(handle_));
}

std::vector<entry> folder::list(bool& ok) const {
    std::vector<entry> out;
    ok = false;
    std::vector<std::uint64_t> buf(65536 / sizeof(std::uint64_t));
    const DWORD size = static_cast<DWORD>(buf.size() * sizeof(std::uint64_t));
    // Each listing starts from the first entry.
    FILE_INFO_BY_HANDLE_CLASS what = FileFullDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(as_handle(handle_), what, buf.data(), size)) {
            // An empty drive root lists nothing at all, not even "." and "..".
            const DWORD err = GetLastError();
            ok = err == ERROR_NO_MORE_FILES ||
                 (what == FileFullDirectoryRestartInfo && err == ERROR_FILE_NOT_FOUND);
            return out;
        }
        what = FileFullDirectoryInfo;
        const auto* base = reinterpret_cast<const unsigned char*>(buf.data());
        for (std::size_t at = 0;;) {
            const auto* e = reinterpret_cast<const FILE_FULL_DIR_INFO*>(base + at);
            std::wstring_view name(e->FileName, e->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..")
                // EaSize holds the reparse tag when the reparse attribute is set.
                out.push_back({narrow(name), wintext::entry_kind(e->FileAttributes, e->EaSize)});
            if (e->NextEntryOffset == 0) break;
            at += e->NextEntryOffset;
        }
    }
}

std::optional<folder> folder::child(const std::string& name) const {
    const std::wstring w = widen(name);
    if (!plain_name(w)) return std::nullopt;
    HANDLE h = open_no_link(as_handle(handle_), w, folder_access, FILE_DIRECTORY_FILE);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    return folder(as_int(h));
}

std::optional<info> folder::about(const std::string& name) const {
    const std::wstring w = widen(name);
    if (!plain_name(w)) return std::nullopt;
    std::unique_ptr<void, handle_closer> h(
        open_one(as_handle(handle_), w, FILE_READ_ATTRIBUTES, 0, false));
    if (h.get() == INVALID_HANDLE_VALUE) {
        h.release();
        return std::nullopt;
    }
    return info_of_handle(h.get());
}

std::optional<info> folder::stat() const { return info_of_handle(as_handle(handle_)); }

bool folder::remove(const std::string& name) const {
    const std::wstring w = widen(name);
    if (!plain_name(w)) return false;
    // The entry itself: a link goes, never what it points to.
    std::unique_ptr<void, handle_closer> h(
        open_one(as_handle(handle_), w, DELETE, FILE_NON_DIRECTORY_FILE, false));
    if (h.get() == INVALID_HANDLE_VALUE) {
        h.release();
        return false;
    }
    FILE_DISPOSITION_INFO gone{TRUE};
    return SetFileInformationByHandle(h.get(), FileDispositionInfo, &gone, sizeof gone) != FALSE;
}

std::optional<std::string> read_private(const std::string& path, const std::string& name) {
    auto dir = folder::open(path);
    if (!dir) return std::nullopt;
    reader r = dir->open_file(name);
    return read_whole(r);
}

file_lock::file_lock(const std::string& path, const std::string& name)
    : handle_(as_int(INVALID_HANDLE_VALUE)) {
    if (!make_private_dirs(path).empty()) return;
    // Made where it is missing; a reparse point in its place is opened as
    // itself, and refused below.
    HANDLE h = CreateFileW(sys_path(path + "\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE,
                           share_all, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    std::unique_ptr<void, handle_closer> file(h);
    auto about = info_of_handle(h);
    OVERLAPPED whole{};
    if (!about || about->type != kind::file ||
        !LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole))
        return;
    handle_ = as_int(file.release());
}

file_lock::~file_lock() {
    if (!held()) return;
    OVERLAPPED whole{};
    UnlockFileEx(as_handle(handle_), 0, 1, 0, &whole);
    CloseHandle(as_handle(handle_));
}

bool file_lock::held() const { return as_handle(handle_) != INVALID_HANDLE_VALUE; }

reader folder::open_file(const std::string& name) const {
    const std::wstring w = widen(name);
    if (!plain_name(w)) return reader(as_int(INVALID_HANDLE_VALUE));
    // Shared for writing and deleting: the game may rewrite its export, or
    // the user delete it, while it is being read.
    return reader(as_int(
        open_no_link(as_handle(handle_), w, GENERIC_READ, FILE_NON_DIRECTORY_FILE)));
}

namespace {

using steady = std::chrono::steady_clock;

bool starts_with_nocase(std::wstring_view s, std::wstring_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (towlower(s[i]) != prefix[i]) return false;
    return true;
}

// Where one request of a post goes.
struct address {
    std::wstring url;
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring target;  // path and query
};

std::optional<address> crack(const std::wstring& url) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength =
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
        return std::nullopt;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return std::nullopt;
    address a;
    a.url = url;
    a.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    a.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    a.port = parts.nPort;
    a.target.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    a.target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    a.target.erase(std::min(a.target.find(L'#'), a.target.size()));
    if (a.host.empty()) return std::nullopt;
    if (a.target.empty()) a.target = L"/";
    return a;
}

// The address a redirect names, resolved against the one that sent it as
// RFC 3986 says (dot segments are left to the server).
std::wstring resolve(const address& base, std::wstring location) {
    location.erase(std::min(location.find(L'#'), location.size()));
    if (starts_with_nocase(location, L"http://") || starts_with_nocase(location, L"https://"))
        return location;
    const std::size_t scheme_end = base.url.find(L"://");
    if (location.rfind(L"//", 0) == 0) return base.url.substr(0, scheme_end + 1) + location;
    const std::size_t authority_end = base.url.find_first_of(L"/?#", scheme_end + 3);
    const std::wstring origin = base.url.substr(0, authority_end);
    if (location.empty()) return origin + base.target;
    if (location[0] == L'/') return origin + location;
    const std::wstring path = base.target.substr(0, base.target.find(L'?'));
    if (location[0] == L'?') return origin + path + location;
    return origin + path.substr(0, path.rfind(L'/') + 1) + location;
}

// One POST in WinHTTP's asynchronous mode: WinHTTP does the work on its
// own threads and reports to `progress`, which takes each next step; the
// caller waits for the status or the deadline. At the deadline the request
// is cancelled: its handles are closed, which stops whatever WinHTTP is
// doing, and no step is taken after that. Above all the body, the message
// itself, goes out only as a step of ours (WinHttpWriteData after the
// headers), so it never leaves after the caller was told that the post
// failed, even where closing a handle does not stop WinHTTP at once.
// Redirects are followed here for the same reason, as libcurl follows
// them: at most 10, never from https to http, and a POST answered by
// 301, 302 or 303 goes on as a GET.
//
// A handle must never be used once it is closed, from any thread. So every
// step runs inside a callback or in the caller before it waits, counted in
// `busy`, and the handles are closed only when no step is running: by the
// caller at the deadline, or else by the last step.
struct post_job {
    std::string body;
    std::size_t left = 0;  // reply body bytes still to drain
    steady::time_point deadline;
    std::string sink;

    HINTERNET session = nullptr;
    // The request under way: each redirect gets a connection and a request
    // of its own.
    address at;
    bool post = true;
    int redirects = 0;
    std::size_t written = 0;  // body bytes written
    HINTERNET connection = nullptr, request = nullptr;

    std::mutex mu;
    std::condition_variable cv;
    int busy = 0;             // steps running
    bool cancelled = false;   // no more steps: the caller gave up, or the post is over
    bool closed = false;      // the handles are closed or being closed
    bool answered = false;    // the status is known; the body may still drain
    bool over = false;        // the post ended before the caller gave up
    int open_requests = 0;    // request handles that WinHTTP still holds
    post_result result;
    // Keeps the job alive until the last callback that can refer to it.
    std::shared_ptr<post_job> self;

    int left_ms() const {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now())
                      .count();
        return ms < 1 ? 1 : ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
    }

    // Cuts every phase's own time-out to what is left of the overall one,
    // so that WinHTTP gives up by then on its own too.
    void limit(HINTERNET h) {
        int t = left_ms();
        WinHttpSetTimeouts(h, t, t, t, t);
        DWORD v = static_cast<DWORD>(t);
        WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &v, sizeof v);
    }

    // Begins a step; false once the post is cancelled.
    bool enter() {
        std::lock_guard<std::mutex> lock(mu);
        if (cancelled) return false;
        ++busy;
        return true;
    }

    // Ends a step that took the post on (`going`) or ended it.
    void leave(bool going) {
        std::unique_lock<std::mutex> lock(mu);
        --busy;
        if (!going) {
            cancelled = true;
            over = true;
            cv.notify_all();
        }
        close_if_idle(lock);
    }

    // Closes the handles once the post is cancelled and no step is running
    // (and then leaves `mu` unlocked).
    void close_if_idle(std::unique_lock<std::mutex>& lock) {
        if (!cancelled || closed || busy > 0) return;
        closed = true;
        // Callbacks can come from inside the calls below, the last of them
        // letting go of the job's own reference: this one lasts until the end.
        std::shared_ptr<post_job> keep = self;
        HINTERNET handles[] = {request, connection, session};
        lock.unlock();
        for (HINTERNET h : handles)
            if (h != nullptr) WinHttpCloseHandle(h);
        lock.lock();
        std::shared_ptr<post_job> last = release();
        lock.unlock();
    }

    // The job's own reference, once no callback can refer to it. Holds `mu`.
    std::shared_ptr<post_job> release() {
        return closed && open_requests == 0 ? std::move(self) : nullptr;
    }

    // Opens the request to `at` and sends its headers.
    bool send() {
        connection = WinHttpConnect(session, at.host.c_str(), at.port, 0);
        if (connection == nullptr) return false;
        HINTERNET h = WinHttpOpenRequest(connection, post ? L"POST" : L"GET", at.target.c_str(),
                                         nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         at.secure ? WINHTTP_FLAG_SECURE : 0);
        if (h == nullptr) return false;
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(this);
        const bool known = WinHttpSetOption(h, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
        {
            std::lock_guard<std::mutex> lock(mu);
            request = h;
            if (known) ++open_requests;  // its closing will be reported
        }
        DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
        if (!known || !WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects,
                                        sizeof no_redirects))
            return false;
        limit(h);
        written = 0;
        static const wchar_t json[] = L"Content-Type: application/json\r\n";
        const DWORD length = post ? static_cast<DWORD>(body.size()) : 0;
        return WinHttpSendRequest(h, post ? json : WINHTTP_NO_ADDITIONAL_HEADERS,
                                  post ? static_cast<DWORD>(-1) : 0, WINHTTP_NO_REQUEST_DATA, 0,
                                  length, context) != FALSE;
    }

    // After the headers, or a piece of the body, has gone.
    bool write_or_receive() {
        if (post && written < body.size())
            return WinHttpWriteData(request, body.data() + written,
                                    static_cast<DWORD>(body.size() - written), nullptr) != FALSE;
        limit(request);
        return WinHttpReceiveResponse(request, nullptr) != FALSE;
    }

    // A reply's header block is in: follow a redirect, or take the answer.
    bool headers_in() {
        DWORD code = 0, size = sizeof code;
        if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &code, &size,
                                 WINHTTP_NO_HEADER_INDEX))
            return false;
        if (auto location = redirect(code)) {
            // One that can't be followed ends the post, as libcurl's does.
            auto next = crack(resolve(at, *location));
            if (!next || ++redirects > 10 || (at.secure && !next->secure)) return false;
            if (code == 301 || code == 302 || code == 303) post = false;
            HINTERNET old[] = {request, connection};
            {
                std::lock_guard<std::mutex> lock(mu);
                request = connection = nullptr;
            }
            for (HINTERNET h : old) WinHttpCloseHandle(h);
            at = std::move(*next);
            return send();
        }
        {
            // The answer: the caller need not wait for the body.
            std::lock_guard<std::mutex> lock(mu);
            result.reached = true;
            result.status = static_cast<int>(code);
            answered = true;
            cv.notify_all();
        }
        return read_more();
    }

    // Where a redirect sends the post, if the answer is one.
    std::optional<std::wstring> redirect(DWORD code) {
        if (code != 301 && code != 302 && code != 303 && code != 307 && code != 308)
            return std::nullopt;
        DWORD size = 0;
        WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                            WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
        std::wstring location(size / sizeof(wchar_t), L'\0');
        if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                                 location.data(), &size, WINHTTP_NO_HEADER_INDEX))
            return std::nullopt;
        location.resize(size / sizeof(wchar_t));
        return location;
    }

    // Drains at most `left` more bytes of the reply body.
    bool read_more() {
        if (left == 0 || steady::now() >= deadline) return false;
        limit(request);
        DWORD want = static_cast<DWORD>(left < sink.size() ? left : sink.size());
        return WinHttpReadData(request, sink.data(), want, nullptr) != FALSE;
    }

    void on(DWORD status, void* info, DWORD length) {
        if (status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
            std::unique_lock<std::mutex> lock(mu);
            cancelled = true;
            over = true;
            cv.notify_all();
            close_if_idle(lock);
            return;
        }
        bool step = status == WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE ||
                    status == WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE ||
                    status == WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE ||
                    status == WINHTTP_CALLBACK_STATUS_READ_COMPLETE;
        if (!step || !enter()) return;
        bool going = false;
        switch (status) {
            case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
                going = write_or_receive();
                break;
            case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
                written += *static_cast<DWORD*>(info);
                going = write_or_receive();
                break;
            case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
                going = headers_in();
                break;
            case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
                left -= length < left ? length : left;
                going = length > 0 && read_more();
                break;
        }
        leave(going);
    }
};

void CALLBACK progress(HINTERNET handle, DWORD_PTR context, DWORD status, void* info,
                       DWORD length) {
    if (auto seam = testing::post_progress.load()) seam(status);
    auto* job = reinterpret_cast<post_job*>(context);
    if (job == nullptr) return;  // the session's and connections' own
    std::shared_ptr<post_job> last;
    {
        std::lock_guard<std::mutex> lock(job->mu);
        if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
            // A request handle's last callback. The job may go with the
            // last one, once nothing here touches it any more.
            --job->open_requests;
            last = job->release();
            return;
        }
        // What a request left behind by a redirect still reports.
        if (handle != job->request) return;
    }
    job->on(status, info, length);
}

}  // namespace

post_result post_json(const std::string& url, const std::string& body,
                      std::chrono::milliseconds timeout, std::size_t drain) {
    if (url.empty()) return {};
    auto at = crack(widen(url));
    if (!at) return {};

    auto job = std::make_shared<post_job>();
    job->body = body;
    job->left = drain;
    job->deadline = steady::now() + timeout;
    job->sink.resize(4096);
    job->at = std::move(*at);
    job->self = job;

    job->enter();
    job->session = WinHttpOpen(L"Rankwise", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    // The first step, taken before waiting; the callbacks take the rest.
    job->leave(job->session != nullptr &&
               WinHttpSetStatusCallback(job->session, progress,
                                        WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS,
                                        0) != WINHTTP_INVALID_STATUS_CALLBACK &&
               job->send());

    std::unique_lock<std::mutex> lock(job->mu);
    job->cv.wait_until(lock, job->deadline, [&] { return job->over || job->answered; });
    // Past the deadline only an answer that had already arrived counts.
    post_result r = job->result;
    if (!job->answered) {
        job->cancelled = true;
        job->close_if_idle(lock);
    }
    return r;
}

namespace testing {
std::atomic<void (*)(unsigned long)> post_progress{nullptr};
}

}  // namespace platform
