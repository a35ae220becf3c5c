// moraine: the terrain editor.
#include "app/Editor.h"

#include <QApplication>
#include <QMessageBox>

#include <new>

namespace {

// An allocation that fails inside an event (a file too large for the memory left) abandons that event
// only: the session and its unsaved work go on.
class EditorApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::bad_alloc&) {
            static bool telling = false;
            if (!telling) {
                telling = true;
                QMessageBox::critical(nullptr, QStringLiteral("Moraine"),
                                      QStringLiteral("Not enough memory to finish the last action: it was "
                                                     "abandoned. Save your work."));
                telling = false;
            }
            return false;
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    EditorApplication app(argc, argv);
    QApplication::setApplicationName("Moraine");
    QApplication::setOrganizationName("moraine");
    return moraine::RunEditor(app);
}
