#pragma once
// Locks. A CriticalSection may be entered again by the thread that holds it (each entry
// needs its own leave); a ReaderWriterLock is not re-entrant. Both meet the standard
// lockable requirements, so std::lock_guard, std::unique_lock and std::shared_lock work.
#include <mutex>
#include <shared_mutex>

namespace vexa::platform {

using CriticalSection = std::recursive_mutex;
using ReaderWriterLock = std::shared_mutex;

}  // namespace vexa::platform
