// scripts/install-deps with stand-ins for dpkg-query, apt-get and sudo on
// PATH: which packages count as present (either of busybox and
// busybox-static), that a plan which removes a package installs nothing,
// that the real install can remove nothing and waits for a held lock, and
// that a held package-lists lock is waited for. No package is touched.
#include <gtest/gtest.h>

#include <string>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"

namespace {

// dpkg-query -W -f='${Status}' NAME: installed when NAME is a line of
// $FAKE/installed. apt-get: logs its arguments to $FAKE/log; "update" fails
// with a held lock while $FAKE/locked has lines left (one is used up per
// call); "-s install" prints $FAKE/plan.
const char kDpkgQuery[] = R"(#!/bin/sh
for a; do name=$a; done
if grep -qx "$name" "$FAKE/installed"; then printf 'install ok installed'; exit 0; fi
printf 'unknown ok not-installed'; exit 1
)";
const char kAptGet[] = R"sh(#!/bin/sh
echo "apt-get $*" >> "$FAKE/log"
case " $* " in
  *" update "*)
    if [ -s "$FAKE/locked" ]; then
      sed -i 1d "$FAKE/locked"
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
      exit 100
    fi ;;
  *" -s "*) cat "$FAKE/plan" ;;
esac
exit 0
)sh";
const char kSudo[] = "#!/bin/sh\nexec \"$@\"\n";

// Every package the script wants, as installed, but busybox-static in
// place of busybox.
std::string everyPackage() {
  const std::string script = kvtest::read_file(std::string(KV_TEST_SOURCE_DIR) + "/scripts/install-deps");
  const size_t from = script.find("PKGS=(") + 6, to = script.find(')', from);
  std::string list = script.substr(from, to - from), out;
  for (char &c : list)
    if (c == '"') c = ' ';
  size_t at = 0;
  while ((at = list.find_first_not_of(" \n", at)) != std::string::npos) {
    const size_t end = list.find_first_of(" \n", at);
    std::string name = list.substr(at, end - at);
    if (name == "busybox|busybox-static") name = "busybox-static";
    out += name + "\n";
    at = end;
  }
  return out;
}

struct run_t {
  kvtest::run_result_t r;
  std::string log;
};

run_t runScript(const std::string &dir, const std::string &installed, const std::string &plan,
                const std::vector<std::string> &args = {}, const std::string &locked = "") {
  kvtest::write_file(dir + "/installed", installed);
  kvtest::write_file(dir + "/plan", plan);
  kvtest::write_file(dir + "/locked", locked);
  kvtest::write_file(dir + "/log", "");
  std::vector<std::string> argv = {"timeout", "-s", "KILL", "60", std::string(KV_TEST_SOURCE_DIR) + "/scripts/install-deps"};
  argv.insert(argv.end(), args.begin(), args.end());
  run_t t;
  t.r = kvtest::run_process(argv, "", dir, {"FAKE=" + dir, "PATH=" + dir + "/bin:/usr/bin:/bin"});
  t.log = kvtest::read_file(dir + "/log");
  return t;
}

struct InstallDeps : ::testing::Test {
  void SetUp() override {
    dir = kvtest::make_temp_dir("install_deps");
    kvtest::shell_output("mkdir -p '" + dir + "/bin'");
    kvtest::write_file(dir + "/bin/dpkg-query", kDpkgQuery);
    kvtest::write_file(dir + "/bin/apt-get", kAptGet);
    kvtest::write_file(dir + "/bin/sudo", kSudo);
    kvtest::shell_output("chmod +x '" + dir + "'/bin/*");
    all = everyPackage();
    ASSERT_EQ(all.rfind("cmake\n", 0), 0u) << all;
    ASSERT_NE(all.find("busybox-static\n"), std::string::npos) << all;
  }
  // all without the line "name".
  std::string without(const std::string &name) const {
    std::string s = "\n" + all;
    const size_t at = s.find("\n" + name + "\n");
    if (at != std::string::npos) s.erase(at, name.size() + 1);
    return s.substr(1);
  }
  std::string dir, all;
};

TEST_F(InstallDeps, EitherBusyboxServesAndNothingPresentIsInstalledAgain) {
  const struct {
    const char *label;
    std::string installed;
    int check_exit;
    const char *missing;  // in --check's line
  } cases[] = {
      {"busybox-static in place of busybox", all, 0, ""},
      {"busybox itself", without("busybox-static") + "busybox\n", 0, ""},
      {"neither", without("busybox-static"), 1, "install-deps: missing: busybox\n"},
      {"curl missing", without("curl"), 1, "install-deps: missing: curl\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    run_t t = runScript(dir, c.installed, "", {"--check"});
    EXPECT_EQ(t.r.exit_code, c.check_exit) << t.r.out << t.r.err;
    EXPECT_EQ(t.r.out, c.missing);
    EXPECT_EQ(t.log, "") << "--check runs no apt";
    if (c.check_exit == 0) {
      t = runScript(dir, c.installed, "");
      EXPECT_EQ(t.r.exit_code, 0) << t.r.out << t.r.err;
      EXPECT_EQ(t.r.out, "");
      EXPECT_EQ(t.log, "") << "nothing to install, no apt call";
    }
  }
}

TEST_F(InstallDeps, APlanThatRemovesAPackageInstallsNothing) {
  const std::string plan =
      "Reading package lists...\nRemv busybox-static [1:1.35.0-4+b3]\nRemv foo [1.0]\n"
      "Inst busybox (1:1.35.0-4+b3 Debian:12.9/stable [amd64])\nConf busybox (1:1.35.0-4+b3 Debian:12.9/stable [amd64])\n";
  const run_t t = runScript(dir, without("curl"), plan);
  EXPECT_EQ(t.r.exit_code, 1) << t.r.out << t.r.err;
  EXPECT_NE(t.r.err.find("install-deps: installing curl would remove busybox-static foo; nothing was installed.\n"),
            std::string::npos)
      << t.r.err;
  EXPECT_NE(t.log.find("apt-get -o DPkg::Lock::Timeout=600 -s install --no-install-recommends curl\n"),
            std::string::npos)
      << t.log;
  EXPECT_EQ(t.log.find(" install -y"), std::string::npos) << t.log;
}

TEST_F(InstallDeps, ACleanPlanInstallsWithoutRemovingAndWaitsForTheLock) {
  const std::string plan = "Inst curl (7.88.1-10+deb12u8 Debian:12.9/stable [amd64])\nConf curl (7.88.1)\n";
  // The package lists' lock is held for the first two tries.
  const run_t t = runScript(dir, without("curl"), plan, {}, "1\n2\n");
  EXPECT_EQ(t.r.exit_code, 0) << t.r.out << t.r.err;
  EXPECT_NE(t.r.out.find("install-deps: installing curl\n"), std::string::npos) << t.r.out;
  EXPECT_NE(t.r.out.find("waiting up to 10 minutes"), std::string::npos) << t.r.out;
  EXPECT_EQ(kvtest::count_of(t.log, "apt-get -o DPkg::Lock::Timeout=600 update -qq\n"), 3u) << t.log;
  EXPECT_NE(t.log.find("apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends --no-remove curl\n"),
            std::string::npos)
      << t.log;
  // A failure other than the lock is not retried.
  kvtest::write_file(dir + "/bin/apt-get", "#!/bin/sh\necho \"apt-get $*\" >> \"$FAKE/log\"\necho 'E: no network' >&2\nexit 100\n");
  const run_t u = runScript(dir, without("curl"), plan);
  EXPECT_EQ(u.r.exit_code, 1);
  EXPECT_NE(u.r.err.find("E: no network\ninstall-deps: apt-get update failed; nothing was installed\n"),
            std::string::npos)
      << u.r.err;
  EXPECT_EQ(kvtest::count_of(u.log, "\n"), 1u) << u.log;
}

}  // namespace
