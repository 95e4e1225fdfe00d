// jobfile.cpp - the job file's form, and its writing beside the output files.
//
// The hand-over tells this module of each job as it is completed in the
// group's file; the group's jobs become the job file when the group is
// published.  A group that joins the file the previous run published starts
// with that file's jobs, which this module wrote itself.  When the earlier
// file was taken away meanwhile, the hand-over publishes this run's jobs
// alone, moved to the front of the group's file: the jobs behind the earlier
// ones, moved by what was cut off.
#include "core/jobfile.h"

#include <cstdlib>

#include "core/jobstore.h"

namespace {

const char* const kKeys[kJobFileFields] = {"fax", "tln", "dat", "kbez", "mdt", "zeit"};
const Text kLineEnd = "\r\n";
const Text kUnfinishedExtension = "TMP";
constexpr Int16 kErrDeviceIO = 57;  // the notes do not describe the file

bool ParseNumber(const Text& text, Long& value) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != Text::npos) return false;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > 0x7FFFFFFF) return false;
  value = static_cast<Long>(v);
  return true;
}

struct Group {
  Text file;  // the group's unfinished file; empty: none
  std::vector<JobFileJob> jobs;
  std::size_t earlier = 0;  // jobs of the earlier file at the front
  bool unknown = false;     // begins with a file whose jobs are not known
};

Group Building;
// The jobs of the file published last, for a group that joins it.
JobFileContent Published;

Text DirectoryOf(const Text& name) {
  const auto end = name.find_last_of("\\/:");
  return end == Text::npos ? Text() : name.substr(0, end + 1);
}

// The group's jobs as they stand in its file of size bytes: when the file
// holds only this run's jobs (it is shorter than all of them), those moved
// to the front.  false when the notes do not describe the file.
bool ContentOf(const Text& file, Long size, JobFileContent& content) {
  content = JobFileContent{};
  content.size = size;
  if (file != Building.file || Building.jobs.empty()) return false;
  const bool whole = Building.jobs.back().end == size;
  if (Building.unknown && whole) return false;
  if (whole) {
    content.jobs = Building.jobs;
  } else {
    if (Building.jobs.size() <= Building.earlier) return false;
    const Long cut = Building.jobs.back().end - size;
    for (std::size_t i = Building.earlier; i < Building.jobs.size(); ++i) {
      JobFileJob job = Building.jobs[i];
      job.document -= cut;
      job.end -= cut;
      content.jobs.push_back(job);
    }
  }
  Text why;
  return ReadJobFileText(JobFileText(content), content, why);
}

Long SizeOf(const Text& file) {
  Int16 number = 0, error = 0;
  OpenFile(file, kModeReadNoLink, 0, number, error);
  if (error != 0) return -1;
  const Long size = FileLength(number);
  CloseFile(number);
  return size;
}

// The job file's text on the disk under the name of the group's file with
// the extension JTM, a name no other file has while the group's file stands:
// a station killed before the job file gets its name leaves it where the
// next intake finds it by the group's file, which the jobs note.
Int16 WriteUnfinished(const Text& groupFile, const JobFileContent& content, Text& name) {
  name = UnfinishedJobFileNameOf(groupFile);
  Int16 number = 0, error = 0;
  OpenFile(name, kModeOutput, 0, number, error);
  if (error == 0) {
    error = WriteText(number, JobFileText(content));
    if (error == 0) error = FlushFile(number);
    CloseFile(number);
  }
  if (error != 0) DeleteFile(name);
  return error;
}

Int16 Prepare(const Text& tempName, JobFileContent& content, Text& jobTemp) {
  const Long size = SizeOf(tempName);
  if (size < 0 || !ContentOf(tempName, size, content)) return kErrDeviceIO;
  return WriteUnfinished(tempName, content, jobTemp);
}

void Done(const JobFileContent& content) {
  Published = content;
  Building = Group{};
}

}  // namespace

Text JobFileNameOf(const Text& faxName) {
  const auto dot = faxName.rfind('.');
  const auto separator = faxName.find_last_of("\\/:");
  const bool hasExtension = dot != Text::npos && (separator == Text::npos || dot > separator);
  const Text stem = hasExtension ? faxName.substr(0, dot) : faxName;
  const Text ext = hasExtension ? faxName.substr(dot + 1) : Text();
  const bool small = !ext.empty() && ext.find_first_of("abcdefghijklmnopqrstuvwxyz") != Text::npos;
  Text job = kJobFileExtension;
  if (small) {
    for (char& c : job) c = static_cast<char>(c - 'A' + 'a');
  }
  return stem + "." + job;
}

Text UnfinishedJobFileNameOf(const Text& groupFile) {
  const auto dot = groupFile.rfind('.');
  const auto separator = groupFile.find_last_of("\\/:");
  const bool hasExtension = dot != Text::npos && (separator == Text::npos || dot > separator);
  return (hasExtension ? groupFile.substr(0, dot) : groupFile) + "." + kUnfinishedJobFileExtension;
}

Text JobFileText(const JobFileContent& content) {
  Text text = "size " + std::to_string(content.size) + kLineEnd;
  for (const JobFileJob& job : content.jobs) {
    text += "job" + kLineEnd;
    for (std::size_t f = 0; f < kJobFileFields; ++f) text += kKeys[f] + (" " + job.fields[f]) + kLineEnd;
    text += "document " + std::to_string(job.document) + " " + std::to_string(job.end) + kLineEnd;
  }
  return text;
}

bool ReadJobFileText(const Text& text, JobFileContent& content, Text& why) {
  content = JobFileContent{};
  bool sized = false;
  std::vector<bool> placed;
  for (std::size_t at = 0; at < text.size();) {
    auto end = text.find('\n', at);
    if (end == Text::npos) end = text.size();
    Text line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto blank = line.find(' ');
    const Text key = line.substr(0, blank);
    const Text value = blank == Text::npos ? Text() : line.substr(blank + 1);
    if (key == "size") {
      sized = ParseNumber(value, content.size);
      if (!sized) break;
    } else if (key == "job") {
      content.jobs.emplace_back();
      placed.push_back(false);
    } else if (key == "document") {
      const auto space = value.find(' ');
      if (content.jobs.empty() || space == Text::npos ||
          !ParseNumber(value.substr(0, space), content.jobs.back().document) ||
          !ParseNumber(value.substr(space + 1), content.jobs.back().end)) {
        why = "the job file has a bad line \"" + line + "\"";
        return false;
      }
      placed.back() = true;
    } else {
      for (std::size_t f = 0; f < kJobFileFields; ++f) {
        if (key == kKeys[f] && !content.jobs.empty()) content.jobs.back().fields[f] = value;
      }
    }
  }
  if (!sized) {
    why = "the job file gives no size";
    return false;
  }
  if (content.jobs.empty()) {
    why = "the job file names no job";
    return false;
  }
  Long previousEnd = 0;
  for (std::size_t i = 0; i < content.jobs.size(); ++i) {
    const JobFileJob& job = content.jobs[i];
    if (!placed[i] || job.document < previousEnd || job.end < job.document || job.end > content.size) {
      why = "the job file does not place job " + std::to_string(i + 1) + " in the file";
      return false;
    }
    previousEnd = job.end;
  }
  if (previousEnd != content.size) {
    why = "the job file's jobs end at byte " + std::to_string(previousEnd) + " of " + std::to_string(content.size);
    return false;
  }
  return true;
}

void NoteJobInFile(const JobRecord& job, const Text& file, Long leadStart, Long documentStart, Long end) {
  if (file != Building.file) {
    Building = Group{};
    Building.file = file;
    // A new group's file begins with its first job; one that begins later
    // begins with the earlier file of its group, the one published last.
    if (leadStart > 0) {
      Building.unknown = Published.size != leadStart;
      if (!Building.unknown) Building.jobs = Published.jobs;
      Building.earlier = Building.jobs.size();
    }
  }
  JobFileJob entry;
  entry.fields = {Trim(TextOf(job.FaxNumber)), Trim(TextOf(job.SubscriberNo)), Trim(TextOf(job.JobDate)),
                  Trim(TextOf(job.ShortName)), Trim(TextOf(job.ClientNo)),     Trim(TextOf(job.JobTime))};
  entry.document = documentStart;
  entry.end = end;
  Building.jobs.push_back(entry);
}

Int16 PublishWithJobFile(const Text& tempName, const Text& dir, const Text& extension, Text& name) {
  JobFileContent content;
  Text jobTemp;
  if (const Int16 error = Prepare(tempName, content, jobTemp); error != 0) return error;
  const Int16 error = PublishFileWithCompanion(tempName, jobTemp, kJobFileExtension, dir, extension, name);
  if (error != 0) {
    DeleteFile(jobTemp);
    return error;
  }
  Done(content);
  return 0;
}

Int16 ReplaceWithJobFile(const Text& tempName, const Text& name) {
  const Text dir = DirectoryOf(name);
  JobFileContent content;
  Text jobTemp;
  if (const Int16 error = Prepare(tempName, content, jobTemp); error != 0) return error;
  const Text jobName = JobFileNameOf(name);
  // The earlier job file is kept aside until the output file has its name.
  Text earlier = UniqueFileName(dir, kUnfinishedExtension);
  Int16 error = earlier.empty() ? kErrTooManyFiles : 0;
  const bool hadEarlier = error == 0 && EntryExists(jobName) && RenameFile(jobName, earlier) == 0;
  if (error == 0) error = RenameFile(jobTemp, jobName);
  if (error == 0) error = RenameFile(tempName, name);
  if (error == 0) {
    if (!earlier.empty()) DeleteFile(earlier);
    Done(content);
    return 0;
  }
  if (hadEarlier) {
    RenameFile(earlier, jobName);
  } else {
    DeleteFile(jobName);
    if (!earlier.empty()) DeleteFile(earlier);
  }
  DeleteFile(jobTemp);
  return error;
}
