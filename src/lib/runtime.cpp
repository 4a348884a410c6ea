#include "lib/runtime.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <thread>

namespace quorel::host::runtime {
namespace {

asio::thread_pool& pool() {
  // Never destroyed: tasks may still run while the process ends from inside the event loop.
  static auto* p = new asio::thread_pool(4);
  return *p;
}

}  // namespace

void spawn(std::function<void()> task) { asio::post(pool(), std::move(task)); }

void spawn_blocking(std::function<void()> task) { std::thread(std::move(task)).detach(); }

}  // namespace quorel::host::runtime
