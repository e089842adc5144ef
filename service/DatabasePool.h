#pragma once
// A few SQLite connections to one file, shared by the worker threads.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Sqlite.h"

namespace Mirdeva {

// A few connections shared by the worker threads; each is used by one thread at a time.
class DatabasePool {
public:
    DatabasePool(std::string path, std::size_t size);

    class Lease {
    public:
        Lease(DatabasePool& pool, std::unique_ptr<Database> db)
            : FPool(&pool), FDb(std::move(db)) {}
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Database& operator*() const noexcept { return *FDb; }
        Database* operator->() const noexcept { return FDb.get(); }

    private:
        DatabasePool* FPool;
        std::unique_ptr<Database> FDb;
    };

    Lease Acquire();

private:
    std::string FPath;
    std::size_t FSize;
    std::size_t FOpened = 0;
    std::mutex FMutex;
    std::condition_variable FFree;
    std::vector<std::unique_ptr<Database>> FIdle;
};

}  // namespace Mirdeva
