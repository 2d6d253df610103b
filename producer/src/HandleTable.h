// Every handle the producer gives out is the address of a live object registered here, so an
// unknown, stale or foreign handle is refused instead of dereferenced. A lookup hands out a
// shared owner, so a concurrent close cannot free the object under the caller.
//
// Lookups happen on every GenTL call, from many threads at once; adding and removing only
// when modules open and close. So each thread looks up under a lock of its own shard (no
// lookup waits for another), and a change takes every shard's lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vexasim {

class Handleable {
 public:
  virtual ~Handleable() = default;
  void* handle() { return this; }
};

class HandleTable {
 public:
  static HandleTable& instance() {
    static HandleTable t;  // built before the Producer, so it outlives every module
    return t;
  }

  void add(const std::shared_ptr<Handleable>& obj) {
    AllShards lock(*this);
    map_[obj.get()] = obj;
  }
  void remove(const void* h) {
    std::shared_ptr<Handleable> keep;  // destroyed outside the locks
    AllShards lock(*this);
    auto it = map_.find(h);
    if (it != map_.end()) {
      keep = std::move(it->second);
      map_.erase(it);
    }
  }
  template <typename T>
  std::shared_ptr<T> find(const void* h) {
    if (h == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(shards_[shardOfThisThread()].mutex);
    auto it = map_.find(h);
    return it == map_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }

 private:
  static constexpr unsigned kShards = 16;
  struct alignas(64) Shard {
    std::mutex mutex;
  };
  // Taken in index order, so two changes cannot deadlock.
  class AllShards {
   public:
    explicit AllShards(HandleTable& t) : t_(t) {
      for (Shard& s : t_.shards_) s.mutex.lock();
    }
    ~AllShards() {
      for (unsigned i = kShards; i-- > 0;) t_.shards_[i].mutex.unlock();
    }
    AllShards(const AllShards&) = delete;
    AllShards& operator=(const AllShards&) = delete;

   private:
    HandleTable& t_;
  };
  unsigned shardOfThisThread() {
    thread_local unsigned shard = nextShard_.fetch_add(1, std::memory_order_relaxed) % kShards;
    return shard;
  }

  Shard shards_[kShards];
  std::atomic<unsigned> nextShard_{0};
  std::unordered_map<const void*, std::shared_ptr<Handleable>> map_;
};

}  // namespace vexasim
