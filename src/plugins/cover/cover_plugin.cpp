#include "plugins/cover/cover_plugin.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <memory>
#include <mutex>

#include "libs/library/cover.h"

namespace orvale::plugins::cover {
namespace {

// Lookups read files and walk folders; they run on threads of their own, so the async runtime's
// workers stay free for other commands. These threads live for the whole run, and with them the
// per-thread tables of remembered answers.
boost::asio::thread_pool& lookup_pool() {
  static boost::asio::thread_pool pool(4);
  return pool;
}

// The journal the lookups read embedded pictures through, made at the first lookup (which takes over
// what ended runs left) and kept while lookups may run. The program ends without destroying it, so it
// is closed on the way out (ReadJournal::close): its file does not outlive a normal end.
class CoverJournal {
 public:
  explicit CoverJournal(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ReadJournal* get() {
    if (folder_.empty()) return nullptr;
    std::call_once(made_,
                   [this] { journal_ = std::make_unique<ReadJournal>(TagReads{folder_}, library::COVER_READ_SLOTS); });
    return journal_.get();
  }
  // From now on no lookup reads a file, and none makes the journal.
  void close() {
    closing_ = true;
    std::call_once(made_, [] {});  // returns once a journal being made is complete
    if (journal_) journal_->close();
  }
  bool closing() const { return closing_; }

 private:
  std::filesystem::path folder_;
  std::once_flag made_;
  std::unique_ptr<ReadJournal> journal_;
  std::atomic<bool> closing_{false};
};

}  // namespace

ipc::Plugin make_cover_plugin(std::filesystem::path journal_folder) {
  ipc::Plugin plugin;
  plugin.name = "cover";
  auto journal = std::make_shared<CoverJournal>(std::move(journal_folder));
  plugin.commands["get_cover"] = [journal](ipc::CommandContext ctx) {
    std::string path;
    try {
      path = ctx.arguments().required<std::string>("path");
    } catch (const ipc::InvalidArgs& e) {
      ctx.respond(ipc::Reply::error(e.what()));
      return;
    }
    boost::asio::post(lookup_pool(), [journal, path = std::move(path), respond = std::move(ctx.respond)] {
      // The program is ending: nobody waits for the answer. Asked again after the journal is taken, as a
      // close meanwhile leaves none to take, and the file is not read without one.
      ReadJournal* reads = journal->closing() ? nullptr : journal->get();
      auto cover = journal->closing() ? std::nullopt : library::get_cover(path, reads);
      respond(cover ? ipc::Reply::value(Json(*cover)) : ipc::Reply::null());
    });
  };
  plugin.on_exit = [journal](ipc::Host&) { journal->close(); };
  return plugin;
}

}  // namespace orvale::plugins::cover
