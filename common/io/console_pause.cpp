// The pause before a console window of the tool's own closes (console_pause.h).
#include "common/io/console_pause.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace pg2 {

Console this_console() {
#ifdef _WIN32
    // Two places are enough to tell one process from more: with fewer places than
    // processes, the call gives their number and fills nothing.
    DWORD processes[2];
    const DWORD attached = GetConsoleProcessList(processes, 2);
    DWORD mode = 0;
    const bool input_is_console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
    return {attached, input_is_console};
#else
    return {0, false};
#endif
}

void pause_if_window_is_ours() {
    if (!pause_wanted(this_console())) return;
    std::fputs(kPausePrompt, stdout);
    std::fflush(stdout);
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
}

}  // namespace pg2
