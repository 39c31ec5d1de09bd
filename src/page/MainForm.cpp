// The main page: its controls as one table (name, kind, parent, place, tab order,
// content), the HTML written from that table, and the page script that binds the two
// buttons to the grid plug-in. The script and the grid's two lines are the page's own
// wire text and are written exactly, each line followed by CR LF.
#include "page/MainForm.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "common/Text.h"
#include "db/SessionAgent.h"

namespace appweb::page {

namespace {

constexpr std::string_view kCrLf = "\r\n";

enum class Kind { Image, TextBlock, Label, Panel, Edit, ComboBox, Button };

// One control of the page. left/top/width/height in pixels, relative to the parent
// (a panel or the page); tab is the place in the tab order, -1 outside it; text is the
// caption, the edit's text or the image's URL.
struct Control {
  std::string_view name;
  Kind kind;
  std::string_view parent;  // "" for the page
  int left, top, width, height;
  int tab;
  std::string_view text;
};

// In the page's declaration order, which is also the order of the HTML.
constexpr std::array kControls = {
    Control{"IWImageFile1", Kind::Image, "", 27, 20, 268, 63, -1, "/images/logo.jpg"},
    Control{"DBGrid", Kind::TextBlock, "", 27, 207, 1062, 305, -1, ""},
    Control{"lblVer", Kind::Label, "", 376, 40, 317, 21, -1, "Version 1.0.0.2"},
    Control{"rgWhere", Kind::Panel, "", 27, 97, 374, 104, -1, ""},
    Control{"IWLabel1", Kind::Label, "rgWhere", 19, 24, 99, 24, -1, "Company:"},
    Control{"Company", Kind::Edit, "rgWhere", 119, 24, 234, 26, 0, ""},
    Control{"IWLabel2", Kind::Label, "rgWhere", 19, 58, 78, 24, -1, "Country:"},
    Control{"Country", Kind::ComboBox, "rgWhere", 119, 58, 147, 26, 1, ""},
    Control{"btnQuery", Kind::Button, "rgWhere", 272, 58, 83, 28, 2, "Query"},
    Control{"rgSQLSelect", Kind::Panel, "", 404, 97, 685, 104, -1, ""},
    Control{"lblSelect", Kind::Label, "rgSQLSelect", 19, 24, 99, 24, -1, "SELECT"},
    Control{"fldNames", Kind::Edit, "rgSQLSelect", 87, 24, 202, 26, 3, "*"},
    Control{"lblFrom", Kind::Label, "rgSQLSelect", 307, 24, 78, 24, -1, "FROM"},
    Control{"btnExecute", Kind::Button, "rgSQLSelect", 575, 58, 83, 28, 4, "Execute"},
    Control{"tblNames", Kind::Edit, "rgSQLSelect", 399, 24, 258, 26, 5, "orders"},
    Control{"IWLabel3", Kind::Label, "rgSQLSelect", 19, 58, 78, 24, -1, "WHERE"},
    Control{"where", Kind::Edit, "rgSQLSelect", 87, 58, 202, 26, 6, ""},
    Control{"IWLabel4", Kind::Label, "rgSQLSelect", 307, 58, 86, 24, -1, "ORDER BY"},
    Control{"OrderBy", Kind::Edit, "rgSQLSelect", 399, 58, 146, 26, 7, ""},
};

constexpr std::string_view kNoSelectionText = "-- No Selection --";
// The panels' background: the desktop's button-face colour.
constexpr std::string_view kButtonFace = "#F0F0F0";
// lblVer is the only control whose font the page writes.
constexpr int kVersionFontPt = 12;

// The text block's two lines, written raw: the first ends in a line break tag.
constexpr std::array<std::string_view, 2> kGridLines = {
    "Tessera DEMO Version 1.0.0.0<br/>",
    "百度一下：完整的Northwind数据库数据字典，就知道SELECT * FROM 什么了",
};

// The page's own machinery, ahead of the page script in the same block: forms never
// post the page; Enter in a panel's text field presses that panel's button; the lock
// that covers the page while it loads goes away once it has loaded. Written without
// jQuery so that the lock goes even if a script fails. The address stays as the browser
// asked for it: the server's start exchange takes its own marker out before the page
// is served.
constexpr std::string_view kPageMachineryLines[] = {
    "function FormDefaultSubmit() {",
    "  return false;",
    "}",
    "document.addEventListener(\"keydown\", function (e) {",
    "  var field = e.target;",
    "  if (e.key !== \"Enter\" || !field.form || field.type.toUpperCase() !== \"TEXT\") {",
    "    return;",
    "  }",
    "  var button = field.form.querySelector(\"input[type=button]\");",
    "  if (button) {",
    "    e.preventDefault();",
    "    button.click();",
    "  }",
    "});",
    "(function () {",
    "  function unlockPage() {",
    "    var lock = document.getElementById(\"PAGELOCK\");",
    "    if (lock) { lock.parentNode.removeChild(lock); }",
    "  }",
    "  if (document.readyState === \"complete\") { unlockPage(); }",
    "  else { window.addEventListener(\"load\", unlockPage); }",
    "})();",
    "",
};

std::string UpperCase(std::string_view name) {
  std::string s(name);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  });
  return s;
}

// The field a panel's label stands beside ("" for none).
std::string_view LabelledField(std::string_view label) {
  constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"IWLabel1", "Company"}, {"IWLabel2", "Country"}, {"lblSelect", "fldNames"},
      {"lblFrom", "tblNames"}, {"IWLabel3", "where"},   {"IWLabel4", "OrderBy"},
  };
  for (const auto& [name, field] : kLabels) {
    if (name == label) return field;
  }
  return "";
}

std::string Px(std::string_view property, int value) {
  return std::string(property) + ":" + std::to_string(value) + "px;";
}

// "position:absolute;left:..;top:..;" and, when withSize, width and height.
std::string PlaceStyle(const Control& c, bool withSize) {
  std::string s = "position:absolute;" + Px("left", c.left) + Px("top", c.top);
  if (withSize) s += Px("width", c.width) + Px("height", c.height);
  return s;
}

// id and, for form fields, name: both the component name in upper case.
std::string IdAttributes(const Control& c, bool withName) {
  const std::string id = UpperCase(c.name);
  std::string s = "id=\"" + id + "\"";
  if (withName) s += " name=\"" + id + "\"";
  return s;
}

void RenderOptions(const std::vector<std::string>& items, std::string& out) {
  out += "<option value=\"-1\" selected=\"selected\">";
  out += common::HtmlEscape(kNoSelectionText);
  out += "</option>";
  out += kCrLf;
  for (const std::string& item : items) {
    // "shown=value", split at the first "="; an item without one stands for both.
    const std::size_t eq = item.find('=');
    const std::string_view whole(item);
    const std::string_view shown = eq == std::string::npos ? whole : whole.substr(0, eq);
    const std::string_view value = eq == std::string::npos ? whole : whole.substr(eq + 1);
    out += "<option value=\"" + common::HtmlEscape(value) + "\">" + common::HtmlEscape(shown) +
           "</option>";
    out += kCrLf;
  }
}

void RenderControl(const Control& c, const std::vector<std::string>& countryItems,
                   std::string& out) {
  switch (c.kind) {
    case Kind::Image:
      out += "<img " + IdAttributes(c, false) + " src=\"" + common::HtmlEscape(c.text) +
             "\" alt=\"appweb\" style=\"" + PlaceStyle(c, false) + "border-width:0;\">";
      break;
    case Kind::TextBlock:
      out += "<div " + IdAttributes(c, false) + " class=\"tessera\" style=\"" +
             PlaceStyle(c, false) + "\">";
      for (std::string_view line : kGridLines) {
        out += line;
        out += kCrLf;
      }
      out += "</div>";
      break;
    case Kind::Label: {
      std::string style = PlaceStyle(c, true);
      if (c.name == "lblVer") style += "font-size:" + std::to_string(kVersionFontPt) + "pt;";
      // A panel's label names the field beside it, so that it reads as that field's
      // label and a click on it goes to the field.
      const std::string_view field = LabelledField(c.name);
      const std::string_view tag = field.empty() ? "span" : "label";
      out.append("<").append(tag).append(" ").append(IdAttributes(c, false));
      if (!field.empty()) out.append(" for=\"").append(UpperCase(field)).append("\"");
      out.append(" style=\"").append(style).append("\">").append(common::HtmlEscape(c.text));
      out.append("</").append(tag).append(">");
      break;
    }
    case Kind::Edit:
      out += "<input type=\"TEXT\" " + IdAttributes(c, true) + " value=\"" +
             common::HtmlEscape(c.text) + "\" style=\"" + PlaceStyle(c, true) + "\">";
      break;
    case Kind::Button:
      out += "<input type=\"button\" " + IdAttributes(c, true) + " value=\"" +
             common::HtmlEscape(c.text) + "\" style=\"" + PlaceStyle(c, true) + "\">";
      break;
    case Kind::ComboBox:
      out += "<select " + IdAttributes(c, true) + " size=\"1\" style=\"" + PlaceStyle(c, true) +
             "\">";
      out += kCrLf;
      RenderOptions(countryItems, out);
      out += "</select>";
      break;
    case Kind::Panel: {
      out += "<div " + IdAttributes(c, false) + " style=\"" + PlaceStyle(c, true) +
             "border:1px solid;background-color:" + std::string(kButtonFace) + ";\">";
      out += kCrLf;
      // The labels first, then one form with the fields in tab order. The document order
      // is the tab order, so no field needs a tabindex of its own.
      std::vector<const Control*> fields;
      for (const Control& child : kControls) {
        if (child.parent != c.name) continue;
        if (child.kind == Kind::Label) {
          RenderControl(child, countryItems, out);
          out += kCrLf;
        } else {
          fields.push_back(&child);
        }
      }
      std::stable_sort(fields.begin(), fields.end(),
                       [](const Control* a, const Control* b) { return a->tab < b->tab; });
      out += "<form onsubmit=\"return FormDefaultSubmit();\">";
      out += kCrLf;
      for (const Control* field : fields) {
        RenderControl(*field, countryItems, out);
        out += kCrLf;
      }
      out += "</form>";
      out += kCrLf;
      out += "</div>";
      break;
    }
  }
}

}  // namespace

const std::vector<std::string_view>& PageScriptLines() {
  static const std::vector<std::string_view> lines = {
      R"js(function getCustomersParams())js",
      R"js({)js",
      R"js(   var result=[];)js",
      R"js(   result[result.length]={name:"company",value:$("#COMPANY").val()};)js",
      R"js(   result[result.length]={name:"country",value:$("#COUNTRY").val()};)js",
      R"js(   return result;)js",
      R"js(})js",
      R"js(function getSQLParams())js",
      R"js({)js",
      R"js(   return $("#RGSQLSELECT form").get(0).elements;)js",
      R"js(})js",
      R"js()js",
      R"js($("#RGWHERE").addClass("gridFilter");)js",
      R"js($("#RGSQLSELECT").addClass("gridFilter");)js",
      R"js($("#BTNQUERY").click()js",
      R"js(    function () {)js",
      R"js(        $("#DBGRID").tessera({)js",
      R"js(            url: '/rest/customers',)js",
      R"js(            usePager: true,)js",
      R"js(            params: getCustomersParams(),)js",
      R"js(            newp: 1)js",
      R"js(        });)js",
      R"js(        return false;)js",
      R"js(    })js",
      R"js();)js",
      R"js($("#BTNEXECUTE").click()js",
      R"js(    function () {)js",
      R"js(        $("#DBGRID").tessera({)js",
      R"js(            url: '/rest/sqlselect',)js",
      R"js(            hasFoot:true,)js",
      R"js(            usePager: true,)js",
      R"js(            params: getSQLParams(),)js",
      R"js(            newp: 1)js",
      R"js(        });)js",
      R"js(        return false;)js",
      R"js(    })js",
      R"js();)js",
      R"js()js",
  };
  return lines;
}

std::string RenderMainPage(const std::vector<std::string>& countryItems) {
  std::string out;
  out.reserve(8192 + countryItems.size() * 64);
  auto line = [&out](std::string_view text) {
    out += text;
    out += kCrLf;
  };

  line("<!DOCTYPE html>");
  line("<html lang=\"en\">");
  line("<head>");
  line("<meta charset=\"UTF-8\">");
  line("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
  line("<title>appweb</title>");
  line("<link rel=\"stylesheet\" type=\"text/css\" href=\"/css/app.css\">");
  line("<script type=\"text/javascript\" src=\"/js/jquery.js\"></script>");
  line("<script type=\"text/javascript\">");
  for (std::string_view l : kPageMachineryLines) line(l);
  out += "$(document).ready(function(){";
  for (std::string_view l : PageScriptLines()) line(l);
  line("});");
  line("</script>");
  // The page's two extra head lines: the grid plug-in's style sheet and script.
  line("<link rel=\"stylesheet\" type=\"text/css\" href=\"/css/tessera.css\">");
  line("<script type=\"text/javascript\" src=\"/js/tessera.js\"></script>");
  // The page's additions around the grid: the tables panel, sorting, formats, the
  // row view.
  line("<link rel=\"stylesheet\" type=\"text/css\" href=\"/css/explorer.css\">");
  line("<script type=\"text/javascript\" src=\"/js/explorer.js\"></script>");
  line("<script type=\"text/javascript\" src=\"/js/rowview.js\"></script>");
  // Beside the page script: the view kept in the address, the query history, copying
  // from the grid, cancelling a running query, exporting the whole result.
  line("<link rel=\"stylesheet\" type=\"text/css\" href=\"/css/appview.css\">");
  line("<script type=\"text/javascript\" src=\"/js/appview.js\"></script>");
  line("<script type=\"text/javascript\" src=\"/js/gridcopy.js\"></script>");
  line("<script type=\"text/javascript\" src=\"/js/cancel.js\"></script>");
  line("<script type=\"text/javascript\" src=\"/js/export.js\"></script>");
  line("</head>");
  line("<body>");
  // The lock covers the page until it has loaded (the machinery above removes it).
  line(
      "<div id=\"PAGELOCK\" class=\"pageLock\" role=\"progressbar\" aria-label=\"Loading\">"
      "<div class=\"pageLockSpinner\"></div></div>");
  for (const Control& c : kControls) {
    if (!c.parent.empty()) continue;
    RenderControl(c, countryItems, out);
    out += kCrLf;
  }
  line("</body>");
  line("</html>");
  return out;
}

void TMainForm::IWAppFormCreate() {
  // FillList's result (whether there was a row) does not matter: an empty list still
  // offers the no-selection choice.
  db::CurrentAgent().FillList(kCountryListSQL, countryItems_);
}

std::string TMainForm::Render() const { return RenderMainPage(countryItems_); }

std::function<std::string()> NewMainPage() {
  auto form = std::make_shared<TMainForm>();
  form->IWAppFormCreate();
  return [form] { return form->Render(); };
}

}  // namespace appweb::page
