// The extension a save dialog's answer takes when the name chosen has none.
#include <gtest/gtest.h>

#include "shell/facilities/rules/save_name.h"

namespace orvale::shell::rules {
namespace {

TEST(SaveName, AddsTheFiltersExtensionToANameWithoutOne) {
  struct Case {
    const char* chosen;
    const char* saved;
  };
  const Case cases[] = {
      {"/home/u/summer mix", "/home/u/summer mix.m3u"},
      {"/home/u/summer mix.m3u", "/home/u/summer mix.m3u"},
      {"/home/u/Summer.M3U", "/home/u/Summer.M3U"},        // an extension in another case is one
      {"/home/u/summer.mix", "/home/u/summer.mix"},        // any extension is the user's choice
      {"/home/u/mix.", "/home/u/mix.m3u"},                 // a trailing dot: only the extension added
      {"/home/u/.mix", "/home/u/.mix.m3u"},                // a hidden file's name, no extension
      {"/home/u.d/mix", "/home/u.d/mix.m3u"},              // a dot in a folder's name is not the file's
      {"/home/u/caf\xe9 mix", "/home/u/caf\xe9 mix.m3u"},  // not UTF-8: the bytes decide
      {"/home/u/caf\xe9.m3u", "/home/u/caf\xe9.m3u"},
      {"mix", "mix.m3u"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_extension_if_none(c.chosen, "m3u"), c.saved) << c.chosen;
}

TEST(SaveName, LeavesAPathWithoutAFileNameAlone) {
  EXPECT_EQ(with_extension_if_none("/home/u/", "m3u"), "/home/u/");
  EXPECT_EQ(with_extension_if_none("/home/u/mix", ""), "/home/u/mix");
}

}  // namespace
}  // namespace orvale::shell::rules
