// Where the reading phases get their inputs, and how much of the machine they use.
#pragma once

#include <string>

#include "input/byte_source.hpp"
#include "input/text_reader.hpp"
#include "support/tuning.hpp"

namespace sinkmark {

struct Inputs {
  const SourceOpener& opener;
  Tuning tuning;
  TextReader open(const std::string& name, LineCount count = LineCount::line_ends) const {
    return open_reader(opener, name, tuning.chunk, count);
  }
};

}  // namespace sinkmark
