// The test's own print spooler for a test script: cupsd with one queue, the default, that writes
// each job's document to a file. Prints "ready SOCKET JOB-1-FILE" once the queue takes jobs, and
// ends the spooler when it is sent SIGTERM or SIGINT.
//   quorvel_cups_spooler QUEUE
#include <signal.h>

#include <cstdlib>
#include <exception>
#include <iostream>

#include "CupsServer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: quorvel_cups_spooler QUEUE\n";
        return 2;
    }
    try {
        CupsTest::TServer spooler;
        if (!spooler.Available()) {
            std::cerr << "quorvel_cups_spooler: " << spooler.Reason() << '\n';
            return 1;
        }
        spooler.AddQueue(argv[1]);
        // Blocked only now: cupsd and lpadmin would inherit the mask, and cupsd must still end
        // on the SIGTERM the spooler's end sends it.
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTERM);
        sigaddset(&stop, SIGINT);
        pthread_sigmask(SIG_BLOCK, &stop, nullptr);
        std::cout << "ready " << std::getenv("CUPS_SERVER") << ' ' << spooler.JobFile(1)
                  << std::endl;
        int signal = 0;
        sigwait(&stop, &signal);
    } catch (const std::exception& e) {
        std::cerr << "quorvel_cups_spooler: " << e.what() << '\n';
        return 1;
    }
}
