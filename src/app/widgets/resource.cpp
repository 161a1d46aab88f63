// resource(): the installed program's folder when the file is there, otherwise
// the source tree the program was built from.
#include "app/widgets/resource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tavro::app {

QString resource(const QString& relative) {
    if (QCoreApplication::instance() != nullptr) {
        const QString packaged = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(relative);
        if (QFileInfo::exists(packaged)) return QDir::cleanPath(packaged);
    }
    return QDir::cleanPath(QDir(QStringLiteral(TAVRO_SOURCE_DIR)).absoluteFilePath(relative));
}

}  // namespace tavro::app
