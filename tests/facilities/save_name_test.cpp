// The name a save dialog's answer is saved under: one ending in the filter's extension.
#include <gtest/gtest.h>

#include "shell/facilities/rules/save_name.h"

namespace orvale::shell::rules {
namespace {

TEST(SaveName, EndsEveryNameInTheFiltersExtension) {
  struct Case {
    const char* chosen;
    const char* saved;
  };
  const Case cases[] = {
      {"/home/u/summer mix", "/home/u/summer mix.m3u"},
      {"/home/u/summer mix.m3u", "/home/u/summer mix.m3u"},
      {"/home/u/Summer.M3U", "/home/u/Summer.m3u"},  // the extension meant, in the case the scan reads
      {"/home/u/Summer.m3U", "/home/u/Summer.m3u"},
      {"/home/u/summer.mix", "/home/u/summer.mix.m3u"},  // a dot is part of the name
      {"/home/u/Best of Vol. 2", "/home/u/Best of Vol. 2.m3u"},
      {"/home/u/Mix 2024.06.01", "/home/u/Mix 2024.06.01.m3u"},
      {"/home/u/Dr. Dre essentials", "/home/u/Dr. Dre essentials.m3u"},
      {"/home/u/mix.mp3", "/home/u/mix.mp3.m3u"},
      {"/home/u/mix.m3u8", "/home/u/mix.m3u8.m3u"},
      {"/home/u/mix.m3u.bak", "/home/u/mix.m3u.bak.m3u"},
      {"/home/u/mixm3u", "/home/u/mixm3u.m3u"},
      {"/home/u/mix.", "/home/u/mix..m3u"},                // the name typed is the name imported: "mix."
      {"/home/u/.mix", "/home/u/.mix.m3u"},                // a hidden file's name, no extension
      {"/home/u/.m3u", "/home/u/.m3u.m3u"},                // likewise
      {"/home/u/..m3u", "/home/u/..m3u"},                  // hidden, and its last dot not its first: it has one
      {"/home/u.m3u/mix", "/home/u.m3u/mix.m3u"},          // a folder's name is not the file's
      {"/home/u/caf\xe9 mix", "/home/u/caf\xe9 mix.m3u"},  // not UTF-8: the bytes decide
      {"/home/u/caf\xe9.M3U", "/home/u/caf\xe9.m3u"},
      {"mix", "mix.m3u"},
      {"MIX.M3U", "MIX.m3u"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_extension(c.chosen, "m3u"), c.saved) << c.chosen;
}

TEST(SaveName, LeavesAPathWithoutAFileNameAlone) {
  EXPECT_EQ(with_extension("/home/u/", "m3u"), "/home/u/");
  EXPECT_EQ(with_extension("/home/u/mix", ""), "/home/u/mix");
}

}  // namespace
}  // namespace orvale::shell::rules
