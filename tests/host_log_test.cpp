// The host-log line of a failed program build: which line of a driver's log
// it quotes, for the logs the drivers VJs run write, and the line's form.
#include <gtest/gtest.h>

#include <string>

#include "kit/host_log.h"

TEST(HostLogLine, QuotesTheFirstErrorLineOfEachDriversLog) {
  const struct {
    const char* driver;
    const char* log;
    const char* quoted;
  } cases[] = {
      {"Mesa", "0:12(3): error: syntax error, unexpected IDENTIFIER\n0:14(1): error: x undeclared\n",
       "0:12(3): error: syntax error, unexpected IDENTIFIER"},
      {"NVIDIA, a warning first",
       "0(5) : warning C7022: unrecognized profile\n0(12) : error C1008: undefined variable \"h\"\n",
       "0(12) : error C1008: undefined variable \"h\""},
      {"AMD", "ERROR: 0:12: 'h' : undeclared identifier \nERROR: 1 compilation errors.  No code generated.\n\n",
       "ERROR: 0:12: 'h' : undeclared identifier"},
      {"Windows line ends, blank lines first", "\r\n  \r\nERROR: 0:3: 'dvec2' : syntax error\r\n",
       "ERROR: 0:3: 'dvec2' : syntax error"},
      {"no line says error", "\n  fragment shader lacks `main'  \n", "fragment shader lacks `main'"},
      {"tabs and a form feed inside", "0:1(1):\terror:\fbad\n", "0:1(1): error: bad"},
      {"empty", "", "(the driver gave no message)"},
      {"blank", " \n\t\n", "(the driver gave no message)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ffglkit::FirstErrorLine(c.log), c.quoted) << c.driver;
}

TEST(HostLogLine, NamesTheEffectAndTheProgramOnOneShortLine) {
  EXPECT_EQ(ffglkit::ProgramFailureLine("debris render", "compile (fragment shader)",
                                        "0:7(2): error: `h21' undeclared\nmore\n"),
            "Qor GridSkin: program \"debris render\" failed to compile (fragment shader): 0:7(2): error: `h21' "
            "undeclared");
  // A runaway driver line is cut; the host shows one row.
  const std::string longLine = "error: " + std::string(5000, 'x');
  const std::string line = ffglkit::ProgramFailureLine("blit", "link", longLine);
  EXPECT_LT(line.size(), 400u);
  EXPECT_EQ(line.compare(line.size() - 3, 3, "..."), 0);
  EXPECT_EQ(ffglkit::ProgramFailureLine(nullptr, nullptr, "error: x"),
            "Qor GridSkin: program \"unnamed\" failed to build: error: x");
}

// A program with a fallback: the line says the effect goes on, and does not
// say "failed", which a VJ would report as a broken effect.
TEST(HostLogLine, AnOptionalProgramsLineSaysTheEffectGoesOn) {
  const std::string line = ffglkit::OptionalProgramFailureLine("debris binning", "link", "error: main undefined\n");
  EXPECT_EQ(line,
            "Qor GridSkin: optional program \"debris binning\" could not link, the effect goes on without it: "
            "error: main undefined");
  EXPECT_EQ(line.find("failed"), std::string::npos);
}
