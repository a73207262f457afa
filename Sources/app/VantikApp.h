#pragma once

// The menu-bar application, run when the arguments are no command-line
// request; gives the process's exit code.
namespace VantikApp {

int main(int argc, char **argv);

// Whether one of the application's own windows (the panel, the settings, a
// dialog) is on screen; the self-update waits while one is.
bool hasOpenWindow();

} // namespace VantikApp
