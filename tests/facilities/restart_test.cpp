// The restart command: the new run is the program file at the path this run was started from, and the
// running-instance lock goes to it only once it runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "libs/instance/single_instance.h"
#include "shell/facilities/facilities.h"
#include "shell/shell.h"
#include "support/temp_folder.h"

namespace orvale::shell {
namespace {

namespace fs = std::filesystem;

struct Runtime : orvale::testing::TempFolder {
  Runtime() : TempFolder("orvale-restart") {}
};

TEST(Restart, ANewRunThatCannotStartLeavesThisRunTheOneInstance) {
  Runtime runtime;
  const std::string identifier = "org.orvale.restart-test";
  instance::Options options;
  options.runtime_dir = runtime.path;
  auto claim = instance::try_become_primary(identifier, {{"orvale"}, "/"}, options);
  ASSERT_TRUE(claim) << claim.error().display();
  ASSERT_FALSE(claim->handed_over());
  std::atomic<int> handed_over{0};
  claim->primary->listen([&](instance::Handover, instance::WaitingLaunch launch) {
    ++handed_over;  // before the receipt, which ends the launch's wait
    launch.confirm();
  });

  AppContext context;
  context.product_name = "Orvale";
  context.identifier = identifier;
  Shell shell(context, PluginRegistry{}, ShellOptions{});  // the restart saves the window states through it
  std::string file;
  std::vector<std::string> argv, environment;
  // Started as "orvale song.mp3" and found at /opt/orvale/orvale; the running image's own file (this
  // test's) is elsewhere, as it is once an upgrade has replaced the program file.
  ipc::Plugin plugin = make_process_plugin(
      {"/opt/orvale/orvale", {"orvale", "song.mp3"}},
      [&](const std::string& f, const std::vector<std::string>& a,
          const std::vector<std::string>& env) -> Result<void> {
        file = f;
        argv = a;
        environment = env;
        return AppError::host("Failed to execute child process “/opt/orvale/orvale” (No such file or directory)");
      });

  std::promise<ipc::Reply> answered;
  ipc::CommandContext ctx;
  ctx.command = "restart";
  ctx.window_label = "main";
  ctx.host = &shell.host();
  ctx.respond = [&](ipc::Reply reply) { answered.set_value(std::move(reply)); };
  plugin.commands.at("restart")(std::move(ctx));
  auto reply = answered.get_future().get();
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "Failed to execute child process “/opt/orvale/orvale” (No such file or directory)");
  // the new run is the program file at the path this run was started from, with its arguments
  EXPECT_EQ(file, "/opt/orvale/orvale");
  EXPECT_EQ(argv, (std::vector<std::string>{"orvale", "song.mp3"}));
  // the new run would have waited for this one to end
  const std::string restarted_from = std::string(instance::kRestartedFromVariable) + "=" + std::to_string(::getpid());
  EXPECT_NE(std::find(environment.begin(), environment.end(), restarted_from), environment.end());

  // The next launch hands over to this run instead of becoming a second instance on the same storage.
  options.connect_timeout = std::chrono::milliseconds(10000);
  auto later = instance::try_become_primary(identifier, {{"orvale", "song.mp3"}, "/"}, options);
  ASSERT_TRUE(later) << later.error().display();
  EXPECT_TRUE(later->handed_over());
  EXPECT_EQ(handed_over.load(), 1);
  claim->primary->release();
}

}  // namespace
}  // namespace orvale::shell
