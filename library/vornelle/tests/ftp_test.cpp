// UploadFile and DownloadFile with a recording fake in the transfer control's place: the
// properties set, the FTP address, the commands in order, the waits and the failure path.
#include <gtest/gtest.h>

#include "automation/testing/error_of.h"
#include "automation/testing/recording_fake.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/clock.h"
#include "win/testing.h"

namespace corvane {
namespace {

using plat::ObjectRef;
using plat::Variant;
using plat::testing::ErrorFrom;
using plat::testing::RecordingFake;
using Lines = std::vector<std::string>;

using testing::Client;

class FtpCalls : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  plat::VirtualClock virtualClock;
  plat::ScopedClock clock{virtualClock};
  std::shared_ptr<RecordingFake> inet = RecordingFake::Create("Inet1");
  Vornelle v;

  void SetUp() override { inet->Returns("StillExecuting", false); }
  Lines Calls() const { return inet->log()->Lines(); }
};

TEST_F(FtpCalls, AddressesAndCommands) {
  struct Case {
    const char* name;
    bool upload;
    std::string host, directory, local, remote, user, password;
    Lines calls;
  };
  const Case cases[] = {
      {"user and password, trimmed in the address",
       true,
       " h.example ",
       "pub",
       "C:\\my docs\\a.pdf",
       "a.pdf",
       " anna ",
       " secret ",
       {"Inet1.URL = \" h.example \"", "Inet1.UserName = \"anna\"", "Inet1.Password = \"secret\"",
        "Inet1.Protocol = 2", "Inet1.Execute(\"ftp://anna:secret@h.example\", \"CD pub\")",
        "Inet1.StillExecuting", "Inet1.ResponseCode",
        "Inet1.Execute(\"ftp://anna:secret@h.example\", \"PUT C:\\my docs\\a.pdf a.pdf\")",
        "Inet1.StillExecuting", "Inet1.ResponseCode"}},
      {"user alone",
       true,
       "h",
       "",
       "C:\\a.pdf",
       "b.pdf",
       "anna",
       "",
       {"Inet1.URL = \"h\"", "Inet1.UserName = \"anna\"", "Inet1.Protocol = 2",
        "Inet1.Execute(\"ftp://anna@h\", \"PUT C:\\a.pdf b.pdf\")", "Inet1.StillExecuting",
        "Inet1.ResponseCode"}},
      {"password alone",
       true,
       "h",
       "   ",
       "C:\\a.pdf",
       "b.pdf",
       "  ",
       "pw",
       {"Inet1.URL = \"h\"", "Inet1.Password = \"pw\"", "Inet1.Protocol = 2",
        "Inet1.Execute(\"ftp://:pw@h\", \"PUT C:\\a.pdf b.pdf\")", "Inet1.StillExecuting",
        "Inet1.ResponseCode"}},
      {"neither, a directory with blanks at its ends",
       false,
       "h:2121",
       " in ",
       "C:\\out.pdf",
       "r.pdf",
       "",
       "",
       {"Inet1.URL = \"h:2121\"", "Inet1.Protocol = 2",
        "Inet1.Execute(\"ftp://h:2121\", \"CD  in \")", "Inet1.StillExecuting",
        "Inet1.ResponseCode", "Inet1.Execute(\"ftp://h:2121\", \"GET r.pdf C:\\out.pdf\")",
        "Inet1.StillExecuting", "Inet1.ResponseCode"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inet->log()->Clear();
    ObjectRef control = inet;
    std::string host = c.host, directory = c.directory, local = c.local, remote = c.remote,
                user = c.user, password = c.password;
    if (c.upload)
      Client(v).UploadFile(control, host, directory, local, remote, user, password);
    else
      Client(v).DownloadFile(control, host, directory, local, remote, user, password);
    EXPECT_EQ(Calls(), c.calls);
    // The arguments are left as they were.
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(user, c.user);
    EXPECT_EQ(control, inet);
  }
}

TEST_F(FtpCalls, WaitsWhileTheControlIsExecutingAndLetsMessagesRun) {
  // CD: busy for two reads; PUT: busy for one.
  auto inet = RecordingFake::Create("Inet2");
  inet->Returns("StillExecuting", true)
      .Returns("StillExecuting", true)
      .Returns("StillExecuting", false)
      .Returns("StillExecuting", true)
      .Returns("StillExecuting", false);
  int pumped = 0;
  std::vector<int> pumpedAtExecute;
  plat::SetMessagePump([&] { ++pumped; });
  inet->Answers("Execute", [&](plat::Args&) {
    pumpedAtExecute.push_back(pumped);
    return Variant();
  });
  Client(v).UploadFile(ObjectRef(inet), "h", "pub", "C:\\a.pdf", "a.pdf", "", "");
  plat::SetMessagePump(nullptr);
  EXPECT_EQ(pumpedAtExecute, (std::vector<int>{0, 2}));
  EXPECT_EQ(pumped, 3);
  EXPECT_EQ(inet->log()->Of("StillExecuting").size(), 5u);
}

TEST_F(FtpCalls, FailuresOfTheControlAreRaisedAgainAsTheLibrarys) {
  // A refusal the control raises ends the steps.
  inet->Fails("Execute", 35764, "Still executing last request", "Inet");
  auto e = ErrorFrom(
      [&] { Client(v).UploadFile(ObjectRef(inet), "h", "pub", "C:\\a.pdf", "a.pdf", "", ""); });
  EXPECT_EQ(e.number(), 35764);
  EXPECT_EQ(e.description(), "Still executing last request");
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_EQ(inet->log()->Of("Execute").size(), 1u);

  auto nothing = ErrorFrom(
      [&] { Client(v).DownloadFile(ObjectRef(), "h", "", "C:\\a.pdf", "a.pdf", "", ""); });
  EXPECT_EQ(nothing.number(), 91);
  EXPECT_EQ(nothing.source(), "Corvane");

  auto badValue = RecordingFake::Create("Inet2");
  badValue->Fails("Protocol", 380, "Invalid property value");
  auto e2 = ErrorFrom(
      [&] { Client(v).UploadFile(ObjectRef(badValue), "h", "", "C:\\a.pdf", "a.pdf", "", ""); });
  EXPECT_EQ(e2.number(), 380);
  EXPECT_EQ(e2.source(), "Corvane");
  EXPECT_TRUE(badValue->log()->Of("Execute").empty());
}

TEST_F(FtpCalls, ARefusalKeptInTheControlsStateEndsTheCallNamingWhatFailed) {
  // The control keeps a refusal in ResponseCode and ResponseInfo; each command's is read
  // right after it, and nothing runs after a refused one.
  struct Case {
    const char* name;
    bool upload;
    std::string directory;
    std::vector<int32_t> codes;  // ResponseCode after each command
    size_t executes;
    std::string description;
  };
  const std::string info = "FTP transfer with h:21 failed: no such folder (server reply 550).";
  const Case cases[] = {
      {"a refused folder change: no PUT follows",
       true,
       "in box",
       {550},
       1,
       "Changing to the remote folder in box on h failed: " + info},
      {"a refused upload",
       true,
       "in box",
       {0, 530},
       2,
       "Uploading C:\\my docs\\a.pdf as r.pdf to h failed: " + info},
      {"a refused download without a folder",
       false,
       "",
       {550},
       1,
       "Downloading r.pdf from h to C:\\my docs\\a.pdf failed: " + info},
      {"a transfer broken off, without a text",
       false,
       "pub",
       {0, 18},
       2,
       "Downloading r.pdf from h to C:\\my docs\\a.pdf failed: the control reported error 18."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto control = RecordingFake::Create("Inet3");
    control->Returns("StillExecuting", false)
        .Returns("ResponseInfo", c.codes.back() == 18 ? "" : info);
    for (int32_t code : c.codes)
      control->Returns("ResponseCode", code);
    auto e = ErrorFrom([&] {
      if (c.upload)
        Client(v).UploadFile(ObjectRef(control), "user:pw@h", c.directory, "C:\\my docs\\a.pdf",
                             "r.pdf", "anna", "secret");
      else
        Client(v).DownloadFile(ObjectRef(control), "user:pw@h", c.directory, "C:\\my docs\\a.pdf",
                               "r.pdf", "anna", "secret");
    });
    EXPECT_EQ(e.number(), kLibraryError);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_EQ(e.description(), c.description);
    EXPECT_EQ(e.description().find("secret"), std::string::npos);
    EXPECT_EQ(control->log()->Of("Execute").size(), c.executes);
  }
}

}  // namespace
}  // namespace corvane
