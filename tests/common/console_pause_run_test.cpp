// The pause before a console window of the tool's own closes, for every tool, end to end on the
// Windows programs under wine (tools/test_windows.sh): after success and failure alike, in a
// console that is the tool's alone and whose keyboard it reads, the tool prints its messages,
// then "Press Enter to close this window.", and waits until Enter is pressed; with its input
// from a file, or in a console that cmd.exe shares, it prints the same messages and ends.
//
// wine gives a program started on a terminal a console of that terminal, the program's alone,
// as Windows gives one to a program double-clicked: each run here gets a pseudo-terminal, and
// Enter is a carriage return typed there. wine's console draws its screen on the terminal
// with escape sequences (a blank as "erase, cursor one right"); the screen's text is read
// back from them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/io/console_pause.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a tool under wine may take to end, and how long it must still be waiting after its
// prompt to count as waiting for Enter.
constexpr auto kLongestRun = std::chrono::seconds(30);
constexpr auto kWaitingProof = std::chrono::milliseconds(300);
constexpr int kPollMilliseconds = 20;
constexpr unsigned short kTerminalRows = 50;
constexpr unsigned short kTerminalColumns = 132;

// A Linux path as wine names it, for cmd.exe.
std::string wine_path(const fs::path& path) {
    std::string windows = "Z:" + path.string();
    for (char& c : windows)
        if (c == '/') c = '\\';
    return windows;
}

std::string without_carriage_returns(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (c != '\r') out += c;
    return out;
}

// The text that `raw`, what wine's console sent to the terminal, shows: a control sequence
// "ESC [ n C" (the cursor n places right) is n blanks, every other control sequence and an
// operating system command (a window title) nothing, a carriage return nothing.
std::string screen_text(const std::string& raw) {
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < raw.size() && !(raw[end] >= '@' && raw[end] <= '~'))
                ++end;
            if (end == raw.size()) break;
            if (raw[end] == 'C') {
                const std::string count = raw.substr(i + 2, end - i - 2);
                text.append(count.empty() ? 1 : static_cast<std::size_t>(std::stoi(count)), ' ');
            }
            i = end;
        } else if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == ']') {
            const std::size_t bell = raw.find('\a', i);
            if (bell == std::string::npos) break;
            i = bell;
        } else if (raw[i] != '\r') {
            text += raw[i];
        }
    }
    return text;
}

enum class Input { kKeyboard, kFile };

struct TerminalRun {
    int status = -1;        // the exit status; -1 when the run had to be killed
    std::string screen;     // the text it showed
    bool prompted = false;  // the pause prompt showed
    bool waited = false;    // still running kWaitingProof after it; then Enter was pressed
};

// Runs `command` in `cwd` on a terminal of its own, standard output and input the terminal
// (or input from an empty file), standard error /dev/null (wine's own notes).
TerminalRun run_on_terminal(const std::vector<std::string>& command, const fs::path& cwd,
                            Input input, const fs::path& empty_file) {
    TerminalRun run;
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return run;
    }
    const std::string side = ptsname(terminal);
    const winsize size = {kTerminalRows, kTerminalColumns, 0, 0};
    ioctl(terminal, TIOCSWINSZ, &size);
    std::vector<std::string> storage = command;
    std::vector<char*> argv;
    for (std::string& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int own = open(side.c_str(), O_RDWR);  // becomes the controlling terminal
        const int in = input == Input::kKeyboard ? own : open(empty_file.c_str(), O_RDONLY);
        const int null_out = open("/dev/null", O_WRONLY);
        dup2(in, STDIN_FILENO);
        dup2(own, STDOUT_FILENO);
        dup2(null_out, STDERR_FILENO);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string raw;
    bool ended = false;
    int wait_status = 0;
    const auto check_ended = [&] {
        ended = ended || waitpid(pid, &wait_status, WNOHANG) == pid;
        return ended;
    };
    for (const auto start = Clock::now(); Clock::now() - start < kLongestRun;) {
        pollfd readable = {terminal, POLLIN, 0};
        char block[4096];
        const bool got =
            poll(&readable, 1, kPollMilliseconds) > 0 && (readable.revents & POLLIN) != 0 && [&] {
                const ssize_t n = read(terminal, block, sizeof block);
                if (n > 0) raw.append(block, static_cast<std::size_t>(n));
                return n > 0;
            }();
        if (!run.prompted && screen_text(raw).find(pg2::kPausePrompt) != std::string::npos) {
            run.prompted = true;
            std::this_thread::sleep_for(kWaitingProof);
            run.waited = !check_ended();
            if (run.waited && write(terminal, "\r", 1) != 1) ADD_FAILURE() << "Enter not typed";
        }
        if (!got && check_ended()) break;
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &wait_status, 0);
    } else if (WIFEXITED(wait_status)) {
        run.status = WEXITSTATUS(wait_status);
    }
    close(terminal);
    run.screen = screen_text(raw);
    return run;
}

// A run of a tool: its Windows program, the arguments, and the status it ends with.
struct ToolRun {
    const char* name;
    const char* exe_variable;  // the environment variable naming the .exe
    std::vector<std::string> args;
    int status;
};

TEST(ConsolePauseUnderWine, EveryToolWaitsForEnterInAConsoleOfItsOwn) {
    if (!test_support::runs_windows_executables())
        GTEST_SKIP() << "Windows only: tools/test_windows.sh runs it under wine";
    const std::string wine = std::getenv("PG2_TEST_WRAPPER");
    // make_sample.exe by a name of its own: PG2_MAKE_SAMPLE_EXE would put it in place of
    // make_sample in every test of the sample, whose messages are the Linux program's.
    const ToolRun runs[] = {
        {"korvex converts the sample", "PG2_KORVEX_EXE", {"m45.txt", "45"}, 0},
        {"korvex without arguments", "PG2_KORVEX_EXE", {}, 5},
        {"korvex refuses an empty text map", "PG2_KORVEX_EXE", {"empty.txt", "45"}, 7},
        {"talben converts a slice", "PG2_TALBEN_EXE", {"map4511"}, 0},
        {"talben without its bitmap", "PG2_TALBEN_EXE", {"missing"}, 1},
        {"shp2bmp shows the shape", "PG2_SHP2BMP_EXE", {"map4511"}, 0},
        {"shp2bmp without its shape file", "PG2_SHP2BMP_EXE", {"missing"}, 2},
        {"pg2-slices joins the slices", "PG2_PG2_SLICES_EXE", {"join", "45"}, 0},
        {"pg2-slices with an unknown command", "PG2_PG2_SLICES_EXE", {"cut", "45"}, 1},
        {"pg2-slices --version", "PG2_PG2_SLICES_EXE", {"--version"}, 0},
        {"make_sample writes the sample", "PG2_WINDOWS_MAKE_SAMPLE_EXE", {"sample"}, 0},
        {"make_sample with two folders", "PG2_WINDOWS_MAKE_SAMPLE_EXE", {"a", "b"}, 2},
    };
    const auto exe_of = [](const ToolRun& run) {
        const char* exe = std::getenv(run.exe_variable);
        return exe != nullptr ? fs::path(exe) : fs::path();
    };
    // The sample, its slices and a shape file, made by the tools themselves.
    test_support::ScratchDir dir, elsewhere;
    test_support::write_file(dir / "empty.txt", std::string_view());
    test_support::write_file(elsewhere / "input.txt", std::string_view());
    const ToolRun setup[] = {
        {"the sample", "PG2_WINDOWS_MAKE_SAMPLE_EXE", {}, 0},
        {"its slices", "PG2_KORVEX_EXE", {"m45.txt", "45"}, 0},
        {"a shape file", "PG2_TALBEN_EXE", {"map4511"}, 0},
    };
    for (const ToolRun& step : setup) {
        ASSERT_FALSE(exe_of(step).empty()) << step.exe_variable << " names no .exe";
        std::vector<std::string> args = {exe_of(step).string()};
        args.insert(args.end(), step.args.begin(), step.args.end());
        ASSERT_EQ(test_support::run_program(wine, args, dir.path()).status, 0) << step.name;
    }

    for (const ToolRun& c : runs) {
        SCOPED_TRACE(c.name);
        const fs::path exe = exe_of(c);
        ASSERT_FALSE(exe.empty()) << c.exe_variable << " names no .exe";
        std::vector<std::string> command = {wine, wine_path(exe)};
        command.insert(command.end(), c.args.begin(), c.args.end());
        // Standard input closed, output a pipe: no console at all.
        const std::vector<std::string> args(command.begin() + 1, command.end());
        const auto plain = test_support::run_program(wine, args, dir.path());
        const std::string messages = without_carriage_returns(plain.output);
        EXPECT_EQ(plain.status, c.status);
        EXPECT_EQ(messages.find(pg2::kPausePrompt), std::string::npos);

        const TerminalRun own =
            run_on_terminal(command, dir.path(), Input::kKeyboard, elsewhere / "input.txt");
        EXPECT_TRUE(own.prompted) << own.screen;
        EXPECT_TRUE(own.waited) << "ended without waiting for Enter";
        EXPECT_EQ(own.status, c.status) << "after Enter";
        const std::string shown = messages + pg2::kPausePrompt;
        EXPECT_EQ(own.screen.substr(0, shown.size()), shown);
        EXPECT_EQ(own.screen.find_first_not_of(" \n", shown.size()), std::string::npos)
            << own.screen.substr(shown.size());

        const TerminalRun from_file =
            run_on_terminal(command, dir.path(), Input::kFile, elsewhere / "input.txt");
        EXPECT_FALSE(from_file.prompted) << "input from a file";
        EXPECT_EQ(from_file.status, c.status) << "input from a file";
        EXPECT_EQ(from_file.screen, messages) << "input from a file";

        std::vector<std::string> in_cmd = {wine, "cmd", "/c"};
        in_cmd.insert(in_cmd.end(), command.begin() + 1, command.end());
        const TerminalRun shared =
            run_on_terminal(in_cmd, dir.path(), Input::kKeyboard, elsewhere / "input.txt");
        EXPECT_FALSE(shared.prompted) << "a console that cmd.exe shares";
        EXPECT_EQ(shared.status, c.status) << "a console that cmd.exe shares";
        EXPECT_EQ(shared.screen.substr(0, messages.size()), messages)
            << "a console that cmd.exe shares";
    }
}

}  // namespace
