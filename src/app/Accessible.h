// What screen readers get beyond Qt's defaults: read-only labels whose value is read as text (the
// status bar panes), and drawn widgets (palette box, swatches, thumbnails) whose press action does what
// a click or the Space key does.
#pragma once

class QLabel;
class QWidget;

namespace moraine {

// Installs the accessibility factory once; later calls do nothing.
void InstallAccessibility();
// The label's value is offered through a text interface.
void MarkReadableText(QLabel* label);
// The widget's press action sends it the Space key, which its key handler treats as a click.
void MarkPressable(QWidget* widget);

} // namespace moraine
