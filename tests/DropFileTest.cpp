// The drop-file readers: samples shaped as the boards write them (upper and
// lower case names, CRLF and LF, minutes or seconds), the fields the program
// uses, and the one-line message for each broken one, which never quotes the
// password line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "door/DropFile.h"

namespace {

// Lines joined with the given line end.
std::string Join(std::initializer_list<const char*> lines, const char* end = "\r\n") {
    // The last line gets its end too, so the list index plus one is the line number a message
    // names. Each entry stops at its first zero byte, which is why the sample with a zero byte
    // further down is built from a literal and a length.
    std::string text;
    for (const char* line : lines) text += std::string(line) + end;
    return text;
}

const std::string Door32Socket = Join({"2", "7", "38400", "Fictional BBS 3.1", "12", "Ada Lovelace", "Countess",
                                       "50", "45", "1", "3"}, "\n");
const std::string Door32Local = Join({"0", "0", "0", "Fictional BBS", "1", "Sysop", "", "255", "10", "1", "1"});
// WWIV names itself on line 4 and gives seconds on line 9.
const std::string Door32Seconds = Join({"0", "0", "115200", "WWIV 5.9.1.3995", "3", "Bob", "bob", "10", "1380",
                                        "1", "2"}, "\n");

// Fifty-two lines as a classic board writes them; line 14 is the password.
std::string DoorSysLines(const char* port = "COM0:", const char* node = "2", const char* seconds = "1800",
                         const char* end = "\r\n", int count = 52) {
    std::string text;
    for (int n = 1; n <= count; ++n) {
        std::string line = "X";
        switch (n) {
            case 1: line = port; break;
            case 2: line = "38400"; break;
            case 4: line = node; break;
            case 10: line = "Grace Hopper"; break;
            // NoMessageQuotesThePassword searches the messages for the start of this word, so the
            // two must change together.
            case 14: line = "hunter2secret"; break;
            case 18: line = seconds; break;
            case 19: line = "30"; break;
            case 20: line = "GR"; break;
            case 21: line = "25"; break;
            default: break;
        }
        text += line + end;
    }
    return text;
}

const std::string DorInfo = Join({"Fictional BBS", "John", "Sysop", "COM0", "38400 BAUD,N,8,1", "0", "LINUS",
                                  "TORVALDSEN", "Helsinki", "1", "30", "60", "-1"});

// The parameters are the lines the tests vary. By default the file names socket 9 and has an empty
// deadline, which reads as -1, no logoff time.
std::string BbsDev(const char* comm = "socket", const char* parameter = "9", const char* deadline = "",
                   const char* charset = "IBM437", const char* columns = "80", const char* rows = "25") {
    std::string text;
    for (int n = 1; n <= 19; ++n) {
        std::string line;
        switch (n) {
            case 1: line = "1"; break;
            case 2: line = comm; break;
            case 3: line = parameter; break;
            case 4: line = "Margaret"; break;
            case 5: line = "1"; break;
            case 6: line = columns; break;
            case 7: line = rows; break;
            case 8: line = "Y"; break;
            case 11: line = deadline; break;
            case 12: line = charset; break;
            default: break;
        }
        text += line + "\r\n";
    }
    return text;
}

// A sample that must parse, and what it must give. The name goes to the parser as well because
// DORINFO files carry their node in it. A -1 means that the file gives no such value.
struct GoodCase {
    const char* Name;
    DropFormat Format;
    std::string Bytes;
    int Socket;
    int64_t SecondsLeft;
    int Node;
};

TEST(DropFile, ReadsWhatTheBoardsWrite) {
    // Products mark files that count minutes: 45 becomes 2700 seconds, while the 1380 of
    // Door32Seconds passes through unchanged. In dorinfo3.def the blanks around " 7 " are skipped,
    // which gives 420 seconds, and the 3 comes from the name. A DOOR.SYS cut to 31 lines is still
    // complete enough, and COM1 yields no socket.
    const GoodCase cases[] = {
        {"DOOR32.SYS", DropFormat::Door32, Door32Socket, 7, 45 * 60, 3},
        {"door32.sys", DropFormat::Door32, Door32Local, -1, 600, 1},
        {"door32.sys", DropFormat::Door32, Door32Seconds, -1, 1380, 2},
        {"door32.sys", DropFormat::Door32, Join({"2", "7", "0", "B", "1", "R", "A", "1", "1440", "0", "1"}), 7,
         1440 * 60, 1},
        // Only a name that is WWIV's own means seconds; 3600 elsewhere is minutes.
        {"door32.sys", DropFormat::Door32, Join({"2", "7", "0", "WWIVnet Hub", "1", "R", "A", "1", "600", "0", "1"}), 7,
         600 * 60, 1},
        {"door32.sys", DropFormat::Door32, Join({"0", "0", "0", "WWIV", "1", "R", "A", "1", "600", "0", "1"}), -1, 600, 1},
        // Comm type 2 with a negative handle: no socket, standard input is the line.
        {"door32.sys", DropFormat::Door32, Join({"2", "-1", "115200", "B", "1", "R", "A", "1", "546", "1", "4"}), -1,
         546 * 60, 4},
        // An end-of-file byte, and what cannot be shown in fields never read.
        {"DOOR32.SYS", DropFormat::Door32, Join({"2", "7", "38400", "B\x1b[2J", "1", "Ada\x01Lo",
                                                 "\x07", "1", "30", "1", "1"}) + "\x1a", 7, 1800, 1},
        {"DOOR.SYS", DropFormat::DoorSys, DoorSysLines(), -1, 1800, 2},
        {"door.sys", DropFormat::DoorSys, DoorSysLines("COM1", "1", "60", "\n", 31), -1, 60, 1},
        {"DORINFO1.DEF", DropFormat::DorInfo, DorInfo, -1, 3600, 1},
        {"dorinfo3.def", DropFormat::DorInfo, Join({"B", "S", "O", "COM2", "2400 BAUD,N,8,1", "0", "A", "B", "C", "1",
                                                   "5", " 7 ", "0"}, "\n"), -1, 420, 3},
        // Nodes past 9, named as the boards name them: 0 is node 10, a is 11.
        {"DORINFO0.DEF", DropFormat::DorInfo, DorInfo, -1, 3600, 10},
        {"dorinfoc.def", DropFormat::DorInfo, DorInfo, -1, 3600, 13},
        {"BBSDEV.DRP", DropFormat::BbsDev, BbsDev(), 9, -1, -1},
    };
    for (const GoodCase& c : cases) {
        // Several cases share a name, so the first bytes of the content tell them apart in a
        // failure.
        SCOPED_TRACE(std::string(c.Name) + " " + c.Bytes.substr(0, 20));
        // New for each case, so a field the parser leaves alone cannot hold the value of the
        // sample before.
        DoorInfo info;
        DropFileError error;
        // The parser works on bytes in memory and gets the name separately, so no file is needed
        // here. A failure is fatal because the fields would mean nothing.
        ASSERT_TRUE(ParseDropFile(c.Format, c.Name, reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size(),
                                  info, error))
            << error.Text;
        EXPECT_EQ(info.Socket, c.Socket);
        EXPECT_EQ(info.SecondsLeft, c.SecondsLeft);
        EXPECT_EQ(info.Node, c.Node);
    }
}

// The time left as the door counts it: from when the file was written, 5 s
// kept for the end, and a minute more for a count of whole minutes.
TEST(DropFile, TimeLeftCountsFromWhenTheFileWasWritten) {
    struct Case {
        const char* Name;
        int64_t SecondsLeft;
        bool Minutes;
        int64_t WrittenAtMs, NowMs;
        int64_t Left;
    };
    // A fixed time in milliseconds, passed in as the present, so the results do not depend on the
    // clock. It is 2026-12-24T05:00:00Z, the deadline used in the next test.
    constexpr int64_t Now = 1798088400000;
    // For 180 seconds counted in minutes and written 20 s ago: 180 - 20 - 60 - 5 = 95. Counted in
    // seconds the 60 stays, which gives 155. The age is cut to whole seconds, so 20.999 s counts
    // as 20. One minute would give 60 - 60 - 5 = -5 and is held at 0, because -1 is taken: it
    // means that no time was given. Without a modification time no age is subtracted: 600 - 5 =
    // 595.
    const Case cases[] = {
        {"3 minutes, just written", 180, true, Now, Now, 115},
        {"3 minutes, 20 s ago", 180, true, Now - 20000, Now, 95},
        {"180 seconds, 20 s ago", 180, false, Now - 20000, Now, 155},
        {"180 seconds, 20.999 s ago: whole seconds", 180, false, Now - 20999, Now, 155},
        {"180 seconds, 21 s ago", 180, false, Now - 21000, Now, 154},
        {"written in the future (a clock set back): as if now", 180, false, Now + 60000, Now, 175},
        {"its time long gone", 180, true, Now - 3600000, Now, 0},
        {"1 minute: none the board would surely give", 60, true, Now, Now, 0},
        {"no time given", -1, false, Now, Now, -1},
        {"no modification time", 600, false, -1, Now, 595},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        DoorInfo info;
        info.SecondsLeft = c.SecondsLeft;
        info.LeftInMinutes = c.Minutes;
        info.WrittenAtMs = c.WrittenAtMs;
        EXPECT_EQ(SecondsLeftAt(info, c.NowMs), c.Left);
    }
}

TEST(DropFile, BbsDevSizeDeadlineAndCharacterSet) {
    // Utf8 is a number here: 0 for IBM437 and 1 for UTF-8. LogoffAt is in seconds since 1970, with
    // -1 for no deadline.
    struct Case {
        std::string Bytes;
        int Socket, Columns, Rows, Utf8;
        int64_t LogoffAt;
    };
    // Both "UTF-8" and "utf8" must be recognised. The "x" after "local" shows that the parameter
    // is not checked unless the comm type is socket. 29 February 2028 is a real date, while
    // BrokenFieldsNameTheirLine refuses the same day in 2027. One minute past the start of 1970
    // must give exactly 60.
    const Case cases[] = {
        {BbsDev(), 9, 80, 25, 0, -1},
        {BbsDev("stdio", "", "2026-12-24T05:00:00Z", "UTF-8", "132", "50"), -1, 132, 50, 1, 1798088400},
        {BbsDev("local", "x", "1970-01-01T00:01:00Z", "utf8"), -1, 80, 25, 1, 60},
        {BbsDev("stdio", "", "2028-02-29T00:00:00Z"), -1, 80, 25, 0, 1835395200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Bytes);
        DoorInfo info;
        DropFileError error;
        ASSERT_TRUE(ParseDropFile(DropFormat::BbsDev, "BBSDEV.DRP", reinterpret_cast<const uint8_t*>(c.Bytes.data()),
                                  c.Bytes.size(), info, error))
            << error.Text;
        EXPECT_EQ(info.Socket, c.Socket);
        // The mark goes with the socket: set when the file gave one, clear for stdio and local.
        EXPECT_EQ(info.SocketFromBbsDev, c.Socket >= 0);
        EXPECT_EQ(info.Columns, c.Columns);
        EXPECT_EQ(info.Rows, c.Rows);
        EXPECT_EQ(info.Utf8, c.Utf8);
        EXPECT_EQ(info.LogoffAt, c.LogoffAt);
    }
}

// Message is the complete text, with F in the place of the file name.
struct BadCase {
    DropFormat Format;
    std::string Bytes;
    const char* Message;
};

TEST(DropFile, BrokenFieldsNameTheirLine) {
    const BadCase cases[] = {
        {DropFormat::Door32, "", "tarifex: F line 1: the file is empty"},
        {DropFormat::Door32, Join({"2", "7", "0"}), "tarifex: F line 4: missing (the file has 3 lines, at least 11 are needed)"},
        {DropFormat::Door32, Join({"3", "7", "0", "B", "1", "R", "A", "1", "10", "0", "1"}),
         "tarifex: F line 1: the comm type is not a number from 0 to 2"},
        {DropFormat::Door32, Join({"2", "seven", "0", "B", "1", "R", "A", "1", "10", "0", "1"}),
         "tarifex: F line 2: the socket handle is not a number from 0 to 1048576"},
        {DropFormat::Door32, Join({"2", "7", "0", "B", "1", "R", "A", "1", "-5", "0", "1"}),
         "tarifex: F line 9: the minutes left is not a number from 0 to 44640"},
        {DropFormat::Door32, Join({"2", "7", "0", "WWIV 5.9", "1", "R", "A", "1", "2678401", "0", "1"}),
         "tarifex: F line 9: the seconds left (WWIV) is not a number from 0 to 2678400"},
        {DropFormat::Door32, Join({"2", "7", "0", "B", "1", "R", "A", "1", "3\x1b", "0", "1"}),
         "tarifex: F line 9: the minutes left is not a number from 0 to 44640"},
        // Everything after the end-of-file byte is gone.
        {DropFormat::Door32, "2\n7\n0\n\x1a" + Join({"B", "1", "R", "A", "1", "3", "0", "1"}),
         "tarifex: F line 4: missing (the file has 3 lines, at least 11 are needed)"},
        {DropFormat::Door32, Join({"0", "0", "0", "B", "1", "R", "A", "1", "10", "0", ""}),
         "tarifex: F line 11: the node is not a number from 0 to 65535"},
        {DropFormat::Door32, std::string("2\n7\n\0\n", 6), "tarifex: F line 4: missing (the file has 3 lines, at least 11 are needed)"},
        {DropFormat::DoorSys, DoorSysLines("LPT1:"), "tarifex: F line 1: the port is not COMn: (COM0: local)"},
        {DropFormat::DoorSys, DoorSysLines("COM0:", "node"), "tarifex: F line 4: the node is not a number from 0 to 65535"},
        {DropFormat::DoorSys, DoorSysLines("COM0:", "1", "lots"),
         "tarifex: F line 18: the seconds left is not a number from 0 to 2678400"},
        {DropFormat::DoorSys, DoorSysLines("COM0:", "1", "60", "\r\n", 17),
         "tarifex: F line 18: missing (the file has 17 lines, at least 18 are needed)"},
        {DropFormat::DorInfo, Join({"B", "S", "O", "serial", "x", "0", "A", "B", "C", "1", "5", "7", "0"}),
         "tarifex: F line 4: the port is not COMn (COM0 local)"},
        {DropFormat::DorInfo, Join({"B", "S", "O", "COM0", "x", "0", "A", "B", "C", "1", "5", "7.5", "0"}),
         "tarifex: F line 12: the minutes left is not a number from 0 to 44640"},
        {DropFormat::BbsDev, BbsDev("socket", ""), "tarifex: F line 3: the socket is not a number from 0 to 1048576"},
        {DropFormat::BbsDev, BbsDev("", ""), "tarifex: F line 2: the comm type is empty"},
        {DropFormat::BbsDev, BbsDev("stdio", "", "2026-12-24 05:00"),
         "tarifex: F line 11: the logoff time is not a date YYYY-MM-DDTHH:MM:SSZ from 1970 to 2199"},
        {DropFormat::BbsDev, BbsDev("stdio", "", "2030-02-31T12:00:00Z"),
         "tarifex: F line 11: the logoff time is not a date YYYY-MM-DDTHH:MM:SSZ from 1970 to 2199"},
        {DropFormat::BbsDev, BbsDev("stdio", "", "2027-02-29T12:00:00Z"),
         "tarifex: F line 11: the logoff time is not a date YYYY-MM-DDTHH:MM:SSZ from 1970 to 2199"},
        {DropFormat::BbsDev, BbsDev("stdio", "", "9999-12-31T23:59:59Z"),
         "tarifex: F line 11: the logoff time is not a date YYYY-MM-DDTHH:MM:SSZ from 1970 to 2199"},
        {DropFormat::BbsDev, BbsDev("stdio", "", "2026-00-24T05:00:00Z"),
         "tarifex: F line 11: the logoff time is not a date YYYY-MM-DDTHH:MM:SSZ from 1970 to 2199"},
        {DropFormat::BbsDev, BbsDev("stdio", "", "2026-04-31T00:00:00Z"),
         "tarifex: F line 11: the logoff time is not a date YYYY-MM-DDTHH:MM:SSZ from 1970 to 2199"},
        {DropFormat::BbsDev, BbsDev("stdio", "", "", "IBM437", "0"),
         "tarifex: F line 6: the columns is not a number from 1 to 9999"},
        {DropFormat::BbsDev, BbsDev("stdio", "", "", ""), "tarifex: F line 12: the character set is empty"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.Message);
        DoorInfo info;
        DropFileError error;
        // The content alone is under test, so a one-letter name stands where the path would be.
        EXPECT_FALSE(ParseDropFile(c.Format, "F", reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size(),
                                   info, error));
        // Compares the whole text, so the line number, the field's name and the range are all
        // fixed by the table above.
        EXPECT_STREQ(error.Text, c.Message);
    }
}

// The parser's return value is not looked at: whatever it decides, the text must be free of the
// password.
TEST(DropFile, NoMessageQuotesThePassword) {
    // Every line of a DOOR.SYS broken in turn, and cut short at every line.
    for (int cut = 0; cut <= 52; ++cut) {
        // Port, node and seconds are all letters, so a file that is long enough still fails on a
        // field.
        std::string bytes = DoorSysLines("X", "y", "z");
        std::size_t at = 0;
        // Each turn steps past one more line end, so at becomes the length of the first cut lines:
        // 0 leaves an empty file, 13 stops right before the password and 14 includes it. The cuts
        // must not exceed the 52 lines, since a failed find gives npos, and npos + 1 wraps to 0.
        for (int n = 0; n < cut; ++n) at = bytes.find('\n', at) + 1;
        bytes.resize(at);
        DoorInfo info;
        DropFileError error;
        ParseDropFile(DropFormat::DoorSys, "door.sys", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                      info, error);
        // Looks for the first part of the word only, so a message that quotes it shortened is
        // caught as well.
        EXPECT_EQ(std::string_view(error.Text).find("hunter2"), std::string_view::npos) << error.Text;
    }
}

// Gives each test a new empty directory for real files and removes it afterwards, so the names
// written by one test cannot clash with those of another.
class DropDirectory : public testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the six X in place.
        char pattern[] = "/tmp/tarifex-drop.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Directory = pattern;
    }
    // The path reaches the shell without quotes, so the pattern in SetUp must stay free of blanks
    // and shell characters. Files with mode 0 go too, since deleting needs rights on the directory
    // and not on the file.
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf " + Directory).c_str()), 0); }
    void Write(const std::string& name, const std::string& bytes) {
        // Binary mode keeps the line ends as the sample has them. The stream is a temporary,
        // closed at the end of the statement, so the file is complete before a loader opens it. A
        // file of the same name is replaced.
        std::ofstream(Directory + "/" + name, std::ios::binary) << bytes;
    }
    std::string Directory;
};

// The directory fills from the last choice to the first, and each new file must win over those
// already there. The names that differ only in case need a file system that keeps them apart.
TEST_F(DropDirectory, LooksUpInAnyCaseInTheOrderOfTheFormats) {
    DoorInfo info;
    DropFileError error;
    EXPECT_FALSE(LoadDropFile(Directory.c_str(), info, error));
    EXPECT_EQ(std::string(error.Text),
              "tarifex: " + Directory + ": no DOOR32.SYS, DOOR.SYS or DORINFOx.DEF in this directory");

    Write("dorinfo2.def", DorInfo);
    ASSERT_TRUE(LoadDropFile(Directory.c_str(), info, error)) << error.Text;
    // The 2 is from the file name.
    EXPECT_EQ(info.Node, 2);
    Write("Door.Sys", DoorSysLines());
    ASSERT_TRUE(LoadDropFile(Directory.c_str(), info, error)) << error.Text;
    // DorInfo would have given 3600, so this shows that Door.Sys was read.
    EXPECT_EQ(info.SecondsLeft, 1800);
    Write("door32.sys", Door32Socket);
    ASSERT_TRUE(LoadDropFile(Directory.c_str(), info, error)) << error.Text;
    // Neither of the other two files gives a socket, so 7 can only come from door32.sys.
    EXPECT_EQ(info.Socket, 7);

    // Two names of one file in different case: refused, whatever the
    // directory's order; the file named directly is read.
    Write("DOOR32.SYS", Door32Local);
    EXPECT_FALSE(LoadDropFile(Directory.c_str(), info, error));
    EXPECT_EQ(std::string(error.Text), "tarifex: " + Directory +
                                           ": both DOOR32.SYS and door32.sys are here; remove the one the BBS did not "
                                           "write, or name the file");
    ASSERT_TRUE(LoadDropFile((Directory + "/DOOR32.SYS").c_str(), info, error)) << error.Text;
    // Door32Local has no socket and door32.sys still holds 7, so this tells which of the two was
    // read.
    EXPECT_EQ(info.Socket, -1);
    // With one name left, the next load gets past the clash and reaches the broken file.
    unlink((Directory + "/DOOR32.SYS").c_str());

    // A broken file found in the directory is named with its own path.
    Write("door32.sys", "2\n");
    // Door.Sys and dorinfo2.def are still here and sound, yet a broken first choice is an error
    // and not a reason to fall back to them.
    EXPECT_FALSE(LoadDropFile(Directory.c_str(), info, error));
    EXPECT_EQ(std::string(error.Text),
              "tarifex: " + Directory + "/door32.sys line 2: missing (the file has 1 lines, at least 11 are needed)");

    // Names a caller may have uploaded reach the refusal without their
    // controls: ESC as "_".
    for (const char* name : {"/door32.sys", "/Door.Sys", "/dorinfo2.def"}) unlink((Directory + name).c_str());
    // ESC stands in the place of the x in DORINFOx, so the lookup still counts both as candidates.
    // In the literal, the dot after \x1b ends the hex escape; a letter from a to f there would
    // become part of it.
    Write("DORINFO\x1b.DEF", DorInfo);
    Write("dorinfo\x1b.def", DorInfo);
    EXPECT_FALSE(LoadDropFile(Directory.c_str(), info, error));
    EXPECT_EQ(std::string(error.Text), "tarifex: " + Directory +
                                           ": both DORINFO_.DEF and dorinfo_.def are here; remove the one the BBS did "
                                           "not write, or name the file");
}

TEST_F(DropDirectory, FilesThatCannotBeRead) {
    DoorInfo info;
    DropFileError error;
    std::string missing = Directory + "/DOOR32.SYS";
    EXPECT_FALSE(LoadDropFile(missing.c_str(), info, error));
    // The words after the path are the C library's text for the error.
    EXPECT_EQ(std::string(error.Text), "tarifex: " + missing + ": No such file or directory");
    // The content is a good DOOR32.SYS, which shows that the format is chosen by the name alone.
    Write("notes.txt", Door32Local);
    std::string odd = Directory + "/notes.txt";
    EXPECT_FALSE(LoadDropFile(odd.c_str(), info, error));
    EXPECT_EQ(std::string(error.Text), "tarifex: " + odd + ": not named DOOR32.SYS, DOOR.SYS or DORINFOx.DEF");
    Write("DOOR.SYS", "");
    std::string empty = Directory + "/DOOR.SYS";
    EXPECT_FALSE(LoadDropFile(empty.c_str(), info, error));
    EXPECT_EQ(std::string(error.Text), "tarifex: " + empty + " line 1: the file is empty");
    // Root can read a file whatever its mode, so there the load would succeed and the check would
    // fail.
    if (geteuid() != 0) {
        Write("door32.sys", Door32Local);
        std::string locked = Directory + "/door32.sys";
        chmod(locked.c_str(), 0);
        EXPECT_FALSE(LoadDropFile(locked.c_str(), info, error));
        EXPECT_EQ(std::string(error.Text), "tarifex: " + locked + ": Permission denied");
    }
    Write("bbsdev.drp", BbsDev());
    // LoadBbsDev is a loader of its own: the messages above do not list this name among those
    // LoadDropFile takes.
    ASSERT_TRUE(LoadBbsDev((Directory + "/bbsdev.drp").c_str(), info, error)) << error.Text;
    EXPECT_EQ(info.Socket, 9);
}

}  // namespace
