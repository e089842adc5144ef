/*
 * Lends open connections to threads and opens new ones on demand up to FSize; a Lease gives its
 * connection back when destroyed, so the pool must outlive it.
 */
#include "DatabasePool.h"

namespace Mirdeva {

DatabasePool::DatabasePool(std::string path, std::size_t size)
    : FPath(std::move(path)), FSize(size) {
    if (FSize == 0) FSize = 1;
}

DatabasePool::Lease::~Lease() {
    if (!FDb) return;
    std::lock_guard lock(FPool->FMutex);
    FPool->FIdle.push_back(std::move(FDb));
    FPool->FFree.notify_one();
}

DatabasePool::Lease DatabasePool::Acquire() {
    std::unique_lock lock(FMutex);
    FFree.wait(lock, [&] { return !FIdle.empty() || FOpened < FSize; });
    if (!FIdle.empty()) {
        auto db = std::move(FIdle.back());
        FIdle.pop_back();
        return Lease(*this, std::move(db));
    }
    // Claims the slot before unlocking, so two threads cannot both open the last one.
    ++FOpened;
    lock.unlock();
    try {
        return Lease(*this, std::make_unique<Database>(FPath));
    } catch (...) {
        std::lock_guard again(FMutex);
        --FOpened;
        FFree.notify_one();
        throw;
    }
}

}  // namespace Mirdeva
