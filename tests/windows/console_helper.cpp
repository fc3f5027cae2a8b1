// A small Windows program for the tests under wine: it plays the other program that holds an
// output open, and the user who presses Ctrl-C or Ctrl-Break in the console of a run.
//
//   console_helper [--hold FILE] [--share-delete]
//                  [--ctrl-c (--when-grown FILE | --when-present PATTERN)
//                   [--release-after-ctrl-c]] -- PROGRAM ARGUMENT...
//
// It opens FILE for reading (sharing reading only, or reading and deleting with
// --share-delete) and keeps it open, then starts PROGRAM in a console of its own, with this
// program's standard handles. With --ctrl-c it waits until FILE of --when-grown has changed
// its size (the first output renamed over its old file) or a file matching PATTERN of
// --when-present exists (a temporary written), then attaches to the program's console and
// sends Ctrl-C there, as the key would. With --release-after-ctrl-c it closes FILE 300 ms
// later, else once the program has ended. (wine sends no Ctrl-Break: its console server
// has only Ctrl-C.) It prints the program's exit
// code last, as "exit code 0x%08lX", and ends with 0; with 1 when something of its own fails.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr DWORD kPollMilliseconds = 1;
constexpr DWORD kLongestWaitMilliseconds = 20000;
constexpr DWORD kReleaseDelayMilliseconds = 300;

struct Options {
    const char* hold = nullptr;
    bool share_delete = false;
    bool ctrl_c = false;
    const char* when_grown = nullptr;
    const char* when_present = nullptr;
    bool release_after_ctrl_c = false;
    int program = 0;  // index of PROGRAM in argv
};

BOOL WINAPI ignore_event(DWORD) {
    return TRUE;
}

int fail(const char* what) {
    std::printf("console_helper: %s failed (error %lu)\n", what, GetLastError());
    return 1;
}

bool read_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool has_value = i + 1 < argc;
        if (option == "--") {
            options.program = i + 1;
            return options.program < argc;
        }
        if (option == "--share-delete") {
            options.share_delete = true;
        } else if (option == "--ctrl-c") {
            options.ctrl_c = true;
        } else if (option == "--release-after-ctrl-c") {
            options.release_after_ctrl_c = true;
        } else if (option == "--hold" && has_value) {
            options.hold = argv[++i];
        } else if (option == "--when-grown" && has_value) {
            options.when_grown = argv[++i];
        } else if (option == "--when-present" && has_value) {
            options.when_present = argv[++i];
        } else {
            return false;
        }
    }
    return false;
}

// The command line of PROGRAM and its arguments, each quoted (they hold no quotes).
std::string command_line(int argc, char** argv, int first) {
    std::string line;
    for (int i = first; i < argc; ++i)
        line += std::string(i > first ? " \"" : "\"") + argv[i] + "\"";
    return line;
}

LONGLONG size_of(const char* name) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(name, GetFileExInfoStandard, &data) == 0) return -1;
    return static_cast<LONGLONG>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

bool present(const char* pattern) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

// Waits for the moment --when-grown or --when-present names; false when the program ended
// first.
bool wait_for_the_moment(const Options& options, HANDLE process) {
    const LONGLONG size_before = options.when_grown != nullptr ? size_of(options.when_grown) : 0;
    for (DWORD waited = 0; waited < kLongestWaitMilliseconds; waited += kPollMilliseconds) {
        if (options.when_grown != nullptr && size_of(options.when_grown) != size_before)
            return true;
        if (options.when_present != nullptr && present(options.when_present)) return true;
        if (WaitForSingleObject(process, kPollMilliseconds) == WAIT_OBJECT_0) return false;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!read_options(argc, argv, options)) {
        std::printf("console_helper: see its head comment for the arguments\n");
        return 1;
    }
    HANDLE held = INVALID_HANDLE_VALUE;
    if (options.hold != nullptr) {
        const DWORD sharing = FILE_SHARE_READ | (options.share_delete ? FILE_SHARE_DELETE : 0);
        held = CreateFileA(options.hold, GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE) return fail("holding the file");
    }
    std::fflush(stdout);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    std::string line = command_line(argc, argv, options.program);
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr,
                       nullptr, &startup, &started) == 0)
        return fail("starting the program");

    if (options.ctrl_c && wait_for_the_moment(options, started.hProcess)) {
        FreeConsole();
        if (AttachConsole(started.dwProcessId) == 0) return fail("attaching to the console");
        SetConsoleCtrlHandler(ignore_event, TRUE);  // Ctrl-C reaches this program too
        if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0) return fail("sending Ctrl-C");
        if (options.release_after_ctrl_c && held != INVALID_HANDLE_VALUE) {
            Sleep(kReleaseDelayMilliseconds);
            CloseHandle(held);
            held = INVALID_HANDLE_VALUE;
        }
    }
    if (WaitForSingleObject(started.hProcess, kLongestWaitMilliseconds) != WAIT_OBJECT_0)
        return fail("waiting for the program");
    DWORD exit_code = 0;
    GetExitCodeProcess(started.hProcess, &exit_code);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    std::printf("exit code 0x%08lX\n", exit_code);
    return 0;
}
