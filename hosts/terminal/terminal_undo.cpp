/*
 * Keeps the changes in the order their names were first recorded and walks them backwards, either
 * to build one string of undo bytes or to carry the undoing out. Searching by name before adding
 * keeps a name from appearing twice.
 */
#include "hosts/terminal/terminal_undo.h"

#include <algorithm>

void TerminalUndo::Record(std::string_view name, std::string bytes, std::function<void()> action) {
  const auto it = std::find_if(changes_.begin(), changes_.end(),
                               [&](const Change& change) { return change.name == name; });
  if (it != changes_.end()) {
    // Overwriting in place keeps the undo order: with A then B recorded, a new A is still undone
    // after B.
    it->bytes = std::move(bytes);
    it->action = std::move(action);
    return;
  }
  changes_.push_back(Change{std::string(name), std::move(bytes), std::move(action)});
}

void TerminalUndo::Forget(std::string_view name) {
  std::erase_if(changes_, [&](const Change& change) { return change.name == name; });
}

bool TerminalUndo::Holds(std::string_view name) const {
  return std::any_of(changes_.begin(), changes_.end(),
                     [&](const Change& change) { return change.name == name; });
}

std::string TerminalUndo::Bytes() const {
  std::string bytes;
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
    bytes += it->bytes;
  }
  return bytes;
}

void TerminalUndo::Run(const std::function<void(std::string_view)>& write) {
  // Taken out first, so that an action that records or runs again finds the list empty.
  std::vector<Change> changes = std::move(changes_);
  changes_.clear();
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    // A change with only an action causes no write call.
    if (!it->bytes.empty()) {
      write(it->bytes);
    }
    if (it->action) {
      it->action();
    }
  }
}
