// A scope in which the calling thread cannot be cancelled.
#pragma once

#include <pthread.h>

namespace qz {

// Keeps the calling thread from being cancelled for the object's life; a cancellation requested
// meanwhile acts at the thread's next cancellation point after the scope. For code that turns
// every exception into a status, or waits on condition variables, where the unwinding of a
// cancellation would end the process or leave others waiting forever.
class NoCancellation {
 public:
  NoCancellation() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &before_); }
  ~NoCancellation() { pthread_setcancelstate(before_, nullptr); }
  NoCancellation(const NoCancellation&) = delete;
  NoCancellation& operator=(const NoCancellation&) = delete;

 private:
  int before_ = PTHREAD_CANCEL_ENABLE;
};

}  // namespace qz
