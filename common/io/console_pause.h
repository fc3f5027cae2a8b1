// Windows closes a console window that it opened for one program as soon as that program
// ends: a slice dropped onto talben.exe, or shp2bmp.exe started by a double click, would
// flash its messages past unread. There the tools ask for Enter before they end. In a
// console that other programs share (a Command Prompt, a script), or with standard input
// from a file or a pipe, they end at once, as everywhere else.
#pragma once

#include "common/io/platform.h"

namespace pg2 {

inline constexpr const char* kPausePrompt = "Press Enter to close this window.\n";

// True for a console that was opened for the tool alone and whose keyboard the tool reads.
constexpr bool pause_wanted(const Console& console) {
    return console.processes == 1 && console.input_is_console;
}

// When pause_wanted(this_console()): prints kPausePrompt and waits for Enter (or the end of
// standard input).
void pause_if_window_is_ours();

}  // namespace pg2
