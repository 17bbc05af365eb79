// A board as far as a Windows door sees one: listens on 127.0.0.1, takes
// one caller, writes DOOR32.SYS (comm type 2) with the accepted socket's
// handle, made inheritable, and starts the door with inherited handles.
// When the door ends, the board has the line again and says so on it.
//
//     tarifex_test_launcher PORTFILE DIRECTORY DOOR [ARGUMENTS...]
//
// The port it listens on goes to PORTFILE, one line; the door gets
// "--dropfile DIRECTORY\DOOR32.SYS" before its arguments. The launcher's
// status is the door's.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "launcher: %s failed (%lu, %d)\n", what, GetLastError(), WSAGetLastError());
    return 1;
}

bool WriteFileText(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: launcher PORTFILE DIRECTORY DOOR [ARGUMENTS...]\n");
        return 2;
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return Fail("WSAStartup");
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 1) != 0)
        return Fail("listen");
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    if (!WriteFileText(argv[1], std::to_string(ntohs(address.sin_port)) + "\n")) return Fail("the port file");

    SOCKET caller = accept(listener, nullptr, nullptr);
    if (caller == INVALID_SOCKET) return Fail("accept");
    closesocket(listener);
    HANDLE line = reinterpret_cast<HANDLE>(caller);
    if (!SetHandleInformation(line, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return Fail("SetHandleInformation");

    std::string dropFile = std::string(argv[2]) + "\\DOOR32.SYS";
    std::string door32 = "2\r\n" + std::to_string(reinterpret_cast<uintptr_t>(line)) +
                         "\r\n38400\r\nFictional BBS 2\r\n7\r\nAda Lovelace\r\nAda\r\n50\r\n30\r\n1\r\n3\r\n";
    if (!WriteFileText(dropFile, door32)) return Fail("DOOR32.SYS");

    std::string command = "\"" + std::string(argv[3]) + "\" --dropfile \"" + dropFile + "\"";
    for (int i = 4; i < argc; ++i) command += " \"" + std::string(argv[i]) + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION door{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &door))
        return Fail("CreateProcess");
    WaitForSingleObject(door.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(door.hProcess, &status);

    std::string back = "\r\nBack at Fictional BBS 2: the door ended with status " + std::to_string(status) + ".\r\n";
    send(caller, back.data(), static_cast<int>(back.size()), 0);
    shutdown(caller, SD_SEND);
    closesocket(caller);
    return static_cast<int>(status);
}
