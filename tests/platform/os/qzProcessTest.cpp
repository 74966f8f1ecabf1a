/*
 * Checks process-id liveness and per-thread CPU pinning against real processes and threads. The
 * liveness test first sets up a running, a zombie and a reaped child plus a live thread, then
 * queries every id while those states hold. The pinning test derives its masks from the current
 * affinity and pins short-lived threads, leaving the test's own thread as it was.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <thread>

#include "platform/os/qzOsTestUtil.h"
#include "platform/os/qzProcess.h"
#include "platform/os/qzThreadAffinity.h"

namespace {

using qz::os::processHasEnded;

TEST(ProcessTest, OwnIdIsGetpidZeroExtended) {
  EXPECT_EQ(qz::os::currentProcessId(), static_cast<uint64_t>(::getpid()));
}

TEST(ProcessTest, TellsRunningFromEndedProcesses) {
  qztest::Signal started;
  const pid_t running = qztest::startChild([&] {
    started.notify();
    ::pause();
    return 0;
  });
  ASSERT_TRUE(started.wait());
  const pid_t zombie = qztest::startChild([] { return 0; });
  siginfo_t info{};
  // Wait for the exit without reaping, so that the child stays a zombie.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
  const pid_t reaped = qztest::startChild([] { return 0; });
  ASSERT_EQ(qztest::waitChild(reaped), 0);
  // A live thread's id names no process of its own.
  std::atomic<uint64_t> threadId{0};
  std::atomic<bool> done{false};
  std::thread thread([&] {
    // On Linux, kill() with signal 0 also accepts a thread id, so that probe alone would call this
    // one a running process.
    threadId = static_cast<uint64_t>(::syscall(SYS_gettid));
    while (!done) std::this_thread::yield();
  });
  while (threadId == 0) std::this_thread::yield();

  struct Case {
    const char* name;
    uint64_t pid;
    bool ended;
  };
  // Cut to 32 bits, 1 << 40 becomes 0, which kill() takes as the caller's own process group; the
  // range must be checked before narrowing.
  const Case cases[] = {
      {"this process", qz::os::currentProcessId(), false},
      {"running child", static_cast<uint64_t>(running), false},
      {"init", 1, false},
      {"zombie child", static_cast<uint64_t>(zombie), true},
      {"reaped child", static_cast<uint64_t>(reaped), true},
      {"free record", 0, true},
      {"beyond pid_t", uint64_t{1} << 40, true},
      {"INT_MAX", static_cast<uint64_t>(INT_MAX), true},
      {"running thread of this process", threadId.load(), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(processHasEnded(c.pid), c.ended) << c.name << " (pid " << c.pid << ")";
  }
  // The thread spins until this is set, so joining first would hang.
  done = true;
  thread.join();
  ::kill(running, SIGKILL);
  qztest::waitChild(running);
  qztest::waitChild(zombie);
}

TEST(ThreadAffinityTest, PinsOnlyTheCallingThread) {
  const uint64_t processMask = qz::os::currentThreadAffinity();
  ASSERT_NE(processMask, 0u);
  // Isolates the lowest set bit: 0b1100 gives 0b0100 here and 0b1000 below. The count of leading
  // zeros is undefined for 0, hence the assertion above.
  const uint64_t lowest = processMask & (~processMask + 1);
  const uint64_t highest = uint64_t{1} << (63 - __builtin_clzll(processMask));
  struct Case {
    const char* name;
    uint64_t pin;
    uint64_t expected;
    bool pinned;
  };
  const Case cases[] = {
      {"lowest allowed CPU", lowest, lowest, true},
      {"two CPUs", lowest | highest, lowest | highest, true},
      {"no CPU leaves the affinity alone", 0, processMask, false},
  };
  for (const Case& c : cases) {
    uint64_t seen = 0;
    bool pinned = false;
    std::thread([&] {
      pinned = qz::os::pinCurrentThread(c.pin);
      seen = qz::os::currentThreadAffinity();
    }).join();
    EXPECT_EQ(seen, c.expected) << c.name;
    EXPECT_EQ(pinned, c.pinned) << c.name;
    EXPECT_EQ(qz::os::currentThreadAffinity(), processMask) << c.name << ": other thread pinned";
  }
}

}  // namespace
