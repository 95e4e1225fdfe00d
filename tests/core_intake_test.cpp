// The envelope file: the reader's rules on quoted and bare fields, line ends
// and the end of the file; the record a line becomes; the line a job is
// written back as; and the intake into the store with its failure paths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/intake.h"
#include "core/jobstore.h"
#include "core/selection.h"
#include "rtlib/rtlib.h"
#include "runtime/base/config.h"
#include "runtime/testing/testing.h"
#include "tests/harness.h"
#include "tests/runtime_files_support.h"

namespace {

using files_test::FilesTest;
using files_test::LockedByOthers;
using files_test::Slurp;
using files_test::Spit;

using Fields = std::vector<std::string>;

// Ends in CR LF; tests below cut size() - 2 to get a job without its line end, so they depend on
// this two-byte ending.
std::string Line(const Fields& f) { return harness::EnvelopeLine(f); }

// The tests write their own ENVELOP.FAX into the test directory and read it back, either through
// the reader alone or through the whole intake.
class IntakeTest : public files_test::StartedLibraryTest {
 protected:
  // The base class starts the library first. InitSelection then runs before each test, since
  // several tests change the global Selection that the intake filters by.
  void SetUp() override {
    StartedLibraryTest::SetUp();
    InitSelection();
  }

  // Collects jobs until the reader reports the end. The limit of 100 turns a reader that never
  // finishes into a failed comparison instead of a hanging test.
  std::vector<Fields> ReadAll(const std::string& bytes) {
    Spit(Path("ENVELOP.FAX"), bytes);
    std::vector<Fields> jobs;
    EXPECT_TRUE(OpenEnvelope());
    // The same array serves every read, so a field that the reader left unset would show up with
    // the text of the previous job.
    EnvelopeFields fields;
    while (ReadEnvelopeFields(fields) && jobs.size() < 100) jobs.emplace_back(fields.begin(), fields.end());
    CloseEnvelope();
    return jobs;
  }

  // Reads just the first job, through the call that also converts the fields to a record.
  JobRecord ReadOne(const std::string& bytes) {
    Spit(Path("ENVELOP.FAX"), bytes);
    // Value-initialised, so that the caller gets defined values even when the read fails;
    // EXPECT_TRUE reports a failure but does not return.
    JobRecord record{};
    EXPECT_TRUE(OpenEnvelope());
    EXPECT_TRUE(ReadEnvelopeLine(record));
    CloseEnvelope();
    return record;
  }

  // The store's records after an intake, read from the file.
  std::vector<JobRecord> StoreRecords() {
    std::vector<JobRecord> records;
    // Store records are numbered from 1, so JobCount itself is the last valid number and an empty
    // store skips the loop.
    for (Long record = 1; record <= JobCount; ++record) {
      // ReadJob gets a copy, so that the call has no way to change the loop counter.
      Long r = record;
      ReadJob(r);
      // ReadJob delivers into the global JobBuffer, which the next read overwrites; the record has
      // to be copied out before that.
      records.push_back(JobBuffer);
    }
    return records;
  }
};

TEST_F(IntakeTest, ReaderFollowsTheFieldRules) {
  const Fields a = {"F:\\FAXDOC\\A.TXT", "0221", "Abel", "24.12.26", "10:00", "1", "2"};
  const Fields b = {"F:\\FAXDOC\\B.TXT", "!089", "Bauer, Kurt", "01.02.2025", "11:30", "3", "1"};
  struct Case {
    const char* what;
    // A std::string can hold the NUL byte that one case needs. That case passes its length, 19,
    // because construction from a plain literal would stop at the NUL.
    std::string bytes;
    std::vector<Fields> jobs;
  };
  // The reader keeps 4096 bytes of a field: of these 5000 the last 904 are passed over, and the
  // next field still starts at its comma.
  const std::string longText(5000, 'x');
  const std::string cut(4096, 'x');
  // A job is seven fields, wherever the lines end: nine fields on one line and five on the next
  // give 1 to 7 and 8 to 14. A whole quoted line behind an incomplete job is the exception, tested
  // further down. Some literals are split after \x1A because a hex escape swallows any hex digits
  // that follow; "\x1A" "5" must stay two bytes.
  const Case cases[] = {
      {"quoted fields, a comma inside quotes", Line(a) + Line(b), {a, b}},
      {"bare fields: leading blanks and tabs skipped, trailing blanks dropped",
       // clang-format off
       " \tdoc ,  0221\t, Abel GmbH  ,24.12.26,10:00,1,2\r\n", {{"doc", "0221", "Abel GmbH", "24.12.26", "10:00", "1", "2"}}},
      {"quoted fields keep their blanks", "\" doc \",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\"\r\n",
       // clang-format on
       {{" doc ", "1", "2", "3", "4", "5", "6"}}},
      {"a short line takes its missing fields from the next line",
       // clang-format off
       "\"1\",\"2\",\"3\"\r\n\"4\",\"5\",\"6\",\"7\"\r\n", {{"1", "2", "3", "4", "5", "6", "7"}}},
      {"a long line gives its surplus to the next job", "1,2,3,4,5,6,7,8,9\r\n10,11,12,13,14\r\n",
       // clang-format on
       {{"1", "2", "3", "4", "5", "6", "7"}, {"8", "9", "10", "11", "12", "13", "14"}}},
      {"empty lines between jobs are skipped", "\r\n\r\n" + Line(a) + "\r\n\n  \r\n" + Line(b), {a, b}},
      {"a line end inside a job ends an empty field", "1,2,3,4,5,6\r\n\r\n", {{"1", "2", "3", "4", "5", "6", ""}}},
      // clang-format off
      {"lone LF and lone CR end lines", "1,2,3,4,5,6,7\n8,9,10,11,12,13,14\r15,16,17,18,19,20,21",
       // clang-format on
       {{"1", "2", "3", "4", "5", "6", "7"},
        {"8", "9", "10", "11", "12", "13", "14"},
        {"15", "16", "17", "18", "19", "20", "21"}}},
      {"text after a closing quote is passed over",
       "\"1\" x,\"2\"y\"z\",3,4,5,6,\"7\"  \r\n",
       {{"1", "2", "3", "4", "5", "6", "7"}}},
      {"a quote left open ends at the line end",
       "\"doc\",\"0221\r\n\"Abel\",\"d\",\"t\",\"1\",\"2\"\r\n",
       {{"doc", "0221", "Abel", "d", "t", "1", "2"}}},
      {"a quote inside a bare field is kept", "ab\"c,2,3,4,5,6,7\r\n", {{"ab\"c", "2", "3", "4", "5", "6", "7"}}},
      {"empty quoted and bare fields", "\"\",,\"\",,,\"\",\r\n", {{"", "", "", "", "", "", ""}}},
      {"byte 1A between jobs counts as nothing", Line(a) + "\x1A" + Line(b) + "\x1A\x1A", {a, b}},
      {"a job behind a final 1A is read", Line(a) + "\x1A\r\n" + Line(b), {a, b}},
      {"1A behind a last line without its line end",
       "1,2,3,4,5,6,\"7\"\x1A\r\n" + Line(b),
       {{"1", "2", "3", "4", "5", "6", "7"}, b}},
      {"1A inside a job and inside fields is passed over",
       "1,2,3\x1A,4,\"5\x1A"
       "5\",6\x1A"
       "6,\x1A\"7\"\r\x1A\n" +
           Line(b),
       {{"1", "2", "3", "4", "55", "66", "7"}, b}},
      {"1A at a blank field's end", "1 \x1A,2,3,4,5,6,7\r\n", {{"1", "2", "3", "4", "5", "6", "7"}}},
      {"the last job without a line end is complete",
       Line(a) + "\"x\",2,3,4,5,6,\"7\"",
       {a, {"x", "2", "3", "4", "5", "6", "7"}}},
      {"a last field left open at the end is complete", "1,2,3,4,5,6,\"7", {{"1", "2", "3", "4", "5", "6", "7"}}},
      {"the file ends inside a job: the job is dropped", Line(a) + "1,2,3,4,5,6", {a}},
      {"the file ends before the seventh field", Line(a) + "1,2,3,4,5,6,", {a}},
      {"NUL bytes are ordinary characters",
       std::string("\"a\0b\",2,3,4,5,6,7\r\n", 19),
       {{std::string("a\0b", 3), "2", "3", "4", "5", "6", "7"}}},
      {"overlong fields are cut, the rest passed over",
       longText + ",\"" + longText + "\",3,4,5,6,7\r\n" + Line(a),
       {{cut, cut, "3", "4", "5", "6", "7"}, a}},
      {"an empty file has no jobs", "", {}},
      {"blank lines only have no jobs", "\r\n \t\r\n\n", {}},
  };
  // The complete list is compared, so a surplus job fails a case just as a missing or wrong one
  // does.
  for (const auto& c : cases) EXPECT_EQ(ReadAll(c.bytes), c.jobs) << c.what;
}

TEST_F(IntakeTest, LineBecomesARecord) {
  struct Case {
    const char* what;
    Fields line;
    std::string fax;
    Int16 sent;
    std::string date;
  };
  // The leading "!" moves into SentMark and does not stay in the number. The date loses its dots
  // and keeps two digits of the year, so 01.02.2025 becomes 010225.
  const Case cases[] = {
      {"a plain number", {"d", "0221 123", "n", "24.12.26", "t", "1", "2"}, "0221 123", 0, "241226"},
      {"sent: the mark is dropped", {"d", "!0221", "n", "24.12.26", "t", "1", "2"}, "0221", 1, "241226"},
      {"sent, no number", {"d", "!", "n", "24.12.26", "t", "1", "2"}, "", 1, "241226"},
      {"a four-digit year", {"d", "1", "n", "01.02.2025", "t", "1", "2"}, "1", 0, "010225"},
      {"no date", {"d", "1", "n", "", "t", "1", "2"}, "1", 0, ""},
  };
  // Record fields have a fixed width and are padded with blanks, hence the Trim before comparing;
  // the widths themselves are checked below without it.
  for (const auto& c : cases) {
    const JobRecord r = ReadOne(Line(c.line));
    EXPECT_EQ(Trim(TextOf(r.FaxNumber)), c.fax) << c.what;
    EXPECT_EQ(r.SentMark, c.sent) << c.what;
    EXPECT_EQ(Trim(TextOf(r.JobDate)), c.date) << c.what;
  }

  // Overlong fields are cut to the record's widths: the path to 100 bytes (10 of prefix and 90 of
  // D), the number to 16, the name to 28, the time to 5 and the subscriber to 3. The client number
  // "12" is shorter than its field and gets a blank. Names are counted in bytes, with each umlaut
  // a single byte here.
  JobRecord r = ReadOne(Line({"F:\\FAXDOC\\" + std::string(120, 'D'), "01234567890123456789",
                              "M\x81ller & S\x94hne Elektro GmbH Nord", "24.12.26", "10:00:00", "1234", "12"}));
  EXPECT_EQ(TextOf(r.DocumentPath), "F:\\FAXDOC\\" + std::string(90, 'D'));
  EXPECT_EQ(TextOf(r.FaxNumber), "0123456789012345");
  EXPECT_EQ(TextOf(r.ShortName), "M\x81ller & S\x94hne Elektro GmbH ");
  EXPECT_EQ(TextOf(r.JobTime), "10:00");
  EXPECT_EQ(TextOf(r.SubscriberNo), "123");
  EXPECT_EQ(TextOf(r.ClientNo), "12 ");
  EXPECT_EQ(r.RemovalMark, 0);
  EXPECT_EQ(r.NumberEdited, 0);
}

TEST_F(IntakeTest, WrittenLinesReadBackAsTheyWere) {
  struct Case {
    const char* what;
    Fields fields;
    std::string line;
  };
  // Inside quotes the next quote would end the field, so 3" Disk is written without them; the
  // reader keeps a quote that is not the first character of a bare field. The comma in "M\x81ller,
  // Bonn" on the other hand needs the quotes.
  const Case cases[] = {
      {"the canonical form",
       {"F:\\A.TXT", "!0221", "M\x81ller, Bonn", "24.12.26", "10:00", "1", "2"},
       "\"F:\\A.TXT\",\"!0221\",\"M\x81ller, Bonn\",\"24.12.26\",\"10:00\",\"1\",\"2\""},
      {"empty fields", {"", "", "", "", "", "", ""}, "\"\",\"\",\"\",\"\",\"\",\"\",\"\""},
      {"a quote is written bare, where it can be read",
       {"d", "1", "3\" Disk", "4", "5", "6", "7"},
       "\"d\",\"1\",3\" Disk,\"4\",\"5\",\"6\",\"7\""},
  };
  for (const auto& c : cases) {
    EnvelopeFields fields;
    // The array has room for one job's fields and std::copy does not check it, so a new case must
    // list exactly seven.
    std::copy(c.fields.begin(), c.fields.end(), fields.begin());
    const std::string line = EnvelopeLineText(fields);
    EXPECT_EQ(line, c.line) << c.what;
    // The exact text is checked above; this checks that the reader gets the same fields back from
    // it.
    EXPECT_EQ(ReadAll(line + "\r\n"), std::vector<Fields>{c.fields}) << c.what;
  }

  // What no line can hold is made harmless rather than splitting the job.
  EnvelopeFields odd = {"a\r\nb", "\"1,2\"", "x", "y", "z", "\x1A", "7"};
  // CR and LF become one blank each, which gives the two blanks in "a  b". The second field starts
  // with a quote and contains a comma, so neither form can hold it and its quotes become
  // apostrophes. Byte 1A becomes a blank because the reader would pass over it.
  EXPECT_EQ(ReadAll(EnvelopeLineText(odd) + "\r\n"), (std::vector<Fields>{{"a  b", "'1,2'", "x", "y", "z", " ", "7"}}));
}

// A job in the writer's form, as the intake takes it from its blocks and the
// write-back writes it back as it stands: found only where the reader reads
// the same texts between the quotes; a line cut anywhere is not yet decided;
// a stop byte anywhere in a field, on either side of a sixteen-byte step,
// makes it no such job.
TEST_F(IntakeTest, OnlyJobsTheReaderReadsAsQuotedAreFoundInTheWrittenForm) {
  // The longest field the reader keeps whole. One byte more must give kNone, since the reader
  // would cut the field and its text would differ from what stands between the quotes.
  const std::string longest(kEnvelopeFieldLimit, 'L');
  struct Case {
    const char* what;
    std::string bytes;
    WrittenJob found;
  };
  // kNone does not mean that the job is unreadable. The reader would assemble the six-field case
  // into one job with the "7" of the next line, but it is not one line in the writer's form.
  const Case cases[] = {
      {"as written", Line({"F:\\A.TXT", "!0221", "M\x81ller, Bonn", "24.12.26", "10:00", "1", "2"}),
       WrittenJob::kFound},
      {"empty fields", "\"\",\"\",\"\",\"\",\"\",\"\",\"\"\n", WrittenJob::kFound},
      {"fields as long as the reader keeps", Line({longest, "1", longest, "4", "5", "6", longest}), WrittenJob::kFound},
      {"a field longer", Line({"d", "1", longest + "L", "4", "5", "6", "7"}), WrittenJob::kNone},
      {"a bare field", "\"d\",1,\"n\",\"4\",\"5\",\"6\",\"7\"\r\n", WrittenJob::kNone},
      {"a blank after a comma", "\"d\", \"1\",\"n\",\"4\",\"5\",\"6\",\"7\"\r\n", WrittenJob::kNone},
      {"a blank before the line", " " + Line({"d", "1", "n", "4", "5", "6", "7"}), WrittenJob::kNone},
      {"six fields", "\"d\",\"1\",\"n\",\"4\",\"5\",\"6\"\r\n\"7\"\r\n", WrittenJob::kNone},
  };
  for (const auto& c : cases) {
    EnvelopeFieldViews views;
    std::size_t after = 0;
    EXPECT_EQ(ScanWrittenJob(c.bytes.data(), c.bytes.size(), views, after), c.found) << c.what;
    // The views and the end position are checked just for a found job.
    if (c.found != WrittenJob::kFound) continue;
    // The scan must stop on the first byte of the line end: CR for the lines made by Line, LF for
    // the case that ends in a lone LF.
    EXPECT_EQ(c.bytes[after], c.bytes.back() == '\n' && c.bytes[after] == '\n' ? '\n' : '\r') << c.what;
    // The ordinary reader serves as the reference: the scan has to find the same texts that it
    // reads from a file with these bytes.
    const std::vector<Fields> read = ReadAll(c.bytes);
    ASSERT_EQ(read.size(), 1u) << c.what;
    EXPECT_EQ(Fields(views.begin(), views.end()), read[0]) << c.what;
  }

  const std::string line =
      Line({"F:\\FAXDOC\\D0000001.TXT", "0221 445566", "Autohaus Gr\x81n 017", "24.12.26", "10:00", "001", "002"});
  const std::size_t closing = line.size() - 2;  // behind the last quote
  // Each shorter prefix, from no bytes up to everything but the last quote, could still become a
  // whole job, so the answer is kCutShort and not kNone.
  for (std::size_t size = 0; size < closing; ++size) {
    EnvelopeFieldViews views;
    std::size_t after = 0;
    EXPECT_EQ(ScanWrittenJob(line.data(), size, views, after), WrittenJob::kCutShort) << "cut after " << size;
  }
  // A quote in the last field ends the job there: what follows it is the
  // caller's to look at.
  const std::size_t lastField = line.rfind(",\"") + 2;
  // Runs from behind the first quote to just before the last one, so that those two stay in place.
  for (std::size_t at = 1; at < closing - 1; ++at) {
    // Quotes and commas that form the line are left alone; the test changes bytes of the field
    // texts.
    if (line[at] == '"' || line[at] == ',') continue;
    for (const char stop : {'"', '\r', '\n', '\x1A'}) {
      std::string broken = line;
      broken[at] = stop;
      EnvelopeFieldViews views;
      std::size_t after = 0;
      // A quote put into an earlier field closes it with no comma behind it, which gives kNone. In
      // the last field it completes the job: with the first byte of 002 replaced, the seventh
      // field is empty and the job ends there.
      const bool endsEarly = stop == '"' && at >= lastField;
      EXPECT_EQ(ScanWrittenJob(broken.data(), broken.size(), views, after),
                endsEarly ? WrittenJob::kFound : WrittenJob::kNone)
          << "byte " << at << " made " << int(stop);
      if (endsEarly) {
        EXPECT_EQ(after, at + 1);
      }
    }
  }
}

// A writer killed in the middle of its line leaves a damaged job; the whole
// jobs appended behind it are read as the jobs they are, and the damaged one
// is read as far as it goes and marked, with the line end that ended it.
TEST_F(IntakeTest, ADamagedLineEndsBeforeAWholeJob) {
  const Fields a = {"F:\\FAXDOC\\A.TXT", "0221", "Abel", "24.12.26", "10:00", "1", "2"};
  const Fields b = {"F:\\FAXDOC\\B.TXT", "!089", "Bauer, Kurt", "01.02.2025", "11:30", "3", "1"};
  // The fields together with the reader's damage mark. Cases that leave the mark out expect an
  // undamaged job.
  struct Job {
    Fields fields;
    bool damaged = false;
    bool operator==(const Job&) const = default;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Job> jobs;
  };
  // Breaks off inside the third field, whose quote stays open. The reader gives the part that was
  // written, Hal, and leaves the four fields behind it empty.
  const std::string halfLine = "\"F:\\FAXDOC\\H.TXT\",\"0221 44\",\"Hal";
  const Fields half = {"F:\\FAXDOC\\H.TXT", "0221 44", "Hal", "", "", "", ""};
  const std::string lastJob = Line(b).substr(0, Line(b).size() - 2);
  // An incomplete job ends as damaged if the next line is a whole job in the quoted form; any
  // other line goes on filling it. In the case with the bare 7, the half line's three fields take
  // "4", "5", "6" and 7 and are complete; x, y and z are left over at the end of the file and make
  // no job.
  const Case cases[] = {
      {"ended inside a quoted field", halfLine + "\r\n" + Line(a) + Line(b), {{half, true}, {a}, {b}}},
      {"ended after a comma", "\"d\",\"0221\",\r\n" + Line(a), {{{"d", "0221", "", "", "", "", ""}, true}, {a}}},
      {"ended with a lone LF, blank lines after it", halfLine + "\n\r\n \r\n" + Line(a), {{half, true}, {a}}},
      {"the whole job behind it lacks its line end", halfLine + "\r\n" + lastJob, {{half, true}, {b}}},
      {"the surplus of a long line",
       "1,2,3,4,5,6,7,8,9\r\n" + Line(a),
       {{{"1", "2", "3", "4", "5", "6", "7"}}, {{"8", "9", "", "", "", "", ""}, true}, {a}}},
      {"a line that is not a whole job still completes it",
       halfLine + "\r\n\"4\",5,\"6\",\"7\"\r\n" + Line(a),
       {{{"F:\\FAXDOC\\H.TXT", "0221 44", "Hal", "4", "5", "6", "7"}}, {a}}},
      {"nor does a line of seven fields with a bare one",
       halfLine + "\r\n\"4\",\"5\",\"6\",7,\"x\",\"y\",\"z\"\r\n",
       {{{"F:\\FAXDOC\\H.TXT", "0221 44", "Hal", "4", "5", "6", "7"}}}},
      {"damaged at the end of the file: no job", Line(a) + halfLine, {{a}}},
  };
  for (const auto& c : cases) {
    Spit(Path("ENVELOP.FAX"), c.bytes);
    std::vector<Job> jobs;
    ASSERT_TRUE(OpenEnvelope());
    EnvelopeFields fields;
    EnvelopeSpan span;
    while (ReadEnvelopeFields(fields, span) && jobs.size() < 10) {
      jobs.push_back({Fields(fields.begin(), fields.end()), span.damaged});
      // For a damaged job, span.end is the offset just behind the line end that closed it, so the
      // byte before it must be the LF.
      if (span.damaged) {
        EXPECT_EQ(c.bytes[static_cast<std::size_t>(span.end) - 1], '\n') << c.what;
      }
    }
    CloseEnvelope();
    EXPECT_TRUE(jobs == c.jobs) << c.what;
  }
}

// The damaged job is counted, so the jobs after it keep the numbers of
// their lines, but it is never stored: what it lacks might be the rest of
// its fax number.
TEST_F(IntakeTest, TheIntakeCountsADamagedJobButDoesNotStoreIt) {
  std::string bytes = Line({"d1", "0221 1", "Anton", "24.12.26", "10:00", "1", "1"});
  bytes += "\"d2\",\"0221 2\",\"Berta\",\"24.12.26\",\"10:";
  bytes += "\r\n";  // as faxsubmit ends such a line before it appends
  for (const char* name : {"Caesar", "Dora"}) bytes += Line({"d", "0221 3", name, "24.12.26", "11:00", "1", "1"});
  Spit(Path("ENVELOP.FAX"), bytes);
  Selection.SortChoice = 2;
  ASSERT_TRUE(ImportJobs());
  // Four jobs are in the envelope, but the count is of stored jobs and the damaged one is missing
  // from it.
  ASSERT_EQ(JobCount, 3);
  std::vector<std::string> seen;
  for (const auto& r : StoreRecords()) seen.push_back(Trim(TextOf(r.ShortName)) + " " + TextOf(r.EnvelopeLine));
  // The gap at 00002 is the damaged job. Were it not counted, Caesar and Dora would carry numbers
  // that point at the wrong lines of the envelope.
  EXPECT_EQ(seen, (std::vector<std::string>{"Anton 00001", "Caesar 00003", "Dora 00004"}));
  // A successful intake leaves the store claimed, so each test that gets one ends by discarding
  // it.
  DiscardStore();
}

// What faxsubmit, the job list and the bridge let through to a fax program.
TEST(FaxNumberTest, OnlyNumbersThatCanBeDialledAreDialable) {
  struct Case {
    std::string_view number;
    bool dialable;
  };
  // A number may hold digits, blanks, and the characters + - / ( ), and needs at least one digit.
  // One other character anywhere rejects the whole number, even if digits stand before it.
  const Case cases[] = {
      {"0221445566", true},
      {"0221 44 55 66", true},
      {"+49 (221) 445-566", true},
      {"0221/445566", true},
      {"  0221            ", true},  // as a record's field holds it
      {"7", true},
      {"", false},
      {"                ", false},
      {"+-/()", false},  // separators but no digit
      {"abc-kein-fax", false},
      {"0221 44@0900 123", false},  // sendfax would dial what follows the "@"
      {"0221,445566", false},
      {"0221.445566", false},
      {"0221\t445566", false},
      {"!0221445566", false},  // the caller drops the sent mark first
      {"0221!", false},
      {"0221\x81", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FaxNumberIsDialable(c.number), c.dialable) << "\"" << c.number << "\"";
}

TEST_F(IntakeTest, IntakeKeepsMatchingJobsWithTheirLineNumbers) {
  std::string bytes;
  const char* names[] = {"Anton", "Berta", "Caesar", "Dora", "Emil", "Friedrich"};
  for (int i = 0; i < 6; ++i) bytes += Line({"d", "0" + std::to_string(i), names[i], "24.12.26", "10:00", "1", "1"});
  Spit(Path("ENVELOP.FAX"), bytes);
  Selection.ShortNameFrom = "B";
  // The upper bound takes in names that begin with it: Emil sorts behind a bare "E" and still
  // passes, while Friedrich does not.
  Selection.ShortNameTo = "E";
  Selection.SortChoice = 1;
  Selection.FaxFrom = "";
  ASSERT_TRUE(ImportJobs());
  // Berta, Caesar, Dora, Emil pass; Anton and Friedrich do not.
  ASSERT_EQ(JobCount, 4);
  std::vector<std::string> lines;
  for (const auto& r : StoreRecords()) lines.push_back(TextOf(r.EnvelopeLine));
  // The numbers count all jobs of the envelope from 1, including those the selection drops. Berta
  // is the first job stored but the second one read, hence 00002.
  EXPECT_EQ(lines, (std::vector<std::string>{"00002", "00003", "00004", "00005"}));
  // FirstJob and LastJob are record numbers in the store, from 1 to JobCount, and not envelope
  // line numbers.
  EXPECT_EQ(FirstJob, 1);
  EXPECT_EQ(LastJob, 4);
  EXPECT_EQ(Slurp(Path("ENVELOP.FAX")), bytes) << "the intake only reads";
  EXPECT_FALSE(LockedByOthers(Dir() + "ENVELOP.LCK")) << "the envelope claim is released";
  EXPECT_TRUE(LockedByOthers(Dir() + "FAXENVLP.LCK")) << "the store stays claimed";
  DiscardStore();
}

TEST_F(IntakeTest, LineNumbersRepeatFromJob100000) {
  // Jobs without a date never pass; only three of the 100001 are dated.
  const std::string dated = "d,1,n,24.12.26,t,1,1\n";
  std::string bytes = dated;
  // Six commas make seven empty fields, a complete job. The loop supplies jobs 2 to 99999, so the
  // two dated lines added after it are jobs 100000 and 100001.
  for (int i = 2; i < 100000; ++i) bytes += ",,,,,,\n";
  bytes += dated + dated;
  Spit(Path("ENVELOP.FAX"), bytes);
  Selection.SortChoice = 2;
  ASSERT_TRUE(ImportJobs());
  std::vector<std::string> lines;
  for (const auto& r : StoreRecords()) lines.push_back(TextOf(r.EnvelopeLine));
  // The field has five digits and keeps the last five of the number: 100000 is stored as 00000 and
  // 100001 as 00001, the same as the first job. The number alone therefore does not identify a job
  // in so large an envelope.
  EXPECT_EQ(lines, (std::vector<std::string>{"00001", "00000", "00001"}));
  DiscardStore();
}

TEST_F(IntakeTest, IntakeWithoutJobsLeavesNoStoreAndNoClaim) {
  struct Case {
    const char* what;
    bool envelopeExists;
    std::string bytes;
  };
  const Case cases[] = {
      {"no envelope file", false, ""},
      {"an empty envelope file", true, ""},
      {"no job in the ranges", true, Line({"d", "1", "n", "", "t", "1", "1"})},
  };
  // The cases share one directory, so the envelope of the case before is removed first. No
  // DiscardStore is needed, because a failed intake must give up store and claims by itself.
  for (const auto& c : cases) {
    std::filesystem::remove(Path("ENVELOP.FAX"));
    if (c.envelopeExists) Spit(Path("ENVELOP.FAX"), c.bytes);
    EXPECT_FALSE(ImportJobs()) << c.what;
    EXPECT_EQ(JobCount, 0) << c.what;
    EXPECT_FALSE(std::filesystem::exists(Path("FAXENVLP"))) << c.what;
    EXPECT_FALSE(LockedByOthers(Dir() + "FAXENVLP.LCK")) << c.what;
    EXPECT_FALSE(LockedByOthers(Dir() + "ENVELOP.LCK")) << c.what << ": a failed open must not keep the claim";
  }
}

// A store the disk cannot take ends the intake with its message (the
// operator's Enter acknowledges it) and nothing of it left: no file, no claim.
TEST_F(IntakeTest, AFullDiskEndsTheIntakeWithNothingLeft) {
  files_test::SmallTmpfs disk(Path("voll"), "64k");
  if (!disk.mounted()) GTEST_SKIP() << "this machine allows no tmpfs mount";
  std::string bytes;
  // The envelope takes about 15 KB and fits on the disk. The text fields of one record come to at
  // least 166 bytes, so 400 records need more than 66000 bytes, over the 65536 of the whole disk.
  for (int i = 0; i < 400; ++i) bytes += Line({"d", std::to_string(i), "n", "24.12.26", "t", "1", "1"});
  const std::string dir = Path("voll").string() + "/";
  Spit(dir + "ENVELOP.FAX", bytes);
  // Moves the envelope, the store and both lock files onto the small disk; the paths checked below
  // are all built from dir.
  runtime::config().envelopeDir = dir;
  // The scripted Enter has to be in place before the intake runs, because the failure message
  // waits for it.
  runtime::StartForTest({"Enter"});
  EXPECT_FALSE(ImportJobs());
  // Tells this failure apart from an intake that merely found no jobs, which returns false as
  // well.
  EXPECT_TRUE(IntakeFailureShown());
  EXPECT_EQ(JobCount, 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "FAXENVLP"));
  // The operator can repeat the intake once there is room, as the jobs are still in the envelope
  // unchanged.
  EXPECT_EQ(Slurp(dir + "ENVELOP.FAX"), bytes);
  EXPECT_FALSE(LockedByOthers(dir + "FAXENVLP.LCK"));
  EXPECT_FALSE(LockedByOthers(dir + "ENVELOP.LCK"));
}

}  // namespace
