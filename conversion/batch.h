// SPDX-License-Identifier: MIT
// A batch of conversions, the window's and sorane-convert's alike: the
// checks before anything is written, each conversion in turn, and what the
// caller is to ask the user between the steps. The caller keeps its
// questions, its thread and its messages.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "convert.h"
#include "convert_options.h"
#include "outcome.h"

namespace sorane {

// One source of a batch, where it goes, and what became of it.
struct BatchJob {
  std::string source, destination;
  // What an answer of the user's reads it as, instead of what the batch's
  // options say.
  std::optional<SourceEncoding> from = {};
  std::optional<ByteOrder> order = {};  // of text without a mark
  bool kept = false;  // its destination exists, and the user said keep it
  // None until it is refused or converted.
  std::optional<ConvertResult> result = {};
  int error = 0;          // the system's reason for a failure
  TextStats stats = {};   // what its conversion met
  SourceLook look = {};   // what its source's start was found to hold
};

// What a batch tells its caller on the way, and asks whether to go on.
struct BatchEvents {
  // Asked before each job; false stops the batch, and the jobs not reached
  // end Cancelled.
  std::function<bool()> keep_going;
  std::function<void(std::size_t job)> starting;  // before its conversion
  ProgressFn progress;                            // during it, as ConvertFile's
  // After each job the step reaches before a stop: converted now, or
  // refused or kept before.
  std::function<void(std::size_t job)> finished;
};

// The sources a question may let convert after all, by their place in the
// batch.
struct BatchQuestions {
  std::vector<std::size_t> big_endian;  // turned down as big-endian UCS-2 without a mark
  std::vector<std::size_t> japanese;    // turned down as Shift_JIS, EUC-JP or ISO-2022-JP text
};

// The reading a source turned down as Japanese text takes once the user
// says so: the encoding its start showed; none for other outcomes.
std::optional<SourceEncoding> JapaneseAnswer(ConvertResult result);

class Batch {
 public:
  // With `standard_streams`, "-" is standard input as a source and standard
  // output as a destination (sorane-convert's); else a name like any other.
  Batch(std::vector<BatchJob> jobs, const ConvertOptions& options, bool standard_streams = false);

  std::vector<BatchJob>& jobs() { return jobs_; }
  const std::vector<BatchJob>& jobs() const { return jobs_; }

  // Settles, before anything is written, which jobs go ahead, as CheckBatch
  // does with the options' check; each conversion looks at its own source.
  // The jobs that do not go ahead get their result.
  void Check(const std::function<bool()>& keep_going = {});
  // Whether a step was stopped: a job ended Cancelled.
  bool Stopped() const;
  // Ends every job that has no result yet as Cancelled.
  void CancelRest();

  // Keeps the jobs still to convert whose destination is an existing file,
  // until the user says replace them (ReplaceKept). Returns how many.
  std::size_t KeepExisting();
  void ReplaceKept();

  // Converts the jobs that have no result and are not kept, one after
  // another in one session. Memory running out fails the job it hits.
  void Convert(const BatchEvents& events = {});

  // What the last step turned down that the user may still want converted.
  BatchQuestions Questions() const;
  // The answers: yes to those jobs converts them again at the next Convert,
  // read in big-endian order, or as the Japanese encoding their start showed.
  void ReadAsBigEndian(const std::vector<std::size_t>& jobs);
  void ReadAsJapanese(const std::vector<std::size_t>& jobs);

  // What the converted jobs met, summed, and how many they are.
  TextStats Stats() const;
  std::size_t Converted() const;

 private:
  FileEndpoint Endpoint(const std::string& name, int standard_fd) const;
  ConvertOptions OptionsFor(const BatchJob& job) const;

  std::vector<BatchJob> jobs_;
  ConvertOptions options_;
  bool standard_streams_;
};

}  // namespace sorane
