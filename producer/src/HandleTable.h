// Every handle the producer gives out is the address of a live object registered here, so an
// unknown, stale or foreign handle is refused instead of dereferenced. A lookup hands out a
// shared owner, so a concurrent close cannot free the object under the caller.
//
// Lookups happen on every GenTL call, from many threads at once; adding and removing only
// when modules open and close. So each thread looks up under a lock of its own shard (no
// lookup waits for another), and a change takes every shard's lock.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <typeinfo>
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
    if (it == map_.end()) return nullptr;
    // most lookups name the object's own class: no cast walk for them
    if (typeid(*it->second) == typeid(T)) return std::static_pointer_cast<T>(it->second);
    return std::dynamic_pointer_cast<T>(it->second);
  }

 private:
  static constexpr unsigned kShards = 16;  // the hash below gives 4 bits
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
  // A hash of the thread's descriptor; two threads sharing a shard only share a lock.
  static unsigned shardOfThisThread() {
    return static_cast<unsigned>((static_cast<uint64_t>(pthread_self()) * 0x9E3779B97F4A7C15ull) >> 60);
  }

  Shard shards_[kShards];
  std::unordered_map<const void*, std::shared_ptr<Handleable>> map_;
};

}  // namespace vexasim
