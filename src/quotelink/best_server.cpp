#include "quotelink/best_server.h"

namespace lq {

int chooseBestServer(const std::vector<SpeedTestResult>& results) {
    auto candidate = [](const SpeedTestResult& r) {
        // A full server (load at capacity) would turn the login away.
        return r.replies > 0 && (r.capacity == 0 || r.capacity > r.load);
    };
    int best = -1;
    for (int i = 0; i < static_cast<int>(results.size()); ++i) {
        if (candidate(results[i]) && (best < 0 || results[i].delay < results[best].delay)) best = i;
    }
    if (best < 0) return -1;
    const double bestDelay = results[best].delay;
    int choice = best;
    int load = results[best].load;
    for (int i = 0; i < static_cast<int>(results.size()); ++i) {
        const SpeedTestResult& r = results[i];
        // delay < 1.05 × best rather than delay ÷ best < 1.05, so that a best delay of 0 (a server
        // on the same machine) divides nothing; an equal delay is always within.
        const bool close = r.delay < bestDelay * 1.05 || r.delay == bestDelay;
        if (i == best || !candidate(r) || !close) continue;
        if (r.load < load) {
            choice = i;
            load = r.load;
        }
    }
    return choice;
}

}  // namespace lq
