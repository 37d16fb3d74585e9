// A stand-in for the user's shell in a Windows console, for the show's wine tests: it
// starts the program it is given on its own console, waits for it, and then says what the
// program left in the console's input for the shell (the keys still waiting there) and how
// the program ended, and whether the console's modes and output code page are the ones it
// had before.
//
//   console_shell PROGRAM REPORT
//
// The report goes to the file REPORT, the console being the program's.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// A shell outlives the console's Ctrl-C and Ctrl-Break, which reach every process on the
// console; a handler, unlike the ignore flag, is not handed down to the program.
BOOL WINAPI StayOnConsoleEvent(DWORD /*event*/) {
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  SetConsoleCtrlHandler(StayOnConsoleEvent, TRUE);
  if (argc != 3) {
    std::fputs("usage: console_shell PROGRAM REPORT\n", stderr);
    return 2;
  }
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD input_mode = 0;
  DWORD output_mode = 0;
  GetConsoleMode(input, &input_mode);
  GetConsoleMode(output, &output_mode);
  const UINT code_page = GetConsoleOutputCP();
  std::string command;  // quoted, built piece by piece (GCC's -Wrestrict misreads "\"" + ...)
  command += '"';
  command += argv[1];
  command += '"';
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &process) == 0) {
    std::fprintf(stderr, "console_shell: cannot start %s (%lu)\n", argv[1], GetLastError());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);

  DWORD input_after = 0;
  DWORD output_after = 0;
  GetConsoleMode(input, &input_after);
  GetConsoleMode(output, &output_after);
  const bool modes_back =
      input_after == input_mode && output_after == output_mode && GetConsoleOutputCP() == code_page;
  std::string keys;
  WaitForSingleObject(input, 0);
  DWORD count = 0;
  GetNumberOfConsoleInputEvents(input, &count);
  while (count > 0) {
    INPUT_RECORD record{};
    DWORD read = 0;
    if (ReadConsoleInputW(input, &record, 1, &read) == 0 || read == 0) {
      break;
    }
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != 0 &&
        record.Event.KeyEvent.uChar.UnicodeChar >= 0x20 &&
        record.Event.KeyEvent.uChar.UnicodeChar < 0x7F) {
      keys.push_back(static_cast<char>(record.Event.KeyEvent.uChar.UnicodeChar));
    }
    GetNumberOfConsoleInputEvents(input, &count);
  }
  std::FILE* report = std::fopen(argv[2], "wb");
  if (report == nullptr) {
    return 2;
  }
  std::fprintf(report, "shell: the program ended with %lu; left for the shell: [%s]\n", exit_code,
               keys.c_str());
  std::fprintf(report, "shell: the console's modes %s (input %lx, output %lx, code page %u)\n",
               modes_back ? "are back" : "are not back", input_after, output_after,
               GetConsoleOutputCP());
  std::fclose(report);
  return 0;
}
