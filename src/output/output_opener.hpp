// Where the run's outputs go: files on disk, or bytes in memory, so that tests
// run whole phases without touching the disk.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sinkmark {

// When an output written to a temporary file is put in place: at its commit(),
// or with the other outputs of the run, by place_together().
enum class Placement { at_commit, together };

// An output as its writers see it: bytes written, then committed; it appears
// only complete, or not at all.
class Output {
 public:
  virtual ~Output() = default;
  // Appends the bytes; a failed write stops the run.
  virtual void write(std::string_view bytes) = 0;
  // Whether what is written appears only when the output is put in place.
  virtual bool appears_at_commit() const = 0;
  // A path that a library may write the output to itself, valid until it is
  // in place; empty where the output takes its bytes through write() alone.
  virtual const std::string& temporary_path() = 0;
  // Writes out what is held and puts the output in place, unless it is
  // placed with others. Any failure stops the run.
  virtual void commit() = 0;
};

// Creates the run's outputs and puts them in place together.
class OutputOpener {
 public:
  virtual ~OutputOpener() = default;
  // Creates the output; one that cannot be created stops the run.
  virtual std::unique_ptr<Output> create(const std::string& name, Placement placement) const = 0;
  // Commits each output it made with Placement::together, then puts them all
  // in place; a failure before the first is in place leaves every earlier one.
  virtual void place_together(const std::vector<Output*>& outputs) const = 0;
};

// The outputs are the files of those names (see OutputFile).
class FileOutputs : public OutputOpener {
 public:
  std::unique_ptr<Output> create(const std::string& name, Placement placement) const override;
  void place_together(const std::vector<Output*>& outputs) const override;
};

// The outputs are held in memory by name once they are in place.
class MemoryOutputs : public OutputOpener {
 public:
  std::unique_ptr<Output> create(const std::string& name, Placement placement) const override;
  void place_together(const std::vector<Output*>& outputs) const override;
  // The bytes of every output in place, by name.
  const std::map<std::string, std::string>& files() const { return files_; }

 private:
  class MemoryOutput;
  mutable std::map<std::string, std::string> files_;
};

}  // namespace sinkmark
