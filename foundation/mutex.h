#pragma once

// A mutex, its scoped lock and a condition variable that clang's -Wthread-safety can check:
// members a mutex protects say so with GUARDED_BY(mutex_), functions that expect it held with
// REQUIRES(mutex_). Other compilers see plain std::mutex code.

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define QUILLERY_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QUILLERY_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) QUILLERY_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY QUILLERY_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) QUILLERY_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) QUILLERY_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) QUILLERY_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) QUILLERY_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) QUILLERY_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) QUILLERY_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) QUILLERY_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) QUILLERY_THREAD_ANNOTATION(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS QUILLERY_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace foundation {

class CAPABILITY("mutex") Mutex {
  public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool tryLock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

    // Tells the analysis the caller holds the mutex where it cannot see so (a callback run under
    // the lock by code it does not analyse).
    void assertHeld() const ASSERT_CAPABILITY(this) {}

  private:
    friend class ConditionVariable;
    std::mutex mutex_;
};

// Holds a Mutex for its scope.
class SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    Mutex& mutex_;
};

// Waits on a Mutex the caller holds. There is no predicate overload: a predicate lambda reads
// guarded members where the analysis cannot see the lock, so callers loop instead:
//     while (!ready_) changed_.wait(mutex_);
class ConditionVariable {
  public:
    void wait(Mutex& mutex) REQUIRES(mutex) {
        std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
        condition_.wait(lock);
        lock.release();
    }

    // Returns false when the deadline passed without a notification (spurious wake-ups return
    // true; callers re-check their condition either way).
    template <class Clock, class Duration>
    bool waitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline)
        REQUIRES(mutex) {
        std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
        const bool notified = condition_.wait_until(lock, deadline) == std::cv_status::no_timeout;
        lock.release();
        return notified;
    }

    template <class Rep, class Period>
    bool waitFor(Mutex& mutex, const std::chrono::duration<Rep, Period>& timeout) REQUIRES(mutex) {
        return waitUntil(mutex, std::chrono::steady_clock::now() + timeout);
    }

    void notifyOne() { condition_.notify_one(); }
    void notifyAll() { condition_.notify_all(); }

  private:
    std::condition_variable condition_;
};

}  // namespace foundation
