// Where the application's asset files are: beside the installed program, or
// in the source tree during development.
#pragma once

#include <QString>

namespace tavro::app {

// `relative` (such as "assets/icon.ico") as an absolute path.
QString resource(const QString& relative);

}  // namespace tavro::app
