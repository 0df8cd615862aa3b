// What the server needs of the operating system. platform_posix.cpp and
// platform_windows.cpp implement it; nothing else includes OS headers.
// Paths and texts are UTF-8 everywhere; the Windows side converts at the
// system boundary.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The character that joins path components ('/' or '\').
extern const char separator;

// The value of an environment variable; nullopt when it is not set.
std::optional<std::string> env(const std::string& name);

// The user's configuration folder (AppData, XDG_CONFIG_HOME when it is
// absolute, or ~/.config); nullopt when it cannot be determined.
std::optional<std::string> config_dir();
// The system's temporary folder; never empty.
std::string temp_dir();
// The user's home folder; nullopt when it cannot be determined.
std::optional<std::string> home_dir();
std::optional<std::string> working_dir();
std::optional<std::string> executable_path();

// The folders where this user's games and game launchers are usually
// installed, in the order they are searched for inventory exports. Those
// built on a home folder that cannot be determined are relative.
std::vector<std::string> install_folders();

// Makes a relative path absolute against the working directory and cleans
// it (no "." or ".." components, no doubled separators); nullopt on failure.
std::optional<std::string> absolute(const std::string& path);

// Opens the URL in the user's default browser without waiting for it.
// Failures are ignored: the user can open the printed URL by hand. On
// Windows rundll32.exe gets the URL. Elsewhere a command line is there for
// every local user to read (in /proc), the opener's and then the
// browser's for its whole life: the opener gets instead the file: URL of a
// page that sends the browser on to the URL, stored privately in `folder`
// (see opener.h).
void open_url(const std::string& url, const std::string& folder);

// Fills the buffer from the OS's cryptographically secure source; false
// when the source fails.
bool random_bytes(unsigned char* out, std::size_t n);

// Writes bytes to standard output unchanged (no CR LF translation) and
// flushes; false when there is no usable standard output.
bool write_stdout(const std::string& bytes);

// Creates the folder and every missing parent, new folders private to the
// user (0700). An existing folder is fine; on POSIX only when it is the
// user's own and no symbolic link, and it is then made 0700. Returns an
// error text or "".
std::string make_private_dirs(const std::string& path);

// Reads a whole file; nullopt when it cannot be opened or a read fails.
std::optional<std::string> read_file(const std::string& path);

// Reads the file `name` of the private folder `folder` as save_private
// writes it: through the folder checked as save_private checks it (not
// made, nor its mode changed), and never through a link or junction, in
// the folder's place or the file's; never waits on a pipe. nullopt when
// the file is missing, is no regular file, or cannot be read.
std::optional<std::string> read_private(const std::string& folder, const std::string& name);

// Stores bytes under `target` so that a crash leaves either the old or the
// new content: writes and flushes a new temporary file beside it, named by
// temporary_name (mode 0600, created where nothing is, so never through a
// link), then renames it over the target in one step. A failed save
// removes its temporary file. Returns an error text or "".
std::string replace_file(const std::string& target, const std::string& bytes);

// The name of a new temporary file for a save of `name`: the name, a dot,
// 16 random hexadecimal digits and ".tmp", so that saves of two copies of
// the program into one folder never meet on one file. "" when the random
// source fails.
std::string temporary_name(const std::string& name);

// Removes from `folder` the temporary files of saves that were cut short
// (the process killed while saving): those named as temporary_name names
// them, and settings.json.tmp and limits.json.tmp of earlier versions,
// when they were last modified before `before_ms` (ms since 1970). A save
// in progress, in this process or another, is younger.
void remove_stray_temporaries(const std::string& folder, std::int64_t before_ms);

// Stores bytes as the file `name` in the private folder `folder` as
// replace_file does, after making and checking the folder as
// make_private_dirs does: one deleted meanwhile is made again, and one
// that has become a link or another user's is refused, never written
// through (on POSIX the check and the writes go through one descriptor).
std::string save_private(const std::string& folder, const std::string& name,
                         const std::string& bytes);

// An advisory lock that every copy of the program on one data folder takes
// around its reading and changing of a file there, so that they take turns.
// The constructor waits for it, and the destructor lets it go, as does the
// system when the holder's process ends, however it ends (flock; on
// Windows LockFileEx). Its lock file is `name` in the private folder
// `folder`, made and checked as save_private makes and checks them; where
// that fails the lock is not held, and held() says so.
class file_lock {
public:
    file_lock(const std::string& folder, const std::string& name);
    ~file_lock();
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;
    bool held() const;

private:
    std::intptr_t handle_;
};

// Keeps an open socket (its native handle) out of every process this one
// starts.
void no_inherit(std::uintptr_t socket);

// The longest queue of connections waiting to be accepted that the system
// lets a listener have (what listen() takes as its backlog).
int listen_backlog();

// Takes a connection waiting on a listener in non-blocking mode (its
// native handle): the connection's handle, non-blocking and kept out of
// every process this one starts. nullopt when none is waiting (`error` 0)
// or when accepting failed (`error` the system's error code, as the
// system category of std::error_code reads it). Connections that failed
// while they waited are passed over.
std::optional<std::uintptr_t> accept_waiting(std::uintptr_t listener, int& error);
// True when a connection just accepted has ended already: reset, or
// closed before it sent a byte. Never waits.
bool ended_already(std::uintptr_t socket);
// Closes a socket that nothing else holds.
void close_socket(std::uintptr_t socket);

// Raises this process's soft limit on open descriptors to its hard limit,
// as Go's runtime does, and returns the limit now in force; nullopt where
// the system sets no such limit worth counting. Processes started later
// inherit it: raise it after the browser is started.
std::optional<std::uint64_t> raise_descriptor_limit();

// How many processors this process may run on; at least 1.
unsigned processors();

// Gives memory that the allocator keeps free for reuse back to the system
// (glibc keeps even very large freed blocks); nothing where it does not.
void release_memory();

enum class kind { missing, folder, file, link, other };

struct entry {
    std::string name;  // the entry's own name, as the listing spells it
    kind type;         // from the listing; links and junctions are `link`
};

struct info {
    kind type = kind::missing;
    std::uint64_t size = 0;
    std::int64_t modified_ms = 0;  // milliseconds since 1970, UTC
    // Which file this is on which volume (device and inode; volume serial
    // and file index), whatever path reached it; both 0 when unknown.
    std::uint64_t volume = 0;
    std::uint64_t file_id = 0;
};

// Information about a path without following a final link or junction.
std::optional<info> stat_path(const std::string& path);

class folder;

// An open file for reading; closed by its destructor.
class reader {
public:
    explicit reader(const std::string& path);
    reader(reader&& other) noexcept;
    reader& operator=(reader&&) = delete;
    ~reader();
    reader(const reader&) = delete;
    reader& operator=(const reader&) = delete;
    bool is_open() const;
    // Information about the open file itself (not the path, which may
    // have changed since it was opened).
    std::optional<info> stat() const;
    // Reads up to n bytes: an empty text at end of file, nullopt when the
    // read failed (never a shorter text, which would pass for the file).
    std::optional<std::string> read(std::size_t n);

private:
    friend class folder;
    friend std::optional<std::string> read_private(const std::string&, const std::string&);
    explicit reader(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

// What is left of an open file, read to its end; nullopt when it is not
// open, is no regular file, or a read fails.
std::optional<std::string> read_whole(reader& r);

// An open folder, through which what it holds is reached one name at a
// time and never through a symbolic link or a directory junction (on
// Windows a name-surrogate reparse point; placeholders such as OneDrive's
// are the files and folders they stand for). A folder below it that is
// swapped for a link after it was listed, or between a scan and a read,
// is not followed. A name is one entry of the folder: a path, "." or ".."
// is refused. Closed by its destructor.
class folder {
public:
    // Opens the folder an absolute path names. The path's parents are
    // resolved as the system resolves them (they are the user's own
    // setting, like ~/.steam/steam, usually a link); the folder itself must
    // not be a link or junction. nullopt when it is missing, unreadable, no
    // folder, or a link.
    static std::optional<folder> open(const std::string& path);

    folder(folder&& other) noexcept;
    // The folder held before goes with `other`, closed when it is.
    folder& operator=(folder&& other) noexcept {
        std::swap(handle_, other.handle_);
        std::swap(listed_, other.listed_);
        return *this;
    }
    folder(const folder&) = delete;
    folder& operator=(const folder&) = delete;
    ~folder();

    // The entries (unsorted, without "." and ".."), each of the kind the
    // listing reports. Sets `ok` false when the listing failed; entries
    // read before a failure are still returned.
    std::vector<entry> list(bool& ok) const;
    // A folder in this one; nullopt when it is missing, no folder, or a
    // link or junction.
    std::optional<folder> child(const std::string& name) const;
    // Information about an entry, not following it when it is a link.
    std::optional<info> about(const std::string& name) const;
    // Information about this folder itself.
    std::optional<info> stat() const;
    // Opens a file in this folder for reading, unless it is a link or
    // junction; never waits on a pipe or a device while opening.
    reader open_file(const std::string& name) const;
    // Removes an entry that is no folder (a link itself, not its target);
    // false when it could not.
    bool remove(const std::string& name) const;

private:
    explicit folder(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
    mutable bool listed_ = false;  // a second listing starts again
};

struct post_result {
    bool reached = false;  // an HTTP reply arrived at all
    int status = 0;
};

// POSTs a JSON body to an http or https URL with one overall time-out
// (connection, request, redirects and reply body together). Reads at most
// `drain` bytes of the reply body and discards them. Only the final
// reply counts, and it counts once its header block is in; a proxy's
// answer to a tunnel request (CONNECT) is no reply.
post_result post_json(const std::string& url, const std::string& body,
                      std::chrono::milliseconds timeout, std::size_t drain);

}  // namespace platform
