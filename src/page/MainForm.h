// TMainForm: the application's one page. One instance per session, made by the host
// the first time the session asks for the page; IWAppFormCreate fills the country list
// from the session's database (through CurrentAgent), Render writes the page's HTML
// with every control, the head lines and the page script.
//
// Threads: used by the worker serving its session, with that session's agent current.
#pragma once

#include <string>
#include <vector>

namespace appweb::page {

class TMainForm {
 public:
  // The creation handler: fills the country list. Throws what the database throws.
  void IWAppFormCreate();
  // The page's HTML (UTF-8).
  std::string Render() const;

 private:
  std::vector<std::string> countryItems_;  // "name=value" items of the country list
};

}  // namespace appweb::page
