#ifdef _WIN32
#include "plughost/threads.h"

#include <cstdlib>

#include "platform/win_base.h"

namespace plughost {

void Mutex::lock() { AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&srw_)); }
void Mutex::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&srw_)); }

void CondVar::notify_all() { WakeAllConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(&cv_)); }
void CondVar::notify_one() { WakeConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(&cv_)); }
void CondVar::Sleep(Mutex& m) {
  SleepConditionVariableSRW(reinterpret_cast<CONDITION_VARIABLE*>(&cv_),
                            static_cast<SRWLOCK*>(m.native()), INFINITE, 0);
}

namespace {
DWORD WINAPI RunThread(void* self) {
  (*static_cast<std::function<void()>*>(self))();
  return 0;
}
}  // namespace

Thread::Thread(std::function<void()> body) : body_(std::move(body)) {
  DWORD id = 0;
  handle_ = CreateThread(nullptr, 0, &RunThread, &body_, 0, &id);
  if (!handle_) std::abort();  // as std::thread would throw: the host cannot go on
  id_ = id;
}

Thread::~Thread() {
  if (handle_) std::abort();  // joined before it goes, as std::thread demands
}

void Thread::join() {
  WaitForSingleObject(handle_, INFINITE);
  CloseHandle(handle_);
  handle_ = nullptr;
}

bool IsCurrentThread(const Thread& t) { return GetCurrentThreadId() == t.id(); }

}  // namespace plughost
#endif
