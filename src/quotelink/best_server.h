#pragma once
// The choice of quote server after a speed test: the quickest server that answered and has room,
// unless another one with room is hardly slower (less than 5 % more delay) and carries fewer users.

#include <vector>

#include "platform/udp_speed_test.h"

namespace lq {

// The index of the server to preselect, or −1 when no server answered with room to spare.
int chooseBestServer(const std::vector<SpeedTestResult>& results);

}  // namespace lq
