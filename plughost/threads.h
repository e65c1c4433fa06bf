// The host's locks, condition variables and threads. The C++ library's own on Linux; on
// Windows the mingw-w64 toolchain's C++ library (win32 thread model) has none, so small
// equivalents over the Windows calls stand in with the same interface.
#pragma once
#include <mutex>

#ifndef _WIN32
#include <condition_variable>
#include <thread>

namespace plughost {
using Mutex = std::mutex;
using CondVar = std::condition_variable;
using Thread = std::thread;
inline bool IsCurrentThread(const Thread& t) { return std::this_thread::get_id() == t.get_id(); }
}  // namespace plughost

#else
#include <functional>

namespace plughost {

// An exclusive lock (a slim reader/writer lock taken exclusively).
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock();
  void unlock();
  void* native() { return &srw_; }

 private:
  void* srw_ = nullptr;  // SRWLOCK_INIT
};

class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;
  void notify_all();
  void notify_one();
  // Waits with the lock held by `held` released, until `ready()` is true.
  template <class Predicate>
  void wait(std::unique_lock<Mutex>& held, Predicate ready) {
    while (!ready()) Sleep(*held.mutex());
  }

 private:
  void Sleep(Mutex& m);
  void* cv_ = nullptr;  // CONDITION_VARIABLE_INIT
};

class Thread {
 public:
  explicit Thread(std::function<void()> body);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  void join();
  unsigned long id() const { return id_; }

 private:
  std::function<void()> body_;
  void* handle_ = nullptr;
  unsigned long id_ = 0;
};
bool IsCurrentThread(const Thread& t);

}  // namespace plughost
#endif
