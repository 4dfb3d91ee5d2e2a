#include "transcribe-cli/progress/progress_line.h"

#include <gtest/gtest.h>

#include <cmath>

using quillery::ProgressLine;
using namespace std::chrono_literals;

namespace {

// A reporter on a clock the test moves, collecting the lines it writes.
struct Recorded {
    std::chrono::steady_clock::time_point now{};
    std::vector<std::string> lines;
    ProgressLine progress{true, [this] { return now; },
                          [this](const std::string& line) { lines.push_back(line); }};
};

std::string line(const char* stage, const char* fraction) {
    return std::string("{\"progress\":{\"stage\":\"") + stage + "\",\"fraction\":" + fraction +
           "}}\n";
}

TEST(ProgressLine, FormatsCompactLinesWithThreeDecimalsAndClamps) {
    Recorded r;
    r.progress.report("assets", 1.7);
    r.progress.report("recognize", -0.2);
    r.progress.report("align", std::nan(""));
    EXPECT_EQ(r.lines,
              (std::vector<std::string>{line("assets", "1.000"), line("recognize", "0.000"),
                                        line("align", "1.000")}));
    EXPECT_EQ(r.lines[0].substr(0, 22), "{\"progress\":{\"stage\":\"");
}

TEST(ProgressLine, ThrottlesSmallChangesWithinHalfASecond) {
    Recorded r;
    r.progress.report("recognize", 0.5);
    r.progress.report("recognize", 0.504);  // dropped: too small, too soon
    r.now += 100ms;
    r.progress.report("recognize", 0.52);  // written: a change of 0.02
    r.now += 600ms;
    r.progress.report("recognize", 0.52);  // written: half a second has passed
    r.progress.report("recognize", 0.3);   // written: a large step back
    EXPECT_EQ(r.lines.size(), 4u);
    EXPECT_EQ(r.lines[1], line("recognize", "0.520"));
}

TEST(ProgressLine, WritesCompletionOnceAndStagesIndependently) {
    Recorded r;
    r.progress.report("recognize", 0.995);
    r.progress.report("recognize", 1.0);    // completion after a line below 1: written at once
    r.progress.report("recognize", 1.0);    // dropped
    r.progress.report("recognize", 0.999);  // dropped: within 0.01 and half a second
    r.progress.report("align", 0.0);        // another stage is never suppressed
    r.now += 10ms;
    r.progress.report("recognize", 0.5);  // a real change after completion: written
    EXPECT_EQ(r.lines,
              (std::vector<std::string>{line("recognize", "0.995"), line("recognize", "1.000"),
                                        line("align", "0.000"), line("recognize", "0.500")}));
}

TEST(ProgressLine, DisabledWritesNothing) {
    std::vector<std::string> lines;
    ProgressLine progress(false, {}, [&](const std::string& l) { lines.push_back(l); });
    progress.report("assets", 0.5);
    EXPECT_TRUE(lines.empty());
}

}  // namespace
