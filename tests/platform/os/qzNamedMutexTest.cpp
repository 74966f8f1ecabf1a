#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/qzNamedMutex.h"
#include "platform/os/qzOsError.h"
#include "platform/os/qzOsTestUtil.h"
#include "platform/os/qzSharedMemory.h"

namespace {

using qz::os::NamedRecursiveMutex;
using qz::os::SharedMemoryRegion;
using qztest::runInChild;
using qztest::SharedNames;
using qztest::startChild;
using qztest::waitChild;

TEST(NamedMutexTest, RejectsNamesThatAreNotSharedMemoryNames) {
  for (const std::string& name : {std::string(), std::string("a/b"), std::string(300, 'x')}) {
    EXPECT_THROW(NamedRecursiveMutex m(name), qz::os::OsError) << "name \"" << name << "\"";
  }
}

TEST(NamedMutexTest, IsRecursiveForItsHolderAndExcludesOtherProcesses) {
  SharedNames names;
  NamedRecursiveMutex mutex(names.mutex);
  mutex.lock();
  mutex.lock();
  mutex.unlock();
  EXPECT_EQ(runInChild([&] { return NamedRecursiveMutex(names.mutex).try_lock() ? 1 : 0; }), 0)
      << "another process took the mutex while this one still held one level";
  mutex.unlock();
  EXPECT_EQ(runInChild([&] {
              NamedRecursiveMutex m(names.mutex);
              if (!m.try_lock()) return 1;
              m.unlock();
              return 0;
            }),
            0)
      << "the mutex stayed held after as many unlocks as locks";
}

TEST(NamedMutexTest, TwoHandlesInOneProcessShareTheMutex) {
  SharedNames names;
  NamedRecursiveMutex a(names.mutex);
  NamedRecursiveMutex b(names.mutex);
  a.lock();
  bool taken = true;
  std::thread other([&] { taken = b.try_lock(); });
  other.join();
  EXPECT_FALSE(taken);
  a.unlock();
}

// Processes opening the mutex at the same moment all get one mutex, and it keeps a
// counter that they all increment consistent.
TEST(NamedMutexTest, SerialisesProcessesThatOpenItConcurrently) {
  SharedNames names;
  constexpr int kChildren = 6;
  constexpr int kRounds = 2000;
  SharedMemoryRegion counter(names.table, sizeof(uint64_t));
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    children.push_back(startChild([&] {
      NamedRecursiveMutex m(names.mutex);
      SharedMemoryRegion shared(names.table, sizeof(uint64_t));
      volatile uint64_t* value = static_cast<volatile uint64_t*>(shared.data());
      for (int i = 0; i < kRounds; ++i) {
        m.lock();
        const uint64_t v = *value;
        if ((i & 63) == 0) std::this_thread::yield();
        *value = v + 1;
        m.unlock();
      }
      return 0;
    }));
  }
  for (pid_t pid : children) EXPECT_EQ(waitChild(pid), 0);
  EXPECT_EQ(*static_cast<uint64_t*>(counter.data()), uint64_t{kChildren} * kRounds);
}

// A holder killed with SIGKILL must not block the others for ever: the next locker
// takes the mutex over, learns that it did, and the mutex is ordinary afterwards.
TEST(NamedMutexTest, NextLockerTakesOverFromAHolderKilledWhileHoldingIt) {
  SharedNames names;
  NamedRecursiveMutex mutex(names.mutex);
  qztest::Signal held;
  const pid_t holder = startChild([&] {
    NamedRecursiveMutex m(names.mutex);
    m.lock();
    m.lock();
    held.notify();
    ::pause();
    return 0;
  });
  ASSERT_TRUE(held.wait());
  ::kill(holder, SIGKILL);
  EXPECT_EQ(waitChild(holder), 1000 + SIGKILL);

  // A blocking lock() in a child with a time-out: a hang shows as SIGALRM.
  EXPECT_EQ(runInChild(
                [&] {
                  NamedRecursiveMutex m(names.mutex);
                  m.lock();
                  const bool recovered = m.lastLockRecovered();
                  m.unlock();
                  // The mark stays until taken, also across a later ordinary lock.
                  m.lock();
                  const bool stillRecovered = m.lastLockRecovered();
                  const bool taken = m.takeRecovered();
                  const bool takenTwice = m.takeRecovered();
                  m.unlock();
                  return recovered && !stillRecovered && taken && !takenTwice ? 0 : 1;
                },
                10),
            0);
  mutex.lock();
  EXPECT_FALSE(mutex.lastLockRecovered());
  EXPECT_FALSE(mutex.takeRecovered());
  mutex.lock();
  mutex.unlock();
  mutex.unlock();
}

// A creator that died after creating the object but before initialising the mutex
// leaves a zero-filled (or empty) object; the next opener initialises it.
TEST(NamedMutexTest, InitialisesAnObjectLeftEmptyByADeadCreator) {
  for (const off_t size : {off_t{0}, off_t{4096}}) {
    SharedNames names;
    const int fd = ::shm_open(("/" + names.mutex).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    NamedRecursiveMutex mutex(names.mutex);
    EXPECT_TRUE(mutex.try_lock()) << "size " << size;
    EXPECT_EQ(runInChild([&] { return NamedRecursiveMutex(names.mutex).try_lock() ? 1 : 0; }), 0)
        << "size " << size;
    mutex.unlock();
  }
}

TEST(NamedMutexTest, RemoveDeletesTheNameOnce) {
  SharedNames names;
  { NamedRecursiveMutex mutex(names.mutex); }
  EXPECT_TRUE(NamedRecursiveMutex::remove(names.mutex));
  EXPECT_FALSE(NamedRecursiveMutex::remove(names.mutex));
}

TEST(SharedMemoryTest, NewObjectIsZeroFilledAndSharedBetweenProcesses) {
  SharedNames names;
  SharedMemoryRegion region(names.table, 34312);
  ASSERT_EQ(region.size(), 34312u);
  const unsigned char* bytes = static_cast<const unsigned char*>(region.data());
  std::vector<unsigned char> zeros(region.size(), 0);
  EXPECT_EQ(std::memcmp(bytes, zeros.data(), zeros.size()), 0);
  EXPECT_EQ(runInChild([&] {
              SharedMemoryRegion child(names.table, 34312);
              static_cast<unsigned char*>(child.data())[34311] = 0xA5;
              return 0;
            }),
            0);
  EXPECT_EQ(bytes[34311], 0xA5);
}

// An object that is shorter than the caller's size (left by something else) is
// extended with zeros rather than mapped past its end, which would fault on access.
TEST(SharedMemoryTest, ExtendsAShorterObjectAndKeepsItsBytes) {
  SharedNames names;
  {
    SharedMemoryRegion small(names.table, 16);
    std::memset(small.data(), 0x5A, 16);
  }
  SharedMemoryRegion region(names.table, 8192);
  const unsigned char* bytes = static_cast<const unsigned char*>(region.data());
  EXPECT_EQ(bytes[0], 0x5A);
  EXPECT_EQ(bytes[15], 0x5A);
  EXPECT_EQ(bytes[16], 0);
  EXPECT_EQ(bytes[8191], 0);
}

TEST(SharedMemoryTest, RemoveDeletesTheNameOnce) {
  SharedNames names;
  { SharedMemoryRegion region(names.table, 64); }
  EXPECT_TRUE(SharedMemoryRegion::remove(names.table));
  EXPECT_FALSE(SharedMemoryRegion::remove(names.table));
}

// The two kinds of named object, opened (or created) by name; both throw OsError.
struct ObjectKind {
  const char* name;
  void (*open)(const std::string& name);
};
const ObjectKind kObjectKinds[] = {
    {"mutex", [](const std::string& name) { NamedRecursiveMutex mutex(name); }},
    {"shared memory", [](const std::string& name) { SharedMemoryRegion region(name, 4096); }},
};

// Whatever the umask, and whatever mode an own object was left with, an object ends up
// readable and writable by its owner alone, and owned by the user that opened it.
TEST(SharedObjectTest, ObjectsAreTheirUsersAloneWhateverTheUmask) {
  struct Row {
    const char* name;
    mode_t umask;
    mode_t earlierMode;  // 0: the object does not exist yet
  };
  const Row rows[] = {
      {"new object, umask 0", 0, 0},
      {"new object, umask 0277", 0277, 0},
      {"own object left readable and writable by all", 022, 0666},
  };
  for (const ObjectKind& kind : kObjectKinds) {
    for (const Row& row : rows) {
      // In a child: the umask belongs to the whole process.
      const int result = runInChild([&] {
        ::umask(row.umask);
        SharedNames names;
        if (row.earlierMode != 0) {
          const int fd = ::shm_open(("/" + names.table).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
          if (fd < 0 || ::fchmod(fd, row.earlierMode) != 0) return 1;
          ::close(fd);
        }
        kind.open(names.table);
        struct stat st;
        if (::stat(qztest::sharedObjectPath(names.table).c_str(), &st) != 0) return 2;
        if ((st.st_mode & 07777) != 0600) return 3;
        return st.st_uid == ::geteuid() ? 0 : 4;
      });
      EXPECT_EQ(result, 0) << kind.name << ", " << row.name;
    }
  }
}

// An object of the name that belongs to another user, who may have made it first to write into
// what this process maps, is refused.
TEST(SharedObjectTest, AnObjectOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  for (const ObjectKind& kind : kObjectKinds) {
    SharedNames names;
    const int made = runInChild([&] {
      if (!qztest::becomeOtherUser()) return qztest::kCannotSwitchUser;
      const int fd = ::shm_open(("/" + names.table).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
      if (fd < 0 || ::fchmod(fd, 0666) != 0) return 1;
      ::close(fd);
      return 0;
    });
    if (made == qztest::kCannotSwitchUser) GTEST_SKIP() << "this process may not change its user";
    ASSERT_EQ(made, 0) << kind.name;
    try {
      kind.open(names.table);
      ADD_FAILURE() << kind.name << ": another user's object was used";
    } catch (const qz::os::OsError& e) {
      EXPECT_EQ(e.error(), EACCES) << kind.name;
    }
  }
}

}  // namespace
