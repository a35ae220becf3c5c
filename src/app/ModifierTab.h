// The Modifier tab: the tool list (none, Smooth, Base and every modifier of the library), its
// description and modes, Apply, the three Base sliders and the Vertex Drag Step.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSlider;

namespace moraine {

class Document;
struct EditorState;
class Prompts;

class ModifierTab : public QWidget {
    Q_OBJECT
public:
    ModifierTab(Document& document, EditorState& editor, Prompts& prompts, QWidget* parent = nullptr);

    void reset();
    void documentChanged(unsigned changes);
    // Lists the tools again from the modifier library, and the definitions it could not take.
    void fillTools();
    // Lists the library's faults and the definitions stopped at the step bound.
    void showProblems();

    void chooseTool(int kind);
    void setVertexDragStep(int step);

    static constexpr int kMinDragStep = 1;
    static constexpr int kMaxDragStep = 128;

signals:
    // A choice was made with a control that is not a text field: the 3D view takes the keyboard back,
    // so Space applies and the arrows move the camera.
    void choiceMade();
    // Apply of a tool too slow for the interface thread: the main window runs it in the background.
    void applyInBackground();
    // The tab grew or shrank (the list of failed definitions showed or went): the panel fits it again.
    void sizeChanged();

private:
    // The tool's X, Y, radius, height and angle fields, and the brush's, from the document.
    void showValues();
    void toolFieldEdited(int field);
    void valueBoxEdited(int slider);
    void brushEdited();
    void showTool();
    void slidersMoved();
    void dragStepEdited();

    Document& m_document;
    EditorState& m_editor;
    Prompts& m_prompts;
    QComboBox* m_tools;
    QPlainTextEdit* m_description;
    QRadioButton* m_modes[3];
    QSlider *m_noise, *m_smooth, *m_scale;
    QCheckBox* m_baseInDisc; // Base within the tool's radius
    QLineEdit *m_noiseValue, *m_smoothValue, *m_scaleValue;
    QLineEdit* m_dragStep;
    // The definitions the library could not take (file, line, message) and those stopped for running
    // too long; hidden while there are none.
    QLabel* m_problemsLabel;
    QPlainTextEdit* m_problems;
    QLineEdit* m_toolFields[5]; // X, Y, radius, height, angle
    QCheckBox* m_brushOn;
    QComboBox* m_brushKind;
    QLineEdit *m_brushRadius, *m_brushStrength;
    int m_shownKind = -1;
};

} // namespace moraine
