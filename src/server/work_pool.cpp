/*
 * A fixed set of threads takes jobs in queue order from one deque under one mutex. QueueWork wakes
 * one thread, and StopWorkPool takes the queued jobs away, wakes all threads and joins them.
 */
#include "server/work_pool.h"

namespace {

void Work(WorkPool& pool) {
  std::unique_lock<std::mutex> hold(pool.mutex);
  for (;;) {
    pool.wake.wait(hold, [&pool] { return pool.stopping || !pool.jobs.empty(); });
    // Stopping is checked before the jobs, so a stopping thread returns even with jobs left.
    if (pool.stopping) {
      return;
    }
    std::function<void()> job = std::move(pool.jobs.front());
    pool.jobs.pop_front();
    ++pool.busy;
    // The lock is released while the job runs, so other threads can queue and take jobs.
    hold.unlock();
    job();
    job = nullptr;  // what it holds goes before the next is taken
    hold.lock();
    --pool.busy;
  }
}

}  // namespace

void StartWorkPool(WorkPool& pool, int threads) {
  for (int i = 0; i < threads; ++i) {
    pool.threads.emplace_back([&pool] { Work(pool); });
  }
}

void QueueWork(WorkPool& pool, std::function<void()> job) {
  {
    const std::lock_guard<std::mutex> hold(pool.mutex);
    if (pool.stopping) {
      return;
    }
    pool.jobs.push_back(std::move(job));
  }
  pool.wake.notify_one();
}

int QueuedWork(WorkPool& pool) {
  const std::lock_guard<std::mutex> hold(pool.mutex);
  return static_cast<int>(pool.jobs.size());
}

int BusyWork(WorkPool& pool) {
  const std::lock_guard<std::mutex> hold(pool.mutex);
  return pool.busy;
}

void StopWorkPool(WorkPool& pool) {
  std::deque<std::function<void()>> dropped;
  {
    const std::lock_guard<std::mutex> hold(pool.mutex);
    pool.stopping = true;
    // Swapped out under the lock; the dropped jobs are destroyed without being run, after the
    // threads are joined.
    dropped.swap(pool.jobs);
  }
  pool.wake.notify_all();
  for (std::thread& thread : pool.threads) {
    thread.join();
  }
  pool.threads.clear();
}
