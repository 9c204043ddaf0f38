// A program that links the patch-sharing client and nothing that touches
// signals: SIGPIPE stays at the system's default, which ends the process on a
// write to a connection the peer has dropped. It runs every kind of request
// against the origin given and prints each result; it ends with 0 only when
// it outlived them all.
//
//   sharing_client_bare_host <origin> <ca-bundle> <rounds>

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sharing/client/LoomhallClient.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <origin> <ca-bundle> <rounds>\n", argv[0]);
        return 2;
    }
    // Started with SIGPIPE ignored or blocked it would prove nothing.
    struct sigaction pipe {};
    sigaction(SIGPIPE, nullptr, &pipe);
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    if (pipe.sa_handler != SIG_DFL || sigismember(&blocked, SIGPIPE)) {
        std::fprintf(stderr, "SIGPIPE is not at its default\n");
        return 3;
    }

    const std::string origin = argv[1];
    loomhall::Client client("BareHost", loomhall::Version{1, 0, 0, ""}, "test", origin.c_str());
    loomhall::Limits limits;
    limits.deadlineMs = 5000;
    client.setLimits(limits);
    loomhall::Patch patch;
    patch.id = 77;
    for (int round = std::atoi(argv[3]); round > 0; --round) {
        std::printf("init %d\n", client.init(argv[2]));
        loomhall::PatchExtended details;
        std::printf("details %d\n", int(client.getPatch(details, patch)));
        std::vector<uint8_t> bytes;
        std::printf("download %d\n", int(client.download(bytes, (origin + "/files/1.vlp").c_str())));
        loomhall::Query query = client.query(loomhall::QueryParams());
        std::printf("search %d\n", query.fetchNextPage());
        std::fflush(stdout);
    }
    return 0;
}
