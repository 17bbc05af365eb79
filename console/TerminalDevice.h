// The device of a real run: standard input and output, a terminal in raw
// mode or a plain byte stream (a pipe or a socket, as for a door).
//
// On a terminal, standard input is put in raw mode: no echo, no line
// editing, no signal keys (Ctrl+C, Ctrl+Z and Ctrl+\ arrive as bytes 3, 26
// and 0x1C). Whatever way the program ends, the terminal gets its own
// settings back, colours reset, cursor shown and autowrap on:
// - normal end, Ctrl+Break and a run-time error report: through Restore;
// - SIGINT, SIGTERM, SIGHUP: Ctrl+Break, seen at the next write or key read;
// - SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT and the other signals
//   that end a process: given back, then the process dies by that signal;
// - SIGTSTP: given back, stopped; SIGCONT takes it again and repaints.
// SIGWINCH repaints. SIGPIPE and SIGXFSZ are ignored, so that a closed line
// or a full file is a failed write, reported as a run-time error.
//
// Input that is not a terminal is read as raw key bytes and its settings are
// never touched; its end or hang-up counts as Ctrl+Break. Output is UTF-8
// when the locale's character set is UTF-8, raw CP437 bytes otherwise. An
// output that is not a terminal counts as 80x25. Colours are the exact VGA
// shades in 24-bit SGR where ColourModeFor says so, else the terminal's 16
// standard colours.
#pragma once

#include <optional>

#include "console/Device.h"

// The colour mode for a terminal whose COLORTERM is colorterm (nullptr:
// unset): 24-bit colour when it is "truecolor" or "24bit", in any case, and
// the output is UTF-8. Raw CP437 output is for bulletin-board clients, and
// there COLORTERM tells of the terminal that started the board, not of the
// caller's client, which seldom knows 38;2 anyway.
ColourMode ColourModeFor(const char* colorterm, OutputEncoding encoding);

// Takes over standard input and output; the returned device gives them back.
// A forced encoding (--encoding) stands instead of the locale's.
const Device& OpenTerminalDevice(std::optional<OutputEncoding> forcedEncoding = std::nullopt);
