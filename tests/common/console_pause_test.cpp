// The decision to wait for Enter before the tool's console window closes.
#include "common/io/console_pause.h"

#include <gtest/gtest.h>

namespace {

TEST(ConsolePause, OnlyInAConsoleOfTheToolsOwnWhoseKeyboardItReads) {
    struct Case {
        const char* name;
        // The number of programs on the console, 0 where there is none, then whether the tool's
        // input is that console's keyboard.
        pg2::Console console;
        bool pause;
    };
    // Both parts must hold: {2, true} fails on the count alone and {1, false} on the input alone,
    // so only {1, true} pauses.
    const Case cases[] = {
        {"dropped on the program or double-clicked: a window of its own", {1, true}, true},
        {"typed in a Command Prompt: cmd.exe shares the console", {2, true}, false},
        {"a batch file run from a Command Prompt", {3, true}, false},
        {"a window of its own, input from a file", {1, false}, false},
        {"in a Command Prompt, input from a pipe", {2, false}, false},
        {"no console at all (Linux, or a program without one)", {0, false}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pg2::pause_wanted(c.console), c.pause) << c.name;
}

}  // namespace
