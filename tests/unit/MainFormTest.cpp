// The main page's HTML as the page script, the grid plug-in and the services rely on
// it: ids and field names, element kinds and places, the forms' order, the country
// options (escaped), the head's order and the exact script text; and the country list
// filled from a real database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "db/SessionAgent.h"
#include "page/MainForm.h"

namespace appweb::page {
namespace {

// The start tag of the element with the given id ("" when there is none).
std::string StartTag(const std::string& html, const std::string& id) {
  const std::size_t at = html.find("id=\"" + id + "\"");
  if (at == std::string::npos) return "";
  const std::size_t open = html.rfind('<', at);
  return html.substr(open, html.find('>', at) - open + 1);
}

std::size_t Count(const std::string& html, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = html.find(piece); at != std::string::npos; at = html.find(piece, at + 1))
    ++n;
  return n;
}

std::size_t At(const std::string& html, const std::string& piece) {
  const std::size_t at = html.find(piece);
  EXPECT_NE(at, std::string::npos) << piece;
  return at;
}

TEST(MainForm, EveryControlIsOneElementWithItsKindPlaceAndFieldName) {
  const std::string html = RenderMainPage({"Germany=Germany"});
  struct Case {
    std::string id;
    std::string tag;    // what the start tag begins with
    bool hasName;       // a form field: name equals id
    std::string style;  // the whole style attribute
  };
  const std::string abs = "position:absolute;";
  const Case cases[] = {
      {"IWIMAGEFILE1", "<img ", false, abs + "left:27px;top:20px;border-width:0;"},
      {"DBGRID", "<div ", false, abs + "left:27px;top:207px;"},
      {"LBLVER", "<span ", false,
       abs + "left:376px;top:40px;width:317px;height:21px;font-size:12pt;"},
      {"RGWHERE", "<div ", false,
       abs + "left:27px;top:97px;width:374px;height:104px;border:1px "
             "solid;background-color:#F0F0F0;"},
      {"IWLABEL1", "<label ", false, abs + "left:19px;top:24px;width:99px;height:24px;"},
      {"COMPANY", "<input type=\"TEXT\" ", true,
       abs + "left:119px;top:24px;width:234px;height:26px;"},
      {"IWLABEL2", "<label ", false, abs + "left:19px;top:58px;width:78px;height:24px;"},
      {"COUNTRY", "<select ", true, abs + "left:119px;top:58px;width:147px;height:26px;"},
      {"BTNQUERY", "<input type=\"button\" ", true,
       abs + "left:272px;top:58px;width:83px;height:28px;"},
      {"RGSQLSELECT", "<div ", false,
       abs + "left:404px;top:97px;width:685px;height:104px;border:1px "
             "solid;background-color:#F0F0F0;"},
      {"LBLSELECT", "<label ", false, abs + "left:19px;top:24px;width:99px;height:24px;"},
      {"FLDNAMES", "<input type=\"TEXT\" ", true,
       abs + "left:87px;top:24px;width:202px;height:26px;"},
      {"LBLFROM", "<label ", false, abs + "left:307px;top:24px;width:78px;height:24px;"},
      {"BTNEXECUTE", "<input type=\"button\" ", true,
       abs + "left:575px;top:58px;width:83px;height:28px;"},
      {"TBLNAMES", "<input type=\"TEXT\" ", true,
       abs + "left:399px;top:24px;width:258px;height:26px;"},
      {"IWLABEL3", "<label ", false, abs + "left:19px;top:58px;width:78px;height:24px;"},
      {"WHERE", "<input type=\"TEXT\" ", true, abs + "left:87px;top:58px;width:202px;height:26px;"},
      {"IWLABEL4", "<label ", false, abs + "left:307px;top:58px;width:86px;height:24px;"},
      {"ORDERBY", "<input type=\"TEXT\" ", true,
       abs + "left:399px;top:58px;width:146px;height:26px;"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    EXPECT_EQ(Count(html, "id=\"" + k.id + "\""), 1u);
    const std::string tag = StartTag(html, k.id);
    EXPECT_EQ(tag.rfind(k.tag, 0), 0u) << tag;
    EXPECT_EQ(tag.find("name=\"" + k.id + "\"") != std::string::npos, k.hasName) << tag;
    EXPECT_NE(tag.find("style=\"" + k.style + "\""), std::string::npos) << tag;
  }
  // The widget component draws nothing.
  EXPECT_EQ(html.find("JWTESSERA"), std::string::npos);
}

TEST(MainForm, ContentOfTheControls) {
  const std::string html = RenderMainPage({});
  EXPECT_NE(StartTag(html, "IWIMAGEFILE1").find("src=\"/images/logo.jpg\""), std::string::npos);
  EXPECT_NE(StartTag(html, "DBGRID").find("class=\"tessera\""), std::string::npos);
  EXPECT_NE(StartTag(html, "COUNTRY").find("size=\"1\""), std::string::npos);
  const std::pair<const char*, const char*> values[] = {
      {"COMPANY", ""},        {"BTNQUERY", "Query"}, {"FLDNAMES", "*"}, {"BTNEXECUTE", "Execute"},
      {"TBLNAMES", "orders"}, {"WHERE", ""},         {"ORDERBY", ""}};
  for (const auto& [id, value] : values) {
    EXPECT_NE(StartTag(html, id).find(std::string("value=\"") + value + "\""), std::string::npos)
        << id;
  }
  // Captions; a panel's label is the label of the field beside it.
  const struct {
    std::string id, caption, field;
  } captions[] = {{"LBLVER", "Version 1.0.0.2", ""},   {"IWLABEL1", "Company:", "COMPANY"},
                  {"IWLABEL2", "Country:", "COUNTRY"}, {"LBLSELECT", "SELECT", "FLDNAMES"},
                  {"LBLFROM", "FROM", "TBLNAMES"},     {"IWLABEL3", "WHERE", "WHERE"},
                  {"IWLABEL4", "ORDER BY", "ORDERBY"}};
  for (const auto& k : captions) {
    const std::string tag = StartTag(html, k.id);
    const std::string end = k.field.empty() ? "</span>" : "</label>";
    EXPECT_NE(html.find(tag + k.caption + end), std::string::npos) << k.id;
    if (!k.field.empty()) {
      EXPECT_NE(tag.find("for=\"" + k.field + "\""), std::string::npos) << tag;
    }
  }
  // The grid's two lines, raw, each ending in CR LF.
  EXPECT_NE(html.find(StartTag(html, "DBGRID") +
                      "Tessera DEMO Version 1.0.0.0<br/>\r\n"
                      "百度一下：完整的Northwind数据库数据字典，就知道SELECT * FROM 什么了\r\n"
                      "</div>"),
            std::string::npos);
}

TEST(MainForm, EachPanelHasItsLabelsThenOneFormWithItsFieldsInTabOrder) {
  const std::string html = RenderMainPage({});
  EXPECT_EQ(Count(html, "<form"), 2u);
  EXPECT_EQ(Count(html, "<form onsubmit=\"return FormDefaultSubmit();\">"), 2u);
  EXPECT_NE(html.find("function FormDefaultSubmit() {\r\n  return false;\r\n}"), std::string::npos);

  const struct {
    std::string panel;
    std::vector<std::string> labels, fields;
  } panels[] = {
      {"RGWHERE", {"IWLABEL1", "IWLABEL2"}, {"COMPANY", "COUNTRY", "BTNQUERY"}},
      {"RGSQLSELECT",
       {"LBLSELECT", "LBLFROM", "IWLABEL3", "IWLABEL4"},
       {"FLDNAMES", "BTNEXECUTE", "TBLNAMES", "WHERE", "ORDERBY"}},
  };
  for (const auto& p : panels) {
    SCOPED_TRACE(p.panel);
    const std::size_t begin = At(html, "id=\"" + p.panel + "\"");
    const std::size_t form = html.find("<form", begin);
    const std::size_t formEnd = html.find("</form>", form);
    const std::size_t end = html.find("</div>", formEnd);
    EXPECT_EQ(html.find("</form>\r\n</div>", formEnd), formEnd);
    std::size_t last = begin;
    for (const std::string& id : p.labels) {
      const std::size_t at = At(html, "id=\"" + id + "\"");
      EXPECT_GT(at, last) << id;
      EXPECT_LT(at, form) << id;
      last = at;
    }
    for (const std::string& id : p.fields) {
      const std::size_t at = At(html, "id=\"" + id + "\"");
      EXPECT_GT(at, last) << id;
      EXPECT_LT(at, formEnd) << id;
      last = at;
    }
    EXPECT_LT(last, end);
  }
  // The fields stand in tab order in the document, so the page needs no tabindex (a
  // positive one would take them out of the reading order of everything else).
  EXPECT_EQ(Count(html, "tabindex"), 0u);
  EXPECT_EQ(html.find("<html lang=\"en\">"), html.find("<html"));
}

TEST(MainForm, CountryOptionsSplitAtTheFirstEqualsSignAndAreEscaped) {
  struct Case {
    std::vector<std::string> items;
    std::string options;  // every option after the no-selection one
  };
  const Case cases[] = {
      {{}, ""},
      {{"Argentina=Argentina", "USA=USA"},
       "<option value=\"Argentina\">Argentina</option>\r\n<option value=\"USA\">USA</option>\r\n"},
      {{"A=B=C"}, "<option value=\"B=C\">A</option>\r\n"},
      {{"<b>&\"x'=1<2>\"&'"},
       "<option value=\"1&lt;2&gt;&quot;&amp;&#39;\">&lt;b&gt;&amp;&quot;x&#39;</option>\r\n"},
      {{"=empty name", "no equals sign"},
       "<option value=\"empty name\"></option>\r\n"
       "<option value=\"no equals sign\">no equals sign</option>\r\n"},
      {{"Côte d'Ivoire=Côte d'Ivoire"},
       "<option value=\"Côte d&#39;Ivoire\">Côte d&#39;Ivoire</option>\r\n"},
  };
  for (const Case& k : cases) {
    const std::string html = RenderMainPage(k.items);
    const std::string expected = StartTag(html, "COUNTRY") +
                                 "\r\n<option value=\"-1\" selected=\"selected\">"
                                 "-- No Selection --</option>\r\n" +
                                 k.options + "</select>";
    EXPECT_NE(html.find(expected), std::string::npos) << k.options << "\n" << html;
    EXPECT_EQ(Count(html, "selected=\"selected\""), 1u);
  }
}

TEST(MainForm, HeadLoadsStyleThenJQueryThenThePageScriptThenThePlugIn) {
  const std::string html = RenderMainPage({});
  const std::size_t headEnd = At(html, "</head>");
  const std::string ordered[] = {
      "<link rel=\"stylesheet\" type=\"text/css\" href=\"/css/app.css\">",
      "<script type=\"text/javascript\" src=\"/js/jquery.js\"></script>",
      "$(document).ready(function(){",
      "<link rel=\"stylesheet\" type=\"text/css\" href=\"/css/tessera.css\">\r\n"
      "<script type=\"text/javascript\" src=\"/js/tessera.js\"></script>\r\n",
      // The page's additions come after the plug-in, which they build on.
      "<link rel=\"stylesheet\" type=\"text/css\" href=\"/css/explorer.css\">\r\n"
      "<script type=\"text/javascript\" src=\"/js/explorer.js\"></script>\r\n"
      "<script type=\"text/javascript\" src=\"/js/rowview.js\"></script>\r\n",
  };
  std::size_t last = 0;
  for (const std::string& piece : ordered) {
    EXPECT_EQ(Count(html, piece), 1u) << piece;
    const std::size_t at = At(html, piece);
    EXPECT_GT(at, last) << piece;
    EXPECT_LT(at, headEnd) << piece;
    last = at;
  }
  // The inline block ends with the page script, before the plug-in's two lines.
  EXPECT_NE(html.find("});\r\n</script>\r\n<link rel=\"stylesheet\" type=\"text/css\" "
                      "href=\"/css/tessera.css\">"),
            std::string::npos);
}

TEST(MainForm, PageScriptIsWrittenExactly) {
  // The 38 lines, each followed by CR LF, inside the ready wrapper.
  std::string script = R"js(function getCustomersParams()
{
   var result=[];
   result[result.length]={name:"company",value:$("#COMPANY").val()};
   result[result.length]={name:"country",value:$("#COUNTRY").val()};
   return result;
}
function getSQLParams()
{
   return $("#RGSQLSELECT form").get(0).elements;
}

$("#RGWHERE").addClass("gridFilter");
$("#RGSQLSELECT").addClass("gridFilter");
$("#BTNQUERY").click(
    function () {
        $("#DBGRID").tessera({
            url: '/rest/customers',
            usePager: true,
            params: getCustomersParams(),
            newp: 1
        });
        return false;
    }
);
$("#BTNEXECUTE").click(
    function () {
        $("#DBGRID").tessera({
            url: '/rest/sqlselect',
            hasFoot:true,
            usePager: true,
            params: getSQLParams(),
            newp: 1
        });
        return false;
    }
);

)js";
  script = std::regex_replace(script, std::regex("\n"), "\r\n");
  EXPECT_EQ(PageScriptLines().size(), 38u);
  const std::string html = RenderMainPage({});
  EXPECT_NE(html.find("\r\n$(document).ready(function(){" + script + "});\r\n</script>"),
            std::string::npos);
  EXPECT_EQ(Count(html, "$(document).ready("), 1u);
}

TEST(MainForm, LockCoversThePageUntilItHasLoaded) {
  const std::string html = RenderMainPage({});
  const std::size_t lock = At(html, "<div id=\"PAGELOCK\" class=\"pageLock\"");
  EXPECT_LT(At(html, "<body>"), lock);
  EXPECT_LT(lock, At(html, "id=\"IWIMAGEFILE1\""));
  EXPECT_NE(html.find("window.addEventListener(\"load\", unlockPage);"), std::string::npos);
}

// A small database of customers with the countries a list must cope with.
class MainFormCountryList : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("appweb_mainform_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string MakeDatabase(const char* sql) {
    const std::string path = (dir_ / "fixture.db").string();
    sqlite3* handle = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(handle, sql, nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(handle);
    return path;
  }

  // The page as the host makes it: created with the session's agent current.
  TMainForm CreatedForm(const std::string& databasePath) {
    db::DbSettings settings;
    settings.databasePath = databasePath;
    db::TSessionAgent agent(dir_.string() + "/", settings);
    db::AgentScope scope(&agent);
    TMainForm form;
    form.IWAppFormCreate();
    return form;
  }

  std::vector<std::string> FilledList(const std::string& databasePath) {
    return CreatedForm(databasePath).CountryItems();
  }

  std::filesystem::path dir_;
};

TEST_F(MainFormCountryList, NorthwindGivesEachCountryOnceInOrder) {
  const TMainForm form = CreatedForm(APPWEB_TEST_DB);
  const std::vector<std::string>& items = form.CountryItems();
  ASSERT_EQ(items.size(), 21u);
  EXPECT_EQ(items.front(), "Argentina=Argentina");
  EXPECT_EQ(items.back(), "Venezuela=Venezuela");
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::size_t eq = items[i].find('=');
    ASSERT_NE(eq, std::string::npos) << items[i];
    EXPECT_EQ(items[i].substr(0, eq), items[i].substr(eq + 1));
    if (i > 0) {
      EXPECT_LT(items[i - 1], items[i]);
    }
  }
  const std::string html = form.Render();
  EXPECT_EQ(html, RenderMainPage(items));
  EXPECT_EQ(Count(html, "<option "), 22u);
  EXPECT_NE(html.find("<option value=\"Germany\">Germany</option>"), std::string::npos);
}

TEST_F(MainFormCountryList, NullEmptyAndRepeatedCountriesAreLeftOut) {
  const std::string path = MakeDatabase(
      "CREATE TABLE Customers (CustomerID TEXT PRIMARY KEY, Country TEXT);"
      "INSERT INTO Customers VALUES ('A', 'Spain'), ('B', NULL), ('C', ''), ('D', 'Austria'),"
      " ('E', 'Spain'), ('F', 'A<b>&c');");
  EXPECT_EQ(FilledList(path),
            (std::vector<std::string>{"A<b>&c=A<b>&c", "Austria=Austria", "Spain=Spain"}));
}

TEST_F(MainFormCountryList, NoCountryLeavesOnlyTheNoSelectionOption) {
  const std::string path = MakeDatabase(
      "CREATE TABLE Customers (CustomerID TEXT PRIMARY KEY, Country TEXT);"
      "INSERT INTO Customers VALUES ('A', NULL), ('B', '');");
  const std::vector<std::string> items = FilledList(path);
  EXPECT_TRUE(items.empty());
  const std::string html = RenderMainPage(items);
  EXPECT_EQ(Count(html, "<option "), 1u);
}

}  // namespace
}  // namespace appweb::page
