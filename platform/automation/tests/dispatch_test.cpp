/*
 * Tests calls by name and by id on a declared class, then event delivery and error handling. Doc
 * declares its members in a table, and the tests check how arguments are matched to parameters,
 * converted, defaulted and written back. The event tests connect sinks to an EventSource and
 * compare what they heard, and the last ones check TryStep with the pending error and the standard
 * error texts.
 */
#include "automation/dispatch.h"

#include <gtest/gtest.h>

#include "automation/declared.h"
#include "automation/error.h"
#include "automation/events.h"
#include "automation/testing/error_of.h"

namespace plat {
namespace {

// A small declared class: Open(path, [ReadOnly], [Password = "none"], [Options]),
// Swap(a, b) by reference, Name get/put, Counter(ByVal n) that changes its copy.
class Doc : public Declared<Doc, TableObject> {
 public:
  std::string name = "doc";
  // Filled by Open with the arguments as they arrived after binding, so a test can compare them as
  // plain text.
  std::vector<std::string> seen;

  // The number after each name is the dispatch id that InvokeById uses. A parameter is by
  // reference unless it is marked ByVal.
  static void Declare(MemberTable& t) {
    t.Method<Doc>(
        "Open", 1,
        {P("strPath", ParamType::String), P("blnReadOnly", ParamType::Boolean).Opt(),
         P("strPassword", ParamType::String).Def("none"), P("varOptions", ParamType::Variant).Opt(),
         P("intCopies", ParamType::Integer).Opt()},
        ParamType::String, [](Doc& d, Bound& a) {
          // The entries follow the parameter order, with one extra at the end that shows whether
          // varOptions carries the missing mark. An omitted parameter with a declared type arrives
          // as False or 0, or as its default; the omitted Variant stays recognizable as missing.
          d.seen = {a.Str(0),        a[1].ToString(),
                    a.Str(2),        a.Omitted(3) ? "missing" : a[3].ToString(),
                    a[4].ToString(), a[3].IsMissing() ? "M" : "-"};
          return Variant(a.Str(0) + "!");
        });
    t.Method<Doc>("Swap", 2, {P("a", ParamType::Variant), P("b", ParamType::Variant)}, std::nullopt,
                  [](Doc&, Bound& a) {
                    // Changes the bound arguments alone; carrying the new values back to the
                    // caller's variables is left to the binding, which is what the by-reference
                    // test checks.
                    std::swap(a[0], a[1]);
                    return Variant();
                  });
    t.Method<Doc>("FillThenFail", 5, {P("strOut", ParamType::String)}, std::nullopt,
                  [](Doc&, Bound& a) -> Variant {
                    // Assigned before the raise, to show that a write made ahead of a failure
                    // still reaches the caller.
                    a[0] = Variant("filled");
                    Raise(kErrFileNotFound);
                  });
    t.Method<Doc>("Counter", 3, {P("n", ParamType::Long).ByVal()}, ParamType::Long,
                  [](Doc&, Bound& a) {
                    a[0] = Variant(a.Lng(0) + 1);
                    return a[0];
                  });
    // Get and put share id 4, so the call kind decides which of the two runs.
    t.PropGet<Doc>("Name", 4, ParamType::String, [](Doc& d, Bound&) { return Variant(d.name); });
    t.PropPut<Doc>("Name", 4, {P("strName", ParamType::String).ByVal()}, [](Doc& d, Bound& a) {
      d.name = a.Str(0);
      return Variant();
    });
  }
};

using testing::ErrorOf;

TEST(DeclaredObject, PositionalNamedAndOmittedArguments) {
  auto doc = std::make_shared<Doc>();
  struct Case {
    const char* name;
    Args args;
    std::vector<std::string> seen;
  };
  std::vector<Case> cases;
  // Just the path is given: the Boolean falls back to False, the password to its default "none"
  // and the Integer to 0, while the Variant reports itself as missing.
  cases.push_back(
      {"required only", {Arg("a.pdf")}, {"a.pdf", "False", "none", "missing", "0", "M"}});
  cases.push_back({"positional optionals",
                   {Arg("a.pdf"), Arg(true), Arg("pw")},
                   {"a.pdf", "True", "pw", "missing", "0", "M"}});
  cases.push_back({"named without regard to case",
                   {Arg("a.pdf"), Named("STRPASSWORD", "x"), Named("varoptions", 5)},
                   {"a.pdf", "False", "x", "5", "0", "-"}});
  // Arg::Missing() holds a place open, so the password still gets its default and 7 lands in
  // varOptions. The text "3" is converted to the Integer 3.
  cases.push_back({"omitted in place, converted to the declared types",
                   {Arg("a.pdf"), Arg::Missing(), Arg::Missing(), Arg(7), Arg("3")},
                   {"a.pdf", "False", "none", "7", "3", "-"}});
  // The value 2.5 lies halfway between 2 and 3 and goes to the even 2 when converted to Integer.
  cases.push_back({"named only, a half rounded to even",
                   {Named("strPath", "b.pdf"), Named("intCopies", 2.5)},
                   {"b.pdf", "False", "none", "missing", "2", "M"}});
  // Invoke takes its arguments by non-const reference, so the cases are walked as modifiable. The
  // member is called "open" although it is declared as "Open".
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Variant r = doc->Invoke("open", CallKind::Method, c.args);
    EXPECT_EQ(doc->seen, c.seen);
    EXPECT_EQ(r.ToString(), c.seen[0] + "!");
  }
}

TEST(DeclaredObject, BindingErrors) {
  auto doc = std::make_shared<Doc>();
  ObjectRef obj = doc;
  EXPECT_EQ(ErrorOf([&] { Call(obj, "Open"); }), 449);
  // An explicit Missing in the place of a required parameter counts the same as leaving it out.
  EXPECT_EQ(ErrorOf([&] { Call(obj, "Open", {Arg::Missing()}); }), 449);
  EXPECT_EQ(ErrorOf([&] { Call(obj, "Open", {Arg("a"), Named("Nope", 1)}); }), 448);
  // strPath is already filled by position, so naming it again gives the same error as a name that
  // doesn't exist.
  EXPECT_EQ(ErrorOf([&] { Call(obj, "Open", {Arg("a"), Named("strPath", "b")}); }), 448);
  // Six arguments for five declared parameters.
  EXPECT_EQ(ErrorOf([&] {
              Call(obj, "Open", {Arg("a"), Arg(1), Arg(2), Arg(3), Arg(4), Arg(5)});
            }),
            450);
  // The first of these two fails because "maybe" is no Boolean, a type mismatch; in the second,
  // 40000 is a number but lies above the Integer limit of 32767, an overflow.
  EXPECT_EQ(ErrorOf([&] { Call(obj, "Open", {Arg("a"), Arg("maybe")}); }), 13);
  EXPECT_EQ(ErrorOf([&] { Call(obj, "Open", {Arg("a"), Named("intCopies", 40000)}); }), 6);
  EXPECT_EQ(ErrorOf([&] { Call(obj, "Close"); }), 438);
  // Raised by Call itself, before any member is looked up.
  EXPECT_EQ(ErrorOf([&] { Call(ObjectRef(), "Open", {Arg("a")}); }), 91);
}

TEST(DeclaredObject, ByReferenceWritesBackButByValueDoesNot) {
  ObjectRef doc = std::make_shared<Doc>();
  Variant a("left"), b(2);
  Call(doc, "Swap", {Arg::Ref(a), Arg::Ref(b)});
  EXPECT_EQ(a, Variant(2));
  EXPECT_EQ(b, Variant("left"));

  Variant c("x");
  Call(doc, "Swap", {Arg::Ref(c), Arg("value")});  // only the referenced one changes
  EXPECT_EQ(c, Variant("value"));

  Variant n(41);
  // The member adds 1 to its own copy and returns 42; the caller's 41 stays, because ByVal in the
  // declaration wins over Arg::Ref in the call.
  EXPECT_EQ(Call(doc, "Counter", {Arg::Ref(n)}).ToLong(), 42);
  EXPECT_EQ(n, Variant(41));  // declared by value

  Variant out("");  // written before the member fails: the caller still sees it
  EXPECT_EQ(ErrorOf([&] { Call(doc, "FillThenFail", {Arg::Ref(out)}); }), 53);
  EXPECT_EQ(out, Variant("filled"));

  Variant named("n");
  // The names reverse the order of the arguments: a is "other" and b refers to the variable
  // holding "n". After the swap b is "other", which is written back by parameter and not by place
  // in the call.
  Call(doc, "Swap", {NamedRef("b", named), Named("a", "other")});
  EXPECT_EQ(named, Variant("other"));
}

// The same object is held twice: Put and Get work on the ObjectRef, while InvokeById is not part
// of Object and needs the Doc pointer.
TEST(DeclaredObject, PropertiesAndDispatchIds) {
  auto doc = std::make_shared<Doc>();
  ObjectRef obj = doc;
  Put(obj, "NAME", "report");
  EXPECT_EQ(Get(obj, "name").ToString(), "report");
  Args none;
  EXPECT_EQ(doc->InvokeById(4, CallKind::PropertyGet, none).ToString(), "report");
  Args open{Arg("z.pdf")};
  EXPECT_EQ(doc->InvokeById(1, CallKind::Method, open).ToString(), "z.pdf!");
  // An unknown id gives the same error as an unknown member name.
  EXPECT_EQ(ErrorOf([&] { doc->InvokeById(99, CallKind::Method, none); }), 438);
}

TEST(Events, EachSinkGetsItsOwnCopyInOrder) {
  EventSource source;
  std::vector<std::string> heard;
  auto writer = std::make_shared<FunctionSink>([&](const std::string& ev, Args& args) {
    heard.push_back("1:" + ev + ":" + args[0].value().ToString());
    // Overwrites its own argument; the second sink must still hear "in.ps", and the vector of the
    // caller must stay as it was.
    args[0].value() = Variant("scribbled");
  });
  auto reader = std::make_shared<FunctionSink>([&](const std::string& ev, Args& args) {
    heard.push_back("2:" + ev + ":" + args[0].value().ToString() + ":" +
                    std::to_string(args.size()));
  });
  int32_t c1 = source.Advise(writer);
  source.Advise(reader);
  std::vector<Variant> args{Variant("in.ps"), Variant("out.pdf")};
  source.Raise("JobStart", args);
  EXPECT_EQ(args[0].ToString(), "in.ps");
  // Advise returned c1 as the handle of the first connection, so from here on just the reader
  // hears events.
  source.Unadvise(c1);
  source.Raise("PageNumber", {Variant(3)});
  EXPECT_EQ(heard, (std::vector<std::string>{"1:JobStart:in.ps", "2:JobStart:in.ps:2",
                                             "2:PageNumber:3:1"}));
}

TEST(Events, SinksWithoutTheEventAreSkipped) {
  EventSource source;
  // Connected first on purpose: the missing member must neither reach the caller as an error nor
  // keep the sink behind it from hearing the event.
  source.Advise(std::make_shared<Doc>());  // has no member "JobDone"
  std::vector<std::string> heard;
  source.Advise(
      std::make_shared<FunctionSink>([&](const std::string& ev, Args&) { heard.push_back(ev); }));
  source.Raise("JobDone", {Variant("a"), Variant("b")});
  EXPECT_EQ(heard, std::vector<std::string>{"JobDone"});
}

TEST(PendingError, TryStepRecordsAndGoesOn) {
  // Err() keeps its state between calls, so the test clears it first and doesn't depend on what
  // ran before.
  Err().Clear();
  EXPECT_TRUE(TryStep([] {}));
  EXPECT_FALSE(Err().IsSet());
  // TryStep turns a thrown error into a false result and leaves the details in Err(). Only the
  // number is passed here; the description comes from the table of known texts.
  EXPECT_FALSE(TryStep([] { Raise(53); }));
  EXPECT_EQ(Err().Number(), 53);
  EXPECT_EQ(Err().Description(), "File not found");
  // A number, source and description given by the thrower are taken over unchanged.
  EXPECT_FALSE(
      TryStep([] { throw AutomationError(-2147467008, "Corvane", "File x does not exist."); }));
  EXPECT_EQ(Err().Number(), -2147467008);
  EXPECT_EQ(Err().Source(), "Corvane");
  // A standard exception has no automation number, so it is recorded as 5 with its what() text as
  // the description.
  EXPECT_FALSE(TryStep([] { throw std::runtime_error("boom"); }));
  EXPECT_EQ(Err().Number(), 5);
  EXPECT_EQ(Err().Description(), "boom");
  Err().Clear();
  EXPECT_EQ(Err().Number(), 0);
  EXPECT_EQ(Err().Description(), "");
}

// Builds an error from the number alone and compares the text it is given, so changing a text
// breaks this test.
TEST(ErrorTexts, TheNumbersCallersRelyOn) {
  struct Case {
    int32_t n;
    const char* text;
  } cases[] = {{5, "Invalid procedure call or argument"},
               {6, "Overflow"},
               {9, "Subscript out of range"},
               {13, "Type mismatch"},
               {53, "File not found"},
               {58, "File already exists"},
               {70, "Permission denied"},
               {75, "Path/File access error"},
               {76, "Path not found"},
               {91, "Object variable or With block variable not set"},
               {429, "ActiveX component can't create object"},
               {438, "Object doesn't support this property or method"},
               {448, "Named argument not found"},
               {449, "Argument not optional"}};
  for (const auto& c : cases)
    EXPECT_EQ(AutomationError(c.n).description(), c.text) << "error " << c.n;
}

}  // namespace
}  // namespace plat
