// The job file beside each output file: every field of each job it holds,
// and where each document lies, for single, collected and joined files; and
// the form read back, which refuses what does not describe a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/handover.h"
#include "core/jobfilewriter.h"
#include "core/jobstore.h"
#include "core/settings.h"
#include "tests/core_handover_support.h"

namespace {

using handover_test::HandoverTest;
using handover_test::Job;
using handover_test::Slurp;

struct Handed {
  Job job;
  std::string document;
};

class JobFileWritten : public HandoverTest {
 protected:
  void Hand(const Handed& h) {
    LoadJob(Job(h.job).Doc("doc"), h.document);
    ASSERT_TRUE(WriteFaxFile(h.job.fax));
  }
  // Each output file with its job file checked against the jobs handed,
  // in the order they were handed.
  void ExpectJobFiles(const std::vector<std::vector<Handed>>& files) {
    const auto names = OutputNames();
    ASSERT_EQ(names.size(), files.size());
    ASSERT_EQ(JobFileNames().size(), files.size()) << "one job file beside each output file";
    for (std::size_t f = 0; f < names.size(); ++f) {
      SCOPED_TRACE(names[f]);
      const std::string bytes = Slurp(Path("out") / names[f]);
      JobFileContent content;
      Text why;
      ASSERT_TRUE(ReadJobFileText(Slurp(Path("out") / JobFileNameOf(names[f])), content, why)) << why;
      EXPECT_EQ(content.size, static_cast<Long>(bytes.size()));
      ASSERT_EQ(content.jobs.size(), files[f].size());
      for (std::size_t j = 0; j < content.jobs.size(); ++j) {
        const JobFileJob& got = content.jobs[j];
        const Job& job = files[f][j].job;
        EXPECT_EQ(got.fields, (JobFileFields{job.fax, job.subscriber, job.date, job.shortName, job.client, job.time}));
        EXPECT_EQ(bytes.substr(got.document, got.end - got.document), files[f][j].document);
      }
    }
  }
};

TEST_F(JobFileWritten, EachOutputFileHasTheFieldsOfItsJobsBesideIt) {
  SetControlLines({"#FAX #KBEZ"});
  AssignText(Settings.JobSeparator, "--- #KBEZ ---");
  // A short name that begins with digits and a number the name could go on:
  // read back from the line, neither can be told from the other.
  const Handed pfoten{Job().Fax("0221 445566").Name("4 Pfoten Tierarzt"), "Termin\r\n"};
  const Handed meier{Job().Fax("030 1234").Name("Meier").Subscriber("12").Client("3"), "Rechnung\r\n"};
  const Handed meier2{Job().Fax("030 1234").Name("030 1234 Meier").Date("311226").Time("23:59"), ""};

  Settings.CollectFaxes = 1;
  Hand(pfoten);
  Hand(meier);
  ASSERT_TRUE(PublishFaxFile());
  ExpectJobFiles({{pfoten}, {meier}});

  for (const auto& name : OutputNames()) std::filesystem::remove(Path("out") / name);
  for (const auto& name : JobFileNames()) std::filesystem::remove(Path("out") / name);
  Settings.CollectFaxes = 0;
  LastGroupKey.clear();
  Hand(meier);
  Hand(meier2);
  ASSERT_TRUE(PublishFaxFile());
  ExpectJobFiles({{meier, meier2}});

  // The next run joins that file: one job file for the whole file, under its name.
  const std::string earlier = OutputNames().at(0);
  Hand(meier);
  ASSERT_TRUE(PublishFaxFile());
  ExpectJobFiles({{meier, meier2, meier}});
  EXPECT_EQ(OutputNames().at(0), earlier);

  // The fax program takes the file (and its job file) while the next run
  // builds on it: this run's jobs go out alone, described alone.
  Hand(meier2);
  Hand(meier);
  std::filesystem::remove(Path("out") / earlier);
  std::filesystem::remove(Path("out") / JobFileNameOf(earlier));
  ASSERT_TRUE(PublishFaxFile());
  ExpectJobFiles({{meier2, meier}});
}

TEST(JobFileText, WhatDoesNotDescribeAFileOfWholeJobsIsRefused) {
  const JobFileContent two{50, {{{"1", "", "", "A", "", ""}, 10, 20}, {{"1", "", "", "B", "", ""}, 30, 50}}};
  JobFileContent back;
  Text why;
  ASSERT_TRUE(ReadJobFileText(JobFileText(two), back, why)) << why;
  EXPECT_EQ(back, two);
  // Unknown keys are passed over; lines may end in LF alone.
  ASSERT_TRUE(ReadJobFileText("size 5\nfrom 2027\njob\nfax 1\nkbez A B\ndocument 3 5\n", back, why)) << why;
  EXPECT_EQ(back.jobs.at(0).fields[3], "A B");
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"job\r\nfax 1\r\ndocument 0 5\r\n", "no size"},
      {"size 5\r\n", "names no job"},
      {"size 5\r\njob\r\nfax 1\r\n", "does not place job 1"},
      {"size 9\r\njob\r\ndocument 0 5\r\njob\r\ndocument 4 9\r\n", "does not place job 2"},
      {"size 9\r\njob\r\ndocument 0 5\r\n", "end at byte 5 of 9"},
      {"size 5\r\njob\r\ndocument 0 x\r\n", "bad line"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ReadJobFileText(c.text, back, why)) << c.text;
    EXPECT_NE(why.find(c.reason), Text::npos) << why;
  }
  EXPECT_EQ(JobFileNameOf("C:\\OUT\\6601A2B3.FAX"), "C:\\OUT\\6601A2B3.JOB");
  EXPECT_EQ(JobFileNameOf("6601a2b3.fax"), "6601a2b3.job");
  EXPECT_EQ(JobFileNameOf("6601A2B3.1.FAX"), "6601A2B3.1.JOB");
}

}  // namespace
