// The stop that ends a run, and the exit statuses of the tool.
#pragma once

#include <stdexcept>
#include <string>

namespace sinkmark {

inline constexpr int EXIT_COMPLETE = 0;
inline constexpr int EXIT_STOPPED = 1;
inline constexpr int EXIT_USAGE = 2;

enum class Channel { standard_output, standard_error };

// Ends a run: main writes the message to its channel and exits with the status.
class Stop : public std::runtime_error {
 public:
  Stop(const std::string& message, Channel channel, int status)
      : std::runtime_error(message), channel(channel), status(status) {}
  Channel channel;
  int status;
};

}  // namespace sinkmark
