// Text search, bookmarks, web links and the open password with recording fakes in Acrobat's
// place: the calls in order, the pauses, the keyrelay rows and the failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "automation/testing/recording_fake.h"
#include "library_error.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using plat::Variant;
using plat::testing::CallLog;
using plat::testing::ErrorFrom;
using plat::testing::RecordingFake;
using Lines = std::vector<std::string>;

using testing::Client;

// Shared input path. SetUp creates the file behind it, and the same text comes back in the
// expected Open and Save calls and in the error descriptions.
const std::string kFile = "C:\\in\\a.pdf";

// Puts recording fakes where the library looks up Acrobat's objects. They write to one shared log,
// so comparing the whole log catches an added, missing or reordered call. The log, the app fake
// and the test root come from the base class.
class SearchAndSecureCalls : public testing::FakeAcrobatTest {
 protected:
  // Declared before useClock, which refers to it; members are destroyed in reverse order, so the
  // scoped clock goes first. Pauses taken through it are recorded and can be read with Sleeps().
  plat::VirtualClock clock;
  plat::ScopedClock useClock{clock};
  std::shared_ptr<RecordingFake> pddoc = RecordingFake::Create("PDDoc", log);
  std::shared_ptr<RecordingFake> bookmark = RecordingFake::Create("Bookmark", log);
  std::shared_ptr<RecordingFake> avdoc = RecordingFake::Create("AVDoc", log);
  // The object that OpenAVDoc returns, logged under the name View. It is made from pddoc, so pddoc
  // has to be declared above it.
  std::shared_ptr<RecordingFake> view = pddoc->Child("OpenAVDoc", "View");
  fs::path keyrelayLog;

  void SetUp() override {
    plat::RegisterFactory("AcroExch.App", app->Factory());
    plat::RegisterFactory("AcroExch.PDDoc", pddoc->Factory());
    plat::RegisterFactory("AcroExch.AVDoc", avdoc->Factory());
    plat::RegisterFactory("AcroExch.PDBookmark", bookmark->Factory());
    pddoc->Returns("Save", true);
    // The Windows path is mapped to a host path first. The directory must exist because ofstream
    // does not create one.
    fs::create_directories(plat::ResolvePath("C:\\in"));
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before a test body runs.
    std::ofstream(plat::ResolvePath(kFile)) << "%PDF-1.4\n";
    // Only the path is set here. Tests run without keyrelay until they call InstallKeyrelay, and
    // several depend on that for the missing-keyrelay error.
    keyrelayLog = root.path() / "keyrelay.log";
  }

  // A keyrelay that writes its command line's fields into a log.
  void InstallKeyrelay() { testing::PlaceRecordingKeyrelay(keyrelayLog); }
  // The rows keyrelay was started with, sorted (the processes run side by side).
  Lines KeyrelayRows(size_t expected) {
    // Polls up to 250 times at 20 ms, about 5 s, and stops once the expected number of rows is
    // there. On a timeout it returns what it has, so the caller's comparison fails instead of
    // hanging.
    Lines rows;
    for (int i = 0; i < 250 && rows.size() < expected; ++i) {
      // A real sleep, not the virtual clock, because separate processes need real time to write.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the child processes
      // The file is read from its start each round, so rows from the round before must be dropped
      // or they would count twice.
      rows.clear();
      std::ifstream in(keyrelayLog);
      for (std::string l; std::getline(in, l);)
        rows.push_back(l);
    }
    // Expected lists must be in byte order too: "adobe acrobat - confirm" comes before "adobe
    // acrobat~Button" because a blank sorts before a tilde.
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // FindText finds exactly the texts given.
  void FindsOnly(Lines texts) {
    // The list is captured by value because the fake calls the lambda after FindsOnly has
    // returned.
    view->Answers("FindText", [texts](plat::Args& a) {
      const std::string text = a[0].value().ToString();
      return Variant(std::find(texts.begin(), texts.end(), text) != texts.end());
    });
  }
  // Log prefix of a call that gets as far as an open view. A call that fails before PDDoc.Open
  // needs its own shorter list.
  static Lines Opening() {
    return {"create App", "create PDDoc", "PDDoc.Open(\"C:\\in\\a.pdf\")", "PDDoc.OpenAVDoc(\"\")"};
  }
  // Log suffix when an open view is shut down: view, document, then application.
  static Lines Closing() { return {"View.Close(True)", "PDDoc.Close()", "App.Exit()"}; }
  static Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts)
      all.insert(all.end(), p.begin(), p.end());
    return all;
  }
};

// ---- text search -----------------------------------------------------------------------

TEST_F(SearchAndSecureCalls, FindTextLeavesAcrobatShownAtAHitAndQuitsWithout) {
  // Found: True; a Null result counts as not found.
  view->Answers("FindText", [](plat::Args& a) {
    const std::string text = a[0].value().ToString();
    return text == "needle" ? Variant(true) : text == "null" ? Variant::Null() : Variant(false);
  });
  Vornelle v;
  // No keyrelay is installed here, so this passes only if a password of three blanks counts as no
  // password.
  Client(v).FindTextInPDF(kFile, std::string("needle"), true, false, std::string("   "));
  // On a hit, View.Close and App.Exit are absent and App.Show takes their place, while the PDDoc
  // is still closed.
  EXPECT_EQ(
      log->Lines(),
      Join({Opening(),
            {"View.FindText(\"needle\", True, False, True)", "App.Show()", "PDDoc.Close()"}}));

  log->Clear();
  // The omitted flags arrive as False, and the miss runs the full closing sequence.
  Client(v).FindTextInPDF(kFile, std::string("hay"));
  EXPECT_EQ(log->Lines(),
            Join({Opening(), {"View.FindText(\"hay\", False, False, True)"}, Closing()}));

  log->Clear();
  Client(v).FindTextInPDF(kFile, std::string("null"));
  EXPECT_EQ(log->Lines(),
            Join({Opening(), {"View.FindText(\"null\", False, False, True)"}, Closing()}));
}

TEST_F(SearchAndSecureCalls, FailuresOfTheThreeMembers) {
  Vornelle v;
  // A missing file starts nothing.
  struct Row {
    const char* name;
    std::function<void()> call;
  } missing[] = {
      {"find", [&] { Client(v).FindTextInPDF(std::string("C:\\in\\none.pdf"), std::string("x")); }},
      {"bookmarks",
       [&] {
         Client(v).CreateBookmarksInPDF(std::string("C:\\in\\none.pdf"),
                                        Variant(plat::MakeArray({"x"})));
       }},
      {"bookmark",
       [&] { Client(v).CreateBookmarkInPDF(std::string("C:\\in\\none.pdf"), std::string("x")); }},
      {"links", [&] { Client(v).CreateLinksInPDF(std::string("C:\\in\\none.pdf")); }},
      {"password",
       [&] { Client(v).SetOpenPassword(std::string("C:\\in\\none.pdf"), std::string("pw")); }},
  };
  // The same checks run for five members; the row name tells which one failed.
  for (const Row& row : missing) {
    auto e = ErrorFrom(row.call);
    EXPECT_EQ(e.number(), kLibraryError) << row.name;
    EXPECT_EQ(e.source(), "Corvane") << row.name;
    EXPECT_EQ(e.description(), "File C:\\in\\none.pdf does not exist.") << row.name;
  }
  // Creating the App would already be logged, so an empty log proves the file check comes first.
  EXPECT_TRUE(log->Lines().empty());

  // An open password without keyrelay: the missing-keyrelay error after Acrobat started.
  auto e = ErrorFrom(
      [&] { Client(v).FindTextInPDF(kFile, std::string("x"), false, false, std::string(" pw ")); });
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_NE(e.description().find("Can't find file KEYRELAY.EXE"), std::string::npos);
  // Neither Open nor a View call appears: the error falls between creating the PDDoc and opening
  // it, and both objects are still shut down.
  EXPECT_EQ(log->Lines(), (Lines{"create App", "create PDDoc", "PDDoc.Close()", "App.Exit()"}));

  // A failing call of Acrobat: closed, quit, raised with the library's source.
  log->Clear();
  // The fake raises with its own source. The checks below expect number and description to pass
  // through unchanged and only the source to become the library's.
  view->Fails("FindText", 1001, "Acrobat gave up.", "AcroExch.AVDoc");
  e = ErrorFrom([&] { Client(v).CreateBookmarkInPDF(kFile, std::string("x")); });
  EXPECT_EQ(e.number(), 1001);
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_EQ(e.description(), "Acrobat gave up.");
  EXPECT_EQ(
      log->Lines(),
      Join({Opening(),
            {"create Bookmark", "PDDoc.SetFlags(256)", "View.FindText(\"x\", False, False, False)"},
            Closing()}));
}

// ---- bookmarks ---------------------------------------------------------------------------

TEST_F(SearchAndSecureCalls, BookmarksForEveryTitleFoundThenSaved) {
  FindsOnly({"One", "Two (2)"});
  Vornelle v;
  // Lower bound 1; titles in index order; the absent one passed over.
  Variant titles(plat::VArray(1, {Variant("One"), Variant("Absent"), Variant("Two (2)")}));
  Client(v).CreateBookmarksInPDF(kFile, titles, true, true, false);
  // The four calls for one found title. The new bookmark is looked up as "Untitled" and then
  // renamed, so the rename has to come before the next title's lookup by that same name. The log
  // writes an object argument as <PDDoc>.
  auto bookmarkFor = [](const std::string& title, const std::string& flags) {
    return Lines{
        "View.FindText(\"" + title + "\", " + flags + ")", "App.MenuItemExecute(\"NewBookmark\")",
        "Bookmark.GetByTitle(<PDDoc>, \"Untitled\")", "Bookmark.SetTitle(\"" + title + "\")"};
  };
  EXPECT_EQ(log->Lines(), Join({Opening(),
                                {"create Bookmark", "PDDoc.SetFlags(256)"},
                                bookmarkFor("One", "True, True, False"),
                                {"View.FindText(\"Absent\", True, True, False)"},
                                bookmarkFor("Two (2)", "True, True, False"),
                                {"PDDoc.Save(0, \"C:\\in\\a.pdf\")"},
                                Closing()}));
  // One pause before each bookmark.
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{1000, 1000}));

  // No title, or none found: still saved.
  log->Clear();
  // Bounds 0 to -1 make an array without elements.
  Client(v).CreateBookmarksInPDF(kFile, Variant(plat::VArray(0, -1)));
  EXPECT_EQ(log->Lines(), Join({Opening(),
                                {"create Bookmark", "PDDoc.SetFlags(256)"},
                                {"PDDoc.Save(0, \"C:\\in\\a.pdf\")"},
                                Closing()}));

  // A single text in place of a list fails before any search; nothing is saved.
  log->Clear();
  auto e = ErrorFrom([&] { Client(v).CreateBookmarksInPDF(kFile, Variant("One")); });
  EXPECT_EQ(e.number(), plat::kErrTypeMismatch);
  EXPECT_EQ(e.source(), "Corvane");
  // The type check comes after the document is open and its flags are set, so the closing calls
  // must still run.
  EXPECT_EQ(log->Lines(), Join({Opening(), {"create Bookmark", "PDDoc.SetFlags(256)"}, Closing()}));
}

TEST_F(SearchAndSecureCalls, OneBookmarkSavedOnlyWhenFound) {
  FindsOnly({"Here"});
  Vornelle v;
  Client(v).CreateBookmarkInPDF(kFile, std::string("Here"));
  EXPECT_EQ(log->Lines(), Join({Opening(),
                                {"create Bookmark", "PDDoc.SetFlags(256)",
                                 "View.FindText(\"Here\", False, False, False)",
                                 "App.MenuItemExecute(\"NewBookmark\")",
                                 "Bookmark.GetByTitle(<PDDoc>, \"Untitled\")",
                                 "Bookmark.SetTitle(\"Here\")", "PDDoc.Save(0, \"C:\\in\\a.pdf\")"},
                                Closing()}));
  log->Clear();
  Client(v).CreateBookmarkInPDF(kFile, std::string("Gone"), false, false, true);
  // No Save after a miss, unlike CreateBookmarksInPDF, which saves even when nothing was added.
  EXPECT_EQ(log->Lines(), Join({Opening(),
                                {"create Bookmark", "PDDoc.SetFlags(256)",
                                 "View.FindText(\"Gone\", False, False, True)"},
                                Closing()}));
}

// ---- web links ----------------------------------------------------------------------------

TEST_F(SearchAndSecureCalls, WebLinksWithAndWithoutKeyrelay) {
  Vornelle v;
  // Shared by the runs with and without keyrelay, since the calls to Acrobat are the same in both.
  const Lines calls =
      Join({Opening(),
            {"App.MenuItemExecute(\"Weblink:CreateURLs\")", "PDDoc.Save(0, \"C:\\in\\a.pdf\")"},
            Closing()});
  // No keyrelay: the dialogs are left to the user, no error.
  Client(v).CreateLinksInPDF(kFile);
  EXPECT_EQ(log->Lines(), calls);

  // An open password without keyrelay fails before the command.
  log->Clear();
  auto e = ErrorFrom([&] { Client(v).CreateLinksInPDF(kFile, std::string("pw")); });
  EXPECT_NE(e.description().find("Can't find file KEYRELAY.EXE"), std::string::npos);
  EXPECT_EQ(log->Lines(), (Lines{"create App", "create PDDoc", "PDDoc.Close()", "App.Exit()"}));

  // With keyrelay and a password of blanks: only the two rows of the command's dialogs.
  InstallKeyrelay();
  log->Clear();
  Client(v).CreateLinksInPDF(kFile, std::string("  "));
  EXPECT_EQ(log->Lines(), calls);
  EXPECT_EQ(KeyrelayRows(2),
            (Lines{"adobe acrobat~Button~~0~0~", "create web links~Button~~0~0~"}));
}

// ---- open password ------------------------------------------------------------------------

TEST_F(SearchAndSecureCalls, OpenPasswordRowsThenTheCommandsAndSave) {
  Vornelle v;
  // Without keyrelay: the error after the document was opened; no command runs.
  auto e = ErrorFrom([&] { Client(v).SetOpenPassword(kFile, std::string("pw")); });
  EXPECT_NE(e.description().find("Can't find file KEYRELAY.EXE"), std::string::npos);
  EXPECT_EQ(e.source(), "Corvane");
  // Here the document is opened before keyrelay is missed, so the full closing sequence follows,
  // unlike the open password of the other members.
  EXPECT_EQ(log->Lines(), Join({Opening(), Closing()}));

  InstallKeyrelay();
  // Both menu commands must report True, or the call raises before it finishes.
  app->Returns("MenuItemExecute", true);
  // The password goes into two rows unaltered, followed by ^1: one ending in ^2 gives "^2^1",
  // outer blanks are kept, and an empty one leaves just "^1".
  struct Row {
    const char* name;
    std::string password;
    Lines rows;
  } rows[] = {
      {"ending in a caret and a digit, and the notation's other characters",
       "+^%~(){}[]\"x^2",
       {"adobe acrobat - confirm open document password~Edit~+^%~(){}[]\"x^2^1~0~1~",
        "adobe acrobat~Button~{LME}~0~1~", "password security - settings~Button~{LM}~0~1~",
        "password security - settings~Edit~+^%~(){}[]\"x^2^1~0~1~"}},
      {"blanks and other letters",
       " p w\xC3\xB6 ",
       {"adobe acrobat - confirm open document password~Edit~ p w\xC3\xB6 ^1~0~1~",
        "adobe acrobat~Button~{LME}~0~1~", "password security - settings~Button~{LM}~0~1~",
        "password security - settings~Edit~ p w\xC3\xB6 ^1~0~1~"}},
      {"empty",
       "",
       {"adobe acrobat - confirm open document password~Edit~^1~0~1~",
        "adobe acrobat~Button~{LME}~0~1~", "password security - settings~Button~{LM}~0~1~",
        "password security - settings~Edit~^1~0~1~"}},
  };
  for (const Row& row : rows) {
    log->Clear();
    // Rows left from the previous password would satisfy the wait for four before the new
    // processes had written theirs.
    fs::remove(keyrelayLog);
    // Opened without a password, whatever the new one is.
    Client(v).SetOpenPassword(kFile, row.password);
    // Saving goes through the "Save" menu command here, not through PDDoc.Save.
    EXPECT_EQ(
        log->Lines(),
        Join({Opening(),
              {"App.MenuItemExecute(\"SecureApplyPwdSecurity\")", "App.MenuItemExecute(\"Save\")"},
              Closing()}))
        << row.name;
    EXPECT_EQ(KeyrelayRows(4), row.rows) << row.name;
  }
}

TEST_F(SearchAndSecureCalls, OpenPasswordNotAppliedOrNotSavedRaisesNamingTheFile) {
  Vornelle v;
  // With keyrelay in place, the failures below come from the file's permissions and the command
  // results.
  InstallKeyrelay();
  // A read-only file: refused before Acrobat is created.
  fs::permissions(plat::ResolvePath(kFile), fs::perms::owner_read);
  auto readOnly = ErrorFrom([&] { Client(v).SetOpenPassword(kFile, std::string("pw")); });
  // Write permission is restored at once, because the cases below must get past the read-only
  // check.
  fs::permissions(plat::ResolvePath(kFile), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(readOnly.number(), kLibraryError);
  EXPECT_EQ(readOnly.description(), "The open password cannot be set: " + kFile + " is read-only.");
  EXPECT_TRUE(log->Lines().empty());

  struct Case {
    const char* name;
    bool applied, saved;  // the results of "SecureApplyPwdSecurity" and "Save"
    std::string description;
    Lines commands;
  };
  // In the first case the saved value is never asked for, since a False from the first command
  // ends the call before "Save".
  const Case cases[] = {
      {"the dialogs went unanswered",
       false,
       true,
       "The open password could not be applied to " + kFile + ".",
       {"App.MenuItemExecute(\"SecureApplyPwdSecurity\")"}},
      {"the save failed",
       true,
       false,
       kFile + " could not be saved with its open password.",
       {"App.MenuItemExecute(\"SecureApplyPwdSecurity\")", "App.MenuItemExecute(\"Save\")"}},
  };
  // The lambda captures this pointer by reference, so one registered answer serves both cases. It
  // is null until the loop sets it, which must happen before SetOpenPassword runs.
  const Case* current = nullptr;
  app->Answers("MenuItemExecute", [&current](plat::Args& a) {
    return Variant(a[0].value().ToString() == "Save" ? current->saved : current->applied);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current = &c;
    log->Clear();
    auto e = ErrorFrom([&] { Client(v).SetOpenPassword(kFile, std::string("pw")); });
    EXPECT_EQ(e.number(), kLibraryError);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_EQ(e.description(), c.description);
    // Acrobat is closed and quits on the failure path.
    EXPECT_EQ(log->Lines(), Join({Opening(), c.commands, Closing()}));
  }
}

}  // namespace
}  // namespace corvane
