#pragma once

// A reader's refusal is a BoardError with one exact line.

#include <gtest/gtest.h>

#include <string>

#include "board/board_error.h"

template <typename Call>
void ExpectRefusal(Call call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "not refused; expected: " << message;
  } catch (const BoardError& error) {
    EXPECT_EQ(std::string(error.what()), message);
  }
}
