// Blocks of output made by several threads at once and used in their order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace sinkmark {

// Makes blocks 0 to count - 1 with the threads, each into one of a few buffers,
// and hands each to use() on the calling thread, in order. A failure of make or
// use ends the work and is thrown again here.
void make_blocks_in_order(unsigned threads, std::uint64_t count,
                          const std::function<void(std::uint64_t, std::string&)>& make,
                          const std::function<void(const std::string&)>& use);

}  // namespace sinkmark
