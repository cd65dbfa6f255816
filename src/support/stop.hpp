// The stop that ends a run, and the exit statuses of the tool.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace sinkmark {

inline constexpr int EXIT_COMPLETE = 0;
inline constexpr int EXIT_STOPPED = 1;
inline constexpr int EXIT_USAGE = 2;

enum class Channel { standard_output, standard_error };

// Ends a run: main writes the message to its channel, then the reason to
// standard error, and exits with the status.
class Stop : public std::runtime_error {
 public:
  Stop(const std::string& message, Channel channel, int status, std::string reason = {})
      : std::runtime_error(message), channel(channel), status(status), reason(std::move(reason)) {}
  Channel channel;
  int status;
  // The system's reason for the stop, a line of its own, or empty.
  std::string reason;
};

}  // namespace sinkmark
