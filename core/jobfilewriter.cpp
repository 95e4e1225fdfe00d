// jobfilewriter.cpp - the job file (formats/jobfile.h) written beside the
// output files.
//
// The hand-over tells this module of each job as it is completed in the
// group's file; the group's jobs become the job file when the group is
// published.  A group that joins the file the previous run published starts
// with that file's jobs, which this module wrote itself.  When the earlier
// file was taken away meanwhile, the hand-over publishes this run's jobs
// alone, moved to the front of the group's file: the jobs behind the earlier
// ones, moved by what was cut off.
#include "core/jobfilewriter.h"

namespace {

const Text kUnfinishedExtension = "TMP";
constexpr Int16 kErrDeviceIO = 57;  // the notes do not describe the file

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
  entry.fields = MacroValuesOf(job);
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
