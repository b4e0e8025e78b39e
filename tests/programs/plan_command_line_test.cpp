// Plans on sorak's command line, as a process: --print-plan, the words of
// a bad plan and of wrong use, a plan larger than the image, and a plan
// never written over, from a file or from standard input.
#include <gtest/gtest.h>
#include <plans/plan_text.h>

#include <filesystem>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "sorak_outputs.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::Lines;
using d88test::StandardDisk;

// The command line's words for a plan, as a process.
class PlanCommandLine : public ::testing::Test {
 protected:
  // Each test starts from a fresh folder with one image of 80 cylinders, 2 heads and 16 sectors of
  // 256 bytes. That is 655360 bytes of sector data, the figure at which the large plan runs out.
  void SetUp() override {
    d88test::WriteFile(m_dir.File("image.d88"), StandardDisk(80, 2, 16, 1).Build());
  }
  // The folder is the process's working folder, so the tests can give bare names such as
  // image.d88, and the messages they compare hold no temporary path.
  d88test::ProcessResult Sorak(const std::vector<std::string>& args,
                               const d88test::ProcessOptions& options = {}) {
    return d88test::RunProcess(SORAK_EXE, args, m_dir.path(), options);
  }
  // Names in the folder beyond the image and the plans written.
  std::vector<std::string> Written() {
    // The walk does not enter subfolders, but a folder the program makes shows by its own name.
    // Any name with .plan in it counts as a test's input, the directory folder.plan too.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "image.d88" && name.find(".plan") == std::string::npos) names.push_back(name);
    }
    return names;
  }
  d88test::TempDir m_dir;
};

// Feeds the printed text back in as a plan file and cuts the same image both ways, so the printed
// plan is judged by the bytes it yields as well as by its text.
TEST_F(PlanCommandLine, PrintPlanIsThePlanThatCutsAsTheBuiltinOne) {
  const auto printed = Sorak({"--print-plan"});
  EXPECT_EQ(printed.status, 0);
  EXPECT_EQ(printed.err, "");
  EXPECT_EQ(printed.out, Lines(plans::BuiltinText()));
  // Stored byte for byte as the process printed it, line ends included: the plan reader must
  // accept what the program itself writes.
  d88test::WriteFile(m_dir.File("builtin.plan"), Bytes(printed.out.begin(), printed.out.end()));
  fs::create_directory(m_dir.File("a"));
  fs::create_directory(m_dir.File("b"));
  const auto builtin = Sorak({"-o", "a", "image.d88"});
  const auto given = Sorak({"-o", "b", "--plan", "builtin.plan", "image.d88"});
  EXPECT_EQ(given.status, builtin.status);
  EXPECT_EQ(given.out, Lines(sorak_test::Progress("b/")));
  for (const char* name : sorak_test::kNames) {
    EXPECT_EQ(d88test::ReadFile(m_dir.File(std::string("b/") + name)),
              d88test::ReadFile(m_dir.File(std::string("a/") + name)));
  }
  // `builtin` names the built-in plan; ./builtin a file of that name.
  EXPECT_EQ(Sorak({"-q", "-o", "c", "--plan=builtin", "image.d88"}).status, 0);
  // The folder has builtin.plan but no file called builtin, so the error proves that ./builtin is
  // looked up as a path and does not fall back to the built-in plan.
  const auto file = Sorak({"-q", "-o", "d", "--plan=./builtin", "image.d88"});
  EXPECT_EQ(file.err, Lines("sorak: cannot read ./builtin: No such file or directory\n"));
}

// Each case must end with status 1, an empty standard output and exact words on standard error.
// The cases share one folder, so a file left by one would fail those after it too.
TEST_F(PlanCommandLine, WrongUseAndBadPlansWriteNothing) {
  // Ends the messages about wrong use of the options. Messages about a plan's content, or a plan
  // that cannot be read, come without it.
  const std::string kTry = "Try 'sorak --help' for more information.\n";
  d88test::WriteFile(m_dir.File("bad.plan"),
                     Bytes{'A', ' ', '1', '/', '0', '/', '1', '/', '1', ' ', '9', '\n', 'B',
                           ' ', '9', '9', '/', '0', '/', '1', '/', '1', ' ', '9', '\n'});
  d88test::WriteFile(m_dir.File("empty.plan"), Bytes{'#', '\n'});
  // One byte above the limit. The content is a single comment, so without the size check the run
  // would end in "no file to cut" instead.
  d88test::WriteFile(m_dir.File("large.plan"), Bytes(plans::kMaxPlanBytes + 1, '#'));
  fs::create_directory(m_dir.File("folder.plan"));
  // A plan on standard input goes by the name -, hence "-:1:" in its message. It has no `sectors`
  // line, and sector 17 is still refused against 1-16.
  d88test::ProcessOptions stdinPlan;
  stdinPlan.stdinPipe = true;
  stdinPlan.stdinData = "x 1/0/17/1 5\n";
  // The order of the checks is under test as well: missing.d88 does not exist, yet the run with
  // empty.plan must complain of the plan and not of the image.
  const struct {
    const char* what;
    std::vector<std::string> args;
    d88test::ProcessOptions options;
    std::string err;
  } cases[] = {
      {"empty name", {"--plan=", "image.d88"}, {}, "sorak: --plan needs a file name\n" + kTry},
      {"twice", {"--plan", "a", "--plan=b", "image.d88"}, {}, "sorak: --plan given twice\n" + kTry},
      {"both standard input",
       {"--plan=-", "-"},
       {},
       "sorak: the plan and the image cannot both be standard input\n" + kTry},
      {"print-plan with an image",
       {"--print-plan", "image.d88"},
       {},
       "sorak: --print-plan takes no image and no other option\n" + kTry},
      {"print-plan with an option",
       {"-q", "--print-plan"},
       {},
       "sorak: --print-plan takes no image and no other option\n" + kTry},
      {"a fault on line 2",
       {"--plan", "bad.plan", "image.d88"},
       {},
       "sorak: bad.plan:2: cylinder 99 is out of range (0 to 81)\n"},
      {"no file", {"--plan", "empty.plan", "image.d88"}, {}, "sorak: empty.plan: no file to cut\n"},
      {"too large",
       {"--plan", "large.plan", "image.d88"},
       {},
       "sorak: large.plan: larger than 1 MiB\n"},
      {"a folder",
       {"--plan", "folder.plan", "image.d88"},
       {},
       "sorak: cannot read folder.plan: Is a directory\n"},
      {"missing",
       {"--plan", "none.plan", "image.d88"},
       {},
       "sorak: cannot read none.plan: No such file or directory\n"},
      {"from standard input",
       {"--plan=-", "image.d88"},
       stdinPlan,
       "sorak: -:1: sector 17 is outside sectors 1-16\n"},
      {"before the put",
       {"--plan", "bad.plan", "--put=new.d88", "image.d88"},
       {},
       "sorak: bad.plan:2: cylinder 99 is out of range (0 to 81)\n"
       "sorak: nothing written to new.d88\n"},
      {"before the image is read",
       {"--plan", "empty.plan", "missing.d88"},
       {},
       "sorak: empty.plan: no file to cut\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = Sorak(c.args, c.options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, Lines(c.err));
    EXPECT_EQ(Written(), std::vector<std::string>{});
  }
}

// A plan whose files add up to more than the image holds the image and one
// file, not every file: three files of 16 MiB and one of 5,000 bytes from a
// 681 KiB image fit under an address space of 40 MiB, where their 48 MiB
// would not, and come out as a cut that holds them all does. With less,
// the run says so and writes nothing.
TEST_F(PlanCommandLine, APlanLargerThanTheImageIsCutFromItAFileAtATime) {
#ifdef _WIN32
  GTEST_SKIP() << "no address-space limit here";
#else
  // AddressSanitizer, for one, reserves far more address space than these limits allow.
  if (d88test::kSanitized) GTEST_SKIP() << "address-space limits do not hold under sanitizers";
  // a, b and c each ask for 16 MiB from the disk's first sector, far more than it holds. e starts
  // on track 40 * 2 + 1 = 81 and comes last, so it is right only if the run goes on after the
  // short files.
  const std::string plan =
      "sectors 1-16\na 0/0/1/1 16777216\nb 0/0/1/1 16777216\nc 0/0/1/1 16777216\n"
      "e 40/1/3/1 5000 skip=7\n";
  d88test::WriteFile(m_dir.File("big.plan"), Bytes(plan.begin(), plan.end()));
  d88test::ProcessOptions limited;
  limited.addressSpaceLimit = 40LL << 20;
  const auto cut = Sorak({"-q", "-o", "out", "--plan=big.plan", "image.d88"}, limited);
  EXPECT_EQ(cut.signal, 0);
  EXPECT_EQ(cut.status, 2);
  // e has no line here, since its bytes lie within the disk. The others run out at cylinder 80,
  // track 80 * 2 = 160, the first one after tracks 0 to 159.
  std::string said;
  for (const char* name : {"a", "b", "c"}) {
    said += std::string("sorak: out/") + name +
            ": 655360 of 16777216 bytes read, the rest filled with zeros\n"
            "sorak: out/" +
            name + ": sector 80/0/1/1 not found: track 160 is absent\n";
  }
  EXPECT_EQ(cut.err, Lines(said));
  // A short file keeps its planned length: what the disk holds, then zeros up to 16777216 bytes.
  Bytes whole = d88test::RunData(0, 1, 655360);
  whole.resize(16777216, 0);
  for (const char* name : {"a", "b", "c"}) {
    EXPECT_EQ(d88test::ReadFile(m_dir.File(std::string("out/") + name)), whole) << name;
  }
  // skip=7 drops the first 7 bytes of the run, so 5007 are needed to leave 5000.
  const Bytes e = d88test::RunData(81, 3, 5007);
  EXPECT_EQ(d88test::ReadFile(m_dir.File("out/e")), Bytes(e.begin() + 7, e.end()));

  // Now memory runs out while the image is read. The process must end by its own message and
  // status, not by a signal, and before it creates the output folder.
  limited.addressSpaceLimit = 16LL << 20;
  const auto none = Sorak({"-q", "-o", "none", "--plan=big.plan", "image.d88"}, limited);
  EXPECT_EQ(none.signal, 0);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, Lines("sorak: cannot read image.d88: Cannot allocate memory\n"));
  EXPECT_FALSE(fs::exists(m_dir.File("none")));
#endif
}

TEST_F(PlanCommandLine, APlanCutsAndPutsItsFilesAndNeverWritesOverItself) {
  // The text is "one.bin 1/0/1/1 300" and "TWO 2/1/5/1 512 skip=3". 300 bytes are one sector and
  // 44 bytes of the next; 3 + 512 end 3 bytes into a third sector. So the put has to write parts
  // of sectors.
  d88test::WriteFile(
      m_dir.File("two.plan"),
      Bytes{'o', 'n', 'e', '.', 'b',  'i', 'n', ' ', '1', '/', '0', '/', '1', '/', '1',
            ' ', '3', '0', '0', '\n', 'T', 'W', 'O', ' ', '2', '/', '1', '/', '5', '/',
            '1', ' ', '5', '1', '2',  ' ', 's', 'k', 'i', 'p', '=', '3', '\n'});
  const auto cut = Sorak({"-o", "out", "--plan", "two.plan", "image.d88"});
  EXPECT_EQ(cut.status, 0);
  EXPECT_EQ(cut.out, Lines("cutting ... out/one.bin\ncutting ... out/TWO\n"));
  EXPECT_EQ(cut.err, "");
  const Bytes run = d88test::RunData(2, 1, 300);
  EXPECT_EQ(d88test::ReadFile(m_dir.File("out/one.bin")), run);
  Bytes two = d88test::ReadFile(m_dir.File("out/TWO"));
  // XOR with a value other than zero changes the byte whatever the disk had there, so the later
  // comparison cannot pass on the old content.
  two[0] ^= 0x42;
  d88test::WriteFile(m_dir.File("out/TWO"), two);
  const auto put = Sorak({"-o", "out", "--plan", "two.plan", "--put=new.d88", "image.d88"});
  EXPECT_EQ(put.status, 0);
  EXPECT_EQ(put.out, Lines("putting ... out/one.bin\nputting ... out/TWO\nwrote new.d88\n"));
  EXPECT_EQ(Sorak({"-q", "-o", "check", "--plan", "two.plan", "new.d88"}).status, 0);
  EXPECT_EQ(d88test::ReadFile(m_dir.File("check/TWO")), two);

  // The plan's own file is never an output.
  const auto over = Sorak({"-o", "out", "--plan", "two.plan", "--put=two.plan", "image.d88"});
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err, Lines("sorak: two.plan is also the plan file two.plan\n"
                            "sorak: nothing written to two.plan\n"));
  // Nor is it when it comes on standard input: what it is is the open file,
  // known as an image on standard input is. A cut into a folder that holds
  // it and a put named after it leave it as it was.
  {
    // The plan's text takes the place of out/one.bin, so that the open standard input and one of
    // the plan's outputs are the same file.
    const Bytes plan = d88test::ReadFile(m_dir.File("two.plan"));
    d88test::WriteFile(m_dir.File("out/one.bin"), plan);
    d88test::ProcessOptions fromFile;
    fromFile.stdinFile = m_dir.File("out/one.bin");
    const auto cutOver = Sorak({"-o", "out", "--plan=-", "image.d88"}, fromFile);
    EXPECT_EQ(cutOver.status, 1);
    EXPECT_EQ(cutOver.out, "");
    EXPECT_EQ(cutOver.err,
              Lines("sorak: - is also the output file out/one.bin; no file written\n"));
    EXPECT_EQ(d88test::ReadFile(m_dir.File("out/one.bin")), plan);
    // TWO does not clash with the plan, but it must stay as well: one clash stops the whole cut.
    EXPECT_EQ(d88test::ReadFile(m_dir.File("out/TWO")), two);
    // The 300 bytes go back first. Otherwise the put would meet a one.bin of 43 bytes, the plan's
    // length, and could refuse it for its size instead of for the clash under test.
    d88test::WriteFile(m_dir.File("out/one.bin"), run);
    fromFile.stdinFile = m_dir.File("two.plan");
    const auto putOver = Sorak({"-o", "out", "--plan=-", "--put=two.plan", "image.d88"}, fromFile);
    EXPECT_EQ(putOver.status, 1);
    EXPECT_EQ(putOver.out, "");
    EXPECT_EQ(putOver.err, Lines("sorak: two.plan is also the plan file -\n"
                                 "sorak: nothing written to two.plan\n"));
    EXPECT_EQ(d88test::ReadFile(m_dir.File("two.plan")), plan);
  }
#ifndef _WIN32
  // The names two.plan and TWO differ, so comparing paths would not find this clash; the files
  // themselves have to be compared.
  fs::create_hard_link(m_dir.File("two.plan"), m_dir.File("TWO"));
  const auto linked = Sorak({"--plan", "two.plan", "image.d88"});
  EXPECT_EQ(linked.status, 1);
  EXPECT_EQ(linked.err, Lines("sorak: two.plan is also the output file TWO; no file written\n"));
  // one.bin comes before TWO in the plan, so its absence shows that the outputs are checked before
  // the first one is written.
  EXPECT_FALSE(fs::exists(m_dir.File("one.bin")));
#endif
}

}  // namespace
