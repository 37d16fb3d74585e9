// DOS's file calls through int 21h, with the error numbers DOS gives. Paths go to DOS as
// ASCIIZ copies on the stack; the environment block and the program's own path are read
// from the PSP's environment segment.

#include "dos/dos_services.h"
#include "pc/dos_errors.h"
#include "pc/pc.h"

namespace {

constexpr uint8_t kReadOnlyAccess = 0x00;
constexpr uint8_t kFromStart = 0x00;
constexpr uint8_t kFromCurrent = 0x01;
constexpr uint8_t kFromEnd = 0x02;

struct AsciiName {
  char text[ShortString::kMaxLength + 1];
  explicit AsciiName(const ShortString& name) {
    for (int i = 0; i < name.Length(); ++i) {
      text[i] = static_cast<char>(name[i]);
    }
    text[name.Length()] = '\0';
  }
};

uint16_t NameCall(uint8_t function, uint8_t al, const ShortString& path, uint16_t& ax) {
  const AsciiName name(path);
  Registers r;
  r.set_ah(function);
  r.set_al(al);
  r.dx = dosrt::NearOffset(name.text);
  const uint16_t error = dosrt::CallDos(r);
  ax = r.ax;
  return error;
}

// A call by name that gives a handle in AX.
uint16_t HandleCall(uint8_t function, uint8_t al, const ShortString& path, dos::Handle& handle) {
  uint16_t ax = 0;
  const uint16_t error = NameCall(function, al, path, ax);
  if (error == 0) {
    handle = ax;
  }
  return error;
}

// A block read or write; `done` is what DOS moved, 0 after a failure.
uint16_t Transfer(uint8_t function,
                  dos::Handle handle,
                  uint16_t offset,
                  uint16_t count,
                  uint16_t& done) {
  done = 0;
  Registers r;
  r.set_ah(function);
  r.bx = handle;
  r.cx = count;
  r.dx = offset;
  const uint16_t error = dosrt::CallDos(r);
  if (error == 0) {
    done = r.ax;
  }
  return error;
}

uint16_t Move(dos::Handle handle, uint8_t from, int32_t offset, uint32_t& position) {
  Registers r;
  r.set_ah(dosrt::DosFunction::kSeek);
  r.set_al(from);
  r.bx = handle;
  r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
  r.dx = static_cast<uint16_t>(offset);
  const uint16_t error = dosrt::CallDos(r);
  position = static_cast<uint32_t>(r.dx) << 16 | r.ax;
  return error;
}

// The environment block: "NAME=value" strings, each ending in a zero byte, an empty string
// after the last, then (DOS 3.0 and later) a count word and the program's full path.
const uint8_t* Environment() {
  const uint16_t segment =
      *reinterpret_cast<const uint16_t*>(dosrt::Far(dos_psp_segment, dosrt::Psp::kEnvironment));
  return dosrt::Far(segment, 0);
}

}  // namespace

namespace dos {

uint16_t ProgramPath(ShortString& path) {
  const uint8_t* at = Environment();
  while (*at != 0) {
    while (*at != 0) {
      ++at;
    }
    ++at;
  }
  ++at;
  const uint16_t count = static_cast<uint16_t>(at[0] | (at[1] << 8));
  if (count == 0) {
    return DosError::kFileNotFound;
  }
  at += 2;
  ShortString result;
  while (*at != 0 && result.Length() < ShortString::kMaxLength) {
    result.Append(*at++);
  }
  path = result;
  return 0;
}

ShortString GetEnv(const ShortString& name) {
  const uint8_t* entry = Environment();
  while (*entry != 0) {
    int i = 0;
    for (; i < name.Length(); ++i) {
      uint8_t c = name[i];
      // DOS upper-cases only the Latin letters here.
      if (c >= 'a' && c <= 'z') {
        c = static_cast<uint8_t>(c - 'a' + 'A');
      }
      if (entry[i] != c) {
        break;
      }
    }
    if (i == name.Length() && entry[i] == '=') {
      ShortString value;
      for (const uint8_t* v = entry + i + 1; *v != 0 && value.Length() < ShortString::kMaxLength;
           ++v) {
        value.Append(*v);
      }
      return value;
    }
    while (*entry != 0) {
      ++entry;
    }
    ++entry;
  }
  return ShortString();
}

uint16_t Open(const ShortString& path, Handle& handle) {
  return HandleCall(dosrt::DosFunction::kOpen, kReadOnlyAccess, path, handle);
}

// CX = 0: a file of normal attributes.
uint16_t Create(const ShortString& path, Handle& handle) {
  return HandleCall(dosrt::DosFunction::kCreate, 0, path, handle);
}

uint16_t CreateNew(const ShortString& path, Handle& handle) {
  return HandleCall(dosrt::DosFunction::kCreateNew, 0, path, handle);
}

uint16_t FileSize(Handle handle, int32_t& size) {
  uint32_t here = 0;
  uint32_t end = 0;
  uint32_t back = 0;
  uint16_t error = Move(handle, kFromCurrent, 0, here);
  if (error == 0) {
    error = Move(handle, kFromEnd, 0, end);
  }
  if (error == 0) {
    error = Move(handle, kFromStart, static_cast<int32_t>(here), back);
  }
  if (error == 0) {
    size = static_cast<int32_t>(end);
  }
  return error;
}

uint16_t Seek(Handle handle, int32_t position) {
  uint32_t at = 0;
  return Move(handle, kFromStart, position, at);
}

uint16_t Read(Handle handle, void* buffer, uint16_t count, uint16_t& bytes_read) {
  return Transfer(dosrt::DosFunction::kRead, handle, dosrt::NearOffset(buffer), count, bytes_read);
}

uint16_t Write(Handle handle, const void* buffer, uint16_t count, uint16_t& bytes_written) {
  return Transfer(dosrt::DosFunction::kWrite, handle, dosrt::NearOffset(buffer), count,
                  bytes_written);
}

uint16_t Close(Handle handle) {
  Registers r;
  r.set_ah(dosrt::DosFunction::kClose);
  r.bx = handle;
  return dosrt::CallDos(r);
}

uint16_t Delete(const ShortString& path) {
  uint16_t ax = 0;
  return NameCall(dosrt::DosFunction::kDelete, 0, path, ax);
}

}  // namespace dos
