// A document and a command panel on it, with prompts that answer from a script.
#pragma once

#include "app/CommandPanel.h"
#include "common/Settings.h"
#include "document/Document.h"
#include "testutil/FakePrompts.h"
#include "testutil/TestUtil.h"
#include "view/EditorState.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace moraine {

namespace paneltest {

class PanelTest : public ::testing::Test {
protected:
    // With emptyLibrary the data folder holds no modifiers.
    explicit PanelTest(bool emptyLibrary = false)
        : document(settings, emptyLibrary ? dir / "nodata" : std::filesystem::path(MORAINE_DATA_DIR)) {
        settings.SetExeFolder(dir.path());
        settings.GameBasePath = (dir / "work").string();
        settings.TextureFilterExt = "jpg;tga;png";
        document.LoadModifierLibrary();
        document.New();
        panel = std::make_unique<moraine::CommandPanel>(document, editor, prompts);
        panel->show();
    }

    // A control of the panel by its accessible name.
    template <class W> W* find(const QString& name, QWidget* in = nullptr) {
        for (W* w : (in ? in : panel.get())->findChildren<W*>())
            if (w->accessibleName() == name) return w;
        ADD_FAILURE() << "no control named " << name.toStdString();
        return nullptr;
    }
    void type(const QString& name, const QString& text) {
        QLineEdit* edit = find<QLineEdit>(name);
        edit->setText(text);
    }
    void click(const QString& name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }

    testutil::TempDir dir;
    CSettings settings;
    moraine::Document document;
    EditorState editor;
    testutil::FakePrompts prompts;
    std::unique_ptr<moraine::CommandPanel> panel;
};

} // namespace paneltest

} // namespace moraine
