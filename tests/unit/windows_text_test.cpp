/*
 * Checks the conversion between UTF-8 and UTF-16, the quoting of command-line arguments and the
 * sorting of directory entries into files, folders and links. Most tests walk a table of inputs
 * and expected results. The conversions are tried both ways, and also with broken input that has
 * to be replaced or carried through unchanged. Quoted arguments are first read back by the
 * system's own parser and then sent through a real child process, which writes what it received to
 * a file. Since narrow and widen also prepare values and messages in the later tests, a fault in
 * them can show up there too.
 */
#include "windows_text.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <sstream>

using wintext::command_line;
using wintext::narrow;
using wintext::quote_arg;
using wintext::widen;

namespace {

// Code units, for readable failure messages.
std::string units(const std::wstring& w) {
    std::ostringstream out;
    // Prints each unit in hex, so that unpaired surrogates and characters the console can't show
    // remain readable: an e with acute accent appears as "e9". The cast to char16_t limits the
    // value to 16 bits.
    for (wchar_t c : w) out << std::hex << static_cast<unsigned>(static_cast<char16_t>(c)) << ' ';
    return out.str();
}

}  // namespace

TEST(WindowsText, Utf8AndUtf16RoundTrip) {
    // Beyond the basic plane, 0x10000 is taken off and the rest is split in two: U+1D11E leaves
    // 0xD11E, whose upper part 0x34 gives D834 and whose lower ten bits 0x11E give DD1E. The last
    // row passes its length, because the text has to continue after a NUL.
    struct {
        std::string utf8;
        std::wstring utf16;
    } cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"caf\xC3\xA9", L"caf\x00E9"},
        {"\xDF\xBF\xE0\xA0\x80", L"\x07FF\x0800"},           // edges of two and three bytes
        {"\xE6\x97\xA5\xE6\x9C\xAC", L"\x65E5\x672C"},       // 日本
        {"\xEF\xBF\xBF", L"\xFFFF"},                         // last of the basic plane
        {"\xF0\x90\x80\x80", L"\xD800\xDC00"},               // first astral
        {"\xF0\x9D\x84\x9E x", L"\xD834\xDD1E x"},           // 𝄞
        {"\xF0\x9F\x98\x80\xC3\xA9", L"\xD83D\xDE00\x00E9"}, // 😀é
        {"\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF"},               // U+10FFFF
        {std::string("nul\0in", 6), std::wstring(L"nul\0in", 6)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(widen(c.utf8), c.utf16) << c.utf8 << ": " << units(widen(c.utf8));
        EXPECT_EQ(narrow(c.utf16), c.utf8) << units(c.utf16);
    }
}

TEST(WindowsText, MalformedUtf8BecomesOneReplacementPerBrokenPart) {
    const std::wstring r = L"\xFFFD";
    // A broken part is the longest run that could still have begun a character. E2 82 is a good
    // start, so it gives one mark, and the A after it is read afresh. E0 can't be followed by 80,
    // so in E0 80 80 each byte counts on its own and gives three.
    struct {
        std::string in;
        std::wstring out;
    } cases[] = {
        {"\xFF", r},
        {"a\x80" "b", L"a" + r + L"b"},                    // stray continuation
        {"\xC0\xAF", r + r},                               // overlong '/'
        {"\xE0\x80\x80", r + r + r},                       // overlong NUL
        {"\xC2", r},                                       // cut at the end
        {"\xE2\x82", r},                                   // cut after two of three
        {"\xE2\x82" "A", r + L"A"},                        // broken, then ASCII again
        {"\xF0\x9F\x98", r},                               // three of four
        {"\xF0\x9F\x98\xC3\xA9", r + L"\x00E9"},           // broken, then a whole 'é'
        {"\xF4\x90\x80\x80", r + r + r + r},               // above U+10FFFF
        {"\xF5\x80", r + r},                               // no such lead byte
    };
    for (const auto& c : cases) EXPECT_EQ(widen(c.in), c.out) << units(widen(c.in));
}

TEST(WindowsText, NamesThatAreNotValidUnicodeSurviveTheRoundTrip) {
    // Windows file names may hold unpaired surrogates; a name read from a
    // listing must lead back to the same file.
    const std::wstring cases[] = {
        L"\xD800", L"a\xDC00" L"b", L"\xDBFF\xDBFF", L"\xDC00\xD800", L"x\xD83D",
    };
    // narrow writes a lone surrogate as three bytes, which strict UTF-8 forbids, so widen has to
    // accept that form and not replace it as it does other malformed input. The reversed pair DC00
    // D800 counts as two lone halves.
    for (const auto& w : cases) EXPECT_EQ(widen(narrow(w)), w) << units(w);
    EXPECT_EQ(narrow(L"\xD800"), "\xED\xA0\x80");
    // A proper pair is one four-byte character, never two three-byte halves.
    EXPECT_EQ(narrow(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
}

TEST(WindowsText, QuotesArgumentsAsTheRuntimeParsesThem) {
    // Quotes are added for an empty argument, which would otherwise vanish, and for a space, tab
    // or quote. Backslashes are doubled only in front of a quote, including the closing one. In
    // the a\\"b row two become four, and one more escapes the quote, which makes five.
    struct {
        std::wstring arg, quoted;
    } cases[] = {
        {L"plain", L"plain"},
        {L"url.dll,FileProtocolHandler", L"url.dll,FileProtocolHandler"},
        {L"http://127.0.0.1:5/?session=ab&x=1", L"http://127.0.0.1:5/?session=ab&x=1"},
        {L"", L"\"\""},
        {L"two words", L"\"two words\""},
        {L"tab\there", L"\"tab\there\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"\"", L"\"\\\"\""},
        {L"C:\\dir\\", L"C:\\dir\\"},                    // backslashes alone are literal
        {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},        // ... but not before the closing quote
        {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},            // a\\"b: 2 backslashes + quote
        {L"\\\\server\\share x", L"\"\\\\server\\share x\""},
        {L"caf\x00E9 \xD834\xDD1E", L"\"caf\x00E9 \xD834\xDD1E\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quote_arg(c.arg), c.quoted) << narrow(c.arg);
        // The system's own parser reads back exactly the argument.
        const std::wstring line = command_line({L"C:\\Program Files\\x.exe", c.arg, L"end"});
        int argc = 0;
        wchar_t** argv = CommandLineToArgvW(line.c_str(), &argc);
        ASSERT_NE(argv, nullptr);
        ASSERT_EQ(argc, 3) << narrow(line);
        EXPECT_EQ(std::wstring(argv[0]), L"C:\\Program Files\\x.exe");
        EXPECT_EQ(std::wstring(argv[1]), c.arg) << narrow(line);
        EXPECT_EQ(std::wstring(argv[2]), L"end");
        // The parser returns the array and its strings as one block, which the caller releases
        // with LocalFree.
        LocalFree(argv);
    }
}

TEST(WindowsText, AChildProcessGetsBackEveryArgument) {
    // Through CreateProcessW and the C runtime's start-up code, as the
    // browser opener is started.
    const std::wstring helper = widen(ECHO_ARGS_EXE);
    const std::vector<std::wstring> args = {
        helper, L"", L"two words", L"say \"hi\"", L"C:\\my dir\\", L"a\\\\\"b", L"tail\\",
        L"\xD834\xDD1E caf\x00E9", L"url.dll,FileProtocolHandler",
    };
    const std::string record = "echo-args.out";
    // The child inherits this environment, since CreateProcessW gets no other, and so learns where
    // to write. It has to be set before the start.
    SetEnvironmentVariableW(L"RANKWISE_ECHO_FILE", widen(record).c_str());
    // A record left by an earlier run must not pass for this child's answer.
    DeleteFileW(widen(record).c_str());
    std::wstring line = command_line(args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write to the command line it is given, so it gets the string's own
    // modifiable buffer and not a constant.
    ASSERT_TRUE(CreateProcessW(helper.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &pi));
    // The record is read after this wait. The limit of 30 s keeps a child that hangs from hanging
    // the tests as well.
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    SetEnvironmentVariableW(L"RANKWISE_ECHO_FILE", nullptr);

    std::ifstream in(record, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    DeleteFileW(widen(record).c_str());
    std::vector<std::string> parts;
    std::size_t at = 0;
    // Each field ends in a NUL, so an empty argument still shows up as an empty part, and text
    // after the last NUL is not counted.
    for (std::size_t nul; (nul = all.find('\0', at)) != std::string::npos; at = nul + 1)
        parts.push_back(all.substr(at, nul - at));
    // The child writes its raw command line first and then its arguments, one field more than args
    // holds. Argument i is therefore in part i + 1, and the loop starts at 1, leaving the
    // program's own name out.
    ASSERT_EQ(parts.size(), args.size() + 1) << all;
    EXPECT_EQ(parts[0], narrow(line));
    for (std::size_t i = 1; i < args.size(); ++i) EXPECT_EQ(parts[i + 1], narrow(args[i])) << i;
}

TEST(WindowsText, OnlyLinksAndJunctionsCountAsLinks) {
    using platform::kind;
    const std::uint32_t reparse = FILE_ATTRIBUTE_REPARSE_POINT;
    // The tag counts only when the reparse attribute is set, and then only the symbolic link and
    // mount point tags make a link. With other tags the entry stays what its attributes say, so
    // cloud folders can still be entered and deduplicated files read.
    struct {
        const char* what;
        std::uint32_t attributes, tag;
        kind expected;
    } cases[] = {
        {"file", FILE_ATTRIBUTE_ARCHIVE, 0, kind::file},
        {"plain attributes", FILE_ATTRIBUTE_NORMAL, 0, kind::file},
        {"folder", FILE_ATTRIBUTE_DIRECTORY, 0, kind::folder},
        {"device", FILE_ATTRIBUTE_DEVICE, 0, kind::other},
        {"file symbolic link", reparse, IO_REPARSE_TAG_SYMLINK, kind::link},
        {"folder symbolic link", reparse | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_SYMLINK,
         kind::link},
        {"junction", reparse | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_MOUNT_POINT, kind::link},
        {"cloud placeholder folder", reparse | FILE_ATTRIBUTE_DIRECTORY, 0x9000001A, kind::folder},
        {"cloud placeholder file", reparse, 0x9000001A, kind::file},
        {"deduplicated file", reparse, 0x80000013, kind::file},
        {"tag ignored without the attribute", FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_SYMLINK,
         kind::folder},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wintext::entry_kind(c.attributes, c.tag), c.expected) << c.what;
}
