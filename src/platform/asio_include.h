#pragma once
// Asio, for the few files that do socket I/O. Once inlined, Asio's scheduler trips GCC's
// null-dereference analysis on a pointer that is never null there; the warning is silenced for
// Asio's own code only.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio.hpp>
#pragma GCC diagnostic pop
