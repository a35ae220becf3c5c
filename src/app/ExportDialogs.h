// The dialogs of the map export: the options (what to save, where, which shaders and template) and the
// preview of the generated metashader, where the text can be searched and replaced before it is written.
#pragma once

#include "mapio/ExportOptions.h"

#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace moraine {

class Document;
class Prompts;

class MetashaderPreviewDialog : public QDialog {
    Q_OBJECT
public:
    explicit MetashaderPreviewDialog(QWidget* parent = nullptr);

    // The metashader as it will be written.
    const QString& text() const { return m_text; }
    void setText(const QString& text);
    // Replaces every occurrence of the Find text in the shown text by the Replace with text.
    void replaceAll();

    void accept() override;
    // Shows the kept text again (before the dialog is run).
    void showKept();

private:
    QString shownText() const;

    QString m_text;
    bool m_crlf = false; // the generated text ends its lines with "\r\n": keep them so
    QPlainTextEdit* m_edit = nullptr;
    QLineEdit* m_find = nullptr;
    QLineEdit* m_replace = nullptr;
};

class ExportOptionsDialog : public QDialog {
    Q_OBJECT
public:
    // Starts from the document's default options; the metashader is generated for the first template.
    ExportOptionsDialog(Document& document, Prompts& prompts, QWidget* parent = nullptr);

    const CExportOptions& options() const { return m_options; }
    std::string metashaderText() const;
    MetashaderPreviewDialog& preview() { return *m_preview; }

    // "Continue >>": the checks, then OK.
    void accept() override;

private:
    void readFields();
    void showFields();
    // The metashader made again from the template and the folder and name fields; quiet keeps a failure
    // to itself (while typing), otherwise it is shown.
    void regenerate(bool quiet);
    void showPreview();
    void browseMetashader();
    void browseAlphamap();
    // The map budget of the options as they stand.
    void showBudget();

    Document& m_document;
    Prompts& m_prompts;
    CExportOptions m_options;
    MetashaderPreviewDialog* m_preview = nullptr;

    QCheckBox *m_saveMap, *m_saveMetashader, *m_saveAlphamap, *m_skybox, *m_playerStart, *m_thinMesh,
        *m_breath, *m_dust, *m_models, *m_allTriangles, *m_insert, *m_clouds;
    QLineEdit *m_gridSize, *m_alphamapFile, *m_metashaderFile, *m_textureFolder, *m_metashaderName,
        *m_sideShader, *m_minlight, *m_ambient;
    QComboBox *m_topShader, *m_templates, *m_sky;
    QSpinBox* m_skyHeight;
    QPushButton* m_previewButton;
    QCheckBox* m_optimise = nullptr;
    QLineEdit* m_tolerance = nullptr;
    QLabel* m_budget = nullptr;
};

} // namespace moraine
