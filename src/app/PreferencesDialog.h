// Edit / Preferences: the settings a user may change (colours, folders, player size, texture filter,
// slope, undo levels, ignored world shaders). On the first start it can also make a demo work folder.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

class QCheckBox;
class QLineEdit;

namespace moraine {

class CSettings;

class Prompts;

// A box filled with a colour; a left click asks for another one.
class ColourBox : public QWidget {
    Q_OBJECT
public:
    ColourBox(Prompts& prompts, const QString& name, QWidget* parent = nullptr);
    uint32_t colour() const { return m_colour; }
    void setColour(uint32_t packed);
    QSize sizeHint() const override { return {48, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Prompts& m_prompts;
    uint32_t m_colour = 0;
};

class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    // firstRun adds the offer of a demo work folder.
    PreferencesDialog(const CSettings& settings, Prompts& prompts, bool firstRun, QWidget* parent = nullptr);

    // The fields into the settings (after OK).
    void apply(CSettings& settings) const;
    // The demo project made from this dialog, empty when none.
    const QString& demoProject() const { return m_demoProject; }

    void browseWorkFolder();
    // Asks where, writes the demo work folder and puts it in the work mod field.
    void createDemo();
    void accept() override;

private:
    bool readNumbers();

    Prompts& m_prompts;
    ColourBox* m_background = nullptr;
    ColourBox* m_overlay = nullptr;
    QCheckBox* m_aas = nullptr;
    QLineEdit *m_export, *m_import, *m_work, *m_filter, *m_slope, *m_undo, *m_ignore;
    QLineEdit *m_q3map2, *m_engine;
    QLineEdit* m_baseGame = nullptr;
    QLineEdit* m_player[3];
    int m_playerSize[3] = {0, 0, 0};
    float m_slopeMax = 0;
    int m_undoLevels = 0;
    QString m_demoProject;
};

} // namespace moraine
