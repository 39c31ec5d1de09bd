// Placeholder until the page lands.
#include "page/MainForm.h"

namespace appweb::page {
void TMainForm::IWAppFormCreate() {}
std::string TMainForm::Render() const {
  return "<!DOCTYPE html><html><head><title>appweb</title></head><body>appweb</body></html>";
}
}  // namespace appweb::page
