/*
 * Tests the recording fake itself, since other tests rely on what it logs and answers. The cases
 * drive it through the same Call, Get and Put functions as real objects, then compare the log
 * lines, the order in which scripted answers are used, and the values written back or remembered.
 */
#include "automation/testing/recording_fake.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace plat::testing {
namespace {

using ::testing::ElementsAre;

TEST(RecordingFake, RecordsCallsAcrossChildrenInOrder) {
  auto app = RecordingFake::Create("Word");
  auto docs = app->Child("Documents");
  // The explicit name shortens the log: later calls on this child start with "Doc." and not with
  // "Word.Documents.Open.".
  auto doc = docs->Child("Open", "Doc");
  // The first pair of parentheses makes the factory, the second runs it. It hands out the same
  // fake and logs "create Word".
  ObjectRef factoryMade = app->Factory()();
  EXPECT_EQ(factoryMade, app);

  Put(factoryMade, "Visible", false);
  // The inner Get has to run first to supply the object, so "Word.Documents" is logged ahead of
  // the Open call.
  Variant d = Call(Get(factoryMade, "Documents"), "Open",
                   {Arg("c:\\a.doc"), Named("ReadOnly", true), Named("PasswordDocument", "")});
  Call(d, "PrintOut", {Named("OutputFileName", "c:\\t\\1.ps")});
  Call(d, "Close", {Arg(false)});

  EXPECT_THAT(app->log()->Lines(),
              ElementsAre("create Word", "Word.Visible = False", "Word.Documents",
                          "Word.Documents.Open(\"c:\\a.doc\", ReadOnly:=True, "
                          "PasswordDocument:=\"\")",
                          "Doc.PrintOut(OutputFileName:=\"c:\\t\\1.ps\")", "Doc.Close(False)"));
  // Looked up as "open" though it was called as "Open", because member names match without regard
  // to case.
  auto opens = app->log()->Of("open");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].Arg(0).ToString(), "c:\\a.doc");
  EXPECT_TRUE(opens[0].NamedArg("readonly")->IsExactlyTrue());
  EXPECT_EQ(opens[0].NamedArg("Missing"), nullptr);
}

TEST(RecordingFake, ScriptedAnswersQueueAndTheLastStays) {
  auto fake = RecordingFake::Create("Acro");
  fake->Returns("GetNumPages", 3).Returns("GetNumPages", 5);
  fake->Fails("Save", 1001, "disk full", "Acrobat");
  ObjectRef o = fake;
  EXPECT_EQ(Call(o, "GetNumPages").ToLong(), 3);
  EXPECT_EQ(Call(o, "GetNumPages").ToLong(), 5);
  // The queue is down to its last answer, so 5 is given again; the changed spelling reaches the
  // same queue.
  EXPECT_EQ(Call(o, "getnumpages").ToLong(), 5);
  try {
    Call(o, "Save", {Arg(1), Arg("x.pdf")});
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), 1001);
    EXPECT_EQ(e.source(), "Acrobat");
    EXPECT_EQ(e.description(), "disk full");
  }
  // The call that raised is in the log too.
  EXPECT_EQ(fake->log()->calls().back().Text(), "Acro.Save(1, \"x.pdf\")");
  EXPECT_TRUE(Call(o, "Unscripted").IsEmpty());
}

TEST(RecordingFake, WritesBackIntoByReferenceArgumentsAndRemembersPuts) {
  auto fake = RecordingFake::Create("Reg");
  fake->Returns("Query", 0).WritesBack("Query", 1, Variant("value"));
  ObjectRef o = fake;
  Variant out(""), byVal("");
  Call(o, "Query", {Arg("key"), Arg::Ref(out)});
  EXPECT_EQ(out.ToString(), "value");
  // The same answer is used again, but this argument is by value, so the write-back is skipped.
  Call(o, "Query", {Arg("key"), Arg(byVal)});
  EXPECT_EQ(byVal.ToString(), "");
  // The log shows the empty text from before the write-back, with "&" marking the reference.
  EXPECT_EQ(fake->log()->calls()[0].Text(), "Reg.Query(\"key\", &\"\")");

  Put(o, "ActivePrinter", "PDF");
  EXPECT_EQ(Get(o, "ActivePrinter").ToString(), "PDF");
}

}  // namespace
}  // namespace plat::testing
