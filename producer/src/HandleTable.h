// Every handle the producer gives out is the address of a live object registered here, so an
// unknown, stale or foreign handle is refused instead of dereferenced. A lookup hands out a
// shared owner, so a concurrent close cannot free the object under the caller.
#pragma once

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
    std::lock_guard<std::mutex> lock(mutex_);
    map_[obj.get()] = obj;
  }
  void remove(const void* h) {
    std::shared_ptr<Handleable> keep;  // destroyed outside the lock
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(h);
    if (it != map_.end()) {
      keep = std::move(it->second);
      map_.erase(it);
    }
  }
  template <typename T>
  std::shared_ptr<T> find(const void* h) {
    if (h == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(h);
    return it == map_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<const void*, std::shared_ptr<Handleable>> map_;
};

}  // namespace vexasim
