#!/usr/bin/env python3
# Writes the seed corpus of the fuzz targets (fuzz/corpus/*): real key
# sequences, and screens like the program's. Run from anywhere. Other files
# there are inputs the fuzzers found, kept as they are.
import os

here = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    path = os.path.join(here, "corpus", target, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# Keys: options (bit 0 CP437, bit 1 the 200 ms ESC timeout), the cut, the
# bytes; FF FF is the byte FF, FF alone a pause.
write("keys", "arrows", b"\x00\x03\x1b[A\x1b[B\x1bOP\x1b[1;5C\x1b[D")
write("keys", "function-keys", b"\x00\x05\x1b[15~\x1b[24;5~\x1b[[A\x1b[1;2P\x1bO2Q\x1b[3;3~")
write("keys", "utf8", b"\x00\x02a\xc3\x9f\xe2\x96\x91\xe2\x88\x9f\xf0\x9f\x98\x80\xc0\xafb")
write("keys", "esc-pauses", b"\x02\x01\x1b\xff\x1bx\x1b\x1b[A\x1b\xff[A+-<>")
write("keys", "cp437-break", b"\x01\x04\xe1\x80\xff\xff\x1b[A\x1b\x1c")
write("keys", "replies-and-broken", b"\x00\x07\x1b[?1;2c\x1b[200~paste\x1b[201~\x1b[<0;10;5M\x1b[I"
      b"\x1bO\r\x1b[1\xc3\x9f\x1b[65539~\x1b[1;2;3;4;5A\x1b[2 qz")
write("keys", "menu-session", b"\x00\x09" b"1" b"7" b"+++>>-<\x1bOk\x1bOm" b"\x1b\xff" b"2 x\r" b"3\x00" b"4")

# Presenter: options (bits 0-1 mode, 2-3 quirks, 4-7 size), then edits:
# 0 cell, 1 run, 2 text, 3 block, 4 rows moved, 5 clear, 6 written on,
# 7 cursor, 8 update, 9 resize, 10 keep/bring back, 11 repaint.
def attr(fg, bg, blink=False):
    return fg | (bg << 4) | (0x80 if blink else 0)


def text(col, row, colours, s):
    # An edit writes at most 31 characters.
    b = s.encode("cp437")
    out = b""
    for at in range(0, len(b), 31):
        part = b[at:at + 31]
        out += bytes([2, col + at - 1, row - 1, colours, len(part)]) + part
    return out


def bar(row, caption, colour):
    # A three-row title bar: ▄ over the row, █ with the caption, ▀ under it.
    out = bytes([1, 0, row - 1, 80, 220, attr(15, 0)])
    out += bytes([1, 0, row, 80, 219, attr(7, 0)])
    out += text(34, row + 1, attr(colour, 7), caption)
    out += bytes([1, 0, row + 1, 80, 223, attr(8, 0)])
    return out


menu = bytes([5, attr(15, 0)]) + bar(1, "Tarifex V0.1ß", 1) + bar(21, "Tarifex V0.1ß", 1)
for line in range(9):
    menu += text(18, 5 + line, attr(1, 0), "██▀▀██ ██  ██ ▄▀▀▀▄ ██▀▀▄ ▀▄ ▄▀ ▒▒░░")
menu += bar(14, "Main Menu", 0)
menu += text(23, 17, attr(15, 0), "[1] Calculate Dist-Site fee")
menu += text(23, 18, attr(15, 0), "[2] Look at the boring credz")
menu += bytes([7, 0, 20, 8])

write("presenter", "menu-utf8", bytes([0x00]) + menu)
write("presenter", "menu-cp437-24-rows", bytes([0x11]) + menu)
# The fee table rewritten in place, a blinking line, then a resize.
table = menu + bytes([5, attr(15, 0)])
for r in range(9):
    table += text(20, 8 + r, attr(15, 0), "Month %d      %6.2f" % (r + 1, 12.5 * (r + 1)))
table += bytes([8]) + text(35, 10, attr(14, 0), "99.99") + bytes([0, 79, 24, 0xDB, attr(4, 1, True), 8])
table += bytes([9, 2, 1, 8, 9, 3, 0, 8])
write("presenter", "fee-table-resized", bytes([0x00]) + table)
write("presenter", "fee-table-cp437-autowrap", bytes([0x05]) + table)
# The intro's slide: rows moved down one at a time.
slide = bytes([5, attr(7, 0)]) + bar(1, "Tarifex V0.1ß", 1) + bytes([8])
for step in range(4):
    slide += bytes([4, step, 3, 4, 1, attr(15, 0), 8])
write("presenter", "slide-132x43", bytes([0x30]) + slide)
write("presenter", "slide-cp437-homing", bytes([0x09]) + slide)
# Every code in every colour, written on through the bottom so it scrolls.
codes = bytes([6, attr(12, 1, True), 0, 22, 255]) + bytes(range(256))[1:256]
codes += bytes([8, 6, attr(0, 7), 70, 24, 200]) + bytes((i * 37) % 256 for i in range(200)) + bytes([11, 8])
write("presenter", "all-codes-scrolled", bytes([0x00]) + codes)
write("presenter", "all-codes-cp437-small", bytes([0xE1]) + codes)

# Telnet: the cut, then what a client sends: its answers to the offers,
# requests of its own, window sizes, subnegotiations, CR NUL and CR LF.
IAC, SB, SE = 255, 250, 240
answers = bytes([IAC, 253, 1, IAC, 253, 3, IAC, 251, 3, IAC, 253, 0, IAC, 251, 0, IAC, 251, 31])
naws = bytes([IAC, SB, 31, 0, 80, 0, 25, IAC, SE])
write("telnet", "client-start", bytes([7]) + answers + bytes([IAC, 251, 24, IAC, 251, 32]) + naws + b"1")
write("telnet", "naws-with-255", bytes([3]) + bytes([IAC, SB, 31, 0, IAC, IAC, 1, 0, IAC, SE]) + b"+-<>")
write("telnet", "subnegotiation", bytes([5]) + bytes([IAC, SB, 24, 0]) + b"xterm" + bytes([IAC, SE, IAC, 241]) + b"4")
write("telnet", "terminal-types", bytes([9]) + bytes([IAC, 251, 24, IAC, SB, 24, 0]) + b"ansi-bbs" + bytes([IAC, SE])
      + bytes([IAC, SB, 24, 0, IAC, SE, IAC, 252, 24, IAC, 251, 24, IAC, SB, 24, 0]) + b"SYNC\x1bTERM" + bytes([IAC, SE]) + b"3")
write("telnet", "line-ends", bytes([2]) + b"\r\x00\r\n\n\r" + bytes([IAC, IAC, IAC, 254, 1, IAC, 252, 3]))

# RLogin: the cut, the reader's buffer size, then a header and what follows
# it: keys, window changes whole, cut, absurd, and FF FF that is no change.
def window(rows, columns):
    return b"\xff\xffss" + bytes([rows >> 8, rows & 255, columns >> 8, columns & 255, 2, 128, 1, 224])


write("rlogin", "board-tagged", b"\x05\x03" + b"\x00Ada\x00[XA]Ada\x00ansi-bbs/38400\x00" + b"1" + window(25, 80) + b"4")
write("rlogin", "swapped", b"\x02\x01" + b"\x00[SY]Ada L\x00Ada L\x00xterm/9600\x00" + window(20, 60) + b"\x1b[A")
write("rlogin", "odd-windows", b"\x07\x10" + b"\x00a\x00b\x00/\x00" + window(0, 0) + window(65535, 65535)
      + b"\xff\xffab\xff\xffs\xff" + window(24, 80)[:7])
write("rlogin", "unsafe-names", b"\x00\x02" + b"\x00\x1b[2J\x00\x00vt100/fast\x00\xff")
write("rlogin", "too-long", b"\x01\x01" + b"\x00" + b"n" * 70 + b"\x00")

# Drop files: the format (0 DOOR32.SYS, 1 DOOR.SYS, 2 DORINFOx.DEF,
# 3 BBSDEV.DRP), then the file.
write("dropfile", "door32-socket", b"\x00" + b"2\n7\n38400\nFictional BBS\n12\nAda\nAda\n50\n45\n1\n3\n")
write("dropfile", "door32-seconds", b"\x00" + b"2\r\n12\r\n0\r\nNet\r\n3\r\nBob\r\nbob\r\n10\r\n3600\r\n1\r\n2\r\n")
doorsys = [b"X"] * 52
doorsys[0], doorsys[3], doorsys[13], doorsys[17], doorsys[18] = b"COM0:", b"2", b"secret", b"1800", b"30"
write("dropfile", "doorsys", b"\x01" + b"\r\n".join(doorsys) + b"\r\n")
write("dropfile", "dorinfo", b"\x02" + b"\r\n".join([b"BBS", b"John", b"Sysop", b"COM0", b"38400 BAUD,N,8,1", b"0",
                                                       b"LINUS", b"T", b"Town", b"1", b"30", b"60", b"-1"]) + b"\r\n")
bbsdev = [b""] * 19
bbsdev[0], bbsdev[1], bbsdev[2], bbsdev[3], bbsdev[5], bbsdev[6] = b"1", b"socket", b"9", b"Margaret", b"80", b"25"
bbsdev[7], bbsdev[10], bbsdev[11] = b"Y", b"2026-12-24T05:00:00Z", b"UTF-8"
write("dropfile", "bbsdev", b"\x03" + b"\r\n".join(bbsdev) + b"\r\n")

# The answer to the cursor question: flags (bit 0 telnet), then pieces of
# length (low 6 bits), delay (x 20 ms) and bytes; from the cases that once
# ended the call or turned the answer into keys.
def pieces(flags, *parts):
    out = bytes([flags])
    for delay, data in parts:
        for at in range(0, max(len(data), 1), 63):
            chunk = data[at:at + 63]
            out += bytes([len(chunk), delay if at == 0 else 0]) + chunk
    return out


answer = b"\x1b[1;2R"
write("answer", "answer-alone", pieces(0, (0, answer)))
write("answer", "junk-then-answer", pieces(0, (0, b"x" * 250), (0, answer + b"3")))
write("answer", "answer-straddles", pieces(0, (0, b"x" * 60 + answer[:3]), (0, answer[3:] + b"2")))
write("answer", "answer-twice", pieces(0, (0, answer + answer + b"2")))
write("answer", "late-split-answer", pieces(0, (75, answer[:3]), (15, answer[3:])))
write("answer", "held-too-long", pieces(0, (0, b"\x1b[12;"), (60, b"2R1")))
write("answer", "other-report-first", pieces(0, (0, b"\x1b[5;80R\x1b[A"), (0, b"\x1b[5;80R" + answer)))
write("answer", "telnet-around", pieces(1, (0, bytes([IAC, 251, 31, IAC, SB, 31, 0, 80, 0, 24, IAC, SE]) + b"\x1b["),
                                          (2, b"1;" + bytes([IAC, 241]) + b"2R" + bytes([IAC, IAC]))))
write("answer", "long-digits", pieces(0, (0, b"\x1b[" + b"9" * 40 + b";2R"), (0, answer)))
