// A small board for Windows, for the door's tests under wine: it listens on the loopback,
// takes one caller, writes a DOOR32.SYS naming the caller's socket (line 1 = 2, telnet;
// line 2 the socket's handle, inherited by the door as Windows board software hands it
// over), starts the door, and once the door has ended takes the connection back and says
// so to the caller.
//
//   test_board PORT_FILE DOOR_PROGRAM DIRECTORY [stdio]
//
// With "stdio" the board writes no drop file and hands the socket over as the door's
// standard input and output instead (a stdio door).
// PORT_FILE gets the listening port once the board listens. The board's exit code is the
// door's.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  const bool stdio = argc == 5 && std::string(argv[4]) == "stdio";
  if (argc != 4 && !stdio) {
    std::fputs("usage: test_board PORT_FILE DOOR_PROGRAM DIRECTORY [stdio]\n", stderr);
    return 2;
  }
  WSADATA data{};
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  int length = sizeof address;
  if (listener == INVALID_SOCKET ||
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(stderr, "test_board: cannot listen (%d)\n", WSAGetLastError());
    return 2;
  }
  const std::string port_file = argv[1];
  if (std::FILE* file = std::fopen((port_file + ".new").c_str(), "wb")) {
    std::fprintf(file, "%d\n", ntohs(address.sin_port));
    std::fclose(file);
    MoveFileExA((port_file + ".new").c_str(), port_file.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  const SOCKET caller = accept(listener, nullptr, nullptr);
  if (caller == INVALID_SOCKET) {
    std::fprintf(stderr, "test_board: no caller (%d)\n", WSAGetLastError());
    return 2;
  }
  SetHandleInformation(reinterpret_cast<HANDLE>(caller), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  char directory[MAX_PATH];
  if (GetFullPathNameA(argv[3], MAX_PATH, directory, nullptr) == 0) {
    return 2;
  }
  const std::string drop = std::string(directory) + "\\DOOR32.SYS";
  if (std::FILE* file = std::fopen(drop.c_str(), "wb")) {
    std::fprintf(file,
                 "2\r\n%llu\r\n115200\r\nTest Board 1.0\r\n1\r\nAnn Caller\r\nann\r\n20\r\n60\r\n"
                 "1\r\n3\r\n",
                 static_cast<unsigned long long>(caller));
    std::fclose(file);
  }
  std::string command = "\"" + std::string(argv[2]) + "\" --door";
  if (!stdio) {
    command += " \"" + drop + "\"";
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (stdio) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = reinterpret_cast<HANDLE>(caller);
    startup.hStdOutput = reinterpret_cast<HANDLE>(caller);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION process{};
  if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, directory,
                     &startup, &process) == 0) {
    std::fprintf(stderr, "test_board: cannot start the door (%lu)\n", GetLastError());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  // The board's own handle on the caller's socket: the connection is the board's again.
  const std::string back =
      "\r\nBack at the board (the door's exit code " + std::to_string(exit_code) + ").\r\n";
  send(caller, back.data(), static_cast<int>(back.size()), 0);
  shutdown(caller, SD_SEND);
  closesocket(caller);
  closesocket(listener);
  return static_cast<int>(exit_code);
}
