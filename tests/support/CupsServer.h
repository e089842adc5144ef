#pragma once
// A print spooler of the test's own: cupsd on a private socket with its own configuration folder,
// whose queues write every job's document to a folder the test reads.
#include <chrono>
#include <string>
#include <vector>

namespace CupsTest {

class TServer {
public:
    // Starts cupsd and points this process and its children at it (CUPS_SERVER). Where cupsd
    // cannot start, Available() is false and Reason() says why.
    TServer();
    ~TServer();
    TServer(const TServer&) = delete;
    TServer& operator=(const TServer&) = delete;

    bool Available() const { return FPid > 0; }
    const std::string& Reason() const { return FReason; }

    // A queue that takes jobs and writes each one's document to JobFile(id); the first queue
    // added is the default destination.
    void AddQueue(const std::string& name);
    // A queue whose backend fails at once, under the error policy new queues get (retry-job).
    void AddFailingQueue(const std::string& name);
    // A queue whose backend spends a minute on every job: its jobs stay processing.
    void AddSlowQueue(const std::string& name);
    // An instance of a queue ("queue/instance") with its options ("job-priority=77"), as
    // lpoptions records it; `makeDefault` makes it the user's default destination.
    void AddInstance(const std::string& queue, const std::string& instance,
                     const std::string& options, bool makeDefault = false);
    void Reject(const std::string& name);  // the queue stops accepting jobs
    void Stop(const std::string& name);    // the queue takes jobs but holds them
    // The document of job `id` once the queue has written it whole, or empty after `wait`.
    std::string WaitForJob(int id, std::chrono::milliseconds wait) const;
    // Whether the queue has written job `id` whole within `wait`; the document is not read.
    bool HasJob(int id, std::chrono::milliseconds wait) const;
    std::string JobFile(int id) const;

    // The jobs on a queue, as the spooler lists them for every user.
    struct TJob {
        int id = 0;
        int state = 0;  // ipp_jstate_t
        int priority = 0;
    };
    std::vector<TJob> Jobs(const std::string& queue) const;

private:
    void Admin(const std::vector<std::string>& args);
    void AddQueueOn(const std::string& name, const std::string& uri,
                    const std::vector<std::string>& options);

    std::string FDir;
    std::string FReason;
    int FPid = -1;
    bool FHasQueue = false;
    std::string FLpOptions;  // what the spooler's lpoptions file holds
};

}  // namespace CupsTest
