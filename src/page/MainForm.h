// TMainForm: the application's one page. One instance per session, made by the host
// the first time the session asks for the page; IWAppFormCreate fills the country list
// from the session's database (through CurrentAgent), Render writes the page's HTML
// with every control, the head lines and the page script.
//
// Threads: used by the worker serving its session, with that session's agent current.
// RenderMainPage and the constants below keep no state and may be used from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace appweb::page {

// The SQL text that fills the country list: one "country=country" text per country.
inline constexpr std::string_view kCountryListSQL =
    "SELECT DISTINCT Country+'='+Country FROM Customers WHERE Country>'' ORDER BY 1";

// The lines of the page script that binds Query and Execute to the grid plug-in, in
// order, without their line ends; the page writes each followed by CR LF.
const std::vector<std::string_view>& PageScriptLines();

// The page's HTML (UTF-8) for a country list of "shown=value" items, in list order.
std::string RenderMainPage(const std::vector<std::string>& countryItems);

class TMainForm {
 public:
  // The creation handler: fills the country list. Throws what the database throws;
  // the list has then been emptied.
  void IWAppFormCreate();
  // The page's HTML (UTF-8).
  std::string Render() const;

  const std::vector<std::string>& CountryItems() const { return countryItems_; }

 private:
  std::vector<std::string> countryItems_;  // "name=value" items of the country list
};

// Makes one session's page, as the host keeps it: a TMainForm whose creation handler has
// run (with the session's agent current), and the function that renders it. Throws what
// the creation handler throws; nothing is kept then, so the next request tries again.
std::function<std::string()> NewMainPage();

}  // namespace appweb::page
