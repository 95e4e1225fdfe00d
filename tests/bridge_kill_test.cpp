// Two bridges on one output directory, killed with SIGKILL at random
// moments and started again: sometimes the bridge alone (its runner goes on
// and finishes the file), sometimes the bridge with every process it started
// (the runner and the submission command die with it).  A fast stand-in
// submission command notes every call.  At the end every file is in sent/
// and was submitted exactly once, or is in failed/ with the reason that the
// server may have it, after at most one submission; none is lost, none is
// left behind, none is sent twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/bridge_support.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::Station;

constexpr int kFiles = 80;
constexpr int kKills = 30;

// The process and everything below it, read from /proc before any is killed.
void CollectTree(pid_t pid, std::vector<pid_t>& tree) {
  tree.push_back(pid);
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child = 0; children >> child;) CollectTree(child, tree);
}

std::string Name(int i) {
  std::ostringstream name;
  name << "F" << std::setw(3) << std::setfill('0') << i;
  return name.str();
}

TEST(BridgeKilled, TwoBridgesKilledAtRandomSubmitEachFileOnceOrSetItAside) {
  Station station;
  harness::TempDir scratch;
  const fs::path record = scratch / "record";
  // A little time in the command widens the window in which a kill finds it running.
  const fs::path standIn =
      bridge_test::WriteStandIn(scratch.path(), "standin", record, "sleep 0.00$(( $$ % 9 ))\necho 'request id is 1'");
  for (int i = 0; i < kFiles; ++i)
    station.Hand(std::to_string(10000000 + i) + ".FAX", "0221 " + std::to_string(i), Name(i));

  std::vector<std::string> args = station.Args();
  args.insert(args.end(),
              {"--settle", "0", "--retry-after", "1", "--command", standIn.string() + " {name} {number} {file}"});
  std::unique_ptr<bridge_test::Bridge> bridges[2];
  int started = 0;
  const auto start = [&](int k) {
    bridges[k] = std::make_unique<bridge_test::Bridge>(scratch / ("bridge" + std::to_string(started++) + ".log"), args);
  };
  start(0);
  start(1);

  std::mt19937 random(20261222);
  int wholeTrees = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    const int k = static_cast<int>(random() % 2);
    std::vector<pid_t> victims;
    if (random() % 2 == 0) {
      CollectTree(bridges[k]->pid(), victims);
      ++wholeTrees;
    } else {
      victims.push_back(bridges[k]->pid());
    }
    for (const pid_t pid : victims) ::kill(pid, SIGKILL);
    EXPECT_EQ(bridges[k]->Wait().status, 128 + SIGKILL);
    start(k);
  }
  // Runners of killed bridges finish on their own; then the last bridges
  // are stopped and one more run takes what is left.
  for (auto& bridge : bridges) {
    ASSERT_TRUE(bridge_test::WaitUntil([&] { return bridge->Log().find("watching") != std::string::npos; }));
    EXPECT_EQ(bridge->Stop(SIGTERM).status, 0);
  }
  // "[/]tmp/..." finds the runners (their command line names the stand-in)
  // but not the shell that asks.
  const std::string pattern = "[" + standIn.string().substr(0, 1) + "]" + standIn.string().substr(1);
  ASSERT_TRUE(bridge_test::WaitUntil([&] { return system(("pgrep -f '" + pattern + "' >/dev/null").c_str()) != 0; }));
  std::vector<std::string> once = args;
  once.push_back("--once");
  const bridge_test::Ended last = bridge_test::RunBridge(scratch.path(), once);
  EXPECT_TRUE(last.status == 0 || last.status == 1) << last.log;

  std::map<std::string, int> submitted;
  for (const auto& line : bridge_test::Lines(record)) ++submitted[line.substr(0, line.find('|'))];
  std::map<std::string, std::string> where;  // short name -> folder
  for (const char* folder : {"", "work", "sent", "failed"}) {
    for (const auto& file : station.Files(folder)) {
      if (fs::path(file).extension() != ".FAX") continue;
      const std::string bytes = harness::ReadFile((folder[0] ? station.out() / folder : station.out()) / file);
      const std::string name = bytes.substr(bytes.find("@@NAME ") + 7, 4);
      EXPECT_EQ(where.count(name), 0u) << name << " is in " << where[name] << " and in " << folder;
      where[name] = folder;
    }
  }
  int sent = 0, failed = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = Name(i);
    SCOPED_TRACE(name);
    ASSERT_TRUE(where.count(name)) << "the file is lost";
    EXPECT_LE(submitted[name], 1) << "submitted twice";
    if (where[name] == "sent") {
      EXPECT_EQ(submitted[name], 1);
      ++sent;
    } else {
      EXPECT_EQ(where[name], "failed") << "left in out/" << where[name];
      ++failed;
    }
  }
  for (const auto& file : station.Files("failed")) {
    if (fs::path(file).extension() != ".log") continue;
    EXPECT_NE(harness::ReadFile(station.out() / "failed" / file).find("may have the job"), std::string::npos) << file;
  }
  std::cout << kKills << " kills (" << wholeTrees << " with every process of the bridge): " << sent << " sent, "
            << failed << " set aside\n";
}

}  // namespace
