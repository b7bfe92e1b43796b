#include "tools/console.h"

#include <cstdio>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#endif

namespace {

#ifdef _WIN32

// Modifier and lock keys alone are no key press of their own.
bool IsModifier(WORD key) {
    switch (key) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
        case VK_LWIN:
        case VK_RWIN: return true;
        default: return false;
    }
}

// The console's input records come whatever its mode, so the mode is left as it is
// and nothing needs putting back. Ctrl-C stays the console's own (it ends the program).
int ReadConsoleRecordKey(HANDLE input) {
    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputA(input, &record, 1, &count)) return EOF;
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (count == 1 && record.EventType == KEY_EVENT && key.bKeyDown &&
            !IsModifier(key.wVirtualKeyCode))
            return static_cast<unsigned char>(key.uChar.AsciiChar);
    }
}

// Nothing when standard input is no console.
std::optional<int> ReadTerminalKey() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return std::nullopt;
    return ReadConsoleRecordKey(input);
}

#else

// The terminal's mode before the key read. `changed` is lock-free, so the signal
// handler may test it.
termios saved;
std::atomic<bool> changed{false};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// TCSAFLUSH on the way out drops what the key left unread (the rest of an arrow
// key's sequence), which the shell would otherwise take as typed input.
void RestoreTerminal() {
    if (changed.exchange(false)) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
}

// The mode back, then the signal's own default action: SA_RESETHAND has restored it,
// and the re-raised signal is delivered as soon as the handler returns.
void OnEndingSignal(int number) {
    if (changed.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    raise(number);
}

// Once per process; a signal that was ignored when the program started stays ignored.
void InstallRestorers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(RestoreTerminal);
    for (int number : kEndingSignals) {
        struct sigaction old {};
        if (sigaction(number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnEndingSignal;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
}

// Non-canonical and without echo: one byte per read, Ctrl-C still a signal. Nothing
// when standard input is no terminal.
std::optional<int> ReadTerminalKey() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return std::nullopt;
    InstallRestorers();
    termios raw = saved;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    changed = true;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        changed = false;
        return std::nullopt;
    }
    unsigned char byte = 0;
    ssize_t got;
    do got = read(STDIN_FILENO, &byte, 1);
    while (got < 0 && errno == EINTR);
    RestoreTerminal();
    return got == 1 ? byte : EOF;
}

#endif

}  // namespace

int ReadConsoleKey() {
    if (const std::optional<int> key = ReadTerminalKey()) return *key;
    return std::getchar();
}
