#pragma once

// The run-time's string: one length byte, then up to 255 characters (code page 437),
// laid out exactly as that. Every store and append cuts the result to 255 characters.

#include <cstddef>
#include <cstdint>

class ShortString {
 public:
  static constexpr int kMaxLength = 255;

  constexpr ShortString() = default;

  // From a C string or literal, cut to 255 characters.
  constexpr ShortString(const char* text) {  // NOLINT(google-explicit-constructor)
    int n = 0;
    while (text[n] != '\0' && n < kMaxLength) {
      bytes_[n + 1] = static_cast<uint8_t>(text[n]);
      ++n;
    }
    bytes_[0] = static_cast<uint8_t>(n);
  }

  // From raw bytes, cut to 255 characters.
  constexpr ShortString(const uint8_t* data, std::size_t count) { Assign(data, count); }

  constexpr int Length() const { return bytes_[0]; }
  constexpr bool Empty() const { return bytes_[0] == 0; }

  // Characters are numbered from 0 here; index 0 is the first character.
  constexpr uint8_t operator[](int index) const { return bytes_[index + 1]; }
  constexpr void Set(int index, uint8_t value) { bytes_[index + 1] = value; }

  constexpr const uint8_t* Data() const { return bytes_ + 1; }
  constexpr uint8_t* Data() { return bytes_ + 1; }
  // The whole 256-byte record, length byte first.
  constexpr const uint8_t* Raw() const { return bytes_; }

  constexpr void Assign(const uint8_t* data, std::size_t count) {
    std::size_t n = count > static_cast<std::size_t>(kMaxLength) ? kMaxLength : count;
    for (std::size_t i = 0; i < n; ++i) {
      bytes_[i + 1] = data[i];
    }
    bytes_[0] = static_cast<uint8_t>(n);
  }

  constexpr ShortString& Append(uint8_t character) {
    if (bytes_[0] < kMaxLength) {
      bytes_[bytes_[0] + 1] = character;
      ++bytes_[0];
    }
    return *this;
  }

  constexpr ShortString& Append(const ShortString& other) {
    for (int i = 0; i < other.Length(); ++i) {
      Append(other[i]);
    }
    return *this;
  }

  // Characters [start, start + count), clipped to the text, as a new string.
  constexpr ShortString Copy(int start, int count) const {
    ShortString result;
    for (int i = start; i < start + count && i < Length(); ++i) {
      if (i >= 0) {
        result.Append(bytes_[i + 1]);
      }
    }
    return result;
  }

  // Removes characters [start, start + count), clipped to the text.
  constexpr void Delete(int start, int count) {
    if (start < 0 || start >= Length() || count <= 0) {
      return;
    }
    if (count > Length() - start) {
      count = Length() - start;
    }
    for (int i = start; i + count < Length(); ++i) {
      bytes_[i + 1] = bytes_[i + count + 1];
    }
    bytes_[0] = static_cast<uint8_t>(Length() - count);
  }

  friend constexpr bool operator==(const ShortString& a, const ShortString& b) {
    if (a.Length() != b.Length()) {
      return false;
    }
    for (int i = 0; i < a.Length(); ++i) {
      if (a[i] != b[i]) {
        return false;
      }
    }
    return true;
  }

 private:
  uint8_t bytes_[kMaxLength + 1] = {};
};

// a + b, cut to 255 characters.
constexpr ShortString operator+(ShortString a, const ShortString& b) {
  a.Append(b);
  return a;
}
