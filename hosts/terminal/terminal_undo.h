#pragma once

// What the host has changed in the user's terminal and its process, each change with what
// undoes it, newest last. Every way out undoes them newest first: the normal end, an error
// stop, a signal, a suspend; a crash writes the bytes of the same list, built beforehand,
// since a crash handler can build nothing.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TerminalUndo {
 public:
  // Records a change: `bytes` written to the terminal and then `action` run undo it. A
  // change recorded again under its name keeps its place and takes the new undo.
  void Record(std::string_view name, std::string bytes, std::function<void()> action = {});
  // The change has been undone another way.
  void Forget(std::string_view name);
  bool Holds(std::string_view name) const;
  bool Empty() const { return changes_.empty(); }

  // The bytes of every change, newest first.
  std::string Bytes() const;
  // Undoes every change, newest first: its bytes through `write`, then its action. The
  // list is empty afterwards.
  void Run(const std::function<void(std::string_view)>& write);

 private:
  struct Change {
    std::string name;
    std::string bytes;
    std::function<void()> action;
  };
  std::vector<Change> changes_;
};
