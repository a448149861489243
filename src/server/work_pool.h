// The threads that do what waits: the database, the re-flights. The HTTP
// thread hands them such requests and goes on answering the others.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct WorkPool {
  std::mutex mutex;  // guards the rest
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  std::vector<std::thread> threads;
  int busy = 0;
  bool stopping = false;
};

void StartWorkPool(WorkPool& pool, int threads);
// Queues a job; dropped once the pool is stopping.
void QueueWork(WorkPool& pool, std::function<void()> job);
// Jobs waiting for a thread, and threads at work.
int QueuedWork(WorkPool& pool);
int BusyWork(WorkPool& pool);
// Lets the running jobs finish, drops the queued ones, joins the threads.
void StopWorkPool(WorkPool& pool);
