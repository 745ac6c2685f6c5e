// MemStream under arbitrary input. The input is written into a stream and is
// at the same time the program run on it: each op byte picks a raw or typed
// read, write or seek with operands taken from the following bytes. A model
// of the stream's contract is kept beside it, and the stream must agree with
// it after every op (contents, position, length, results); any difference or
// any access outside the block is a finding.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <vexo/host.h>
#include <vexo/kernel.h>

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool done() const { return at >= size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  int32_t word32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t{byte()} << (8 * i);
    return static_cast<int32_t>(value);
  }
  // Up to `count` of the next bytes, as a pointer into the input.
  const uint8_t* bytes(size_t& count) {
    if (count > size - at) count = size - at;
    const uint8_t* start = data + at;
    at += count;
    return start;
  }
};

// What a MemStream holds, by its contract, and the error each op reports.
struct Model {
  std::vector<uint8_t> bytes;
  int64_t pos = 0;
  bool fixed = false;
  int32_t error = 0;  // of the last op

  int64_t read(uint8_t* out, uint32_t count) {
    if (count == 0) return -1;
    int64_t n = std::min<int64_t>(count, int64_t(bytes.size()) - pos);
    if (n > 0) std::memcpy(out, bytes.data() + pos, size_t(n));
    pos += n;
    return n;
  }
  int64_t write(const uint8_t* in, uint32_t count) {
    if (count == 0) return -1;
    int64_t end = pos + count;
    if (end > int64_t(bytes.size())) {
      if (fixed) {
        error = VX_MSG_MEMSTREAM_WRITE_ERROR;
        return 0;
      }
      bytes.resize(size_t(end));
    }
    std::memcpy(bytes.data() + pos, in, count);
    pos = end;
    return count;
  }
  void seek(int16_t origin, int32_t offset) {
    int64_t target;
    switch (origin) {
      case 0:
        target = offset;
        break;
      case 1:
        target = pos + offset;
        break;
      case 2:
        target = int64_t(bytes.size()) + offset;
        break;
      default:
        pos = 0;
        return;
    }
    if (target == 0 || (target > 0 && target < int64_t(bytes.size())))
      pos = target;
    else
      error = VX_MSG_MEMSTREAM_SEEK_ERROR;
  }
};

void check(bool holds) {
  if (!holds) __builtin_trap();
}

int quietBox(void*, void*, const char*, const char*, unsigned int style) {
  return vxHostDefaultAnswer(style);
}

// Error objects may be missing from the build (a send of `error` then only
// shows a box); the reported codes are compared when they are there.
bool errorsAvailable() {
  static const bool available = vxRegisterClass("VEXOErr") != nullptr;
  return available;
}

void clearErrors(ObjectRecord*& slot) {
  while (slot) {
    auto* older = reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, slot, "getNextESObj"));
    vxDelObject(nullptr, slot);
    slot = older;
  }
}

void agree(ObjectRecord* stream, const Model& model) {
  auto length = vxSendMeth(nullptr, stream, "getLength");
  auto pos = vxSendMeth(nullptr, stream, "getPos");
  auto* data = reinterpret_cast<const uint8_t*>(vxSendMeth(nullptr, stream, "getDataPtr"));
  check(length == VXWORD(model.bytes.size()) && pos == model.pos && data);
  check(model.bytes.empty() || std::memcmp(data, model.bytes.data(), model.bytes.size()) == 0);
}

template <class Int>
void typedRead(ObjectRecord*& slot, ObjectRecord* stream, Model& model, const char* method) {
  // An odd address: the primitives must not care about alignment.
  alignas(8) uint8_t cell[sizeof(Int) + 1];
  std::memset(cell, 0xA5, sizeof cell);
  check(vxSendMeth(&slot, stream, method, cell + 1) == 0);
  uint8_t expected[sizeof(Int) + 1];
  std::memset(expected, 0xA5, sizeof expected);
  uint8_t got[sizeof(Int)];
  if (model.read(got, sizeof(Int)) == int64_t{sizeof(Int)})
    std::memcpy(expected + 1, got, sizeof got);
  check(std::memcmp(cell, expected, sizeof cell) == 0);
}

template <class Int>
void typedWrite(ObjectRecord*& slot, ObjectRecord* stream, Model& model, const char* method,
                Int value) {
  check(vxSendMeth(&slot, stream, method, value) == 0);
  uint8_t little[sizeof(Int)];
  for (size_t i = 0; i < sizeof little; ++i) little[i] = uint8_t(uint32_t(value) >> (8 * i));
  model.write(little, sizeof little);
}

void run(Input& in, ObjectRecord* stream, Model& model) {
  ObjectRecord* slot = nullptr;
  for (int ops = 0; !in.done() && ops < 512; ++ops) {
    uint8_t op = in.byte();
    model.error = 0;
    switch (op % 8) {
      case 0: {
        auto origin = int16_t(in.byte() % 4);
        int32_t offset = (op & 0x80) ? in.word32() : int8_t(in.byte());
        check(vxSendMeth(&slot, stream, "Seek", origin, offset) == 0);
        model.seek(origin, offset);
        break;
      }
      case 1:
        typedRead<int16_t>(slot, stream, model, "ReadInt16");
        break;
      case 2:
        typedRead<int32_t>(slot, stream, model, "ReadInt32");
        break;
      case 3: {
        uint8_t out[256], expected[256];
        uint32_t count = in.byte();
        auto got = vxSendMeth(&slot, stream, "Read", out, count);
        check(got == model.read(expected, count));
        check(got <= 0 || std::memcmp(out, expected, size_t(got)) == 0);
        break;
      }
      case 4: {
        size_t count = in.byte();
        const uint8_t* bytes = in.bytes(count);
        auto put = vxSendMeth(&slot, stream, "Write", bytes, count);
        check(put == model.write(bytes, uint32_t(count)));
        break;
      }
      case 5:
        typedWrite<int16_t>(slot, stream, model, "WriteInt16", int16_t(in.word32()));
        break;
      case 6:
        typedWrite<int32_t>(slot, stream, model, "WriteInt32", in.word32());
        break;
      case 7:
        check(vxSendMeth(&slot, stream, "Rewind") == 0);
        model.seek(0, 0);
        break;
    }
    if (errorsAvailable()) check((slot ? vxSendMeth(nullptr, slot, "getCode") : 0) == model.error);
    clearErrors(slot);
    agree(stream, model);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    vxHostSetMessageBoxHandler(quietBox, nullptr);
    vxInitialize();
    return true;
  }();
  (void)started;
  if (size < 2) return 0;
  Input in{data, size};
  uint8_t header = in.byte();
  Model model;
  model.fixed = header & 1;
  model.bytes.assign(in.byte(), 0);  // created with a size: that many zero bytes
  ObjectRecord* stream =
      vxNewObject(nullptr, "MemStream", int16_t(model.fixed), uint32_t(model.bytes.size()));
  check(stream != nullptr);
  agree(stream, model);
  if (header & 2) {  // load the whole input first, then run it as the program
    ObjectRecord* slot = nullptr;
    check(vxSendMeth(&slot, stream, "Write", data, size) == model.write(data, uint32_t(size)));
    clearErrors(slot);
    model.seek(0, 0);
    vxSendMeth(&slot, stream, "Rewind");
    clearErrors(slot);
  }
  run(in, stream, model);
  vxDelObject(nullptr, stream);
  return 0;
}
