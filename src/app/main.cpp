// moraine: the terrain editor.
#include "app/Editor.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Moraine");
    QApplication::setOrganizationName("moraine");
    return moraine::RunEditor(app);
}
