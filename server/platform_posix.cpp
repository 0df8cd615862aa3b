#include "platform.h"

#include "constants.h"
#include "linux_folders.h"
#include "opener.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

extern char** environ;

namespace platform {

const char separator = '/';

namespace {

const struct process_setup {
    process_setup() {
        // A write to a pipe or socket whose reader is gone (the URL line,
        // a log line, a reply) fails with EPIPE instead of ending us.
        ::signal(SIGPIPE, SIG_IGN);
#ifdef __GLIBC__
        // Large blocks (an export being served) mapped on their own and
        // unmapped when freed. Left to itself, glibc raises this threshold
        // to the size of the largest block freed, and the next ones of that
        // size stay in its arenas for good.
        ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(constants::large_reply));
#endif
    }
} process_setup_once;

std::string error_text(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

std::optional<std::string> non_empty_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

kind kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return kind::folder;
    if (S_ISREG(mode)) return kind::file;
    if (S_ISLNK(mode)) return kind::link;
    return kind::other;
}

info info_of(const struct stat& st) {
    info i;
    i.type = kind_of(st.st_mode);
    i.size = static_cast<std::uint64_t>(st.st_size);
    i.modified_ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 +
                    st.st_mtim.tv_nsec / 1000000;
    i.volume = static_cast<std::uint64_t>(st.st_dev);
    i.file_id = static_cast<std::uint64_t>(st.st_ino);
    return i;
}

bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

std::optional<std::string> env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> config_dir() {
    // A relative value would follow the working folder; the base-directory
    // rules say to ignore it.
    if (auto xdg = non_empty_env("XDG_CONFIG_HOME"); xdg && xdg->front() == '/') return xdg;
    if (auto home = non_empty_env("HOME")) return *home + "/.config";
    return std::nullopt;
}

std::string temp_dir() {
    if (auto t = non_empty_env("TMPDIR")) return *t;
    return "/tmp";
}

std::optional<std::string> home_dir() { return non_empty_env("HOME"); }

std::vector<std::string> install_folders() { return linux_install_folders(home_dir().value_or("")); }

std::optional<std::string> working_dir() {
    std::string buf(PATH_MAX, '\0');
    if (::getcwd(buf.data(), buf.size()) == nullptr) return std::nullopt;
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

std::optional<std::string> executable_path() {
    std::string buf(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

std::optional<std::string> absolute(const std::string& path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        auto wd = working_dir();
        if (!wd) return std::nullopt;
        full = *wd + "/" + full;
    }
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= full.size()) {
        std::size_t j = full.find('/', i);
        if (j == std::string::npos) j = full.size();
        std::string part = full.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

void open_url(const std::string& url, const std::string& folder) {
    // The page is stored as every file here is, privately; without it
    // nothing is opened rather than the URL itself.
    if (!save_private(folder, opener::page_name, opener::page(url)).empty()) return;
    const std::string file = opener::file_url(folder + "/" + opener::page_name);
    // Started directly, never through a shell, so the URL stays one argument.
    const char* argv[] = {"xdg-open", file.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The opener must not write into our standard output, which carries
    // exactly the URL line, nor its complaints (no browser found, say)
    // onto the terminal we were started from.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", &actions, nullptr,
                     const_cast<char* const*>(argv), environ) == 0) {
        // Reap it in the background so no zombie is left; never wait here.
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    }
    posix_spawn_file_actions_destroy(&actions);
}

bool random_bytes(unsigned char* out, std::size_t n) {
    while (n > 0) {
        ssize_t got = ::getrandom(out, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool write_stdout(const std::string& bytes) {
    return write_all(1, bytes.data(), bytes.size());
}

namespace {

// Makes every missing folder of the path, new ones 0700.
std::string make_dirs(const std::string& path) {
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        const std::string sofar = path.substr(0, j);
        i = j + 1;
        if (sofar.empty()) continue;
        if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST)
            return error_text("mkdir " + sofar, errno);
    }
    return "";
}

// Opens the folder that holds the user's files; -1, with `err` set, when
// it is not theirs or is a link that someone else could point elsewhere.
// Checked and, with `fix`, made 0700 through the descriptor it returns, so
// that what is checked is what is then read or written.
int open_private(const std::string& path, std::string& err, bool fix = true) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        err = path + ": is a symbolic link";
        return -1;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR)
            err = "mkdir " + path + ": not a directory";
        else if (errno == ELOOP)
            err = path + ": is a symbolic link";
        else
            err = error_text("open " + path, errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0)
        err = error_text("stat " + path, errno);
    else if (st.st_uid != ::geteuid())
        err = path + ": not owned by this user";
    else if (fix && (st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        err = error_text("chmod " + path, errno);
    if (err.empty()) return fd;
    ::close(fd);
    return -1;
}

// replace_file's steps inside the open folder `dir` (named `folder` in
// errors): nothing here resolves the folder's path again.
std::string replace_in(int dir, const std::string& folder, const std::string& name,
                       const std::string& bytes) {
    const std::string tmp = temporary_name(name);
    if (tmp.empty()) return "no temporary name for " + folder + "/" + name + ": random source failed";
    const std::string shown = folder + "/" + tmp;
    // A new file, never one that is there already (a planted link above all).
    int fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return error_text("open " + shown, errno);
    auto failed = [&](const std::string& what, int err, bool open) {
        if (open) ::close(fd);
        ::unlinkat(dir, tmp.c_str(), 0);
        return error_text(what + " " + shown, err);
    };
    if (!write_all(fd, bytes.data(), bytes.size())) return failed("write", errno, true);
    if (::fsync(fd) != 0) return failed("fsync", errno, true);
    if (::close(fd) != 0) return failed("close", errno, false);
    // One replacing rename: the target is never missing, whatever happens.
    if (::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) return failed("rename", errno, false);
    ::fsync(dir);  // makes the rename itself durable
    return "";
}

}  // namespace

std::string make_private_dirs(const std::string& path) {
    if (std::string err = make_dirs(path); !err.empty()) return err;
    std::string err;
    int fd = open_private(path, err);
    if (fd >= 0) ::close(fd);
    return err;
}

std::string replace_file(const std::string& target, const std::string& bytes) {
    const std::size_t slash = target.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
    if (folder.empty()) folder = "/";
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return error_text("open " + folder, errno);
    std::string err = replace_in(dir, folder, name, bytes);
    ::close(dir);
    return err;
}

std::string save_private(const std::string& folder, const std::string& name,
                         const std::string& bytes) {
    // The folder may have been deleted, or something put in its place,
    // since start-up: made and checked again as then.
    if (std::string err = make_dirs(folder); !err.empty()) return err;
    std::string err;
    int dir = open_private(folder, err);
    if (dir < 0) return err;
    err = replace_in(dir, folder, name, bytes);
    ::close(dir);
    return err;
}

std::optional<std::string> read_private(const std::string& path, const std::string& name) {
    std::string err;
    const int dir = open_private(path, err, false);
    if (dir < 0) return std::nullopt;
    reader r(static_cast<std::intptr_t>(
        ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)));
    ::close(dir);
    return read_whole(r);
}

file_lock::file_lock(const std::string& path, const std::string& name) : handle_(-1) {
    if (!make_dirs(path).empty()) return;
    std::string err;
    const int dir = open_private(path, err);
    if (dir < 0) return;
    // O_NONBLOCK: something planted in its place must not stall the open.
    const int fd =
        ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    ::close(dir);
    if (fd < 0) return;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    while (ok && ::flock(fd, LOCK_EX) != 0) ok = errno == EINTR;
    if (!ok) {
        ::close(fd);
        return;
    }
    handle_ = fd;
}

// Closing the descriptor lets go of the lock.
file_lock::~file_lock() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool file_lock::held() const { return handle_ >= 0; }

void no_inherit(std::uintptr_t socket) {
    // Set just after the socket is made, not with it: enough, since the
    // only process we start (the browser opener) starts on the main thread
    // after the listener is made and before the first connection.
    const int fd = static_cast<int>(socket);
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

int listen_backlog() {
    // Linux cuts a longer backlog down to net.core.somaxconn, which may be
    // set above the SOMAXCONN of the headers.
    if (auto text = read_file("/proc/sys/net/core/somaxconn")) {
        errno = 0;
        char* end = nullptr;
        const long n = std::strtol(text->c_str(), &end, 10);
        if (errno == 0 && end != text->c_str() && n > 0) return n < INT_MAX ? static_cast<int>(n) : INT_MAX;
    }
    return SOMAXCONN;
}

std::optional<std::uintptr_t> accept_waiting(std::uintptr_t listener, int& error) {
    for (;;) {
        const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            error = 0;
            return static_cast<std::uintptr_t>(fd);
        }
        switch (errno) {
            case EAGAIN:
#if EWOULDBLOCK != EAGAIN
            case EWOULDBLOCK:
#endif
                error = 0;
                return std::nullopt;
            // A signal, or a connection that failed while it waited (Linux
            // reports its network error here): the next one, then.
            case EINTR: case ECONNABORTED: case EPROTO: case ENETDOWN: case ENOPROTOOPT:
            case EHOSTDOWN: case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH:
                continue;
            default:
                error = errno;
                return std::nullopt;
        }
    }
}

bool ended_already(std::uintptr_t socket) {
    char byte;
    const ssize_t n = ::recv(static_cast<int>(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n >= 0) return n == 0;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

void close_socket(std::uintptr_t socket) { ::close(static_cast<int>(socket)); }

std::optional<std::uint64_t> raise_descriptor_limit() {
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return std::nullopt;
    if (lim.rlim_cur < lim.rlim_max) {
        struct rlimit raised = lim;
        raised.rlim_cur = lim.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
    }
    if (lim.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::uint64_t>(lim.rlim_cur);
}

unsigned processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

void release_memory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

std::optional<info> stat_path(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return info_of(st);
}

reader::reader(const std::string& path)
    : handle_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

reader::reader(reader&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

reader::~reader() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool reader::is_open() const { return handle_ >= 0; }

std::optional<info> reader::stat() const {
    struct stat st {};
    if (handle_ < 0 || ::fstat(static_cast<int>(handle_), &st) != 0) return std::nullopt;
    return info_of(st);
}

std::optional<std::string> reader::read(std::size_t n) {
    if (handle_ < 0) return std::nullopt;
    std::string buf(n, '\0');
    for (;;) {
        ssize_t got = ::read(static_cast<int>(handle_), buf.data(), n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        buf.resize(static_cast<std::size_t>(got));
        return buf;
    }
}


namespace {

// One name in a folder: never a path, and never a way up or out.
bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

// Every open below a folder is an openat of one name with O_NOFOLLOW, so
// no component below the folder first opened can be a link, however the
// tree changes meanwhile.
std::optional<folder> folder::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return folder(fd);
}

folder::folder(folder&& other) noexcept : handle_(other.handle_), listed_(other.listed_) {
    other.handle_ = -1;
}

folder::~folder() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::vector<entry> folder::list(bool& ok) const {
    std::vector<entry> out;
    ok = false;
    const int fd = static_cast<int>(handle_);
    // Read straight from the descriptor: opendir would add an fstat per
    // folder, and a walk lists tens of thousands of them.
    if (listed_ && ::lseek(fd, 0, SEEK_SET) != 0) return out;
    listed_ = true;
    std::vector<char> buf(32768);
    for (;;) {
        ssize_t got = ::getdents64(fd, buf.data(), buf.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            return out;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buf.data() + at);
            at += e->d_reclen;
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            kind t = kind::other;
            switch (e->d_type) {
                case DT_DIR: t = kind::folder; break;
                case DT_REG: t = kind::file; break;
                case DT_LNK: t = kind::link; break;
                case DT_UNKNOWN: {
                    struct stat st {};
                    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                        t = kind_of(st.st_mode);
                    break;
                }
                default: break;
            }
            out.push_back({std::move(name), t});
        }
    }
}

std::optional<folder> folder::child(const std::string& name) const {
    if (!plain_name(name)) return std::nullopt;
    int fd = ::openat(static_cast<int>(handle_), name.c_str(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return folder(fd);
}

std::optional<info> folder::about(const std::string& name) const {
    struct stat st {};
    if (!plain_name(name) ||
        ::fstatat(static_cast<int>(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return info_of(st);
}

std::optional<info> folder::stat() const {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0) return std::nullopt;
    return info_of(st);
}

// O_NONBLOCK only matters for the opening itself here: a pipe would wait
// for a writer. Reads of a regular file are not affected by it.
reader folder::open_file(const std::string& name) const {
    if (!plain_name(name)) return reader(std::intptr_t{-1});
    return reader(::openat(static_cast<int>(handle_), name.c_str(),
                           O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
}

bool folder::remove(const std::string& name) const {
    return plain_name(name) && ::unlinkat(static_cast<int>(handle_), name.c_str(), 0) == 0;
}

namespace {

// What a transfer has seen of the webhook's reply. A proxy's answers to
// CONNECT never reach the callbacks (CURLOPT_SUPPRESS_CONNECT_HEADERS), so
// every header block seen here came from the address itself, through the
// tunnel where there is one.
struct transfer {
    std::size_t left;       // body bytes still wanted
    long status = 0;        // of the latest header block
    bool location = false;  // that block names a redirect target
    bool answered = false;  // a final reply's header block is complete
};

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

std::size_t header_line(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<transfer*>(user);
    std::string_view line(data, size * n);
    if (starts_with_nocase(line, "http/")) {
        std::size_t sp = line.find(' ');
        t->status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
        t->location = false;
        t->answered = false;
    } else if (starts_with_nocase(line, "location:")) {
        t->location = true;
    } else if (line == "\r\n" || line == "\n") {
        // Interim replies and redirects that will be followed are not the answer.
        bool redirect = t->location && t->status >= 300 && t->status <= 399;
        if (t->status >= 200 && !redirect) t->answered = true;
    }
    return size * n;
}

std::size_t drain_body(char*, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<transfer*>(user);
    std::size_t got = size * n;
    if (got > t->left) return 0;  // stop reading: the rest is never wanted
    t->left -= got;
    return got;
}

bool starts_with_scheme(const std::string& url, std::string_view scheme) {
    return starts_with_nocase(url, scheme) && url.size() > scheme.size();
}

std::once_flag curl_ready;

}  // namespace

post_result post_json(const std::string& url, const std::string& body,
                      std::chrono::milliseconds timeout, std::size_t drain) {
    post_result result;
    // An explicit scheme only: libcurl would guess http for a bare host.
    const bool https = starts_with_scheme(url, "https://");
    if (!https && !starts_with_scheme(url, "http://")) return result;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* c = curl_easy_init();
    if (c == nullptr) return result;
    // No "Expect: 100-continue" pause for longer bodies.
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Expect:");
    transfer t{drain};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects as an ordinary client follows them (a POST becomes a GET
    // after 301, 302 and 303), at most 10, never from https down to http.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Rankwise");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header_line);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, drain_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    if (rc == CURLE_OK) {
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    } else if (t.answered) {
        // The final reply's header block is in: the request was taken,
        // whatever then became of the body (cut short by us, by the
        // time-out or by the peer).
        status = t.status;
    }
    if (status > 0) {
        result.reached = true;
        result.status = static_cast<int>(status);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return result;
}

}  // namespace platform
