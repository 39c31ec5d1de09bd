// Static files: which paths are static, how they map into the content folder, and that
// no path reaches outside it.
#include "host/StaticFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/HttpDate.h"

namespace appweb::host {
namespace {

namespace fs = std::filesystem;

// A content folder beside a secret file, with symlinks in and out.
class HostStaticFiles : public ::testing::Test {
 protected:
  // The folder is named per process and rebuilt from scratch. Inside it are out.txt and up,
  // symlinks that lead out of wwwroot; in.js, a symlink that stays inside; and wwwroot2, whose
  // name begins with "wwwroot", so a plain string-prefix test would wrongly accept it.
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("appweb-static-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_ / "wwwroot" / "js");
    fs::create_directories(base_ / "wwwroot" / ".hidden");
    Write(base_ / "secret.txt", "secret");
    Write(base_ / "wwwroot" / "index.html", "<p>hi</p>");
    Write(base_ / "wwwroot" / "js" / "app.js", "var x;");
    Write(base_ / "wwwroot" / "a b.txt", "blank");
    Write(base_ / "wwwroot" / ".hidden" / "x.txt", "hidden");
    fs::create_symlink(base_ / "secret.txt", base_ / "wwwroot" / "out.txt");
    fs::create_symlink(base_, base_ / "wwwroot" / "up");
    fs::create_symlink(base_ / "wwwroot" / "js" / "app.js", base_ / "wwwroot" / "in.js");
    fs::create_directories(base_ / "wwwroot2");
    Write(base_ / "wwwroot2" / "x.txt", "sibling");
    // The root is canonical so that it compares equal to canonical results even when the temporary
    // directory itself sits behind a symlink.
    root_ = fs::canonical(base_ / "wwwroot");
  }
  void TearDown() override { fs::remove_all(base_); }
  // The temporary ofstream is flushed and closed at the end of the expression.
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

  fs::path base_, root_;
};

TEST_F(HostStaticFiles, PathsResolveInsideTheFolderOnly) {
  struct Case {
    const char* path;
    const char* file;  // relative to wwwroot; nullptr: not found
  };
  // Percent-escapes of ordinary characters decode and are accepted. Refused forms include dot
  // segments, whether raw or escaped; escaped slashes and backslashes; NUL; empty or "." segments;
  // symlinks that leave the root; dot-folders; malformed escapes; paths without a leading "/"; and
  // folders.
  const Case cases[] = {
      {"/index.html", "index.html"},
      {"/js/app.js", "js/app.js"},
      {"/js/app%2Ejs", "js/app.js"},
      {"/a%20b.txt", "a b.txt"},
      {"/in.js", "js/app.js"},               // a symlink that stays inside
      {"/missing.html", nullptr},
      {"/js", nullptr},                      // a folder
      {"/../secret.txt", nullptr},
      {"/js/../../secret.txt", nullptr},
      {"/%2e%2e/secret.txt", nullptr},
      {"/%2E%2E/secret.txt", nullptr},
      {"/.%2e/secret.txt", nullptr},
      {"/js%2f..%2f..%2fsecret.txt", nullptr},
      {"/..%5csecret.txt", nullptr},
      {"/..\\secret.txt", nullptr},
      {"/js/app.js%00.html", nullptr},
      {"/%2fetc%2fpasswd", nullptr},
      {"//etc/passwd", nullptr},
      {"/./index.html", nullptr},
      {"/js//app.js", nullptr},
      {"/out.txt", nullptr},                 // a symlink that leaves
      {"/up/secret.txt", nullptr},           // through a symlinked folder
      {"/../wwwroot2/x.txt", nullptr},       // a sibling whose name starts like the root
      {"/.hidden/x.txt", nullptr},
      {"/%zz.txt", nullptr},
      {"/%2.txt", nullptr},
      {"index.html", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto found = ResolveStaticPath(root_, c.path);
    if (c.file == nullptr) {
      EXPECT_FALSE(found.has_value());
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, fs::canonical(root_ / c.file));
    }
  }
}

TEST_F(HostStaticFiles, KnownTypesAreStaticOthersGoToTheSession) {
  EXPECT_EQ(StaticContentType("/js/tessera.js"), "application/x-javascript");
  // Extensions match regardless of case; an unknown type gives an empty string.
  EXPECT_EQ(StaticContentType("/css/app.CSS"), "text/css");
  EXPECT_EQ(StaticContentType("/images/logo.jpg"), "image/jpeg");
  EXPECT_EQ(StaticContentType("/images/blob.png"), "image/png");
  EXPECT_EQ(StaticContentType("/favicon.ico"), "image/x-icon");
  EXPECT_EQ(StaticContentType("/x.json?y=1"), "");  // the query is not part of the path
  // Each of these paths is not static, so it is left to the session.
  for (const char* p : {"/", "/rest/customers", "/$/Start", "/Northwind.db", "/appweb", "/x.exe"}) {
    EXPECT_FALSE(IsStaticPath(p)) << p;
  }
}

TEST_F(HostStaticFiles, RepliesCarryTypeAndDateAnd304WhenCurrent) {
  // An empty If-Modified-Since gives 200 with the body, the type, and Last-Modified as the only
  // header.
  const auto ok = ServeStaticFile(root_, "/js/app.js", "");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "var x;");
  EXPECT_EQ(ok.contentType, "application/x-javascript");
  ASSERT_EQ(ok.headers.size(), 1u);
  EXPECT_EQ(ok.headers[0].first, "Last-Modified");
  // Parsing Last-Modified back into a time_t provides the base for the conditional requests below.
  const std::time_t modified = *ParseHttpDate(ok.headers[0].second);

  // A date at or after the modification gives 304. A date one second earlier, or one that cannot
  // be parsed, gives 200. An escaping path or a missing root gives 404.
  EXPECT_EQ(ServeStaticFile(root_, "/js/app.js", FormatHttpDate(modified)).status, 304);
  EXPECT_EQ(ServeStaticFile(root_, "/js/app.js", FormatHttpDate(modified + 3600)).status, 304);
  EXPECT_EQ(ServeStaticFile(root_, "/js/app.js", FormatHttpDate(modified - 1)).status, 200);
  EXPECT_EQ(ServeStaticFile(root_, "/js/app.js", "yesterday").status, 200);
  EXPECT_EQ(ServeStaticFile(root_, "/../secret.txt", "").status, 404);
  EXPECT_EQ(ServeStaticFile(root_ / "nothing", "/js/app.js", "").status, 404);
}

TEST(HostHttpDate, ThreeFormsInOneOut) {
  // 784111777 seconds after the epoch is 06 Nov 1994 08:49:37 UTC. That instant is parsed from the
  // RFC 1123 form, the RFC 850 form with a two-digit year, and the asctime form, and it is always
  // formatted as RFC 1123.
  EXPECT_EQ(FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParseHttpDate("Sun Nov  6 08:49:37 1994"), 784111777);
  for (const char* bad : {"", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Foo 1994 08:49:37 GMT",
                          "Sun, 32 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
                          "Sun, 06 Nov 1994 08:49:37 GMT trailing"}) {
    // The refused inputs are an empty string, a missing "GMT", an unknown month, day 32, hour 25
    // and trailing text.
    EXPECT_FALSE(ParseHttpDate(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace appweb::host
