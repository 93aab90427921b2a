// SPDX-License-Identifier: MIT
#include "batch.h"

#include <algorithm>
#include <new>
#include <utility>

#include "batch_check.h"
#include "file_identity.h"

namespace sorane {

// Questions uses this as its test and ReadAsJapanese as its value, so a job offered for the
// Japanese question has an encoding to be read as.
std::optional<SourceEncoding> JapaneseAnswer(ConvertResult result) {
  if (result == ConvertResult::NotUcs2ShiftJis) return SourceEncoding::Cp932;
  if (result == ConvertResult::NotUcs2EucJp) return SourceEncoding::EucJp;
  if (result == ConvertResult::NotUcs2Iso2022Jp) return SourceEncoding::Iso2022Jp;
  return std::nullopt;
}

Batch::Batch(std::vector<BatchJob> jobs, const ConvertOptions& options, bool standard_streams)
    : jobs_(std::move(jobs)), options_(options), standard_streams_(standard_streams) {}

void Batch::Check(const std::function<bool()>& keep_going) {
  std::vector<std::string> sources, targets;
  for (const BatchJob& job : jobs_) {
    sources.push_back(job.source);
    targets.push_back(job.destination);
  }
  std::vector<SourceLook> looks;
  const std::vector<ConvertResult> checks =
      CheckBatch(sources, targets, options_.check, keep_going, /*guess_where_needed=*/true, &looks);
  // Done is not stored: an empty result is what marks a job as still to convert, here and in
  // KeepExisting, CancelRest and Convert.
  for (std::size_t i = 0; i < jobs_.size(); ++i)
    if (checks[i] != ConvertResult::Done) {
      jobs_[i].result = checks[i];
      jobs_[i].look = std::move(looks[i]);
    }
}

bool Batch::Stopped() const {
  return std::any_of(jobs_.begin(), jobs_.end(),
                     [](const BatchJob& job) { return job.result == ConvertResult::Cancelled; });
}

void Batch::CancelRest() {
  // A kept job has no result either, so it ends Cancelled too.
  for (BatchJob& job : jobs_)
    if (!job.result) job.result = ConvertResult::Cancelled;
}

std::size_t Batch::KeepExisting() {
  std::size_t kept = 0;
  for (BatchJob& job : jobs_)
    if (!job.result && IdentityOf(job.destination).regular) {
      job.kept = true;
      ++kept;
    }
  return kept;
}

void Batch::ReplaceKept() {
  for (BatchJob& job : jobs_) job.kept = false;
}

FileEndpoint Batch::Endpoint(const std::string& name, int standard_fd) const {
  if (standard_streams_ && name == "-") return {name, standard_fd};
  return {name};
}

ConvertOptions Batch::OptionsFor(const BatchJob& job) const {
  ConvertOptions options = options_;
  // An answer about byte order alone leaves `from` empty, so the batch's own encoding is passed
  // along with it.
  if (job.from || job.order) options.ReadAs(job.from.value_or(options_.check.from), job.order);
  return options;
}

void Batch::Convert(const BatchEvents& events) {
  ConvertSession session;  // buffers and directory, kept from one file to the next
  bool stopped = false;
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    BatchJob& job = jobs_[i];
    // Once set, this stays set and keep_going is not asked again, but the loop runs on to mark the
    // rest. Stopped before the second of three pending jobs, the first keeps its result and the
    // other two end Cancelled.
    stopped = stopped || (events.keep_going && !events.keep_going());
    if (job.result || job.kept) {
      if (!stopped && events.finished) events.finished(i);
      continue;
    }
    if (stopped) {
      job.result = ConvertResult::Cancelled;
      continue;
    }
    if (events.starting) events.starting(i);
    try {
      ConvertOptions options = OptionsFor(job);
      options.session = &session;
      // A progress callback that returns false cancels this job alone; the next one still starts
      // unless keep_going refuses as well.
      job.result = ConvertFile(Endpoint(job.source, 0), Endpoint(job.destination, 1),
                               events.progress, &job.error, options, &job.stats, &job.look);
    } catch (const std::bad_alloc&) {  // the names' copies; ConvertFile says its own
      job.result = ConvertResult::OutOfMemory;
      job.error = 0;
    }
    if (events.finished) events.finished(i);
  }
}

BatchQuestions Batch::Questions() const {
  BatchQuestions questions;
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    if (jobs_[i].result == ConvertResult::NotUcs2BigEndian) questions.big_endian.push_back(i);
    // An empty result must be ruled out before it is dereferenced.
    if (jobs_[i].result && JapaneseAnswer(*jobs_[i].result)) questions.japanese.push_back(i);
  }
  return questions;
}

void Batch::ReadAsBigEndian(const std::vector<std::size_t>& jobs) {
  for (const std::size_t i : jobs) {
    jobs_[i].order = ByteOrder::Big;
    // With the result cleared, the next Convert takes the job up again, and ConvertFile overwrites
    // its old error, stats and look.
    jobs_[i].result.reset();
  }
}

void Batch::ReadAsJapanese(const std::vector<std::size_t>& jobs) {
  for (const std::size_t i : jobs) {
    // The encoding comes from the old result, so it must be read before the reset. Each index must
    // name a job that has a result, as those from Questions do.
    jobs_[i].from = JapaneseAnswer(*jobs_[i].result);
    jobs_[i].result.reset();
  }
}

TextStats Batch::Stats() const {
  TextStats stats;
  // A failed job can carry stats too, as when its source changed while being read, so only Done
  // ones are summed.
  for (const BatchJob& job : jobs_)
    if (job.result == ConvertResult::Done) stats += job.stats;
  return stats;
}

std::size_t Batch::Converted() const {
  return static_cast<std::size_t>(std::count_if(jobs_.begin(), jobs_.end(), [](const BatchJob& job) {
    return job.result == ConvertResult::Done;
  }));
}

}  // namespace sorane
