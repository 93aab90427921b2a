// SPDX-License-Identifier: MIT
// The batch both programs run: what it refuses before writing, what it keeps
// for the user's answer, what it hands back as questions, and what it sums.
#include "batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace sorane {
namespace {

using test::Bytes;
using test::FromHex;
using test::ReadBytes;
using test::Utf8;
using test::WriteBytes;

const Bytes kUcs2 = FromHex("FF FE 41 00 0A 00");  // "A\n" with a mark
const Bytes kUtf8 = FromHex("41 0A");

class BatchTest : public ::testing::Test {
 protected:
  std::string At(const std::string& name) const { return Utf8(dir_ / name); }
  BatchJob Job(const std::string& source, const std::string& destination) const {
    return {At(source), At(destination)};
  }
  static ConvertOptions Checked() {
    ConvertOptions options;
    options.check.enabled = true;
    return options;
  }
  static std::vector<ConvertResult> Results(const Batch& batch) {
    std::vector<ConvertResult> results;
    for (const BatchJob& job : batch.jobs())
      results.push_back(job.result.value_or(ConvertResult::Cancelled));
    return results;
  }

  test::TempDir dir_;
};

// Before anything is written: a destination that is another source, and a
// second source to one destination, are refused; the others go ahead, and a
// source turned down on the way says what it was found to hold.
TEST_F(BatchTest, CheckRefusesCollisionsBeforeAnythingIsWritten) {
  WriteBytes(dir_ / "a.txt", kUcs2);
  WriteBytes(dir_ / "b.txt", kUcs2);
  WriteBytes(dir_ / "c.txt", kUcs2);
  WriteBytes(dir_ / "prog",
             FromHex("7F 45 4C 46 02 01 01 00 00 00 00 00 00 00 00 00 03 00 3E 00 01 00 00 00"));
  Batch batch({Job("a.txt", "b.txt"), Job("b.txt", "out.txt"), Job("c.txt", "out.txt"),
               Job("prog", "out.txt")},
              Checked());
  batch.Check();
  EXPECT_EQ(batch.jobs()[0].result, ConvertResult::DestIsOtherSource);
  EXPECT_FALSE(batch.jobs()[1].result);
  EXPECT_EQ(batch.jobs()[2].result, ConvertResult::DestOfOtherSource);
  // Its start was read to settle whether it takes the destination.
  EXPECT_EQ(batch.jobs()[3].result, ConvertResult::NotText);
  EXPECT_EQ(batch.jobs()[3].look.guess, TextGuess::Binary);
  EXPECT_EQ(batch.jobs()[3].look.format, "ELF");
  EXPECT_FALSE(batch.Stopped());
  EXPECT_EQ(test::ListDir(dir_.path()), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "prog"}));

  batch.Convert();
  EXPECT_EQ(Results(batch),
            (std::vector<ConvertResult>{ConvertResult::DestIsOtherSource, ConvertResult::Done,
                                        ConvertResult::DestOfOtherSource, ConvertResult::NotText}));
  EXPECT_EQ(ReadBytes(dir_ / "out.txt"), kUtf8);
  EXPECT_EQ(ReadBytes(dir_ / "b.txt"), kUcs2);
  EXPECT_EQ(batch.Converted(), 1u);
}

// An existing destination is kept until the user says replace it: kept, it
// is not converted, and the rest are.
TEST_F(BatchTest, ExistingDestinationsWaitForTheAnswer) {
  WriteBytes(dir_ / "a.txt", kUcs2);
  WriteBytes(dir_ / "b.txt", kUcs2);
  const Bytes old = FromHex("6F 6C 64");
  WriteBytes(dir_ / "a.utf8.txt", old);
  Batch batch({Job("a.txt", "a.utf8.txt"), Job("b.txt", "b.utf8.txt")}, Checked());
  batch.Check();
  EXPECT_EQ(batch.KeepExisting(), 1u);
  EXPECT_TRUE(batch.jobs()[0].kept);
  EXPECT_FALSE(batch.jobs()[1].kept);
  batch.Convert();
  EXPECT_FALSE(batch.jobs()[0].result);
  EXPECT_EQ(batch.jobs()[1].result, ConvertResult::Done);
  EXPECT_EQ(ReadBytes(dir_ / "a.utf8.txt"), old);
  EXPECT_EQ(ReadBytes(dir_ / "b.utf8.txt"), kUtf8);

  // Both exist now; the answer replaces them.
  Batch again({Job("a.txt", "a.utf8.txt"), Job("b.txt", "b.utf8.txt")}, Checked());
  again.Check();
  EXPECT_EQ(again.KeepExisting(), 2u);
  again.ReplaceKept();
  again.Convert();
  EXPECT_EQ(Results(again), (std::vector<ConvertResult>{ConvertResult::Done, ConvertResult::Done}));
  EXPECT_EQ(ReadBytes(dir_ / "a.utf8.txt"), kUtf8);
}

// What a question may still let convert comes back to the caller; a yes
// converts it at the next step, in the reading its start showed.
TEST_F(BatchTest, QuestionsComeBackAndAnswersConvert) {
  WriteBytes(dir_ / "be.txt", FromHex("00 48 00 65 00 6C 00 6C 00 6F 00 0D 00 0A"));
  WriteBytes(dir_ / "sjis.txt", FromHex("82 A0 82 A2 82 A4 82 A6 82 A8 0D 0A"));
  WriteBytes(dir_ / "utf8.txt", FromHex("68 65 6C 6C 6F 0A"));
  WriteBytes(dir_ / "ok.txt", kUcs2);
  Batch batch({Job("be.txt", "be.out"), Job("sjis.txt", "sjis.out"), Job("utf8.txt", "utf8.out"),
               Job("ok.txt", "ok.out")},
              Checked());
  batch.Check();
  batch.Convert();
  const BatchQuestions questions = batch.Questions();
  EXPECT_EQ(questions.big_endian, std::vector<std::size_t>{0});
  EXPECT_EQ(questions.japanese, std::vector<std::size_t>{1});
  EXPECT_EQ(JapaneseAnswer(*batch.jobs()[1].result), SourceEncoding::Cp932);
  EXPECT_EQ(batch.jobs()[2].result, ConvertResult::NotUcs2);
  EXPECT_EQ(batch.jobs()[2].look.guess, TextGuess::Utf8);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "be.out"));

  batch.ReadAsBigEndian(questions.big_endian);
  batch.ReadAsJapanese(questions.japanese);
  EXPECT_EQ(batch.jobs()[1].from, SourceEncoding::Cp932);
  batch.Convert();
  EXPECT_EQ(Results(batch),
            (std::vector<ConvertResult>{ConvertResult::Done, ConvertResult::Done,
                                        ConvertResult::NotUcs2, ConvertResult::Done}));
  EXPECT_EQ(ReadBytes(dir_ / "be.out"), FromHex("48 65 6C 6C 6F 0D 0A"));
  EXPECT_EQ(ReadBytes(dir_ / "sjis.out"),
            FromHex("E3 81 82 E3 81 84 E3 81 86 E3 81 88 E3 81 8A 0D 0A"));
  EXPECT_TRUE(batch.Questions().big_endian.empty());
  EXPECT_TRUE(batch.Questions().japanese.empty());
}

// The events come in the batch's order, refused jobs said where they stand;
// a stop ends the jobs not reached as Cancelled, with nothing more said.
TEST_F(BatchTest, EventsFollowTheOrderAndAStopEndsTheRest) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteBytes(dir_ / name, kUcs2);
  Batch batch({Job("a.txt", "a.out"), Job("b.txt", "a.txt"), Job("c.txt", "c.out")}, Checked());
  batch.Check();
  std::vector<std::size_t> started, finished;
  BatchEvents events;
  events.starting = [&](std::size_t i) { started.push_back(i); };
  events.finished = [&](std::size_t i) { finished.push_back(i); };
  // Stops once the first job is done.
  events.keep_going = [&] { return finished.empty(); };
  batch.Convert(events);
  EXPECT_EQ(started, std::vector<std::size_t>{0});
  EXPECT_EQ(finished, std::vector<std::size_t>{0});
  EXPECT_EQ(Results(batch),
            (std::vector<ConvertResult>{ConvertResult::Done, ConvertResult::DestIsOtherSource,
                                        ConvertResult::Cancelled}));
  EXPECT_TRUE(batch.Stopped());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "c.out"));

  Batch whole({Job("a.txt", "a.out"), Job("b.txt", "a.txt"), Job("c.txt", "c.out")}, Checked());
  whole.Check();
  started.clear();
  finished.clear();
  events.keep_going = {};
  whole.Convert(events);
  EXPECT_EQ(started, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(finished, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_FALSE(whole.Stopped());
}

// What the converted files met is summed over the batch, the files refused
// left out.
TEST_F(BatchTest, TheNotesAreSummedOverTheConvertedFiles) {
  // A pair written as two halves and an odd last byte; two pairs.
  WriteBytes(dir_ / "a.txt", FromHex("FF FE 3D D8 00 DE 41"));
  WriteBytes(dir_ / "b.txt", FromHex("FF FE 3D D8 00 DE 3D D8 01 DE"));
  WriteBytes(dir_ / "c.txt", FromHex("FF FE 3D D8 00 DE"));
  Batch batch({Job("a.txt", "a.out"), Job("b.txt", "b.out"), Job("c.txt", "a.txt")}, {});
  batch.Check();
  batch.Convert();
  EXPECT_EQ(Results(batch),
            (std::vector<ConvertResult>{ConvertResult::Done, ConvertResult::Done,
                                        ConvertResult::DestIsOtherSource}));
  const TextStats stats = batch.Stats();
  EXPECT_EQ(stats.split_pairs, 3u);
  EXPECT_TRUE(stats.odd_byte_dropped);
  EXPECT_EQ(batch.Converted(), 2u);
  const std::vector<NoteCount> notes = NotesOf(stats);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].note, Note::SplitPairs);
  EXPECT_EQ(notes[0].count, 3u);
  EXPECT_EQ(notes[1].note, Note::OddByteDropped);
}

}  // namespace
}  // namespace sorane
