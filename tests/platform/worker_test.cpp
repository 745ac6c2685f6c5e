// Workers as a host sees them: messages both ways, a worker that falls silent
// is stopped, one that dies or says too much is reported as gone, and none of
// it raises a signal in the host.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <string>

#include <vexo/host.h>
#include <vexo/worker.h>

namespace {

// A worker that is a shell script, its connection on descriptor 3.
VxWorker* shellWorker(const char* script) {
  const char* argv[] = {"/bin/sh", "-c", script, nullptr};
  return vxWorkerStart(argv);
}

std::string ending(VxWorker* worker, int32_t graceMs) {
  char how[96] = "";
  vxWorkerEnd(worker, graceMs, how, sizeof how);
  return how;
}

struct Received {
  int outcome;
  uint32_t kind;
  std::string bytes;
};

Received receive(VxWorker* worker, int32_t timeoutMs, size_t limit = 64) {
  Received out{};
  void* data = nullptr;
  size_t size = 0;
  out.outcome = vxMessageReceive(vxWorkerSocket(worker), timeoutMs, limit, &out.kind, &data, &size);
  if (data) out.bytes.assign(static_cast<const char*>(data), size);
  vxFree(data);
  return out;
}

TEST(Worker, MessagesGoBothWaysAndTheWorkersEndIsTold) {
  // Echoes the 10 bytes of one message (a header and "hi"), then ends with 3.
  VxWorker* worker = shellWorker("head -c 10 <&3 >&3; exit 3");
  ASSERT_NE(worker, nullptr);
  ASSERT_EQ(vxMessageSend(vxWorkerSocket(worker), 7, "hi", 2), 1);
  Received echo = receive(worker, 5000);
  EXPECT_EQ(echo.outcome, VX_MESSAGE_RECEIVED);
  EXPECT_EQ(echo.kind, 7u);
  EXPECT_EQ(echo.bytes, "hi");
  EXPECT_EQ(ending(worker, 5000), "ended with status 3");
}

TEST(Worker, SilenceDeathAndExcessAreToldApart) {
  struct Case {
    const char* script;
    int outcome;
    int32_t graceMs;  // a dead worker's socket closes before it can be reaped
    const char* ending;
  } cases[] = {
      {"exec sleep 30", VX_MESSAGE_TIMEOUT, 0, "was stopped"},
      {"kill -SEGV $$", VX_MESSAGE_GONE, 5000, "was killed by signal 11 (Segmentation fault)"},
      // A header announcing 4096 bytes, past the limit.
      {"printf '\\001\\000\\000\\000\\000\\020\\000\\000' >&3; exec sleep 30", VX_MESSAGE_GONE, 0,
       "was stopped"},
      // Half a message, then silence.
      {"printf '\\001\\000\\000\\000\\010\\000\\000\\000abc' >&3; exec sleep 30",
       VX_MESSAGE_TIMEOUT, 0, "was stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    VxWorker* worker = shellWorker(c.script);
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(receive(worker, 300).outcome, c.outcome);
    EXPECT_EQ(ending(worker, c.graceMs), c.ending);
  }
}

TEST(Worker, WritingToAWorkerThatIsGoneRaisesNoSignal) {
  VxWorker* worker = shellWorker("exit 0");
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(receive(worker, 5000).outcome, VX_MESSAGE_GONE);
  std::string big(1 << 20, 'x');  // more than the socket holds
  EXPECT_EQ(vxMessageSend(vxWorkerSocket(worker), 1, big.data(), big.size()), 0);
  EXPECT_EQ(ending(worker, 5000), "ended with status 0");
  const char* missing[] = {"/nonexistent/worker", nullptr};
  EXPECT_EQ(vxWorkerStart(missing), nullptr);
}

}  // namespace
