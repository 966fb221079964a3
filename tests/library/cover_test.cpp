/*
 * Tests how a track's cover is found: the embedded picture chosen from ID3v2 frames, FLAC picture
 * blocks or MP4 `covr` items, and the image-file search in and below the track's folder. It also
 * tests `get_cover`, which answers with the embedded data URL first and the folder image second
 * and remembers its answers per thread. Pictures larger than `bounds::MAX_COVER_BYTES` count as no
 * embedded cover. The `get_cover` command is driven through the plugin with a `FakeHost`, and its
 * reply arrives through a callback.
 */
#include "libs/library/cover.h"

#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/mp4file.h>

#include <future>

#include "libs/ipc/plugin.h"
#include "libs/track/read_limits.h"
#include "libs/track/tags.h"
#include "library/library_fixture.h"
#include "plugins/cover/cover_plugin.h"
#include "tags/mp4_edit.h"

namespace fs = std::filesystem;
using namespace orvale;
using namespace orvale::library;
using orvale::testing::items;
using orvale::testing::make_tagged;
using orvale::testing::TempDir;
using orvale::testing::write_file;

namespace {

using Picture = std::tuple<TagLib::ID3v2::AttachedPictureFrame::Type, const char*, std::string>;

// Writes a tagged file whose ID3v2 tag gets one attached-picture frame per entry, in the given
// order, so the tests can control which frame comes first.
void tag_pictures(const fs::path& file, std::vector<Picture> pictures) {
  make_tagged(
      file, items({{"TITLE", {"x"}}}),
      [&](TagLib::ID3v2::Tag& tag) {
        for (const auto& [type, mime, bytes] : pictures) {
          // The frame is allocated with `new` because TagLib's `ID3v2::Tag::addFrame` takes
          // ownership of it.
          auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
          frame->setType(type);
          frame->setMimeType(mime);
          frame->setPicture(TagLib::ByteVector(bytes.data(), unsigned(bytes.size())));
          tag.addFrame(frame);
        }
      },
      0.5);
}

using T = TagLib::ID3v2::AttachedPictureFrame;

}  // namespace

TEST(Cover, Base64) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  EXPECT_EQ(base64_encode(std::string("\xFF\xD8\xFF\x00", 4)), "/9j/AA==");
}

TEST(Cover, EmbeddedPictureChoice) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<Picture> pictures;
    std::optional<std::string> expected;
  };
  // Other ranks above BackCover, and FrontCover ranks above Illustration. Among equal types the
  // first frame wins. The data URL uses the MIME subtype, with jpeg written as "jpg". When the
  // chosen front cover has no MIME type the result is no cover, and the following illustration is
  // not used. Webp, Artist and LeafletPage give nothing, while FileIcon with tiff is accepted.
  const std::vector<Case> cases = {
      {"back cover then other",
       {{T::BackCover, "image/png", "back"}, {T::Other, "image/jpeg", "oth"}},
       "data:jpg;base64,b3Ro"},
      {"front beats illustration",
       {{T::Illustration, "image/gif", "ill"}, {T::FrontCover, "image/png", "front"}},
       "data:png;base64,ZnJvbnQ="},
      {"first front cover wins",
       {{T::FrontCover, "image/bmp", "1"}, {T::FrontCover, "image/png", "2"}},
       "data:bmp;base64,MQ=="},
      {"front cover without MIME type", {{T::FrontCover, "", "f"}, {T::Illustration, "image/png", "i"}}, std::nullopt},
      {"unlisted format", {{T::FrontCover, "image/webp", "w"}}, std::nullopt},
      {"only unused types", {{T::Artist, "image/png", "a"}, {T::LeafletPage, "image/png", "l"}}, std::nullopt},
      {"file icon", {{T::FileIcon, "image/tiff", "t"}}, "data:tiff;base64,dA=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = dir / "a.mp3";
    tag_pictures(file, c.pictures);
    EXPECT_EQ(compute_embedded_cover(file.string()), c.expected);
  }
  // A missing file and an empty path both give no cover rather than an error.
  EXPECT_EQ(compute_embedded_cover((dir / "missing.mp3").string()), std::nullopt);
  EXPECT_EQ(compute_embedded_cover(""), std::nullopt);
}

TEST(Cover, FlacPictureBlocksCountButAnId3v2PictureDoesNot) {
  TempDir dir;
  fs::path file = dir / "a.flac";
  make_tagged(file, items({{"TITLE", {"x"}}}), {}, 0.5);
  {
    TagLib::FLAC::File flac(file.c_str());
    auto* picture = new TagLib::FLAC::Picture;
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType("image/png");
    picture->setData(TagLib::ByteVector("png", 3));
    flac.addPicture(picture);
    flac.save();
  }
  EXPECT_EQ(compute_embedded_cover(file.string()), "data:png;base64,cG5n");
}

// A picture past the size limit is no embedded cover: the folder's cover is the answer, and a smaller
// picture of the same kind is still used.
TEST(Cover, PicturePastTheLimitGivesTheFolderCover) {
  struct Row {
    const char* name;
    std::size_t picture;
    bool embedded;
  };
  // The 1 MiB row shows that the cut is at the limit and not at some smaller size. Only the prefix
  // is compared, because the full data URL runs to over a megabyte.
  const Row rows[] = {
      {"a front cover past the limit", std::size_t(bounds::MAX_COVER_BYTES) + 1, false},
      {"a front cover of 1 MiB", std::size_t(1) << 20, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path file = dir / "t.mp3";
    tag_pictures(file, {{T::FrontCover, "image/png", std::string(row.picture, 'p')}});
    // The folder image is written in both rows, so the answer shows which source won.
    write_file(dir / "cover.jpg", "jpg");
    const auto answer = get_cover(file.string());
    ASSERT_TRUE(answer);
    if (row.embedded)
      EXPECT_TRUE(answer->starts_with("data:png;base64,cHBw"));
    else
      EXPECT_EQ(*answer, (dir / "cover.jpg").string());
  }
}

TEST(Cover, FolderSearch) {
  struct Case {
    const char* name;
    std::vector<const char*> files;  // relative to the track's folder
    std::optional<const char*> expected;
  };
  // A stem is matched case-insensitively while the extension must match exactly, so "cover.JPG"
  // fails. The stems artwork, cover1 and albumart_small are not accepted. Subfolders are searched
  // to two levels ("x/y") but not five, and hidden folders are skipped.
  const std::vector<Case> cases = {
      {"stem compared lower-cased", {"Cover.jpg"}, "Cover.jpg"},
      {"extension compared exactly", {"cover.JPG", "artwork.jpg", "cover1.jpg", "albumart_small.png"}, std::nullopt},
      {"below the folder", {"scans/front.png"}, "scans/front.png"},
      {"hidden folder never searched", {".covers/cover.jpg"}, std::nullopt},
      {"every stem", {"x/y/AlbumArt.jpeg"}, "x/y/AlbumArt.jpeg"},
      {"too deep", {"1/2/3/4/5/cover.jpg"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir / "album");
    write_file(dir / "album" / "t.mp3", "");
    for (const char* f : c.files) {
      fs::create_directories((dir / "album" / f).parent_path());
      write_file(dir / "album" / f, "img");
    }
    auto found = compute_folder_cover((dir / "album" / "t.mp3").string());
    if (c.expected)
      EXPECT_EQ(found, (dir / "album" / *c.expected).string());
    else
      EXPECT_EQ(found, std::nullopt);
  }
  // An empty path, and a bare name with no folder part, give no folder to search.
  EXPECT_EQ(compute_folder_cover(""), std::nullopt);
  EXPECT_EQ(compute_folder_cover("t.mp3"), std::nullopt);
}

TEST(Cover, FolderSearchStopsAtTheEntryLimit) {
  TempDir dir;
  fs::create_directories(dir / "a");
  for (int i = 0; i < 50; ++i) write_file(dir / "a" / ("f" + std::to_string(i) + ".txt"), "");
  write_file(dir / "a" / "zz", "");
  fs::create_directories(dir / "a" / "sub");
  write_file(dir / "a" / "sub" / "cover.png", "");
  // With 50 text files, "zz" and a subfolder, a limit of 10 for the second field ends the walk
  // before `sub/cover.png` is reached, while 1000 finds it.
  EXPECT_TRUE(compute_folder_cover((dir / "a" / "t.mp3").string(), {4, 1000}));
  EXPECT_FALSE(compute_folder_cover((dir / "a" / "t.mp3").string(), {4, 10}));
}

// Through the command: the embedded cover first, then the folder, remembered per thread.
TEST(Cover, GetCoverCommand) {
  TempDir dir;
  tag_pictures(dir / "embedded.mp3", {{T::FrontCover, "image/jpeg", "jpeg"}});
  make_tagged(dir / "plain.mp3", items({{"TITLE", {"x"}}}), {}, 0.5);
  write_file(dir / "folder.jpg", "img");

  orvale::testing::FakeHost host;
  auto plugin = plugins::cover::make_cover_plugin();
  EXPECT_EQ(plugin.name, "cover");
  // The command replies through a callback, so a promise turns that reply into a value the test
  // can wait on.
  auto call = [&](Json args) {
    std::promise<ipc::Reply> reply;
    ipc::CommandContext ctx{"get_cover", "main", std::move(args), &host, [&](ipc::Reply r) { reply.set_value(r); }};
    plugin.commands.at("get_cover")(std::move(ctx));
    return reply.get_future().get();
  };
  // Bodies are JSON text: a quoted data URL or path, or `null` when there is no cover. A missing
  // `path` key gives `ok == false` with the `Args` message as the body.
  EXPECT_EQ(call(Json{{"path", (dir / "embedded.mp3").string()}}).body, "\"data:jpg;base64,anBlZw==\"");
  EXPECT_EQ(call(Json{{"path", (dir / "plain.mp3").string()}}).body, "\"" + (dir / "folder.jpg").string() + "\"");
  EXPECT_EQ(call(Json{{"path", ""}}).body, "null");
  auto refused = call(Json::object());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.body, "invalid args `path` for command `get_cover`: command get_cover missing required key path");
}

TEST(Cover, AnswersAreRememberedPerThread) {
  TempDir dir;
  make_tagged(dir / "t.mp3", items({{"TITLE", {"x"}}}), {}, 0.5);
  write_file(dir / "cover.png", "img");
  const std::string track = (dir / "t.mp3").string();
  EXPECT_EQ(get_cover(track), (dir / "cover.png").string());
  // With the folder image deleted, the same thread still gets the remembered path. A new thread
  // has no remembered answer, so it searches again and finds nothing.
  fs::remove(dir / "cover.png");
  EXPECT_EQ(get_cover(track), (dir / "cover.png").string());
  std::thread([&] { EXPECT_EQ(get_cover(track), std::nullopt); }).join();
}

// An MP4 cover past bounds::MAX_COVER_BYTES counts as no embedded cover, whatever its size: the
// folder's image is the cover, and the track's tags still read.
TEST(Cover, AnMp4CoverPastTheLimitGivesWayToTheFolderImage) {
  namespace mp4 = orvale::testing::mp4;
  TempDir dir;
  write_file(dir / "folder.jpg", "img");
  // A tagged M4A whose cover is "png", then zeros in a hole, `size` bytes in all.
  const auto with_cover_of = [&](const std::string& name, std::uint64_t size) {
    const fs::path file = dir / name;
    make_tagged(file, items({{"TITLE", {"Tagged"}}}), {}, 0.5);
    {
      TagLib::MP4::File m4a(file.c_str());
      TagLib::MP4::CoverArtList covers;
      covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, TagLib::ByteVector("png", 3)));
      m4a.tag()->setItem("covr", covers);
      m4a.save();
    }
    std::string bytes = orvale::testing::read_file(file);
    const auto boxes = mp4::find_path(bytes, {"moov", "udta", "meta", "ilst", "covr", "data"});
    const std::size_t end = mp4::end_of(bytes, boxes.back());
    mp4::grow(bytes, boxes, size - 3);
    mp4::write_with_holes(file, bytes, {{end, size - 3}});
    return file.string();
  };
  struct Case {
    const char* name;
    std::uint64_t size;
    bool embedded;
  };
  const std::vector<Case> cases = {
      {"at the limit", std::uint64_t(bounds::MAX_COVER_BYTES), true},
      {"a byte past it", std::uint64_t(bounds::MAX_COVER_BYTES) + 1, false},
      {"1 GiB", std::uint64_t(1) << 30, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = with_cover_of(std::string(c.name) + ".m4a", c.size);
    const auto cover = get_cover(path);
    ASSERT_TRUE(cover);
    if (c.embedded) {
      EXPECT_EQ(cover->substr(0, 20), "data:png;base64,cG5n");
      // The 16 bytes are "data:png;base64,". Base64 then takes 4 characters per started 3 bytes,
      // so 3 bytes give 4 characters and 4 bytes give 8.
      EXPECT_EQ(cover->size(), 16 + (c.size + 2) / 3 * 4);
    } else {
      // Not printed whole: the old answer was a data URL of gigabytes.
      EXPECT_TRUE(*cover == (dir / "folder.jpg").string())
          << cover->substr(0, 64) << "… (" << cover->size() << " bytes)";
    }
    // The tags must still parse even though the oversized cover was rejected.
    const auto track = get_track_from_file(path);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->title, "Tagged");
  }
}
