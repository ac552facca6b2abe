// Starts a JdSim and keeps it running until SIGINT or SIGTERM; prints its
// ports and CA file so a demo can point at it.
#include <pthread.h>
#include <signal.h>

#include <iostream>

#include "jdsim.h"

int main() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before any server thread starts, so only sigwait sees them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    jdsim::JdSim sim;
    std::cout << "http_port " << sim.http_port() << '\n'
              << "https_port " << sim.https_port() << '\n'
              << "ca_file " << sim.ca_file() << '\n'
              << std::flush;

    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
