/*
 * Reads a key's password from standard input, with terminal echo switched off while typing. When
 * asked, it reads the password a second time to confirm it.
 */
#include "release/password.hpp"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace release {
namespace {

std::string read_line_without_echo(const std::string& prompt) {
    std::fprintf(stderr, "%s", prompt.c_str());
    termios saved{};
    // tcgetattr fails when standard input is not a terminal, so piped input is read without
    // changing any settings.
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    // Drops a trailing carriage return so a CRLF line gives the same password.
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

}  // namespace

platform::Result<std::string> read_password(const std::string& prompt, bool confirm) {
    const bool interactive = ::isatty(STDIN_FILENO) != 0;
    std::string password = read_line_without_echo(interactive ? prompt : "");
    if (password.empty()) return platform::failure("an empty password is not allowed");
    // Confirmation is asked only on a terminal. Piped input supplies a single line.
    if (interactive && confirm && read_line_without_echo("Password (again): ") != password) {
        return platform::failure("the passwords differ");
    }
    return password;
}

}  // namespace release
