// The page's two services beside the grid's: the schema as JSON with a count on
// request, and the row view with its values read again in full, pictures by their
// first bytes with the OLE wrapper taken off.
#include <gtest/gtest.h>

#include <string>

#include "db/DbError.h"
#include "db/SessionAgent.h"
#include "services/Content.h"
#include "services/ContentRowView.h"
#include "services/ContentSchema.h"
#include "services/OleObject.h"
#include "DbTestSupport.h"
#include "ServiceTestSupport.h"

namespace appweb::services {
namespace {

using namespace std::string_literals;

TEST(OleObject, PicturesAreKnownByTheirFirstBytesOnly) {
  const std::string bmpHeader = "BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00"s;
  const struct {
    std::string bytes;
    std::string_view media;
  } cases[] = {
      {"\x89PNG\r\n\x1A\n\x00\x00"s, "image/png"},
      {"\xFF\xD8\xFF\xE0 JFIF"s, "image/jpeg"},
      {"GIF89a..."s, "image/gif"},
      {"GIF87a..."s, "image/gif"},
      {bmpHeader, "image/bmp"},
      {"BM plain text that starts like a bitmap"s, ""},
      {"<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>"s, ""},
      {"<html><script>alert(1)</script>"s, ""},
      {"%PDF-1.4"s, ""},
      {""s, ""},
      {"\x89PNG"s, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PictureMediaType(c.bytes), c.media) << c.bytes;
}

// An Access OLE Object around native data, as Access writes it: its header, then an
// OLE 1.0 embedded object of class "PBrush".
std::string Wrapped(std::string_view native, std::uint32_t declaredSize) {
  const auto u16 = [](std::uint32_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; };
  const auto u32 = [&](std::uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); };
  std::string header = u16(0x1C15) + u16(20) + u16(2) + u16(0) + u16(0) + u16(0) + u16(0) +
                       u32(0xFFFFFFFF) + u16(0);
  return header + u32(0x0501) + u32(2) + u32(7) + std::string("PBrush\0", 7) + u32(0) + u32(0) +
         u32(declaredSize) + std::string(native);
}

TEST(OleObject, TheWrapperComesOffWhenItHoldsTogether) {
  const std::string png = "\x89PNG\r\n\x1A\n-picture-"s;
  EXPECT_EQ(UnwrapOleObject(Wrapped(png, static_cast<std::uint32_t>(png.size()))), png);
  // A native size past the end is cut to what is there.
  EXPECT_EQ(UnwrapOleObject(Wrapped(png, 1u << 30)), png);
  // Trailing bytes after the native data are not part of it.
  EXPECT_EQ(UnwrapOleObject(Wrapped(png + "tail", static_cast<std::uint32_t>(png.size()))), png);
  // No wrapper, or one cut short: the value as it is.
  EXPECT_EQ(UnwrapOleObject(png), png);
  const std::string wrapped = Wrapped(png, 17);
  for (std::size_t cut : {1u, 3u, 10u, 24u, 30u, 40u}) {
    EXPECT_EQ(UnwrapOleObject(std::string_view(wrapped).substr(0, cut)),
              std::string_view(wrapped).substr(0, cut))
        << cut;
  }
}

using PageServices = testing::ServicesOnAgent;

TEST_F(PageServices, TheSchemaListsTablesWithTheirColumnsAndCountsOnRequest) {
  const THttpReply schema = Run("/rest/schema", "");
  EXPECT_EQ(session_.marks, 1);
  EXPECT_EQ(schema.contentType, "text/json; charset=utf-8");
  EXPECT_EQ(schema.body.rfind(
                "{\"tables\":[{\"name\":\"Categories\",\"rows\":8,\"rowsKind\":\"estimate\","
                "\"columns\":[{\"name\":\"CategoryID\",\"type\":\"AutoNumber\",\"nullable\":false},"
                "{\"name\":\"CategoryName\",\"type\":\"Text\",\"size\":15,\"nullable\":false},",
                0),
            0u)
      << schema.body;
  EXPECT_NE(schema.body.find("{\"name\":\"Discount\",\"type\":\"Single\",\"nullable\":false}"),
            std::string::npos);
  // Northwind's saved queries are row sources beside the tables; our own list of them
  // is not one.
  EXPECT_NE(schema.body.find("],\"queries\":[{\"name\":\"Alphabetical List of Products\","),
            std::string::npos)
      << schema.body;
  EXPECT_EQ(schema.body.find("appweb_saved_queries"), std::string::npos);

  // The name is matched against the catalog, without regard to case, and counted in
  // brackets; a name the catalog does not list is never run.
  EXPECT_EQ(Run("/rest/schema", "count=order%20details").body,
            "{\"name\":\"Order Details\",\"rows\":2155,\"rowsKind\":\"exact\"}");
  for (const char* query : {"count=Orders%5D%3B%20DROP%20TABLE%20x", "count=nosuch",
                            "count=Orders%20WHERE%201%3D0"}) {
    EXPECT_THROW(Run("/rest/schema", query), db::DbError) << query;
  }
  const std::size_t queries = agent_.QueryCount();
  EXPECT_THROW(Run("/rest/schema", "count=x%5D"), db::DbError);
  EXPECT_EQ(agent_.QueryCount(), queries);
}

TEST_F(PageServices, TheRowViewReadsTheRowOfTheSameQueryInFull) {
  // The third employee by last name, as the grid showed it on page 1: Notes whole.
  const THttpReply view =
      Run("/rest/rowview", "source=sqlselect&row=2&tblNames=Employees&fldNames=LastName,Region,"
                           "Notes,Photo&orderBy=1");
  EXPECT_EQ(view.contentType, "text/json; charset=utf-8");
  EXPECT_EQ(view.body.rfind("{\"row\":2,\"rowCount\":9,\"fldNames\":[\"LastName\",\"Region\","
                            "\"Notes\",\"Photo\"],\"fldClasses\":[\"string\",\"string\","
                            "\"widememo\",\"string\"],\"values\":[\"Davolio\",\"WA\",\"Education includes",
                            0),
            0u)
      << view.body;
  EXPECT_TRUE(view.body.ends_with("member of Toastmasters International.\",\"EmpID1.bmp\"]}"))
      << view.body;

  // The customers' source applies the customer search's own filter and order.
  const THttpReply customer = Run("/rest/rowview", "source=customers&row=0&country=Mexico");
  EXPECT_NE(customer.body.find("\"values\":[\"ANATR\","), std::string::npos) << customer.body;

  const THttpReply picture = Run("/rest/rowview", "source=sqlselect&row=0&col=3&tblNames=Categories");
  EXPECT_EQ(picture.contentType, "image/bmp");
  EXPECT_EQ(picture.body.substr(0, 2), "BM");
  EXPECT_EQ(picture.body.size(), 10656u);  // the native data, without the 90-byte wrapper
  const auto header = [&picture](std::string_view name) {
    for (const auto& [k, v] : picture.headers) {
      if (k == name) return v;
    }
    return std::string();
  };
  EXPECT_EQ(header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(header("Content-Disposition"), "inline; filename=\"Picture-1.bmp\"");
  EXPECT_EQ(header("Content-Security-Policy"), "default-src 'none'; sandbox");
}

TEST_F(PageServices, TheRowViewRefusesWhatItCannotRead) {
  EXPECT_THROW(Run("/rest/rowview", "source=admin&row=0&tblNames=Orders"), std::invalid_argument);
  EXPECT_THROW(Run("/rest/rowview", "source=sqlselect&tblNames=Orders"), std::invalid_argument);
  EXPECT_THROW(Run("/rest/rowview", "source=sqlselect&row=830&tblNames=Orders"), db::DbError);
  EXPECT_THROW(Run("/rest/rowview", "source=sqlselect&row=0&col=99&tblNames=Orders"), db::DbError);
  EXPECT_THROW(Run("/rest/rowview", "source=sqlselect&row=0&col=9&tblNames=Employees&fldNames=*"
                                    "&where=Region%20IS%20NULL"),
               db::DbError);
  // Every query made was handed back, failures included.
  EXPECT_NO_THROW(Run("/rest/rowview", "source=sqlselect&row=829&tblNames=Orders"));
}

class PageServicesOnAFixture : public testing::ServicesOnAgent {
 protected:
  static std::string Fixture(const db::testing::ScratchDir& dir) {
    const std::string file = dir.File("values.db");
    db::testing::MakeDatabase(
        file,
        "CREATE TABLE t (id INTEGER PRIMARY KEY, memo LONGTEXT, blob LONGBINARY, name VARCHAR(20));"
        "INSERT INTO t VALUES (1, 'first line' || char(13,10) || 'second line', "
        "x'3C7376673E3C7363726970743E', '');"
        "INSERT INTO t VALUES (2, NULL, NULL, NULL);");
    return file;
  }
  PageServicesOnAFixture() : ServicesOnAgent(Fixture(dir_)) {}
  static inline db::testing::ScratchDir dir_;
};

TEST_F(PageServicesOnAFixture, MemoKeepsItsLineBreaksNullIsNotEmptyAndOtherBytesAreADownload) {
  EXPECT_EQ(Run("/rest/rowview", "source=sqlselect&row=0&tblNames=t").body,
            "{\"row\":0,\"rowCount\":2,\"fldNames\":[\"id\",\"memo\",\"blob\",\"name\"],"
            "\"fldClasses\":[\"integer\",\"widememo\",\"blob\",\"string\"],\"values\":[\"1\","
            "\"first line\\r\\nsecond line\",{\"bytes\":13,\"media\":\"\"},\"\"]}");
  EXPECT_EQ(Run("/rest/rowview", "source=sqlselect&row=1&tblNames=t").body,
            "{\"row\":1,\"rowCount\":2,\"fldNames\":[\"id\",\"memo\",\"blob\",\"name\"],"
            "\"fldClasses\":[\"integer\",\"widememo\",\"blob\",\"string\"],\"values\":[\"2\","
            "null,null,null]}");
  // Markup in a binary value is sent as bytes to save, never as a page.
  const THttpReply svg = Run("/rest/rowview", "source=sqlselect&row=0&col=2&tblNames=t");
  EXPECT_EQ(svg.contentType, "application/octet-stream");
  EXPECT_EQ(svg.body, "<svg><script>");
  bool attachment = false, nosniff = false;
  for (const auto& [k, v] : svg.headers) {
    attachment |= k == "Content-Disposition" && v == "attachment; filename=\"blob-1.bin\"";
    nosniff |= k == "X-Content-Type-Options" && v == "nosniff";
  }
  EXPECT_TRUE(attachment && nosniff);
  const THttpReply memo = Run("/rest/rowview", "source=sqlselect&row=0&col=1&tblNames=t");
  EXPECT_EQ(memo.contentType, "text/plain; charset=utf-8");
  EXPECT_EQ(memo.body, "first line\r\nsecond line");
}

TEST(RowView, FileNamesKeepOnlyPlainCharacters) {
  EXPECT_EQ(SafeFileName("Picture"), "Picture");
  EXPECT_EQ(SafeFileName("a\"b\r\nContent-Type: x"), "a_b__Content-Type__x");
  EXPECT_EQ(SafeFileName("\xE5\x90\x88"), "value");
  EXPECT_EQ(SafeFileName(""), "value");
  EXPECT_EQ(SafeFileName(std::string(100, 'x')).size(), 60u);
}

}  // namespace
}  // namespace appweb::services
