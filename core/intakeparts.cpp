// intakeparts.cpp - see intakeparts.h.
#include "core/intakeparts.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "core/envelopeblocks.h"
#include "core/intake.h"
#include "core/selection.h"
#include "core/storebuild.h"
#include "util/workthreads.h"

IntakePartsSetting IntakeParts;

namespace {

using envelope_blocks::AssignEnvelopeLine;
using envelope_blocks::BlockSource;
using envelope_blocks::ReadJobs;

// One part of the envelope file, read by a thread of its own.
struct PartReading {
  std::int64_t start = 0;   // where its first job begins, as far as is known
  std::int64_t stopAt = 0;  // where the next part's first job is taken to begin
  std::int64_t end = 0;     // where the reading stopped
  std::int64_t jobs = 0;    // jobs read, kept or not
  bool usable = true;       // no read error, every kept job held
  JobRecord last{};         // the last job read, as the reading left it
  std::int64_t lastKept = 0;
  bool reachedDate = false;  // some job of it was tested against the dates
  JobsPart part;
};

// The record buffer each part reads into starts as JobBuffer, as the
// reading one job after the other would find it.
void ReadPart(PartReading& reading) {
  reading.part = JobsPart();
  reading.last = JobBuffer;
  SharedRunReachedDate();
  BlockSource in(reading.start, reading.stopAt - reading.start);
  reading.usable = true;
  reading.lastKept = 0;
  reading.jobs = ReadJobs(in, reading.last, reading.stopAt, [&](const JobTextLengths& lengths, std::int64_t count) {
    reading.lastKept = count;
    reading.usable = reading.part.Add(reading.last, lengths);
    return reading.usable;
  });
  reading.end = in.Position();
  reading.usable = reading.usable && !in.Failed();
  reading.reachedDate = SharedRunReachedDate();
}

// A file of IntakeParts.from bytes is read in parts, one per core: below
// it, starting the threads costs more than they save; more than four parts
// gained nothing, as the sort that follows has to wait for all of them.
constexpr std::size_t kMostParts = 4;

// Where a part should begin, near at: just past the next line end.  A job
// spread over several lines makes the guess wrong; the parts are checked
// against each other afterwards.  -1 when no line end comes soon.
std::int64_t PartStartNear(std::int64_t at, std::int64_t fileLength) {
  char bytes[4096];
  const Long got = ReadBlockAt(EnvelopeFile, at, bytes, static_cast<Long>(sizeof bytes));
  const void* lineEnd = got > 0 ? std::memchr(bytes, '\n', static_cast<std::size_t>(got)) : nullptr;
  if (lineEnd == nullptr) return -1;
  const std::int64_t start = at + (static_cast<const char*>(lineEnd) - bytes) + 1;
  return start < fileLength ? start : -1;
}

std::vector<PartReading> PlanParts(Long fileLength, std::size_t parts) {
  std::vector<PartReading> plan(1);
  for (std::size_t i = 1; i < parts; ++i) {
    const std::int64_t start =
        PartStartNear(fileLength * static_cast<std::int64_t>(i) / static_cast<std::int64_t>(parts), fileLength);
    if (start > plan.back().start) {
      plan.back().stopAt = start;
      plan.emplace_back().start = start;
    }
  }
  plan.back().stopAt = std::numeric_limits<std::int64_t>::max();
  return plan;
}

// Each part read on its own, in parallel; a part whose guessed start was
// not where the part before it ended is read again from there.  False when
// some part could not be read as the whole file would have been.
bool ReadParts(std::vector<PartReading>& plan) {
  RunTasks(plan.size(), plan.size(), [&plan](std::size_t i) { ReadPart(plan[i]); });
  for (std::size_t i = 1; i < plan.size(); ++i) {
    if (!plan[i - 1].usable) return false;
    if (plan[i].start != plan[i - 1].end) {
      plan[i].start = plan[i - 1].end;
      ++IntakeParts.readAgain;
      if (plan[i].start > plan[i].stopAt) plan[i].stopAt = plan[i].start;
      ReadPart(plan[i]);
    }
  }
  return plan.back().usable;
}

// JobBuffer as the reading one job after the other leaves it: the fields of
// the last job read, the line number of the last job kept.
void LeaveBufferAsRead(const std::vector<PartReading>& plan, const std::vector<std::int64_t>& jobsBefore) {
  const char* const line = JobBuffer.EnvelopeLine;
  char lastLine[sizeof JobBuffer.EnvelopeLine];
  std::memcpy(lastLine, line, sizeof lastLine);
  for (std::size_t i = plan.size(); i-- > 0;) {
    if (plan[i].lastKept > 0) {
      AssignEnvelopeLine(JobBuffer, jobsBefore[i] + plan[i].lastKept);
      std::memcpy(lastLine, line, sizeof lastLine);
      break;
    }
  }
  for (std::size_t i = plan.size(); i-- > 0;) {
    if (plan[i].jobs > 0) {
      JobBuffer = plan[i].last;
      break;
    }
  }
  std::memcpy(JobBuffer.EnvelopeLine, lastLine, sizeof lastLine);
}

}  // namespace

// The whole file in parts, when the store takes them: 0 or the store's error
// number, nothing when the jobs must be read one after the other.
std::optional<Int16> ReadMatchingJobsInParts() {
  const Long fileLength = FileLength(EnvelopeFile);
  const std::size_t parts = IntakeParts.parts > 0 ? IntakeParts.parts : std::min(UsableCores(), kMostParts);
  if (!StoreBuildTakesParts() || fileLength < IntakeParts.from || parts < 2) return std::nullopt;
  std::vector<PartReading> plan = PlanParts(fileLength, parts);
  if (plan.size() < 2) return std::nullopt;
  ShareSelectionRun();
  const bool read = ReadParts(plan);
  EndSharedSelectionRun(read &&
                        std::any_of(plan.begin(), plan.end(), [](const PartReading& r) { return r.reachedDate; }));
  if (!read) return std::nullopt;
  ++IntakeParts.readInParts;
  std::vector<JobsPart> jobs;
  std::vector<std::int64_t> jobsBefore;
  std::int64_t count = 0;
  for (PartReading& reading : plan) {
    jobs.push_back(std::move(reading.part));
    jobsBefore.push_back(count);
    count += reading.jobs;
  }
  LeaveBufferAsRead(plan, jobsBefore);
  return AddJobParts(jobs, jobsBefore);
}
