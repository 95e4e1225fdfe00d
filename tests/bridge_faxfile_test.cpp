// Output files of the real hand-over read back by the bridge: the fields of
// each job from its control lines, its document byte for byte, the jobs of
// a collected file one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/faxfile.h"
#include "core/handover.h"
#include "core/settings.h"
#include "formats/jobfile.h"
#include "tests/core_handover_support.h"

namespace {

using handover_test::HandoverTest;
using handover_test::Job;
using handover_test::Slurp;

// Sends jobs through the real hand-over and checks that the bridge's reader recovers from the
// output files what went in. Each table row puts its control lines, separator and collecting
// switch into the shared Settings; WriteFaxFile takes the jobs one by one, PublishFaxFile ends the
// row, and ReadFaxFile parses the outputs with templates taken from the same Settings. The other
// tests cover what the reader must refuse: files the templates cannot have produced, and lines
// with several readings, which the job file beside the output settles.
struct HandedJob {
  Job job;
  std::string document;
};

struct RoundTrip {
  const char* what;
  std::vector<std::string> controlLines;
  std::string separator;
  // Goes unchanged into Settings.CollectFaxes: with 0 jobs to one number share a file, with 1 they
  // stay in files of their own.
  int collect;
  std::vector<HandedJob> jobs;
  // One entry for each expected output file; the entries must add up to jobs.size(), as the test
  // walks the jobs once across all files. Two jobs to different numbers give {1, 1} even with
  // collect 0.
  std::vector<std::size_t> jobsPerFile;
};

// clang-format off
const std::string kLetter = "Sehr geehrte Damen und Herren,\r\nGr\x81\xE1" "e\r\n\xC9\xCD\xBB\xF9\r\n";
// clang-format on

std::vector<RoundTrip> Cases() {
  // The comma in the name puts the text between the two macros of "TO: #KBEZ, #FAX" into the line
  // twice, so the reader has to split at the second one to get 0221 44 55 back.
  const Job meier = Job().Fax("0221 44 55").Name("M\x81ller, Kurz & Co").Date("010694").Time("10:00");
  const Job noName = Job().Fax("4711").Name("");
  const Job other = Job().Fax("0815").Name("Other");
  // clang-format off
  return {
      {"literal text around the fields", {"@@+FAX #FAX@@", "@@NAME #KBEZ@@", "", "DATE #DAT #ZEIT"}, "", 1,
       {{meier, kLetter}}, {1}},
      {"a comma inside the short name before ', #FAX'", {"TO: #KBEZ, #FAX"}, "", 1, {{meier, kLetter}}, {1}},
      {"a line of an empty field is left out", {"#KBEZ", "@@+FAX #FAX@@"}, "", 1, {{noName, "Text\r\n"}}, {1}},
      {"all six macros in one line", {"#FAX,#TLN,#DAT,#KBEZ,#MDT,#ZEIT"}, "", 1, {{meier, ""}}, {1}},
      {"collected after an expanded separator", {"@@+FAX #FAX@@", "@@NAME #KBEZ@@"}, "--- #KBEZ ---", 0,
       {{meier, kLetter}, {Job(meier).Name("Zweiter"), "Zwei\r\n"}, {Job(meier).Name("Dritter"), ""}}, {3}},
      {"collected without a separator", {"@@+FAX #FAX@@"}, "", 0,
       {{meier, "Eins\r\n"}, {Job(meier).Name("B"), "Zwei\r\n"}}, {2}},
      {"a document ending in its end mark", {"@@+FAX #FAX@@"}, "--", 0,
       {{meier, "Eins\x1A"}, {meier, "Zwei\r\n"}}, {2}},
      {"a separator-like line of the document is no new job", {"@@+FAX #FAX@@"}, "--", 0,
       {{meier, "--\r\nnot a control line\r\n"}, {other, "x\r\n"}}, {1, 1}},
      {"not collected when collecting is off", {"@@+FAX #FAX@@"}, "--", 1, {{meier, "A\r\n"}, {meier, "B\r\n"}},
       {1, 1}},
  };
  // clang-format on
}

class FaxFileRead : public HandoverTest {};

TEST_F(FaxFileRead, EachJobComesBackWithItsFieldsAndItsDocument) {
  for (const RoundTrip& c : Cases()) {
    SCOPED_TRACE(c.what);
    for (const auto& name : OutputNames()) std::filesystem::remove(Path("out") / name);
    // This key outlives a row, and neighbouring rows use the same number, so it is cleared to let
    // each row begin without the one before.
    LastGroupKey.clear();
    SetControlLines(c.controlLines);
    AssignText(Settings.JobSeparator, c.separator);
    Settings.CollectFaxes = static_cast<Int16>(c.collect);
    for (std::size_t i = 0; i < c.jobs.size(); ++i) {
      LoadJob(Job(c.jobs[i].job).Doc("doc" + std::to_string(i)), c.jobs[i].document);
      ASSERT_TRUE(WriteFaxFile(c.jobs[i].job.fax));
    }
    ASSERT_TRUE(PublishFaxFile());
    // A short name can be compared only when a control line carries it; with "@@+FAX #FAX@@"
    // alone, as in the row whose second job is named B, the file does not hold it.
    const bool namesShortName = std::any_of(c.controlLines.begin(), c.controlLines.end(),
                                            [](const std::string& l) { return l.find("#KBEZ") != std::string::npos; });
    const std::vector<std::string> files = OutputContents();
    ASSERT_EQ(files.size(), c.jobsPerFile.size());
    // Runs on across the files: with {1, 1} the second file is compared with the second job, not
    // with the first one again.
    std::size_t job = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
      std::vector<bridge::FaxPart> parts;
      std::string why;
      ASSERT_TRUE(bridge::ReadFaxFile(files[f], bridge::TemplatesOf(Settings), parts, why)) << why;
      ASSERT_EQ(parts.size(), c.jobsPerFile[f]);
      for (const auto& part : parts) {
        const HandedJob& handed = c.jobs[job++];
        EXPECT_EQ(part.fields[bridge::kFax], handed.job.fax);
        if (namesShortName) {
          EXPECT_EQ(part.fields[bridge::kShortName], handed.job.shortName);
        }
        // The end offset lies one past the document's last byte: "Eins\x1A" must come back with
        // all 5 bytes, its end mark included and the separator after it left out.
        EXPECT_EQ(files[f].substr(part.begin, part.end - part.begin), handed.document);
      }
    }
  }
}

TEST_F(FaxFileRead, AFileTheTemplatesCannotHaveMadeIsRefusedWithItsFirstLine) {
  SetControlLines({"@@+FAX #FAX@@", "@@NAME #KBEZ@@"});
  const bridge::Templates templates = bridge::TemplatesOf(Settings);
  const char* const files[] = {
      "Sehr geehrte Damen\r\n",                        // no control lines at all
      "@@+FAX 12345@@\r\nSehr geehrte Damen\r\n",      // the second line is missing
      "@@+FAX 12345@@\n@@NAME Meier@@\n",              // lines not ended by CR LF
      "@@+FAX 12345678901234567@@\r\n@@NAME M@@\r\n",  // longer than a fax number can be
      "",
  };
  // All five files, the empty one too, must be refused with the same reason.
  for (const char* file : files) {
    std::vector<bridge::FaxPart> parts;
    std::string why;
    EXPECT_FALSE(bridge::ReadFaxFile(file, templates, parts, why)) << file;
    EXPECT_NE(why.find("does not begin with the control lines"), std::string::npos) << why;
  }
  EXPECT_TRUE(bridge::NamesTheNumber(templates));
  SetControlLines({"@@NAME #KBEZ@@"});
  EXPECT_FALSE(bridge::NamesTheNumber(bridge::TemplatesOf(Settings)));
}

TEST_F(FaxFileRead, FieldsThatALineCanShareAreNeverGuessedTheJobFileTellsThem) {
  SetControlLines({"#FAX #KBEZ"});
  struct Case {
    Job job;
    const char* readings;  // two of the ways the line can be read
  };
  // "0221 445566 4 Pfoten Tierarzt" can be split before or after the 4, and "030 1234 Meier" after
  // 030 as well as after 1234.
  const Case cases[] = {
      {Job().Fax("0221 445566").Name("4 Pfoten Tierarzt"),
       "number \"0221 445566 4\" and short name \"Pfoten Tierarzt\""},
      {Job().Fax("030 1234").Name("Meier"), "short name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job.shortName);
    for (const auto& name : OutputNames()) std::filesystem::remove(Path("out") / name);
    // The job files go too, as the at(0) calls below must find this case's file and its own job
    // file.
    for (const auto& name : JobFileNames()) std::filesystem::remove(Path("out") / name);
    LoadJob(Job(c.job).Doc("doc"), kLetter);
    ASSERT_TRUE(WriteFaxFile(""));
    ASSERT_TRUE(PublishFaxFile());
    const std::string bytes = OutputContents().at(0);
    std::vector<bridge::FaxPart> parts;
    std::string why;
    EXPECT_FALSE(bridge::ReadFaxFile(bytes, bridge::TemplatesOf(Settings), parts, why));
    EXPECT_NE(why.find("can be read in more than one way"), std::string::npos) << why;
    EXPECT_NE(why.find(c.readings), std::string::npos) << why;

    const std::string jobFile = Slurp(Path("out") / JobFileNames().at(0));
    ASSERT_TRUE(bridge::ReadFaxFileWithJobFile(bytes, jobFile, parts, why)) << why;
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].fields[bridge::kFax], c.job.fax);
    EXPECT_EQ(parts[0].fields[bridge::kShortName], c.job.shortName);
    EXPECT_EQ(bytes.substr(parts[0].begin, parts[0].end - parts[0].begin), kLetter);
    // One byte more than the job file describes is enough for a refusal, so a job file is not
    // applied to a file of another length.
    EXPECT_FALSE(bridge::ReadFaxFileWithJobFile(bytes + "x", jobFile, parts, why));
    EXPECT_NE(why.find("the job file describes a file of"), std::string::npos) << why;
  }
}

}  // namespace
