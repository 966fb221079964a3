#include "plugins/db/library_commands.h"

namespace orvale::plugins::db {

void add_library_commands(orvale::ipc::Plugin& plugin) {}

}  // namespace orvale::plugins::db
