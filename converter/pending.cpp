// TEMPORARY until the viewer and the file dialog land.
#include "converter/open_text.h"
#include "converter/viewer.h"
namespace converter {
void ViewText() {}
void ViewerDialog(std::string_view) {}
std::string ChooseTextFile() { return {}; }
}  // namespace converter
