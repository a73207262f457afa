#pragma once

// The menu-bar application, run when the arguments are no command-line
// request; gives the process's exit code.
namespace VantikApp {

int main(int argc, char **argv);

} // namespace VantikApp
